#include "webview_harness.h"

#include <gtk/gtk.h>
#include <jsc/jsc.h>

#include <optional>

#include "context.h"
#include "platform/fatal.h"
#include "platform/gobject.h"

namespace support {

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
  pump_until([] { return false; }, duration);
}

platform::Window* open_window(platform::App& app, const std::string& label,
                              platform::WebviewUrl url) {
  auto built = platform::WebviewWindowBuilder(app, label, std::move(url)).build();
  if (!built) platform::die("window failed to build: " + built.error().text);
  platform::Window* window = *built;
  WebKitWebView* webview = window->webview();
  if (!pump_until([&] { return !webkit_web_view_is_loading(webview); }, 20s)) {
    platform::die("page did not finish loading");
  }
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
        if (!raw) {
          out->result = platform::fail(error.text());
          return;
        }
        auto value = platform::adopt(raw);
        if (jsc_value_is_undefined(value.get())) {
          out->result = nlohmann::json();
          return;
        }
        platform::GCharPtr text(jsc_value_to_json(value.get(), 0));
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
  auto result = run_js(window, "try { return {ok: await window.__bridge.invoke(" +
                                   nlohmann::json(key).dump() + ", " + args.dump() +
                                   ")}; } catch (e) { return {err: e, type: typeof e}; }");
  if (!result) return {{"script_failed", result.error().text}};
  return *result;
}

}  // namespace support
