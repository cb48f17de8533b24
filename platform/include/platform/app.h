#pragma once
// The application: built once from a Context, then run on the GTK main loop,
// which never returns.

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.h"
#include "platform/gobject.h"
#include "platform/resources.h"
#include "platform/result.h"
#include "platform/run_event.h"
#include "platform/state.h"
#include "platform/window.h"

namespace platform {

class App;

using SetupHook = std::function<Result<void>(App&)>;
using RunCallback = std::function<void(App&, const RunEvent&)>;

class App {
 public:
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // Runs the event loop and ends the process when it ends: status 0 after the
  // exit event has been delivered to `callback`.
  [[noreturn]] void run(RunCallback callback);

  const Context& context() const { return context_; }
  StateRegistry& states() { return states_; }
  template <class T>
  T& state() {
    return states_.get<T>();
  }
  ResourceTable& resources() { return resources_; }

  // The platform's own per-application objects (event listeners, menus, the
  // settings watcher), kept apart from the application's managed state.
  StateRegistry& internals() { return internals_; }

  // The per-start secret that the platform's page scripts present.
  const std::string& page_key() const { return page_key_; }

  // The web context shared by every web view, created on first use.
  WebKitWebContext* web_context();

  Window* window(std::string_view label);
  std::vector<Window*> windows();

  // Asks the loop to end, as when the last window closes.
  void request_exit(std::optional<int> code = std::nullopt);

  // Delivers `event` to the run-event callback.
  void deliver(const RunEvent& event);

  // Internal: used by the window builder.
  Window& add_window(std::unique_ptr<Window> window);
  void on_window_destroyed(const std::string& label);

 private:
  friend class Builder;
  App(Context context, StateRegistry states, SetupHook setup, std::string page_key);

  void on_ready();

  Context context_;
  StateRegistry states_;
  SetupHook setup_;
  std::string page_key_;
  ResourceTable resources_;
  StateRegistry internals_;
  RunCallback callback_;
  GPtr<WebKitWebContext> web_context_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  GMainLoop* loop_ = nullptr;
  bool ready_ = false;
};

class Builder {
 public:
  // Puts right the process state a launcher may have left (closed standard
  // descriptors, an ignored SIGCHLD), ignores SIGPIPE, and draws the
  // per-start page key from the operating system (fatal if it can't).
  Builder();

  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    states_.manage<T>(std::forward<Args>(args)...);
    return *this;
  }

  // Replaces the default setup hook, which does nothing.
  Builder& setup(SetupHook hook);

  // Initialises GTK on this thread and builds the application. No display
  // is fatal ("Failed to initialize gtk backend!").
  Result<std::unique_ptr<App>> build(Context context);

 private:
  StateRegistry states_;
  SetupHook setup_ = [](App&) -> Result<void> { return {}; };
  std::string page_key_;
};

// The detailed form of an error, for reports ("Error { text: \"...\" }").
std::string debug_form(const Error& error);

}  // namespace platform
