// The window family's `theme` follows the desktop's colour scheme as the
// settings portal announces it, on a private session bus started by the test
// with a small portal of the test's own on it.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/families.h"
#include "platform/gobject.h"
#include "settings_portal.h"
#include "webview_harness.h"

// Declared so that `posix_spawnp` can hand the daemon this process's environment.
extern char** environ;

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";

// A session bus of the test's own: Debian's dbus-daemon with a configuration
// that activates nothing, so no real portal can answer on it.
class PrivateBus {
 public:
  PrivateBus() {
    char pattern[] = "/tmp/theme-bus-XXXXXX";
    dir_ = mkdtemp(pattern);
    const std::string config = dir_ + "/bus.conf";
    std::ofstream(config)
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)"
        << dir_ << R"(/socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    // The child gets the pipe's write end as descriptor 3, which `--print-address=3` writes to.
    // The parent closes its own copy so that `read` sees end-of-file if the daemon dies before
    // printing.
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 3);
    const std::string config_arg = "--config-file=" + config;
    std::vector<char*> argv{const_cast<char*>("dbus-daemon"), const_cast<char*>(config_arg.c_str()),
                            const_cast<char*>("--nofork"), const_cast<char*>("--print-address=3"),
                            nullptr};
    if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // The address is printed once the bus listens.
    char c = 0;
    while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(out[0]);
  }
  ~PrivateBus() {
    // The daemon is stopped before its directory, which holds the socket, is removed.
    stop();
    std::filesystem::remove_all(dir_);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }

  // Resetting `pid_` lets this run twice, for example when a test stops the bus and the destructor
  // stops it again, without signalling a reaped pid. `waitpid` reaps the daemon.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string dir_;
  std::string address_;
  pid_t pid_ = -1;
};

platform::GPtr<GDBusConnection> connect_to(const std::string& address) {
  platform::GErrorOut error;
  // With MESSAGE_BUS_CONNECTION, GLib registers with the bus, so the connection gets a unique ":"
  // name. A failure is recorded as a non-fatal expectation carrying GLib's error text.
  auto* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out());
  EXPECT_TRUE(connection) << error.text();
  return platform::adopt(connection);
}

// The desktop's settings portal, reduced to the colour scheme. It serves on a
// thread of its own, as a separate process would, since the first reading
// keeps the test's main thread waiting.
class PortalStandIn {
 public:
  // With before_read_one, ReadOne is left out of the interface, so the watcher must fall back to
  // Read.
  enum class Kind { current, before_read_one };  // an older portal knows only Read

  // The constructor blocks until `serve` has connected, registered the object and requested the
  // name. `ready` lives on this stack frame, which is safe only because of that wait.
  PortalStandIn(const std::string& address, unsigned scheme, Kind kind = Kind::current)
      : scheme_(scheme), kind_(kind) {
    std::promise<void> ready;
    auto served = ready.get_future();
    thread_ = std::thread([this, address, &ready] { serve(address, ready); });
    served.wait();
  }
  ~PortalStandIn() {
    // `g_main_loop_quit` may be called from another thread. The portal thread then closes its
    // connection and frees its context before `join` returns.
    g_main_loop_quit(loop_);
    thread_.join();
  }
  PortalStandIn(const PortalStandIn&) = delete;
  PortalStandIn& operator=(const PortalStandIn&) = delete;

  // Changes the setting and announces it, as the portal does.
  void set_scheme(unsigned scheme) {
    // The value is stored before the signal goes out, so a Read arriving after the signal sees the
    // new scheme. The flush makes the signal leave before this returns.
    scheme_ = scheme;
    g_dbus_connection_emit_signal(connection_.get(), nullptr, kPortalPath, kSettingsInterface,
                                  "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                "color-scheme", g_variant_new_uint32(scheme)),
                                  nullptr);
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
  }

 private:
  void serve(const std::string& address, std::promise<void>& ready) {
    GMainContext* context = g_main_context_new();
    // Pushing a context of its own makes GDBus dispatch this connection's calls on this thread's
    // loop, not the test thread's.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    connection_ = connect_to(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml().c_str(), nullptr);
    // Static, because GDBus keeps using the vtable for as long as the object stays registered.
    static const GDBusInterfaceVTable vtable = {&PortalStandIn::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_.get(), kPortalPath, node->interfaces[0], &vtable,
                                      this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* owned = g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kPortalName, 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    ready.set_value();
    g_main_loop_run(loop_);
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    connection_.reset();
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::string interface_xml() const {
    auto method = [](const char* name) {
      return std::string("<method name=\"") + name +
             "\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
             "<arg type=\"v\" direction=\"out\"/></method>";
    };
    // Read and ReadOne share one signature: namespace and key in, a variant out. The
    // SettingChanged signal is declared alongside them.
    return "<node><interface name=\"org.freedesktop.portal.Settings\">" + method("Read") +
           (kind_ == Kind::current ? method("ReadOne") : "") +
           "<signal name=\"SettingChanged\"><arg type=\"s\"/><arg type=\"s\"/>"
           "<arg type=\"v\"/></signal></interface></node>";
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) {
    auto* portal = static_cast<PortalStandIn*>(self);
    const gchar* name_space = nullptr;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &name_space, &key);
    // Any setting other than the colour scheme gets the portal's NotFound error.
    if (std::string(name_space) != "org.freedesktop.appearance" ||
        std::string(key) != "color-scheme") {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
      return;
    }
    // Runs on the portal thread, so it reads the atomic `scheme_` that set_scheme writes from the
    // test thread.
    GVariant* value = g_variant_new_uint32(portal->scheme_);
    // Read answers the value wrapped once more than ReadOne does.
    if (std::string(method) == "Read") value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  }

  // Atomic, because the test thread writes it and the portal thread reads it.
  std::atomic<unsigned> scheme_;
  Kind kind_;
  GMainLoop* loop_ = nullptr;
  platform::GPtr<GDBusConnection> connection_;
  std::thread thread_;
};

class ThemeWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    // `bus_` is already running when SetUp starts. The address is exported before `make_app`, so
    // the app's watcher connects to the private bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    app_ = support::make_app();
    main_ = support::open_window(*app_, "main", platform::ExternalUrl{"about:blank"});
  }
  void TearDown() override {
    // The app goes away before the address is unset. A test may call TearDown and SetUp again to
    // get a fresh app on the same bus.
    app_.reset();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  std::string theme() {
    const json none = json::object();
    // Calls the window family's handler directly, with empty arguments and an invocation aimed at
    // the main window. A failure is recorded, and "" is returned.
    platform::Invocation call{*app_, "window", "theme",
                              none,  {},       {main_, "main", "main", "", true, {}}};
    auto answer = platform::handle_window_command(call);
    EXPECT_TRUE(answer) << answer.error().text;
    return answer ? answer->get<std::string>() : "";
  }
  bool theme_becomes(const std::string& wanted) {
    // Polls the theme while pumping events, for at most 5 s.
    return support::pump_until([&] { return theme() == wanted; }, 5s);
  }

  PrivateBus bus_;
  std::unique_ptr<platform::App> app_;
  platform::Window* main_ = nullptr;
};

TEST_F(ThemeWatch, FollowsTheDesktopsColourScheme) {
  // The test expects scheme 0 to read as light, 1 as dark and 2 as light.
  PortalStandIn portal(bus_.address(), 0);
  EXPECT_EQ(theme(), "light");
  portal.set_scheme(1);
  EXPECT_TRUE(theme_becomes("dark"));
  portal.set_scheme(2);
  EXPECT_TRUE(theme_becomes("light"));
  portal.set_scheme(1);
  EXPECT_TRUE(theme_becomes("dark"));

  // The bus going away leaves the last word standing.
  bus_.stop();
  // After the bus is gone, the watcher keeps the last scheme it heard.
  support::pump_for(300ms);
  EXPECT_EQ(theme(), "dark");
}

TEST_F(ThemeWatch, FirstAnswerIsThePortalsReading) {
  for (auto kind : {PortalStandIn::Kind::current, PortalStandIn::Kind::before_read_one}) {
    // Each kind gets a fresh app on the same bus. The previous iteration's portal is destroyed at
    // the end of that iteration, so the next one can take the name again.
    TearDown();
    SetUp();
    PortalStandIn portal(bus_.address(), 1, kind);
    // The portal starts at 1, so "dark" can only come from reading it, not from any signal.
    EXPECT_EQ(theme(), "dark") << (kind == PortalStandIn::Kind::current ? "ReadOne" : "Read");
  }
}

TEST_F(ThemeWatch, APortalThatStartsLaterIsHeard) {
  EXPECT_EQ(theme(), "light");  // a bus, but no portal on it
  PortalStandIn portal(bus_.address(), 1);
  // The watcher must notice the portal's name appearing after start, and then read it.
  EXPECT_TRUE(theme_becomes("dark"));
}

TEST_F(ThemeWatch, OnlyThePortalSpeaksForTheDesktop) {
  PortalStandIn portal(bus_.address(), 0);
  EXPECT_EQ(theme(), "light");

  // Another client sends the portal's signal to everyone on the bus, and to
  // each connection by name.
  auto impostor = connect_to(bus_.address());
  ASSERT_TRUE(impostor);
  GVariant* listed = g_dbus_connection_call_sync(
      impostor.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_TRUE(listed);
  // The empty entry stands for a broadcast, sent with a null destination. Unique names begin with
  // ':', so the portal, the watcher and the impostor are all targeted.
  std::vector<std::string> destinations{""};
  GVariantIter* names = nullptr;
  g_variant_get(listed, "(as)", &names);
  for (const gchar* name = nullptr; g_variant_iter_next(names, "&s", &name);) {
    if (name[0] == ':') destinations.emplace_back(name);
  }
  g_variant_iter_free(names);
  g_variant_unref(listed);
  ASSERT_GE(destinations.size(), 3u);  // broadcast, the portal, the watcher (and the impostor)
  for (const std::string& destination : destinations) {
    g_dbus_connection_emit_signal(impostor.get(),
                                  destination.empty() ? nullptr : destination.c_str(), kPortalPath,
                                  kSettingsInterface, "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                "color-scheme", g_variant_new_uint32(1)),
                                  nullptr);
  }
  g_dbus_connection_flush_sync(impostor.get(), nullptr, nullptr);
  support::pump_for(500ms);
  // None of the forged signals may count, since only the owner of the portal's name speaks for the
  // desktop.
  EXPECT_EQ(theme(), "light");

  portal.set_scheme(1);
  // A real change still gets through afterwards, so rejecting the forged signals did not stop the
  // watcher listening.
  EXPECT_TRUE(theme_becomes("dark"));
}

TEST_F(ThemeWatch, NoBusMeansLight) {
  // One address points to a socket that does not exist, and the other cannot be parsed. Each must
  // answer light within 500 ms.
  for (const char* address : {"unix:path=/nonexistent/bus", "not an address"}) {
    TearDown();
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    app_ = support::make_app();
    main_ = support::open_window(*app_, "main", platform::ExternalUrl{"about:blank"});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(theme(), "light") << address;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms) << address;
  }
}

// How often the listener thread has woken up so far: its context switches.
std::optional<long> listener_wakeups() {
  // Finds the listener thread by its name in /proc/self/task. It sums both the voluntary and the
  // nonvoluntary "ctxt_switches:" lines of its status, and gives nullopt when no thread has that
  // name.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != platform::kListenerThreadName) continue;
    std::ifstream status(task.path() / "status");
    long total = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.find("ctxt_switches:") != std::string::npos) {
        total += std::stol(line.substr(line.find(':') + 1));
      }
    }
    return total;
  }
  return std::nullopt;
}

// Blocked on the bus, the listener does not wake while nothing changes.
TEST_F(ThemeWatch, AnIdleWatcherSleeps) {
  PortalStandIn portal(bus_.address(), 0);
  int changes = 0;
  // The watcher is started directly on the private bus, with a callback that counts each reported
  // change.
  auto watcher = platform::ColorSchemeWatcher::start(bus_.address(),
                                                     [&](platform::ColorScheme) { ++changes; });
  ASSERT_TRUE(watcher) << watcher.error().text;
  EXPECT_EQ((*watcher)->current(), platform::ColorScheme::light);

  support::pump_for(200ms);  // let the start settle
  // Read after the 200 ms settle, so the start-up work is not counted as idle wake-ups.
  const auto before = listener_wakeups();
  ASSERT_TRUE(before) << "no thread named " << platform::kListenerThreadName;
  std::this_thread::sleep_for(1s);
  EXPECT_LE(*listener_wakeups() - *before, 1) << "wake-ups in one idle second";

  portal.set_scheme(1);
  // One change must reach the callback, and `current` must agree with it.
  ASSERT_TRUE(support::pump_until([&] { return changes == 1; }, 5s));
  EXPECT_EQ((*watcher)->current(), platform::ColorScheme::dark);
  portal.set_scheme(1);  // the same again is no change
  support::pump_for(300ms);
  EXPECT_EQ(changes, 1);
}

}  // namespace
