#pragma once
// The page-script bridge's wire format. Pages call commands through a page
// script that the platform injects into the top frame of every page; each call
// travels as JSON text {"key": <the per-start page key>, "cmd": <command key>,
// "args": {...}} over the web view's script-message channel and is answered on
// that call's own reply. Native code calls back into a page by callback id.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace platform {

// The name of the script-message handler the page script posts to.
inline constexpr std::string_view kBridgeHandlerName = "bridge";

// Larger messages are refused before they are parsed.
inline constexpr std::size_t kMaxBridgeMessageBytes = 16 * 1024 * 1024;

// Deeper nesting of arrays and objects is refused before it is parsed.
inline constexpr std::size_t kMaxBridgeNesting = 128;

// One call, as decoded from a message.
struct BridgeRequest {
  std::string cmd;
  nlohmann::json args;  // always an object
};

// Decodes `text`; fails with a text for the page when it is oversized, not
// JSON, nested too deeply, lacks `page_key`, or has no usable `cmd` or `args`
// (absent `args` means an empty object).
Result<BridgeRequest> decode_bridge_message(std::string_view text, std::string_view page_key);

// The page script for a page of this run, holding `page_key`.
std::string bridge_page_script(std::string_view page_key);

// The script that runs the page's callback `callback_id` with `payload`. The
// payload travels as a JavaScript string literal of its JSON text, parsed in
// the page, so no text of it is ever read as code.
std::string page_callback_script(std::uint64_t callback_id, const nlohmann::json& payload);

// JSON text of `value`; text that is not valid UTF-8 is repaired rather than
// refused, so any answer can be sent.
std::string json_text(const nlohmann::json& value);

}  // namespace platform
