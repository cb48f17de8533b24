// Any text either parses to a version that prints back to itself, or fails.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto version = platform::SemVer::parse(text)) {
    if (version->to_string() != text) std::abort();
  }
  return 0;
}
