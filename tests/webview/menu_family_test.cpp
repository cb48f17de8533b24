// The menu family against real windows: menu bars really in the windows,
// changes reaching every widget that shows a menu, accelerators and choices
// acting on the model, the default menu and its About dialog, and bad calls
// that change nothing.

#include <gtest/gtest.h>

#include <functional>

#include "commands/about_dialog.h"
#include "commands/families.h"
#include "family_test_support.h"
#include "webview_harness.h"

namespace {

using nlohmann::json;
using support::dump_menu_bar;

// Exercises the menu command family against real windows from the test harness. Each test creates
// menu resources through a FamilyCaller, attaches them as a window menu, app menu or popup, and
// then compares a text dump of the shown GTK widgets with what the model should hold. Every call
// goes through handle_menu_command, so the resource ids that "new" answers with feed later calls
// such as "append" and "set_as_window_menu". Changes are checked in both directions: from the
// model to every widget, and from accelerator presses and menu choices back to the model. Failing
// calls must leave the whole shown state as it was.
platform::Window* open(platform::App& app, const std::string& label) {
  return support::open_window(app, label, platform::ExternalUrl{"about:blank"});
}

// The caller binds the family name "menu" to the window whose page makes the calls. Calls that
// name no window act on that window, which the default menu test relies on.
support::FamilyCaller menu_caller(platform::App& app, platform::Window* window) {
  return support::FamilyCaller(app, window, "menu", platform::handle_menu_command);
}

// Reads the resource id from the object that "new" answers with. at() throws if there is no rid,
// and get throws if it is not an unsigned number, so either case fails the test.
std::uint32_t rid(const json& made) { return made.at("rid").get<std::uint32_t>(); }

// A File submenu (Save with an accelerator, a separator, a checked Show Grid)
// inside a menu.
struct FileMenu {
  std::uint32_t menu, file, save, separator, grid;
};

// Builds the model only, and nothing is shown until the root is set as a window, app or popup
// menu. The items are created first and then appended in two steps, inner submenu before root. The
// root's single child is therefore a submenu that already holds Save, the separator and Show Grid,
// in that order.
FileMenu build_file_menu(const support::FamilyCaller& menu) {
  FileMenu m{};
  m.menu = rid(menu.ok("new", {{"kind", "Menu"}, {"options", {{"id", "root"}}}}));
  m.file =
      rid(menu.ok("new", {{"kind", "Submenu"}, {"options", {{"id", "file"}, {"text", "File"}}}}));
  m.save = rid(menu.ok(
      "new", {{"kind", "MenuItem"},
              {"options", {{"id", "save"}, {"text", "Save"}, {"accelerator", "CmdOrCtrl+S"}}}}));
  m.separator = rid(menu.ok("new", {{"kind", "Predefined"}, {"options", {{"item", "Separator"}}}}));
  m.grid = rid(menu.ok(
      "new",
      {{"kind", "Check"},
       {"options",
        {{"id", "grid"}, {"text", "Show Grid"}, {"checked", true}, {"accelerator", "Ctrl+G"}}}}));
  // Positions 0, 1 and 2 in File are Save, the separator and Show Grid; the tests below pick
  // widgets by these indices.
  menu.ok("append", {{"rid", m.file}, {"items", {m.save, m.separator, m.grid}}});
  menu.ok("append", {{"rid", m.menu}, {"items", {m.file}}});
  return m;
}

TEST(MenuFamily, MenuBarInTheWindowFollowsEveryChange) {
  auto app = support::make_app();
  auto* main = open(*app, "main");
  auto menu = menu_caller(*app, main);
  const FileMenu m = build_file_menu(menu);

  // Building a menu attaches nothing to the window, and "(none)" is the dump of a window with no
  // menu bar.
  EXPECT_EQ(dump_menu_bar(main), "(none)");
  menu.ok("set_as_window_menu", {{"rid", m.menu}, {"window", "main"}});
  ASSERT_NE(support::menu_bar_of(main), nullptr);
  // In the dumps, a submenu is its text with its children in braces, "---" is a separator, "[x]"
  // or "[ ]" is a check item's state, "~" marks a disabled item and angle brackets hold the
  // accelerator. "CmdOrCtrl+S" shows as Ctrl+S here.
  EXPECT_EQ(dump_menu_bar(main), "File{Save<Ctrl+S>,---,Show Grid[x]<Ctrl+G>}");

  // Set by the "insert at 0" step and captured by reference, so the id outlives that lambda.
  std::uint32_t open_item = 0;
  struct Step {
    const char* what;
    std::function<void()> call;
    std::string bar;
  };
  // The steps run in order, and each expected bar assumes every earlier step has been applied, so
  // reordering or dropping one changes all the dumps after it.
  const Step steps[] = {
      {"set_text",
       [&] {
         menu.ok("set_text", {{"rid", m.save}, {"text", "Save As"}});
       },
       "File{Save As<Ctrl+S>,---,Show Grid[x]<Ctrl+G>}"},
      {"set_enabled",
       [&] {
         menu.ok("set_enabled", {{"rid", m.save}, {"enabled", false}});
       },
       "File{~Save As<Ctrl+S>,---,Show Grid[x]<Ctrl+G>}"},
      {"set_checked",
       [&] {
         menu.ok("set_checked", {{"rid", m.grid}, {"checked", false}});
       },
       "File{~Save As<Ctrl+S>,---,Show Grid[ ]<Ctrl+G>}"},
      {"set_accelerator",
       [&] {
         // The dump writes modifiers in its own order, so "Ctrl+Shift+S" comes back as
         // Shift+Ctrl+S.
         menu.ok("set_accelerator", {{"rid", m.save}, {"accelerator", "Ctrl+Shift+S"}});
       },
       "File{~Save As<Shift+Ctrl+S>,---,Show Grid[ ]<Ctrl+G>}"},
      {"insert at 0",
       [&] {
         // An item made with text only and no id.
         open_item = rid(menu.ok("new", {{"kind", "MenuItem"}, {"options", {{"text", "Open"}}}}));
         menu.ok("insert", {{"rid", m.file}, {"items", {open_item}}, {"position", 0}});
       },
       "File{Open,~Save As<Shift+Ctrl+S>,---,Show Grid[ ]<Ctrl+G>}"},
      {"remove",
       [&] {
         // Removing by resource id takes the separator out wherever it sits, which leaves Open,
         // Save As and Show Grid.
         menu.ok("remove", {{"rid", m.file}, {"item", m.separator}});
       },
       "File{Open,~Save As<Shift+Ctrl+S>,Show Grid[ ]<Ctrl+G>}"},
      {"remove_at",
       [&] {
         // Position 0 is now Open, the item inserted two steps earlier.
         menu.ok("remove_at", {{"rid", m.file}, {"position", 0}});
       },
       "File{~Save As<Shift+Ctrl+S>,Show Grid[ ]<Ctrl+G>}"},
      {"prepend a second submenu",
       [&] {
         auto view = rid(menu.ok("new", {{"kind", "Submenu"}, {"options", {{"text", "View"}}}}));
         // Show Grid also stays in File, so the same resource now has two places in the bar.
         menu.ok("append", {{"rid", view}, {"items", {m.grid}}});
         menu.ok("prepend", {{"rid", m.menu}, {"items", {view}}});
       },
       "View{Show Grid[ ]<Ctrl+G>},File{~Save As<Shift+Ctrl+S>,Show Grid[ ]<Ctrl+G>}"},
      {"one item in two places",
       [&] {
         // One change to the shared item must update both places where it is shown.
         menu.ok("set_checked", {{"rid", m.grid}, {"checked", true}});
       },
       "View{Show Grid[x]<Ctrl+G>},File{~Save As<Shift+Ctrl+S>,Show Grid[x]<Ctrl+G>}"},
      {"accelerator removed",
       [&] {
         // A null accelerator clears it, and the dump drops the angle brackets for Save As only.
         menu.ok("set_accelerator", {{"rid", m.save}, {"accelerator", nullptr}});
       },
       "View{Show Grid[x]<Ctrl+G>},File{~Save As,Show Grid[x]<Ctrl+G>}"},
  };
  // EXPECT rather than ASSERT, so a wrong step is reported under its name and the later steps
  // still run.
  for (const Step& step : steps) {
    step.call();
    EXPECT_EQ(dump_menu_bar(main), step.bar) << step.what;
  }

  // The queries answer from the same model.
  EXPECT_EQ(menu.ok("text", {{"rid", m.save}}), "Save As");
  // The text still reads Save As although the item is disabled, because text and enablement are
  // set separately.
  EXPECT_EQ(menu.ok("is_enabled", {{"rid", m.save}}), false);
  EXPECT_EQ(menu.ok("is_checked", {{"rid", m.grid}}), true);
  // File holds only Save As and Show Grid once the separator and Open are gone. items answers each
  // child's kind, id and rid.
  const json items = menu.ok("items", {{"rid", m.file}});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].at("id"), "save");
  EXPECT_EQ(items[0].at("rid"), m.save);
  EXPECT_EQ(items[1].at("kind"), "Check");
  const json found = menu.ok("get", {{"rid", m.menu}, {"id", "grid"}});  // inside a submenu
  EXPECT_EQ(found.at("rid"), m.grid);
  // An id found nowhere in the tree is answered with JSON null, not with an error.
  EXPECT_EQ(menu.ok("get", {{"rid", m.menu}, {"id", "nothing"}}), json());
}

// An app menu reaches the windows open when it is set and any window opened after. A later window
// menu overrides it on one window only.
TEST(MenuFamily, AppMenuIsOnEveryWindowAndAcceleratorsAndChoicesActOnTheModel) {
  auto app = support::make_app();
  auto* main = open(*app, "main");
  auto* second = open(*app, "second");
  auto menu = menu_caller(*app, main);
  const FileMenu m = build_file_menu(menu);
  menu.ok("set_as_app_menu", {{"rid", m.menu}});
  // Opened after set_as_app_menu, to check that a new window picks up the app menu too.
  auto* later = open(*app, "later");

  const std::string shown = "File{Save<Ctrl+S>,---,Show Grid[x]<Ctrl+G>}";
  for (auto* window : {main, second, later})
    EXPECT_EQ(dump_menu_bar(window), shown) << window->label();

  // Renaming the submenu must reach the bars of all three windows.
  menu.ok("set_text", {{"rid", m.file}, {"text", "Document"}});
  for (auto* window : {main, second, later}) {
    EXPECT_EQ(dump_menu_bar(window), "Document{Save<Ctrl+S>,---,Show Grid[x]<Ctrl+G>}")
        << window->label();
  }

  // The accelerator, pressed in one window, toggles the item everywhere.
  ASSERT_TRUE(
      gtk_accel_groups_activate(G_OBJECT(second->gtk_window()), GDK_KEY_g, GDK_CONTROL_MASK));
  // gtk_accel_groups_activate on the second window returns true when an accelerator group takes
  // Ctrl+G. The toggle lands in the model, from checked to unchecked, and every bar follows.
  EXPECT_EQ(menu.ok("is_checked", {{"rid", m.grid}}), false);
  for (auto* window : {main, second, later}) {
    EXPECT_EQ(dump_menu_bar(window), "Document{Save<Ctrl+S>,---,Show Grid[ ]<Ctrl+G>}")
        << window->label();
  }

  // Choosing the item in a menu does the same.
  GtkWidget* file = support::children_of(support::menu_bar_of(later)).at(0);
  // Child 0 of the bar is the Document submenu item, and child 2 of its submenu is Show Grid,
  // after Save and the separator. Activating it toggles the check back on.
  GtkWidget* grid = support::children_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(file))).at(2);
  gtk_menu_item_activate(GTK_MENU_ITEM(grid));
  EXPECT_EQ(menu.ok("is_checked", {{"rid", m.grid}}), true);
  EXPECT_EQ(dump_menu_bar(main), "Document{Save<Ctrl+S>,---,Show Grid[x]<Ctrl+G>}");

  // A window menu replaces the app menu on that window only.
  auto other = rid(menu.ok("new", {{"kind", "Menu"}}));
  auto help = rid(menu.ok("new", {{"kind", "Submenu"}, {"options", {{"text", "Help"}}}}));
  menu.ok("append", {{"rid", other}, {"items", {help}}});
  menu.ok("set_as_window_menu", {{"rid", other}, {"window", "second"}});
  // A submenu with no items dumps as empty braces.
  EXPECT_EQ(dump_menu_bar(second), "Help{}");
  EXPECT_EQ(dump_menu_bar(main), "Document{Save<Ctrl+S>,---,Show Grid[x]<Ctrl+G>}");
  // Two children in the content box mean the new bar took the old one's place rather than being
  // added beside it.
  EXPECT_EQ(support::children_of(GTK_WIDGET(second->content_box())).size(), 2u)
      << "the old menu bar must be gone";
  // Ctrl+G now finds no handler on the second window: the new menu has no accelerators, and the
  // app menu's accelerators left with its bar.
  EXPECT_FALSE(
      gtk_accel_groups_activate(G_OBJECT(second->gtk_window()), GDK_KEY_g, GDK_CONTROL_MASK))
      << "the old bar's accelerators must go with it";

  // The platform's no-op submenu roles answer success.
  EXPECT_EQ(menu.ok("set_as_help_menu_for_nsapp", {{"rid", help}}), json());
  // Both calls answer JSON null and change nothing on this desktop, as the unchanged dump below
  // shows.
  EXPECT_EQ(menu.ok("set_as_windows_menu_for_nsapp", {{"rid", help}}), json());
  EXPECT_EQ(dump_menu_bar(second), "Help{}");
}

TEST(MenuFamily, DefaultMenuAndItsAboutEntry) {
  auto app = support::make_app();
  auto* main = open(*app, "main");
  auto menu = menu_caller(*app, main);
  // create_default takes an empty object, and its answer carries the rid of a Menu.
  const json made = menu.ok("create_default", json::object());
  menu.ok("set_as_window_menu", {{"rid", rid(made)}});  // the calling page's window
  EXPECT_EQ(dump_menu_bar(main),
            "QUILM{About QUILM,---,Quit<Ctrl+Q>},"
            "Edit{Undo<Ctrl+Z>,Redo<Shift+Ctrl+Z>,---,Cut<Ctrl+X>,Copy<Ctrl+C>,Paste<Ctrl+V>,"
            "Select All<Ctrl+A>},"
            "Window{Minimize,Close Window<Ctrl+W>}");
  // The three top-level entries are the product, Edit and Window submenus. The product submenu's
  // first child, the About entry, is a Predefined item.
  const json top = menu.ok("items", {{"rid", rid(made)}});
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0].at("kind"), "Submenu");
  EXPECT_EQ(menu.ok("items", {{"rid", top[0].at("rid")}})[0].at("kind"), "Predefined");

  // Choosing About twice opens one dialog, for this window.
  GtkWidget* product = support::children_of(support::menu_bar_of(main)).at(0);
  // Index 0 of the bar is the product submenu, and index 0 of its submenu is About.
  GtkWidget* about = support::children_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(product))).at(0);
  gtk_menu_item_activate(GTK_MENU_ITEM(about));
  // The second activation must reuse the dialog rather than open another; about_dialog_for finds
  // the one belonging to this window.
  gtk_menu_item_activate(GTK_MENU_ITEM(about));
  GtkAboutDialog* dialog = support::about_dialog_for(main->gtk_window());
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(dialog)));
  EXPECT_STREQ(gtk_about_dialog_get_program_name(dialog), "QUILM");
  EXPECT_STREQ(gtk_about_dialog_get_version(dialog), "1.0.0");
  EXPECT_EQ(gtk_about_dialog_get_authors(dialog), nullptr);
  EXPECT_EQ(gtk_about_dialog_get_copyright(dialog), nullptr);
  // Destroyed here so that the dialog does not outlive the test's app.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

TEST(MenuFamily, AboutDialogCarriesAuthorAndCopyrightOnlyWhenConfigured) {
  auto app = support::make_app();  // initialises GTK
  platform::Context context;
  context.package.display_name = "Sample";
  // The version prints as major.minor.patch, then "-" and the pre-release label. {2, 3, 4, "rc.1",
  // ""} gives "2.3.4-rc.1", and the empty last field adds nothing.
  context.package.version = platform::SemVer{2, 3, 4, "rc.1", ""};
  context.config.bundle_settings.about_author = "A. Author";
  context.config.bundle_settings.copyright_text = "(c) Somebody";
  // Built from a hand-made context with no parent window; building alone does not show the dialog.
  GtkAboutDialog* dialog = platform::build_about_dialog(context, nullptr);
  EXPECT_STREQ(gtk_about_dialog_get_program_name(dialog), "Sample");
  EXPECT_STREQ(gtk_about_dialog_get_version(dialog), "2.3.4-rc.1");
  const gchar* const* authors = gtk_about_dialog_get_authors(dialog);
  ASSERT_NE(authors, nullptr);
  EXPECT_STREQ(authors[0], "A. Author");
  // The authors list is null-terminated and holds just the one configured author.
  EXPECT_EQ(authors[1], nullptr);
  EXPECT_STREQ(gtk_about_dialog_get_copyright(dialog), "(c) Somebody");
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(dialog)));
  gtk_widget_destroy(GTK_WIDGET(dialog));

  GtkAboutDialog* plain = platform::build_about_dialog(app->context(), nullptr);
  EXPECT_STREQ(gtk_about_dialog_get_program_name(plain), "QUILM");
  EXPECT_STREQ(gtk_about_dialog_get_version(plain), "1.0.0");
  EXPECT_EQ(gtk_about_dialog_get_authors(plain), nullptr);
  EXPECT_EQ(gtk_about_dialog_get_copyright(plain), nullptr);
  gtk_widget_destroy(GTK_WIDGET(plain));
}

TEST(MenuFamily, PopupShowsTheMenuInTheWindow) {
  auto app = support::make_app();
  auto* main = open(*app, "main");
  // A popup needs a shown window, since the bad-calls test sees a hidden one refused.
  ASSERT_TRUE(
      support::pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(main->gtk_window())); }));
  auto menu = menu_caller(*app, main);
  const FileMenu m = build_file_menu(menu);
  // Pops up File rather than the root, at x 40 and y 30.
  menu.ok("popup", {{"rid", m.file}, {"window", "main"}, {"at", {{"x", 40}, {"y", 30}}}});

  // gtk_menu_get_for_attach_widget lists the menus attached to the window. The popup appears on a
  // later main-loop turn, so the test pumps until one is listed.
  const auto attached_popups = [&] {
    return gtk_menu_get_for_attach_widget(GTK_WIDGET(main->gtk_window()));
  };
  support::pump_until([&] { return attached_popups() != nullptr; });
  GList* attached = attached_popups();
  ASSERT_NE(attached, nullptr);
  GtkWidget* popup = GTK_WIDGET(attached->data);
  EXPECT_TRUE(support::pump_until([&] { return gtk_widget_get_mapped(popup); }));
  // The popup shell lists File's children directly, without File's own label.
  EXPECT_EQ(support::dump_shell(popup), "Save<Ctrl+S>,---,Show Grid[x]<Ctrl+G>");

  // A popup follows the model too, and a second popup replaces the first.
  menu.ok("set_text", {{"rid", m.save}, {"text", "Keep"}});
  // No pumping is needed here: the open popup already shows the new text when set_text returns.
  EXPECT_EQ(support::dump_shell(popup), "Keep<Ctrl+S>,---,Show Grid[x]<Ctrl+G>");
  // With no window given, the popup goes to the calling page's window.
  menu.ok("popup", {{"rid", m.menu}});
  support::pump_until([&] { return attached_popups() != nullptr; });
  GList* now = attached_popups();
  ASSERT_NE(now, nullptr);
  // Exactly one attached menu means the first popup was taken off the window when the second
  // replaced it.
  EXPECT_EQ(g_list_length(now), 1u);
  EXPECT_EQ(support::dump_shell(GTK_WIDGET(now->data)),
            "File{Keep<Ctrl+S>,---,Show Grid[x]<Ctrl+G>}");
}

TEST(MenuFamily, BadCallsAnswerWhatIsWrongAndChangeNothing) {
  auto app = support::make_app();
  auto* main = open(*app, "main");
  // A window that exists but is not shown. It serves the "is not shown" case and a final check
  // that nothing reached it.
  auto* hidden = support::open_window(*app, "hidden", platform::ExternalUrl{"about:blank"});
  gtk_widget_hide(GTK_WIDGET(hidden->gtk_window()));
  auto menu = menu_caller(*app, main);
  const FileMenu m = build_file_menu(menu);
  menu.ok("set_as_window_menu", {{"rid", m.menu}});
  // Adding Inner makes File hold four items: Save, the separator, Show Grid and Inner. The
  // position errors below count on this.
  const std::uint32_t inner =
      rid(menu.ok("new", {{"kind", "Submenu"}, {"options", {{"text", "Inner"}}}}));
  menu.ok("append", {{"rid", m.file}, {"items", {inner}}});
  // loose and icon belong to no menu, so any refused call that still let them in would show up in
  // File's items.
  const std::uint32_t loose =
      rid(menu.ok("new", {{"kind", "MenuItem"}, {"options", {{"text", "Loose"}}}}));
  const std::uint32_t icon =
      rid(menu.ok("new", {{"kind", "Icon"}, {"options", {{"text", "Pic"}}}}));

  // One string covering the bar, File's items, Save's text and Show Grid's check state. Each bad
  // call must leave it equal to the snapshot.
  auto state = [&] {
    return dump_menu_bar(main) + " | " + menu.ok("items", {{"rid", m.file}}).dump() + " | " +
           menu.ok("text", {{"rid", m.save}}).dump() + " " +
           menu.ok("is_checked", {{"rid", m.grid}}).dump();
  };
  const std::string before = state();

  struct Bad {
    const char* command;
    json args;
    const char* error;
  };
  // Each case names a substring of the expected error. Position 99 is past File's 4 items, and
  // remove_at 4 is past the end because File's positions run 0 to 3. Appending File into Inner,
  // which already sits in File, would make a cycle, so it counts as putting File inside itself. A
  // list that mixes a valid item with a bad one must add neither.
  const Bad cases[] = {
      {"frobnicate", json::object(), "Command frobnicate not found"},
      {"items", json::array(), "the arguments must be a JSON object"},
      {"new", json::object(), "argument `kind` must be a string"},
      {"new", {{"kind", "Window"}}, "unknown menu kind `Window`"},
      {"new", {{"kind", "MenuItem"}}, "argument `options.text` must be a string"},
      {"new",
       {{"kind", "MenuItem"}, {"options", {{"text", 5}}}},
       "`options.text` must be a string"},
      {"new",
       {{"kind", "Check"}, {"options", {{"text", "x"}, {"checked", "yes"}}}},
       "`options.checked` must be true or false"},
      {"new",
       {{"kind", "MenuItem"}, {"options", {{"text", "x"}, {"accelerator", "Ctrl+Banana"}}}},
       "invalid accelerator `Ctrl+Banana`"},
      {"new",
       {{"kind", "Predefined"}, {"options", {{"item", "Services"}}}},
       "the predefined menu item `Services` has no meaning on this desktop"},
      {"new",
       {{"kind", "Predefined"}, {"options", {{"item", "Teleport"}}}},
       "unknown predefined menu item `Teleport`"},
      {"new",
       {{"kind", "Icon"}, {"options", {{"text", "x"}, {"icon", 9999}}}},
       "resource id 9999 does not exist"},
      {"new",
       {{"kind", "Icon"}, {"options", {{"text", "x"}, {"icon", m.menu}}}},
       "is not an image"},
      {"append", {{"rid", 9999}, {"items", json::array()}}, "resource id 9999 does not exist"},
      {"append", {{"rid", -1}, {"items", json::array()}}, "argument `rid` must be a resource id"},
      {"append", {{"rid", m.save}, {"items", {loose}}}, "(MenuItem) is not a menu or submenu"},
      {"append", {{"rid", m.file}, {"items", loose}}, "argument `items` must be an array of resource ids"},
      {"append", {{"rid", m.file}, {"items", {m.menu}}}, "cannot be put inside a menu"},
      {"append", {{"rid", m.file}, {"items", {m.file}}}, "cannot be put inside itself"},
      {"append", {{"rid", inner}, {"items", {m.file}}}, "cannot be put inside itself"},
      {"append", {{"rid", m.file}, {"items", {loose, 9999}}}, "resource id 9999 does not exist"},
      {"append",
       {{"rid", m.file}, {"items", {loose, "x"}}},
       "argument `items[1]` must be a resource id"},
      {"insert",
       {{"rid", m.file}, {"items", {loose}}, {"position", 99}},
       "position 99 is past the end of the menu, which has 4 items"},
      {"insert",
       {{"rid", m.file}, {"items", {loose}}, {"position", -1}},
       "argument `position` must be a whole number"},
      {"insert", {{"rid", m.file}, {"items", {loose}}}, "argument `position` must be a whole number from 0 to 4294967295"},
      {"remove", {{"rid", m.file}, {"item", loose}}, "is not in this menu"},
      {"remove_at", {{"rid", m.file}, {"position", 4}}, "position 4 is past the end"},
      {"get", {{"rid", m.menu}}, "argument `id` must be a string"},
      {"text", {{"rid", m.menu}}, "(Menu) is not an item with text"},
      {"set_text", {{"rid", m.separator}, {"text", "x"}}, "(Predefined) is not an item with text"},
      {"set_text", {{"rid", m.save}}, "argument `text` must be a string"},
      {"set_enabled", {{"rid", m.save}, {"enabled", 1}}, "`enabled` must be true or false"},
      {"set_checked", {{"rid", m.save}, {"checked", true}}, "is not a Check item"},
      {"is_checked", {{"rid", m.file}}, "is not a Check item"},
      {"set_accelerator",
       {{"rid", m.save}, {"accelerator", "Shift+"}},
       "invalid accelerator `Shift+`"},
      {"set_accelerator",
       {{"rid", m.file}, {"accelerator", "Ctrl+K"}},
       "is not a MenuItem, Check or Icon"},
      {"set_icon", {{"rid", m.save}, {"icon", nullptr}}, "is not an Icon item"},
      {"set_icon", {{"rid", icon}, {"icon", m.grid}}, "is not an image"},
      {"popup", {{"rid", m.save}}, "is not a menu or submenu"},
      {"popup", {{"rid", m.menu}, {"window", "nope"}}, "no window is labelled `nope`"},
      {"popup", {{"rid", m.menu}, {"at", {{"x", 1}}}}, "argument `at.y` must be a number"},
      {"popup", {{"rid", m.menu}, {"window", "hidden"}}, "window `hidden` is not shown"},
      {"set_as_window_menu", {{"rid", m.menu}, {"window", "nope"}}, "no window is labelled `nope`"},
      {"set_as_window_menu", {{"rid", m.file}}, "(Submenu) is not a Menu"},
      {"set_as_app_menu", {{"rid", m.grid}}, "(Check) is not a Menu"},
      {"set_as_help_menu_for_nsapp", {{"rid", m.menu}}, "(Menu) is not a Submenu"},
  };
  for (const Bad& bad : cases) {
    auto result = menu(bad.command, bad.args);
    // Result converts to false on failure, and ASSERT stops at the first call that wrongly
    // succeeds.
    ASSERT_FALSE(result) << bad.command << " " << bad.args.dump() << " succeeded";
    EXPECT_NE(result.error().text.find(bad.error), std::string::npos)
        << bad.command << " " << bad.args.dump() << ": " << result.error().text;
    // Comparing the full state after every case also catches a refused call that applied part of
    // its change.
    EXPECT_EQ(state(), before) << bad.command << " " << bad.args.dump();
  }
  // Neither a bar nor a popup reached the hidden window, although a popup was asked for on it.
  EXPECT_EQ(dump_menu_bar(hidden), "(none)");
  EXPECT_EQ(gtk_menu_get_for_attach_widget(GTK_WIDGET(hidden->gtk_window())), nullptr);
}

}  // namespace
