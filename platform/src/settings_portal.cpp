/*
 * Finds the session bus, runs a ColorSchemeWatcher on it, and lets DesktopColorScheme answer the
 * application's colour-scheme questions. start connects and registers on the bus, creates the wake
 * descriptor and the shared Sink, launches the Listener thread, and waits for the first reading.
 * The watcher then owns both halves; DesktopColorScheme starts it at the first question and turns
 * each change into an event.
 */
#include "settings_portal.h"

#include <dbus/dbus.h>
#include <sys/eventfd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "internal.h"
#include "platform/app.h"
#include "platform/events.h"
#include "platform/fatal.h"
#include "platform/unique_fd.h"
#include "settings_portal_listener.h"
#include "settings_portal_messages.h"

namespace platform {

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
  // A relative runtime directory is ignored; "/run/user/1000" gives "/run/user/1000/bus", which
  // must be a socket, not merely exist, before it is escaped into a unix:path address.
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

Result<std::unique_ptr<ColorSchemeWatcher>> ColorSchemeWatcher::start(const std::string& address,
                                                                      OnChange on_change) {
  assert_main_thread("ColorSchemeWatcher::start");
  // The connection is made here but then used by the listener thread, which needs libdbus's thread
  // support to be set up first.
  if (!dbus_threads_init_default()) return fail("cannot prepare the bus library for threads");
  BusError error;
  ConnectionPtr bus(dbus_connection_open_private(address.c_str(), error.out()));
  if (!bus) return fail("cannot connect to the session bus: " + error.text());
  // A lost bus then reaches the listener as a Disconnected message instead of ending the process.
  dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
  if (!dbus_bus_register(bus.get(), error.out())) {
    return fail("cannot register on the session bus: " + error.text());
  }
  UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return fail("cannot create the settings listener's wake-up: " + os_error_text(errno));

  auto sink = std::make_shared<Sink>();
  sink->on_change = std::move(on_change);
  auto listener = std::make_unique<Listener>(std::move(bus), std::move(wake), sink);
  // If the thread cannot start, the listener is destroyed unjoined, so its destructor only closes
  // the connection.
  try {
    listener->thread = std::thread([raw = listener.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    return fail(std::string("cannot start the settings listener: ") + e.what());
  }
  // Set before the watcher is returned, so current() answers at once; a reading that came too late
  // reaches the sink afterwards through hand_over.
  sink->value = listener->await_first_reading();
  return std::unique_ptr<ColorSchemeWatcher>(
      new ColorSchemeWatcher(std::move(listener), std::move(sink)));
}

ColorSchemeWatcher::ColorSchemeWatcher(std::unique_ptr<Listener> listener,
                                       std::shared_ptr<Sink> sink)
    : listener_(std::move(listener)), sink_(std::move(sink)) {}

ColorSchemeWatcher::~ColorSchemeWatcher() {
  // Cleared first so that deliveries already queued on the main loop, which keep the Sink alive
  // through their own pointers, find it dead; resetting the listener then stops and joins the
  // thread.
  sink_->alive = false;
  listener_.reset();
}

ColorScheme ColorSchemeWatcher::current() const { return sink_->value; }

ColorScheme DesktopColorScheme::current() {
  if (!started_) {
    // Set before trying, so a missing bus or a failed start is not retried on every call.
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
