#pragma once
// The structure of menus: items going into menus and out of them within
// limits that keep every walk over a menu short, whatever a page builds, and
// finding items by id.

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "menu_model.h"
#include "platform/result.h"

namespace platform {

// How deep submenus may nest below a menu: walks over a menu and its widgets
// go as deep as its submenus do.
inline constexpr std::uint64_t kMaxMenuNesting = 32;

// How many entries a menu may hold, counting a submenu's entries once for every
// place it is in: each is a widget while the menu is shown.
inline constexpr std::uint64_t kMaxMenuEntries = 2'000;

// A menu or submenu with every menu that holds it, however deep: all that
// changes when items go into it or out of it.
class MenuLineage {
 public:
  explicit MenuLineage(const std::shared_ptr<MenuNode>& menu);

  // Whether `node` is the menu or holds it, so that it cannot go inside it.
  bool holds(const MenuNode& node) const { return members_.contains(&node); }

  // Why putting `items` into the menu would take a menu past a limit, if it would.
  Result<void> check_room(std::span<const std::shared_ptr<MenuNode>> items) const;

  // Puts `items` into the menu at `position`, which the caller has checked.
  void insert(std::size_t position, std::span<const std::shared_ptr<MenuNode>> items);

  // Takes the item at `position` (which exists) out of the menu.
  std::shared_ptr<MenuNode> remove(std::size_t position);

 private:
  std::vector<MenuSize> sizes_with(std::span<const std::shared_ptr<MenuNode>> added) const;
  void resize();

  // The menu first, then its holders, each before the menus holding it.
  std::vector<std::shared_ptr<MenuNode>> order_;
  std::unordered_set<const MenuNode*> members_;
};

// The first item with `id` in `menu` or its submenus (depth first, in order), or null.
std::shared_ptr<MenuNode> find_by_id(const MenuNode& menu, std::string_view id);

}  // namespace platform
