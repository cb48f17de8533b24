// Keeping every widget that shows a menu node in step with the model.

#include "menu_model.h"
#include "menu_realise.h"

namespace platform {

// For each live shell showing `parent`, realises the `count` children that now sit from `position`
// in `parent->children`, using the realm that shell was filled for. A shell that carries no realm
// is skipped. Call this only after the model holds the new children, since realise_children reads
// them from there.
void widgets_inserted(const std::shared_ptr<MenuNode>& parent, std::size_t position,
                      std::size_t count) {
  for (const auto& shell : live_widgets(parent->shells)) {
    const Realm* realm = realm_of_shell(shell.get());
    if (!realm) continue;
    realise_children(shell.get(), *parent, position, count, *realm);
  }
}

// Destroys the widget at `position` in each live shell by widget order, so it relies on every
// shell holding its items in the model's order; a position past the end finds no item and does
// nothing.
void widgets_removed(MenuNode& parent, std::size_t position) {
  for (const auto& shell : live_widgets(parent.shells)) {
    GList* items = gtk_container_get_children(GTK_CONTAINER(shell.get()));
    auto* item = static_cast<GtkWidget*>(g_list_nth_data(items, static_cast<guint>(position)));
    g_list_free(items);
    if (item) gtk_widget_destroy(item);
  }
}

void widgets_text_changed(MenuNode& node) {
  for (const auto& item : live_widgets(node.widgets)) {
    if (GtkLabel* label = item_label(item.get())) gtk_label_set_text(label, node.text.c_str());
  }
}

void widgets_enabled_changed(MenuNode& node) {
  for (const auto& item : live_widgets(node.widgets)) gtk_widget_set_sensitive(item.get(), node.enabled);
}

void widgets_checked_changed(MenuNode& node) {
  // Setting a check item's state can activate it; while `syncing` is set the activation handler
  // ignores the node, so pushing the state sends no event and does not loop back here.
  node.syncing = true;
  for (const auto& item : live_widgets(node.widgets)) {
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item.get()), node.checked);
  }
  node.syncing = false;
}

void widgets_icon_changed(MenuNode& node) {
  for (const auto& item : live_widgets(node.widgets)) set_item_icon(item.get(), node.icon);
}

void widgets_accelerator_changed(MenuNode& node, const std::optional<Accelerator>& previous) {
  for (const auto& item : live_widgets(node.widgets)) {
    const Realm* realm = realm_of_item(item.get());
    // The old key is unbound before the new one is shown, so an item never stays bound to both.
    if (previous) unbind_accelerator(item.get(), *previous, node.accelerator_triggers, realm);
    show_accelerator(item.get(), node, realm);
  }
}
}  // namespace platform
