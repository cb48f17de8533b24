// Toggling the web inspector from a page of the own origin through the real
// bridge: a burst of toggles costs the UI no freeze and the machine no pile of
// engine processes, and ends in the state the last toggle asked for.

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "stall_meter.h"
#include "webview_harness.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The processes whose parent is this test: the engine's web and network
// processes among them.
int child_processes() {
  const std::string parent = std::to_string(getpid());
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    int pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) continue;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("PPid:")) {
        if (line.substr(line.find_first_not_of(" \t", 5)) == parent) ++count;
        break;
      }
    }
  }
  return count;
}

class InspectorToggle : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = support::make_app();
    main_ = support::open_page(*app_, "main");
  }

  bool inspector_open() const {
    return webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(main_->webview())) !=
           nullptr;
  }

  // Fires `count` toggles from the page, all at once or `apart` from each
  // other; the answers, one per call.
  json toggle_burst(int count, std::chrono::milliseconds apart = 0ms) {
    auto answers = support::run_js(main_, "const count = " + std::to_string(count) +
                                              ", apart = " + std::to_string(apart.count()) + ";" +
                                              R"js(
      const calls = [];
      for (let i = 0; i < count; i++) {
        calls.push(window.__bridge.invoke("plugin:webview|internal_toggle_devtools")
                       .then(v => ({ok: v}), e => ({err: String(e)})));
        if (apart) await new Promise(done => setTimeout(done, apart));
      }
      return await Promise.all(calls);)js");
    return answers ? *answers : json(answers.error().text);
  }

  static json all_answered(int count) { return std::vector<json>(count, {{"ok", nullptr}}); }

  // Whether the inspector reaches `open` and then stays so for a while: a
  // late open or close of a toggle still under way would show in that time.
  bool settles(bool open) {
    if (!support::pump_until([&] { return inspector_open() == open; }, 20s)) return false;
    support::pump_for(1500ms);
    return inspector_open() == open;
  }

  std::unique_ptr<platform::App> app_;
  platform::Window* main_ = nullptr;
};

// A burst all at once folds into nothing; one spread out, so that toggles come
// while an open is under way, into one open and one close.
TEST_F(InspectorToggle, ABurstOfTogglesNeitherFreezesTheUiNorPilesUpProcesses) {
  for (const auto apart : {0ms, 5ms}) {
    support::pump_for(500ms);
    const int before = child_processes();
    support::StallMeter meter;
    EXPECT_EQ(toggle_burst(50, apart), all_answered(50)) << apart.count() << " ms apart";
    EXPECT_TRUE(settles(false)) << apart.count() << " ms apart";
    // Starting an open for every toggle held the UI for 0.15-1.1 s here (for
    // seconds in the shell) and left fifty inspector processes alive.
    EXPECT_LT(meter.longest(), 1500ms) << apart.count() << " ms apart";
    // The engine may take a moment to end the processes of a closed inspector.
    support::pump_until([&] { return child_processes() <= before + 2; }, 10s);
    EXPECT_LE(child_processes(), before + 2) << apart.count() << " ms apart, " << before << " before";
  }
}

// Each burst starts from where the one before it left the inspector; the
// last toggle asked for wins.
TEST_F(InspectorToggle, TheLastStateAskedForWins) {
  struct Case {
    int toggles;
    std::chrono::milliseconds apart;
    bool open_after;
  };
  const Case cases[] = {{51, 0ms, true},  {50, 5ms, true}, {1, 0ms, false},
                        {50, 5ms, false}, {51, 5ms, true}, {2, 0ms, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(toggle_burst(c.toggles, c.apart), all_answered(c.toggles)) << c.toggles;
    ASSERT_TRUE(settles(c.open_after))
        << c.toggles << " toggles " << c.apart.count() << " ms apart, expected open: " << c.open_after;
  }
}

// An inspector closed by hand, or opened from the page's context menu, is
// closed or open for the next toggle too.
TEST_F(InspectorToggle, FollowsAnInspectorOpenedOrClosedByHand) {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(main_->webview());
  ASSERT_EQ(toggle_burst(1).size(), 1u);
  ASSERT_TRUE(settles(true));
  webkit_web_inspector_close(inspector);
  ASSERT_TRUE(settles(false));
  ASSERT_EQ(toggle_burst(1).size(), 1u);
  EXPECT_TRUE(settles(true));

  webkit_web_inspector_close(inspector);
  ASSERT_TRUE(settles(false));
  webkit_web_inspector_show(inspector);
  ASSERT_TRUE(settles(true));
  ASSERT_EQ(toggle_burst(1).size(), 1u);
  EXPECT_TRUE(settles(false));
}

}  // namespace
