#pragma once
// The bus conversation with the desktop's settings portal: owners for the
// bus library's objects, the two questions asked of the bus (who owns the
// portal's name, which colour scheme it holds) and the reading of the two
// signals listened to. Knows nothing of threads.

#include <dbus/dbus.h>

#include <memory>
#include <optional>
#include <string>

#include "settings_portal.h"

namespace platform {

// A running portal answers at once; the bound keeps a hung one, or one that
// is slow to start, from holding up the first question for long.
inline constexpr int kCallTimeoutMs = 1000;

// The portal's announcements of a new colour scheme.
inline constexpr const char* kSettingChangedRule =
    "type='signal',sender='org.freedesktop.portal.Desktop',"
    "path='/org/freedesktop/portal/desktop',interface='org.freedesktop.portal.Settings',"
    "member='SettingChanged',arg0='org.freedesktop.appearance',arg1='color-scheme'";
// The bus daemon's announcements of the portal starting, ending or being replaced.
inline constexpr const char* kPortalOwnerRule =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.freedesktop.portal.Desktop'";

// Closes and releases a private connection.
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

// A DBusError that frees itself.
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

// Who owns the portal's name now; empty when nobody does.
std::string portal_owner(DBusConnection* bus);

// Asks the portal for the colour scheme: ReadOne, or Read on a portal that
// predates it. Nothing when there is no portal or no usable answer.
std::optional<ColorScheme> read_color_scheme(DBusConnection* bus);

// The portal's new owner (empty when it has gone) when `message` is the bus
// daemon's own NameOwnerChanged about the portal; nothing for any other message.
std::optional<std::string> portal_owner_change(DBusMessage* message);

// The colour scheme that `message` announces when it is a SettingChanged of
// the colour scheme sent by `owner`, the portal's unique name; nothing for
// any other message, or while the portal has no owner.
std::optional<ColorScheme> color_scheme_change(DBusMessage* message, const std::string& owner);

}  // namespace platform
