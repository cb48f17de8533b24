#pragma once
// Top-level windows, each holding one web view that carries the same label.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <variant>

#include "platform/image.h"
#include "platform/result.h"

namespace platform {

class App;

// What a web view opens: a path under the asset origin, or any other address.
struct AppPath {
  std::string path;
};
struct ExternalUrl {
  std::string url;
};
using WebviewUrl = std::variant<AppPath, ExternalUrl>;

class Window {
 public:
  Window(std::string label, GtkWindow* window, GtkBox* content, WebKitWebView* webview)
      : label_(std::move(label)), window_(window), content_(content), webview_(webview) {}
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  // The one web view's label is the window's.
  const std::string& webview_label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  // The vertical box inside the window: a menu bar goes first, the web view fills the rest.
  GtkBox* content_box() const { return content_; }
  WebKitWebView* webview() const { return webview_; }

 private:
  std::string label_;
  GtkWindow* window_;       // owned by GTK's list of top-levels
  GtkBox* content_;         // owned by the window
  WebKitWebView* webview_;  // owned by the box
};

class WebviewWindowBuilder {
 public:
  // Defaults: title the product's name, 800 x 600, resizable, visible, the
  // application's default icon.
  WebviewWindowBuilder(App& app, std::string label, WebviewUrl url);

  WebviewWindowBuilder& title(std::string title);
  WebviewWindowBuilder& inner_size(double width, double height);
  WebviewWindowBuilder& resizable(bool resizable);
  WebviewWindowBuilder& visible(bool visible);
  WebviewWindowBuilder& icon(Image icon);

  // Creates the window and its web view on the main thread and starts loading.
  Result<Window*> build();

 private:
  App& app_;
  std::string label_;
  WebviewUrl url_;
  std::string title_;
  double width_ = 800;
  double height_ = 600;
  bool resizable_ = true;
  bool visible_ = true;
  std::optional<Image> icon_;
};

}  // namespace platform
