// The webview family: the application's web views, where they sit in their
// windows, and their web inspector. Every command about one web view takes an
// optional "label" argument naming it; without one, the call is about the web
// view it came from.

#include <array>
#include <string_view>

#include "families.h"
#include "family_dispatch.h"
#include "internal.h"
#include "platform/app.h"
#include "window_target.h"

namespace platform {
namespace {

using nlohmann::json;

// An empty label names no web view, even one that the shell left unlabelled.
Result<Window*> webview_labelled(App& app, const std::string& label) {
  for (Window* window : app.windows()) {
    if (!label.empty() && window->webview_label() == label) return window;
  }
  return fail("webview `" + label + "` not found");
}

// The window holding the web view the call names. A label that is given is
// looked up as it is, so an empty one names no web view, as with windows.
Result<Window*> target_webview(const Invocation& call) {
  auto label = optional_text_argument(call, "label");
  if (!label) return forward_error(label);
  if (*label) return webview_labelled(call.app, **label);
  if (!call.caller.webview_label.empty()) {
    return webview_labelled(call.app, call.caller.webview_label);
  }
  if (call.caller.window) return call.caller.window;
  return fail("command `" + std::string(call.command) +
              "` names no web view: give its `label`, or call it from a web view");
}

// A web view that has never been shown has no place or size yet.
Result<GtkWidget*> laid_out_webview(Window& window) {
  GtkWidget* webview = GTK_WIDGET(window.webview());
  if (!gtk_widget_get_realized(webview)) {
    return fail("webview `" + window.webview_label() +
                "` has no place yet: its window has never been shown");
  }
  return webview;
}

Result<json> get_all_webviews(Invocation& call) {
  json all = json::array();
  for (Window* window : call.app.windows()) {
    all.push_back({{"label", window->webview_label()}, {"windowLabel", window->label()}});
  }
  return all;
}

// Relative to the window's client area, in physical pixels.
Result<json> webview_position(Invocation& call) {
  auto window = target_webview(call);
  if (!window) return forward_error(window);
  auto webview = laid_out_webview(**window);
  if (!webview) return forward_error(webview);
  int x = 0;
  int y = 0;
  gtk_widget_translate_coordinates(*webview, GTK_WIDGET((*window)->gtk_window()), 0, 0, &x, &y);
  const int scale = scale_of(*webview);
  return point_json(x * scale, y * scale);
}

Result<json> webview_size(Invocation& call) {
  auto window = target_webview(call);
  if (!window) return forward_error(window);
  auto webview = laid_out_webview(**window);
  if (!webview) return forward_error(webview);
  const int scale = scale_of(*webview);
  return size_json(gtk_widget_get_allocated_width(*webview) * scale,
                   gtk_widget_get_allocated_height(*webview) * scale);
}

// Opens the web inspector, or closes it when it is open.
Result<json> internal_toggle_devtools(Invocation& call) {
  auto window = target_webview(call);
  if (!window) return forward_error(window);
  WebKitWebView* webview = (*window)->webview();
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(webview);
  // The inspector's own view exists exactly while it is open.
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(webview), TRUE);
    webkit_web_inspector_show(inspector);
  }
  return nullptr;
}


// The commands page scripts may be granted; the family's others are not served.
constexpr std::array<RawCommand, 4> kCommands{{
    {"get_all_webviews", get_all_webviews},
    {"internal_toggle_devtools", internal_toggle_devtools},
    {"webview_position", webview_position},
    {"webview_size", webview_size},
}};

}  // namespace

Result<json> handle_webview_command(Invocation& call) {
  assert_main_thread("the webview command family");
  return dispatch(kCommands, call);
}

}  // namespace platform
