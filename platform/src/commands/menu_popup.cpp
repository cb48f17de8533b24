// Menus popped up in a window, at a point of its web view or at the pointer.
// Requests are only recorded; the latest is built when the main loop is idle,
// so that a burst of them is not built one after another.

#include "menu_model.h"
#include "menu_realise.h"
#include "platform/app.h"

namespace platform {
namespace {

// A stand-in for the click that would normally open a popup, which GTK wants
// in order to place the menu and take the pointer.
GdkEvent* popup_trigger(GdkWindow* window) {
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.button = GDK_BUTTON_SECONDARY;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  gdk_event_set_device(event, gdk_seat_get_pointer(seat));
  return event;
}

bool is_shown(Window& window) {
  GtkWidget* toplevel = GTK_WIDGET(window.gtk_window());
  return gtk_widget_get_window(toplevel) && gtk_widget_get_mapped(toplevel);
}

// The point in the toplevel's coordinates where the popup goes.
GdkRectangle popup_spot(Window& window, const PopupSpot& at) {
  GtkWidget* toplevel = GTK_WIDGET(window.gtk_window());
  GdkRectangle spot{0, 0, 1, 1};
  if (at) {
    gtk_widget_translate_coordinates(GTK_WIDGET(window.webview()), toplevel, at->first, at->second,
                                     &spot.x, &spot.y);
  } else {
    GdkWindow* surface = gtk_widget_get_window(toplevel);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
    gdk_window_get_device_position(surface, gdk_seat_get_pointer(seat), &spot.x, &spot.y, nullptr);
  }
  return spot;
}

void close_shown_popup(MenuState& state) {
  if (!state.popup) return;
  if (auto old = state.popup->lock()) gtk_widget_destroy(old.get());
  state.popup.reset();
}

void show_popup(App& app, Window& window, const std::shared_ptr<MenuNode>& menu,
                const PopupSpot& at) {
  MenuState& state = menu_state(app);
  GtkWidget* toplevel = GTK_WIDGET(window.gtk_window());
  GdkWindow* surface = gtk_widget_get_window(toplevel);
  const GdkRectangle spot = popup_spot(window, at);
  GtkWidget* popup = gtk_menu_new();
  fill_shell(popup, menu, Realm{&app, window.label(), nullptr});
  gtk_menu_attach_to_widget(GTK_MENU(popup), toplevel, nullptr);
  state.popup.emplace(popup);

  GdkEvent* trigger = popup_trigger(surface);
  gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &spot, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
}

// The window a pending popup was asked for, if it is still there and shown.
Window* window_of(App& app, const PendingPopup& pending) {
  Window* window = app.window(pending.window_label);
  auto asked = pending.window.lock();
  if (!window || !asked || GTK_WIDGET(window->gtk_window()) != asked.get()) return nullptr;
  return is_shown(*window) ? window : nullptr;
}

// Builds the latest request, unless its menu or window went away meanwhile.
void build_pending_popup(App& app) {
  MenuState& state = menu_state(app);
  if (!state.pending_popup) return;
  const PendingPopup pending = std::move(*state.pending_popup);
  state.pending_popup.reset();
  auto menu = pending.menu.lock();
  Window* window = window_of(app, pending);
  if (menu && window) show_popup(app, *window, menu, pending.at);
}

}  // namespace

Result<void> request_popup(App& app, Window& window, const std::shared_ptr<MenuNode>& menu,
                           PopupSpot at) {
  if (!is_shown(window)) {
    return fail("window `" + window.label() + "` is not shown, so no menu can pop up in it");
  }
  MenuState& state = menu_state(app);
  close_shown_popup(state);
  state.pending_popup =
      PendingPopup{menu, window.label(), WeakWidget(GTK_WIDGET(window.gtk_window())), at};
  // The App outlives its menu state, and with it this call.
  state.popup_build.schedule([&app] { build_pending_popup(app); });
  return {};
}

}  // namespace platform
