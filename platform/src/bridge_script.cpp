// The page script that the platform injects at document start into the top
// frame of every page. It runs before any script of the page, so it captures
// the functions it relies on before the page could replace them, and keeps the
// page key in its closure only.

#include "platform/bridge.h"

namespace platform {
namespace {

constexpr std::string_view kScriptHead = R"js((function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[HANDLER];
  if (!channel || Object.prototype.hasOwnProperty.call(window, "__bridge")) return;
  var post = channel.postMessage.bind(channel);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var apply = Reflect.apply;
  var Bytes = Uint8Array;
  var fromBase64 = Uint8Array.fromBase64;
  var callbacks = new Map();
  var nextCallback = 1;
)js";

constexpr std::string_view kScriptBody = R"js(
  function errorText(error) {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return String(error);
  }

  // The message is assembled from primitives so that no page-defined toJSON
  // or getter ever sees an object holding the key.
  function invoke(cmd, args) {
    if (args === undefined) args = {};
    var body;
    try {
      body = stringify(args);
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    if (body === undefined) return Promise.reject("arguments must be JSON");
    var message = '{"key":' + stringify(key) + ',"cmd":' + stringify(String(cmd)) +
                  ',"args":' + body + "}";
    return post(message).then(answerOf, function (e) { throw errorText(e); });
  }

  // An answer arrives wrapped in an array; bytes arrive as base64 text, since
  // the reply channel turns a typed array into an object of numbered keys.
  function answerOf(reply) {
    if (typeof reply === "string") return apply(fromBase64, Bytes, [reply]);
    return reply[0];
  }

  function callback(fn) {
    if (typeof fn !== "function") throw new TypeError("callback needs a function");
    var id = nextCallback++;
    callbacks.set(id, fn);
    return id;
  }

  function deliver(id, payloadText) {
    var fn = callbacks.get(id);
    if (fn) fn(parse(payloadText));
  }

  Object.defineProperty(window, "__bridge", {
    value: Object.freeze({ invoke: invoke, callback: callback, deliver: deliver }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
)js";

std::string js_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string bridge_page_script(std::string_view page_key) {
  std::string head(kScriptHead);
  const std::string marker = "HANDLER";
  head.replace(head.find(marker), marker.size(), js_string(kBridgeHandlerName));
  // The key is hex text drawn by the builder; quoted all the same.
  return head + "  var key = " + json_text(nlohmann::json(std::string(page_key))) + ";\n" +
         std::string(kScriptBody);
}

}  // namespace platform
