/*
 * Drives real platform windows from tests by turning the GLib main loop by hand. pump_until is the
 * one wait primitive. Opening windows, showing pages and running scripts each start asynchronous
 * WebKit work, then pump until a condition holds or a deadline passes, and die or fail on timeout.
 * PageServer is a loopback HTTP server that answers each connection on a service thread through
 * its Options responder, after an optional delay.
 */
#include "webview_harness.h"

#include <gtk/gtk.h>
#include <jsc/jsc.h>

#include <optional>

#include "context.h"
#include "platform/fatal.h"
#include "platform/gobject.h"

namespace support {

// Any build failure ends the process through die, so a caller always receives an app.
std::unique_ptr<platform::App> make_app() {
  auto app = platform::Builder().build(quilm::build_context(quilm::embedded_assets()));
  if (!app) platform::die("test application failed to build: " + app.error().text);
  return std::move(*app);
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Non-blocking turns with a short nap keep the deadline honest.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  // A condition that never holds makes pump_until run for the whole duration and return false.
  pump_until([] { return false; }, duration);
}

platform::Window* open_window(platform::App& app, const std::string& label,
                              platform::WebviewUrl url) {
  auto built = platform::WebviewWindowBuilder(app, label, std::move(url)).build();
  if (!built) platform::die("window failed to build: " + built.error().text);
  platform::Window* window = *built;
  WebKitWebView* webview = window->webview();
  // build only starts the load, so waiting here is what makes open_window return with the first
  // page done, allowing 20 s rather than the default.
  if (!pump_until([&] { return !webkit_web_view_is_loading(webview); }, 20s)) {
    platform::die("page did not finish loading");
  }
  return window;
}

bool show_page(platform::Window* window, const std::string& base_uri, const char* html) {
  webkit_web_view_load_html(window->webview(), html, base_uri.c_str());
  // Loading starts asynchronously: wait for the new document, then its end.
  return pump_until([&] {
    const char* uri = webkit_web_view_get_uri(window->webview());
    // Matching the URI first skips the moment when the previous document, such as open_page's
    // about:blank, still reports that it is not loading.
    return uri && base_uri == uri && !webkit_web_view_is_loading(window->webview());
  }, 20s);
}

platform::Window* open_page(platform::App& app, const std::string& label,
                            const std::string& base_uri) {
  platform::Window* window = open_window(app, label, platform::ExternalUrl{"about:blank"});
  // The page shown is kPageHtml, the default of show_page.
  if (!show_page(window, base_uri)) platform::die("page did not load");
  return window;
}

platform::Result<nlohmann::json> run_js(platform::Window* window, const std::string& body) {
  struct Outcome {
    std::optional<platform::Result<nlohmann::json>> result;
  } outcome;
  webkit_web_view_call_async_javascript_function(
      window->webview(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr,
      nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        platform::GErrorOut error;
        JSCValue* raw = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), res, error.out());
        // A failed call, including a script that threw, comes back as a null value with the
        // error's text.
        if (!raw) {
          out->result = platform::fail(error.text());
          return;
        }
        auto value = platform::adopt(raw);
        // undefined has no JSON form, so it becomes a null json.
        if (jsc_value_is_undefined(value.get())) {
          out->result = nlohmann::json();
          return;
        }
        platform::GCharPtr text(jsc_value_to_json(value.get(), 0));
        // With exceptions off, malformed text parses to a discarded value instead of throwing, and
        // a null text from jsc_value_to_json becomes null json.
        out->result = text ? nlohmann::json::parse(text.get(), nullptr, false) : nlohmann::json();
      },
      &outcome);
  if (!pump_until([&] { return outcome.result.has_value(); }, 20s)) {
    return platform::fail("script did not finish");
  }
  return *outcome.result;
}

nlohmann::json invoke_from_page(platform::Window* window, const std::string& key,
                                const nlohmann::json& args) {
  // dump() turns the key into a quoted, escaped JS string literal and args into a JSON literal, so
  // both can be embedded in the script as they are.
  auto result = run_js(window, "try { return {ok: await window.__bridge.invoke(" +
                                   nlohmann::json(key).dump() + ", " + args.dump() +
                                   ")}; } catch (e) { return {err: e, type: typeof e}; }");
  if (!result) return {{"script_failed", result.error().text}};
  return *result;
}

std::string html_response(const std::string& html) {
  // An exact Content-Length and Connection: close let the client finish reading without waiting on
  // the socket.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
         std::to_string(html.size()) + "\r\nConnection: close\r\n\r\n" + html;
}

// At most four connections are served at once, each on its own thread.
PageServer::PageServer(Options options)
    : service_(platform::adopt(g_threaded_socket_service_new(4))) {
  if (!options.respond) {
    options.respond = [](const std::string&) {
      return html_response(kPageHtml);
    };
  }
  // Port 0 asks the system for a free port; the address actually bound comes back in bound, which
  // is where port_ is read from.
  auto address = platform::adopt(g_inet_socket_address_new_from_string("127.0.0.1", 0));
  GSocketAddress* bound = nullptr;
  platform::GErrorOut error;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), address.get(),
                                     G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &bound,
                                     error.out())) {
    platform::die("page server failed to listen: " + error.text());
  }
  auto owned_bound = platform::adopt(bound);
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(owned_bound.get()));
  // The options go with the service, which a thread still answering holds.
  g_signal_connect_data(service_.get(), "run", G_CALLBACK(&PageServer::serve),
                        new Options(std::move(options)),
                        [](gpointer p, GClosure*) { delete static_cast<Options*>(p); },
                        GConnectFlags{});
  // Connections are accepted only once the run handler is connected.
  g_socket_service_start(service_.get());
}

PageServer::~PageServer() {
  // New connections are refused from here on, and service_ itself is released by its GPtr after
  // this body.
  g_socket_service_stop(service_.get());
  g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
}

gboolean PageServer::serve(GThreadedSocketService*, GSocketConnection* connection, GObject*,
                           gpointer data) {
  const Options& options = *static_cast<const Options*>(data);
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  std::string request;
  char buffer[4096];
  // Reads until the end of the headers, or until the peer closes or fails; any body is ignored.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const gssize got = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  // The delay runs after the headers arrive and before the responder is called.
  g_usleep(static_cast<gulong>(options.delay.count()) * 1000);
  // "GET <target> HTTP/1.1"
  const std::size_t start = request.find(' ') + 1;
  const std::size_t end = request.find(' ', start);
  // When the request has no space, find returns npos and start wraps to 0, so the target falls
  // back to "/"; "GET /a?b HTTP/1.1" gives "/a?b".
  const std::string target = start == 0 || end == std::string::npos ? "/" : request.substr(start, end - start);
  const std::string response = options.respond(target);
  g_output_stream_write_all(out, response.data(), response.size(), nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  // TRUE tells the service that this connection has been handled.
  return TRUE;
}

}  // namespace support
