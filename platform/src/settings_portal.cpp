#include "settings_portal.h"

#include <dbus/dbus.h>
#include <glib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "internal.h"
#include "platform/app.h"
#include "platform/events.h"
#include "platform/fatal.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";

constexpr const char* kSettingChangedRule =
    "type='signal',sender='org.freedesktop.portal.Desktop',"
    "path='/org/freedesktop/portal/desktop',interface='org.freedesktop.portal.Settings',"
    "member='SettingChanged',arg0='org.freedesktop.appearance',arg1='color-scheme'";
constexpr const char* kPortalOwnerRule =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.freedesktop.portal.Desktop'";

// A running portal answers at once; the bound keeps a hung one, or one that
// is slow to start, from holding up the first question for long.
constexpr int kCallTimeoutMs = 1000;
// Room for ReadOne and, on portals older than it, Read.
constexpr auto kFirstReadingWait = std::chrono::milliseconds(2 * kCallTimeoutMs + 250);
// The depth of variants worth unwrapping (Read wraps the value twice).
constexpr int kMaxVariantDepth = 4;

struct ConnectionCloser {
  void operator()(DBusConnection* bus) const noexcept {
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
  }
};
using ConnectionPtr = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageUnref {
  void operator()(DBusMessage* message) const noexcept { dbus_message_unref(message); }
};
using MessagePtr = std::unique_ptr<DBusMessage, MessageUnref>;

class BusError {
 public:
  BusError() { dbus_error_init(&error_); }
  ~BusError() { dbus_error_free(&error_); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;

  DBusError* out() { return &error_; }
  bool has_name(const char* name) const { return dbus_error_has_name(&error_, name); }
  std::string text() const { return error_.message ? error_.message : "unknown error"; }

 private:
  DBusError error_;
};

// The unsigned number inside `iter`, through any variants around it.
std::optional<unsigned> unsigned_inside(DBusMessageIter* iter, int depth = 0) {
  switch (dbus_message_iter_get_arg_type(iter)) {
    case DBUS_TYPE_VARIANT: {
      if (depth == kMaxVariantDepth) return std::nullopt;
      DBusMessageIter inner;
      dbus_message_iter_recurse(iter, &inner);
      return unsigned_inside(&inner, depth + 1);
    }
    case DBUS_TYPE_UINT32: {
      dbus_uint32_t value = 0;
      dbus_message_iter_get_basic(iter, &value);
      return value;
    }
    default:
      return std::nullopt;
  }
}

// The next argument of `iter` when it is a string; advances past it.
std::optional<std::string> next_string(DBusMessageIter* iter) {
  if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_STRING) return std::nullopt;
  const char* text = nullptr;
  dbus_message_iter_get_basic(iter, &text);
  dbus_message_iter_next(iter);
  return std::string(text ? text : "");
}

// Who owns the portal's name now; empty when nobody does.
std::string portal_owner(DBusConnection* bus) {
  MessagePtr call(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                               DBUS_INTERFACE_DBUS, "GetNameOwner"));
  if (!call) return {};
  const char* name = kPortalName;
  if (!dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) return {};
  BusError error;
  MessagePtr reply(
      dbus_connection_send_with_reply_and_block(bus, call.get(), kCallTimeoutMs, error.out()));
  const char* owner = nullptr;
  if (!reply ||
      !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID)) {
    return {};
  }
  return owner;
}

// Asks the portal for the colour scheme: ReadOne, or Read on a portal that
// predates it. Nothing when there is no portal or no usable answer.
std::optional<ColorScheme> read_color_scheme(DBusConnection* bus) {
  for (const char* method : {"ReadOne", "Read"}) {
    MessagePtr call(
        dbus_message_new_method_call(kPortalName, kPortalPath, kSettingsInterface, method));
    if (!call) return std::nullopt;
    const char* name_space = kAppearanceNamespace;
    const char* key = kColorSchemeKey;
    if (!dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &name_space, DBUS_TYPE_STRING, &key,
                                  DBUS_TYPE_INVALID)) {
      return std::nullopt;
    }
    BusError error;
    MessagePtr reply(
        dbus_connection_send_with_reply_and_block(bus, call.get(), kCallTimeoutMs, error.out()));
    if (!reply) {
      if (error.has_name(DBUS_ERROR_UNKNOWN_METHOD)) continue;
      return std::nullopt;
    }
    DBusMessageIter iter;
    if (!dbus_message_iter_init(reply.get(), &iter)) return std::nullopt;
    auto value = unsigned_inside(&iter);
    if (!value) return std::nullopt;
    return color_scheme_from_portal(*value);
  }
  return std::nullopt;
}

}  // namespace

std::string_view color_scheme_name(ColorScheme scheme) {
  return scheme == ColorScheme::dark ? "dark" : "light";
}

ColorScheme color_scheme_from_portal(unsigned value) {
  return value == 1 ? ColorScheme::dark : ColorScheme::light;
}

std::optional<std::string> session_bus_address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return std::string(address);
  }
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime_dir || runtime_dir[0] != '/') return std::nullopt;
  const std::string socket = std::string(runtime_dir) + "/bus";
  struct stat info {};
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  char* escaped = dbus_address_escape_value(socket.c_str());
  if (!escaped) return std::nullopt;
  std::string address = std::string("unix:path=") + escaped;
  dbus_free(escaped);
  return address;
}

// Main-thread side of the watcher: the scheme last delivered.
struct ColorSchemeWatcher::Sink {
  ColorScheme value = ColorScheme::light;
  OnChange on_change;
  bool alive = true;  // false once the watcher is gone: late deliveries are dropped
};

// The listener thread and what it shares with the main thread. The bus
// connection is the thread's alone from its start to its end.
struct ColorSchemeWatcher::Listener {
  Listener(ConnectionPtr connection, UniqueFd wake_fd, std::shared_ptr<Sink> main_sink)
      : bus(std::move(connection)), wake(std::move(wake_fd)), sink(std::move(main_sink)) {}
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  ~Listener() {
    const std::uint64_t one = 1;
    if (thread.joinable()) {
      // An eventfd write of eight bytes cannot come up short.
      [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
      thread.join();
    }
    // Closing reports the watches gone, into members that still exist.
    bus.reset();
  }

  // ---- main thread ----

  // The thread's first reading, or light when it takes too long (it then
  // arrives later as a change).
  ColorScheme await_first_reading() {
    std::unique_lock lock(mutex);
    first_reading_cv.wait_for(lock, kFirstReadingWait, [&] { return first_reading_done; });
    main_stopped_waiting = true;
    return first_reading.value_or(ColorScheme::light);
  }

  // ---- listener thread ----

  void run() {
    pthread_setname_np(pthread_self(), kListenerThreadName.data());
    dbus_connection_set_watch_functions(bus.get(), &Listener::add_watch, &Listener::remove_watch,
                                        nullptr, this, nullptr);
    dbus_connection_add_filter(bus.get(), &Listener::on_message, this, nullptr);
    // Queued before the first reading, so no change can fall in between.
    dbus_bus_add_match(bus.get(), kPortalOwnerRule, nullptr);
    dbus_bus_add_match(bus.get(), kSettingChangedRule, nullptr);
    owner = portal_owner(bus.get());
    settle_first_reading(read_color_scheme(bus.get()));
    listen();
    dbus_connection_remove_filter(bus.get(), &Listener::on_message, this);
  }

  void settle_first_reading(std::optional<ColorScheme> reading) {
    {
      std::lock_guard lock(mutex);
      if (!main_stopped_waiting) {
        first_reading_done = true;
        first_reading = reading;
        first_reading_cv.notify_one();
        return;
      }
    }
    if (reading) hand_over(*reading);
  }

  // Blocks on the bus and the wake descriptor, never on a timer: an idle
  // application costs nothing here.
  void listen() {
    while (true) {
      while (dbus_connection_dispatch(bus.get()) == DBUS_DISPATCH_DATA_REMAINS) {
      }
      if (disconnected || !dbus_connection_get_is_connected(bus.get())) return;
      if (reread) {
        reread = false;
        if (auto reading = read_color_scheme(bus.get())) hand_over(*reading);
        continue;
      }
      std::vector<pollfd> fds{{wake.get(), POLLIN, 0}};
      std::vector<DBusWatch*> polled{nullptr};
      for (DBusWatch* watch : watches) {
        if (!dbus_watch_get_enabled(watch)) continue;
        const unsigned flags = dbus_watch_get_flags(watch);
        short events = 0;
        if (flags & DBUS_WATCH_READABLE) events |= POLLIN;
        if (flags & DBUS_WATCH_WRITABLE) events |= POLLOUT;
        fds.push_back({dbus_watch_get_unix_fd(watch), events, 0});
        polled.push_back(watch);
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0) return;  // asked to stop
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        // Handling one watch may have removed another.
        if (std::find(watches.begin(), watches.end(), polled[i]) == watches.end()) continue;
        unsigned flags = 0;
        if (fds[i].revents & POLLIN) flags |= DBUS_WATCH_READABLE;
        if (fds[i].revents & POLLOUT) flags |= DBUS_WATCH_WRITABLE;
        if (fds[i].revents & POLLERR) flags |= DBUS_WATCH_ERROR;
        if (fds[i].revents & POLLHUP) flags |= DBUS_WATCH_HANGUP;
        dbus_watch_handle(polled[i], flags);
      }
    }
  }

  void take(DBusMessage* message) {
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
      disconnected = true;
      return;
    }
    const char* sender = dbus_message_get_sender(message);
    if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
      if (!sender || std::strcmp(sender, DBUS_SERVICE_DBUS) != 0) return;
      const char* name = nullptr;
      const char* old_owner = nullptr;
      const char* new_owner = nullptr;
      if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                                 &old_owner, DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID) ||
          std::strcmp(name, kPortalName) != 0) {
        return;
      }
      owner = new_owner;
      // A portal that (re)starts may hold another setting than its predecessor.
      reread = !owner.empty();
      return;
    }
    if (dbus_message_is_signal(message, kSettingsInterface, "SettingChanged")) {
      // Only the portal speaks for the desktop: a signal from anyone else on
      // the bus, even one addressed to us alone, is not a setting.
      if (owner.empty() || !sender || owner != sender) return;
      DBusMessageIter iter;
      if (!dbus_message_iter_init(message, &iter)) return;
      auto name_space = next_string(&iter);
      auto key = next_string(&iter);
      if (name_space != kAppearanceNamespace || key != kColorSchemeKey) return;
      if (auto value = unsigned_inside(&iter)) hand_over(color_scheme_from_portal(*value));
    }
  }

  // Queues `scheme` for the main loop.
  void hand_over(ColorScheme scheme) {
    struct Delivery {
      std::shared_ptr<Sink> sink;
      ColorScheme scheme;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* delivery = static_cast<Delivery*>(data);
          fatal_boundary([&] {
            Sink& target = *delivery->sink;
            if (!target.alive || target.value == delivery->scheme) return;
            target.value = delivery->scheme;
            if (target.on_change) target.on_change(delivery->scheme);
          });
          return G_SOURCE_REMOVE;
        },
        new Delivery{sink, scheme}, [](gpointer data) { delete static_cast<Delivery*>(data); });
  }

  static DBusHandlerResult on_message(DBusConnection*, DBusMessage* message, void* self) {
    static_cast<Listener*>(self)->take(message);
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  static dbus_bool_t add_watch(DBusWatch* watch, void* self) {
    static_cast<Listener*>(self)->watches.push_back(watch);
    return TRUE;
  }
  static void remove_watch(DBusWatch* watch, void* self) {
    auto& all = static_cast<Listener*>(self)->watches;
    all.erase(std::remove(all.begin(), all.end(), watch), all.end());
  }

  ConnectionPtr bus;
  UniqueFd wake;               // written by the main thread to stop the listener
  std::shared_ptr<Sink> sink;  // never changed; copied into each delivery
  std::thread thread;

  // The first reading, handed over while the main thread waits for it.
  std::mutex mutex;
  std::condition_variable first_reading_cv;
  bool first_reading_done = false;
  bool main_stopped_waiting = false;
  std::optional<ColorScheme> first_reading;

  // Listener thread only.
  std::vector<DBusWatch*> watches;
  std::string owner;  // the portal's unique name on the bus
  bool reread = false;
  bool disconnected = false;
};

Result<std::unique_ptr<ColorSchemeWatcher>> ColorSchemeWatcher::start(const std::string& address,
                                                                      OnChange on_change) {
  assert_main_thread("ColorSchemeWatcher::start");
  if (!dbus_threads_init_default()) return fail("cannot prepare the bus library for threads");
  BusError error;
  ConnectionPtr bus(dbus_connection_open_private(address.c_str(), error.out()));
  if (!bus) return fail("cannot connect to the session bus: " + error.text());
  dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
  if (!dbus_bus_register(bus.get(), error.out())) {
    return fail("cannot register on the session bus: " + error.text());
  }
  UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return fail("cannot create the settings listener's wake-up: " + os_error_text(errno));

  auto sink = std::make_shared<Sink>();
  sink->on_change = std::move(on_change);
  auto listener = std::make_unique<Listener>(std::move(bus), std::move(wake), sink);
  try {
    listener->thread = std::thread([raw = listener.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    return fail(std::string("cannot start the settings listener: ") + e.what());
  }
  sink->value = listener->await_first_reading();
  return std::unique_ptr<ColorSchemeWatcher>(
      new ColorSchemeWatcher(std::move(listener), std::move(sink)));
}

ColorSchemeWatcher::ColorSchemeWatcher(std::unique_ptr<Listener> listener,
                                       std::shared_ptr<Sink> sink)
    : listener_(std::move(listener)), sink_(std::move(sink)) {}

ColorSchemeWatcher::~ColorSchemeWatcher() {
  sink_->alive = false;
  listener_.reset();
}

ColorScheme ColorSchemeWatcher::current() const { return sink_->value; }

ColorScheme DesktopColorScheme::current() {
  if (!started_) {
    started_ = true;
    if (auto address = session_bus_address()) {
      auto watcher = ColorSchemeWatcher::start(*address, [app = &app_](ColorScheme scheme) {
        emit_event(*app, kThemeChangedEvent, std::string(color_scheme_name(scheme)));
      });
      // No bus: the desktop has no say, and the answer stays light.
      if (watcher) watcher_ = std::move(*watcher);
    }
  }
  return watcher_ ? watcher_->current() : ColorScheme::light;
}

}  // namespace platform
