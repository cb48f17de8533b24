// Menus a page builds to hurt the shell: submenus chained far deeper than any
// walk could follow, a submenu shared so often that its places grow
// exponentially, and a menu as wide as the limits allow. Every call must
// answer promptly, refuse what goes past the limits with the limit's name and
// change nothing, and leave the shell working.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "commands/families.h"
#include "commands/menu_tree.h"
#include "family_test_support.h"
#include "webview_harness.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Far above what these calls need, for a machine shared by several builds.
constexpr auto kPrompt = 1500ms;

// How many items a shown menu shell holds, all its submenus' included, and how
// deep its submenus nest.
struct Shown {
  // Builds menus at and past the menu tree's nesting and entry limits. Each refused append must
  // name the limit and leave its parent unchanged, queries and showing the menu must finish within
  // kPrompt, and the shown bar must stay inside the limits. Shown measures the resulting GTK shell
  // recursively. The MenuLimits fixture supplies a fresh app, a main window and helpers that
  // create submenus, time calls and check refusals. Chains are grown both under a menu already in
  // the root and as loose pieces put in last.
  std::size_t items = 0;
  std::size_t nesting = 0;
};

// Counts every item in the shell and, recursively, in each submenu. Nesting is the number of
// submenu levels below the shell: a shell of plain items has 0, and one whose item holds a submenu
// of plain items has 1.
Shown shown(GtkWidget* shell) {
  Shown total;
  for (GtkWidget* item : support::children_of(shell)) {
    ++total.items;
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
      const Shown inner = shown(submenu);
      total.items += inner.items;
      total.nesting = std::max(total.nesting, inner.nesting + 1);
    }
  }
  return total;
}

// Members are initialised in declaration order: the app, then main opened on it, then the caller
// bound to main. Reordering them would use an object before it exists.
class MenuLimits : public ::testing::Test {
 protected:
  std::unique_ptr<platform::App> app = support::make_app();
  platform::Window* main = support::open_window(*app, "main", platform::ExternalUrl{"about:blank"});
  support::FamilyCaller menu{*app, main, "menu", platform::handle_menu_command};

  // Answers only the new rid; ok fails the test if the call is refused.
  std::uint32_t make(const json& args) const {
    return menu.ok("new", args).at("rid").get<std::uint32_t>();
  }
  // The id doubles as the text, so get can find a level by its name.
  std::uint32_t submenu(const std::string& id) const {
    return make({{"kind", "Submenu"}, {"options", {{"id", id}, {"text", id}}}});
  }
  std::uint32_t root() const { return make({{"kind", "Menu"}}); }

  // The call's answer, failing the test when it takes longer than kPrompt.
  platform::Result<json> timed(std::string_view command, const json& args) const {
    // The time is checked even when the call fails, and the result is returned either way.
    const auto started = std::chrono::steady_clock::now();
    auto result = menu(command, args);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kPrompt) << command << " " << args;
    return result;
  }

  // Appends `items` to `parent`: true if they went in; a refusal must name
  // `limit` and leave `parent` as it was.
  bool append_within(std::uint32_t parent, const json& items, const std::string& limit) const {
    // The snapshot is taken before the attempt, so a refusal can be compared with it.
    const json before = menu.ok("items", {{"rid", parent}});
    auto appended = menu("append", {{"rid", parent}, {"items", items}});
    if (appended) return true;
    EXPECT_NE(appended.error().text.find(limit), std::string::npos) << appended.error().text;
    EXPECT_EQ(menu.ok("items", {{"rid", parent}}), before) << "a refused append changed the menu";
    return false;
  }
};

TEST_F(MenuLimits, ChainsOfSubmenusStopAtTheNestingLimit) {
  // Far more levels than the nesting limit allows, so every build must be refused somewhere along
  // the way.
  constexpr std::size_t kChain = 100'000;
  const std::string limit = "past the limit of " + std::to_string(platform::kMaxMenuNesting);
  struct Build {
    const char* what;
    bool downwards;  // each submenu appended to the one before it, from the top
  };
  for (const Build build : {Build{"grown downwards inside the menu", true},
                            Build{"grown upwards, then put in the menu", false}}) {
    SCOPED_TRACE(build.what);
    const std::uint32_t top = root();
    // All submenus exist before any is appended; only the order of appends differs between the two
    // builds.
    std::vector<std::uint32_t> chain(kChain);
    for (std::size_t i = 0; i < kChain; ++i) chain[i] = submenu("level-" + std::to_string(i));
    // Downwards, the chain hangs from the root before it grows, so each append adds one more level
    // under the root.
    if (build.downwards) menu.ok("append", {{"rid", top}, {"items", {chain[0]}}});
    std::size_t refused = 0;
    for (std::size_t step = 0; step + 1 < kChain; ++step) {
      // Downwards, i runs 0, 1, 2 and on. Upwards, it runs from kChain−2 down to 0, so the first
      // append puts the last submenu into the one before it.
      const std::size_t i = build.downwards ? step : kChain - 2 - step;
      if (!append_within(chain[i], {chain[i + 1]}, limit)) ++refused;
    }
    EXPECT_GT(refused, 0u);
    // Upwards, the finished chain goes into the root only at the end. Refused or not,
    // append_within checks that any refusal names the limit.
    if (!build.downwards) append_within(top, {chain[0]}, limit);

    // get must answer null within kPrompt for an id found nowhere in the tree.
    EXPECT_EQ(*timed("get", {{"rid", top}, {"id", "nope"}}), json());
    ASSERT_TRUE(timed("set_as_app_menu", {{"rid", top}}));
    const Shown bar = shown(support::menu_bar_of(main));
    EXPECT_LE(bar.nesting, platform::kMaxMenuNesting);
    if (build.downwards) {
      // Downwards, the limit is filled exactly. With a limit of N, level-0 to level-(N−1) are in,
      // and appending level-N under level-(N−1) was refused.
      EXPECT_EQ(bar.nesting, platform::kMaxMenuNesting) << "the chain is in up to the limit";
      const std::string deepest = "level-" + std::to_string(platform::kMaxMenuNesting - 1);
      EXPECT_EQ(timed("get", {{"rid", top}, {"id", deepest}})->at("rid"),
                chain[platform::kMaxMenuNesting - 1]);
    }
  }
}

TEST_F(MenuLimits, SharedSubmenusCountOnceForEveryPlaceTheyAreIn) {
  constexpr std::size_t kLevels = 25;
  // Each level holds the next one twice, so level i appears in 2^i places. With 25 levels the
  // deepest would have 2^25, over 33 million places, and the entry limit counts every place.
  const std::string limit = "more than " + std::to_string(platform::kMaxMenuEntries) + " entries";
  for (const bool downwards : {true, false}) {
    SCOPED_TRACE(downwards ? "built from the top" : "built from the bottom");
    const std::uint32_t top = root();
    std::vector<std::uint32_t> levels(kLevels + 1);
    for (std::size_t i = 0; i <= kLevels; ++i) levels[i] = submenu("level-" + std::to_string(i));
    if (downwards) menu.ok("append", {{"rid", top}, {"items", {levels[0]}}});
    std::size_t refused = 0;
    for (std::size_t step = 0; step < kLevels; ++step) {
      const std::size_t i = downwards ? step : kLevels - 1 - step;
      const auto started = std::chrono::steady_clock::now();
      // Both items are the same rid, so each append doubles the places of everything below it; the
      // timer checks that counting them stays prompt.
      if (!append_within(levels[i], {levels[i + 1], levels[i + 1]}, limit)) ++refused;
      EXPECT_LT(std::chrono::steady_clock::now() - started, kPrompt) << "level " << i;
    }
    EXPECT_GT(refused, 0u);
    if (!downwards) append_within(top, {levels[0]}, limit);

    EXPECT_EQ(*timed("get", {{"rid", top}, {"id", "nope"}}), json());
    // level-1 sits in two places, and get still answers its rid.
    EXPECT_EQ(timed("get", {{"rid", top}, {"id", "level-1"}})->at("rid"), levels[1]);
    ASSERT_TRUE(timed("set_as_app_menu", {{"rid", top}}));
    const Shown bar = shown(support::menu_bar_of(main));
    EXPECT_GT(bar.items, 0u);
    // Whatever got in, the shown bar holds at least one item and no more than the entry limit.
    EXPECT_LE(bar.items, platform::kMaxMenuEntries);
  }
}

TEST_F(MenuLimits, AMenuAsWideAsTheLimitIsShownAndReplacedPromptly) {
  const std::uint32_t top = root();
  const std::uint32_t wide = submenu("wide");
  json items = json::array();
  // i runs from 1 to kMaxMenuEntries−1, which makes kMaxMenuEntries−1 items. With the wide
  // submenu's own entry, the bar holds exactly kMaxMenuEntries.
  for (std::size_t i = 1; i < platform::kMaxMenuEntries; ++i) {
    // Odd i gives MenuItem and even i gives Check, so both kinds with accelerators fill the wide
    // menu.
    const char* kind = i % 2 ? "MenuItem" : "Check";
    items.push_back(
        make({{"kind", kind}, {"options", {{"text", "x"}, {"accelerator", "Ctrl+K"}}}}));
  }
  menu.ok("append", {{"rid", wide}, {"items", items}});
  menu.ok("append", {{"rid", top}, {"items", {wide}}});

  ASSERT_TRUE(timed("set_as_app_menu", {{"rid", top}}));
  EXPECT_EQ(shown(support::menu_bar_of(main)).items, platform::kMaxMenuEntries);
  const std::uint32_t one_more = make({{"kind", "MenuItem"}, {"options", {{"text", "y"}}}});
  // One more item would go past the limit, so it is refused and the shown bar keeps its count.
  EXPECT_FALSE(
      append_within(wide, {one_more}, "more than " + std::to_string(platform::kMaxMenuEntries)));
  EXPECT_EQ(shown(support::menu_bar_of(main)).items, platform::kMaxMenuEntries);

  // An empty root replaces the app menu and takes the wide bar down; then the wide menu is set
  // again, each step within kPrompt.
  ASSERT_TRUE(timed("set_as_app_menu", {{"rid", root()}})) << "taking the wide menu down";
  ASSERT_TRUE(timed("set_as_app_menu", {{"rid", top}}));
  // With no window given, this targets main, the calling page's window.
  ASSERT_TRUE(timed("set_as_window_menu", {{"rid", top}}));
}

// A PNG of a large, plain square: a few kilobytes that decode to megabytes.
json large_png_bytes() {
  // A 1024 by 1024 pixbuf with alpha and 8 bits per channel decodes to 4 MiB. One fill colour
  // keeps its PNG small.
  constexpr int kSide = 1024;
  auto pixbuf = platform::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kSide, kSide));
  gdk_pixbuf_fill(pixbuf.get(), 0x3366ccff);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr));
  const platform::GCharPtr owned(buffer);
  json bytes = json::array();
  // The bytes go to the image family as a JSON array of numbers from 0 to 255.
  for (gsize i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(buffer[i]));
  return bytes;
}

TEST_F(MenuLimits, AnIconItemInEveryPlaceOfAWideMenuIsShownPromptly) {
  support::FamilyCaller image{*app, main, "image", platform::handle_image_command};
  // The image family's answer is passed unchanged as the icon option.
  const json icon = image.ok("from_bytes", {{"bytes", large_png_bytes()}});
  const std::uint32_t item = make({{"kind", "Icon"}, {"options", {{"text", "x"}, {"icon", icon}}}});
  const std::uint32_t top = root();
  const std::uint32_t wide = submenu("wide");
  // json(count, item) makes an array of kMaxMenuEntries−1 copies of one rid, so a single Icon item
  // and its large image fill every place of the wide menu.
  menu.ok("append", {{"rid", wide}, {"items", json(platform::kMaxMenuEntries - 1, item)}});
  menu.ok("append", {{"rid", top}, {"items", {wide}}});

  ASSERT_TRUE(timed("set_as_app_menu", {{"rid", top}}));
  // The count includes the wide submenu's own entry, as in the previous test.
  EXPECT_EQ(shown(support::menu_bar_of(main)).items, platform::kMaxMenuEntries);
}

}  // namespace
