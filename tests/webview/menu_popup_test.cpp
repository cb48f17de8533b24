// Popups a page asks for: a burst of them costs about one popup and every
// call is answered, the latest is the one shown, what goes away before it is
// built is dropped, and positions no int holds are refused.

#include <gtest/gtest.h>

#include "commands/families.h"
#include "family_test_support.h"
#include "stall_meter.h"
#include "webview_harness.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Drives the popup command from page script and from the test, on menus that the MenuPopup fixture
// builds, and checks what stays shown through the GTK menus attached to the window. A burst of
// popups from the page must be answered in full without a long main-loop stall, and only the
// latest popup may remain attached. Popups whose menu or window goes away first are dropped. Popup
// positions and insert or remove positions outside their ranges are refused without effect.
std::uint32_t rid(const json& made) { return made.at("rid").get<std::uint32_t>(); }

class MenuPopup : public ::testing::Test {
 protected:
  // Popups are refused on a window that is not shown, so every test starts after main is mapped.
  void SetUp() override {
    ASSERT_TRUE(support::pump_until(
        [&] { return gtk_widget_get_mapped(GTK_WIDGET(main->gtk_window())); }));
  }

  // Makes a Menu holding `items` plain items that all read `text`, so a dump tells which menu a
  // popup came from.
  std::uint32_t menu_of(std::size_t items, const std::string& text) const {
    const std::uint32_t made = rid(menu.ok("new", {{"kind", "Menu"}}));
    json list = json::array();
    for (std::size_t i = 0; i < items; ++i) {
      list.push_back(rid(menu.ok("new", {{"kind", "MenuItem"}, {"options", {{"text", text}}}})));
    }
    menu.ok("append", {{"rid", made}, {"items", list}});
    return made;
  }

  // The menus GTK holds as attached to main's window, or null when there are none.
  GList* popups() const { return gtk_menu_get_for_attach_widget(GTK_WIDGET(main->gtk_window())); }

  // The popup shown once the main loop has had its turns; null for none.
  GtkWidget* shown_popup(std::chrono::milliseconds wait = 2s) const {
    // Waits for a popup, then gives the main loop another 100 ms so that a later replacement can
    // land before the check. At most one menu may be attached.
    support::pump_until([&] { return popups() != nullptr; }, wait);
    support::pump_for(100ms);
    GList* list = popups();
    EXPECT_LE(g_list_length(list), 1u);
    return list ? GTK_WIDGET(list->data) : nullptr;
  }

  // Declared after the methods but initialised in this order: app, then main opened on it, then
  // the caller bound to main.
  std::unique_ptr<platform::App> app = support::make_app();
  platform::Window* main = support::open_page(*app, "main");
  support::FamilyCaller menu{*app, main, "menu", platform::handle_menu_command};
};

TEST_F(MenuPopup, ABurstFromThePageCostsAboutOnePopupAndTheLastIsShown) {
  // Two menus of 300 items that differ only in text, so the shown one can be told apart.
  const std::uint32_t large = menu_of(300, "Item");
  const std::uint32_t last = menu_of(300, "Last");
  // The meter's longest reading is checked once the popup has been shown.
  support::StallMeter meter;
  // Sends 200 popups from the page without awaiting each; only the last, i = 199, asks for the
  // other menu. A refusal would turn into a "refused:" string in place of null.
  const auto answers = support::run_js(main, R"(
      const calls = [];
      for (let i = 0; i < 200; ++i) {
        const rid = i == 199 ? )" + std::to_string(last) + " : " + std::to_string(large) + R"(;
        calls.push(__bridge.invoke('plugin:menu|popup', {rid, at: {x: i, y: i}})
                       .then(answer => answer, error => 'refused: ' + error));
      }
      return await Promise.all(calls);)");
  ASSERT_TRUE(answers) << answers.error().text;
  // json(200, nullptr) is an array of 200 nulls, one success per call.
  EXPECT_EQ(*answers, json(200, nullptr)) << "every call is answered with success";
  GtkWidget* popup = shown_popup();
  EXPECT_LT(meter.longest(), 1500ms);
  ASSERT_NE(popup, nullptr);
  // The expected dump is "Last" 300 times, comma-separated, so the shown popup must be the last
  // call's menu.
  std::string shown = "Last";
  for (int i = 1; i < 300; ++i) shown += ",Last";
  EXPECT_EQ(support::dump_shell(popup), shown);
  EXPECT_TRUE(gtk_widget_get_mapped(popup));
}

TEST_F(MenuPopup, WhatGoesAwayBeforeThePopupIsBuiltIsDropped) {
  support::FamilyCaller resources{*app, main, "resources", platform::handle_resources_command};
  const std::uint32_t first = menu_of(3, "Item");
  // popup answers before the popup is built, and closing the menu's resource right after must
  // cancel it.
  menu.ok("popup", {{"rid", first}});
  resources.ok("close", {{"rid", first}});
  EXPECT_EQ(shown_popup(300ms), nullptr) << "the menu was released before its popup was built";

  platform::Window* other = support::open_page(*app, "other");
  ASSERT_TRUE(support::pump_until(
      [&] { return gtk_widget_get_mapped(GTK_WIDGET(other->gtk_window())); }));
  // A popup for another window, which is destroyed before the popup is built; nothing may end up
  // attached to main.
  menu.ok("popup", {{"rid", menu_of(3, "Item")}, {"window", "other"}});
  gtk_widget_destroy(GTK_WIDGET(other->gtk_window()));
  support::pump_for(300ms);
  EXPECT_EQ(popups(), nullptr);

  // An earlier popup that a later one replaces is closed, shown or not.
  menu.ok("popup", {{"rid", menu_of(3, "Early")}});
  ASSERT_NE(shown_popup(), nullptr);
  // Early is shown and then replaced, and shown_popup allows only one attached menu.
  menu.ok("popup", {{"rid", menu_of(1, "Late")}});
  GtkWidget* late = shown_popup();
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(support::dump_shell(late), "Late");

  // The application may end with a popup still to build.
  menu.ok("popup", {{"rid", menu_of(1, "Never")}});
  // Releasing the app while the Never popup is still pending, then pumping the loop, must not
  // crash.
  app.reset();
  support::pump_for(300ms);
}

TEST_F(MenuPopup, PositionsNoIntHoldsAreRefusedAndEdgeValuesWork) {
  const std::uint32_t popped = menu_of(2, "Item");
  // Every refusal reads "argument `at.x` " or "argument `at.y` " followed by this range text.
  const std::string range = "must be a number from -1000000 to 1000000";
  struct Bad {
    json at;
    const char* error;
  };
  // The cases are huge doubles, 3e9, 2^63 just past the signed 64-bit range, a value just below
  // the 32-bit int range, and 1000000.5 just over the bound. When both coordinates are bad, as
  // with 3e9 for both, only x is named.
  const Bad cases[] = {
      {{{"x", 1e308}, {"y", 0}}, "argument `at.x` "},
      {{{"x", -1e308}, {"y", 0}}, "argument `at.x` "},
      {{{"x", 3e9}, {"y", 3e9}}, "argument `at.x` "},
      {{{"x", 0}, {"y", -3e9}}, "argument `at.y` "},
      {{{"x", 0}, {"y", 1000000.5}}, "argument `at.y` "},
      {{{"x", std::uint64_t{1} << 63}, {"y", 0}}, "argument `at.x` "},
      {{{"x", -2147483649LL}, {"y", 0}}, "argument `at.x` "},
  };
  for (const Bad& bad : cases) {
    auto result = menu("popup", {{"rid", popped}, {"at", bad.at}});
    ASSERT_FALSE(result) << bad.at.dump() << " accepted";
    // EXPECT_EQ, so the whole message must match exactly, not just a substring.
    EXPECT_EQ(result.error().text, bad.error + range) << bad.at.dump();
    // A refused popup must show nothing, even after waiting.
    EXPECT_EQ(shown_popup(200ms), nullptr) << bad.at.dump();
  }
  // The bounds themselves and fractional values inside them are accepted.
  for (const json& at : {json{{"x", 1000000}, {"y", -1000000}}, json{{"x", -1000000}, {"y", 0.5}},
                         json{{"x", 40.75}, {"y", 30}}}) {
    menu.ok("popup", {{"rid", popped}, {"at", at}});
    GtkWidget* popup = shown_popup();
    ASSERT_NE(popup, nullptr) << at.dump();
    EXPECT_EQ(support::dump_shell(popup), "Item,Item") << at.dump();
  }

  // Insert and remove positions are whole numbers no larger than the menu.
  for (const json& position : {json(1e308), json(-1e308), json(3e9), json(0.5), json(-1)}) {
    // For each bad position, neither insert nor remove_at may change the items. The new item stays
    // out of any menu.
    const json before = menu.ok("items", {{"rid", popped}});
    const std::uint32_t item =
        rid(menu.ok("new", {{"kind", "MenuItem"}, {"options", {{"text", "x"}}}}));
    EXPECT_FALSE(menu("insert", {{"rid", popped}, {"items", {item}}, {"position", position}}))
        << position;
    EXPECT_FALSE(menu("remove_at", {{"rid", popped}, {"position", position}})) << position;
    EXPECT_EQ(menu.ok("items", {{"rid", popped}}), before) << position;
  }
}

}  // namespace
