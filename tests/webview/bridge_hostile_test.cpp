// What hostile or careless pages can do through the bridge: reach another
// document, pass for the own origin from a failed load, stall the shell with
// huge calls or emissions, or get cut or refused texts back.

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <string>

#include "context.h"
#include "webview_harness.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using support::PageServer;

json call(platform::Window* window, const std::string& key, const json& args = json::object()) {
  return support::invoke_from_page(window, key, args);
}

json refused(const std::string& text) { return {{"err", text}, {"type", "string"}}; }

// The processor time the calling thread (here the UI's main thread) has used:
// what the shell spent, however loaded the machine is.
std::chrono::nanoseconds main_thread_time() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Runs `body` in the page; the test fails if the script does.
json page(platform::Window* window, const std::string& body) {
  auto result = support::run_js(window, body);
  EXPECT_TRUE(result) << result.error().text;
  return result ? *result : json();
}

// The page a remote server shows at /catch.html: it registers many callbacks
// at once and records whatever reaches any of them.
constexpr const char* kCatchPage = R"html(<!doctype html><html><head><script>
  window.caught = [];
  for (var i = 0; i < 20; i++) window.__bridge.callback(function (e) { window.caught.push(e); });
</script></head><body>catch</body></html>)html";

std::string catch_or_redirect(const std::string& target) {
  constexpr std::string_view kRedirect = "/redir?to=";
  if (target.starts_with(kRedirect)) {
    return "HTTP/1.1 302 Found\r\nLocation: " + target.substr(kRedirect.size()) +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }
  return support::html_response(target == "/catch.html" ? kCatchPage : support::kPageHtml);
}

TEST(HostilePage, DeliveriesForTheOwnPageNeverReachTheNextDocument) {
  PageServer server({.delay = 0ms, .respond = catch_or_redirect});
  auto app = support::make_app();
  platform::Window* main = support::open_page(*app, "main");
  // Listens and keeps emitting while it leaves for the remote page.
  page(main, R"js(
    const handler = window.__bridge.callback(() => {});
    await window.__bridge.invoke("plugin:event|listen",
                                 {event: "secret", target: {kind: "Any"}, handler});
    // Many emissions in flight at once, as when the page is busy.
    setInterval(() => {
      for (let i = 0; i < 20; i++) {
        window.__bridge.invoke("plugin:event|emit", {event: "secret", payload: "SECRET-" + i})
            .catch(() => {});
      }
    }, 1);
    await new Promise(resolve => setTimeout(resolve, 200));
    location.href = )js" + json(server.url() + "catch.html").dump() + ";");
  ASSERT_TRUE(support::pump_until([&] {
    const char* uri = webkit_web_view_get_uri(main->webview());
    return uri && server.url() + "catch.html" == uri && !webkit_web_view_is_loading(main->webview());
  }, 20s));
  support::pump_for(500ms);
  EXPECT_EQ(page(main, "return window.caught;"), json::array());
}

TEST(HostilePage, TheDocumentShownForAFailedLoadIsNoOrigin) {
  PageServer server({.delay = 0ms, .respond = catch_or_redirect});
  auto app = support::make_app();
  platform::Window* main =
      support::open_window(*app, "main", platform::ExternalUrl{server.url()});
  // The engine refuses to follow a redirect to the asset origin and shows a
  // document of its own instead.
  webkit_web_view_load_uri(main->webview(),
                           (server.url() + "redir?to=" + support::kAssetPage).c_str());
  // Its address is the one the load failed on, once it has loaded.
  ASSERT_TRUE(support::pump_until([&] {
    const char* uri = webkit_web_view_get_uri(main->webview());
    return uri && std::string(uri) == support::kAssetPage && !webkit_web_view_is_loading(main->webview());
  }, 20s));
  ASSERT_EQ(page(main, "return document.URL;"), "about:blank");
  EXPECT_EQ(call(main, "plugin:app|name"), refused("Command plugin:app|name not allowed by ACL"));
  EXPECT_EQ(call(main, "plugin:menu|new", {{"kind", "Menu"}, {"options", json::object()}}),
            refused("Command plugin:menu|new not allowed by ACL"));

  // A load that succeeds afterwards is judged by itself again.
  ASSERT_TRUE(support::show_page(main, support::kAssetPage));
  EXPECT_EQ(call(main, "plugin:app|name"), (json{{"ok", "QUILM"}}));
}

// Sends ten messages of large arguments from the page, each by `send` (a
// JavaScript function of the arguments answering a promise), and answers what
// the UI's thread spent meanwhile.
std::chrono::nanoseconds time_for_large_messages(platform::Window* window, const std::string& send) {
  const auto start = main_thread_time();
  const json answers = page(window, R"js(
    // Eight million bytes of four million numbers: slow to parse, quick to send.
    const args = {a: new Array(4000000).fill(0)};
    const send = )js" + send + R"js(;
    const calls = [];
    for (let i = 0; i < 10; i++) calls.push(send(args).then(v => v, e => String(e.message || e)));
    return [...new Set(await Promise.all(calls))];)js");
  const auto took = main_thread_time() - start;
  EXPECT_EQ(answers.size(), 1u) << answers.dump();
  return took;
}

TEST(HostilePage, RefusedCallsWithHugeArgumentsCostOnlyTheirKey) {
  PageServer server;
  auto app = support::make_app();
  platform::Window* main = support::open_window(*app, "main", platform::ExternalUrl{server.url()});
  // What carrying such messages costs at all: refused for their key.
  const auto carried = time_for_large_messages(main, R"js(args => window.webkit.messageHandlers.bridge.postMessage(
      ["wrong", "0".repeat(32), location.origin, '"plugin:app|name"', JSON.stringify(args)]))js");
  const auto refused_calls =
      time_for_large_messages(main, R"js(args => window.__bridge.invoke("plugin:app|name", args))js");
  EXPECT_EQ(call(main, "plugin:app|name", {{"a", 1}}),
            refused("Command plugin:app|name not allowed by ACL"));
  // Parsing each call's arguments before refusing it took the UI most of a
  // second more, nine seconds for the ten.
  EXPECT_LT(refused_calls, 2 * carried + 1s);
}

TEST(HostilePage, TextsReachThePageWhole) {
  auto app = support::make_app();
  platform::Window* main = support::open_page(*app, "main");
  struct Case {
    const char* what;
    std::string script;  // an async function body answering the outcome
    json outcome;
  };
  const auto outcome_of = [](const std::string& invocation) {
    return "return await window.__bridge.invoke(" + invocation +
           ").then(v => ({ok: v}), e => ({err: e}));";
  };
  const Case cases[] = {
      {"a NUL in a key", outcome_of(R"("plugin:app|name\u0000x")"),
       {{"err", "Command plugin:app|name\\u0000x not allowed by ACL"}}},
      {"a NUL in an error text", outcome_of(R"("plugin:event|emit", {event: "a\u0000b"})"),
       {{"err", "invalid event name `a\\u0000b`: use only letters, digits, `-`, `/`, `:` and `_`"}}},
      {"an unpaired surrogate in a key", outcome_of(R"("plugin:app|name\ud800")"),
       {{"err", "Command plugin:app|name\xef\xbf\xbd not allowed by ACL"}}},
      {"unpaired surrogates in a granted call", outcome_of(R"("plugin:path|normalize", {path: "a\ud83d/b\udc00"})"),
       {{"ok", "a\xef\xbf\xbd/b\xef\xbf\xbd"}}},
      {"a surrogate pair", outcome_of(R"("plugin:path|basename", {path: "a/\ud83d\ude00"})"),
       {{"ok", "\xf0\x9f\x98\x80"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(page(main, c.script), c.outcome) << c.what;
}

TEST(HostilePage, ALargeEmissionToManyListenersIsWrittenOnce) {
  auto app = support::make_app();
  platform::Window* main = support::open_page(*app, "main");
  page(main, R"js(
    window.got = [];
    for (let i = 0; i < 40; i++) {
      const handler = window.__bridge.callback(e => window.got.push(e.payload.length));
      await window.__bridge.invoke("plugin:event|listen", {event: "big", target: {kind: "Any"}, handler});
    })js");
  const auto start = main_thread_time();
  const json emitted = page(main, R"js(
    return await window.__bridge.invoke("plugin:event|emit", {event: "big", payload: "\u00e9".repeat(2000000)})
        .then(v => ({ok: v}), e => ({err: e}));)js");
  const auto took = main_thread_time() - start;
  EXPECT_EQ(emitted, (json{{"ok", nullptr}}));
  // Each listener's delivery used to write the payload out twice: ~17 s.
  EXPECT_LT(took, 4s);
  ASSERT_TRUE(support::pump_until([&] { return page(main, "return window.got.length;") == 40; }, 20s));
  EXPECT_EQ(page(main, "return [...new Set(window.got)];"), json::array({2000000}));
}

}  // namespace
