// The bridge's message format, free of GTK and WebKit so that it can be fuzzed.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "address_parts.h"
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
      // Each opener counts, even one that is never closed. For example, "[[{}]]" gives depths 1,
      // 2, 3, so deepest is 3.
      deepest = std::max(deepest, ++depth);
      // Scanning stops at limit + 1, so a long run of openers costs no more than the limit allows.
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
  // A length mismatch returns at once, so the time taken can reveal the length but not the
  // content.
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

bool is_document_id(std::string_view text) {
  return text.size() == kDocumentIdLength && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The length of a \uXXXX escape, and of its hex digits.
constexpr std::size_t kEscape = 6;
constexpr std::size_t kEscapeDigits = 4;

// The UTF-16 code unit of the \uXXXX escape at `at`, if one is there.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  // The size check comes first, so text[at + 1] always exists when it is read.
  if (at + kEscape > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  const char* first = text.data() + at + (kEscape - kEscapeDigits);
  auto [end, error] = std::from_chars(first, first + kEscapeDigits, unit, 16);
  if (error != std::errc{} || end != first + kEscapeDigits) return std::nullopt;
  return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

Result<CallHeader> decode_call_header(std::string_view key, std::string_view document,
                                      std::string_view command_text, std::string_view page_key) {
  // An empty page key is refused outright, so an empty given key can never match it.
  if (page_key.empty() || !same_key(key, page_key)) return invalid("missing or wrong page key");
  if (!is_document_id(document)) return invalid("missing or malformed document id");
  if (command_text.size() > kMaxBridgeMessageBytes) {
    return invalid("command key larger than " + std::to_string(kMaxBridgeMessageBytes) + " bytes");
  }
  // The copy is needed because the repair edits the text in place and command_text is a view.
  std::string repaired(command_text);
  repair_lone_surrogates(repaired);
  // With exceptions off, bad JSON yields a discarded value. That value is not a string, so the
  // next check rejects it along with any non-string JSON.
  nlohmann::json cmd = nlohmann::json::parse(repaired, nullptr, /*allow_exceptions=*/false);
  if (!cmd.is_string() || cmd.get_ref<const std::string&>().empty()) {
    return invalid("the command must be a non-empty text");
  }
  return CallHeader{std::string(document), std::move(cmd.get_ref<std::string&>())};
}

std::string url_origin(std::string_view url) {
  const std::optional<AddressParts> parts = split_address(url);
  // "null" covers both text that cannot be split and an address with no host. This matches the
  // "null" origin the page script reports for such documents.
  if (!parts || parts->host_and_port.empty()) return "null";
  std::string origin(parts->scheme);
  // Only the scheme is lower-cased. host_and_port is compared exactly as written.
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return origin + "://" + std::string(parts->host_and_port);
}

std::string judged_address(std::string_view committed, std::string_view document_origin) {
  const std::string origin = url_origin(committed);
  // An empty result means the committed address is not judged to belong to the document.
  if (origin == "null" || origin != document_origin) return "";
  return std::string(committed);
}

Result<nlohmann::json> decode_call_arguments(std::string text) {
  if (text.size() > kMaxBridgeMessageBytes) {
    return invalid("larger than " + std::to_string(kMaxBridgeMessageBytes) + " bytes");
  }
  // Depth is bounded before the parser runs, so the parser never meets deeply nested text.
  if (nesting_depth(text, kMaxBridgeNesting) > kMaxBridgeNesting) {
    return invalid("nested deeper than " + std::to_string(kMaxBridgeNesting) + " levels");
  }
  repair_lone_surrogates(text);
  nlohmann::json args = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return invalid("not JSON");
  if (!args.is_object()) return invalid("the arguments must be an object");
  return args;
}

void repair_lone_surrogates(std::string& text) {
  constexpr std::string_view kReplacement = "\\ufffd";
  // A backslash in the last position has nothing after it to escape and is left alone.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\\') continue;
    const std::optional<unsigned> unit = escaped_unit(text, i);
    if (!unit) {
      ++i;  // an escape of one character: skip what it escapes
      continue;
    }
    if (is_high_surrogate(*unit)) {
      const std::optional<unsigned> next = escaped_unit(text, i + kEscape);
      if (next && is_low_surrogate(*next)) {
        // A valid pair spans 12 characters. The loop's own ++i supplies the last step.
        i += 2 * kEscape - 1;
        continue;
      }
      // The replacement has the same six characters as the escape it replaces, so later offsets in
      // the text stay valid.
      text.replace(i, kEscape, kReplacement);
    } else if (is_low_surrogate(*unit)) {
      text.replace(i, kEscape, kReplacement);
    }
    // Moves past the rest of the six-character escape, whether or not it was replaced.
    i += kEscape - 1;
  }
}

std::string page_error_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\0') {
      out += "\\u0000";
    } else {
      out += c;
    }
  }
  return out;
}

std::string json_text(const nlohmann::json& value) {
  // The replace handler turns invalid UTF-8 into U+FFFD instead of throwing. ensure_ascii escapes
  // every other non-ASCII character.
  return value.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

}  // namespace platform
