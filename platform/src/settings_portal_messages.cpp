/*
 * Builds the calls made to the bus daemon and the settings portal, and reads the replies and
 * signals that come back, turning the portal's number into a ColorScheme. Each call blocks on the
 * given connection for at most kCallTimeoutMs. Any failure yields an empty string or nothing, so
 * callers never see a bus error.
 */
#include "settings_portal_messages.h"

#include <cstring>

namespace platform {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";

// The depth of variants worth unwrapping (Read wraps the value twice).
constexpr int kMaxVariantDepth = 4;

// The unsigned number inside `iter`, through any variants around it.
std::optional<unsigned> unsigned_inside(DBusMessageIter* iter, int depth = 0) {
  switch (dbus_message_iter_get_arg_type(iter)) {
    case DBUS_TYPE_VARIANT: {
      // ReadOne's reply wraps the number in one variant and Read's in two, so the number sits at
      // depth 1 or 2; deeper nesting is refused.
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
  // On a mismatch the iterator is not advanced.
  if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_STRING) return std::nullopt;
  const char* text = nullptr;
  dbus_message_iter_get_basic(iter, &text);
  dbus_message_iter_next(iter);
  return std::string(text ? text : "");
}

}  // namespace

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
  // The bus daemon answers GetNameOwner with an error when nobody owns the name; that, like any
  // other failure, gives an empty owner.
  if (!reply ||
      !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID)) {
    return {};
  }
  // The reply owns the string, so it is copied into the result before the reply is freed.
  return owner;
}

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
      // Only a missing ReadOne leads on to Read; any other failure, such as no portal or a
      // timeout, ends the reading, so at most two calls are made.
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

std::optional<std::string> portal_owner_change(DBusMessage* message) {
  if (!dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
    return std::nullopt;
  }
  const char* sender = dbus_message_get_sender(message);
  // Only the bus daemon's own signal counts, because the filter sees every message on the
  // connection, not just those the match rules asked for.
  if (!sender || std::strcmp(sender, DBUS_SERVICE_DBUS) != 0) return std::nullopt;
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                             &old_owner, DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID) ||
      std::strcmp(name, kPortalName) != 0) {
    return std::nullopt;
  }
  // An empty new owner means the name was released.
  return std::string(new_owner);
}

std::optional<ColorScheme> color_scheme_change(DBusMessage* message, const std::string& owner) {
  if (!dbus_message_is_signal(message, kSettingsInterface, "SettingChanged")) return std::nullopt;
  // Only the portal speaks for the desktop: a signal from anyone else on
  // the bus, even one addressed to us alone, is not a setting.
  const char* sender = dbus_message_get_sender(message);
  // Signals carry the sender's unique name, such as ":1.42", so the sender is compared with the
  // owner found by portal_owner or NameOwnerChanged, not with the portal's well-known name.
  if (owner.empty() || !sender || owner != sender) return std::nullopt;
  DBusMessageIter iter;
  if (!dbus_message_iter_init(message, &iter)) return std::nullopt;
  auto name_space = next_string(&iter);
  auto key = next_string(&iter);
  // A missing string leaves the optional empty, which never equals these names, so the message is
  // rejected.
  if (name_space != kAppearanceNamespace || key != kColorSchemeKey) return std::nullopt;
  auto value = unsigned_inside(&iter);
  if (!value) return std::nullopt;
  return color_scheme_from_portal(*value);
}

}  // namespace platform
