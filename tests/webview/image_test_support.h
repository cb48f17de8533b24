#pragma once
// Encoded images built byte by byte for the image family's tests, and files
// holding them.

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gobject.h"

namespace support {

inline void append_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline std::uint32_t png_crc(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void append_chunk(std::vector<std::uint8_t>& png, std::string_view type,
                         const std::vector<std::uint8_t>& data) {
  append_be32(png, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type.begin(), type.end());
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  append_be32(png, png_crc(body));
}

inline std::vector<std::uint8_t> zlib_compressed(const std::vector<std::uint8_t>& raw) {
  auto compressor = platform::adopt(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 9));
  std::vector<std::uint8_t> out(raw.size() / 256 + 4096);  // zeros shrink a thousandfold
  gsize read = 0;
  gsize written = 0;
  platform::GErrorOut error;
  const GConverterResult done =
      g_converter_convert(G_CONVERTER(compressor.get()), raw.data(), raw.size(), out.data(),
                          out.size(), G_CONVERTER_INPUT_AT_END, &read, &written, error.out());
  EXPECT_EQ(done, G_CONVERTER_FINISHED) << error.text();
  out.resize(written);
  return out;
}

inline const std::vector<std::uint8_t> kPngSignature = {0x89, 'P',  'N',  'G',
                                                        '\r', '\n', 0x1a, '\n'};

// The header chunk of a black PNG: one bit of grey per pixel.
inline void append_black_header(std::vector<std::uint8_t>& png, std::uint32_t width,
                                std::uint32_t height) {
  std::vector<std::uint8_t> header;
  append_be32(header, width);
  append_be32(header, height);
  header.insert(header.end(), {1, 0, 0, 0, 0});  // 1 bit, grey, deflate, no filter, no interlace
  append_chunk(png, "IHDR", header);
}

inline void append_black_pixels(std::vector<std::uint8_t>& png, std::uint32_t width,
                                std::uint32_t height) {
  const std::size_t row_bytes = 1 + (width + 7) / 8;  // a filter byte, then the bits
  append_chunk(png, "IDAT", zlib_compressed(std::vector<std::uint8_t>(row_bytes * height)));
  append_chunk(png, "IEND", {});
}

// A black PNG of any size in a few kilobytes.
inline std::vector<std::uint8_t> black_png(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> png = kPngSignature;
  append_black_header(png, width, height);
  append_black_pixels(png, width, height);
  return png;
}

// A file in the temporary directory, removed when the test is done with it.
struct TempFile {
  TempFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
      : path(std::string(g_get_tmp_dir()) + "/image-family-" + std::to_string(getpid()) + "-" +
             name) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { g_unlink(path.c_str()); }
  std::string path;
};

// The pixels of an `rgba` answer, which are bytes.
inline std::vector<std::uint8_t> pixels_of(const nlohmann::json& answer) {
  EXPECT_TRUE(answer.is_binary()) << answer.type_name();
  return answer.is_binary() ? static_cast<const std::vector<std::uint8_t>&>(answer.get_binary())
                            : std::vector<std::uint8_t>();
}

}  // namespace support
