// Any text posted to the bridge as a call's command, origin or arguments either
// decodes (a non-empty command; an object of arguments that survives a round
// trip) or is refused with a text; nothing crashes, hangs or throws.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/bridge.h"

namespace {
constexpr std::string_view kKey = "00112233445566778899aabbccddeeff";
constexpr std::string_view kDocument = "0123456789abcdef0123456789abcdef";

void check_command(std::string_view text) {
  auto header = platform::decode_call_header(kKey, kDocument, text, kKey);
  if (!header) {
    if (header.error().text.empty()) std::abort();
    return;
  }
  if (header->cmd.empty() || header->document != kDocument) std::abort();
}

void check_arguments(std::string_view text) {
  std::string repaired(text);
  platform::repair_lone_surrogates(repaired);
  if (repaired.size() != text.size()) std::abort();
  auto args = platform::decode_call_arguments(std::string(text));
  if (!args) {
    if (args.error().text.empty()) std::abort();
    return;
  }
  if (!args->is_object()) std::abort();
  // What the platform would send back, and the arguments re-encoded: they
  // decode to the same value.
  const std::string literal = platform::payload_literal(*args);
  const platform::PageDelivery delivery{1, 1};
  const std::string script = platform::event_delivery_script(kDocument, "e", {&delivery, 1}, literal);
  if (script.find('\n') != std::string::npos) std::abort();
  auto again = platform::decode_call_arguments(platform::json_text(*args));
  if (!again || *again != *args) std::abort();
}
// An address is judged by itself when the document's origin agrees, or by
// nothing.
void check_address(std::string_view text) {
  const std::string origin = platform::url_origin(text);
  const std::string judged = platform::judged_address(text, origin);
  if (!judged.empty() && judged != text) std::abort();
  if (!platform::judged_address(text, origin + "x").empty()) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_command(text);
  check_arguments(text);
  check_address(text);
  return 0;
}
