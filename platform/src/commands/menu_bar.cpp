// Menus as windows' menu bars: one per window, the application's on every
// window that has none of its own.

#include "internal.h"
#include "menu_model.h"
#include "menu_realise.h"
#include "platform/app.h"

namespace platform {
namespace {

// Destroys the bar if it still exists and takes its accelerator group off the window, so the old
// menu's keys stop working; either may already be gone.
void remove_menu_bar(MenuBarSlot& slot) {
  if (auto bar = slot.bar.lock()) gtk_widget_destroy(bar.get());
  if (auto window = slot.window.lock()) {
    gtk_window_remove_accel_group(GTK_WINDOW(window.get()), slot.accelerators.get());
  }
}

}  // namespace

void show_menu_bar(App& app, Window& window, const std::shared_ptr<MenuNode>& menu) {
  MenuState& state = menu_state(app);
  // Drops the slots of destroyed windows first, so `bars` does not keep growing as windows close.
  std::erase_if(state.bars, [](auto& entry) { return !entry.second.window.lock(); });
  // Each label has at most one bar; an existing one is removed before the new one is built.
  if (auto old = state.bars.find(window.label()); old != state.bars.end()) {
    remove_menu_bar(old->second);
    state.bars.erase(old);
  }
  auto accelerators = adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(window.gtk_window(), accelerators.get());
  GtkWidget* bar = gtk_menu_bar_new();
  // `fill_shell` gets its own reference to the group; the slot keeps the adopted one so
  // `remove_menu_bar` can detach it later.
  fill_shell(bar, menu, Realm{&app, window.label(), retain(accelerators.get())});
  gtk_box_pack_start(window.content_box(), bar, FALSE, FALSE, 0);
  // Moves the bar to the front of the content box, so it sits above whatever was packed there
  // before it.
  gtk_box_reorder_child(window.content_box(), bar, 0);
  gtk_widget_show(bar);
  state.bars.emplace(window.label(), MenuBarSlot{menu, WeakWidget(GTK_WIDGET(window.gtk_window())),
                                                 WeakWidget(bar), std::move(accelerators)});
}

void attach_app_menu(App& app, Window& window) {
  // Checks first so that a window opened before any menu exists does not create the menu state
  // just to find no application menu.
  if (!app.internals().contains<MenuState>()) return;
  if (auto menu = app.internals().get<MenuState>().app_menu) show_menu_bar(app, window, menu);
}

}  // namespace platform
