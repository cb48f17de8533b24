#pragma once
// Making menu nodes from what a page asks for, and the arguments the menu
// commands share with it.

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "json_args.h"
#include "menu_model.h"
#include "platform/commands.h"

namespace platform {

// How long the text of a menu item may be. Layout of a long one holds the main
// loop for as long as it takes, and a menu bar grows the window to fit it.
inline constexpr TextLimit kMenuTextLimit{100, 4};

// The name pages use for `kind` ("Menu", "Check", ...).
std::string_view menu_kind_name(MenuKind kind);

// The resource id the page knows `node` by, made when it has none.
ResourceId menu_rid(App& app, const std::shared_ptr<MenuNode>& node);

// The optional `accelerator` argument, checked to be usable on this desktop.
Result<std::optional<Accelerator>> menu_accelerator_arg(const JsonArgs& args);

// The optional `icon` argument (an image resource) as menus show it; null for none.
Result<GPtr<GdkPixbuf>> menu_icon_arg(Invocation& call, const JsonArgs& args);

// `new {kind, options}`: a new node, answered with its resource id and id.
Result<nlohmann::json> new_menu_node(Invocation& call, const JsonArgs& args);

// `create_default`: the application's usual menu.
Result<nlohmann::json> create_default_menu(Invocation& call, const JsonArgs& args);

}  // namespace platform
