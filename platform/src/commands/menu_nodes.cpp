// Menu nodes as pages ask for them: the kinds, the predefined items, the
// options each kind takes, and the application's default menu.

#include "menu_nodes.h"

#include <algorithm>

#include "image_resource.h"
#include "menu_tree.h"
#include "platform/app.h"

namespace platform {
namespace {

using json = nlohmann::json;
using Node = std::shared_ptr<MenuNode>;

struct KindName {
  std::string_view name;
  MenuKind kind;
};

// Used both ways: `new_menu_node` matches page names exactly and case-sensitively, and
// `menu_kind_name` maps kinds back; each of the six kinds has an entry.
constexpr KindName kKinds[] = {
    {"Menu", MenuKind::menu},     {"Submenu", MenuKind::submenu},
    {"MenuItem", MenuKind::item}, {"Check", MenuKind::check},
    {"Icon", MenuKind::icon},     {"Predefined", MenuKind::predefined},
};

// One row of the predefined table: the page's name, the action, default text, accelerator text
// (empty for none), and whether the accelerator triggers the item.
struct PredefinedItem {
  std::string_view name;
  MenuAction action;
  std::string_view text;
  std::string_view accelerator;
  bool accelerator_triggers;
};

// The edit items show their usual keys but leave them to the web view, which
// handles them itself in whatever has the focus.
constexpr PredefinedItem kPredefined[] = {
    {"Separator", MenuAction::separator, "", "", false},
    {"Copy", MenuAction::copy, "Copy", "Ctrl+C", false},
    {"Cut", MenuAction::cut, "Cut", "Ctrl+X", false},
    {"Paste", MenuAction::paste, "Paste", "Ctrl+V", false},
    {"SelectAll", MenuAction::select_all, "Select All", "Ctrl+A", false},
    {"Undo", MenuAction::undo, "Undo", "Ctrl+Z", false},
    {"Redo", MenuAction::redo, "Redo", "Ctrl+Shift+Z", false},
    {"Minimize", MenuAction::minimize, "Minimize", "", false},
    {"Maximize", MenuAction::maximize, "Maximize", "", false},
    {"Fullscreen", MenuAction::fullscreen, "Toggle Full Screen", "F11", true},
    {"CloseWindow", MenuAction::close_window, "Close Window", "Ctrl+W", true},
    {"Quit", MenuAction::quit, "Quit", "Ctrl+Q", true},
    {"About", MenuAction::about, "About", "", false},
};

// Predefined items that belong to other desktops' application menus.
constexpr std::string_view kForeignPredefined[] = {"Hide", "HideOthers", "ShowAll", "Services",
                                                   "BringAllToFront"};

// Tells names meant for other desktops' application menus, such as "Hide", apart from names that
// mean nothing anywhere, giving each its own error.
Result<const PredefinedItem*> predefined_arg(const JsonArgs& options) {
  auto name = options.text("item");
  if (!name) return forward_error(name);
  for (const PredefinedItem& item : kPredefined) {
    if (item.name == *name) return &item;
  }
  if (std::ranges::find(kForeignPredefined, *name) != std::end(kForeignPredefined)) {
    return fail("the predefined menu item `" + *name + "` has no meaning on this desktop");
  }
  return fail("unknown predefined menu item `" + *name + "`");
}

// Text comes from the page's `text` if given, else "About " plus the display name for About
// (display name "Notes" gives "About Notes"), else the table's text.
Node predefined_node(App& app, const PredefinedItem& item, std::optional<std::string> text) {
  auto node = std::make_shared<MenuNode>();
  node->kind = MenuKind::predefined;
  node->action = item.action;
  node->text = text                               ? *text
               : item.action == MenuAction::about ? "About " + app.context().package.display_name
                                                  : std::string(item.text);
  // An empty accelerator, as on Separator, is skipped; a table accelerator that fails to parse
  // leaves the node with none, without an error.
  if (!item.accelerator.empty()) {
    if (auto parsed = parse_accelerator(item.accelerator)) node->accelerator = *parsed;
  }
  node->accelerator_triggers = item.accelerator_triggers;
  return node;
}

std::string generated_id(App& app) {
  // One counter per application, incremented first, so the first id made is "menu-item-1", then
  // "menu-item-2" and so on.
  return "menu-item-" + std::to_string(++menu_state(app).generated_ids);
}

// A new node of `kind` from the page's options, or the first thing wrong with them.
Result<Node> node_from_options(Invocation& call, MenuKind kind, const JsonArgs& options) {
  Node node;
  if (kind == MenuKind::predefined) {
    auto item = predefined_arg(options);
    if (!item) return forward_error(item);
    auto text = options.optional_text("text", kMenuTextLimit);
    if (!text) return forward_error(text);
    node = predefined_node(call.app, **item, std::move(*text));
  } else {
    node = std::make_shared<MenuNode>();
    node->kind = kind;
  }
  // Menus take no text or enabled flag, and predefined items already have their text from
  // `predefined_node`.
  if (kind != MenuKind::menu && kind != MenuKind::predefined) {
    auto text = options.text("text", kMenuTextLimit);
    if (!text) return forward_error(text);
    node->text = std::move(*text);
    auto enabled = options.optional_flag("enabled", true);
    if (!enabled) return forward_error(enabled);
    node->enabled = *enabled;
  }
  // Only plain, check and icon items take an accelerator; menus, submenus and predefined items do
  // not.
  if (kind == MenuKind::item || kind == MenuKind::check || kind == MenuKind::icon) {
    auto accelerator = menu_accelerator_arg(options);
    if (!accelerator) return forward_error(accelerator);
    node->accelerator = std::move(*accelerator);
  }
  if (kind == MenuKind::check) {
    auto checked = options.optional_flag("checked", false);
    if (!checked) return forward_error(checked);
    node->checked = *checked;
  }
  if (kind == MenuKind::icon) {
    auto icon = menu_icon_arg(call, options);
    if (!icon) return forward_error(icon);
    node->icon = std::move(*icon);
  }
  // The id is read last, so options that fail earlier return before `generated_id` and use up no
  // generated id.
  auto id = options.optional_text("id");
  if (!id) return forward_error(id);
  node->id = *id ? std::move(**id) : generated_id(call.app);
  return node;
}

// Builds the submenus of `create_default_menu`, each with a generated id.
Node submenu(App& app, std::string text, std::initializer_list<Node> children) {
  auto node = std::make_shared<MenuNode>();
  node->kind = MenuKind::submenu;
  node->text = std::move(text);
  node->id = generated_id(app);
  MenuLineage(node).insert(0, std::vector<Node>(children));
  return node;
}

Node predefined(App& app, std::string_view name) {
  // No end check: callers pass only names that are in `kPredefined`.
  const auto* item = std::ranges::find(kPredefined, name, &PredefinedItem::name);
  Node node = predefined_node(app, *item, std::nullopt);
  node->id = generated_id(app);
  return node;
}

}  // namespace

std::string_view menu_kind_name(MenuKind kind) {
  for (const KindName& entry : kKinds) {
    if (entry.kind == kind) return entry.name;
  }
  // Reached only for a value outside the enumerators, since the table lists all six.
  return "?";
}

// The resource id of `node`, giving it a new one when the page has none for it
// (items made by create_default, or closed ones that are still in a menu).
ResourceId menu_rid(App& app, const Node& node) {
  // The stored id is reused only if the table still maps it to this very node; after the page
  // closed it, the node is added again and the new id replaces the old.
  if (node->rid && app.resources().get<MenuNode>(*node->rid) == node) return *node->rid;
  node->rid = app.resources().add(node);
  return *node->rid;
}

Result<std::optional<Accelerator>> menu_accelerator_arg(const JsonArgs& args) {
  auto text = args.optional_text("accelerator");
  if (!text) return forward_error(text);
  // A missing accelerator is an empty optional, not an error.
  if (!*text) return std::optional<Accelerator>();
  auto parsed = parse_accelerator(**text);
  if (!parsed) return forward_error(parsed);
  // Text that parses but has no GTK form is refused here, with GTK's reason added to the message.
  if (auto usable = gtk_accelerator(*parsed); !usable) {
    return fail("invalid accelerator `" + **text + "`: " + usable.error().text);
  }
  return std::optional<Accelerator>(std::move(*parsed));
}

Result<GPtr<GdkPixbuf>> menu_icon_arg(Invocation& call, const JsonArgs& args) {
  auto rid = args.optional_resource_id("icon");
  if (!rid) return forward_error(rid);
  // No `icon` argument gives a null pixbuf, meaning no icon.
  if (!*rid) return GPtr<GdkPixbuf>();
  auto image = find_image(call.app, **rid);
  if (!image) return forward_error(image);
  return menu_icon((*image)->image);
}

Result<json> new_menu_node(Invocation& call, const JsonArgs& args) {
  auto kind_text = args.text("kind");
  if (!kind_text) return forward_error(kind_text);
  auto kind = std::ranges::find(kKinds, *kind_text, &KindName::name);
  if (kind == std::end(kKinds)) {
    return fail("unknown menu kind `" + *kind_text +
                "`: use Menu, Submenu, MenuItem, Check, Icon or Predefined");
  }
  auto options = args.object("options");
  if (!options) return forward_error(options);
  auto node = node_from_options(call, kind->kind, *options);
  if (!node) return forward_error(node);
  // Adding the node to the resource table is the last step, so a node refused by its options never
  // gets a resource id.
  return json{{"rid", menu_rid(call.app, *node)}, {"id", (*node)->id}};
}

// The application's usual menu: its own submenu (About, Quit), Edit and Window.
Result<json> create_default_menu(Invocation& call, const JsonArgs&) {
  App& app = call.app;
  auto menu = std::make_shared<MenuNode>();
  menu->kind = MenuKind::menu;
  menu->id = generated_id(app);
  // Three submenus: one named after the application (About, Quit), Edit, and Window (Minimize,
  // Close Window).
  const Node children[] = {
      submenu(app, app.context().package.display_name,
              {predefined(app, "About"), predefined(app, "Separator"), predefined(app, "Quit")}),
      submenu(app, "Edit",
              {predefined(app, "Undo"), predefined(app, "Redo"), predefined(app, "Separator"),
               predefined(app, "Cut"), predefined(app, "Copy"), predefined(app, "Paste"),
               predefined(app, "SelectAll")}),
      submenu(app, "Window", {predefined(app, "Minimize"), predefined(app, "CloseWindow")}),
  };
  MenuLineage(menu).insert(0, children);
  // Only the top menu gets a resource id now; its submenus and items get theirs from `menu_rid`
  // when the page first asks for them.
  return json{{"rid", menu_rid(app, menu)}, {"id", menu->id}};
}

}  // namespace platform
