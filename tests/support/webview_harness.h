#pragma once
// Driving real web views of the platform from a test: build the application
// with QUILM's context (without running its loop), open windows, run page
// scripts and wait on the main loop. Needs a display (the tests run under a
// private Xvfb).

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include <gio/gio.h>

#include "platform/app.h"
#include "platform/gobject.h"

namespace support {

using namespace std::chrono_literals;

// The application built from QUILM's compiled-in context.
std::unique_ptr<platform::App> make_app();

// Turns the main loop until `done` holds or `timeout` passes; returns `done()`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);

// Turns the main loop for `duration`.
void pump_for(std::chrono::milliseconds duration);

// Opens a window labelled `label` on `url` and waits until its page has loaded.
platform::Window* open_window(platform::App& app, const std::string& label,
                              platform::WebviewUrl url);

inline constexpr const char* kAssetPage = "shellapp://bundle/index.html";
inline constexpr const char* kPageHtml = "<!doctype html><html><body><p>page</p></body></html>";

// Shows `html` in the window's web view as a document of `base_uri` and waits
// until it has loaded; false if it didn't.
bool show_page(platform::Window* window, const std::string& base_uri,
               const char* html = kPageHtml);

// Opens a window labelled `label` showing a small page as a document of
// `base_uri`.
platform::Window* open_page(platform::App& app, const std::string& label,
                            const std::string& base_uri = kAssetPage);

// Runs `body` as the body of an async function in the page's main world and
// waits for it: the JSON of its value, or the text of what it threw.
platform::Result<nlohmann::json> run_js(platform::Window* window, const std::string& body);

// Calls `key` through the page's bridge: {"ok": answer} or {"err": text,
// "type": typeof the rejection}; {"script_failed": text} if the script itself failed.
nlohmann::json invoke_from_page(platform::Window* window, const std::string& key,
                                const nlohmann::json& args = nlohmann::json::object());

// What a PageServer answers to a request for `target` (the path and query):
// the whole HTTP response. Called on the server's threads.
using PageResponder = std::function<std::string(const std::string& target)>;

// A plain 200 response holding `html`.
std::string html_response(const std::string& html);

// A tiny HTTP server on an ephemeral loopback port. Connections are served on
// threads of their own, since the web view may open one ahead of time and
// send nothing on it for a while.
class PageServer {
 public:
  struct Options {
    std::chrono::milliseconds delay{0};  // each answer waits this long first
    PageResponder respond;               // default: the same small page always
  };
  PageServer() : PageServer(Options{}) {}
  explicit PageServer(Options options);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  static gboolean serve(GThreadedSocketService*, GSocketConnection* connection, GObject*,
                        gpointer options);

  platform::GPtr<GSocketService> service_;
  guint16 port_ = 0;
};

}  // namespace support
