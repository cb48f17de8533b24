// Realising the menu model as GTK widgets: one widget (tree) per place a node
// is shown, remembered on the node so that later changes reach it.

#include "menu_realise.h"

#include <algorithm>
#include <bit>
#include <ranges>

#include "image_resource.h"
#include "menu_actions.h"
#include "platform/app.h"

namespace platform {
namespace {

constexpr const char* kRealmKey = "platform-menu-realm";
constexpr const char* kLabelKey = "platform-menu-label";
constexpr const char* kImageKey = "platform-menu-image";

// Kept on every shell so that items added later know where they are.
void attach_realm(GtkWidget* shell, const Realm& realm) {
  g_object_set_data_full(G_OBJECT(shell), kRealmKey, new Realm(realm.copy()),
                         [](gpointer p) { delete static_cast<Realm*>(p); });
}

// Adds `widget` to a list, first dropping those that are gone once they may
// outnumber the live ones, so that a menu shown again and again keeps a list
// as long as what is on screen.
void remember(std::vector<WeakWidget>& widgets, GtkWidget* widget) {
  if (std::has_single_bit(widgets.size())) live_widgets(widgets);
  widgets.emplace_back(widget);
}

GtkImage* image_of(GtkWidget* item) {
  return static_cast<GtkImage*>(g_object_get_data(G_OBJECT(item), kImageKey));
}

// An item whose child is an icon beside an accelerator label.
GtkWidget* new_icon_item(const MenuNode& node) {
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
      if (node.action == MenuAction::separator) return gtk_separator_menu_item_new();
      [[fallthrough]];
    case MenuKind::menu:
    case MenuKind::submenu:
    case MenuKind::item:
      item = gtk_menu_item_new_with_label(node.text.c_str());
      break;
  }
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  // Labels show the accelerator they are given. One that followed the item's
  // accelerators would listen to the whole accelerator group, and every item
  // added or taken away would wake every such label: quadratic in a long menu.
  if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), nullptr);
  g_object_set_data(G_OBJECT(item), kLabelKey, label);
  return item;
}

// A label in a menu bar may show less than its whole text: one as wide as
// the window would otherwise make the window wider still.
void fit_to_bar(GtkWidget* item) {
  if (GtkLabel* label = item_label(item)) gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
}

// One widget (tree) showing `node` in the place `realm` describes. The
// recursion goes as deep as the submenus nest, which the model keeps shallow.
GtkWidget* realise(const std::shared_ptr<MenuNode>& node, const Realm& realm) {
  GtkWidget* item = new_item_widget(*node);
  gtk_widget_set_sensitive(item, node->enabled);
  if (node->kind == MenuKind::icon) set_item_icon(item, node->icon);
  show_accelerator(item, *node, &realm);
  gtk_widget_show_all(item);
  if (node->kind == MenuKind::submenu) {
    GtkWidget* submenu = gtk_menu_new();
    if (realm.accelerators) gtk_menu_set_accel_group(GTK_MENU(submenu), realm.accelerators.get());
    fill_shell(submenu, node, realm);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
  }
  connect_choice(item, *realm.app, node, realm.window_label);
  remember(node->widgets, item);
  return item;
}

}  // namespace

const Realm* realm_of_shell(GtkWidget* shell) {
  return static_cast<const Realm*>(g_object_get_data(G_OBJECT(shell), kRealmKey));
}

const Realm* realm_of_item(GtkWidget* item) {
  GtkWidget* shell = gtk_widget_get_parent(item);
  return shell ? realm_of_shell(shell) : nullptr;
}

std::vector<GPtr<GtkWidget>> live_widgets(std::vector<WeakWidget>& widgets) {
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

GtkLabel* item_label(GtkWidget* item) {
  return static_cast<GtkLabel*>(g_object_get_data(G_OBJECT(item), kLabelKey));
}

void set_item_icon(GtkWidget* item, const GPtr<GdkPixbuf>& icon) {
  GtkImage* image = image_of(item);
  if (!image) return;
  if (icon) {
    gtk_image_set_from_pixbuf(image, icon.get());
  } else {
    gtk_image_clear(image);
  }
}

void show_accelerator(GtkWidget* item, const MenuNode& node, const Realm* realm) {
  GtkLabel* label = item_label(item);
  if (!label || !GTK_IS_ACCEL_LABEL(label)) return;
  if (!node.accelerator) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), 0, GdkModifierType(0));
    return;
  }
  auto key = gtk_accelerator(*node.accelerator);
  if (!key) return;  // checked when the page set it
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key->first, key->second);
  if (node.accelerator_triggers && realm && realm->accelerators) {
    gtk_widget_add_accelerator(item, "activate", realm->accelerators.get(), key->first, key->second,
                               GtkAccelFlags(0));
  }
}

void unbind_accelerator(GtkWidget* item, const Accelerator& accelerator, bool triggers,
                        const Realm* realm) {
  if (!triggers || !realm || !realm->accelerators) return;
  if (auto key = gtk_accelerator(accelerator)) {
    gtk_widget_remove_accelerator(item, realm->accelerators.get(), key->first, key->second);
  }
}

// They go in last first, each at `position`: putting each after the one before
// walks GTK's list of items that far, which is quadratic in a long menu.
void realise_children(GtkWidget* shell, const MenuNode& parent, std::size_t position,
                      std::size_t count, const Realm& realm) {
  std::vector<GPtr<GtkWidget>> items;
  items.reserve(count);
  for (std::size_t i = position; i < position + count; ++i) {
    items.push_back(sink(realise(parent.children[i], realm)));
  }
  const bool in_bar = GTK_IS_MENU_BAR(shell);
  for (const auto& item : std::views::reverse(items)) {
    if (in_bar) fit_to_bar(item.get());
    gtk_menu_shell_insert(GTK_MENU_SHELL(shell), item.get(), static_cast<int>(position));
  }
}

void fill_shell(GtkWidget* shell, const std::shared_ptr<MenuNode>& parent, const Realm& realm) {
  attach_realm(shell, realm);
  realise_children(shell, *parent, 0, parent->children.size(), realm);
  remember(parent->shells, shell);
}

GPtr<GdkPixbuf> menu_icon(const Image& image) {
  int size = 16;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
  auto pixbuf = pixbuf_of(image);
  const double scale = static_cast<double>(size) / std::max(image.width, image.height);
  const int width = std::max(1, static_cast<int>(image.width * scale));
  const int height = std::max(1, static_cast<int>(image.height * scale));
  return adopt(gdk_pixbuf_scale_simple(pixbuf.get(), width, height, GDK_INTERP_BILINEAR));
}

MenuState& menu_state(App& app) {
  if (!app.internals().contains<MenuState>()) app.internals().manage<MenuState>();
  return app.internals().get<MenuState>();
}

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
}  // namespace platform
