#pragma once
// The colour-scheme watcher's two halves: the listener thread, which owns the
// bus connection and follows the portal, and the main thread's sink, which
// every reading the thread makes is handed to through the main loop.

#include <dbus/dbus.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "settings_portal.h"
#include "settings_portal_messages.h"

namespace platform {

// Main-thread side of the watcher: the scheme last delivered.
struct ColorSchemeWatcher::Sink {
  ColorScheme value = ColorScheme::light;
  OnChange on_change;
  bool alive = true;  // false once the watcher is gone: late deliveries are dropped
};

// The listener thread and what it shares with the main thread. The bus
// connection is the thread's alone from its start to its end.
struct ColorSchemeWatcher::Listener {
  Listener(ConnectionPtr connection, UniqueFd wake_fd, std::shared_ptr<Sink> main_sink);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  // Wakes the thread, waits for it to end, then closes the connection.
  ~Listener();

  // ---- main thread ----

  // The thread's first reading, or light when it takes too long (it then
  // arrives later as a change).
  ColorScheme await_first_reading();

  // ---- listener thread ----

  // The thread's body: subscribes, makes the first reading, then listens
  // until asked to stop or the bus goes away.
  void run();

  // Hands `reading` to the main thread's wait, or as a change once that is over.
  void settle_first_reading(std::optional<ColorScheme> reading);

  // Blocks on the bus and the wake descriptor, never on a timer: an idle
  // application costs nothing here.
  void listen();

  // Takes in one message the bus delivered.
  void take(DBusMessage* message);

  // Queues `scheme` for the main loop.
  void hand_over(ColorScheme scheme);

  // The bus library's callbacks, with the listener as their data.
  static DBusHandlerResult on_message(DBusConnection*, DBusMessage* message, void* self);
  static dbus_bool_t add_watch(DBusWatch* watch, void* self);
  static void remove_watch(DBusWatch* watch, void* self);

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

}  // namespace platform
