// The command families as page scripts reach them: every call below goes
// through window.__bridge.invoke from the application's own page in the
// window labelled "main", and its answer is checked against the real GTK and
// WebKitGTK state, not against what the handler says about itself.
// Here: granted calls, refusals, image bytes and the default menu.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "bridge_families_fixture.h"
#include "platform/paths.h"
#include "platform/version.h"
#include "webview_harness.h"

namespace {

using namespace bridge_test;
using nlohmann::json;
using namespace std::chrono_literals;

// Granted calls across the families, each against what GTK, WebKitGTK or the
// platform itself says.
TEST_F(BridgeFamilies, GrantedCallsAnswerTheRealState) {
  // The title is set through GTK directly, so the window|title answers must come from GTK; the em
  // dash checks that non-ASCII text comes through intact.
  gtk_window_set_title(gtk(), "Bracket 7 — QUILM");
  // resize returns only once GTK reports 640 x 480, so the inner_size cases see the settled size.
  resize(640, 480);
  // The expected appData directory is taken from the same config the app was built with.
  auto app_data = platform::app_data_dir(app_->context().config);
  ASSERT_TRUE(app_data) << app_data.error().text;
  GtkWidget* webview = GTK_WIDGET(main_->webview());
  // g_get_current_dir returns an allocated string, so it is copied into cwd and then freed; cwd is
  // the base that path|resolve joins relative paths onto.
  char* working = g_get_current_dir();
  const std::string cwd = working;
  g_free(working);

  // expected is a function so that values such as the real inner size are read from GTK when the
  // case is checked, not when the table is built.
  struct Case {
    const char* key;
    json args;
    std::function<json()> expected;
  };
  // Some answers are checked twice, once as read from GTK and once as a literal, so a handler and
  // a GTK reading that agreed on a wrong value would still fail.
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
         // Answers are in device pixels while GTK reports logical ones: at scale factor 2, 640 x
         // 480 is expected as 1280 x 960.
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
         // The single web view's label comes from the platform window and is not assumed to equal
         // the window's label "main".
         return json::array({{{"label", main_->webview_label()}, {"windowLabel", "main"}}});
       }},
      {"plugin:webview|webview_size", json::object(),
       [&] {
         // The web view's size is its own allocation, not the window's inner size, scaled like the
         // window sizes.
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
    // The key and arguments are printed because several cases share a key, and two are identical
    // inner_size calls.
    EXPECT_EQ(invoke(c.key, c.args), answered(c.expected())) << c.key << " " << c.args.dump();
  }
}

// What the check refuses, and the family that has no commands on this desktop.
TEST_F(BridgeFamilies, UngrantedKeysAndTheTrayAreRefused) {
  // A second window on the same app page shows that grants follow the window: window|title is
  // answered for main and refused for other.
  platform::Window* other = support::open_window(*app_, "other", platform::AppPath{"/index.html"});
  struct Case {
    platform::Window* from;
    const char* key;
    json args;
    const char* error;
  };
  // There are two kinds of refusal: "not allowed by ACL" for commands the window has no grant for,
  // and "plugin tray not found" for the tray family whatever its arguments.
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
  // The refused set_title left the window's title as "QUILM".
  EXPECT_EQ(std::string(gtk_window_get_title(gtk())), "QUILM");
  // The refused close left both windows open.
  EXPECT_EQ(app_->windows().size(), 2u);
}

TEST_F(BridgeFamilies, ImageBytesRoundTripUntilTheResourceIsClosed) {
  // 3 x 2 pixels at 4 bytes each make these 24 bytes; the alpha values 255, 128 and 0 mean each
  // byte must come back exactly as given.
  const std::vector<std::uint8_t> pixels = {255, 0,  0,  255, 0,   255, 0,  128, 0, 0, 255, 0,
                                            10,  20, 30, 255, 200, 100, 50, 255, 1, 2, 3,   4};
  const json rid = ok(invoke("plugin:image|new", {{"rgba", pixels}, {"width", 3}, {"height", 2}}));
  ASSERT_TRUE(rid.is_number_unsigned()) << rid.dump();
  EXPECT_EQ(invoke("plugin:image|size", {{"rid", rid}}), answered({{"width", 3}, {"height", 2}}));
  // rgba_in_page also checks that the page receives a Uint8Array and not a plain array.
  EXPECT_EQ(rgba_in_page(rid), answered(pixels));
  // The resource is checked in the app's own table, not only through the bridge.
  ASSERT_NE(app_->resources().get<platform::Resource>(rid.get<platform::ResourceId>()), nullptr);

  EXPECT_EQ(invoke("plugin:resources|close", {{"rid", rid}}), answered(nullptr));
  EXPECT_EQ(app_->resources().get<platform::Resource>(rid.get<platform::ResourceId>()), nullptr);
  // Every later use of the closed id, a second close included, gets this same text, so closing
  // twice is refused rather than ignored.
  const std::string gone = "resource id " + rid.dump() + " does not exist";
  EXPECT_EQ(invoke("plugin:image|size", {{"rid", rid}}), refused(gone));
  EXPECT_EQ(invoke("plugin:image|rgba", {{"rid", rid}}), refused(gone));
  EXPECT_EQ(invoke("plugin:resources|close", {{"rid", rid}}), refused(gone));

  // Ids are not reused after a close.
  const json next =
      ok(invoke("plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}));
  // No resource is made between the close and this image, so its id is exactly one past the closed
  // one.
  EXPECT_EQ(next, rid.get<platform::ResourceId>() + 1);
}

TEST_F(BridgeFamilies, DefaultMenuBecomesTheWindowsMenuBarWithItsAboutEntry) {
  // The window starts without a menu bar, so any bar found later is the one set through the
  // bridge.
  ASSERT_EQ(support::menu_bar_of(main_), nullptr);
  const json made = ok(invoke("plugin:menu|create_default"));
  ASSERT_TRUE(made.contains("rid")) << made.dump();
  // With no window argument, the menu goes to the window of the calling page, main.
  EXPECT_EQ(invoke("plugin:menu|set_as_window_menu", {{"rid", made["rid"]}}), answered(nullptr));

  GtkWidget* bar = support::menu_bar_of(main_);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(GTK_IS_MENU_BAR(bar));
  EXPECT_TRUE(gtk_widget_get_visible(bar));
  // The top-level entries are the product name, Edit and Window, in that order.
  EXPECT_EQ(item_labels(bar), (std::vector<std::string>{"QUILM", "Edit", "Window"}));
  // The page's view of the same menu.
  const json top = ok(invoke("plugin:menu|items", {{"rid", made["rid"]}}));
  // items lists the same entries in the same order as the bar, so index 1 is Edit.
  ASSERT_EQ(top.size(), 3u) << top.dump();
  EXPECT_EQ(invoke("plugin:menu|text", {{"rid", top[1]["rid"]}}), answered("Edit"));

  // The web view now sits below the bar, and says so.
  ASSERT_TRUE(support::pump_until([&] { return gtk_widget_get_allocated_height(bar) > 1; }));
  support::pump_for(100ms);
  int x = -1;
  int y = -1;
  // This translates the web view's origin into window coordinates in logical pixels; its y must be
  // at least the bar's height.
  ASSERT_TRUE(gtk_widget_translate_coordinates(GTK_WIDGET(main_->webview()), GTK_WIDGET(gtk()), 0,
                                               0, &x, &y));
  EXPECT_GE(y, gtk_widget_get_allocated_height(bar));
  // webview_position answers in device pixels, so the expected values are the logical x and y
  // times the scale factor.
  EXPECT_EQ(invoke("plugin:webview|webview_position"),
            answered({{"x", x * scale()}, {"y", y * scale()}}));

  // Setting it again replaces the bar rather than stacking a second one.
  const std::size_t children = support::children_of(GTK_WIDGET(main_->content_box())).size();
  // Naming "main" explicitly targets the same window as the default did, so the child count must
  // stay the same.
  EXPECT_EQ(invoke("plugin:menu|set_as_window_menu", {{"rid", made["rid"]}, {"window", "main"}}),
            answered(nullptr));
  EXPECT_EQ(support::children_of(GTK_WIDGET(main_->content_box())).size(), children);

  // The first entry on the bar is the product menu, and the first entry of its submenu is the
  // About item.
  GtkWidget* product = support::children_of(support::menu_bar_of(main_)).at(0);
  GtkWidget* about = support::children_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(product))).at(0);
  EXPECT_EQ(support::label_text(about), "About QUILM");
  gtk_menu_item_activate(GTK_MENU_ITEM(about));
  // Activating the item must open an about dialog for this window, which about_dialog_for then
  // finds.
  GtkAboutDialog* dialog = support::about_dialog_for(gtk());
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(gtk_about_dialog_get_program_name(dialog), "QUILM");
  EXPECT_STREQ(gtk_about_dialog_get_version(dialog), "1.0.0");
  EXPECT_EQ(gtk_about_dialog_get_authors(dialog), nullptr);
  EXPECT_EQ(gtk_about_dialog_get_copyright(dialog), nullptr);
  // The dialog is destroyed here so it does not stay open after the test.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace
