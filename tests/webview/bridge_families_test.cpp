// The command families as page scripts reach them: every call below goes
// through window.__bridge.invoke from the application's own page in the
// window labelled "main", and its answer is checked against the real GTK and
// WebKitGTK state, not against what the handler says about itself.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "family_test_support.h"
#include "platform/events.h"
#include "platform/paths.h"
#include "platform/version.h"
#include "webview_harness.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json call(platform::Window* window, const std::string& key, const json& args = json::object()) {
  return support::invoke_from_page(window, key, args);
}

json answered(const json& value) { return {{"ok", value}}; }
json refused(const std::string& text) { return {{"err", text}, {"type", "string"}}; }

// The answer's value; anything else fails the test and gives null.
json ok(const json& answer) {
  EXPECT_TRUE(answer.contains("ok")) << answer.dump();
  return answer.value("ok", json());
}

std::vector<std::string> item_labels(GtkWidget* menu_shell) {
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

// Granted calls across the families, each against what GTK, WebKitGTK or the
// platform itself says.
TEST_F(BridgeFamilies, GrantedCallsAnswerTheRealState) {
  gtk_window_set_title(gtk(), "Bracket 7 — QUILM");
  resize(640, 480);
  auto app_data = platform::app_data_dir(app_->context().config);
  ASSERT_TRUE(app_data) << app_data.error().text;
  GtkWidget* webview = GTK_WIDGET(main_->webview());
  char* working = g_get_current_dir();
  const std::string cwd = working;
  g_free(working);

  struct Case {
    const char* key;
    json args;
    std::function<json()> expected;
  };
  const Case cases[] = {
      {"plugin:app|name", json::object(), [] { return json("QUILM"); }},
      {"plugin:app|version", json::object(), [] { return json("1.0.0"); }},
      {"plugin:app|identifier", json::object(), [] { return json("io.quilm.desktop"); }},
      {"plugin:app|toolkit_version", json::object(),
       [] { return json(platform::kPlatformVersion); }},
      {"plugin:window|title", json::object(), [&] { return json(gtk_window_get_title(gtk())); }},
      {"plugin:window|title", {{"label", "main"}}, [] { return json("Bracket 7 — QUILM"); }},
      {"plugin:window|inner_size", json::object(), [&] { return real_inner_size(); }},
      {"plugin:window|inner_size", json::object(),
       [&] {
         return json{{"width", 640 * scale()}, {"height", 480 * scale()}};
       }},
      {"plugin:window|scale_factor", json::object(),
       [&] { return json(static_cast<double>(scale())); }},
      {"plugin:window|get_all_windows", json::object(), [] { return json({"main"}); }},
      {"plugin:window|is_resizable", json::object(),
       [&] { return json(gtk_window_get_resizable(gtk()) != FALSE); }},
      {"plugin:window|is_visible", json::object(),
       [&] { return json(gtk_widget_get_visible(GTK_WIDGET(gtk())) != FALSE); }},
      {"plugin:webview|get_all_webviews", json::object(),
       [&] {
         return json::array({{{"label", main_->webview_label()}, {"windowLabel", "main"}}});
       }},
      {"plugin:webview|webview_size", json::object(),
       [&] {
         return json{{"width", gtk_widget_get_allocated_width(webview) * scale()},
                     {"height", gtk_widget_get_allocated_height(webview) * scale()}};
       }},
      {"plugin:path|join",
       {{"paths", {"drawings", "parts/../bracket.step"}}},
       [] { return json("drawings/bracket.step"); }},
      {"plugin:path|join", {{"paths", {"/", "..", "etc"}}}, [] { return json("/etc"); }},
      {"plugin:path|basename",
       {{"path", "/home/me/bracket.step"}},
       [] { return json("bracket.step"); }},
      {"plugin:path|basename",
       {{"path", "/home/me/bracket.step"}, {"ext", ".step"}},
       [] { return json("bracket"); }},
      {"plugin:path|dirname", {{"path", "/home/me/bracket.step"}}, [] { return json("/home/me"); }},
      {"plugin:path|extname", {{"path", "bracket.tar.gz"}}, [] { return json(".gz"); }},
      {"plugin:path|is_absolute", {{"path", "drawings"}}, [] { return json(false); }},
      {"plugin:path|normalize", {{"path", "/a//b/./c/.."}}, [] { return json("/a/b"); }},
      {"plugin:path|normalize", {{"path", "a/../.."}}, [] { return json(".."); }},
      {"plugin:path|join", {{"paths", {"", ""}}}, [] { return json("."); }},
      {"plugin:path|basename", {{"path", "/home/me/drawings/"}}, [] { return json("drawings"); }},
      {"plugin:path|extname", {{"path", "/home/me/.profile"}}, [] { return json(""); }},
      {"plugin:path|dirname", {{"path", "bracket.step"}}, [] { return json("."); }},
      {"plugin:path|resolve",
       {{"paths", {"drawings", "../parts", "bracket.step"}}},
       [&] { return json(cwd + "/parts/bracket.step"); }},
      {"plugin:path|resolve", {{"paths", {"/srv", "/tmp/x"}}}, [] { return json("/tmp/x"); }},
      {"plugin:path|resolve_directory",
       {{"directory", "appData"}},
       [&] { return json(*app_data); }},
      {"plugin:path|resolve_directory",
       {{"directory", "appData"}, {"path", "drawings"}},
       [&] { return json(*app_data + "/drawings"); }},
      {"plugin:path|resolve_directory",
       {{"directory", "temp"}},
       [] { return json(g_get_tmp_dir()); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(invoke(c.key, c.args), answered(c.expected())) << c.key << " " << c.args.dump();
  }
}

// What the check refuses, and the family that has no commands on this desktop.
TEST_F(BridgeFamilies, UngrantedKeysAndTheTrayAreRefused) {
  platform::Window* other = support::open_window(*app_, "other", platform::AppPath{"/index.html"});
  struct Case {
    platform::Window* from;
    const char* key;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {main_, "plugin:window|close", json::object(),
       "Command plugin:window|close not allowed by ACL"},
      {main_,
       "plugin:window|set_title",
       {{"title", "x"}},
       "Command plugin:window|set_title not allowed by ACL"},
      {main_, "plugin:tray|new", json::object(), "plugin tray not found"},
      {main_, "plugin:tray|set_tooltip", {{"rid", 1}, {"tooltip", "x"}}, "plugin tray not found"},
      {other, "plugin:window|title", json::object(),
       "Command plugin:window|title not allowed by ACL"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.from, c.key, c.args), refused(c.error)) << c.key;
  }
  EXPECT_EQ(std::string(gtk_window_get_title(gtk())), "QUILM");
  EXPECT_EQ(app_->windows().size(), 2u);
}

TEST_F(BridgeFamilies, ImageBytesRoundTripUntilTheResourceIsClosed) {
  const std::vector<std::uint8_t> pixels = {255, 0,  0,  255, 0,   255, 0,  128, 0, 0, 255, 0,
                                            10,  20, 30, 255, 200, 100, 50, 255, 1, 2, 3,   4};
  const json rid = ok(invoke("plugin:image|new", {{"rgba", pixels}, {"width", 3}, {"height", 2}}));
  ASSERT_TRUE(rid.is_number_unsigned()) << rid.dump();
  EXPECT_EQ(invoke("plugin:image|size", {{"rid", rid}}), answered({{"width", 3}, {"height", 2}}));
  EXPECT_EQ(rgba_in_page(rid), answered(pixels));
  ASSERT_NE(app_->resources().get<platform::Resource>(rid.get<platform::ResourceId>()), nullptr);

  EXPECT_EQ(invoke("plugin:resources|close", {{"rid", rid}}), answered(nullptr));
  EXPECT_EQ(app_->resources().get<platform::Resource>(rid.get<platform::ResourceId>()), nullptr);
  const std::string gone = "resource id " + rid.dump() + " does not exist";
  EXPECT_EQ(invoke("plugin:image|size", {{"rid", rid}}), refused(gone));
  EXPECT_EQ(invoke("plugin:image|rgba", {{"rid", rid}}), refused(gone));
  EXPECT_EQ(invoke("plugin:resources|close", {{"rid", rid}}), refused(gone));

  // Ids are not reused after a close.
  const json next =
      ok(invoke("plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}));
  EXPECT_EQ(next, rid.get<platform::ResourceId>() + 1);
}

TEST_F(BridgeFamilies, DefaultMenuBecomesTheWindowsMenuBarWithItsAboutEntry) {
  ASSERT_EQ(support::menu_bar_of(main_), nullptr);
  const json made = ok(invoke("plugin:menu|create_default"));
  ASSERT_TRUE(made.contains("rid")) << made.dump();
  EXPECT_EQ(invoke("plugin:menu|set_as_window_menu", {{"rid", made["rid"]}}), answered(nullptr));

  GtkWidget* bar = support::menu_bar_of(main_);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(GTK_IS_MENU_BAR(bar));
  EXPECT_TRUE(gtk_widget_get_visible(bar));
  EXPECT_EQ(item_labels(bar), (std::vector<std::string>{"QUILM", "Edit", "Window"}));
  // The page's view of the same menu.
  const json top = ok(invoke("plugin:menu|items", {{"rid", made["rid"]}}));
  ASSERT_EQ(top.size(), 3u) << top.dump();
  EXPECT_EQ(invoke("plugin:menu|text", {{"rid", top[1]["rid"]}}), answered("Edit"));

  // The web view now sits below the bar, and says so.
  ASSERT_TRUE(support::pump_until([&] { return gtk_widget_get_allocated_height(bar) > 1; }));
  support::pump_for(100ms);
  int x = -1;
  int y = -1;
  ASSERT_TRUE(gtk_widget_translate_coordinates(GTK_WIDGET(main_->webview()), GTK_WIDGET(gtk()), 0,
                                               0, &x, &y));
  EXPECT_GE(y, gtk_widget_get_allocated_height(bar));
  EXPECT_EQ(invoke("plugin:webview|webview_position"),
            answered({{"x", x * scale()}, {"y", y * scale()}}));

  // Setting it again replaces the bar rather than stacking a second one.
  const std::size_t children = support::children_of(GTK_WIDGET(main_->content_box())).size();
  EXPECT_EQ(invoke("plugin:menu|set_as_window_menu", {{"rid", made["rid"]}, {"window", "main"}}),
            answered(nullptr));
  EXPECT_EQ(support::children_of(GTK_WIDGET(main_->content_box())).size(), children);

  GtkWidget* product = support::children_of(support::menu_bar_of(main_)).at(0);
  GtkWidget* about = support::children_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(product))).at(0);
  EXPECT_EQ(support::label_text(about), "About QUILM");
  gtk_menu_item_activate(GTK_MENU_ITEM(about));
  GtkAboutDialog* dialog = support::about_dialog_for(gtk());
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(gtk_about_dialog_get_program_name(dialog), "QUILM");
  EXPECT_STREQ(gtk_about_dialog_get_version(dialog), "1.0.0");
  EXPECT_EQ(gtk_about_dialog_get_authors(dialog), nullptr);
  EXPECT_EQ(gtk_about_dialog_get_copyright(dialog), nullptr);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Registers a listener in the page that records every delivery in window.got.
json listen(platform::Window* window, const std::string& event, const json& target) {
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

json received(platform::Window* window) {
  auto got = support::run_js(window, "return window.got || [];");
  return got ? *got : json();
}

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

// Bad arguments through the bridge: each is answered with what is wrong and
// leaves everything the families can touch as it was.
TEST_F(BridgeFamilies, BadArgumentsAreAnsweredAndChangeNothing) {
  const json image =
      ok(invoke("plugin:image|new", {{"rgba", {9, 8, 7, 6}}, {"width", 1}, {"height", 1}}));
  const json submenu =
      ok(invoke("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "File"}}}}));
  const json menu = ok(invoke("plugin:menu|new", {{"kind", "Menu"}}));
  ASSERT_TRUE(image.is_number_unsigned() && menu.contains("rid") && submenu.contains("rid"));
  ASSERT_EQ(invoke("plugin:menu|append", {{"rid", menu["rid"]}, {"items", {submenu["rid"]}}}),
            answered(nullptr));
  ASSERT_EQ(invoke("plugin:menu|set_as_window_menu", {{"rid", menu["rid"]}}), answered(nullptr));
  ASSERT_TRUE(ok(listen(main_, "part-saved", {{"kind", "Any"}})).is_number_unsigned());
  const json before = observable_state();
  const std::string sub = "resource id " + submenu["rid"].dump() + " (Submenu)";
  const std::string img = "resource id " + image.dump();

  struct Bad {
    const char* key;
    json args;
    std::string error;
  };
  const Bad cases[] = {
      {"plugin:image|new",
       {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       "an image of 1 x 1 pixels needs 1 x 4 bytes of RGBA, got 3"},
      {"plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"height", 1}}, "argument `width` must be a whole number from 0 to 4294967295"},
      {"plugin:image|new",
       {{"rgba", {1, 2, 3, -4}}, {"width", 1}, {"height", 1}},
       "argument `rgba` must be an array of bytes (whole numbers 0-255)"},
      {"plugin:image|new",
       {{"rgba", {1, 2, 3, 4}}, {"width", 1.5}, {"height", 1}},
       "argument `width` must be a whole number from 0 to 4294967295"},
      {"plugin:image|from_bytes",
       {{"bytes", {'G', 'I', 'F', '8'}}},
       "the bytes are not a PNG, ICO or JPEG image"},
      {"plugin:image|from_path",
       {{"path", "/nonexistent/part.png"}},
       "cannot open `/nonexistent/part.png`: No such file or directory (os error 2)"},
      {"plugin:image|rgba", {{"rid", 99999}}, "resource id 99999 does not exist"},
      {"plugin:image|size",
       {{"rid", menu["rid"]}},
       "resource id " + menu["rid"].dump() + " is not an image"},
      {"plugin:image|size", {{"rid", -1}}, "argument `rid` must be a resource id"},
      {"plugin:resources|close", {{"rid", "1"}}, "argument `rid` must be a resource id"},
      {"plugin:resources|close", json::object(), "argument `rid` must be a resource id"},
      {"plugin:menu|new",
       {{"kind", "Ribbon"}},
       "unknown menu kind `Ribbon`: use Menu, Submenu, MenuItem, Check, Icon or Predefined"},
      {"plugin:menu|set_as_window_menu", {{"rid", submenu["rid"]}}, sub + " is not a Menu"},
      {"plugin:menu|set_as_window_menu", {{"rid", image}}, img + " is not a menu or menu item"},
      {"plugin:menu|set_as_window_menu",
       {{"rid", menu["rid"]}, {"window", "drawing-2"}},
       "no window is labelled `drawing-2`"},
      {"plugin:menu|set_text", {{"rid", submenu["rid"]}}, "argument `text` must be a string"},
      {"plugin:path|join", {{"paths", "a/b"}}, "argument `paths` must be an array of strings"},
      {"plugin:path|join", {{"paths", {"a", 2}}}, "argument `paths[1]` must be a string"},
      {"plugin:path|basename", json::object(), "argument `path` must be a string"},
      {"plugin:path|resolve_directory", {{"directory", "attic"}}, "unknown directory `attic`"},
      {"plugin:path|resolve_directory",
       {{"directory", 0}},
       "argument `directory` must be a directory name or a number from 1 to 23"},
      {"plugin:path|resolve_directory",
       {{"directory", "appData"}, {"path", 3}},
       "argument `path` must be a string"},
      {"plugin:window|title", {{"label", "drawing-2"}}, "window `drawing-2` not found"},
      {"plugin:window|inner_size",
       {{"label", 7}},
       "argument `label` must be a string"},
      {"plugin:window|monitor_from_point",
       {{"x", "10"}, {"y", 0}},
       "argument `x` must be a number"},
      {"plugin:window|activity_name", json::object(),
       "activity_name has no meaning on this desktop: its windows belong to no activity"},
      {"plugin:webview|webview_size", {{"label", "drawing-2"}}, "webview `drawing-2` not found"},
      {"plugin:event|emit", {{"payload", 1}}, "argument `event` must be a string"},
      {"plugin:event|emit", {{"event", 7}}, "argument `event` must be a string"},
      {"plugin:event|emit_to",
       {{"event", "part-saved"}},
       R"(argument `target` must be {"kind": "Any"} or {"kind": "AnyLabel" | "Window" | )"
       R"("Webview", "label": text})"},
      {"plugin:event|unlisten",
       {{"event", "part-saved"}, {"eventId", -1}},
       "argument `eventId` must be a listener id, a whole number from 0 to 9007199254740991"},
      {"plugin:menu|new",
       {{"kind", "MenuItem"}, {"options", "Open"}},
       "argument `options` must be an object"},
      {"plugin:event|emit_to",
       {{"event", "part-saved"}, {"target", {{"kind", "Window"}}}},
       R"(argument `target` must be {"kind": "Any"} or {"kind": "AnyLabel" | "Window" | )"
       R"("Webview", "label": text})"},
      {"plugin:event|listen",
       {{"event", "part saved"}, {"target", {{"kind", "Any"}}}, {"handler", 1}},
       "invalid event name `part saved`: use only letters, digits, `-`, `/`, `:` and `_`"},
      {"plugin:event|listen",
       {{"event", "part-saved"}, {"target", {{"kind", "Any"}}}},
       "argument `handler` must be a callback id, a whole number from 0 to 9007199254740991"},
  };
  for (const Bad& bad : cases) {
    EXPECT_EQ(invoke(bad.key, bad.args), refused(bad.error)) << bad.key << " " << bad.args.dump();
    EXPECT_EQ(observable_state(), before) << "after " << bad.key << " " << bad.args.dump();
  }
  // No bad call took a resource id, and the image is untouched.
  const json next =
      ok(invoke("plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}));
  EXPECT_EQ(next, menu["rid"].get<platform::ResourceId>() + 1);
  EXPECT_EQ(rgba_in_page(image), answered({9, 8, 7, 6}));
  EXPECT_EQ(invoke("plugin:menu|text", {{"rid", submenu["rid"]}}), answered("File"));
}

}  // namespace
