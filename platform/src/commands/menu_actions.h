#pragma once
// What happens when the user chooses an item: the page hears of its own
// items, predefined items act on their window.

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "menu_model.h"

namespace platform {

// Makes choosing `item`, a widget showing `node` in the window labelled
// `window_label`, do what `node` does.
void connect_choice(GtkWidget* item, App& app, const std::shared_ptr<MenuNode>& node,
                    const std::string& window_label);

}  // namespace platform
