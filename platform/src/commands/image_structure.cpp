// The marker walk follows the decoder's own reading: segments it reads a
// length for are skipped whole (their contents may hold any bytes), and
// between segments, in a scan's entropy-coded data, a marker is an 0xFF
// (after any 0xFF fill) followed by anything but 0x00, a stuffed data byte.

#include "image_structure.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace platform {
namespace {

constexpr std::uint8_t kJpegEndOfImage = 0xd9;
constexpr std::uint8_t kJpegStartOfScan = 0xda;

// The markers the decoder reads a segment length after and goes on: the
// frames it decodes, tables, restart interval, scans, application data and
// comments. Every other marker is standalone (restarts), ends the decode with
// an error, or is skipped without a length while the decoder looks for a
// restart: walking on right after it sees every marker the decoder can see.
bool has_segment(std::uint8_t marker) {
  switch (marker) {
    case 0xc0: case 0xc1: case 0xc2: case 0xc9: case 0xca:  // frames
    case 0xc4: case 0xcc: case 0xdb: case 0xdd:              // tables, restart interval
    case kJpegStartOfScan: case 0xfe:                        // scan, comment
      return true;
    default:
      return marker >= 0xe0 && marker <= 0xef;  // application data
  }
}

// The code of the next marker at or after `at`, which ends past it; none at the end.
std::optional<std::uint8_t> next_jpeg_marker(std::span<const std::uint8_t> bytes,
                                             std::size_t& at) {
  while (at < bytes.size()) {
    if (bytes[at++] != 0xff) continue;
    while (at < bytes.size() && bytes[at] == 0xff) ++at;  // fill bytes
    if (at == bytes.size()) break;
    const std::uint8_t code = bytes[at++];
    if (code != 0x00) return code;
  }
  return std::nullopt;
}

std::uint32_t big_endian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = value << 8 | bytes[at + i];
  return value;
}

// Whether a PNG chunk's data is inflated when the decoder reads it.
bool is_compressed_text(std::string_view type, std::span<const std::uint8_t> data) {
  if (type == "zTXt") return true;
  if (type != "iTXt") return false;
  // The keyword, its NUL, then the compression flag.
  const auto nul = std::find(data.begin(), data.end(), std::uint8_t{0});
  return nul != data.end() && nul + 1 != data.end() && nul[1] != 0;
}

}  // namespace

std::size_t jpeg_scan_count(std::span<const std::uint8_t> bytes) {
  std::size_t scans = 0;
  std::size_t at = 2;  // past the start-of-image marker
  while (const auto marker = next_jpeg_marker(bytes, at)) {
    if (*marker == kJpegEndOfImage) break;
    if (!has_segment(*marker)) continue;
    if (bytes.size() - at < 2) break;
    const std::size_t length = big_endian(bytes, at, 2);  // counts its own two bytes
    if (length < 2) break;  // the decoder stops at a bogus length
    if (*marker == kJpegStartOfScan) ++scans;
    at += length;
  }
  return scans;
}

std::size_t png_compressed_text_count(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kSignatureBytes = 8;
  constexpr std::size_t kFramingBytes = 12;  // length, type, CRC
  if (bytes.size() < kSignatureBytes) return 0;
  std::size_t texts = 0;
  for (std::size_t at = kSignatureBytes; bytes.size() - at >= kFramingBytes;) {
    const std::size_t length = big_endian(bytes, at, 4);
    // A chunk cut off is never handed to its handler; the stream ends there.
    if (length > bytes.size() - at - kFramingBytes) break;
    const std::string_view type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
    if (type == "IEND") break;
    if (is_compressed_text(type, bytes.subspan(at + 8, length))) ++texts;
    at += kFramingBytes + length;
  }
  return texts;
}

}  // namespace platform
