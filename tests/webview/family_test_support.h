#pragma once
// Calling a command family's handler the way the bridge does, from a page of
// the application's own origin in a given window, and reading the GTK state
// that menus leave in a window.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/commands.h"

namespace support {

// Calls `handler` for `family` as a page of the own origin shown in `window`.
class FamilyCaller {
 public:
  FamilyCaller(platform::App& app, platform::Window* window, std::string family,
               platform::CommandHandler handler)
      : app_(app), window_(window), family_(std::move(family)), handler_(handler) {}

  platform::Result<nlohmann::json> operator()(std::string_view command,
                                              const nlohmann::json& args) const {
    platform::Invocation call{
        app_,
        family_,
        command,
        args,
        {},
        platform::Caller{window_, window_->label(), window_->webview_label(),
                         "shellapp://bundle/index.html", true, {}},
    };
    return handler_(call);
  }

  // The call's value; a failed call fails the test and gives null.
  nlohmann::json ok(std::string_view command, const nlohmann::json& args) const {
    auto result = (*this)(command, args);
    EXPECT_TRUE(result) << command << " " << args.dump() << ": " << result.error().text;
    return result ? *result : nlohmann::json();
  }

 private:
  platform::App& app_;
  platform::Window* window_;
  std::string family_;
  platform::CommandHandler handler_;
};

inline std::vector<GtkWidget*> children_of(GtkWidget* container) {
  std::vector<GtkWidget*> children;
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* l = list; l; l = l->next) children.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return children;
}

// The menu bar at the top of the window's content box, or null.
inline GtkWidget* menu_bar_of(platform::Window* window) {
  auto children = children_of(GTK_WIDGET(window->content_box()));
  if (children.empty() || !GTK_IS_MENU_BAR(children.front())) return nullptr;
  return children.front();
}

inline GtkLabel* first_label(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return GTK_LABEL(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  for (GtkWidget* child : children_of(widget)) {
    if (GtkLabel* label = first_label(child)) return label;
  }
  return nullptr;
}

inline std::string label_text(GtkWidget* item) {
  GtkLabel* label = first_label(item);
  return label ? gtk_label_get_text(label) : "";
}

// A compact picture of a menu shell: items separated by ",", "---" for a
// separator, "~" before a disabled item, "[x]" / "[ ]" after a check item,
// "<Ctrl+S>" for a shown accelerator, a submenu's items in "{...}".
inline std::string dump_shell(GtkWidget* shell) {
  std::string text;
  for (GtkWidget* item : children_of(shell)) {
    if (!text.empty()) text += ",";
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      text += "---";
      continue;
    }
    if (!gtk_widget_get_sensitive(item)) text += "~";
    text += label_text(item);
    if (GTK_IS_CHECK_MENU_ITEM(item)) {
      text += gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) ? "[x]" : "[ ]";
    }
    if (GtkLabel* label = first_label(item); label && GTK_IS_ACCEL_LABEL(label)) {
      guint key = 0;
      GdkModifierType mods{};
      gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &mods);
      if (key) {
        gchar* shown = gtk_accelerator_get_label(key, mods);
        text += std::string("<") + shown + ">";
        g_free(shown);
      }
    }
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
      text += "{" + dump_shell(submenu) + "}";
    }
  }
  return text;
}

// The window's menu bar as dump_shell pictures it; "(none)" without one.
inline std::string dump_menu_bar(platform::Window* window) {
  GtkWidget* bar = menu_bar_of(window);
  return bar ? dump_shell(bar) : "(none)";
}

// The About dialog shown for `parent`, if any; more than one fails the test.
inline GtkAboutDialog* about_dialog_for(GtkWindow* parent) {
  GtkAboutDialog* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    if (GTK_IS_ABOUT_DIALOG(l->data) &&
        gtk_window_get_transient_for(GTK_WINDOW(l->data)) == parent) {
      EXPECT_EQ(found, nullptr) << "more than one About dialog";
      found = GTK_ABOUT_DIALOG(l->data);
    }
  }
  g_list_free(toplevels);
  return found;
}

}  // namespace support
