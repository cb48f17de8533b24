// Any text posted to the bridge either decodes to a call of this run (a
// non-empty command and an object of arguments that survive a round trip) or
// is refused with a text; nothing crashes, hangs or throws.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/bridge.h"

namespace {
constexpr std::string_view kKey = "00112233445566778899aabbccddeeff";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = platform::decode_bridge_message(text, kKey);
  if (!request) {
    if (request.error().text.empty()) std::abort();
    return 0;
  }
  if (request->cmd.empty() || !request->args.is_object()) std::abort();
  if (text.find(kKey) == std::string_view::npos) std::abort();

  // What the platform would send back, and the message re-encoded: it
  // decodes to the same call.
  const std::string script = platform::page_callback_script(1, request->args);
  if (script.find('\n') != std::string::npos) std::abort();
  const nlohmann::json again{{"key", kKey}, {"cmd", request->cmd}, {"args", request->args}};
  auto decoded = platform::decode_bridge_message(platform::json_text(again), kKey);
  if (!decoded || decoded->cmd != request->cmd || decoded->args != request->args) std::abort();
  return 0;
}
