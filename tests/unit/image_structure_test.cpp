// The walks that bound decoding work before a decoder runs: they find what
// the decoder would read, past look-alike bytes, and stop at broken streams.

#include "commands/image_structure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Bytes kStartOfImage = {0xff, 0xd8};
const Bytes kEndOfImage = {0xff, 0xd9};
// A scan header of one component (its length counts itself), then a little
// entropy-coded data.
const Bytes kScan = {0xff, 0xda, 0, 8, 1, 1, 0, 0, 63, 0, 0x12, 0x34};
// Application data whose contents look like a scan header.
const Bytes kAppHoldingScanBytes = {0xff, 0xe1, 0, 12, 0xff, 0xda, 0, 8, 1, 1, 0, 0, 63, 0};
// Entropy-coded data with a stuffed 0xFF, restart markers and fill bytes.
const Bytes kEntropyData = {0x01, 0xff, 0x00, 0x02, 0xff, 0xd0, 0x03, 0xff, 0xd7, 0xff, 0xff};

TEST(JpegScanCount, CountsTheScansTheDecoderReads) {
  struct Case {
    const char* what;
    Bytes jpeg;
    std::size_t scans;
  };
  const Case cases[] = {
      {"scans and the end", joined({kStartOfImage, kScan, kScan, kScan, kEndOfImage}), 3},
      {"segment contents are skipped", joined({kStartOfImage, kAppHoldingScanBytes, kScan}), 1},
      {"stuffing, restarts and fill are no markers",
       joined({kStartOfImage, kScan, kEntropyData, kScan, kEntropyData, kEndOfImage}), 2},
      {"nothing past the end is read", joined({kStartOfImage, kScan, kEndOfImage, kScan}), 1},
      {"stray bytes between segments are skipped", joined({kStartOfImage, {1, 2, 3}, kScan}), 1},
      // The decoder reads no length after such markers (or fails at them).
      {"a marker without a segment hides nothing",
       joined({kStartOfImage, {0xff, 0xdc, 0, 40}, kScan, kScan}), 2},
      {"a scan header cut off", joined({kStartOfImage, kScan, {0xff, 0xda, 0}}), 1},
      {"a bogus length stops the walk", joined({kStartOfImage, {0xff, 0xda, 0, 1}, kScan}), 0},
      {"only fill bytes", joined({kStartOfImage, Bytes(100, 0xff)}), 0},
      {"only the start", kStartOfImage, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::jpeg_scan_count(c.jpeg), c.scans) << c.what;
}

void append_chunk(Bytes& png, std::string_view type, const Bytes& data) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    png.push_back(static_cast<std::uint8_t>(data.size() >> shift));
  }
  png.insert(png.end(), type.begin(), type.end());
  png.insert(png.end(), data.begin(), data.end());
  png.insert(png.end(), {0, 0, 0, 0});  // the walk does not check CRCs
}

Bytes png_of(std::initializer_list<std::pair<std::string_view, Bytes>> chunks) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const auto& [type, data] : chunks) append_chunk(png, type, data);
  return png;
}

TEST(PngCompressedTextCount, CountsTheTextsTheDecoderInflates) {
  const Bytes compressed_text = {'k', 0, 0, 0x78, 0x9c};
  const Bytes international_compressed = {'k', 0, 1, 0, 0, 0, 0x78, 0x9c};
  const Bytes international_plain = {'k', 0, 0, 0, 0, 0, 'h', 'i'};
  struct Case {
    const char* what;
    Bytes png;
    std::size_t texts;
  };
  const Case cases[] = {
      {"compressed texts before and after the pixels",
       png_of({{"IHDR", Bytes(13)}, {"zTXt", compressed_text}, {"iTXt", international_compressed},
               {"IDAT", compressed_text}, {"zTXt", compressed_text}, {"IEND", {}}}),
       3},
      {"plain texts inflate nothing",
       png_of({{"tEXt", {'k', 0, 'h', 'i'}}, {"iTXt", international_plain}, {"iTXt", {'k'}},
               {"iTXt", {'k', 0}}}),
       0},
      {"nothing past the end is read",
       png_of({{"zTXt", compressed_text}, {"IEND", {}}, {"zTXt", compressed_text}}), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::png_compressed_text_count(c.png), c.texts) << c.what;
  }
  Bytes cut = png_of({{"zTXt", compressed_text}, {"zTXt", compressed_text}});
  cut.pop_back();
  EXPECT_EQ(platform::png_compressed_text_count(cut), 1u) << "a chunk cut off is not read";
  Bytes huge = png_of({{"zTXt", compressed_text}});
  huge.insert(huge.end(), {0xff, 0xff, 0xff, 0xff, 'z', 'T', 'X', 't'});
  EXPECT_EQ(platform::png_compressed_text_count(huge), 1u) << "a length past the end";
}

// Every cut of a stream is walked within its bytes (the sanitizers watch)
// and never finds more than the whole stream holds.
TEST(ImageStructureWalks, StreamsCutAnywhereAreWalkedSafely) {
  const Bytes jpeg = joined({kStartOfImage, kAppHoldingScanBytes, kScan, kEntropyData, kScan,
                             kEndOfImage});
  const Bytes png = png_of({{"IHDR", Bytes(13)}, {"zTXt", {'k', 0, 0, 1}}, {"iTXt", {'k', 0, 1}},
                            {"IEND", {}}});
  for (std::size_t size = 0; size <= jpeg.size(); ++size) {
    EXPECT_LE(platform::jpeg_scan_count(std::span(jpeg).first(size)), 2u) << size;
  }
  for (std::size_t size = 0; size <= png.size(); ++size) {
    EXPECT_LE(platform::png_compressed_text_count(std::span(png).first(size)), 2u) << size;
  }
}

}  // namespace
