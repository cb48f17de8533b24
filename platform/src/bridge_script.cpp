// The page script that the platform injects at document start into the top
// frame of every page. It runs before any script of the page, so it captures
// the functions it relies on before the page could replace them, and keeps the
// page key and the document's id in its closure only.

#include "platform/bridge.h"

namespace platform {
namespace {

// Builds the JavaScript that is injected into each page and the scripts that later call into it.
// bridge_page_script puts the quoted handler name in place of HANDLER in the head, then adds a
// line declaring `key`, then adds the body. The body defines invoke, callback and deliver and
// freezes them onto window.__bridge as a property that cannot be reconfigured. invoke posts an
// array of the key, the document id, the origin and the JSON texts of the command and its
// arguments. event_delivery_script builds a call to deliver whose payload comes from
// payload_literal.
constexpr std::string_view kScriptHead = R"js((function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[HANDLER];
  if (!channel || Object.prototype.hasOwnProperty.call(window, "__bridge")) return;
  // Bound now: calling these later looks nothing up on prototypes or globals
  // that the page may have replaced by then.
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var post = Function.prototype.bind.call(channel.postMessage, channel);
  var then = uncurry(Promise.prototype.then);
  var reject = Function.prototype.bind.call(Promise.reject, Promise);
  var mapGet = uncurry(Map.prototype.get);
  var mapSet = uncurry(Map.prototype.set);
  var later = Function.prototype.bind.call(setTimeout, window);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var apply = Reflect.apply;
  var Bytes = Uint8Array;
  var fromBase64 = Uint8Array.fromBase64;
  var toText = String;
  // The engine's own idea of where this document comes from; a document shown
  // for a failed load has none ("null") whatever address it is shown for.
  var origin = toText(location.origin);
  var callbacks = new Map();
  var nextCallback = 1;
  // This document's own id: deliveries meant for another document (one shown
  // before or after it in the same web view) carry another and are ignored.
  var documentId = (function () {
    var words = crypto.getRandomValues(new Uint32Array(4));
    var id = "";
    for (var i = 0; i < words.length; i++) id += ("0000000" + words[i].toString(16)).slice(-8);
    return id;
  })();
)js";

// The body must follow the key line, since invoke reads `key`. Its closing "})();" ends the
// function that the head opens.
constexpr std::string_view kScriptBody = R"js(
  function errorText(error) {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return toText(error);
  }

  // The message is an array literal of texts: no page-defined toJSON, getter
  // or setter ever sees the key or the document id.
  function invoke(cmd, args) {
    if (args === undefined) args = {};
    var command, body;
    try {
      command = stringify(toText(cmd));
      body = stringify(args);
    } catch (e) {
      return reject(errorText(e));
    }
    if (body === undefined) return reject("arguments must be JSON");
    return then(post([key, documentId, origin, command, body]), answerOf,
                function (e) { throw errorText(e); });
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
    mapSet(callbacks, id, fn);
    return id;
  }

  // One listener that throws doesn't keep the others from hearing.
  function run(fn, message) {
    try {
      fn(message);
    } catch (e) {
      later(function () { throw e; }, 0);
    }
  }

  // `deliveries` holds pairs of a callback id and the listener id it gets.
  function deliver(document, event, deliveries, payloadText) {
    if (document !== documentId) return;
    var payload = parse(payloadText);
    for (var i = 0; i + 1 < deliveries.length; i += 2) {
      var fn = mapGet(callbacks, deliveries[i]);
      if (fn) run(fn, { event: event, id: deliveries[i + 1], payload: payload });
    }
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
    // Only quotes and backslashes are escaped; for example, a"b becomes "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string bridge_page_script(std::string_view page_key) {
  std::string head(kScriptHead);
  const std::string marker = "HANDLER";
  // Only the first match is replaced. "handlers" is lower case, so that match is the one inside
  // handlers[HANDLER].
  head.replace(head.find(marker), marker.size(), js_string(kBridgeHandlerName));
  // The key is hex text drawn by the builder; quoted all the same.
  return head + "  var key = " + json_text(nlohmann::json(std::string(page_key))) + ";\n" +
         std::string(kScriptBody);
}

// The payload is encoded twice. Its JSON text becomes a string literal, and deliver turns it back
// into a value with JSON.parse. For example, {"a":1} becomes "{\"a\":1}".
std::string payload_literal(const nlohmann::json& payload) {
  // Both levels are escaped to ASCII: the literal can hold no line terminator
  // or quote that would end it early.
  return json_text(nlohmann::json(json_text(payload)));
}

std::string event_delivery_script(std::string_view document, std::string_view event,
                                  std::span<const PageDelivery> deliveries,
                                  std::string_view payload_literal) {
  std::string pairs;
  for (const PageDelivery& delivery : deliveries) {
    // The pairs are flattened into one array. For example, (3, 7) and (5, 9) become "3,7,5,9",
    // which deliver reads two items at a time.
    if (!pairs.empty()) pairs += ',';
    pairs += std::to_string(delivery.callback) + ',' + std::to_string(delivery.listener);
  }
  // The window.__bridge guard makes the script do nothing in a document where the page script
  // never defined the bridge.
  std::string script = "window.__bridge && window.__bridge.deliver(" +
                       json_text(nlohmann::json(std::string(document))) + ", " +
                       json_text(nlohmann::json(std::string(event))) + ", [" + pairs + "], ";
  // Reserves room for the payload and the closing ");" before appending them.
  script.reserve(script.size() + payload_literal.size() + 2);
  script += payload_literal;
  script += ");";
  return script;
}

}  // namespace platform
