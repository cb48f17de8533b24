// Bad arguments through the bridge, across the families.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "bridge_families_fixture.h"
#include "webview_harness.h"

namespace {

using namespace bridge_test;
using nlohmann::json;
using namespace std::chrono_literals;

// Bad arguments through the bridge: each is answered with what is wrong and
// leaves everything the families can touch as it was.
TEST_F(BridgeFamilies, BadArgumentsAreAnsweredAndChangeNothing) {
  // The image is made first and holds the four bytes 9, 8, 7, 6; they are read back at the end to
  // show that no bad call touched them.
  const json image =
      ok(invoke("plugin:image|new", {{"rgba", {9, 8, 7, 6}}, {"width", 1}, {"height", 1}}));
  // The submenu gives an id that is a menu item but not a Menu, which is the case
  // set_as_window_menu must refuse by its kind.
  const json submenu =
      ok(invoke("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "File"}}}}));
  // The Menu is the last resource made before the bad calls, so the id handed out after them shows
  // whether any bad call took an id.
  const json menu = ok(invoke("plugin:menu|new", {{"kind", "Menu"}}));
  // plugin:image|new answers with a bare id, while plugin:menu|new answers with an object holding
  // "rid", hence the two different checks.
  ASSERT_TRUE(image.is_number_unsigned() && menu.contains("rid") && submenu.contains("rid"));
  // Appending the submenu and installing the menu give the window a menu bar, so observable_state
  // has labels to compare and any bad call that changed the bar would show.
  ASSERT_EQ(invoke("plugin:menu|append", {{"rid", menu["rid"]}, {"items", {submenu["rid"]}}}),
            answered(nullptr));
  ASSERT_EQ(invoke("plugin:menu|set_as_window_menu", {{"rid", menu["rid"]}}), answered(nullptr));
  // One listener is registered so the listener count starts at 1, and a bad listen, emit or
  // unlisten that added or removed one would change it.
  ASSERT_TRUE(ok(listen(main_, "part-saved", {{"kind", "Any"}})).is_number_unsigned());
  // The snapshot is taken after all setup and before any bad call, and every case is compared
  // against it.
  const json before = observable_state();
  // This is the start of the refusal text for the submenu, with its kind in parentheses: if the
  // submenu got id 3, it reads "resource id 3 (Submenu)".
  const std::string sub = "resource id " + submenu["rid"].dump() + " (Submenu)";
  // The image's prefix carries no kind, because the refusal for a non-menu names none.
  const std::string img = "resource id " + image.dump();

  struct Bad {
    const char* key;
    json args;
    std::string error;
  };
  // Each case breaks one rule: 3 RGBA bytes where a 1 x 1 image needs 1 x 4, a width of 1.5 or
  // none at all, a byte of -4, an id that is -1 or a string, a label that names no window, or an
  // event name with a space.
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
  // All the cases run against the same app, so checking the state after each one pins down the
  // first call that changed anything.
  for (const Bad& bad : cases) {
    // refused expects {"err": text, "type": "string"}, so the page must receive the error as a
    // plain string and not as an object.
    EXPECT_EQ(invoke(bad.key, bad.args), refused(bad.error)) << bad.key << " " << bad.args.dump();
    // This runs even when the answer matched, because a call can refuse correctly and still have
    // changed something first.
    EXPECT_EQ(observable_state(), before) << "after " << bad.key << " " << bad.args.dump();
  }
  // No bad call took a resource id, and the image is untouched.
  const json next =
      ok(invoke("plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}));
  // No resource is made between the menu and this image, so if no bad call took an id, the new one
  // is exactly the menu's id plus one.
  EXPECT_EQ(next, menu["rid"].get<platform::ResourceId>() + 1);
  // The first image still yields 9, 8, 7, 6 through the page, even after the failed image calls
  // that named other ids.
  EXPECT_EQ(rgba_in_page(image), answered({9, 8, 7, 6}));
  // The refused set_text, which lacked its text, left the submenu's label as "File".
  EXPECT_EQ(invoke("plugin:menu|text", {{"rid", submenu["rid"]}}), answered("File"));
}

}  // namespace
