#pragma once
// The page-script bridge's wire format. Pages call commands through a page
// script that the platform injects into the top frame of every page; each call
// travels over the web view's script-message channel as an array of five texts
// [key, document, origin, command, arguments]: the per-start page key, the
// calling document's id (drawn by the page script when the document starts),
// that document's origin as the engine serialises it, the command key as the
// JSON text of a string, and the arguments as JSON text of an object. All but
// the arguments are read and judged before the arguments are parsed, so a
// refused call costs only reading its key. Each call is answered
// on its own reply. Native code calls back into a page by document and
// callback id.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace platform {

// The name of the script-message handler the page script posts to.
inline constexpr std::string_view kBridgeHandlerName = "bridge";

// Larger argument texts (and command keys) are refused before they are parsed.
inline constexpr std::size_t kMaxBridgeMessageBytes = 16 * 1024 * 1024;

// Deeper nesting of arrays and objects is refused before it is parsed.
inline constexpr std::size_t kMaxBridgeNesting = 128;

// A document id is this many lowercase hex digits.
inline constexpr std::size_t kDocumentIdLength = 32;

// What a call says about itself before its arguments: which document sent it
// and which command it asks for.
struct CallHeader {
  std::string document;
  std::string cmd;
};

// Checks `key` against `page_key` and the form of `document`, and decodes the
// command key from `command_text`; fails with a text for the page.
Result<CallHeader> decode_call_header(std::string_view key, std::string_view document,
                                      std::string_view command_text, std::string_view page_key);

// The origin of `url` as pages serialise it: "scheme://host[:port]" for an
// address with a host, "null" for any other.
std::string url_origin(std::string_view url);

// The address a call is judged by: `committed`, the address of the document
// the web view last committed, when the calling document's own origin agrees
// with it; otherwise none (empty), as for a document shown for a failed load,
// which has no origin, or one that is going or not yet committed.
std::string judged_address(std::string_view committed, std::string_view document_origin);

// Decodes the arguments of a call that was granted: fails when `text` is
// oversized, nested too deeply, not JSON or not an object.
Result<nlohmann::json> decode_call_arguments(std::string text);

// Rewrites, in place, each \u escape of a UTF-16 surrogate without its pair in
// the JSON text `text` as \ufffd, so that such texts decode with the
// replacement character as the asset origin's decoding does.
void repair_lone_surrogates(std::string& text);

// `text` for a page's rejection: the reply takes a C string, so each NUL is
// written as the six characters \u0000 instead of ending the text there.
std::string page_error_text(std::string_view text);

// The page script for a page of this run, holding `page_key`.
std::string bridge_page_script(std::string_view page_key);

// One listener's share of an event delivery: the page callback to run and
// the listener id it receives.
struct PageDelivery {
  std::uint64_t callback;
  std::uint64_t listener;
};

// The payload of one emission as a JavaScript string literal of its JSON
// text, parsed in the page, so no text of it is ever read as code. Made once
// per emission and shared by every delivery of it.
std::string payload_literal(const nlohmann::json& payload);

// The script that runs, in the document `document` only, each of
// `deliveries`' callbacks with {event, id: its listener id, payload}. In any
// other document it does nothing.
std::string event_delivery_script(std::string_view document, std::string_view event,
                                  std::span<const PageDelivery> deliveries,
                                  std::string_view payload_literal);

// JSON text of `value`; text that is not valid UTF-8 is repaired rather than
// refused, so any answer can be sent.
std::string json_text(const nlohmann::json& value);

}  // namespace platform
