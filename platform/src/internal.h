#pragma once
// Seams between the platform's own files; not part of its public interface.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace platform {

class App;
class Window;

// Puts right what the process inherited from its launcher and relies on: any
// of the standard descriptors 0-2 that is closed is opened on /dev/null, and
// SIGCHLD is at its default action (dead children wait to be reaped). Also
// ignores SIGPIPE. Runs first, before anything opens a file.
void prepare_process();

// Registers the asset origin's URI scheme on `context`, before anything loads.
void register_asset_scheme(App& app, WebKitWebContext* context);

// Injects the page script into `manager` and routes its messages from `webview`.
void attach_bridge(App& app, WebKitWebView* webview, WebKitUserContentManager* manager);

// Gives a newly built window the application's menu bar, if one is set.
void attach_app_menu(App& app, Window& window);

// Runs `script` in the document now shown by `webview`. Fire and forget: a
// script meant for one document checks inside the page that it runs there.
void run_page_script(WebKitWebView* webview, const std::string& script);

// Queues `data` for the page in the web view `webview_label` under `channel`;
// the page takes it with the channel-data fetch command. Dropped when the page
// goes away.
void queue_channel_data(App& app, std::string_view webview_label, std::uint32_t channel,
                        nlohmann::json data);

// Answers the channel-data fetch command ({"id": channel}) for a page of
// `webview_label`: the oldest value queued for it.
Result<nlohmann::json> fetch_channel_data(App& app, std::string_view webview_label,
                                          const nlohmann::json& args);

// Drops the channel data queued for the page in `webview_label`.
void forget_channels(App& app, std::string_view webview_label);

// Forgets everything kept for the page in `webview_label` (event listeners,
// queued channel data): it navigated away or its web view is gone.
void forget_page(App& app, std::string_view webview_label);

struct Invocation;

// Registers a listener of the calling page from {"event", "handler", and, when
// `with_target`, "target"}; without a target it hears every emission. Answers
// the listener's id.
Result<nlohmann::json> page_listen(Invocation& call, bool with_target);

// Removes the calling page's listener from {"event", "eventId"}; removing one
// that is already gone is not an error.
Result<nlohmann::json> page_unlisten(Invocation& call);

// The platform object of type T in `app.internals()`, created on first use.
template <class T>
T& internal_state(App& app);

// Records the calling thread as the one GTK lives on.
void mark_main_thread();

// Asserts that GTK work happens where GTK lives.
void assert_main_thread(const char* where);

}  // namespace platform

#include "platform/app.h"

namespace platform {

template <class T>
T& internal_state(App& app) {
  StateRegistry& internals = app.internals();
  if (!internals.contains<T>()) internals.manage<T>();
  return internals.get<T>();
}

}  // namespace platform
