#pragma once
// Realising menu nodes as GTK widgets, and what every shown widget tree keeps
// about the place it lives in.

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "menu_model.h"

namespace platform {

// Where a widget tree of a menu lives: its application, the window whose
// actions its predefined items perform, and (for menu bars) the window's
// accelerator group that makes accelerators trigger.
struct Realm {
  App* app;
  std::string window_label;
  GPtr<GtkAccelGroup> accelerators;

  Realm copy() const {
    return Realm{app, window_label, accelerators ? retain(accelerators.get()) : nullptr};
  }
};

// The realm a shell was filled for, or that of the shell holding an item.
const Realm* realm_of_shell(GtkWidget* shell);
const Realm* realm_of_item(GtkWidget* item);

// The live widgets of a list, dropping those that are gone.
std::vector<GPtr<GtkWidget>> live_widgets(std::vector<WeakWidget>& widgets);

// The label showing an item's text, or null (separators).
GtkLabel* item_label(GtkWidget* item);

// Shows `icon` (none when null) on an Icon item's widget.
void set_item_icon(GtkWidget* item, const GPtr<GdkPixbuf>& icon);

// Shows the node's accelerator beside the item and, where `realm` has an
// accelerator group, makes it trigger the item.
void show_accelerator(GtkWidget* item, const MenuNode& node, const Realm* realm);
void unbind_accelerator(GtkWidget* item, const Accelerator& accelerator, bool triggers,
                        const Realm* realm);

// Shows `count` of `parent`'s children from `position` in `shell`, at the same place.
void realise_children(GtkWidget* shell, const MenuNode& parent, std::size_t position,
                      std::size_t count, const Realm& realm);

// Fills an empty shell with `parent`'s children and keeps it in step with them.
void fill_shell(GtkWidget* shell, const std::shared_ptr<MenuNode>& parent, const Realm& realm);

}  // namespace platform
