// The webview family against real web views under a private X server: where
// a web view sits and how big it is, as its window and its own page see it,
// and its inspector opening and closing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "commands/families.h"
#include "family_test_support.h"
#include "webview_harness.h"

namespace {

using nlohmann::json;
using platform::Window;

// Builds a webview-family invocation as the given caller would send it and passes it to the
// family's handler. The caller context carries the window's label and its web view's label
// separately. A null caller leaves both empty, which is how the tests reach the "names no web
// view" answer.
platform::Result<json> webview_command(platform::App& app, Window* caller, std::string_view command,
                                       const json& args = json::object()) {
  platform::Invocation call{
      app,
      "webview",
      command,
      args,
      {},
      {caller, caller ? caller->label() : "", caller ? caller->webview_label() : "",
       "shellapp://bundle/index.html", true, {}}};
  return platform::handle_webview_command(call);
}

// Each test gets a fresh app with one window labelled "main" on a blank page, and every command is
// sent as coming from that window.
class WebviewFamily : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = support::make_app();
    main_ = support::open_window(*app_, "main", platform::ExternalUrl{"about:blank"});
  }

  platform::Result<json> call(std::string_view command, const json& args = json::object()) {
    return webview_command(*app_, main_, command, args);
  }
  // A failed command is recorded as a non-fatal failure with its error text, and null is returned.
  // The test's own comparison then also fails, without aborting the rest of the test.
  json answer(std::string_view command, const json& args = json::object()) {
    auto result = call(command, args);
    EXPECT_TRUE(result) << command << ": " << result.error().text;
    return result ? *result : json();
  }

  // Resizes the window and waits until the web view has been laid out anew.
  void resize(int width, int height, int webview_height) {
    // gtk_window_resize is only a request, and the web view's allocation changes once the main
    // loop has run. `webview_height` is less than `height` when other widgets share the content
    // box: with a 25 px bar, a 500 px window leaves 475.
    gtk_window_resize(main_->gtk_window(), width, height);
    GtkWidget* webview = GTK_WIDGET(main_->webview());
    ASSERT_TRUE(support::pump_until([&] {
      return gtk_widget_get_allocated_width(webview) == width &&
             gtk_widget_get_allocated_height(webview) == webview_height;
    }));
  }

  // The page's own idea of its viewport, once it has caught up with `size`.
  json viewport_when(const json& size) {
    // The page hears of a new size later than GTK does, so innerWidth and innerHeight are read
    // again until they match. A failed script leaves its error text in `seen`. On timeout the last
    // value seen is returned, so the caller's EXPECT_EQ shows the mismatch.
    json seen;
    support::pump_until(
        [&] {
          auto value = support::run_js(main_, "return {width: innerWidth, height: innerHeight};");
          seen = value ? *value : json(value.error().text);
          return seen == size;
        },
        std::chrono::seconds(10));
    return seen;
  }

  // The inspector counts as open while it has a web view of its own; before the first toggle it
  // has none.
  bool inspector_open() {
    return webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(main_->webview())) !=
           nullptr;
  }

  std::unique_ptr<platform::App> app_;
  Window* main_ = nullptr;
};

// The list comes back sorted by label, "aux" before "main", not in the order the windows were
// opened.
TEST_F(WebviewFamily, ListsEveryWebviewWithItsWindow) {
  EXPECT_EQ(answer("get_all_webviews"),
            json::parse(R"([{"label": "main", "windowLabel": "main"}])"));
  support::open_window(*app_, "aux", platform::ExternalUrl{"about:blank"});
  EXPECT_EQ(answer("get_all_webviews"),
            json::parse(R"([{"label": "aux", "windowLabel": "aux"},
                            {"label": "main", "windowLabel": "main"}])"));
}

TEST_F(WebviewFamily, PlaceAndSizeAsTheWindowAndThePageSeeThem) {
  // With nothing else in the content box, the web view sits at the window's origin and fills it.
  // At scale 1 the page's CSS viewport equals the reported size.
  resize(700, 500, 500);
  EXPECT_EQ(answer("webview_position"), json({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(answer("webview_size"), json({{"width", 700}, {"height", 500}}));
  EXPECT_EQ(viewport_when(answer("webview_size")), answer("webview_size"));

  // A menu bar above the web view pushes it down and takes its height.
  GtkWidget* bar = gtk_menu_bar_new();
  // The bar is packed at the start of the content box, above the web view. A widget that GTK has
  // not yet allocated reports a height of 1, so the wait is for more than that.
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), gtk_menu_item_new_with_label("File"));
  gtk_box_pack_start(main_->content_box(), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  ASSERT_TRUE(support::pump_until([&] { return gtk_widget_get_allocated_height(bar) > 1; }));
  const int bar_height = gtk_widget_get_allocated_height(bar);
  // With a bar h pixels high, the web view shrinks to 500 - h and moves down to y = h. For
  // example, h = 25 gives 475 and y = 25.
  resize(700, 500, 500 - bar_height);
  EXPECT_EQ(answer("webview_position"), json({{"x", 0}, {"y", bar_height}}));
  EXPECT_EQ(answer("webview_size"), json({{"width", 700}, {"height", 500 - bar_height}}));
  EXPECT_EQ(viewport_when(answer("webview_size")), answer("webview_size"));
}

// The first toggle opens the inspector and also turns on developer extras in the web view's
// settings. Naming "main" closes it again, which shows a label reaches the same web view as the
// caller. The third toggle reopens it, so toggling works more than once.
TEST_F(WebviewFamily, TogglesTheInspector) {
  ASSERT_FALSE(inspector_open());
  EXPECT_EQ(answer("internal_toggle_devtools"), json());
  ASSERT_TRUE(support::pump_until([&] { return inspector_open(); }));
  EXPECT_TRUE(
      webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(main_->webview())));
  EXPECT_EQ(answer("internal_toggle_devtools", {{"label", "main"}}), json());
  ASSERT_TRUE(support::pump_until([&] { return !inspector_open(); }));
  EXPECT_EQ(answer("internal_toggle_devtools"), json());
  ASSERT_TRUE(support::pump_until([&] { return inspector_open(); }));
}

TEST_F(WebviewFamily, BadCallsAreAnsweredAndChangeNothing) {
  // A window built with visible(false) holds a web view that has never been laid out; its position
  // and size are refused.
  auto hidden =
      platform::WebviewWindowBuilder(*app_, "hidden", platform::ExternalUrl{"about:blank"})
          .visible(false)
          .build();
  ASSERT_TRUE(hidden) << hidden.error().text;

  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  // Each case must fail with exactly this text. Labels are matched case-sensitively, so "MAIN"
  // names nothing.
  const std::vector<Case> cases = {
      {"webview_size", json::array({1}),
       "the arguments must be a JSON object"},
      {"webview_size",
       {{"label", 1}},
       "argument `label` must be a string"},
      {"webview_position", {{"label", "nowhere"}}, "webview `nowhere` not found"},
      {"internal_toggle_devtools", {{"label", "MAIN"}}, "webview `MAIN` not found"},
      {"internal_toggle_devtools",
       {{"label", false}},
       "argument `label` must be a string"},
      {"webview_position",
       {{"label", "hidden"}},
       "webview `hidden` has no place yet: its window has never been shown"},
      {"webview_size",
       {{"label", "hidden"}},
       "webview `hidden` has no place yet: its window has never been shown"},
      // The family's other commands are never granted here.
      {"webview_close", json::object(), "Command webview_close not found"},
      {"set_webview_size",
       {{"value", {{"width", 10}, {"height", 10}}}},
       "Command set_webview_size not found"},
      {"print", json::object(), "Command print not found"},
  };
  // Recorded before the calls, to show afterwards that none of them resized the web view.
  const int width_before = gtk_widget_get_allocated_width(GTK_WIDGET(main_->webview()));
  for (const Case& c : cases) {
    auto result = call(c.command, c.args);
    ASSERT_FALSE(result) << c.command << " " << c.args << " answered " << *result;
    EXPECT_EQ(result.error().text, c.error) << c.command << " " << c.args;
  }
  // A fixed wait lets the effects of any wrongly accepted call arrive before the checks.
  // pump_until cannot wait for something that should never happen.
  support::pump_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(inspector_open());
  EXPECT_FALSE(
      webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(main_->webview())));
  EXPECT_EQ(gtk_widget_get_allocated_width(GTK_WIDGET(main_->webview())), width_before);
  // Asking about the hidden web view must not have shown its window.
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET((*hidden)->gtk_window())));

  // With no caller and no label, the command has nothing to act on.
  auto from_nowhere = webview_command(*app_, nullptr, "webview_size");
  ASSERT_FALSE(from_nowhere);
  EXPECT_EQ(
      from_nowhere.error().text,
      "command `webview_size` names no web view: give its `label`, or call it from a web view");
}

// An empty label is a label like any other that names nothing, in both
// families, and never means "the caller's own".
TEST_F(WebviewFamily, AnEmptyLabelIsAnUnknownLabelForWindowsAndWebviews) {
  // Both callers act as the main window. If an empty label fell back to the caller, these calls
  // would succeed against "main".
  const support::FamilyCaller webview{*app_, main_, "webview", platform::handle_webview_command};
  const support::FamilyCaller window{*app_, main_, "window", platform::handle_window_command};
  struct Case {
    const support::FamilyCaller& family;
    const char* command;
    const char* error;
  };
  const Case cases[] = {
      {webview, "webview_size", "webview `` not found"},
      {webview, "webview_position", "webview `` not found"},
      {webview, "internal_toggle_devtools", "webview `` not found"},
      {window, "title", "window `` not found"},
      {window, "inner_size", "window `` not found"},
      {window, "internal_toggle_maximize", "window `` not found"},
  };
  for (const Case& c : cases) {
    // A fallback to the caller would have opened the inspector or maximized "main". The checks
    // after the loop would catch either.
    auto result = c.family(c.command, {{"label", ""}});
    ASSERT_FALSE(result) << c.command << " answered " << *result;
    EXPECT_EQ(result.error().text, c.error) << c.command;
  }
  support::pump_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(inspector_open());
  EXPECT_FALSE(gtk_window_is_maximized(main_->gtk_window()));
}

TEST(WebviewFamilyScaled, PhysicalPixelsAreLogicalTimesTheScale) {
  // GDK_SCALE only takes effect if it is set before GTK opens its display. Once another test in
  // this process has brought GTK up, setting it would do nothing, hence the skip.
  if (gdk_display_get_default()) GTEST_SKIP() << "needs a process of its own: GTK is already up";
  setenv("GDK_SCALE", "2", 1);
  auto app = support::make_app();
  Window* main = support::open_window(*app, "main", platform::ExternalUrl{"about:blank"});
  GtkWidget* bar = gtk_menu_bar_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), gtk_menu_item_new_with_label("File"));
  gtk_box_pack_start(main->content_box(), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  gtk_window_resize(main->gtk_window(), 400, 300);
  GtkWidget* webview = GTK_WIDGET(main->webview());
  // The bar's allocation and the resize can land in either order, so the wait covers all three
  // conditions at once.
  ASSERT_TRUE(support::pump_until([&] {
    return gtk_widget_get_allocated_width(webview) == 400 &&
           gtk_widget_get_allocated_height(bar) > 1 &&
           gtk_widget_get_allocated_height(webview) == 300 - gtk_widget_get_allocated_height(bar);
  }));
  const int bar_height = gtk_widget_get_allocated_height(bar);
  auto size = webview_command(*app, main, "webview_size");
  ASSERT_TRUE(size) << size.error().text;
  // Answers are in physical pixels, logical times 2. The 400 px width becomes 800. A bar of
  // logical height h gives a height of 2 × (300 - h) and y = 2h. For example, h = 25 gives 550 and
  // 50.
  EXPECT_EQ(*size, json({{"width", 800}, {"height", 2 * (300 - bar_height)}}));
  auto position = webview_command(*app, main, "webview_position");
  ASSERT_TRUE(position) << position.error().text;
  EXPECT_EQ(*position, json({{"x", 0}, {"y", 2 * bar_height}}));
}

}  // namespace
