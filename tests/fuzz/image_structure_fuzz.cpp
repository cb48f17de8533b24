// The walks that size up a page's encoded image before it is decoded: any
// bytes, as a JPEG and as a PNG, end the walk within the input and never crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "commands/image_structure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // Every scan and every chunk takes bytes of its own.
  if (platform::jpeg_scan_count(bytes) > size) std::abort();
  if (platform::png_compressed_text_count(bytes) > size) std::abort();
  return 0;
}
