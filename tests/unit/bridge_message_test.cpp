// The bridge's wire format: decoding calls, and the page script and callback
// scripts run in a real JavaScript engine (no web view needed).

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <ranges>
#include <string>

#include "platform/bridge.h"
#include "platform/gobject.h"

// The JavaScript engine keeps pointers to some of its allocations in memory of
// its own that the leak checker doesn't scan; what it reports there isn't ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libjavascriptcoregtk-4.1.so\n";
}

namespace {

using nlohmann::json;
using platform::decode_call_arguments;
using platform::decode_call_header;

const std::string kKey = "00112233445566778899aabbccddeeff";
const std::string kDocument = "0123456789abcdef0123456789abcdef";

TEST(BridgeMessage, DecodesTheHeaderOfACallOfThisRun) {
  auto header = decode_call_header(kKey, kDocument, R"("plugin:app|name")", kKey);
  ASSERT_TRUE(header) << header.error().text;
  EXPECT_EQ(header->cmd, "plugin:app|name");
  EXPECT_EQ(header->document, kDocument);

  struct Case {
    std::string key, document, command;
    std::string error;  // empty: decodes, to `cmd`
    std::string cmd = {};
  };
  const std::string wrong_key = "invalid bridge message: missing or wrong page key";
  const std::string bad_document = "invalid bridge message: missing or malformed document id";
  const std::string bad_command = "invalid bridge message: the command must be a non-empty text";
  const Case cases[] = {
      {"00112233445566778899aabbccddeefe", kDocument, R"("x")", wrong_key},
      {"0011", kDocument, R"("x")", wrong_key},
      {"", kDocument, R"("x")", wrong_key},
      {kKey, "", R"("x")", bad_document},
      {kKey, kDocument.substr(1), R"("x")", bad_document},
      {kKey, "0123456789ABCDEF0123456789abcdef", R"("x")", bad_document},
      {kKey, "0123456789abcdeg0123456789abcdef", R"("x")", bad_document},
      {kKey, kDocument, R"("")", bad_command},
      {kKey, kDocument, R"(["x"])", bad_command},
      {kKey, kDocument, "x", bad_command},
      {kKey, kDocument, "\"\xff\"", bad_command},
      // Texts arrive whole: an escaped NUL and unpaired surrogates (as the
      // page's JSON writes them) are kept as text.
      {kKey, kDocument, R"("plugin:app|name\u0000x")", "", std::string("plugin:app|name\0x", 17)},
      {kKey, kDocument, R"("plugin:app|name\ud800")", "", "plugin:app|name\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_call_header(c.key, c.document, c.command, kKey);
    if (c.error.empty()) {
      ASSERT_TRUE(decoded) << c.command << ": " << decoded.error().text;
      EXPECT_EQ(decoded->cmd, c.cmd);
    } else {
      ASSERT_FALSE(decoded) << c.command;
      EXPECT_EQ(decoded.error().text, c.error) << c.key << " " << c.document << " " << c.command;
    }
  }
  // With no key at all to compare against, nothing passes.
  EXPECT_FALSE(decode_call_header("", kDocument, R"("x")", ""));
}

TEST(BridgeMessage, DecodesArgumentsWithinTheLimits) {
  struct Case {
    std::string text;
    json args;  // discarded when `error` is set
    const char* error = nullptr;
  };
  const Case cases[] = {
      {R"({"a":[1,2]})", json{{"a", {1, 2}}}},
      {"{}", json::object()},
      // Brackets inside texts are not nesting.
      {R"({"a":")" + std::string(500, '[') + "\"}", json{{"a", std::string(500, '[')}}},
      // Unpaired surrogates become U+FFFD; pairs and escaped backslashes stay.
      {R"({"text":"Save \ud83d"})", json{{"text", "Save \xef\xbf\xbd"}}},
      {R"({"a":"\udc00x\ud800\ud800\udc00"})", json{{"a", "\xef\xbf\xbdx\xef\xbf\xbd\xf0\x90\x80\x80"}}},
      {R"({"a":"\ud83d\ude00","b":"\\ud800"})", json{{"a", "\xf0\x9f\x98\x80"}, {"b", "\\ud800"}}},
      {R"({"a":"\uD83D"})", json{{"a", "\xef\xbf\xbd"}}},
      {"", {}, "invalid bridge message: not JSON"},
      {"{", {}, "invalid bridge message: not JSON"},
      {"{\"a\":\"\xff\"}", {}, "invalid bridge message: not JSON"},
      {"[1]", {}, "invalid bridge message: the arguments must be an object"},
      {R"("{}")", {}, "invalid bridge message: the arguments must be an object"},
      {R"({"a":)" + std::string(200, '[') + std::string(200, ']') + "}", {},
       "invalid bridge message: nested deeper than 128 levels"},
  };
  for (const Case& c : cases) {
    auto args = decode_call_arguments(c.text);
    if (c.error) {
      ASSERT_FALSE(args) << c.text;
      EXPECT_EQ(args.error().text, c.error) << c.text;
    } else {
      ASSERT_TRUE(args) << c.text << ": " << args.error().text;
      EXPECT_EQ(*args, c.args) << c.text;
    }
  }
}

TEST(BridgeMessage, RefusesOversizedArgumentsBeforeParsing) {
  std::string text = "{\"a\":\"";
  text.append(platform::kMaxBridgeMessageBytes - text.size() - 2, 'x');
  text += "\"}";
  ASSERT_EQ(text.size(), platform::kMaxBridgeMessageBytes);
  EXPECT_TRUE(decode_call_arguments(text));
  text.insert(text.size() - 2, "x");
  auto refused = decode_call_arguments(text);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "invalid bridge message: larger than 16777216 bytes");
}

TEST(BridgeMessage, CallsAreJudgedByTheCommittedAddressOnlyWhenTheDocumentsOriginAgrees) {
  struct Case {
    const char* committed;
    const char* document_origin;
    const char* judged;
  };
  const Case cases[] = {
      {"shellapp://bundle/index.html", "shellapp://bundle", "shellapp://bundle/index.html"},
      {"http://127.0.0.1:4193/a?b#c", "http://127.0.0.1:4193", "http://127.0.0.1:4193/a?b#c"},
      {"HTTP://user:pw@127.0.0.1:4193", "http://127.0.0.1:4193", "HTTP://user:pw@127.0.0.1:4193"},
      {"http://[::1]:8080/x", "http://[::1]:8080", "http://[::1]:8080/x"},
      // The engine's document for a failed load has no origin.
      {"shellapp://bundle/", "null", ""},
      // A document going, or one not yet committed.
      {"shellapp://bundle/index.html", "http://127.0.0.1:4193", ""},
      {"http://127.0.0.1:4193/", "http://127.0.0.1:4194", ""},
      {"shellapp://bundle/", "shellapp://bundle.evil", ""},
      // Addresses with no origin of their own pass for none.
      {"about:blank", "null", ""},
      {"data:text/html,x", "null", ""},
      {"", "null", ""},
      {"file:///etc/x", "file://", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::judged_address(c.committed, c.document_origin), c.judged)
        << c.committed << " from " << c.document_origin;
  }
}

TEST(BridgeMessage, ErrorTextsKeepTheirNuls) {
  EXPECT_EQ(platform::page_error_text(std::string("cannot open `/x\0/y`", 19)),
            "cannot open `/x\\u0000/y`");
  EXPECT_EQ(platform::page_error_text("plain"), "plain");
}

// A JavaScript engine with a window, a stand-in message handler that records
// what it was posted, and the page script loaded as a page would get it.
struct PageScript : testing::Test {
  // One engine for the whole run, never torn down: the engine's own teardown
  // trips the undefined-behaviour checker's type checks inside the library.
  static JSCVirtualMachine* engine() {
    static JSCVirtualMachine* const vm = jsc_virtual_machine_new();
    return vm;
  }

  void SetUp() override {
    context = platform::adopt(jsc_context_new_with_virtual_machine(engine()));
    run(R"js(
      var window = globalThis;
      var posted = [];
      // Answers come wrapped in an array, as the native side sends them.
      var storePosted = Object.defineProperty, answered = Promise.resolve(["answer"]);
      window.webkit = { messageHandlers: { bridge: { postMessage: function (m) {
        storePosted(posted, posted.length, { value: m, enumerable: true });
        return answered; } } } };
      window.location = { origin: "shellapp://bundle" };
      window.setTimeout = function (fn) { (window.timers = window.timers || []).push(fn); };
      window.crypto = { getRandomValues: function (words) {
        for (var i = 0; i < words.length; i++) words[i] = Math.floor(Math.random() * 4294967296);
        return words; } };
    )js");
    run(platform::bridge_page_script(kKey));
  }

  json run(const std::string& code) {
    auto value = platform::adopt(jsc_context_evaluate(context.get(), code.c_str(),
                                                      static_cast<gssize>(code.size())));
    if (JSCException* e = jsc_context_get_exception(context.get())) {
      ADD_FAILURE() << jsc_exception_get_message(e) << "\nin: " << code.substr(0, 200);
      jsc_context_clear_exception(context.get());
      return nullptr;
    }
    if (jsc_value_is_undefined(value.get())) return nullptr;
    platform::GCharPtr text(jsc_value_to_json(value.get(), 0));
    return text ? json::parse(text.get()) : json();
  }

  platform::GPtr<JSCContext> context;
};

// What the page script posted for call `index`, decoded as the bridge does.
struct Posted {
  platform::CallHeader header;
  json args;
};

Posted decode_posted(const json& message) {
  EXPECT_TRUE(message.is_array() && message.size() == 5) << message.dump();
  EXPECT_EQ(message[2], "shellapp://bundle");
  auto header = decode_call_header(message[0].get<std::string>(), message[1].get<std::string>(),
                                   message[3].get<std::string>(), kKey);
  EXPECT_TRUE(header) << header.error().text;
  auto args = decode_call_arguments(message[4].get<std::string>());
  EXPECT_TRUE(args) << args.error().text;
  return {header ? *header : platform::CallHeader{}, args ? *args : json()};
}

TEST_F(PageScript, InvokePostsACallThatDecodesWithTheKey) {
  run(R"js(window.__bridge.invoke("plugin:app|name", {"a": [1, "two"]}); 0)js");
  const Posted first = decode_posted(run("posted[0]"));
  EXPECT_EQ(first.header.cmd, "plugin:app|name");
  EXPECT_EQ(first.args, (json{{"a", {1, "two"}}}));

  run(R"js(window.__bridge.invoke("plugin:app|version"); 0)js");
  const Posted bare = decode_posted(run("posted[1]"));
  EXPECT_EQ(bare.args, json::object());
  // Every call of one document carries its id.
  EXPECT_EQ(bare.header.document, first.header.document);
}

// Every way the page could hook what the page script uses, each recording
// whatever reaches it; `seen` ends up holding all of it.
constexpr const char* kHostilePage = R"js(
  var seen = [];
  // Stores past the setters below, which would take a plain assignment.
  var define = Object.defineProperty;
  var keep = function (list, value) {
    define(list, list.length, { value: value, writable: true, enumerable: true, configurable: true });
  };
  var record = function (value) { keep(seen, value); };
  var apply = Reflect.apply;
  var hook = function (owner, name) {
    var original = owner[name];
    owner[name] = function () {
      record(this);
      for (var i = 0; i < arguments.length; i++) record(arguments[i]);
      return apply(original, this, arguments);
    };
  };
  hook(JSON, "stringify");
  hook(JSON, "parse");
  hook(window, "String");
  hook(Promise.prototype, "then");
  hook(Promise.prototype, "catch");
  hook(Promise, "reject");
  hook(Promise, "resolve");
  hook(Function.prototype, "call");
  hook(Function.prototype, "apply");
  hook(Function.prototype, "bind");
  hook(Map.prototype, "get");
  hook(Map.prototype, "set");
  hook(Array.prototype, "push");
  ["0", "1", "2", "3", "key", "document", "cmd", "args", "event", "id", "payload", "message"]
    .forEach(function (name) {
      Object.defineProperty(Object.prototype, name, { set: record, configurable: true });
    });
  Object.prototype.toJSON = function () { record(this); return this; };
  0;
)js";

// Whether `text` occurs in anything the page recorded, looked into a few
// levels deep (run after the hooks are gone).
constexpr const char* kSeenHolds = R"js(
  (function (text) {
    var holds = function (value, depth) {
      if (typeof value === "string") return value.indexOf(text) >= 0;
      if (!value || typeof value !== "object" || depth > 3) return false;
      return Object.getOwnPropertyNames(value).some(function (k) {
        var d = Object.getOwnPropertyDescriptor(value, k);
        return "value" in d && holds(d.value, depth + 1);
      });
    };
    return seen.some(function (v) { return holds(v, 0); });
  }))js";

TEST_F(PageScript, AHostilePageNeverSeesTheKeyNorTheDocumentIdAndHonestCallsStillWork) {
  run(kHostilePage);
  run(R"js(
    var answers = [], heard = [];
    var id = window.__bridge.callback(function (e) { keep(heard, e.payload); });
    window.__bridge.invoke("plugin:app|name", {"x": 1}).then(function (a) { keep(answers, a); });
    0)js");
  // Read as one text: turning an object into JSON here would run the page's
  // toJSON, and show it what only native code gets.
  json parts = json::array();
  for (const auto part : std::views::split(run("posted[0].join('\\n')").get<std::string>(), '\n')) {
    parts.push_back(std::string(part.begin(), part.end()));
  }
  const Posted call = decode_posted(parts);
  EXPECT_EQ(call.header.cmd, "plugin:app|name");
  EXPECT_EQ(call.args, (json{{"x", 1}}));
  const std::string document = call.header.document;
  const platform::PageDelivery delivery{run("id").get<std::uint64_t>(), 7};
  run(platform::event_delivery_script(document, "saved", {&delivery, 1},
                                      platform::payload_literal(json{{"n", 1}})));

  run(R"js(
    ["0", "1", "2", "3", "key", "document", "cmd", "args", "event", "id", "payload", "message"]
      .forEach(function (name) { delete Object.prototype[name]; });
    delete Object.prototype.toJSON; 0)js");
  EXPECT_EQ(run("answers"), json::array({"answer"}));
  EXPECT_EQ(run("heard"), json::array({{{"n", 1}}}));
  ASSERT_GT(run("seen.length").get<int>(), 0);  // the hooks did run
  EXPECT_EQ(run(std::string(kSeenHolds) + "(" + json(kKey).dump() + ")"), false);
  EXPECT_EQ(run(std::string(kSeenHolds) + "(" + json(document).dump() + ")"), false);
  EXPECT_EQ(run("Object.keys(window.__bridge).sort()"), (json{"callback", "deliver", "invoke"}));
  EXPECT_EQ(run("window.__bridge.invoke.toString().indexOf('" + kKey + "')"), -1);
  // The bridge can't be replaced by the page.
  run(R"js(try { window.__bridge = null; } catch (e) {} 0)js");
  EXPECT_EQ(run("typeof window.__bridge.invoke"), "function");
}

TEST_F(PageScript, DeliveriesRunExactlyAndOnlyInTheirDocument) {
  run(R"js(window.__bridge.invoke("x"); var got = [];
           var id = window.__bridge.callback(function (e) { got.push(e); }); 0)js");
  const std::string document = decode_posted(run("posted[0]")).header.document;
  const std::uint64_t id = run("id").get<std::uint64_t>();
  const json payloads[] = {
      json{{"text", "</script>\u2028\u2029'\"\\`${x}"}},
      json{{"__proto__", {{"polluted", true}}}},
      json("plain text"),
      json(nullptr),
      json{1.5, -0, "\xc3\xa9\xf0\x9f\x98\x80"},
  };
  for (std::size_t i = 0; i < std::size(payloads); ++i) {
    const platform::PageDelivery delivery{id, i};
    run(platform::event_delivery_script(document, "e", {&delivery, 1},
                                        platform::payload_literal(payloads[i])));
  }
  const json got = run("got");
  ASSERT_EQ(got.size(), std::size(payloads));
  for (std::size_t i = 0; i < std::size(payloads); ++i) {
    EXPECT_EQ(got[i], (json{{"event", "e"}, {"id", i}, {"payload", payloads[i]}})) << i;
  }
  // "__proto__" stays a plain key; nothing's prototype changed.
  EXPECT_EQ(run("({}).polluted === undefined && got[1].payload.polluted === undefined"), true);

  // Another document's id, an unknown callback: nothing runs.
  const platform::PageDelivery known{id, 1}, unknown{999, 1};
  const std::string literal = platform::payload_literal(json(1));
  run(platform::event_delivery_script(std::string(32, 'a'), "e", {&known, 1}, literal));
  run(platform::event_delivery_script(document, "e", {&unknown, 1}, literal));
  EXPECT_EQ(run("got.length"), std::size(payloads));
}

TEST_F(PageScript, OneScriptDeliversToManyListenersWithThePayloadWrittenOnce) {
  run(R"js(window.__bridge.invoke("x"); var got = [];
           var ids = [1, 2, 3].map(function (n) {
             return window.__bridge.callback(function (e) {
               if (n === 2) throw new Error("listener 2 fails");
               got.push([n, e.id, e.payload.length]); }); }); 0)js");
  const std::string document = decode_posted(run("posted[0]")).header.document;
  std::vector<platform::PageDelivery> deliveries;
  for (const json& id : run("ids")) deliveries.push_back({id.get<std::uint64_t>(), deliveries.size() + 10});
  const std::string big(1 << 20, 'x');
  const std::string literal = platform::payload_literal(json(big));
  const std::string script = platform::event_delivery_script(document, "big", deliveries, literal);
  // Per listener, only its two ids.
  EXPECT_LT(script.size(), literal.size() + 200);
  run(script);
  EXPECT_EQ(run("got"), (json{{1, 10, big.size()}, {3, 12, big.size()}}));
  EXPECT_EQ(run("window.timers.length"), 1);  // the failure is rethrown later
}

TEST(JsonText, RepairsInvalidUtf8InsteadOfThrowing) {
  EXPECT_EQ(platform::json_text(json("a\xff")), "\"a\\ufffd\"");
}

}  // namespace
