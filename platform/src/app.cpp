/*
 * Builds and runs the application. Builder draws a random page-script key when it is constructed,
 * and build starts GTK and hands the context, managed state, setup hook and key to a new App.
 * App::run owns the GLib main loop: a one-shot high-priority idle runs on_ready, and a
 * low-priority source reports loop turns. Every run event passes through deliver to the callback,
 * and destroying the last window asks the loop to quit.
 */
#include "platform/app.h"

#include <gtk/gtk.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "internal.h"
#include "platform/paths.h"

namespace platform {
namespace {

constexpr std::size_t kPageKeyBytes = 16;

// Fills 16 bytes from getrandom, looping over short reads and retrying on EINTR, and returns them
// as 32 lowercase hex digits, high nibble first: byte 0xa7 becomes "a7".
std::string draw_page_key() {
  unsigned char bytes[kPageKeyBytes];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      die("failed to generate random bytes for the page-script key: " + os_error_text(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

// A source that never wakes the loop by itself but dispatches on every turn
// that something else woke: loop-iteration events cost nothing while idle.
struct IterationSource {
  // Must stay the first member, because g_source_new allocates sizeof(IterationSource) and the
  // GSource pointer is cast back to this struct.
  GSource base;
  App* app;
  bool (*on_turn)(App*);
};

// prepare asks for no timeout and never reports ready, so the source cannot wake the loop. check
// always reports ready, so the source dispatches after any wake-up, and dispatch keeps it
// attached.
GSourceFuncs iteration_source_funcs = {
    .prepare = [](GSource*, gint* timeout) -> gboolean {
      *timeout = -1;
      return FALSE;
    },
    .check = [](GSource*) -> gboolean { return TRUE; },
    .dispatch = [](GSource* source, GSourceFunc, gpointer) -> gboolean {
      auto* self = reinterpret_cast<IterationSource*>(source);
      self->on_turn(self->app);
      return G_SOURCE_CONTINUE;
    },
    .finalize = nullptr,
    .closure_callback = nullptr,
    .closure_marshal = nullptr,
};

}  // namespace

std::string debug_form(const Error& error) {
  std::string escaped;
  for (char c : error.text) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return "Error { text: \"" + escaped + "\" }";
}

Builder::Builder() {
  // First: a fatal report about the key must reach the real standard error.
  prepare_process();
  page_key_ = draw_page_key();
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

// A GTK start-up failure is fatal, and the asset check comes only after it. Moving the pieces out
// leaves this Builder's state, setup hook and key moved-from.
Result<std::unique_ptr<App>> Builder::build(Context context) {
  GErrorOut error;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, error.out())) {
    die("Failed to initialize gtk backend!: " + error.text());
  }
  mark_main_thread();
  if (!context.assets) return fail("the application context carries no asset table");
  return std::unique_ptr<App>(
      new App(std::move(context), std::move(states_), std::move(setup_), std::move(page_key_)));
}

App::App(Context context, StateRegistry states, SetupHook setup, std::string page_key)
    : context_(std::move(context)),
      states_(std::move(states)),
      setup_(std::move(setup)),
      page_key_(std::move(page_key)) {}

App::~App() = default;

void App::run(RunCallback callback) {
  callback_ = std::move(callback);
  loop_ = g_main_loop_new(nullptr, FALSE);

  // Runs on_ready once the loop is running, then removes itself by returning G_SOURCE_REMOVE.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer self) -> gboolean {
        fatal_boundary([&] { static_cast<App*>(self)->on_ready(); });
        return G_SOURCE_REMOVE;
      },
      this, nullptr);

  GSource* turns = g_source_new(&iteration_source_funcs, sizeof(IterationSource));
  auto* turn = reinterpret_cast<IterationSource*>(turns);
  turn->app = this;
  turn->on_turn = [](App* app) {
    fatal_boundary([&] { app->deliver(LoopIteration{}); });
    return true;
  };
  g_source_set_priority(turns, G_PRIORITY_LOW);
  g_source_attach(turns, nullptr);
  g_source_unref(turns);

  g_main_loop_run(loop_);

  fatal_boundary([&] { deliver(Exit{}); });
  // Nothing is left to tear down that outlives the process: the web engine's
  // helper processes end when their connection closes. Skipping the toolkit's
  // exit handlers makes closing the last window end the process promptly.
  std::fflush(nullptr);
  _exit(0);
}

// Windows are built in configured order, and the first failure throws into the fatal_boundary in
// run. ready_ is set only after the asset hook and the setup hook succeed, so loop-turn events
// stay silent until then.
void App::on_ready() {
  for (const WindowSettings& w : context_.config.app_settings.window_list) {
    auto built = WebviewWindowBuilder(*this, w.label, ExternalUrl{w.url})
                     .title(w.title)
                     .inner_size(w.width, w.height)
                     .resizable(w.resizable)
                     .visible(w.visible)
                     .build();
    if (!built) throw FatalError("failed to create the window `" + w.label + "`: " + built.error().text);
  }
  context_.assets->on_setup(*this);
  if (auto done = setup_(*this); !done) {
    throw FatalError("Failed to setup app: error encountered during setup hook: " + done.error().text);
  }
  ready_ = true;
  deliver(Ready{});
}

void App::deliver(const RunEvent& event) {
  // Events that arrive before run has set a callback are dropped.
  if (!callback_) return;
  if (std::holds_alternative<LoopIteration>(event) && !ready_) return;
  callback_(*this, event);
}

// The context is made on first use and cached. Without a data directory the data manager is
// ephemeral; with one, data and cache share it and cookies persist in an SQLite file "cookies"
// inside it.
WebKitWebContext* App::web_context() {
  if (web_context_) return web_context_.get();
  auto data_dir = app_data_dir(context_.config);
  GPtr<WebKitWebsiteDataManager> data =
      data_dir ? adopt(webkit_website_data_manager_new("base-data-directory", data_dir->c_str(),
                                                       "base-cache-directory", data_dir->c_str(),
                                                       nullptr))
               : adopt(webkit_website_data_manager_new_ephemeral());
  web_context_ = adopt(webkit_web_context_new_with_website_data_manager(data.get()));
  if (data_dir) {
    webkit_cookie_manager_set_persistent_storage(
        webkit_web_context_get_cookie_manager(web_context_.get()),
        join_path(*data_dir, "cookies").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  register_asset_scheme(*this, web_context_.get());
  return web_context_.get();
}

Window* App::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<Window*> App::windows() {
  std::vector<Window*> all;
  for (auto& [label, w] : windows_) all.push_back(w.get());
  return all;
}

Window& App::add_window(std::unique_ptr<Window> window) {
  Window& added = *window;
  windows_.emplace(window->label(), std::move(window));
  return added;
}

void App::on_window_destroyed(const std::string& label) {
  // extract takes the entry out but keeps the Window alive in node until this method returns,
  // after the event. An unknown label yields an empty node and no event.
  auto node = windows_.extract(label);
  if (node.empty()) return;
  deliver(WindowEvent{label, WindowEvent::Kind::destroyed});
  if (windows_.empty()) request_exit();
}

void App::request_exit(std::optional<int> code) {
  // prevented is a shared_ptr, so prevent_exit on the copy held by deliver's RunEvent still sets
  // this request's flag. Before run there is no loop to quit.
  ExitRequested request{code};
  deliver(request);
  if (!*request.prevented && loop_) g_main_loop_quit(loop_);
}

}  // namespace platform
