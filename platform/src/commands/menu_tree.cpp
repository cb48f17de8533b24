// Menus form a graph without cycles in which a submenu may sit in many places;
// the walks here go over each menu once however often it is held, and without
// recursion, so neither sharing nor depth can make them long.

#include "menu_tree.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace platform {
namespace {

using Node = std::shared_ptr<MenuNode>;

// Entries above the limit all count the same, so sums stay small.
constexpr std::uint64_t kEntriesCap = kMaxMenuEntries + 1;

// `size` with `child` put in it, given what the child's own tree holds.
MenuSize grown(MenuSize size, const MenuNode& child, MenuSize child_size) {
  size.entries = std::min(kEntriesCap, size.entries + 1 + child_size.entries);
  if (child.kind == MenuKind::submenu)
    size.nesting = std::max(size.nesting, child_size.nesting + 1);
  return size;
}

std::string too_deep(std::uint64_t nesting) {
  return "submenus would nest " + std::to_string(nesting) + " deep, past the limit of " +
         std::to_string(kMaxMenuNesting);
}

std::string too_many_entries() {
  return "a menu would hold more than " + std::to_string(kMaxMenuEntries) +
         " entries, the limit (a submenu's entries count once for each place it is in)";
}

}  // namespace

// Depth first through the holders: a node is finished once everything holding
// it is, so the reversed finishing order puts each node before its holders.
MenuLineage::MenuLineage(const Node& menu) {
  struct Step {
    Node node;
    std::size_t next = 0;
  };
  std::vector<Step> path{{menu}};
  members_.insert(menu.get());
  while (!path.empty()) {
    Step& step = path.back();
    auto& holders = step.node->holders;
    if (step.next == 0) std::erase_if(holders, [](const auto& holder) { return holder.expired(); });
    if (step.next == holders.size()) {
      order_.push_back(std::move(step.node));
      path.pop_back();
      continue;
    }
    Node holder = holders[step.next++].lock();
    if (holder && members_.insert(holder.get()).second) path.push_back({std::move(holder)});
  }
  std::ranges::reverse(order_);
}

// The sizes of the lineage, in its order, were `added` in the menu too.
std::vector<MenuSize> MenuLineage::sizes_with(std::span<const Node> added) const {
  std::unordered_map<const MenuNode*, MenuSize> resized;
  std::vector<MenuSize> sizes;
  sizes.reserve(order_.size());
  for (const Node& node : order_) {
    MenuSize size;
    auto count = [&](const Node& child) {
      auto found = resized.find(child.get());
      size = grown(size, *child, found != resized.end() ? found->second : child->size);
    };
    std::ranges::for_each(node->children, count);
    if (node == order_.front()) std::ranges::for_each(added, count);
    resized.emplace(node.get(), size);
    sizes.push_back(size);
  }
  return sizes;
}

Result<void> MenuLineage::check_room(std::span<const Node> items) const {
  for (const MenuSize& size : sizes_with(items)) {
    if (size.nesting > kMaxMenuNesting) return fail(too_deep(size.nesting));
    if (size.entries > kMaxMenuEntries) return fail(too_many_entries());
  }
  return {};
}

void MenuLineage::resize() {
  const std::vector<MenuSize> sizes = sizes_with({});
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i]->size = sizes[i];
}

void MenuLineage::insert(std::size_t position, std::span<const Node> items) {
  const Node& menu = order_.front();
  menu->children.insert(menu->children.begin() + static_cast<std::ptrdiff_t>(position),
                        items.begin(), items.end());
  for (const Node& item : items) item->holders.emplace_back(menu);
  resize();
}

Node MenuLineage::remove(std::size_t position) {
  const Node& menu = order_.front();
  Node removed = menu->children[position];
  menu->children.erase(menu->children.begin() + static_cast<std::ptrdiff_t>(position));
  auto& holders = removed->holders;
  auto place = std::ranges::find_if(
      holders, [&](const std::weak_ptr<MenuNode>& holder) { return holder.lock() == menu; });
  if (place != holders.end()) holders.erase(place);
  resize();
  return removed;
}

Node find_by_id(const MenuNode& menu, std::string_view id) {
  struct Step {
    const MenuNode* node;
    std::size_t next = 0;
  };
  std::unordered_set<const MenuNode*> searched;
  std::vector<Step> path{{&menu}};
  while (!path.empty()) {
    Step& step = path.back();
    if (step.next == step.node->children.size()) {
      path.pop_back();
      continue;
    }
    const Node& child = step.node->children[step.next++];
    if (child->id == id) return child;
    if (!child->children.empty() && searched.insert(child.get()).second) {
      path.push_back({child.get()});
    }
  }
  return nullptr;
}

}  // namespace platform
