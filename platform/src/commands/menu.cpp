// The menu family: pages build menus out of resources, put them on windows as
// menu bars or pop them up, and change them while they are shown.

#include <algorithm>

#include "families.h"
#include "family_dispatch.h"
#include "menu_model.h"
#include "menu_nodes.h"
#include "menu_tree.h"
#include "platform/app.h"

namespace platform {
namespace {

using json = nlohmann::json;
using Node = std::shared_ptr<MenuNode>;

// Every kind except a root menu counts as an item, so submenus, checks, icons and predefined
// entries can all be placed inside another menu. Only a root menu is refused by items_for.
bool is_item(MenuKind kind) { return kind != MenuKind::menu; }
// Only menus and submenus hold children. menu_arg uses this test to accept the target of append,
// insert, remove, remove_at, items, get and popup.
bool has_children(MenuKind kind) { return kind == MenuKind::menu || kind == MenuKind::submenu; }
// A separator is a predefined node with the separator action. Other predefined entries still carry
// text, so text_node refuses only this combination.
bool is_separator(const MenuNode& node) {
  return node.kind == MenuKind::predefined && node.action == MenuAction::separator;
}

// This is the shared prefix of node errors, naming both the id and the kind, e.g. rid 7 gives
// "resource id 7 (<kind name>)".
std::string describe(ResourceId rid, const MenuNode& node) {
  return "resource id " + std::to_string(rid) + " (" + std::string(menu_kind_name(node.kind)) + ")";
}

// Every command reports a node in this shape: the resource id looked up again through menu_rid,
// the page-given id, and the kind name. items, get and remove_at all return it.
json summary(App& app, const Node& node) {
  return json{{"rid", menu_rid(app, node)}, {"id", node->id}, {"kind", menu_kind_name(node->kind)}};
}

// The lookup tries the menu type first, then any resource. That way an id naming some other kind
// of resource gets a different error from an id naming nothing.
Result<Node> find_node(App& app, ResourceId rid) {
  if (auto node = app.resources().get<MenuNode>(rid)) return node;
  if (app.resources().get<Resource>(rid)) {
    return fail("resource id " + std::to_string(rid) + " is not a menu or menu item");
  }
  return fail("resource id " + std::to_string(rid) + " does not exist");
}

// The node named by argument `key`, which `fits` must accept; `what` says
// what was wanted for the error.
template <class Fits>
Result<Node> node_arg(Invocation& call, const JsonArgs& args, std::string_view key, Fits fits,
                      std::string_view what) {
  // The steps run in order, and each returns its own error. A missing or ill-typed id is reported
  // before an unknown resource, and that before a node of the wrong kind.
  auto rid = args.resource_id(key);
  if (!rid) return forward_error(rid);
  auto node = find_node(call.app, *rid);
  if (!node) return forward_error(node);
  if (!fits(**node)) return fail(describe(*rid, **node) + " is not " + std::string(what));
  return node;
}

Result<Node> menu_arg(Invocation& call, const JsonArgs& args) {
  return node_arg(
      call, args, "rid", [](const MenuNode& n) { return has_children(n.kind); },
      "a menu or submenu");
}

// The window comes from the `window` argument when given, otherwise from the caller's own window
// label. An empty name is refused before any lookup.
Result<Window*> window_arg(Invocation& call, const JsonArgs& args) {
  auto label = args.optional_text("window");
  if (!label) return forward_error(label);
  const std::string name = label->value_or(call.caller.window_label);
  if (name.empty()) return fail("no window named: pass `window` with a window label");
  Window* window = call.app.window(name);
  if (!window) return fail("no window is labelled `" + name + "`");
  return window;
}

// The items that `call` names for the menu of `lineage`, all checked before any is added.
Result<std::vector<Node>> items_for(Invocation& call, const JsonArgs& args,
                                    const MenuLineage& lineage) {
  // Every id is resolved and checked before anything is inserted, so one bad entry in the list
  // leaves the menu and its widgets unchanged.
  auto rids = args.resource_ids("items");
  if (!rids) return forward_error(rids);
  std::vector<Node> items;
  for (ResourceId rid : *rids) {
    auto item = find_node(call.app, rid);
    if (!item) return forward_error(item);
    if (!is_item((*item)->kind))
      return fail(describe(rid, **item) + " cannot be put inside a menu");
    // As the error says, an item that the target's lineage holds would end up inside itself, so it
    // is refused to keep the tree from looping.
    if (lineage.holds(**item)) {
      return fail(describe(rid, **item) + " cannot be put inside itself");
    }
    items.push_back(std::move(*item));
  }
  return items;
}

// This chooses how insert_items finds its index: only at_position reads the `position` argument;
// the end and the start need none.
enum class Placement { at_end, at_start, at_position };

std::string past_the_end(std::uint64_t position, const MenuNode& menu) {
  return "position " + std::to_string(position) + " is past the end of the menu, which has " +
         std::to_string(menu.children.size()) + " items";
}

// A position equal to the child count is accepted and means appending. With 3 children, 3 passes
// while 4 fails with past_the_end.
Result<std::size_t> insert_position(const JsonArgs& args, const MenuNode& menu,
                                    Placement placement) {
  switch (placement) {
    case Placement::at_end:
      return menu.children.size();
    case Placement::at_start:
      return std::size_t{0};
    case Placement::at_position:
      break;
  }
  auto position = args.count("position");
  if (!position) return forward_error(position);
  if (*position > menu.children.size()) return fail(past_the_end(*position, menu));
  return static_cast<std::size_t>(*position);
}

// The order matters: the menu, then the position, then all items, then room are checked, and only
// then does the tree change. The widgets are updated afterwards with the same position and count,
// so any failure leaves both untouched.
Result<json> insert_items(Invocation& call, const JsonArgs& args, Placement placement) {
  auto menu = menu_arg(call, args);
  if (!menu) return forward_error(menu);
  auto position = insert_position(args, **menu, placement);
  if (!position) return forward_error(position);
  MenuLineage lineage(*menu);
  auto items = items_for(call, args, lineage);
  if (!items) return forward_error(items);
  if (auto room = lineage.check_room(*items); !room) return forward_error(room);
  lineage.insert(*position, *items);
  widgets_inserted(*menu, *position, items->size());
  return nullptr;
}

Result<json> append(Invocation& call, const JsonArgs& args) {
  return insert_items(call, args, Placement::at_end);
}
Result<json> prepend(Invocation& call, const JsonArgs& args) {
  return insert_items(call, args, Placement::at_start);
}
Result<json> insert(Invocation& call, const JsonArgs& args) {
  return insert_items(call, args, Placement::at_position);
}

// Takes the item at `position` out of `menu` and its widgets.
Node remove_position(const Node& menu, std::size_t position) {
  // The model is changed first. The widget update is then told only the menu and the index the
  // item left.
  Node removed = MenuLineage(menu).remove(position);
  widgets_removed(*menu, position);
  return removed;
}

Result<json> remove(Invocation& call, const JsonArgs& args) {
  auto menu = menu_arg(call, args);
  if (!menu) return forward_error(menu);
  auto item_rid = args.resource_id("item");
  if (!item_rid) return forward_error(item_rid);
  auto item = find_node(call.app, *item_rid);
  if (!item) return forward_error(item);
  auto& children = (*menu)->children;
  // Items are matched by node identity, not by id or text, and only the first match is taken out.
  auto found = std::ranges::find(children, *item);
  if (found == children.end()) {
    return fail(describe(*item_rid, **item) + " is not in this menu");
  }
  remove_position(*menu, static_cast<std::size_t>(found - children.begin()));
  return nullptr;
}

Result<json> remove_at(Invocation& call, const JsonArgs& args) {
  auto menu = menu_arg(call, args);
  if (!menu) return forward_error(menu);
  auto position = args.count("position");
  if (!position) return forward_error(position);
  // Unlike insertion, the bound here is strict: with 3 children only 0 to 2 are valid. The removed
  // node's summary is returned, so the page still has its rid.
  if (*position >= (*menu)->children.size()) return fail(past_the_end(*position, **menu));
  return summary(call.app, remove_position(*menu, *position));
}

Result<json> items(Invocation& call, const JsonArgs& args) {
  auto menu = menu_arg(call, args);
  if (!menu) return forward_error(menu);
  json list = json::array();
  // Only direct children are listed; submenu contents are not flattened in.
  for (const Node& child : (*menu)->children) list.push_back(summary(call.app, child));
  return list;
}

// The first item with `id` in the menu or its submenus, or null.
Result<json> get(Invocation& call, const JsonArgs& args) {
  auto menu = menu_arg(call, args);
  if (!menu) return forward_error(menu);
  auto id = args.text("id");
  if (!id) return forward_error(id);
  // A miss gives JSON null, not an error, so a page can probe for an id.
  Node found = find_by_id(**menu, *id);
  return found ? summary(call.app, found) : json();
}

// Items with text exclude root menus and separators; other predefined entries and submenus pass
// this test.
Result<Node> text_node(Invocation& call, const JsonArgs& args) {
  return node_arg(
      call, args, "rid",
      [](const MenuNode& n) { return n.kind != MenuKind::menu && !is_separator(n); },
      "an item with text");
}

Result<json> text(Invocation& call, const JsonArgs& args) {
  auto node = text_node(call, args);
  if (!node) return forward_error(node);
  return (*node)->text;
}

Result<json> set_text(Invocation& call, const JsonArgs& args) {
  auto node = text_node(call, args);
  if (!node) return forward_error(node);
  // Through the limited overload of JsonArgs::text, the new text must fit kMenuTextLimit and hold
  // no NUL, or the node keeps its old text.
  auto text = args.text("text", kMenuTextLimit);
  if (!text) return forward_error(text);
  (*node)->text = std::move(*text);
  widgets_text_changed(**node);
  return nullptr;
}

// Root menus and predefined entries have no enabled state. is_enabled and set_enabled share this
// test, so reading and writing accept the same nodes.
bool can_be_disabled(const MenuNode& node) {
  return node.kind != MenuKind::menu && node.kind != MenuKind::predefined;
}

Result<json> is_enabled(Invocation& call, const JsonArgs& args) {
  auto node = node_arg(call, args, "rid", can_be_disabled, "an item that can be disabled");
  if (!node) return forward_error(node);
  return (*node)->enabled;
}

Result<json> set_enabled(Invocation& call, const JsonArgs& args) {
  auto node = node_arg(call, args, "rid", can_be_disabled, "an item that can be disabled");
  if (!node) return forward_error(node);
  auto enabled = args.flag("enabled");
  if (!enabled) return forward_error(enabled);
  (*node)->enabled = *enabled;
  widgets_enabled_changed(**node);
  return nullptr;
}

bool is_check(const MenuNode& node) { return node.kind == MenuKind::check; }

// Only check items carry a checked state, so both the getter and the setter refuse every other
// kind with the same wording.
Result<json> is_checked(Invocation& call, const JsonArgs& args) {
  auto node = node_arg(call, args, "rid", is_check, "a Check item");
  if (!node) return forward_error(node);
  return (*node)->checked;
}

Result<json> set_checked(Invocation& call, const JsonArgs& args) {
  auto node = node_arg(call, args, "rid", is_check, "a Check item");
  if (!node) return forward_error(node);
  auto checked = args.flag("checked");
  if (!checked) return forward_error(checked);
  (*node)->checked = *checked;
  widgets_checked_changed(**node);
  return nullptr;
}

Result<json> set_accelerator(Invocation& call, const JsonArgs& args) {
  auto node = node_arg(
      call, args, "rid",
      [](const MenuNode& n) {
        return n.kind == MenuKind::item || n.kind == MenuKind::check || n.kind == MenuKind::icon;
      },
      "a MenuItem, Check or Icon item");
  if (!node) return forward_error(node);
  // The accelerator is parsed before the node is touched, so a bad argument leaves the old one in
  // place.
  auto accelerator = menu_accelerator_arg(args);
  if (!accelerator) return forward_error(accelerator);
  // The old accelerator is kept aside and handed to the widget update along with the node, which
  // by then holds the new one.
  std::optional<Accelerator> previous = std::move((*node)->accelerator);
  (*node)->accelerator = std::move(*accelerator);
  widgets_accelerator_changed(**node, previous);
  return nullptr;
}

Result<json> set_icon(Invocation& call, const JsonArgs& args) {
  auto node = node_arg(
      call, args, "rid", [](const MenuNode& n) { return n.kind == MenuKind::icon; },
      "an Icon item");
  if (!node) return forward_error(node);
  // The icon is read from the arguments before assignment, so a failure leaves the node's current
  // icon in place.
  auto icon = menu_icon_arg(call, args);
  if (!icon) return forward_error(icon);
  (*node)->icon = std::move(*icon);
  widgets_icon_changed(**node);
  return nullptr;
}

// How far from the web view's corner a popup may be asked for: past any
// screen, and well inside what GTK's integer coordinates can add to.
constexpr int kPopupCoordinateBound = 1'000'000;

// Without `at`, a default spot is returned. With it, both coordinates must lie within ±1,000,000
// and are then truncated toward zero by the int cast, e.g. 12.9 becomes 12 and -3.5 becomes -3.
Result<PopupSpot> position_arg(const JsonArgs& args) {
  if (!args.has("at")) return PopupSpot();
  auto at = args.object("at");
  if (!at) return forward_error(at);
  auto x = at->number("x", kPopupCoordinateBound);
  if (!x) return forward_error(x);
  auto y = at->number("y", kPopupCoordinateBound);
  if (!y) return forward_error(y);
  return PopupSpot(std::pair{static_cast<int>(*x), static_cast<int>(*y)});
}

// Answered once the request is recorded: a popup that a later one replaces
// before it is built counts as shown and replaced.
Result<json> popup(Invocation& call, const JsonArgs& args) {
  auto menu = menu_arg(call, args);
  if (!menu) return forward_error(menu);
  auto window = window_arg(call, args);
  if (!window) return forward_error(window);
  auto at = position_arg(args);
  if (!at) return forward_error(at);
  // Whatever request_popup refuses is passed back; otherwise the answer is null once the request
  // is recorded.
  auto requested = request_popup(call.app, **window, *menu, *at);
  if (!requested) return forward_error(requested);
  return nullptr;
}

Result<Node> root_menu_arg(Invocation& call, const JsonArgs& args) {
  return node_arg(
      call, args, "rid", [](const MenuNode& n) { return n.kind == MenuKind::menu; }, "a Menu");
}

Result<json> set_as_app_menu(Invocation& call, const JsonArgs& args) {
  auto menu = root_menu_arg(call, args);
  if (!menu) return forward_error(menu);
  // The menu is stored in the app's shared menu state as well as shown as the menu bar of every
  // window open now.
  menu_state(call.app).app_menu = *menu;
  for (Window* window : call.app.windows()) show_menu_bar(call.app, *window, *menu);
  return nullptr;
}

Result<json> set_as_window_menu(Invocation& call, const JsonArgs& args) {
  auto menu = root_menu_arg(call, args);
  if (!menu) return forward_error(menu);
  auto window = window_arg(call, args);
  if (!window) return forward_error(window);
  // Only the named window gets this bar; the stored app menu is left as it was.
  show_menu_bar(call.app, **window, *menu);
  return nullptr;
}

// Other desktops give these submenus a special role; this one has none, so
// the submenu is only checked.
Result<json> submenu_role(Invocation& call, const JsonArgs& args) {
  // Only the kind is checked; a non-submenu gets the usual node error and nothing else changes.
  auto menu = node_arg(
      call, args, "rid", [](const MenuNode& n) { return n.kind == MenuKind::submenu; },
      "a Submenu");
  if (!menu) return forward_error(menu);
  return nullptr;
}

// These names map command strings to handlers for dispatch. Both nsapp names lead to submenu_role,
// and create_default and new use handlers kept with the menu nodes.
constexpr NamedCommand kCommands[] = {
    {"append", append},
    {"create_default", create_default_menu},
    {"get", get},
    {"insert", insert},
    {"is_checked", is_checked},
    {"is_enabled", is_enabled},
    {"items", items},
    {"new", new_menu_node},
    {"popup", popup},
    {"prepend", prepend},
    {"remove", remove},
    {"remove_at", remove_at},
    {"set_accelerator", set_accelerator},
    {"set_as_app_menu", set_as_app_menu},
    {"set_as_help_menu_for_nsapp", submenu_role},
    {"set_as_window_menu", set_as_window_menu},
    {"set_as_windows_menu_for_nsapp", submenu_role},
    {"set_checked", set_checked},
    {"set_enabled", set_enabled},
    {"set_icon", set_icon},
    {"set_text", set_text},
    {"text", text},
};

}  // namespace

// Every menu command enters through this table lookup.
Result<json> handle_menu_command(Invocation& call) { return dispatch(kCommands, call); }

}  // namespace platform
