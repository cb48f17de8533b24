// Running what the user chooses in a menu, and the About dialog.

#include "menu_actions.h"

#include <webkit2/webkit2.h>

#include "about_dialog.h"
#include "platform/app.h"
#include "platform/events.h"
#include "platform/fatal.h"

namespace platform {
namespace {

// The name of the event that choosing a page's item sends, with its id.
constexpr std::string_view kMenuEvent = "platform://menu-event";

// Returns null once no window has this label; `perform` then makes every window action do nothing,
// while quit and about still run.
Window* realm_window(App& app, const std::string& label) { return app.window(label); }

// Runs a WebKit editing command in the window's web view; with no window it does nothing.
void edit(Window* window, const char* command) {
  if (window) webkit_web_view_execute_editing_command(window->webview(), command);
}

// Reads the state from the widget's GdkWindow and answers false while the widget has none yet.
bool window_state_has(GtkWindow* window, GdkWindowState flag) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk && (gdk_window_get_state(gdk) & flag);
}

// Looks the window up by label each time an item is chosen, so a window closed after its menu was
// built finds nothing here.
void perform(App& app, const std::string& window_label, MenuAction action) {
  Window* window = realm_window(app, window_label);
  GtkWindow* gtk = window ? window->gtk_window() : nullptr;
  switch (action) {
    case MenuAction::separator:
      return;
    case MenuAction::copy:
      return edit(window, WEBKIT_EDITING_COMMAND_COPY);
    case MenuAction::cut:
      return edit(window, WEBKIT_EDITING_COMMAND_CUT);
    case MenuAction::paste:
      return edit(window, WEBKIT_EDITING_COMMAND_PASTE);
    case MenuAction::select_all:
      return edit(window, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case MenuAction::undo:
      return edit(window, WEBKIT_EDITING_COMMAND_UNDO);
    case MenuAction::redo:
      return edit(window, WEBKIT_EDITING_COMMAND_REDO);
    case MenuAction::minimize:
      if (gtk) gtk_window_iconify(gtk);
      return;
    case MenuAction::maximize:
      if (!gtk) return;
      // Maximize toggles: a maximized window is restored, any other one is maximized.
      if (gtk_window_is_maximized(gtk)) {
        gtk_window_unmaximize(gtk);
      } else {
        gtk_window_maximize(gtk);
      }
      return;
    case MenuAction::fullscreen:
      if (!gtk) return;
      // Full screen toggles the same way, judged by the GDK window state.
      if (window_state_has(gtk, GDK_WINDOW_STATE_FULLSCREEN)) {
        gtk_window_unfullscreen(gtk);
      } else {
        gtk_window_fullscreen(gtk);
      }
      return;
    case MenuAction::close_window:
      if (gtk) gtk_window_close(gtk);
      return;
    case MenuAction::quit:
      return app.request_exit();
    case MenuAction::about:
      // `gtk` may be null here, giving the About dialog no parent.
      return show_about(app, gtk);
  }
}

// What an item's activation needs to know; freed with the signal connection.
struct ItemLink {
  App* app;
  // Weak, so the signal connection does not keep the node alive; once the node is gone, activation
  // finds nothing and does nothing.
  std::weak_ptr<MenuNode> node;
  // A label rather than a Window pointer, so `perform` finds whichever window has this label when
  // the item is chosen.
  std::string window_label;
};

void on_item_activated(GtkMenuItem* widget, ItemLink* link) {
  fatal_boundary([&] {
    auto node = link->node.lock();
    // Activations that arrive while the widgets are being synced are dropped, as are those of a
    // node already freed.
    if (!node || node->syncing) return;
    switch (node->kind) {
      case MenuKind::menu:
      case MenuKind::submenu:
        return;  // opening a submenu is not a choice
      case MenuKind::predefined:
        // Predefined items act and return before the event below, so the page never hears of them.
        return perform(*link->app, link->window_label, node->action);
      case MenuKind::check:
        // Copies the widget's new state into the node; `widgets_checked_changed` then brings the
        // node's other widgets, in other menu bars or popups, to the same state.
        node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
        widgets_checked_changed(*node);
        break;
      case MenuKind::item:
      case MenuKind::icon:
        break;
    }
    // Reached by plain, icon and check items; the event carries the page's id for the node.
    emit_event(*link->app, kMenuEvent, node->id);
  });
}

}  // namespace

void connect_choice(GtkWidget* item, App& app, const std::shared_ptr<MenuNode>& node,
                    const std::string& window_label) {
  // Each connection gets its own ItemLink, deleted by the destroy notify when the handler is
  // disconnected or the widget is finalized.
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_item_activated), new ItemLink{&app, node, window_label},
      [](gpointer link, GClosure*) { delete static_cast<ItemLink*>(link); }, GConnectFlags{});
}

void show_about(App& app, GtkWindow* parent) {
  MenuState& state = menu_state(app);
  // An About dialog that still exists is brought to the front instead of opening a second one.
  if (state.about) {
    if (auto open = state.about->lock()) {
      gtk_window_present(GTK_WINDOW(open.get()));
      return;
    }
  }
  GtkAboutDialog* dialog = build_about_dialog(app.context(), parent);
  // Any response, the close button included, destroys the dialog; the weak reference then locks to
  // null and the next call builds a new one.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  // Only a weak reference is stored, so GTK alone decides how long the dialog lives.
  state.about.emplace(GTK_WIDGET(dialog));
  gtk_widget_show(GTK_WIDGET(dialog));
}

}  // namespace platform
