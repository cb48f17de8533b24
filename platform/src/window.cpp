/*
 * Creates GTK top-level windows that hold a WebKit web view, and wires their signals into the App.
 * WebviewWindowBuilder collects the title, size, resizability, visibility and icon. build then
 * creates the web view on the app's web context with a fresh user content manager and attaches the
 * bridge. It registers the Window with the app, connects the signals and finally loads the
 * address. The handlers for one window share a single heap Handlers holding the app and the label,
 * and deliver WindowEvent and WebviewEvent inside fatal_boundary.
 */
#include "platform/window.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "internal.h"
#include "platform/app.h"
#include "platform/asset_origin.h"

namespace platform {
namespace {

// Copies the pixels so the pixbuf never points at memory it doesn't own.
GPtr<GdkPixbuf> pixbuf_from(const Image& image) {
  auto rgba = image.rgba();
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  // Four 8-bit channels with alpha and rows packed back to back, so the stride is width * 4: 1024
  // bytes for a 256-pixel-wide image.
  auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                static_cast<int>(image.width),
                                                static_cast<int>(image.height),
                                                static_cast<int>(image.width * 4)));
  // The pixbuf holds its own reference to the bytes, so dropping this one leaves them alive for as
  // long as the pixbuf lives.
  g_bytes_unref(bytes);
  return pixbuf;
}

// External addresses pass through unchanged. App paths lose every leading slash before being
// appended to the asset origin, so "/index.html", "//index.html" and "index.html" all give the
// same address.
std::string address_of(const WebviewUrl& url) {
  if (auto* external = std::get_if<ExternalUrl>(&url)) return external->url;
  std::string_view path = std::get<AppPath>(url).path;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(kAssetOriginUrl) + std::string(path);
}

struct Handlers {
  App* app;
  std::string label;
};

// Only the destroy connection carries a destroy-notify, which deletes handlers when that closure
// is released; the other four connections share the pointer without owning it.
void connect_window_signals(GtkWidget* window, WebKitWebView* webview, Handlers* handlers) {
  g_signal_connect_data(
      window, "destroy",
      G_CALLBACK(+[](GtkWidget*, Handlers* h) {
        fatal_boundary([&] { h->app->on_window_destroyed(h->label); });
      }),
      handlers, [](gpointer h, GClosure*) { delete static_cast<Handlers*>(h); },
      GConnectFlags{});
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, Handlers* h) {
                     fatal_boundary([&] {
                       h->app->deliver(WindowEvent{h->label, WindowEvent::Kind::close_requested});
                     });
                     // Returning FALSE lets GTK go on to its default handling, so the window still
                     // closes after close_requested is delivered.
                     return FALSE;
                   }),
                   handlers);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, Handlers* h) {
                     fatal_boundary([&] {
                       h->app->deliver(WindowEvent{h->label, WindowEvent::Kind::focused});
                     });
                     return FALSE;
                   }),
                   handlers);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, Handlers* h) {
                     fatal_boundary([&] {
                       h->app->deliver(WindowEvent{h->label, WindowEvent::Kind::unfocused});
                     });
                     return FALSE;
                   }),
                   handlers);
  g_signal_connect(webview, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent load, Handlers* h) {
                     // Only the start and the finish of a load are reported; the redirected and
                     // committed stages are dropped.
                     if (load != WEBKIT_LOAD_STARTED && load != WEBKIT_LOAD_FINISHED) return;
                     fatal_boundary([&] {
                       h->app->deliver(WebviewEvent{h->label, load == WEBKIT_LOAD_STARTED
                                                                  ? WebviewEvent::Kind::load_started
                                                                  : WebviewEvent::Kind::load_finished});
                     });
                   }),
                   handlers);
}

}  // namespace

// The title defaults to the package display name unless title() is called.
WebviewWindowBuilder::WebviewWindowBuilder(App& app, std::string label, WebviewUrl url)
    : app_(app),
      label_(std::move(label)),
      url_(std::move(url)),
      title_(app.context().package.display_name) {}

WebviewWindowBuilder& WebviewWindowBuilder::title(std::string title) {
  title_ = std::move(title);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::inner_size(double width, double height) {
  width_ = width;
  height_ = height;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::resizable(bool resizable) {
  resizable_ = resizable;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::visible(bool visible) {
  visible_ = visible;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::icon(Image icon) {
  icon_ = std::move(icon);
  return *this;
}

Result<Window*> WebviewWindowBuilder::build() {
  assert_main_thread("WebviewWindowBuilder::build");
  // Labels are unique within the app, and a duplicate fails before any GTK or WebKit object is
  // created.
  if (app_.window(label_)) return fail("a window with label `" + label_ + "` already exists");

  auto manager = adopt(webkit_user_content_manager_new());
  auto* webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                               app_.web_context(), "user-content-manager",
                                               manager.get(), nullptr));
  // The bridge is attached to the content manager before any page is loaded.
  attach_bridge(app_, webview, manager.get());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title_.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(width_),
                              static_cast<int>(height_));
  gtk_window_set_resizable(GTK_WINDOW(window), resizable_);
  const auto& fallback_icon = app_.context().default_window_icon;
  // An explicit icon wins, then the app's default window icon; with neither, the window keeps
  // GTK's own default.
  if (const Image* icon = icon_ ? &*icon_ : fallback_icon ? &*fallback_icon : nullptr) {
    // The temporary pixbuf is released at the end of the statement, while gtk_window_set_icon
    // keeps its own reference.
    gtk_window_set_icon(GTK_WINDOW(window), pixbuf_from(*icon).get());
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Expand and fill make the web view take all of the box's space; the box is also handed to the
  // Window.
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(webview), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  // The Window is registered before its signals are connected and before the load starts, so
  // app_.window(label_) finds it when the first events arrive.
  Window& added = app_.add_window(
      std::make_unique<Window>(label_, GTK_WINDOW(window), GTK_BOX(box), webview));
  connect_window_signals(window, webview, new Handlers{&app_, label_});

  webkit_web_view_load_uri(webview, address_of(url_).c_str());
  // A hidden window still loads its page.
  if (visible_) gtk_widget_show_all(window);
  // The pointer refers to the Window now owned by the App.
  return &added;
}

}  // namespace platform
