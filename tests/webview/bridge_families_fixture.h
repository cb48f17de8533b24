#pragma once
// The fixture of the tests that call the command families as page scripts do:
// every call goes through window.__bridge.invoke from the application's own
// page in the window labelled "main", and its answer is checked against the
// real GTK and WebKitGTK state, not against what the handler says about itself.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "family_test_support.h"
#include "platform/events.h"
#include "webview_harness.h"

namespace bridge_test {

using nlohmann::json;
using namespace std::chrono_literals;

inline json call(platform::Window* window, const std::string& key, const json& args = json::object()) {
  return support::invoke_from_page(window, key, args);
}

inline json answered(const json& value) { return {{"ok", value}}; }
inline json refused(const std::string& text) { return {{"err", text}, {"type", "string"}}; }

// The answer's value; anything else fails the test and gives null.
inline json ok(const json& answer) {
  EXPECT_TRUE(answer.contains("ok")) << answer.dump();
  return answer.value("ok", json());
}

inline std::vector<std::string> item_labels(GtkWidget* menu_shell) {
  std::vector<std::string> labels;
  for (GtkWidget* item : support::children_of(menu_shell)) {
    labels.push_back(support::label_text(item));
  }
  return labels;
}

class BridgeFamilies : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = support::make_app();
    main_ = support::open_window(*app_, "main", platform::AppPath{"/index.html"});
    ASSERT_EQ(std::string(webkit_web_view_get_uri(main_->webview())),
              "shellapp://bundle/index.html");
  }

  json invoke(const std::string& key, const json& args = json::object()) {
    return call(main_, key, args);
  }

  // The image's pixels as the page gets them, a Uint8Array, read as an array.
  json rgba_in_page(const json& rid) {
    auto bytes = support::run_js(
        main_, "const a = await window.__bridge.invoke('plugin:image|rgba', {rid: " + rid.dump() +
                   "}); return a instanceof Uint8Array ? {ok: Array.from(a)} : {not_bytes: a};");
    return bytes ? *bytes : json{{"script_failed", bytes.error().text}};
  }

  GtkWindow* gtk() { return main_->gtk_window(); }
  int scale() { return gtk_widget_get_scale_factor(GTK_WIDGET(gtk())); }

  // Resizes the window and waits until GTK reports the new size.
  void resize(int width, int height) {
    gtk_window_resize(gtk(), width, height);
    ASSERT_TRUE(support::pump_until([&] {
      int w = 0;
      int h = 0;
      gtk_window_get_size(gtk(), &w, &h);
      return w == width && h == height;
    }));
  }

  json real_inner_size() {
    int width = 0;
    int height = 0;
    gtk_window_get_size(gtk(), &width, &height);
    return {{"width", width * scale()}, {"height", height * scale()}};
  }

  // What the families can change or hold, read from GTK and the platform.
  json observable_state() {
    json bar = nullptr;
    if (GtkWidget* menu_bar = support::menu_bar_of(main_)) bar = item_labels(menu_bar);
    const auto& internals = app_->internals();
    return {
        {"title", gtk_window_get_title(gtk())},
        {"inner_size", real_inner_size()},
        {"content_children", support::children_of(GTK_WIDGET(main_->content_box())).size()},
        {"menu_bar", bar},
        {"windows", app_->windows().size()},
        {"listeners",
         internals.contains<platform::EventHub>() ? internals.get<platform::EventHub>().size() : 0},
    };
  }

  std::unique_ptr<platform::App> app_;
  platform::Window* main_ = nullptr;
};

// Registers a listener in the page that records every delivery in window.got.
inline json listen(platform::Window* window, const std::string& event, const json& target) {
  auto id = support::run_js(window, R"js(
    window.got = window.got || [];
    const handler = window.__bridge.callback(e => window.got.push(e));
    try {
      return {ok: await window.__bridge.invoke("plugin:event|listen",
          {event: )js" + json(event).dump() +
                                        ", target: " + target.dump() + R"js(, handler})};
    } catch (e) { return {err: e, type: typeof e}; })js");
  return id ? *id : json{{"script_failed", id.error().text}};
}

inline json received(platform::Window* window) {
  auto got = support::run_js(window, "return window.got || [];");
  return got ? *got : json();
}

}  // namespace bridge_test
