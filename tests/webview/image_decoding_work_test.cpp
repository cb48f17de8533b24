// The image family bounds the decoding work a page can cause, not only the
// pixel count: a progressive JPEG is rendered once per scan and each
// compressed text chunk of a PNG is inflated, so a small file of many scans
// or chunks held the main loop for as long as it liked.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "commands/families.h"
#include "family_test_support.h"
#include "image_test_support.h"
#include "stall_meter.h"
#include "webview_harness.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Entropy-coded bits, most significant first, with the 0x00 stuffed after
// every 0xFF byte; the last byte is padded with ones.
class BitWriter {
 public:
  void put(std::uint32_t value, int count) {
    for (int bit = count - 1; bit >= 0; --bit) {
      pending_ = static_cast<std::uint8_t>(pending_ << 1 | ((value >> bit) & 1));
      if (++pending_bits_ == 8) flush();
    }
  }
  Bytes finish() {
    if (pending_bits_ > 0) put((1u << (8 - pending_bits_)) - 1, 8 - pending_bits_);
    return std::move(out_);
  }

 private:
  void flush() {
    out_.push_back(pending_);
    if (pending_ == 0xff) out_.push_back(0x00);
    pending_ = 0;
    pending_bits_ = 0;
  }
  Bytes out_;
  std::uint8_t pending_ = 0;
  int pending_bits_ = 0;
};

void append_segment(Bytes& jpeg, std::uint8_t marker, const Bytes& body) {
  const std::size_t length = body.size() + 2;
  jpeg.insert(jpeg.end(), {0xff, marker, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length & 0xff)});
  jpeg.insert(jpeg.end(), body.begin(), body.end());
}

// One scan of a flat grey picture, whose coefficients are all zero: a DC
// scan codes each block in one bit, an AC scan all blocks in a few runs of
// empty bands (symbol r codes a run of 2^r + r further bits, in a 4-bit code).
Bytes grey_scan(std::size_t blocks, std::uint8_t first, std::uint8_t last, std::uint8_t high,
                std::uint8_t low) {
  Bytes scan;
  append_segment(scan, 0xda, {1, 1, 0x00, first, last, static_cast<std::uint8_t>(high << 4 | low)});
  BitWriter bits;
  if (first == 0) {
    for (std::size_t i = 0; i < blocks; ++i) bits.put(0, 1);
  } else {
    for (std::size_t left = blocks; left > 0;) {
      int r = 0;
      while (r < 14 && (std::size_t{2} << r) <= left) ++r;
      const std::size_t run = std::min(left, (std::size_t{1} << (r + 1)) - 1);
      bits.put(static_cast<std::uint32_t>(r), 4);
      bits.put(static_cast<std::uint32_t>(run - (std::size_t{1} << r)), r);
      left -= run;
    }
  }
  const Bytes data = bits.finish();
  scan.insert(scan.end(), data.begin(), data.end());
  return scan;
}

// A progressive JPEG of a side x side mid-grey square in `scans` scans: the
// encoders' usual six for grey, then its last refinement scan over again.
Bytes grey_progressive_jpeg(std::uint16_t side, std::size_t scans) {
  const auto high = static_cast<std::uint8_t>(side >> 8);
  const auto low = static_cast<std::uint8_t>(side & 0xff);
  const std::size_t blocks = std::size_t{(side + 7u) / 8u} * ((side + 7u) / 8u);
  Bytes jpeg = {0xff, 0xd8};
  Bytes quantisation(65, 1);
  quantisation[0] = 0;
  append_segment(jpeg, 0xdb, quantisation);
  append_segment(jpeg, 0xc2, {8, high, low, high, low, 1, 1, 0x11, 0});
  Bytes dc_table(17, 0);  // one code, "0": a difference of nothing
  dc_table[1] = 1;
  dc_table.push_back(0);
  append_segment(jpeg, 0xc4, dc_table);
  Bytes ac_table(17, 0);  // runs of empty bands of 2^0 to 2^14 blocks, in 4 bits
  ac_table[0] = 0x10;
  ac_table[4] = 15;
  for (std::uint8_t r = 0; r < 15; ++r) ac_table.push_back(static_cast<std::uint8_t>(r << 4));
  append_segment(jpeg, 0xc4, ac_table);
  const Bytes script[] = {
      grey_scan(blocks, 0, 0, 0, 1), grey_scan(blocks, 1, 5, 0, 2),  grey_scan(blocks, 6, 63, 0, 2),
      grey_scan(blocks, 1, 63, 2, 1), grey_scan(blocks, 0, 0, 1, 0), grey_scan(blocks, 1, 63, 1, 0),
  };
  for (std::size_t i = 0; i < scans; ++i) {
    const Bytes& scan = script[std::min(i, std::size(script) - 1)];
    jpeg.insert(jpeg.end(), scan.begin(), scan.end());
  }
  jpeg.insert(jpeg.end(), {0xff, 0xd9});
  return jpeg;
}

// A 1 x 1 PNG with text chunks before its pixels; each compressed one holds
// almost the most the decoder inflates of one (8 MB), unless `small`.
Bytes png_with_texts(std::size_t compressed, std::size_t plain = 0, bool small = false) {
  const Bytes inflated = support::zlib_compressed(Bytes(small ? 1000 : 7'999'000, 'x'));
  Bytes png = support::kPngSignature;
  support::append_black_header(png, 1, 1);
  for (std::size_t i = 0; i < compressed; ++i) {
    Bytes text = inflated;
    text.insert(text.begin(), {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0});  // keyword, deflate
    support::append_chunk(png, "zTXt", text);
  }
  for (std::size_t i = 0; i < plain; ++i) {
    // Uncompressed international text: nothing to inflate.
    support::append_chunk(png, "iTXt", {'T', 'i', 't', 'l', 'e', 0, 0, 0, 0, 0, 'h', 'i'});
    support::append_chunk(png, "tEXt", {'T', 'i', 't', 'l', 'e', 0, 'h', 'i'});
  }
  support::append_black_pixels(png, 1, 1);
  return png;
}

struct ImageDecodingWork : ::testing::Test {
  std::unique_ptr<platform::App> app = support::make_app();
  platform::Window* main = support::open_window(*app, "main", platform::AppPath{"/index.html"});
  support::FamilyCaller image{*app, main, "image", platform::handle_image_command};
};

// Each took seconds of the main loop before it was refused or decoded: 606
// scans of 2048 x 2048 grey ~6 s, 200 compressed chunks ~5 s.
TEST_F(ImageDecodingWork, FilesOfTooMuchDecodingWorkAreRefusedPromptly) {
  const support::TempFile many_scans("many-scans.jpg", grey_progressive_jpeg(2048, 606));
  const support::TempFile many_texts("many-texts.png", png_with_texts(200));
  const json before = image.ok("new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});

  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"from_bytes",
       {{"bytes", grey_progressive_jpeg(2048, 606)}},
       "the JPEG image has 606 scans, more than the limit of 32 scans"},
      {"from_path",
       {{"path", many_scans.path}},
       "`" + many_scans.path + "`: the JPEG image has 606 scans, more than the limit of 32 scans"},
      {"from_bytes", {{"bytes", grey_progressive_jpeg(16, 33)}}, "the JPEG image has 33 scans,"},
      {"from_path",
       {{"path", many_texts.path}},
       "`" + many_texts.path +
           "`: the PNG image has 200 compressed text chunks, more than the limit of 16 chunks"},
      {"from_bytes",
       {{"bytes", png_with_texts(17, 0, true)}},
       "the PNG image has 17 compressed text chunks,"},
  };
  for (const Case& c : cases) {
    support::StallMeter meter;
    const json answer =
        support::invoke_from_page(main, "plugin:image|" + std::string(c.command), c.args);
    const auto stall = meter.longest();
    EXPECT_LT(stall, 1500ms) << c.error;
    EXPECT_EQ(answer.value("err", std::string()).find(c.error), 0u)
        << c.error << ": " << answer.dump().substr(0, 200);
  }
  // No refused image took an id.
  const json after = image.ok("new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  EXPECT_EQ(after.get<int>(), before.get<int>() + 1);
}

TEST_F(ImageDecodingWork, FilesWithinTheLimitsDecode) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint32_t side;
    std::uint8_t grey;
  };
  const Case cases[] = {
      {"progressive JPEG of the usual 6 scans", grey_progressive_jpeg(2048, 6), 2048, 128},
      {"progressive JPEG of 32 scans", grey_progressive_jpeg(2048, 32), 2048, 128},
      {"PNG of 16 compressed texts and plain ones", png_with_texts(16, 20, true), 1, 0},
  };
  for (const Case& c : cases) {
    const json rid = image.ok("from_bytes", {{"bytes", c.bytes}});
    ASSERT_TRUE(rid.is_number()) << c.what;
    EXPECT_EQ(image.ok("size", {{"rid", rid}}), (json{{"width", c.side}, {"height", c.side}}))
        << c.what;
    const Bytes rgba = support::pixels_of(image.ok("rgba", {{"rid", rid}}));
    ASSERT_EQ(rgba.size(), std::size_t{c.side} * c.side * 4) << c.what;
    for (std::size_t at : {std::size_t{0}, rgba.size() - 4}) {
      EXPECT_EQ(Bytes(rgba.begin() + at, rgba.begin() + at + 4),
                (Bytes{c.grey, c.grey, c.grey, 255}))
          << c.what << " at byte " << at;
    }
  }
}

}  // namespace
