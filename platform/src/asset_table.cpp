#include "platform/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>

namespace platform {
namespace {

// Decoding works through buffers of this size, whatever the file's size.
constexpr std::size_t kDecodeBufferSize = 4096;

struct DecoderFree {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderFree>;

// A whole Brotli stream into a new buffer, or nothing when the bytes are not
// exactly one complete stream (corrupt, truncated, or followed by more bytes).
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) throw std::bad_alloc();

  std::vector<std::uint8_t> decoded;
  decoded.reserve(stored.size());
  std::array<std::uint8_t, kDecodeBufferSize> output;
  std::size_t consumed = 0;
  for (;;) {
    // The stored bytes are fed to the decoder one input-buffer's worth at a time.
    const std::size_t window = std::min(kDecodeBufferSize, stored.size() - consumed);
    const std::uint8_t* next_in = stored.data() + consumed;
    std::size_t available_in = window;
    BrotliDecoderResult result;
    do {
      std::uint8_t* next_out = output.data();
      std::size_t available_out = output.size();
      result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                             &available_out, &next_out, nullptr);
      decoded.insert(decoded.end(), output.data(), next_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    consumed += window - available_in;

    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (consumed != stored.size()) return std::nullopt;
        return decoded;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == stored.size()) return std::nullopt;
        break;
      default:
        return std::nullopt;
    }
  }
}

}  // namespace

void EmbeddedAssetTable::on_setup(App&) {}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::get_file(std::string_view key) const {
  const StoredFile* file = files_.find(key);
  if (!file) return std::nullopt;
  return brotli_decode(file->bytes);
}

std::vector<CspHash> EmbeddedAssetTable::csp_hashes_for(std::string_view page) const {
  std::vector<CspHash> hashes(global_csp_hashes_.begin(), global_csp_hashes_.end());
  if (const PageCspHashes* own = page_csp_hashes_.find(page)) {
    hashes.insert(hashes.end(), own->hashes.begin(), own->hashes.end());
  }
  return hashes;
}

}  // namespace platform
