#pragma once
// Seams between the platform's own files; not part of its public interface.

#include <webkit2/webkit2.h>

#include <string>

namespace platform {

class App;
class Window;

// Registers the asset origin's URI scheme on `context`, before anything loads.
void register_asset_scheme(App& app, WebKitWebContext* context);

// Injects the page script into `manager` and routes its messages from `webview`.
void attach_bridge(App& app, WebKitWebView* webview, WebKitUserContentManager* manager);

// Gives a newly built window the application's menu bar, if one is set.
void attach_app_menu(App& app, Window& window);

// Records the calling thread as the one GTK lives on.
void mark_main_thread();

// Asserts that GTK work happens where GTK lives.
void assert_main_thread(const char* where);

}  // namespace platform
