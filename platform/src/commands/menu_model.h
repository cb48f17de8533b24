#pragma once
// Menus as pages build them: a tree of nodes that is the truth, shown as GTK
// widgets wherever it is on screen (one widget tree per window's menu bar or
// per popup) and kept in step with the tree on every change.

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accelerator.h"
#include "idle_once.h"
#include "platform/gobject.h"
#include "platform/image.h"
#include "platform/resources.h"
#include "platform/result.h"

namespace platform {

class App;
class Window;

enum class MenuKind { menu, submenu, item, check, icon, predefined };

// What a predefined item does when chosen.
enum class MenuAction {
  separator,
  copy,
  cut,
  paste,
  select_all,
  undo,
  redo,
  minimize,
  maximize,
  fullscreen,
  close_window,
  quit,
  about,
};

// A reference to a widget that does not keep it alive.
class WeakWidget {
 public:
  explicit WeakWidget(GtkWidget* widget) : ref_(std::make_unique<GWeakRef>()) {
    g_weak_ref_init(ref_.get(), widget);
  }
  WeakWidget(WeakWidget&&) noexcept = default;
  WeakWidget& operator=(WeakWidget&& other) noexcept {
    if (this != &other) {
      clear();
      ref_ = std::move(other.ref_);
    }
    return *this;
  }
  ~WeakWidget() { clear(); }

  // A reference for as long as the caller needs it, or null once it is gone.
  GPtr<GtkWidget> lock() const {
    return GPtr<GtkWidget>(ref_ ? static_cast<GtkWidget*>(g_weak_ref_get(ref_.get())) : nullptr);
  }

 private:
  void clear() {
    if (ref_) g_weak_ref_clear(ref_.get());
  }
  std::unique_ptr<GWeakRef> ref_;
};

// What a menu's tree holds: its entries, counting a submenu's once for every
// place it is in, and how deep its submenus nest (0 without any).
struct MenuSize {
  std::uint64_t entries = 0;
  std::uint64_t nesting = 0;
};

// One menu, submenu or item. Menus hold their items, so an item stays in its
// menus after the page releases its resource id.
struct MenuNode : Resource {
  MenuKind kind = MenuKind::item;
  std::string id;  // the page's name for it, carried by its menu events
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  // Whether the accelerator triggers the item or is only shown beside it (the
  // edit items leave their keys to the web view).
  bool accelerator_triggers = true;
  // Icon items' icon, scaled to menu size once rather than at every place it
  // is shown; null for none.
  GPtr<GdkPixbuf> icon;
  MenuAction action = MenuAction::separator;        // predefined items only
  std::vector<std::shared_ptr<MenuNode>> children;  // menus and submenus only
  // The menus holding it, once for each place it has in them (they hold it,
  // not the reverse), and the size of its tree, kept up to date as they change.
  std::vector<std::weak_ptr<MenuNode>> holders;
  MenuSize size;

  // The resource id the page knows it by, while it is in the table.
  std::optional<ResourceId> rid;
  // Where it is on screen: the items showing it, and the shells (menu bars,
  // menus) listing its children in order.
  std::vector<WeakWidget> widgets;
  std::vector<WeakWidget> shells;
  // Set while the widgets are brought in step, so that doing so is not taken
  // for the user choosing the item.
  bool syncing = false;
};

// A window's menu bar and the accelerator group it brought.
struct MenuBarSlot {
  std::shared_ptr<MenuNode> menu;
  WeakWidget window;
  WeakWidget bar;
  GPtr<GtkAccelGroup> accelerators;
};

// Where a popup is asked for in the web view's coordinates; none for at the pointer.
using PopupSpot = std::optional<std::pair<int, int>>;

// A popup asked for and not yet built: only the latest is, once the main loop
// is idle, so that a burst of requests costs one popup.
struct PendingPopup {
  std::weak_ptr<MenuNode> menu;
  std::string window_label;
  WeakWidget window;  // the window the label named when it was asked for
  PopupSpot at;
};

// The menus of one application.
struct MenuState {
  std::shared_ptr<MenuNode> app_menu;  // on every window, also windows opened later
  std::map<std::string, MenuBarSlot, std::less<>> bars;  // by window label
  std::optional<WeakWidget> popup;
  std::optional<PendingPopup> pending_popup;
  IdleOnce popup_build;
  std::optional<WeakWidget> about;
  std::uint64_t generated_ids = 0;
};

// The application's menu state, made on first use.
MenuState& menu_state(App& app);

// The GTK form of an accelerator, or why this desktop can't use it.
Result<std::pair<guint, GdkModifierType>> gtk_accelerator(const Accelerator& accelerator);

// `image` as menus show icons: scaled to their icon size.
GPtr<GdkPixbuf> menu_icon(const Image& image);

// Puts `menu` on `window` as its menu bar, replacing the one it had.
void show_menu_bar(App& app, Window& window, const std::shared_ptr<MenuNode>& menu);

// Asks for `menu` to pop up in `window`, at `at` or else at the pointer,
// replacing any popup shown or asked for before. Refused when the window is
// not shown; built once the main loop is idle.
Result<void> request_popup(App& app, Window& window, const std::shared_ptr<MenuNode>& menu,
                           PopupSpot at);

// Shows the About dialog of the application, or brings it to the front.
void show_about(App& app, GtkWindow* parent);

// Bring the widgets in step after the model changed.
void widgets_inserted(const std::shared_ptr<MenuNode>& parent, std::size_t position,
                      std::size_t count);
void widgets_removed(MenuNode& parent, std::size_t position);
void widgets_text_changed(MenuNode& node);
void widgets_enabled_changed(MenuNode& node);
void widgets_checked_changed(MenuNode& node);
void widgets_icon_changed(MenuNode& node);
void widgets_accelerator_changed(MenuNode& node, const std::optional<Accelerator>& previous);

}  // namespace platform
