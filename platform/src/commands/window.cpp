// The window family: what page scripts may ask about the application's
// top-level windows, their monitors and the desktop's colour scheme. Every
// command that concerns one window takes an optional "label" argument naming
// it; without one, the call is about the window it came from.

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "families.h"
#include "family_dispatch.h"
#include "internal.h"
#include "platform/app.h"
#include "settings_portal.h"
#include "window_target.h"

namespace platform {
namespace {

using nlohmann::json;

// ---- what GTK and GDK know about a window ----

GdkWindowState gdk_state(Window& window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

bool has_state(Window& window, GdkWindowState flag) { return (gdk_state(window) & flag) != 0; }

// Whether the window manager keeps the shown window above others, from the
// state list it maintains on the window (GDK follows that list for maximized,
// fullscreen and iconified, but not for this); nothing without such a list.
std::optional<bool> window_manager_keeps_above(GdkWindow* gdk) {
  GdkAtom type = GDK_NONE;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(gdk, gdk_atom_intern_static_string("_NET_WM_STATE"),
                        gdk_atom_intern_static_string("ATOM"), 0, G_MAXLONG, FALSE, &type, &format,
                        &length, &data)) {
    return std::nullopt;
  }
  // GDK hands a list of atoms over as its own atoms, `length` counting bytes.
  const auto* first = reinterpret_cast<const GdkAtom*>(data);
  const auto* last = first + static_cast<std::size_t>(length) / sizeof(GdkAtom);
  const bool above =
      std::find(first, last, gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE")) != last;
  g_free(data);
  return above;
}

int window_scale(Window& window) { return scale_of(GTK_WIDGET(window.gtk_window())); }

// The client area's top-left corner on the screen, in logical pixels.
GdkPoint inner_origin(Window& window) {
  GdkPoint origin{};
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()))) {
    gdk_window_get_origin(gdk, &origin.x, &origin.y);
  } else {
    // Never shown: where it will go.
    gtk_window_get_position(window.gtk_window(), &origin.x, &origin.y);
  }
  return origin;
}

// The window with the window manager's frame, in logical pixels; the client
// area alone when there is no frame (or the window was never shown).
GdkRectangle outer_frame(Window& window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
  if (gdk) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    return frame;
  }
  const GdkPoint origin = inner_origin(window);
  GdkRectangle frame{origin.x, origin.y, 0, 0};
  gtk_window_get_size(window.gtk_window(), &frame.width, &frame.height);
  return frame;
}

// ---- monitors ----

json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json(nullptr)},
          {"size", size_json(area.width * scale, area.height * scale)},
          {"position", point_json(area.x * scale, area.y * scale)},
          {"scale_factor", static_cast<double>(scale)}};
}

GdkDisplay* display_of(Window& window) {
  return gtk_widget_get_display(GTK_WIDGET(window.gtk_window()));
}

// The monitor whose physical area holds the point; none when the point is off
// every monitor (GDK would answer the nearest one).
GdkMonitor* monitor_holding(GdkDisplay* display, double x, double y) {
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const double scale = gdk_monitor_get_scale_factor(monitor);
    if (x >= area.x * scale && x < (area.x + area.width) * scale && y >= area.y * scale &&
        y < (area.y + area.height) * scale) {
      return monitor;
    }
  }
  return nullptr;
}

// ---- commands about one window ----

// Sizes and positions reach pages in physical pixels: GTK's logical ones
// times the scale factor.
json title(Window& w) {
  const char* text = gtk_window_get_title(w.gtk_window());
  return text ? text : "";
}
json scale_factor(Window& w) { return static_cast<double>(window_scale(w)); }
json inner_position(Window& w) {
  const GdkPoint origin = inner_origin(w);
  const int scale = window_scale(w);
  return point_json(origin.x * scale, origin.y * scale);
}
json outer_position(Window& w) {
  const GdkRectangle frame = outer_frame(w);
  const int scale = window_scale(w);
  return point_json(frame.x * scale, frame.y * scale);
}
json inner_size(Window& w) {
  int width = 0;
  int height = 0;
  gtk_window_get_size(w.gtk_window(), &width, &height);
  const int scale = window_scale(w);
  return size_json(width * scale, height * scale);
}
json outer_size(Window& w) {
  const GdkRectangle frame = outer_frame(w);
  const int scale = window_scale(w);
  return size_json(frame.width * scale, frame.height * scale);
}
json is_fullscreen(Window& w) { return has_state(w, GDK_WINDOW_STATE_FULLSCREEN); }
json is_minimized(Window& w) { return has_state(w, GDK_WINDOW_STATE_ICONIFIED); }
json is_maximized(Window& w) { return gtk_window_is_maximized(w.gtk_window()) != FALSE; }
json is_focused(Window& w) { return gtk_window_is_active(w.gtk_window()) != FALSE; }
json is_decorated(Window& w) { return gtk_window_get_decorated(w.gtk_window()) != FALSE; }
json is_resizable(Window& w) { return gtk_window_get_resizable(w.gtk_window()) != FALSE; }
// GTK has no maximize switch of its own: the window manager offers to
// maximize exactly the windows that may change size.
json is_maximizable(Window& w) { return is_resizable(w); }
// A normal top-level, the only kind this platform makes, can always be
// iconified; GTK has no way to forbid it.
json is_minimizable(Window& w) {
  return gtk_window_get_type_hint(w.gtk_window()) == GDK_WINDOW_TYPE_HINT_NORMAL;
}
json is_closable(Window& w) { return gtk_window_get_deletable(w.gtk_window()) != FALSE; }
json is_visible(Window& w) { return gtk_widget_get_visible(GTK_WIDGET(w.gtk_window())) != FALSE; }
json is_enabled(Window& w) { return gtk_widget_get_sensitive(GTK_WIDGET(w.gtk_window())) != FALSE; }
json is_always_on_top(Window& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
  if (gdk && gdk_window_is_visible(gdk)) {
    if (auto above = window_manager_keeps_above(gdk)) return *above;
  }
  // Not shown, or no word from a window manager: what GTK will ask it for.
  return has_state(w, GDK_WINDOW_STATE_ABOVE);
}

json current_monitor(Window& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
  if (!gdk) return nullptr;  // never shown: on no monitor yet
  return monitor_json(gdk_display_get_monitor_at_window(display_of(w), gdk));
}
json primary_monitor(Window& w) {
  return monitor_json(gdk_display_get_primary_monitor(display_of(w)));
}
json available_monitors(Window& w) {
  GdkDisplay* display = display_of(w);
  json all = json::array();
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  }
  return all;
}
json cursor_position(Window& w) {
  GdkDisplay* display = display_of(w);
  GdkPoint at{};
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
    }
  }
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, at.x, at.y);
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : window_scale(w);
  return point_json(at.x * scale, at.y * scale);
}

// ---- commands with more to them ----


// Runs a question about the window the call names.
template <json (*Query)(Window&)>
Result<json> about_window(Invocation& call) {
  auto window = target_window(call);
  if (!window) return forward_error(window);
  return Query(**window);
}

Result<json> get_all_windows(Invocation& call) {
  json labels = json::array();
  for (Window* window : call.app.windows()) labels.push_back(window->label());
  return labels;
}

Result<json> theme(Invocation& call) {
  // Validates the label like every window question, though the desktop's
  // scheme is the same for all windows.
  auto window = target_window(call);
  if (!window) return forward_error(window);
  auto& internals = call.app.internals();
  if (!internals.contains<DesktopColorScheme>()) internals.manage<DesktopColorScheme>(call.app);
  return std::string(color_scheme_name(internals.get<DesktopColorScheme>().current()));
}

Result<json> monitor_from_point(Invocation& call) {
  auto window = target_window(call);
  if (!window) return forward_error(window);
  auto x = required_number_argument(call, "x");
  if (!x) return forward_error(x);
  auto y = required_number_argument(call, "y");
  if (!y) return forward_error(y);
  return monitor_json(monitor_holding(display_of(**window), *x, *y));
}

// What a double click on a page's own title bar does: maximize, or restore.
Result<json> internal_toggle_maximize(Invocation& call) {
  auto found = target_window(call);
  if (!found) return forward_error(found);
  Window& window = **found;
  if (!gtk_window_get_resizable(window.gtk_window())) {
    return fail("window `" + window.label() + "` cannot be maximized: it is not resizable");
  }
  if (gtk_window_is_maximized(window.gtk_window())) {
    gtk_window_unmaximize(window.gtk_window());
  } else {
    gtk_window_maximize(window.gtk_window());
  }
  return nullptr;
}

Result<json> activity_name(Invocation&) {
  return fail("activity_name has no meaning on this desktop: its windows belong to no activity");
}

Result<json> scene_identifier(Invocation&) {
  return fail("scene_identifier has no meaning on this desktop: its windows belong to no scene");
}

// The commands page scripts may be granted; the family's others are not served.
constexpr std::array<RawCommand, 28> kCommands{{
    {"activity_name", activity_name},
    {"available_monitors", about_window<available_monitors>},
    {"current_monitor", about_window<current_monitor>},
    {"cursor_position", about_window<cursor_position>},
    {"get_all_windows", get_all_windows},
    {"inner_position", about_window<inner_position>},
    {"inner_size", about_window<inner_size>},
    {"internal_toggle_maximize", internal_toggle_maximize},
    {"is_always_on_top", about_window<is_always_on_top>},
    {"is_closable", about_window<is_closable>},
    {"is_decorated", about_window<is_decorated>},
    {"is_enabled", about_window<is_enabled>},
    {"is_focused", about_window<is_focused>},
    {"is_fullscreen", about_window<is_fullscreen>},
    {"is_maximizable", about_window<is_maximizable>},
    {"is_maximized", about_window<is_maximized>},
    {"is_minimizable", about_window<is_minimizable>},
    {"is_minimized", about_window<is_minimized>},
    {"is_resizable", about_window<is_resizable>},
    {"is_visible", about_window<is_visible>},
    {"monitor_from_point", monitor_from_point},
    {"outer_position", about_window<outer_position>},
    {"outer_size", about_window<outer_size>},
    {"primary_monitor", about_window<primary_monitor>},
    {"scale_factor", about_window<scale_factor>},
    {"scene_identifier", scene_identifier},
    {"theme", theme},
    {"title", about_window<title>},
}};

}  // namespace

Result<json> handle_window_command(Invocation& call) {
  assert_main_thread("the window command family");
  return dispatch(kCommands, call);
}

}  // namespace platform
