// The page-script bridge in real web views: calls from pages of the asset
// origin and of a remote origin, forged messages, and events between pages.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

#include "context.h"
#include "platform/events.h"
#include "platform/gobject.h"
#include "platform/version.h"
#include "webview_harness.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using support::kAssetPage;
using support::open_page;

// Wraps the harness's show_page in a fatal assertion. Because ASSERT_TRUE sits in a helper, a
// failed load ends only this helper, not the test that called it. Pages get the harness's default
// HTML unless `html` is given.
void show_page(platform::Window* window, const std::string& base_uri,
               const char* html = support::kPageHtml) {
  ASSERT_TRUE(support::show_page(window, base_uri, html));
}

// Sends one bridge call from the page's own script and returns what the page's promise gave: an
// object with "ok" on success or "err" on refusal.
json call(platform::Window* window, const std::string& key, const json& args = json::object()) {
  return support::invoke_from_page(window, key, args);
}

// The shape a refusal takes when it reaches the page: the error text under "err", plus its
// JavaScript type, which is always "string" for these refusals.
json refused(const std::string& text) { return {{"err", text}, {"type", "string"}}; }

// Both windows show the same asset page, so any difference in the answers comes only from the
// window label the grants name.
TEST(Bridge, AssetPageInMainIsAnsweredAndTheSamePageElsewhereIsRefused) {
  auto app = support::make_app();
  platform::Window* main = open_page(*app, "main");
  platform::Window* other = open_page(*app, "other");

  EXPECT_EQ(call(main, "plugin:app|name"), (json{{"ok", "QUILM"}}));
  EXPECT_EQ(call(main, "plugin:app|version"), (json{{"ok", "1.0.0"}}));
  EXPECT_EQ(call(main, "plugin:app|identifier"), (json{{"ok", "io.quilm.desktop"}}));
  EXPECT_EQ(call(main, "plugin:app|toolkit_version"),
            (json{{"ok", std::string(platform::kPlatformVersion)}}));
  EXPECT_EQ(call(main, "plugin:app|supports_multiple_windows"), (json{{"ok", true}}));
  // With no APPIMAGE variable set, the answer is null. Setting the variable makes it "appimage",
  // and it is unset afterwards so later calls and tests see the plain environment again.
  EXPECT_EQ(call(main, "plugin:app|bundle_type"), (json{{"ok", nullptr}}));
  setenv("APPIMAGE", "/tmp/QUILM.AppImage", 1);
  EXPECT_EQ(call(main, "plugin:app|bundle_type"), (json{{"ok", "appimage"}}));
  unsetenv("APPIMAGE");

  // Capture starts before the refused calls and ends only after all of them have been made, so any
  // logging caused by a refusal would show up in the captured text.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The cases are: a window without the grant, a key spelt with a hyphen, an ungranted window
  // command, an app command granted only in the next test, an absent plugin, an unknown bare
  // command, and an unknown command of a known plugin.
  const json refusals[] = {
      call(other, "plugin:app|name"),
      call(main, "plugin:app|bundle-type"),
      call(main, "plugin:window|close"),
      call(main, "plugin:app|default_window_icon"),
      call(main, "plugin:tray|new"),
      call(main, "save_file"),
      call(main, "plugin:app|nosuch"),
  };
  // A refused call leaves nothing on the shell's own output.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(refusals[0], refused("Command plugin:app|name not allowed by ACL"));
  EXPECT_EQ(refusals[1], refused("Command plugin:app|bundle-type not allowed by ACL"));
  EXPECT_EQ(refusals[2], refused("Command plugin:window|close not allowed by ACL"));
  EXPECT_EQ(refusals[3], refused("Command plugin:app|default_window_icon not allowed by ACL"));
  // An unknown plugin is answered differently from an unknown command inside a known one: the last
  // case reads as an ACL refusal, not "not found".
  EXPECT_EQ(refusals[4], refused("plugin tray not found"));
  EXPECT_EQ(refusals[5], refused("Command save_file not found"));
  EXPECT_EQ(refusals[6], refused("Command plugin:app|nosuch not allowed by ACL"));
}

TEST(Bridge, DefaultWindowIconAnswersTheCompiledInPixelsWhereGranted) {
  platform::Context context = quilm::build_context(quilm::embedded_assets());
  // Grants the icon command to "main" for pages of the own origin only, on top of QUILM's normal
  // context.
  context.grants.insert("plugin:app|default_window_icon",
                        {platform::CommandGrant{platform::OwnOrigin{},
                                                {*platform::GlobPattern::compile("main")},
                                                {},
                                                std::nullopt}});
  // The expected pixels must be read here, because the context is moved into the builder two lines
  // below.
  const auto expected = context.default_window_icon->rgba();
  // The byte vector becomes a JSON array of numbers, which is how the answer's "rgba" field
  // arrives.
  const json expected_rgba(std::vector<std::uint8_t>(expected.begin(), expected.end()));
  auto built = platform::Builder().build(std::move(context));
  ASSERT_TRUE(built) << built.error().text;
  platform::Window* main = open_page(**built, "main");
  const json icon = call(main, "plugin:app|default_window_icon");
  // The answer holds thousands of pixel values, so only the first 200 characters are printed if
  // the check fails.
  ASSERT_TRUE(icon.contains("ok")) << icon.dump().substr(0, 200);
  EXPECT_EQ(icon["ok"]["width"], 32);
  EXPECT_EQ(icon["ok"]["height"], 32);
  EXPECT_EQ(icon["ok"]["rgba"], expected_rgba);
}

using support::PageServer;

TEST(Bridge, RemotePageIsRefusedEveryGrantedCommandButMayFetchChannels) {
  PageServer server;
  auto app = support::make_app();
  platform::Window* main = support::open_window(*app, "main", platform::ExternalUrl{server.url()});
  // Confirms the window really shows the remote page, so the refusals below come from its origin
  // and not from an asset page.
  ASSERT_EQ(std::string(webkit_web_view_get_uri(main->webview())), server.url());

  EXPECT_EQ(call(main, "plugin:app|version"),
            refused("Command plugin:app|version not allowed by ACL"));
  EXPECT_EQ(call(main, "plugin:event|listen",
                 {{"event", "saved"}, {"target", {{"kind", "Any"}}}, {"handler", 1}}),
            refused("Command plugin:event|listen not allowed by ACL"));
  EXPECT_EQ(call(main, "save_file"), refused("Command save_file not allowed by ACL"));
  // The channel fetch passes the check; nothing is queued for the page.
  EXPECT_EQ(call(main, "plugin:__channel|fetch", {{"id", 1}}),
            refused("no data queued for channel 1"));
  // The hub may never have been created; an absent hub counts as zero listeners. The refused
  // listen added none.
  EXPECT_EQ(app->internals().contains<platform::EventHub>() ? app->internals().get<platform::EventHub>().size() : 0u, 0u);
}

// A remote page that starts navigating to a page of the own origin (here a
// front end at an address, answered slowly) still runs until that page
// commits; its calls meanwhile are judged as the remote page's.
TEST(Bridge, APageLeavingForTheOwnOriginIsStillJudgedAsItself) {
  PageServer remote;
  // The 1.5 s delay keeps the navigation pending while the 300 ms waits below run out, so the
  // remote document is still the one answering.
  PageServer front_end({.delay = 1500ms, .respond = {}});
  platform::Context context = quilm::build_context(quilm::embedded_assets());
  // Pointing the front end at this server makes its address count as the application's own origin.
  context.config.build_settings.frontend_location = platform::FrontendUrl{front_end.url()};
  auto built = platform::Builder().build(std::move(context));
  ASSERT_TRUE(built) << built.error().text;
  auto app = std::move(*built);
  platform::Window* main = support::open_window(*app, "main", platform::ExternalUrl{remote.url()});

  // Led away by the page itself, and by native code.
  auto led_by_page = support::run_js(main, R"js(
    location.href = )js" + json(front_end.url()).dump() + R"js(;
    await new Promise(resolve => setTimeout(resolve, 300));
    return await window.__bridge.invoke("plugin:app|name").then(v => ({ok: v}), e => ({err: e}));)js");
  ASSERT_TRUE(led_by_page) << led_by_page.error().text;
  EXPECT_EQ(*led_by_page, (json{{"err", "Command plugin:app|name not allowed by ACL"}}));

  webkit_web_view_load_uri(main->webview(), front_end.url().c_str());
  support::pump_for(300ms);
  // Confirms the load has not yet committed, so the call below is still made from the remote
  // document.
  ASSERT_TRUE(webkit_web_view_is_loading(main->webview()));
  EXPECT_EQ(call(main, "plugin:app|name"),
            refused("Command plugin:app|name not allowed by ACL"));

  // Once the front end's page is shown, it is the application's own.
  ASSERT_TRUE(support::pump_until([&] {
    // get_uri returns a C string here, which std::string compares by its content.
    return webkit_web_view_get_uri(main->webview()) == front_end.url() &&
           !webkit_web_view_is_loading(main->webview());
  }));
  EXPECT_EQ(call(main, "plugin:app|name"), (json{{"ok", "QUILM"}}));
}

TEST(Bridge, MessagesWithoutThisRunsKeyAreRefused) {
  auto app = support::make_app();
  platform::Window* main = open_page(*app, "main");
  // Posts a hand-built message straight to the native handler, skipping __bridge. It returns {ok},
  // or {err} with the rejection text, or script_failed if the script itself broke.
  auto post = [&](const std::string& message_expression) {
    auto result = support::run_js(
        main, "try { return {ok: await window.webkit.messageHandlers.bridge.postMessage(" +
                  message_expression + ")}; } catch (e) { return {err: String(e && e.message || e)}; }");
    return result ? *result : json{{"script_failed", result.error().text}};
  };
  const std::string no_call =
      "invalid bridge message: expected [key, document, origin, command, arguments] texts";
  // A well-formed 32-character document id, so the first two cases fail only on their key.
  const std::string document = R"("0123456789abcdef0123456789abcdef")";
  struct Case {
    std::string message;
    std::string error;
  };
  // The first case has a key of the right length but the wrong value. The second has a 16 MiB key.
  // The rest are not five-element arrays of texts at all.
  const Case cases[] = {
      {R"(["0123456789abcdef0123456789abcdef", )" + document + R"(, location.origin, '"plugin:app|name"', "{}"])",
       "invalid bridge message: missing or wrong page key"},
      // A guess of any length is refused without reading it.
      {R"(["x".repeat(16 * 1024 * 1024), )" + document + R"(, location.origin, '"plugin:app|name"', "{}"])",
       "invalid bridge message: missing or wrong page key"},
      {R"(JSON.stringify({cmd: "plugin:app|name", args: {}}))", no_call},
      {R"({cmd: "plugin:app|name"})", no_call},
      {R"("{not json")", no_call},
      {R"([1, 2, 3, 4, 5])", no_call},
      {"[]", no_call},
  };
  for (const Case& c : cases) EXPECT_EQ(post(c.message), (json{{"err", c.error}})) << c.message;

  // Sub-frames get no bridge, so they never hold the key.
  const char* framed = "<!doctype html><iframe srcdoc='<p>inner</p>'></iframe>";
  show_page(main, kAssetPage, framed);
  // Waits for the iframe's document to finish loading, so the check below sees the frame's real
  // window and not a placeholder.
  ASSERT_TRUE(support::pump_until([&] {
    auto loaded = support::run_js(main, "return document.querySelector('iframe').contentDocument.readyState");
    return loaded && *loaded == "complete";
  }));
  auto inner = support::run_js(
      main, "return typeof document.querySelector('iframe').contentWindow.__bridge");
  ASSERT_TRUE(inner) << inner.error().text;
  EXPECT_EQ(*inner, "undefined");
  // The top page of the framed document still has its bridge and its grant.
  EXPECT_EQ(call(main, "plugin:app|name"), (json{{"ok", "QUILM"}}));
}

// QUILM's context with the event family granted to "second" as well, so that
// two windows can talk.
std::unique_ptr<platform::App> make_two_window_app() {
  platform::Context context = quilm::build_context(quilm::embedded_assets());
  // Grants each of the four event commands to both "main" and "second", for pages of the own
  // origin only.
  for (const char* key : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                          "plugin:event|emit_to"}) {
    context.grants.insert(key, {platform::CommandGrant{platform::OwnOrigin{},
                                                       {*platform::GlobPattern::compile("main"),
                                                        *platform::GlobPattern::compile("second")},
                                                       {},
                                                       std::nullopt}});
  }
  auto app = platform::Builder().build(std::move(context));
  // ADD_FAILURE is used because fatal ASSERT macros cannot be used in a function that returns a
  // value.
  if (!app) ADD_FAILURE() << app.error().text;
  return std::move(*app);
}

// Registers a listener in the page that records every delivery in window.got.
json listen(platform::Window* window, const std::string& event, const json& target) {
  // Keeps window.got across calls, so several listeners in one page share one record. It returns
  // the listener id that listen answers.
  return *support::run_js(window, R"js(
    window.got = window.got || [];
    const handler = window.__bridge.callback(e => window.got.push(e));
    return await window.__bridge.invoke("plugin:event|listen",
        {event: )js" + json(event).dump() + ", target: " + target.dump() + ", handler});");
}

json received(platform::Window* window) { return *support::run_js(window, "return window.got || [];"); }

// Waits up to 10 s for at least `count` deliveries. Callers pump a little longer afterwards, so
// extra deliveries would still show.
bool wait_for_count(platform::Window* window, std::size_t count) {
  return support::pump_until([&] { return received(window).size() >= count; }, 10s);
}

TEST(Bridge, EventsReachListeningPagesAndGoWithThem) {
  auto app = make_two_window_app();
  platform::Window* main = open_page(*app, "main");
  platform::Window* second = open_page(*app, "second");
  // Only "second" listens, and only for events aimed at its own window label.
  const json id = listen(second, "saved", {{"kind", "Window"}, {"label", "second"}});
  ASSERT_TRUE(id.is_number_unsigned()) << id.dump();

  // Four emissions are made; the one addressed to the "main" window has no listener there. So
  // "second" should hear payloads 1, 3 and "from native", in that order.
  EXPECT_EQ(call(main, "plugin:event|emit", {{"event", "saved"}, {"payload", {{"n", 1}}}}),
            (json{{"ok", nullptr}}));
  EXPECT_EQ(call(main, "plugin:event|emit_to",
                 {{"target", {{"kind", "Window"}, {"label", "main"}}}, {"event", "saved"},
                  {"payload", 2}}),
            (json{{"ok", nullptr}}));
  EXPECT_EQ(call(main, "plugin:event|emit_to",
                 {{"target", {{"kind", "AnyLabel"}, {"label", "second"}}}, {"event", "saved"},
                  {"payload", 3}}),
            (json{{"ok", nullptr}}));
  platform::emit_event(*app, "saved", "from native");
  ASSERT_TRUE(wait_for_count(second, 3));
  // The extra 200 ms would let a late or duplicate delivery arrive before the exact comparison.
  support::pump_for(200ms);
  EXPECT_EQ(received(second),
            (json{{{"event", "saved"}, {"id", id}, {"payload", {{"n", 1}}}},
                  {{"event", "saved"}, {"id", id}, {"payload", 3}},
                  {{"event", "saved"}, {"id", id}, {"payload", "from native"}}}));
  EXPECT_EQ(received(main), json::array());

  // Bad arguments are refused and change nothing.
  auto& hub = app->internals().get<platform::EventHub>();
  EXPECT_EQ(hub.size(), 1u);
  // The cases are: a name with a space, a missing handler, an unknown target kind, emit_to without
  // a target, and emit without an event.
  const json bad[] = {
      call(second, "plugin:event|listen", {{"event", "bad name"}, {"target", {{"kind", "Any"}}}, {"handler", 1}}),
      call(second, "plugin:event|listen", {{"event", "saved"}, {"target", {{"kind", "Any"}}}}),
      call(second, "plugin:event|listen", {{"event", "saved"}, {"target", {{"kind", "Nope"}}}, {"handler", 1}}),
      call(second, "plugin:event|emit_to", {{"event", "saved"}, {"payload", 1}}),
      call(second, "plugin:event|emit", {{"payload", 1}}),
  };
  for (const json& answer : bad) EXPECT_EQ(answer.value("type", ""), "string") << answer.dump();
  EXPECT_EQ(bad[0]["err"],
            "invalid event name `bad name`: use only letters, digits, `-`, `/`, `:` and `_`");
  EXPECT_EQ(bad[4]["err"], "argument `event` must be a string");
  // Still one listener, so none of the refused calls registered anything.
  EXPECT_EQ(hub.size(), 1u);

  // A new document in the same web view starts without the old listeners:
  // its own callback 1 must hear each event once, not also for the old page.
  show_page(second, kAssetPage);
  // Showing a new document drops the old page's listener from the hub.
  EXPECT_EQ(hub.size(), 0u);
  const json again = listen(second, "saved", {{"kind", "Any"}});
  // The new listener gets a fresh id, even though the page's callback numbering starts over.
  EXPECT_NE(again, id);
  EXPECT_EQ(call(main, "plugin:event|emit", {{"event", "saved"}, {"payload", 4}}), (json{{"ok", nullptr}}));
  ASSERT_TRUE(wait_for_count(second, 1));
  support::pump_for(200ms);
  // Exactly one delivery, because the old document's listener no longer answers for callback 1.
  EXPECT_EQ(received(second).size(), 1u);

  // Unlisten stops delivery; the app family's listeners work the same way.
  EXPECT_EQ(call(second, "plugin:event|unlisten", {{"event", "saved"}, {"eventId", again}}),
            (json{{"ok", nullptr}}));
  EXPECT_EQ(hub.size(), 0u);
  // The app family's listener is registered through the same hub, and its deliveries carry only
  // the payload.
  const json app_listener = *support::run_js(main, R"js(
    window.got = [];
    const handler = window.__bridge.callback(e => window.got.push(e.payload));
    return await window.__bridge.invoke("plugin:app|register_listener", {event: "theme", handler});)js");
  ASSERT_TRUE(app_listener.is_number_unsigned()) << app_listener.dump();
  platform::emit_event(*app, "theme", "dark");
  ASSERT_TRUE(wait_for_count(main, 1));
  EXPECT_EQ(received(main), json::array({"dark"}));
  EXPECT_EQ(call(main, "plugin:app|remove_listener", {{"event", "theme"}, {"eventId", app_listener}}),
            (json{{"ok", nullptr}}));
  // Removing the app listener returns the hub to zero, just as unlisten did.
  EXPECT_EQ(hub.size(), 0u);

  // A destroyed web view takes its listeners along.
  listen(second, "saved", {{"kind", "Any"}});
  EXPECT_EQ(hub.size(), 1u);
  // Destroying the window must remove the listener of the page it held. The 100 ms pump lets the
  // destruction be processed first.
  gtk_widget_destroy(GTK_WIDGET(second->gtk_window()));
  support::pump_for(100ms);
  EXPECT_EQ(hub.size(), 0u);
}

}  // namespace

