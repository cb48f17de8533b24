/*
 * Runs the colour-scheme listener thread and its handshake with the main thread. run subscribes to
 * the portal's signals, makes the first reading, and passes it to await_first_reading through the
 * mutex and condition variable. listen then polls the descriptors that libdbus reports through
 * add_watch and remove_watch, and dispatching feeds each message to take. Later readings go
 * through hand_over onto the GLib main loop.
 */
#include "settings_portal_listener.h"

#include <glib.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "platform/fatal.h"

namespace platform {
namespace {

// Room for ReadOne and, on portals older than it, Read.
constexpr auto kFirstReadingWait = std::chrono::milliseconds(2 * kCallTimeoutMs + 250);

}  // namespace

ColorSchemeWatcher::Listener::Listener(ConnectionPtr connection, UniqueFd wake_fd,
                                       std::shared_ptr<Sink> main_sink)
    : bus(std::move(connection)), wake(std::move(wake_fd)), sink(std::move(main_sink)) {}

ColorSchemeWatcher::Listener::~Listener() {
  const std::uint64_t one = 1;
  if (thread.joinable()) {
    // An eventfd write of eight bytes cannot come up short.
    [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
    // The wake write makes poll see index 0 ready, so listen returns, run removes its filter and
    // ends, and the join completes.
    thread.join();
  }
  // Closing reports the watches gone, into members that still exist.
  bus.reset();
}

ColorScheme ColorSchemeWatcher::Listener::await_first_reading() {
  std::unique_lock lock(mutex);
  // With kCallTimeoutMs at 1000 the wait is 2250 ms; the predicate also covers spurious wakeups
  // and a reading settled before the wait began.
  first_reading_cv.wait_for(lock, kFirstReadingWait, [&] { return first_reading_done; });
  // Set under the lock even after a successful wait, so any reading settled afterwards goes to
  // hand_over instead of to a wait that is over.
  main_stopped_waiting = true;
  return first_reading.value_or(ColorScheme::light);
}

void ColorSchemeWatcher::Listener::run() {
  pthread_setname_np(pthread_self(), kListenerThreadName.data());
  dbus_connection_set_watch_functions(bus.get(), &Listener::add_watch, &Listener::remove_watch,
                                      nullptr, this, nullptr);
  dbus_connection_add_filter(bus.get(), &Listener::on_message, this, nullptr);
  // Queued before the first reading, so no change can fall in between.
  dbus_bus_add_match(bus.get(), kPortalOwnerRule, nullptr);
  dbus_bus_add_match(bus.get(), kSettingChangedRule, nullptr);
  // The owner is known before the first reading, so a SettingChanged dispatched later is accepted
  // from it.
  owner = portal_owner(bus.get());
  settle_first_reading(read_color_scheme(bus.get()));
  listen();
  dbus_connection_remove_filter(bus.get(), &Listener::on_message, this);
}

void ColorSchemeWatcher::Listener::settle_first_reading(std::optional<ColorScheme> reading) {
  {
    std::lock_guard lock(mutex);
    if (!main_stopped_waiting) {
      first_reading_done = true;
      first_reading = reading;
      first_reading_cv.notify_one();
      return;
    }
  }
  // The wait is over, so a late reading becomes a change and a late failure is dropped.
  if (reading) hand_over(*reading);
}

void ColorSchemeWatcher::Listener::listen() {
  while (true) {
    // Drains every queued message into on_message before blocking, so no message sits waiting
    // behind poll.
    while (dbus_connection_dispatch(bus.get()) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    if (disconnected || !dbus_connection_get_is_connected(bus.get())) return;
    if (reread) {
      reread = false;
      if (auto reading = read_color_scheme(bus.get())) hand_over(*reading);
      // Returns to dispatch, which handles messages that arrived during the blocking read.
      continue;
    }
    // Rebuilt on each pass because libdbus may add, remove, enable or disable watches during
    // dispatch; index 0 is the wake descriptor, paired with no watch.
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
      // Any other poll failure ends listening, and with it the thread.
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
      // Lets libdbus read or write the socket; the messages it reads are dispatched on the next
      // pass.
      dbus_watch_handle(polled[i], flags);
    }
  }
}

void ColorSchemeWatcher::Listener::take(DBusMessage* message) {
  if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
    disconnected = true;
    return;
  }
  if (auto new_owner = portal_owner_change(message)) {
    owner = std::move(*new_owner);
    // A portal that (re)starts may hold another setting than its predecessor.
    reread = !owner.empty();
    return;
  }
  if (auto scheme = color_scheme_change(message, owner)) hand_over(*scheme);
}

void ColorSchemeWatcher::Listener::hand_over(ColorScheme scheme) {
  struct Delivery {
    std::shared_ptr<Sink> sink;
    ColorScheme scheme;
  };
  // GLib idle sources may be added from any thread; the callback runs once on the main loop, and
  // the destroy function frees the Delivery whether or not the callback ran.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* delivery = static_cast<Delivery*>(data);
        fatal_boundary([&] {
          Sink& target = *delivery->sink;
          // Repeats are dropped: when the value is already dark, a dark delivery calls nothing.
          if (!target.alive || target.value == delivery->scheme) return;
          target.value = delivery->scheme;
          if (target.on_change) target.on_change(delivery->scheme);
        });
        return G_SOURCE_REMOVE;
      },
      new Delivery{sink, scheme}, [](gpointer data) { delete static_cast<Delivery*>(data); });
}

DBusHandlerResult ColorSchemeWatcher::Listener::on_message(DBusConnection*, DBusMessage* message,
                                                           void* self) {
  static_cast<Listener*>(self)->take(message);
  // Returned as not handled so that libdbus's own processing of the message continues.
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

dbus_bool_t ColorSchemeWatcher::Listener::add_watch(DBusWatch* watch, void* self) {
  static_cast<Listener*>(self)->watches.push_back(watch);
  return TRUE;
}

void ColorSchemeWatcher::Listener::remove_watch(DBusWatch* watch, void* self) {
  auto& all = static_cast<Listener*>(self)->watches;
  all.erase(std::remove(all.begin(), all.end(), watch), all.end());
}

}  // namespace platform
