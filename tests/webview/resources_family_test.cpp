// The resources family: closing releases the page's handle, ids are never
// reused, and an item still in a shown menu stays there.

#include <gtest/gtest.h>

#include "commands/families.h"
#include "family_test_support.h"
#include "webview_harness.h"

namespace {

using nlohmann::json;

TEST(ResourcesFamily, CloseReleasesHandlesButNotWhatMenusHold) {
  auto app = support::make_app();
  auto* main = support::open_window(*app, "main", platform::ExternalUrl{"about:blank"});
  // All three callers are bound to the same window, so ids from image and menu can be closed
  // through resources.
  support::FamilyCaller resources(*app, main, "resources", platform::handle_resources_command);
  support::FamilyCaller image(*app, main, "image", platform::handle_image_command);
  support::FamilyCaller menu(*app, main, "menu", platform::handle_menu_command);

  // Image "new" answers with the id itself, while menu "new" answers with an object holding "rid".
  const json picture = image.ok("new", {{"rgba", {9, 8, 7, 6}}, {"width", 1}, {"height", 1}});
  const json bar = menu.ok("new", {{"kind", "Menu"}}).at("rid");
  const json file =
      menu.ok("new", {{"kind", "Submenu"}, {"options", {{"text", "File"}}}}).at("rid");
  const json quit =
      menu.ok("new", {{"kind", "MenuItem"}, {"options", {{"id", "q"}, {"text", "Quit"}}}})
          .at("rid");
  menu.ok("append", {{"rid", file}, {"items", {quit}}});
  menu.ok("append", {{"rid", bar}, {"items", {file}}});
  menu.ok("set_as_window_menu", {{"rid", bar}});

  // Closing answers null. Both later use and a second close of the same id then get the same "does
  // not exist" text.
  EXPECT_EQ(resources.ok("close", {{"rid", picture}}), json());
  auto gone = image("rgba", {{"rid", picture}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text, "resource id " + picture.dump() + " does not exist");
  auto again = resources("close", {{"rid", picture}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "resource id " + picture.dump() + " does not exist");

  // The closed item is still in its menu and on screen; asking for the menu's
  // items gives it a fresh id, never an old one.
  resources.ok("close", {{"rid", quit}});
  // The handle is gone even though the item stays in the shown bar.
  EXPECT_FALSE(menu("text", {{"rid", quit}}));
  EXPECT_EQ(support::dump_menu_bar(main), "File{Quit}");
  const json items = menu.ok("items", {{"rid", file}});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].at("id"), "q");
  // The new id is compared with ids from both the menu and the image family, which shows that ids
  // keep growing across families.
  EXPECT_GT(items[0].at("rid").get<int>(), quit.get<int>());
  menu.ok("set_text", {{"rid", items[0].at("rid")}, {"text", "Exit"}});
  EXPECT_EQ(support::dump_menu_bar(main), "File{Exit}");

  const json fresh = image.ok("new", {{"rgba", {1, 1, 1, 1}}, {"width", 1}, {"height", 1}});
  EXPECT_GT(fresh.get<int>(), items[0].at("rid").get<int>());

  struct Bad {
    json args;
    const char* error;
  };
  const Bad cases[] = {
      {json::object(), "argument `rid` must be a resource id"},
      {{{"rid", -3}}, "argument `rid` must be a resource id"},
      {{{"rid", 1.5}}, "argument `rid` must be a resource id"},
      {{{"rid", 4294967296}}, "argument `rid` must be a resource id"},
      {{{"rid", 77777}}, "resource id 77777 does not exist"},
  };
  for (const Bad& bad : cases) {
    auto result = resources("close", bad.args);
    ASSERT_FALSE(result) << bad.args.dump();
    // Position 0 means the text must start with the expected message, and anything may follow it.
    EXPECT_EQ(result.error().text.find(bad.error), 0u) << result.error().text;
  }
  EXPECT_TRUE(image("rgba", {{"rid", fresh}})) << "a bad close released something";
  EXPECT_EQ(support::dump_menu_bar(main), "File{Exit}");
  // "open" is not a resources command, so this must fail whatever the id.
  EXPECT_FALSE(resources("open", {{"rid", fresh}}));
}

}  // namespace
