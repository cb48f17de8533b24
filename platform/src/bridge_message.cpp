// The bridge's message format, free of GTK and WebKit so that it can be fuzzed.

#include <algorithm>

#include "platform/bridge.h"

namespace platform {
namespace {

Unexpected<Error> invalid(std::string_view why) {
  return fail("invalid bridge message: " + std::string(why));
}

// The deepest nesting of arrays and objects in `text`, stopping early once
// past `limit`. Brackets inside strings don't count.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Compares without stopping at the first difference, so the time taken says
// nothing about how much of the key a guess got right.
bool same_key(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

}  // namespace

Result<BridgeRequest> decode_bridge_message(std::string_view text, std::string_view page_key) {
  if (text.size() > kMaxBridgeMessageBytes) {
    return invalid("larger than " + std::to_string(kMaxBridgeMessageBytes) + " bytes");
  }
  if (nesting_depth(text, kMaxBridgeNesting) > kMaxBridgeNesting) {
    return invalid("nested deeper than " + std::to_string(kMaxBridgeNesting) + " levels");
  }
  nlohmann::json message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return invalid("not JSON");
  if (!message.is_object()) return invalid("not a JSON object");

  auto key = message.find("key");
  if (page_key.empty() || key == message.end() || !key->is_string() ||
      !same_key(key->get_ref<const std::string&>(), page_key)) {
    return invalid("missing or wrong page key");
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return invalid("`cmd` must be a non-empty text");
  }
  BridgeRequest request{cmd->get<std::string>(), nlohmann::json::object()};
  if (auto args = message.find("args"); args != message.end()) {
    if (!args->is_object()) return invalid("`args` must be an object");
    request.args = std::move(*args);
  }
  return request;
}

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

std::string page_callback_script(std::uint64_t callback_id, const nlohmann::json& payload) {
  // Both levels are escaped to ASCII: the outer literal can hold no line
  // terminator or quote that would end it early.
  const std::string literal = json_text(nlohmann::json(json_text(payload)));
  return "window.__bridge && window.__bridge.deliver(" + std::to_string(callback_id) + ", " +
         literal + ");";
}

}  // namespace platform
