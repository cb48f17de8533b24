// The bridge's wire format: decoding calls, and the page script and callback
// scripts run in a real JavaScript engine (no web view needed).

#include <gtest/gtest.h>
#include <jsc/jsc.h>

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
using platform::decode_bridge_message;

const std::string kKey = "00112233445566778899aabbccddeeff";

TEST(BridgeMessage, DecodesAWellFormedCall) {
  auto request = decode_bridge_message(
      R"({"key":")" + kKey + R"(","cmd":"plugin:app|name","args":{"a":[1,2]}})", kKey);
  ASSERT_TRUE(request) << request.error().text;
  EXPECT_EQ(request->cmd, "plugin:app|name");
  EXPECT_EQ(request->args, (json{{"a", {1, 2}}}));

  auto no_args = decode_bridge_message(R"({"key":")" + kKey + R"(","cmd":"x"})", kKey);
  ASSERT_TRUE(no_args);
  EXPECT_EQ(no_args->args, json::object());
}

TEST(BridgeMessage, RefusesWhatIsNotACallOfThisRun) {
  const std::string key = R"("key":")" + kKey + R"(")";
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"", "invalid bridge message: not JSON"},
      {"{", "invalid bridge message: not JSON"},
      {"[1]", "invalid bridge message: not a JSON object"},
      {R"({"cmd":"x","args":{}})", "invalid bridge message: missing or wrong page key"},
      {R"({"key":"00112233445566778899aabbccddeefe","cmd":"x"})",
       "invalid bridge message: missing or wrong page key"},
      {R"({"key":"0011","cmd":"x"})", "invalid bridge message: missing or wrong page key"},
      {R"({"key":1,"cmd":"x"})", "invalid bridge message: missing or wrong page key"},
      {"{" + key + "}", "invalid bridge message: `cmd` must be a non-empty text"},
      {"{" + key + R"(,"cmd":""})", "invalid bridge message: `cmd` must be a non-empty text"},
      {"{" + key + R"(,"cmd":["x"]})", "invalid bridge message: `cmd` must be a non-empty text"},
      {"{" + key + R"(,"cmd":"x","args":[]})", "invalid bridge message: `args` must be an object"},
      {"{" + key + R"(,"cmd":"x","args":"{}"})", "invalid bridge message: `args` must be an object"},
      // Not UTF-8 inside a text.
      {"{" + key + ",\"cmd\":\"\xff\"}", "invalid bridge message: not JSON"},
      {"{" + key + R"(,"cmd":"x","args":{"a":)" + std::string(200, '[') + std::string(200, ']') +
           "}}",
       "invalid bridge message: nested deeper than 128 levels"},
  };
  for (const Case& c : cases) {
    auto request = decode_bridge_message(c.text, kKey);
    ASSERT_FALSE(request) << c.text;
    EXPECT_EQ(request.error().text, c.error) << c.text;
  }
  // Brackets inside texts are not nesting.
  EXPECT_TRUE(decode_bridge_message(
      "{" + key + R"(,"cmd":"x","args":{"a":")" + std::string(500, '[') + "\"}}", kKey));
  // With no key at all to compare against, nothing passes.
  EXPECT_FALSE(decode_bridge_message(R"({"key":"","cmd":"x"})", ""));
}

TEST(BridgeMessage, RefusesOversizedMessagesBeforeParsing) {
  std::string text = "{\"key\":\"" + kKey + "\",\"cmd\":\"x\",\"args\":{\"a\":\"";
  text.append(platform::kMaxBridgeMessageBytes - text.size() - 3, 'x');
  text += "\"}}";
  ASSERT_EQ(text.size(), platform::kMaxBridgeMessageBytes);
  EXPECT_TRUE(decode_bridge_message(text, kKey));
  text.insert(text.size() - 3, "x");
  auto refused = decode_bridge_message(text, kKey);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "invalid bridge message: larger than 16777216 bytes");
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
      window.webkit = { messageHandlers: { bridge: {
        postMessage: function (m) { posted.push(m); return Promise.resolve("answer"); } } } };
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

TEST_F(PageScript, InvokePostsACallThatDecodesWithTheKey) {
  run(R"js(window.__bridge.invoke("plugin:app|name", {"a": [1, "two"]}); 0)js");
  const json posted = run("posted");
  ASSERT_EQ(posted.size(), 1u);
  auto request = decode_bridge_message(posted[0].get<std::string>(), kKey);
  ASSERT_TRUE(request) << request.error().text;
  EXPECT_EQ(request->cmd, "plugin:app|name");
  EXPECT_EQ(request->args, (json{{"a", {1, "two"}}}));

  run(R"js(window.__bridge.invoke("plugin:app|version"); 0)js");
  auto bare = decode_bridge_message(run("posted[1]").get<std::string>(), kKey);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, json::object());
}

TEST_F(PageScript, ThePageNeverSeesTheKey) {
  // A page that hooks serialisation and replaces the globals the script uses.
  run(R"js(
    var seen = [];
    Object.prototype.toJSON = function () { seen.push(JSON.stringify(Object.assign({}, this))); return this; };
    JSON.stringify = function () { seen.push("stringify"); return "{}"; };
    window.__bridge.invoke("plugin:app|name", {"x": 1});
    0)js");
  EXPECT_EQ(run("seen.join('|').indexOf('" + kKey + "')"), -1);
  EXPECT_EQ(run("Object.keys(window.__bridge).sort()"), (json{"callback", "deliver", "invoke"}));
  EXPECT_EQ(run("window.__bridge.invoke.toString().indexOf('" + kKey + "')"), -1);
  // The bridge can't be replaced by the page.
  run(R"js(try { window.__bridge = null; } catch (e) {} 0)js");
  EXPECT_EQ(run("typeof window.__bridge.invoke"), "function");
}

TEST_F(PageScript, CallbackScriptsDeliverThePayloadExactly) {
  run(R"js(var got = []; var id = window.__bridge.callback(function (p) { got.push(p); }); 0)js");
  const json id = run("id");
  const json payloads[] = {
      json{{"event", "saved"}, {"payload", {{"text", "</script>\u2028\u2029'\"\\`${x}"}}}},
      json{{"__proto__", {{"polluted", true}}}},
      json("plain text"),
      json(nullptr),
      json{1.5, -0, "\xc3\xa9\xf0\x9f\x98\x80"},
  };
  for (const json& payload : payloads) {
    run(platform::page_callback_script(id.get<std::uint64_t>(), payload));
  }
  const json got = run("got");
  ASSERT_EQ(got.size(), std::size(payloads));
  for (std::size_t i = 0; i < std::size(payloads); ++i) EXPECT_EQ(got[i], payloads[i]) << i;
  // "__proto__" stays a plain key; nothing's prototype changed.
  EXPECT_EQ(run("({}).polluted === undefined && got[1].polluted === undefined"), true);
  // An unknown callback id does nothing.
  run(platform::page_callback_script(999, json(1)));
  EXPECT_EQ(run("got.length"), std::size(payloads));
}

TEST(JsonText, RepairsInvalidUtf8InsteadOfThrowing) {
  EXPECT_EQ(platform::json_text(json("a\xff")), "\"a\\ufffd\"");
}

}  // namespace
