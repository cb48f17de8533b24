#pragma once
// The desktop's colour scheme, read and watched through the settings portal
// on the session bus.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

class App;

enum class ColorScheme { light, dark };

// "light" or "dark".
std::string_view color_scheme_name(ColorScheme scheme);

// The portal's "color-scheme" value as this platform reads it: 1 asks for
// dark; 0 (no preference), 2 (light) and anything else read as light.
ColorScheme color_scheme_from_portal(unsigned value);

// Where the session bus listens: DBUS_SESSION_BUS_ADDRESS when set, else the
// per-user bus socket under XDG_RUNTIME_DIR when it exists. No bus daemon is
// ever launched to answer a settings question.
std::optional<std::string> session_bus_address();

// Reads the colour scheme once and then follows the portal's SettingChanged
// signal on a listener thread of its own, which blocks on the bus and hands
// every change to the main loop. Created, read and destroyed on the main thread.
class ColorSchemeWatcher {
 public:
  // Called on the main thread when the scheme changes.
  using OnChange = std::function<void(ColorScheme)>;

  // Connects to the bus at `address`; only then starts the listener, and
  // waits briefly for its first reading (light when the portal is missing or
  // does not answer in time; a late answer arrives as a change).
  static Result<std::unique_ptr<ColorSchemeWatcher>> start(const std::string& address,
                                                           OnChange on_change);

  ColorSchemeWatcher(const ColorSchemeWatcher&) = delete;
  ColorSchemeWatcher& operator=(const ColorSchemeWatcher&) = delete;
  // Stops the listener and drops changes not yet delivered.
  ~ColorSchemeWatcher();

  ColorScheme current() const;

  struct Listener;
  struct Sink;

 private:
  ColorSchemeWatcher(std::unique_ptr<Listener> listener, std::shared_ptr<Sink> sink);

  std::unique_ptr<Listener> listener_;
  std::shared_ptr<Sink> sink_;
};

// The application's view of the colour scheme (kept in `App::internals()`):
// the watcher is started at the first question, and changes are announced to
// pages as the event "platform://theme-changed" with "light" or "dark".
class DesktopColorScheme {
 public:
  explicit DesktopColorScheme(App& app) : app_(app) {}

  ColorScheme current();

 private:
  App& app_;
  bool started_ = false;
  std::unique_ptr<ColorSchemeWatcher> watcher_;
};

// The listener thread's name, as process listings show it.
inline constexpr std::string_view kListenerThreadName = "settings-watch";

// The event announcing a change of the colour scheme.
inline constexpr std::string_view kThemeChangedEvent = "platform://theme-changed";

}  // namespace platform
