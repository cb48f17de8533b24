// The window family against real GTK windows under a private X server: each
// answer is checked against what the window really is, and bad calls are
// answered with their error while the window stays as it was.

#include <glib-unix.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "commands/families.h"
#include "webview_harness.h"

// Last: Xlib's macros (None, Bool, ...) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {

using nlohmann::json;
using platform::Window;

// The screen that the test runner gives its X server.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// Builds a window-family invocation as the given caller would send it. The caller context carries
// the window's label in both of its label slots. A null caller leaves both empty, and the command
// must then name its window by `label`.
platform::Result<json> window_command(platform::App& app, Window* caller, std::string_view command,
                                      const json& args = json::object()) {
  platform::Invocation call{app,
                            "window",
                            command,
                            args,
                            {},
                            {caller, caller ? caller->label() : "", caller ? caller->label() : "",
                             "shellapp://bundle/index.html", true, {}}};
  return platform::handle_window_command(call);
}

// The part of a window manager that keeps _NET_WM_STATE as clients ask for
// changes (maximize, fullscreen, keep above); the test's X server has none,
// and GDK learns its windows' state only from that property. It talks to the
// server over a connection of its own, as a window manager would.
class StateKeepingWindowManager {
 public:
  // If the connection cannot be opened, nothing else is set up and running() is false; the tests
  // assert on running() first. Under EWMH, clients send their state requests to the root window
  // with a substructure mask, so selecting SubstructureNotify on the root is what delivers them
  // here.
  StateKeepingWindowManager() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    state_ = XInternAtom(display_, "_NET_WM_STATE", False);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    // Synced, not just flushed: the server must have taken the selection before
    // the toolkit's first request goes out on its own connection, or that
    // request can reach the root window before this manager listens there.
    XSync(display_, False);
    // The watch sits in the default GLib main context, so requests are handled whenever a test
    // pumps the loop.
    source_ = g_unix_fd_add(ConnectionNumber(display_), G_IO_IN,
                            &StateKeepingWindowManager::on_ready, this);
  }
  // The watch is removed before the connection closes, so on_ready never reads from a closed
  // display.
  ~StateKeepingWindowManager() {
    if (source_) g_source_remove(source_);
    if (display_) XCloseDisplay(display_);
  }
  // A copy would share the connection and the watch and release both twice.
  StateKeepingWindowManager(const StateKeepingWindowManager&) = delete;
  StateKeepingWindowManager& operator=(const StateKeepingWindowManager&) = delete;

  bool running() const { return display_ != nullptr; }

  // Whether `window`'s state list holds `state`.
  bool holds(::Window window, const char* state) {
    // A reply read here may bring requests along that the descriptor no
    // longer announces.
    drain();
    const std::vector<Atom> atoms = state_of(window);
    // XInternAtom creates a state atom that does not exist yet, so an unknown name gives false
    // rather than a match against None.
    return std::find(atoms.begin(), atoms.end(), XInternAtom(display_, state, False)) !=
           atoms.end();
  }

 private:
  static gboolean on_ready(int, GIOCondition, gpointer self) {
    static_cast<StateKeepingWindowManager*>(self)->drain();
    // Keeping the source lets the manager go on answering for as long as it lives.
    return G_SOURCE_CONTINUE;
  }

  void drain() {
    // XPending also reads whatever is waiting on the socket, so the loop empties the queue. Events
    // other than state requests are read and dropped. The flush sends out any property changes
    // made on the way.
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == ClientMessage && event.xclient.message_type == state_) {
        change_state(event.xclient);
      }
    }
    XFlush(display_);
  }

  std::vector<Atom> state_of(::Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    // The length is counted in 32-bit units, so at most 64 atoms are read. A window with no state
    // property gives an empty list. For format 32, Xlib hands back an array of longs, the size of
    // Atom, which makes the cast line up.
    if (XGetWindowProperty(display_, window, state_, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &left, &data) == Success &&
        data) {
      auto* values = reinterpret_cast<Atom*>(data);
      atoms.assign(values, values + count);
      XFree(data);
    }
    return atoms;
  }

  // data.l: action (0 remove, 1 add, 2 toggle), then one or two state atoms.
  void change_state(const XClientMessageEvent& request) {
    // Each of the request's two atom slots is applied, and an empty slot is skipped. For example,
    // a window holding [ABOVE] that receives action 2 (toggle) for ABOVE sees it present and not
    // wanted, so ABOVE is removed and [] is written. An action other than 1 or 2 removes any atom
    // it names. The property is replaced as a whole; GDK updates its window state from that
    // change.
    std::vector<Atom> atoms = state_of(request.window);
    for (int i : {1, 2}) {
      const auto atom = static_cast<Atom>(request.data.l[i]);
      if (atom == None) continue;
      auto it = std::find(atoms.begin(), atoms.end(), atom);
      const bool present = it != atoms.end();
      const long action = request.data.l[0];
      const bool wanted = action == 1 || (action == 2 && !present);
      if (present && !wanted) atoms.erase(it);
      if (!present && wanted) atoms.push_back(atom);
    }
    XChangeProperty(display_, request.window, state_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
  }

  // Null when the display could not be opened; the other members are then never set.
  Display* display_;
  Atom state_ = None;
  guint source_ = 0;
};

class WindowFamily : public ::testing::Test {
 protected:
  // Each test gets a fresh app with one window labelled "main", and every command is sent as
  // coming from that window.
  void SetUp() override {
    app_ = support::make_app();
    main_ = support::open_window(*app_, "main", platform::ExternalUrl{"about:blank"});
  }

  platform::Result<json> call(std::string_view command, const json& args = json::object()) {
    return window_command(*app_, main_, command, args);
  }
  // A failed command is recorded without aborting the test and answers null, so the test's own
  // comparison fails too.
  json answer(std::string_view command, const json& args = json::object()) {
    auto result = call(command, args);
    EXPECT_TRUE(result) << command << ": " << result.error().text;
    return result ? *result : json();
  }
  GtkWindow* gtk() { return main_->gtk_window(); }
  GdkWindow* gdk() { return gtk_widget_get_window(GTK_WIDGET(gtk())); }

  // Resizes the window and waits until the X server has done it.
  void resize(int width, int height) {
    gtk_window_resize(gtk(), width, height);
    ASSERT_TRUE(support::pump_until([&] {
      return gdk_window_get_width(gdk()) == width && gdk_window_get_height(gdk()) == height;
    }));
  }

  std::unique_ptr<platform::App> app_;
  Window* main_ = nullptr;
};

json screen_monitor() {
  // The test screen's single monitor at scale 1. The name depends on the server, so it is compared
  // separately by without_name.
  return {{"name", json()},  // replaced by the monitor's real name below
          {"size", {{"width", kScreenWidth}, {"height", kScreenHeight}}},
          {"position", {{"x", 0}, {"y", 0}}},
          {"scale_factor", 1.0}};
}

// A monitor answer with its name checked against GDK and then set aside.
json without_name(json monitor) {
  EXPECT_TRUE(monitor.is_object()) << monitor;
  if (!monitor.is_object()) return monitor;
  // The test display has one monitor, so its first monitor is the one every answer describes. A
  // monitor with no model must be answered with a null name.
  GdkMonitor* first = gdk_display_get_monitor(gdk_display_get_default(), 0);
  const char* model = gdk_monitor_get_model(first);
  EXPECT_EQ(monitor["name"], model ? json(model) : json()) << monitor;
  monitor["name"] = json();
  return monitor;
}

TEST_F(WindowFamily, AnswersFollowTheRealWindow) {
  EXPECT_EQ(answer("get_all_windows"), json({"main"}));
  // The title starts at the app's default. Setting a new one through GTK, including a non-ASCII
  // dash, shows that the command reads the live window.
  EXPECT_EQ(answer("title"), "QUILM");
  gtk_window_set_title(gtk(), "Drawing 1 — QUILM");
  EXPECT_EQ(answer("title"), "Drawing 1 — QUILM");
  EXPECT_EQ(answer("scale_factor"), 1.0);

  resize(640, 480);
  EXPECT_EQ(answer("inner_size"), json({{"width", 640}, {"height", 480}}));
  // A move is only a request; the origin is read back from the X server before the command is
  // asked.
  gtk_window_move(gtk(), 120, 70);
  ASSERT_TRUE(support::pump_until([&] {
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk(), &x, &y);
    return x == 120 && y == 70;
  }));
  EXPECT_EQ(answer("inner_position"), json({{"x", 120}, {"y", 70}}));
  // No window manager, so no frame: the outside is the inside.
  EXPECT_EQ(answer("outer_position"), answer("inner_position"));
  EXPECT_EQ(answer("outer_size"), answer("inner_size"));

  struct Flag {
    const char* command;
    bool before;
    std::function<void(GtkWindow*)> change;
    bool after;
  };
  // Flags are checked in order, each before and after its change, and later entries see the
  // earlier changes. is_maximizable is already false because resizable was just switched off.
  // Entries with no change check that the flag holds steady. is_visible comes last because it
  // hides the window.
  const std::vector<Flag> flags = {
      {"is_resizable", true, [](GtkWindow* w) { gtk_window_set_resizable(w, FALSE); }, false},
      {"is_maximizable", false, nullptr, false},  // follows resizable, just switched off
      {"is_decorated", true, [](GtkWindow* w) { gtk_window_set_decorated(w, FALSE); }, false},
      {"is_closable", true, [](GtkWindow* w) { gtk_window_set_deletable(w, FALSE); }, false},
      {"is_enabled", true, [](GtkWindow* w) { gtk_widget_set_sensitive(GTK_WIDGET(w), FALSE); },
       false},
      {"is_minimizable", true, nullptr, true},
      {"is_minimized", false, nullptr, false},
      {"is_fullscreen", false, nullptr, false},
      {"is_maximized", false, nullptr, false},
      {"is_always_on_top", false, nullptr, false},
      {"is_visible", true, [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); }, false},
  };
  for (const Flag& flag : flags) {
    EXPECT_EQ(answer(flag.command), flag.before) << flag.command;
    if (flag.change) flag.change(gtk());
    EXPECT_EQ(answer(flag.command), flag.after) << flag.command;
  }
}

TEST_F(WindowFamily, FocusFollowsTheWindowThatHasIt) {
  // Activation arrives asynchronously, so the test waits until GTK reports the window active
  // before asking.
  gtk_window_present(gtk());
  ASSERT_TRUE(support::pump_until([&] { return gtk_window_is_active(gtk()); }));
  EXPECT_EQ(answer("is_focused"), true);

  Window* other = support::open_window(*app_, "aux", platform::ExternalUrl{"about:blank"});
  gtk_window_present(other->gtk_window());
  ASSERT_TRUE(support::pump_until([&] { return gtk_window_is_active(other->gtk_window()); }));
  // Once "aux" has focus, "main" reports false, and naming "aux" asks about that window instead of
  // the caller.
  EXPECT_EQ(answer("is_focused"), false);
  EXPECT_EQ(answer("is_focused", {{"label", "aux"}}), true);
  EXPECT_EQ(answer("get_all_windows"), json({"aux", "main"}));
}

TEST_F(WindowFamily, StateReportedByTheWindowManager) {
  StateKeepingWindowManager manager;
  // Maximize state reaches GDK only through _NET_WM_STATE, and the test server has no window
  // manager to set it.
  ASSERT_TRUE(manager.running());

  EXPECT_EQ(answer("internal_toggle_maximize"), json());
  ASSERT_TRUE(support::pump_until([&] { return gtk_window_is_maximized(gtk()); }));
  EXPECT_EQ(answer("is_maximized"), true);
  EXPECT_EQ(answer("internal_toggle_maximize"), json());
  ASSERT_TRUE(support::pump_until([&] { return !gtk_window_is_maximized(gtk()); }));
  EXPECT_EQ(answer("is_maximized"), false);

  // Kept above by the window manager: GDK does not follow that state itself.
  const ::Window xid = gdk_x11_window_get_xid(gdk());
  gtk_window_set_keep_above(gtk(), TRUE);
  ASSERT_TRUE(support::pump_until([&] { return manager.holds(xid, "_NET_WM_STATE_ABOVE"); }));
  EXPECT_EQ(answer("is_always_on_top"), true);
  gtk_window_set_keep_above(gtk(), FALSE);
  // Keep-above is checked on the property itself because GDK does not follow it. The command's
  // answer must still track it.
  ASSERT_TRUE(support::pump_until([&] { return !manager.holds(xid, "_NET_WM_STATE_ABOVE"); }));
  EXPECT_EQ(answer("is_always_on_top"), false);

  gtk_window_fullscreen(gtk());
  ASSERT_TRUE(support::pump_until(
      [&] { return gdk_window_get_state(gdk()) & GDK_WINDOW_STATE_FULLSCREEN; }));
  EXPECT_EQ(answer("is_fullscreen"), true);
}

TEST_F(WindowFamily, MonitorsAndPointerAsTheDisplayHasThem) {
  const json monitor = screen_monitor();
  const json all = answer("available_monitors");
  // The answer must list as many monitors as GDK has, and the test screen gives exactly one.
  ASSERT_EQ(all.size(),
            static_cast<std::size_t>(gdk_display_get_n_monitors(gdk_display_get_default())));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(without_name(all[0]), monitor);
  EXPECT_EQ(without_name(answer("current_monitor")), monitor);
  EXPECT_EQ(without_name(answer("primary_monitor")), monitor);
  // Points are tested against a right- and bottom-open rectangle. y = 1079.5 is inside, below
  // 1080. x = 1920, x = -1 and y = 5000 all fall outside and get null.
  EXPECT_EQ(without_name(answer("monitor_from_point", {{"x", 10}, {"y", 1079.5}})), monitor);
  for (const json& off :
       {json{{"x", 1920}, {"y", 0}}, json{{"x", -1}, {"y", 10}}, json{{"x", 5}, {"y", 5000}}}) {
    EXPECT_EQ(answer("monitor_from_point", off), json()) << off;
  }

  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  // The warp is asynchronous, so the test waits until GDK reports the pointer at its new place.
  gdk_device_warp(pointer, gdk_display_get_default_screen(display), 333, 222);
  ASSERT_TRUE(support::pump_until([&] {
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return x == 333 && y == 222;
  }));
  EXPECT_EQ(answer("cursor_position"), json({{"x", 333}, {"y", 222}}));
}

TEST_F(WindowFamily, ThemeIsLightWithoutASessionBus) {
  // The test runner gives no session bus, and the runtime directory has none.
  ASSERT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  EXPECT_EQ(answer("theme"), "light");
  EXPECT_EQ(answer("theme", {{"label", "main"}}), "light");
}

// What a bad call might have changed.
struct WindowState {
  std::string title;
  int width;
  int height;
  GdkWindowState state;
  bool resizable;
  bool visible;
  // The defaulted comparison (C++20) checks every field, so any change a bad call makes shows up
  // as one inequality.
  bool operator==(const WindowState&) const = default;
};

WindowState state_of(Window* window) {
  GtkWindow* gtk = window->gtk_window();
  WindowState state{gtk_window_get_title(gtk),
                    0,
                    0,
                    gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(gtk))),
                    gtk_window_get_resizable(gtk) != FALSE,
                    gtk_widget_get_visible(GTK_WIDGET(gtk)) != FALSE};
  // The size is read through out-parameters, so it is filled in after the struct is built.
  gtk_window_get_size(gtk, &state.width, &state.height);
  return state;
}

TEST_F(WindowFamily, BadCallsAreAnsweredAndChangeNothing) {
  // The running manager means a wrongly accepted maximize would really change the window state.
  // Making the window not resizable is what makes "internal_toggle_maximize" refuse.
  StateKeepingWindowManager manager;
  ASSERT_TRUE(manager.running());
  gtk_window_set_resizable(gtk(), FALSE);
  const WindowState before = state_of(main_);

  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  // Arguments that are not an object are refused, even a bare "main". monitor_from_point needs
  // both coordinates as JSON numbers, and the string "3" is not converted. An empty label names no
  // window, as it does for the theme command.
  const std::vector<Case> cases = {
      {"title", json::array(),
       "the arguments must be a JSON object"},
      {"inner_size", "main",
       "the arguments must be a JSON object"},
      {"title",
       {{"label", 5}},
       "argument `label` must be a string"},
      {"is_maximized",
       {{"label", {"main"}}},
       "argument `label` must be a string"},
      {"title", {{"label", "nowhere"}}, "window `nowhere` not found"},
      {"title", {{"label", "Main"}}, "window `Main` not found"},
      {"theme", {{"label", ""}}, "window `` not found"},
      {"monitor_from_point",
       {{"y", 3}},
       "argument `x` must be a number"},
      {"monitor_from_point",
       {{"x", 3}},
       "argument `y` must be a number"},
      {"monitor_from_point",
       {{"x", "3"}, {"y", 3}},
       "argument `x` must be a number"},
      {"internal_toggle_maximize", json::object(),
       "window `main` cannot be maximized: it is not resizable"},
      {"internal_toggle_maximize", {{"label", "aux"}}, "window `aux` not found"},
      {"activity_name", json::object(),
       "activity_name has no meaning on this desktop: its windows belong to no activity"},
      {"scene_identifier", json::object(),
       "scene_identifier has no meaning on this desktop: its windows belong to no scene"},
      // Served by the family elsewhere, but never granted here.
      {"close", json::object(), "Command close not found"},
      {"set_title", {{"value", "x"}}, "Command set_title not found"},
      {"maximize", json::object(), "Command maximize not found"},
      {"Title", json::object(), "Command Title not found"},
  };
  for (const Case& c : cases) {
    auto result = call(c.command, c.args);
    ASSERT_FALSE(result) << c.command << " " << c.args << " answered " << *result;
    EXPECT_EQ(result.error().text, c.error) << c.command << " " << c.args;
  }
  // A fixed wait gives the effects of any wrongly accepted call time to arrive before the state is
  // compared.
  support::pump_for(std::chrono::milliseconds(200));
  EXPECT_EQ(state_of(main_), before);
}

TEST_F(WindowFamily, ACallFromNoWindowMustNameOne) {
  // Without a caller, a command that needs a window fails until a label names one. get_all_windows
  // needs no window and accepts null arguments, although an array is refused elsewhere.
  auto result = window_command(*app_, nullptr, "title");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text,
            "command `title` names no window: give its `label`, or call it from a window");
  auto named = window_command(*app_, nullptr, "title", {{"label", "main"}});
  ASSERT_TRUE(named) << named.error().text;
  EXPECT_EQ(*named, "QUILM");
  auto all = window_command(*app_, nullptr, "get_all_windows", nullptr);
  ASSERT_TRUE(all) << all.error().text;
  EXPECT_EQ(*all, json({"main"}));
}

// Physical pixels are logical ones times the scale: run with the scale that a
// high-density desktop sets.
TEST(WindowFamilyScaled, PhysicalPixelsAreLogicalTimesTheScale) {
  // GDK_SCALE only takes effect if set before GTK opens its display, so the test skips itself when
  // GTK is already up in this process.
  if (gdk_display_get_default()) GTEST_SKIP() << "needs a process of its own: GTK is already up";
  setenv("GDK_SCALE", "2", 1);
  auto app = support::make_app();
  Window* main = support::open_window(*app, "main", platform::ExternalUrl{"about:blank"});
  GtkWindow* gtk = main->gtk_window();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
  gtk_window_resize(gtk, 500, 300);
  gtk_window_move(gtk, 40, 30);
  ASSERT_TRUE(support::pump_until([&] {
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    return gdk_window_get_width(gdk) == 500 && gdk_window_get_height(gdk) == 300 && x == 40 &&
           y == 30;
  }));
  auto ask = [&](std::string_view command, const json& args = json::object()) {
    auto result = window_command(*app, main, command, args);
    EXPECT_TRUE(result) << result.error().text;
    return result ? *result : json();
  };
  // At scale 2, the logical 500 × 300 window is answered as 1000 × 600, and its move to (40, 30)
  // as (80, 60). With no frame, the outer size equals the inner size.
  EXPECT_EQ(ask("scale_factor"), 2.0);
  EXPECT_EQ(ask("inner_size"), json({{"width", 1000}, {"height", 600}}));
  EXPECT_EQ(ask("outer_size"), json({{"width", 1000}, {"height", 600}}));
  EXPECT_EQ(ask("inner_position"), json({{"x", 80}, {"y", 60}}));
  // The X screen is 1920 × 1080 device pixels, whatever GDK's scale.
  const json monitor = ask("current_monitor");
  EXPECT_EQ(monitor["size"], json({{"width", kScreenWidth}, {"height", kScreenHeight}}));
  EXPECT_EQ(monitor["scale_factor"], 2.0);
  // Points are in device pixels. (1900, 1000) lies inside the 1920 × 1080 screen, though outside
  // its 960 × 540 logical size, while x = 1920 falls just outside.
  EXPECT_EQ(ask("monitor_from_point", {{"x", 1900}, {"y", 1000}})["scale_factor"], 2.0);
  EXPECT_EQ(ask("monitor_from_point", {{"x", 1920}, {"y", 1000}}), json());
}

}  // namespace
