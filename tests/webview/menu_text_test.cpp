// Menu texts a page hands in: past the length or line limit, or holding a NUL
// that a label would cut them at, they are refused at once, whichever way they come in, and change nothing; at the limit, even
// of wide glyphs, they are shown whole without a long stall and without the
// window changing size.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "commands/families.h"
#include "commands/menu_nodes.h"
#include "family_test_support.h"
#include "stall_meter.h"
#include "webview_harness.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Far above what these calls need, for a machine shared by several builds.
constexpr auto kPrompt = 1500ms;

// The glyph is three bytes in UTF-8. A byte count and a character count of texts built from it
// therefore differ by a factor of three, and the shapes below depend on that.
constexpr const char* kWide = "\u6f22";  // a CJK ideograph, about twice as wide as a letter

// Reserving the final size first keeps the 150 KB and 1 MB shapes from growing the string again
// and again. For example, `repeat("ab\n", 3)` gives "ab\nab\nab\n", and zero times gives an empty
// string.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Takes the resource id out of a "new" answer. `at` throws when the answer has no "rid", so a
// malformed answer fails the test instead of yielding id 0.
std::uint32_t rid(const json& made) { return made.at("rid").get<std::uint32_t>(); }

// Defaulted `==` lets EXPECT_EQ compare whole sizes, and the `<<` below prints a failure as "width
// x height".
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Size& size) {
  return out << size.width << " x " << size.height;
}

// A window of the shell's size with a File menu in its menu bar and a popup
// of an Edit submenu shown over it.
class MenuText : public ::testing::Test {
 protected:
  // The menus are built only after GTK has mapped the window. The window menu is the bar holding
  // File{Save}, and Edit{Undo} is popped up separately at (10, 10). The final settle makes the
  // size read at the start of the second test one that layout has finished with.
  void SetUp() override {
    auto built = platform::WebviewWindowBuilder(*app, "main", platform::ExternalUrl{"about:blank"})
                     .inner_size(1440, 900)
                     .build();
    ASSERT_TRUE(built);
    main = *built;
    ASSERT_TRUE(support::pump_until(
        [&] { return gtk_widget_get_mapped(GTK_WIDGET(main->gtk_window())); }));
    // The caller is bound to this window and the menu family. It is optional because it can only
    // be made once `main` exists.
    menu.emplace(*app, main, "menu", platform::handle_menu_command);

    bar = rid(menu->ok("new", {{"kind", "Menu"}}));
    file = submenu("File");
    save = rid(menu->ok("new", {{"kind", "MenuItem"}, {"options", {{"text", "Save"}}}}));
    menu->ok("append", {{"rid", file}, {"items", {save}}});
    menu->ok("append", {{"rid", bar}, {"items", {file}}});
    menu->ok("set_as_window_menu", {{"rid", bar}});
    edit = submenu("Edit");
    undo = rid(menu->ok("new", {{"kind", "MenuItem"}, {"options", {{"text", "Undo"}}}}));
    menu->ok("append", {{"rid", edit}, {"items", {undo}}});
    menu->ok("popup", {{"rid", edit}, {"at", {{"x", 10}, {"y", 10}}}});
    // `popup()` looks only at menus attached to the window, so this waits until GTK has attached
    // the Edit popup.
    ASSERT_TRUE(support::pump_until([&] { return popup() != nullptr; }));
    settle();
  }

  std::uint32_t submenu(const std::string& text) const {
    return rid(menu->ok("new", {{"kind", "Submenu"}, {"options", {{"text", text}}}}));
  }

  // Returns the first menu attached to the window's widget, or null when none is. The tests treat
  // that first entry as the Edit popup.
  GtkWidget* popup() const {
    GList* attached = gtk_menu_get_for_attach_widget(GTK_WIDGET(main->gtk_window()));
    return attached ? GTK_WIDGET(attached->data) : nullptr;
  }

  // Lets layout and the window's size requests run their course.
  void settle() const {
    // The result of the 5 s wait is ignored, so a queue that never drains does not fail here. The
    // extra 300 ms catches work that handled events queue up later.
    support::pump_until([] { return !gtk_events_pending(); }, 5s);
    support::pump_for(300ms);
  }

  Size window_size() const {
    Size size;
    gtk_window_get_size(main->gtk_window(), &size.width, &size.height);
    return size;
  }

  // This is the size GTK actually gave the toplevel, while `window_size` is what the window
  // reports. Both are compared, since a long label could change one without the other.
  Size allocation() const {
    GtkWidget* toplevel = GTK_WIDGET(main->gtk_window());
    return {gtk_widget_get_allocated_width(toplevel), gtk_widget_get_allocated_height(toplevel)};
  }

  // What a page or a person could see of the menus.
  std::string state() const {
    // Shows "-" when no popup is attached. Both the on-screen dumps and the family's own texts for
    // File and Undo are included, so a change to either breaks the equality check.
    GtkWidget* shown = popup();
    return support::dump_menu_bar(main) + " | " + (shown ? support::dump_shell(shown) : "-") +
           " | " + menu->ok("text", {{"rid", file}}).dump() + " " +
           menu->ok("text", {{"rid", undo}}).dump();
  }

  std::unique_ptr<platform::App> app = support::make_app();
  platform::Window* main = nullptr;
  std::optional<support::FamilyCaller> menu;
  // These hold the ids from SetUp; they stay 0 until SetUp runs.
  std::uint32_t bar = 0, file = 0, save = 0, edit = 0, undo = 0;
};

TEST_F(MenuText, TextsPastTheLimitsAreRefusedAtOnceAndChangeNothing) {
  // The expected refusal is built from the platform's own limits, so this test follows any change
  // to their values.
  const std::string limits = "must be a string of at most " +
                             std::to_string(platform::kMenuTextLimit.characters) +
                             " characters on at most " +
                             std::to_string(platform::kMenuTextLimit.lines) + " lines";
  struct Shape {
    const char* what;
    std::string text;
    std::string refusal;
  };
  // Each shape breaks one limit. The mixed shape uses "\r\n", "\r", U+2028 and U+2029 as its four
  // breaks and expects five lines, so "\r\n" counts as one break. The wide shape is 101 characters
  // but 303 bytes.
  const Shape shapes[] = {
      {"150 KB of short lines", repeat("ab\n", 50'000), limits},
      {"1 MB on one line", std::string(1'000'000, 'W'), limits},
      {"one character too many, each of three bytes", repeat(kWide, 101), limits},
      {"one line too many", "a\nb\nc\nd\ne", limits},
      {"one line too many, with every kind of line break", "a\r\nb\rc\u2028d\u2029e", limits},
      // A label would show it cut at the NUL.
      {"a NUL inside", std::string("Sa\0ve", 5), "holds a NUL character, which no label can show"},
  };
  struct Way {
    const char* what;
    const char* argument;
    std::function<platform::Result<json>(const std::string&)> call;
  };
  const auto made = [&](const char* kind, json options) {
    // `mutable` lets each call write the text into the lambda's own copy of `options`. Predefined
    // keeps its `item` so that only the text is at fault.
    return [this, kind, options](const std::string& text) mutable {
      options["text"] = text;
      return (*menu)("new", {{"kind", kind}, {"options", options}});
    };
  };
  // Five kinds are created with `options.text`, and set_text is tried on two existing items: one
  // in the bar and one in the shown popup. `argument` is the name the refusal must quote.
  const Way ways[] = {
      {"new Submenu", "options.text", made("Submenu", json::object())},
      {"new MenuItem", "options.text", made("MenuItem", json::object())},
      {"new Check", "options.text", made("Check", json::object())},
      {"new Icon", "options.text", made("Icon", json::object())},
      {"new Predefined", "options.text", made("Predefined", {{"item", "Copy"}})},
      {"set_text on a menu-bar submenu", "text",
       [&](const std::string& text) { return (*menu)("set_text", {{"rid", file}, {"text", text}}); }},
      {"set_text on a popup's item", "text",
       [&](const std::string& text) { return (*menu)("set_text", {{"rid", undo}, {"text", text}}); }},
  };
  // Captured once before the loops. Every refused call must leave it exactly as it was, so partly
  // applied text would show up here.
  const std::string before = state();
  for (const Shape& shape : shapes) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(shape.what) + ", " + way.what);
      const auto started = std::chrono::steady_clock::now();
      auto result = way.call(shape.text);
      // The refusal must come within kPrompt even for the 1 MB shape, which rules out laying the
      // text out before rejecting it.
      EXPECT_LT(std::chrono::steady_clock::now() - started, kPrompt);
      // Stops at the first accepted text, since accepting it changed the state and every later
      // comparison would fail for that reason alone.
      ASSERT_FALSE(result) << "accepted";
      EXPECT_EQ(result.error().text, "argument `" + std::string(way.argument) + "` " + shape.refusal);
      EXPECT_EQ(state(), before);
    }
  }
}

TEST_F(MenuText, TextsAtTheLimitsAreShownWholeWithoutAStallOrResizingTheWindow) {
  const std::size_t most = platform::kMenuTextLimit.characters;
  const std::size_t lines = platform::kMenuTextLimit.lines;
  // Lines that fill the character limit with their breaks.
  const std::size_t per_line = (most - (lines - 1)) / lines;
  std::string tall = repeat(repeat(kWide, per_line) + "\n", lines - 1);
  // The last line takes the remainder so the total is exactly `most`, with breaks counted as
  // characters. With the numbers above: 3 lines × 24 + 3 breaks = 75, and the last line gets 100 -
  // 3 - 72 = 25.
  tall += repeat(kWide, most - (lines - 1) - per_line * (lines - 1));
  struct Shape {
    const char* what;
    std::string text;
  };
  const Shape shapes[] = {
      {"wide glyphs on one line", repeat(kWide, most)},
      {"wide glyphs on every line", tall},
      {"letters on one line", std::string(most, 'W')},
  };
  // The baseline is read after SetUp settled, and each shape must leave both values unchanged.
  const Size size = window_size();
  const Size allocated = allocation();
  EXPECT_EQ(size, (Size{1440, 900}));
  support::StallMeter meter;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    // Reset for each shape, so `longest()` covers only that shape's creation, updates and layout.
    meter.reset();
    // The same text goes through creation of a new bar submenu and through set_text on File in the
    // bar and on Undo in the popup.
    const std::uint32_t item =
        rid(menu->ok("new", {{"kind", "Submenu"}, {"options", {{"text", shape.text}}}}));
    menu->ok("append", {{"rid", bar}, {"items", {item}}});
    menu->ok("set_text", {{"rid", file}, {"text", shape.text}});
    menu->ok("set_text", {{"rid", undo}, {"text", shape.text}});
    settle();
    EXPECT_LT(meter.longest(), kPrompt);
    EXPECT_EQ(window_size(), size);
    EXPECT_EQ(allocation(), allocated);
    GtkWidget* shown_bar = support::menu_bar_of(main);
    ASSERT_NE(shown_bar, nullptr);
    const auto items = support::children_of(shown_bar);
    // File is the bar's first child, and the new submenu was appended last.
    EXPECT_EQ(support::label_text(items.front()), shape.text) << "a bar label is cut";
    EXPECT_EQ(support::label_text(items.back()), shape.text) << "a bar label is cut";
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(support::dump_shell(popup()), shape.text);
    // Removing it keeps the bar at File plus one new item for the next shape. File and Undo keep
    // this text until the next shape overwrites it.
    menu->ok("remove", {{"rid", bar}, {"item", item}});
  }
}

}  // namespace
