#pragma once
// Walks of encoded images' structure that tell, before any decoder runs, how
// much work decoding them would cost beyond their pixel count.

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// The scans (start-of-scan segments) a JPEG decoder reads from `bytes`, which
// start with the start-of-image marker, up to its end-of-image marker or where
// the stream breaks off. A progressive decoder renders the whole picture once
// per scan. Never fewer than the decoder would read; a broken stream may count
// a few more.
std::size_t jpeg_scan_count(std::span<const std::uint8_t> bytes);

// The compressed text chunks (zTXt, and iTXt marked compressed) a PNG decoder
// inflates from `bytes`, which start with the PNG signature, up to IEND or
// where the stream breaks off. Each may inflate to megabytes.
std::size_t png_compressed_text_count(std::span<const std::uint8_t> bytes);

}  // namespace platform
