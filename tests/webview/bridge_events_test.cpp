// Events as pages reach them through the bridge: listeners hear what is
// emitted to them, and only pages with grants can listen or emit.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "bridge_families_fixture.h"
#include "platform/events.h"
#include "webview_harness.h"

namespace {

using namespace bridge_test;
using nlohmann::json;
using namespace std::chrono_literals;

TEST_F(BridgeFamilies, EventsReachTheListeningPageOnlyWhereGranted) {
  // Text that must survive the trip into the page's script unchanged.
  const std::string kNote = "Ø 12 \u2028 “mm” \\\" '); alert(1); //\n</script>";
  const json any = ok(listen(main_, "part-saved", {{"kind", "Any"}}));
  const json own = ok(listen(main_, "part-saved", {{"kind", "Window"}, {"label", "main"}}));
  ASSERT_TRUE(any.is_number_unsigned() && own.is_number_unsigned());
  auto& hub = app_->internals().get<platform::EventHub>();
  EXPECT_EQ(hub.size(), 2u);

  platform::Window* other = support::open_window(*app_, "other", platform::AppPath{"/index.html"});
  EXPECT_EQ(listen(other, "part-saved", {{"kind", "Any"}}),
            refused("Command plugin:event|listen not allowed by ACL"));
  EXPECT_EQ(call(other, "plugin:event|emit", {{"event", "part-saved"}, {"payload", 0}}),
            refused("Command plugin:event|emit not allowed by ACL"));
  EXPECT_EQ(hub.size(), 2u);

  EXPECT_EQ(invoke("plugin:event|emit",
                   {{"event", "part-saved"}, {"payload", {{"part", 7}, {"note", kNote}}}}),
            answered(nullptr));
  EXPECT_EQ(invoke("plugin:event|emit_to", {{"target", {{"kind", "Window"}, {"label", "other"}}},
                                            {"event", "part-saved"},
                                            {"payload", 8}}),
            answered(nullptr));
  ASSERT_TRUE(support::pump_until([&] { return received(main_).size() >= 3; }));
  support::pump_for(200ms);
  // Both listeners hear the emit; the one for any target also hears the
  // event sent to "other", the one for "main" does not.
  json got = received(main_);
  std::sort(got.begin(), got.end(), [](const json& a, const json& b) {
    return std::pair(a["id"].get<std::uint64_t>(), a["payload"].dump()) <
           std::pair(b["id"].get<std::uint64_t>(), b["payload"].dump());
  });
  EXPECT_EQ(
      got,
      json::array(
          {{{"event", "part-saved"}, {"id", any}, {"payload", 8}},
           {{"event", "part-saved"}, {"id", any}, {"payload", {{"part", 7}, {"note", kNote}}}},
           {{"event", "part-saved"}, {"id", own}, {"payload", {{"part", 7}, {"note", kNote}}}}}));
  EXPECT_EQ(received(other), json::array());

  EXPECT_EQ(invoke("plugin:event|unlisten", {{"event", "part-saved"}, {"eventId", any}}),
            answered(nullptr));
  EXPECT_EQ(hub.size(), 1u);
}

}  // namespace
