// The widget side of menus: realising the model as GTK menu bars and menus,
// keeping every realisation in step, and running what the user chooses.

#include <webkit2/webkit2.h>

#include <algorithm>
#include <bit>
#include <ranges>

#include "about_dialog.h"
#include "image_resource.h"
#include "internal.h"
#include "menu_model.h"
#include "platform/app.h"
#include "platform/events.h"
#include "platform/fatal.h"

namespace platform {
namespace {

// The name of the event that choosing a page's item sends, with its id.
constexpr std::string_view kMenuEvent = "platform://menu-event";

// Keys for data hung on widgets: the realm on each shell, and the label and image on each item, so
// later updates reach them without walking the item's children.
constexpr const char* kRealmKey = "platform-menu-realm";
constexpr const char* kLabelKey = "platform-menu-label";
constexpr const char* kImageKey = "platform-menu-image";

// Where a widget tree of a menu lives: its application, the window whose
// actions its predefined items perform, and (for menu bars) the window's
// accelerator group that makes accelerators trigger.
struct Realm {
  // Not owned. The window is named by label and looked up on each use, so a window closed since
  // realising yields null rather than a dangling pointer. The group is null for popups, whose
  // accelerators are only shown.
  App* app;
  std::string window_label;
  GPtr<GtkAccelGroup> accelerators;

  // The copy takes its own reference to the group through retain, so it can be stored on a shell
  // apart from the realm it came from.
  Realm copy() const {
    return Realm{app, window_label, accelerators ? retain(accelerators.get()) : nullptr};
  }
};

// Kept on every shell so that items added later know where they are.
void attach_realm(GtkWidget* shell, const Realm& realm) {
  // The shell owns this heap copy: GLib runs the deleter when the key is set again or the shell is
  // finalised.
  g_object_set_data_full(G_OBJECT(shell), kRealmKey, new Realm(realm.copy()),
                         [](gpointer p) { delete static_cast<Realm*>(p); });
}

// Null for a shell fill_shell never set up; the pointer is valid only while the shell lives.
const Realm* realm_of_shell(GtkWidget* shell) {
  return static_cast<const Realm*>(g_object_get_data(G_OBJECT(shell), kRealmKey));
}

// An item not yet placed in a shell, or already taken out, has no parent and so no realm;
// accelerator calls then act as if there were no group.
const Realm* realm_of_item(GtkWidget* item) {
  GtkWidget* shell = gtk_widget_get_parent(item);
  return shell ? realm_of_shell(shell) : nullptr;
}

// The live widgets of a list, dropping those that are gone.
std::vector<GPtr<GtkWidget>> live(std::vector<WeakWidget>& widgets) {
  // One pass over the whole list, keeping the survivors in their order.
  std::vector<GPtr<GtkWidget>> alive;
  std::vector<WeakWidget> kept;
  for (WeakWidget& weak : widgets) {
    if (auto widget = weak.lock()) {
      alive.push_back(std::move(widget));
      kept.push_back(std::move(weak));
    }
  }
  widgets = std::move(kept);
  return alive;
}

// Adds `widget` to a list, first dropping those that are gone once they may
// outnumber the live ones, so that a menu shown again and again keeps a list
// as long as what is on screen.
void remember(std::vector<WeakWidget>& widgets, GtkWidget* widget) {
  // Prunes when the size is 1, 2, 4, 8 and so on (never at 0). With 8 entries it prunes; if 3
  // survive, the next prune comes at 4, so pruning costs a constant amount per add on average.
  if (std::has_single_bit(widgets.size())) live(widgets);
  widgets.emplace_back(widget);
}

// Null once the window is gone; every action below allows for that.
Window* realm_window(App& app, const std::string& label) { return app.window(label); }

// Runs a WebKit editing command in the window's web view; with no window nothing happens.
void edit(Window* window, const char* command) {
  if (window) webkit_web_view_execute_editing_command(window->webview(), command);
}

// The GDK window exists only once the widget is realised; an unrealised window counts as having no
// state flag.
bool window_state_has(GtkWindow* window, GdkWindowState flag) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk && (gdk_window_get_state(gdk) & flag);
}

// Carries out a predefined item's action for the window named `window_label`. Window actions do
// nothing without a window; maximise and fullscreen toggle the current state; quit goes to the
// app; about opens with a null parent when no window is found.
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
      if (gtk_window_is_maximized(gtk)) {
        gtk_window_unmaximize(gtk);
      } else {
        gtk_window_maximize(gtk);
      }
      return;
    case MenuAction::fullscreen:
      if (!gtk) return;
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
      return show_about(app, gtk);
  }
}

// What an item's activation needs to know; freed with the signal connection.
struct ItemLink {
  // The node is weak so widgets do not keep their node alive; an activation after the node is
  // freed does nothing.
  App* app;
  std::weak_ptr<MenuNode> node;
  std::string window_label;
};

// Handles each realised item's activate signal inside fatal_boundary. Menus and submenus do
// nothing and predefined items run their action, both without an event; check items copy the
// widget's state into the model and push it to every other widget showing the node; check, item
// and icon kinds then send kMenuEvent with the node's id.
void on_item_activated(GtkMenuItem* widget, ItemLink* link) {
  fatal_boundary([&] {
    auto node = link->node.lock();
    // `syncing` is set while widgets_checked_changed pushes state, so activations it causes are
    // not taken as the user's choice.
    if (!node || node->syncing) return;
    switch (node->kind) {
      case MenuKind::menu:
      case MenuKind::submenu:
        return;  // opening a submenu is not a choice
      case MenuKind::predefined:
        return perform(*link->app, link->window_label, node->action);
      case MenuKind::check:
        // The widget's state is taken as the new value; widgets_checked_changed then brings every
        // widget showing this node into line, this one included.
        node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
        widgets_checked_changed(*node);
        break;
      case MenuKind::item:
      case MenuKind::icon:
        break;
    }
    emit_event(*link->app, kMenuEvent, node->id);
  });
}

// Null for separators, which have no label child.
GtkLabel* label_of(GtkWidget* item) {
  return static_cast<GtkLabel*>(g_object_get_data(G_OBJECT(item), kLabelKey));
}

GtkImage* image_of(GtkWidget* item) {
  return static_cast<GtkImage*>(g_object_get_data(G_OBJECT(item), kImageKey));
}

// Only icon items carry an image, so on any other item this does nothing; a null icon clears the
// image.
void set_icon(GtkWidget* item, const GPtr<GdkPixbuf>& icon) {
  GtkImage* image = image_of(item);
  if (!image) return;
  if (icon) {
    gtk_image_set_from_pixbuf(image, icon.get());
  } else {
    gtk_image_clear(image);
  }
}

// An item whose child is an icon beside an accelerator label.
GtkWidget* new_icon_item(const MenuNode& node) {
  // The image keeps its size and the label takes the rest of the row, aligned left. Both are
  // recorded on the item so icon, text and accelerator updates find them.
  GtkWidget* item = gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* image = gtk_image_new();
  GtkWidget* label = gtk_accel_label_new(node.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);
  g_object_set_data(G_OBJECT(item), kImageKey, image);
  g_object_set_data(G_OBJECT(item), kLabelKey, label);
  return item;
}

// Builds the bare widget for a node's kind: check items start in the model's state, a predefined
// separator becomes a separator with no label, and every other kind becomes a plain labelled item.
// Submenus get their menu later, in realise.
GtkWidget* new_item_widget(const MenuNode& node) {
  GtkWidget* item = nullptr;
  switch (node.kind) {
    case MenuKind::check:
      item = gtk_check_menu_item_new_with_label(node.text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
      break;
    case MenuKind::icon:
      return new_icon_item(node);
    case MenuKind::predefined:
      // Other predefined actions show their text like a plain item.
      if (node.action == MenuAction::separator) return gtk_separator_menu_item_new();
      [[fallthrough]];
    case MenuKind::menu:
    case MenuKind::submenu:
    case MenuKind::item:
      item = gtk_menu_item_new_with_label(node.text.c_str());
      break;
  }
  // For the labelled items this is the accelerator label that the new_with_label call made.
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  // Labels show the accelerator they are given. One that followed the item's
  // accelerators would listen to the whole accelerator group, and every item
  // added or taken away would wake every such label: quadratic in a long menu.
  if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), nullptr);
  g_object_set_data(G_OBJECT(item), kLabelKey, label);
  return item;
}

// Clears the shown accelerator when the node has none, otherwise converts it and shows it. It is
// bound to the realm's group only when the node asks for it to trigger and the realm has a group,
// which only menu bars supply; popups just display it.
void show_accelerator(GtkWidget* item, const MenuNode& node, const Realm* realm) {
  GtkLabel* label = label_of(item);
  if (!label || !GTK_IS_ACCEL_LABEL(label)) return;
  if (!node.accelerator) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), 0, GdkModifierType(0));
    return;
  }
  auto key = gtk_accelerator(*node.accelerator);
  // An accelerator that fails to convert leaves the label as it was.
  if (!key) return;  // checked when the page set it
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key->first, key->second);
  if (node.accelerator_triggers && realm && realm->accelerators) {
    gtk_widget_add_accelerator(item, "activate", realm->accelerators.get(), key->first, key->second,
                               GtkAccelFlags(0));
  }
}

void unbind_accelerator(GtkWidget* item, const Accelerator& accelerator, bool triggers,
                        const Realm* realm) {
  // Same conditions as the binding in show_accelerator, so only a binding that could have been
  // made is removed.
  if (!triggers || !realm || !realm->accelerators) return;
  if (auto key = gtk_accelerator(accelerator)) {
    gtk_widget_remove_accelerator(item, realm->accelerators.get(), key->first, key->second);
  }
}

// Declared ahead because realise and fill_shell call each other for submenus.
void fill_shell(GtkWidget* shell, const std::shared_ptr<MenuNode>& parent, const Realm& realm);

// One widget (tree) showing `node` in the place `realm` describes. The
// recursion goes as deep as the submenus nest, which the model keeps shallow.
GtkWidget* realise(const std::shared_ptr<MenuNode>& node, const Realm& realm) {
  // Sensitivity, icon and accelerator are set before show_all; the submenu is attached afterwards,
  // so show_all covers only the item's own children.
  GtkWidget* item = new_item_widget(*node);
  gtk_widget_set_sensitive(item, node->enabled);
  if (node->kind == MenuKind::icon) set_icon(item, node->icon);
  show_accelerator(item, *node, &realm);
  gtk_widget_show_all(item);
  if (node->kind == MenuKind::submenu) {
    GtkWidget* submenu = gtk_menu_new();
    // Submenus share the bar's group, so accelerators of nested items trigger as well; fill_shell
    // recurses with the same realm.
    if (realm.accelerators) gtk_menu_set_accel_group(GTK_MENU(submenu), realm.accelerators.get());
    fill_shell(submenu, node, realm);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
  }
  // Each widget gets its own ItemLink, freed by the destroy notify when the handler is
  // disconnected or the item is finalised.
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_item_activated),
      new ItemLink{realm.app, node, realm.window_label},
      [](gpointer link, GClosure*) { delete static_cast<ItemLink*>(link); }, GConnectFlags{});
  // Recorded on the node so later widgets_* updates reach this widget; destroyed items drop out on
  // the next prune.
  remember(node->widgets, item);
  return item;
}

// Shows `count` of `parent`'s children from `position` in `shell`, at the same
// place. They go in last first, each at `position`: putting each after the
// one before walks GTK's list of items that far, which is quadratic in a long menu.
void realise_children(GtkWidget* shell, const MenuNode& parent, std::size_t position,
                      std::size_t count, const Realm& realm) {
  std::vector<GPtr<GtkWidget>> items;
  items.reserve(count);
  for (std::size_t i = position; i < position + count; ++i) {
    // Requires position + count to be no more than parent.children.size().
    items.push_back(sink(realise(parent.children[i], realm)));
  }
  // Worked example: position 2 and items A B C. C goes in at 2, then B at 2 pushes C to 3, then A
  // at 2, giving A B C at 2, 3 and 4.
  for (const auto& item : std::views::reverse(items)) {
    gtk_menu_shell_insert(GTK_MENU_SHELL(shell), item.get(), static_cast<int>(position));
  }
}

// The realm is kept on the shell so widgets_inserted can realise later children there, and the
// shell is recorded on the parent so inserts and removals reach it.
void fill_shell(GtkWidget* shell, const std::shared_ptr<MenuNode>& parent, const Realm& realm) {
  attach_realm(shell, realm);
  realise_children(shell, *parent, 0, parent->children.size(), realm);
  remember(parent->shells, shell);
}

// Each half runs only if its widget still exists: the bar is destroyed, and its group is taken off
// the window.
void remove_menu_bar(MenuBarSlot& slot) {
  if (auto bar = slot.bar.lock()) gtk_widget_destroy(bar.get());
  if (auto window = slot.window.lock()) {
    gtk_window_remove_accel_group(GTK_WINDOW(window.get()), slot.accelerators.get());
  }
}

// A stand-in for the click that would normally open a popup, which GTK wants
// in order to place the menu and take the pointer.
GdkEvent* popup_trigger(GdkWindow* window) {
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free drops a reference on the event's window, so one is taken here to balance it.
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.button = GDK_BUTTON_SECONDARY;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  gdk_event_set_device(event, gdk_seat_get_pointer(seat));
  return event;
}

}  // namespace

// Scales so the longer side equals the menu icon size (16 if the lookup leaves it), keeping the
// aspect. Worked example: 64×32 gives scale 0.25 and 16×8; 100×1 gives 16×0.16, raised to 16×1.
GPtr<GdkPixbuf> menu_icon(const Image& image) {
  int size = 16;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
  auto pixbuf = pixbuf_of(image);
  const double scale = static_cast<double>(size) / std::max(image.width, image.height);
  const int width = std::max(1, static_cast<int>(image.width * scale));
  const int height = std::max(1, static_cast<int>(image.height * scale));
  return adopt(gdk_pixbuf_scale_simple(pixbuf.get(), width, height, GDK_INTERP_BILINEAR));
}

// Created on first use; later calls return the same state.
MenuState& menu_state(App& app) {
  if (!app.internals().contains<MenuState>()) app.internals().manage<MenuState>();
  return app.internals().get<MenuState>();
}

// An unknown key name gives GDK_KEY_VoidSymbol; alt maps to GDK_MOD1_MASK. It fails for an unknown
// name or a combination GTK does not accept as an accelerator.
Result<std::pair<guint, GdkModifierType>> gtk_accelerator(const Accelerator& accelerator) {
  const guint key = gdk_keyval_from_name(accelerator.key.c_str());
  int modifiers = 0;
  if (accelerator.control) modifiers |= GDK_CONTROL_MASK;
  if (accelerator.shift) modifiers |= GDK_SHIFT_MASK;
  if (accelerator.alt) modifiers |= GDK_MOD1_MASK;
  if (accelerator.super) modifiers |= GDK_SUPER_MASK;
  const auto mask = GdkModifierType(modifiers);
  if (key == GDK_KEY_VoidSymbol || !gtk_accelerator_valid(key, mask)) {
    return fail("the key `" + accelerator.key + "` with these modifiers cannot be an accelerator");
  }
  return std::pair{key, mask};
}

// Replaces any bar already in this window. Each bar gets a new accelerator group added to the
// window; the bar is packed into the content box and then moved to its start. The slot keeps the
// menu, weak references to window and bar, and the group, so remove_menu_bar can undo both.
void show_menu_bar(App& app, Window& window, const std::shared_ptr<MenuNode>& menu) {
  MenuState& state = menu_state(app);
  // Slots of closed windows go first, so a new window reusing a label never meets a stale slot.
  std::erase_if(state.bars, [](auto& entry) { return !entry.second.window.lock(); });
  if (auto old = state.bars.find(window.label()); old != state.bars.end()) {
    remove_menu_bar(old->second);
    state.bars.erase(old);
  }
  auto accelerators = adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(window.gtk_window(), accelerators.get());
  GtkWidget* bar = gtk_menu_bar_new();
  // retain gives the realm its own reference, while `accelerators` is moved into the slot.
  fill_shell(bar, menu, Realm{&app, window.label(), retain(accelerators.get())});
  gtk_box_pack_start(window.content_box(), bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(window.content_box(), bar, 0);
  gtk_widget_show(bar);
  state.bars.emplace(window.label(), MenuBarSlot{menu, WeakWidget(GTK_WIDGET(window.gtk_window())),
                                                 WeakWidget(bar), std::move(accelerators)});
}

// Needs the window realised and mapped. `at` is in web view coordinates and is truncated and
// translated to the toplevel; without it the pointer's position is used. Only one popup exists at
// a time, and its realm has no group, so its accelerators are only shown.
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

  // A 1×1 rectangle at the point, with the menu's top left placed on it.
  const GdkRectangle spot{x, y, 1, 1};
  GdkEvent* trigger = popup_trigger(surface);
  gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &spot, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  return {};
}

// Only one about dialog per app: an open one is brought forward; otherwise one is built, destroyed
// on any response and held weakly.
void show_about(App& app, GtkWindow* parent) {
  MenuState& state = menu_state(app);
  if (state.about) {
    if (auto open = state.about->lock()) {
      gtk_window_present(GTK_WINDOW(open.get()));
      return;
    }
  }
  GtkAboutDialog* dialog = build_about_dialog(app.context(), parent);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  state.about.emplace(GTK_WIDGET(dialog));
  gtk_widget_show(GTK_WIDGET(dialog));
}

// Realises the new children in every live shell of `parent`, each with the realm that shell was
// filled for.
void widgets_inserted(const std::shared_ptr<MenuNode>& parent, std::size_t position,
                      std::size_t count) {
  for (const auto& shell : live(parent->shells)) {
    const Realm* realm = realm_of_shell(shell.get());
    if (!realm) continue;
    realise_children(shell.get(), *parent, position, count, *realm);
  }
}

// Destroys the widget at `position` in each live shell; relies on widget order matching the model.
void widgets_removed(MenuNode& parent, std::size_t position) {
  for (const auto& shell : live(parent.shells)) {
    GList* items = gtk_container_get_children(GTK_CONTAINER(shell.get()));
    auto* item = static_cast<GtkWidget*>(g_list_nth_data(items, static_cast<guint>(position)));
    g_list_free(items);
    if (item) gtk_widget_destroy(item);
  }
}

// Separators have no label and are skipped.
void widgets_text_changed(MenuNode& node) {
  for (const auto& item : live(node.widgets)) {
    if (GtkLabel* label = label_of(item.get())) gtk_label_set_text(label, node.text.c_str());
  }
}

void widgets_enabled_changed(MenuNode& node) {
  for (const auto& item : live(node.widgets)) gtk_widget_set_sensitive(item.get(), node.enabled);
}

// The `syncing` guard keeps activations caused by setting the state from being sent as choices.
void widgets_checked_changed(MenuNode& node) {
  node.syncing = true;
  for (const auto& item : live(node.widgets)) {
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item.get()), node.checked);
  }
  node.syncing = false;
}

void widgets_icon_changed(MenuNode& node) {
  for (const auto& item : live(node.widgets)) set_icon(item.get(), node.icon);
}

// Each item is rebound in its own shell's group: the old key is removed, then the new one is shown
// and bound.
void widgets_accelerator_changed(MenuNode& node, const std::optional<Accelerator>& previous) {
  for (const auto& item : live(node.widgets)) {
    const Realm* realm = realm_of_item(item.get());
    if (previous) unbind_accelerator(item.get(), *previous, node.accelerator_triggers, realm);
    show_accelerator(item.get(), node, realm);
  }
}

void attach_app_menu(App& app, Window& window) {
  // Checks before get so that a window opened before any menu exists creates no menu state; an app
  // menu set later is shown as a bar in this window.
  if (!app.internals().contains<MenuState>()) return;
  if (auto menu = app.internals().get<MenuState>().app_menu) show_menu_bar(app, window, menu);
}

}  // namespace platform
