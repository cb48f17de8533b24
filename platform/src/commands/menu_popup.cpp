// Menus popped up in a window, at a point of its web view or at the pointer.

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

}  // namespace

Result<void> show_popup(App& app, Window& window, const std::shared_ptr<MenuNode>& menu,
                        std::optional<std::pair<double, double>> at) {
  GtkWidget* toplevel = GTK_WIDGET(window.gtk_window());
  GdkWindow* surface = gtk_widget_get_window(toplevel);
  if (!surface || !gtk_widget_get_mapped(toplevel)) {
    return fail("window `" + window.label() + "` is not shown, so no menu can pop up in it");
  }
  int x = 0;
  int y = 0;
  if (at) {
    gtk_widget_translate_coordinates(GTK_WIDGET(window.webview()), toplevel,
                                     static_cast<int>(at->first), static_cast<int>(at->second), &x,
                                     &y);
  } else {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
    gdk_window_get_device_position(surface, gdk_seat_get_pointer(seat), &x, &y, nullptr);
  }

  MenuState& state = menu_state(app);
  if (state.popup) {
    if (auto old = state.popup->lock()) gtk_widget_destroy(old.get());
  }
  GtkWidget* popup = gtk_menu_new();
  fill_shell(popup, menu, Realm{&app, window.label(), nullptr});
  gtk_menu_attach_to_widget(GTK_MENU(popup), toplevel, nullptr);
  state.popup.emplace(popup);

  const GdkRectangle spot{x, y, 1, 1};
  GdkEvent* trigger = popup_trigger(surface);
  gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &spot, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  return {};
}

}  // namespace platform
