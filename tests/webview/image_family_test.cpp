// The image family: pixels round-trip through every way in, encoded files
// written by gdk-pixbuf decode to the pixels they were made from, and bad
// calls add no resource.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <chrono>

#include "commands/families.h"
#include "family_test_support.h"
#include "image_test_support.h"
#include "platform/gobject.h"
#include "webview_harness.h"

namespace {

using nlohmann::json;
using support::black_png;
using support::pixels_of;
using support::TempFile;

// A 3 x 2 picture with distinct colours and alpha values in every pixel.
const std::vector<std::uint8_t> kPixels = {
    255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255, 200, 100, 50, 255, 1, 2, 3, 4,
};

// Packs tightly laid-out RGBA into a new 8-bit pixbuf. Without `alpha` only the first three bytes
// of each source pixel are copied and the fourth is dropped. The source is always read at four
// bytes a pixel, whatever `channels` is.
platform::GPtr<GdkPixbuf> pixbuf_of(const std::vector<std::uint8_t>& rgba, int width, int height,
                                    bool alpha) {
  auto pixbuf = platform::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height));
  const int channels = alpha ? 4 : 3;
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  // The row stride can be larger than width × channels because gdk-pixbuf pads its rows. Rows are
  // indexed by it so they do not shear.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // For example, with width 3, pixel x=1, y=1 reads source bytes from (1·3+1)·4 = 16, which
        // is 200, 100, 50, 255 in kPixels.
        pixels[y * stride + x * channels + c] = rgba[(y * width + x) * 4 + c];
      }
    }
  }
  return pixbuf;
}

// Encodes with gdk-pixbuf's own saver for `type` ("png", "ico", "jpeg"). A failed save fails the
// test through EXPECT_TRUE but still returns whatever bytes were given.
std::vector<std::uint8_t> encoded(GdkPixbuf* pixbuf, const char* type) {
  gchar* buffer = nullptr;
  gsize size = 0;
  platform::GErrorOut error;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, error.out(), nullptr))
      << error.text();
  // The buffer belongs to the caller after the save, so it is copied out and then freed.
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

// The pixels a PNG saved without alpha decodes to: every fourth byte, from index 3, becomes 255.
// In kPixels, for example, the 128 of pixel 1 and the 4 of pixel 5 both become 255.
std::vector<std::uint8_t> opaque(std::vector<std::uint8_t> rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

// The start of a grey baseline JPEG: the markers a decoder reads for the size.
std::vector<std::uint8_t> jpeg_header(std::uint16_t width, std::uint16_t height) {
  // JPEG stores its 16-bit fields big-endian, high byte first.
  auto high = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
  auto low = [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xff); };
  std::vector<std::uint8_t> jpeg = {0xff, 0xd8};  // start of image
  // Baseline frame header: length 11, precision 8, then height before width as JPEG orders them,
  // then one component with id 1, sampling 0x11 and quantisation table 0.
  jpeg.insert(jpeg.end(), {0xff, 0xc0, 0, 11, 8, high(height), low(height), high(width), low(width),
                           1, 1, 0x11, 0});                        // one 8-bit component
  // A scan header with no tables and no entropy-coded data follows. Only the size can be read from
  // it, so a decoder that tried to decode it would fail; the test expects a refusal from the
  // header alone.
  jpeg.insert(jpeg.end(), {0xff, 0xda, 0, 8, 1, 1, 0, 0, 63, 0});  // start of scan
  return jpeg;
}

// FamilyCaller calls the handler directly and always passes a caller of the own origin, so the
// window's external page does not take part in these calls.
struct ImageFamily : ::testing::Test {
  std::unique_ptr<platform::App> app = support::make_app();
  platform::Window* main = support::open_window(*app, "main", platform::ExternalUrl{"about:blank"});
  support::FamilyCaller image{*app, main, "image", platform::handle_image_command};
};

TEST_F(ImageFamily, PixelsRoundTripFromEveryWayIn) {
  auto png = pixbuf_of(kPixels, 3, 2, true);
  auto rgb = pixbuf_of(kPixels, 3, 2, false);
  const TempFile png_file("pixels.png", encoded(png.get(), "png"));
  const TempFile rgb_file("pixels-rgb.png", encoded(rgb.get(), "png"));

  struct Case {
    const char* what;
    const char* command;
    json args;
    std::vector<std::uint8_t> expected;
  };
  // The ICO case must come back byte for byte, including the alpha values 0 and 128, so the pixels
  // pass through unchanged.
  const Case cases[] = {
      {"raw RGBA", "new", {{"rgba", kPixels}, {"width", 3}, {"height", 2}}, kPixels},
      {"PNG bytes", "from_bytes", {{"bytes", encoded(png.get(), "png")}}, kPixels},
      {"ICO bytes", "from_bytes", {{"bytes", encoded(png.get(), "ico")}}, kPixels},
      {"PNG file", "from_path", {{"path", png_file.path}}, kPixels},
      {"PNG file without alpha", "from_path", {{"path", rgb_file.path}}, opaque(kPixels)},
  };
  for (const Case& c : cases) {
    const json rid = image.ok(c.command, c.args);
    ASSERT_TRUE(rid.is_number()) << c.what;
    EXPECT_EQ(image.ok("size", {{"rid", rid}}), (json{{"width", 3}, {"height", 2}})) << c.what;
    EXPECT_EQ(pixels_of(image.ok("rgba", {{"rid", rid}})), c.expected) << c.what;
  }
}

TEST_F(ImageFamily, JpegDecodesToItsSizeAndRoughlyItsColour) {
  // A 16 × 8 picture of grey 90 with alpha 255. pixbuf_of drops the alpha because JPEG has none.
  std::vector<std::uint8_t> grey(16 * 8 * 4);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = i % 4 == 3 ? 255 : 90;
  auto picture = pixbuf_of(grey, 16, 8, false);
  const json rid = image.ok("from_bytes", {{"bytes", encoded(picture.get(), "jpeg")}});
  EXPECT_EQ(image.ok("size", {{"rid", rid}}), (json{{"width", 16}, {"height", 8}}));
  const auto rgba = pixels_of(image.ok("rgba", {{"rid", rid}}));
  ASSERT_EQ(rgba.size(), grey.size());
  // JPEG is lossy, so the grey may come back a few levels off. The alpha is always opaque.
  EXPECT_NEAR(rgba[0], 90, 4);
  EXPECT_EQ(rgba[3], 255);
}

TEST_F(ImageFamily, BadCallsAnswerWhatIsWrongAndAddNothing) {
  // Allocated first so later checks can see that bad calls neither take ids nor disturb an
  // existing image.
  const json first = image.ok("new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  auto png = encoded(pixbuf_of(kPixels, 3, 2, true).get(), "png");
  // Forty bytes hold the 8-byte signature and the 25-byte IHDR chunk plus 7 more. The type and
  // size are readable, and the failure comes from decoding.
  const std::vector<std::uint8_t> truncated(png.begin(), png.begin() + 40);
  const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  const std::string directory = g_get_tmp_dir();
  const TempFile small_file("small.png", png);
  // The system would stop reading the path at the NUL, and open small.png.
  const std::string cut_path = small_file.path + std::string("\0.txt", 5);
  // A menu resource gives the "is not an image" case. It takes its id from the same sequence as
  // images.
  auto menu = support::FamilyCaller(*app, main, "menu", platform::handle_menu_command);
  const json a_menu = menu.ok("new", {{"kind", "Menu"}}).at("rid");

  struct Bad {
    const char* command;
    json args;
    const char* error;
  };
  const Bad cases[] = {
      {"new",
       {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       "an image of 1 x 1 pixels needs 1 x 4 bytes of RGBA, got 3"},
      {"new", {{"rgba", json::array()}, {"width", 0}, {"height", 0}}, "at least 1 x 1 pixels"},
      {"new", {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}}, "must be an array of bytes"},
      {"new", {{"rgba", "AQIDBA=="}, {"width", 1}, {"height", 1}}, "argument `rgba` must be an array of bytes (whole numbers 0-255)"},
      {"new", {{"rgba", {1, 2, 3, 4}}, {"height", 1}}, "argument `width` must be a whole number from 0 to 4294967295"},
      {"new",
       {{"rgba", {1, 2, 3, 4}}, {"width", 4294967295u}, {"height", 4294967295u}},
       "an image of 4294967295 x 4294967295 pixels is larger than the limit"},
      {"from_bytes", {{"bytes", gif}}, "the bytes are not a PNG, ICO or JPEG image"},
      {"from_bytes", {{"bytes", json::array()}}, "the bytes are not a PNG, ICO or JPEG image"},
      {"from_bytes", {{"bytes", truncated}}, "the png image could not be decoded"},
      {"from_path",
       {{"path", "/nonexistent/picture.png"}},
       "cannot open `/nonexistent/picture.png`"},
      {"from_path", {{"path", directory}}, "is not a regular file"},
      {"from_path", {{"path", "/dev/zero"}}, "`/dev/zero` is not a regular file"},
      {"from_path", json::object(), "argument `path` must be a string"},
      {"from_path", {{"path", cut_path}}, "argument `path` holds a NUL character"},
      {"rgba", {{"rid", 9999}}, "resource id 9999 does not exist"},
      {"rgba", {{"rid", a_menu}}, "is not an image"},
      {"size", {{"rid", "1"}}, "argument `rid` must be a resource id"},
      {"crop", {{"rid", first}}, "Command crop not found"},
  };
  // The plain call operator is used, not ok(), so an expected failure does not itself fail the
  // test. Each message must contain its case's text.
  for (const Bad& bad : cases) {
    auto result = image(bad.command, bad.args);
    ASSERT_FALSE(result) << bad.command << " " << bad.args.dump() << " succeeded";
    EXPECT_NE(result.error().text.find(bad.error), std::string::npos)
        << bad.command << ": " << result.error().text;
  }
  // Ids are handed out in order and never reused: no bad call took one.
  const json next = image.ok("new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  // The order is first, then a_menu, then next. So next equals a_menu + 1 only if none of the bad
  // calls above took an id.
  EXPECT_EQ(next.get<int>(), a_menu.get<int>() + 1);
  EXPECT_EQ(pixels_of(image.ok("rgba", {{"rid", first}})), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

// Images beyond the size limit are refused from their header, before a
// decoder spends seconds of the main loop on them; one at the limit is taken.
TEST_F(ImageFamily, ImagesBeyondTheSizeLimitAreRefusedPromptly) {
  // About 67 million pixels, yet only a few kilobytes, because the compressed rows are all zeros.
  const std::vector<std::uint8_t> huge = black_png(8192, 8192);
  const TempFile huge_file("huge.png", huge);
  const json before = image.ok("new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});

  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  // The two odd sizes sit just over the limit: 2049 × 2048 = 4,196,352 and 4097 × 1025 = 4,199,425
  // pixels, against 4,194,304.
  const Case cases[] = {
      {"from_bytes", {{"bytes", huge}}, "an image of 8192 x 8192 pixels"},
      {"from_bytes", {{"bytes", black_png(2049, 2048)}}, "an image of 2049 x 2048 pixels"},
      {"from_bytes", {{"bytes", black_png(4097, 1025)}}, "an image of 4097 x 1025 pixels"},
      {"from_bytes", {{"bytes", jpeg_header(8192, 8192)}}, "an image of 8192 x 8192 pixels"},
      {"from_path", {{"path", huge_file.path}}, "an image of 8192 x 8192 pixels"},
      {"new",
       {{"rgba", {1, 2, 3, 4}}, {"width", 2048}, {"height", 2049}},
       "an image of 2048 x 2049 pixels"},
  };
  for (const Case& c : cases) {
    // Each call is timed on its own. A refusal within a second shows the size was judged before
    // any decoding.
    const auto start = std::chrono::steady_clock::now();
    auto result = image(c.command, c.args);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result) << c.command << " " << c.error << " was accepted";
    EXPECT_NE(result.error().text.find(c.error), std::string::npos) << result.error().text;
    // Whatever the way in, every refusal names the same limit of 2048 × 2048.
    EXPECT_NE(result.error().text.find("is larger than the limit of 4194304 pixels (2048 x 2048)"),
              std::string::npos)
        << result.error().text;
    EXPECT_LT(took, std::chrono::seconds(1)) << c.command << " " << c.error;
  }
  // No refused image took an id.
  const json at_limit = image.ok("from_bytes", {{"bytes", black_png(2048, 2048)}});
  EXPECT_EQ(at_limit.get<int>(), before.get<int>() + 1);
  EXPECT_EQ(image.ok("size", {{"rid", at_limit}}), (json{{"width", 2048}, {"height", 2048}}));
}

// Through the bridge, pixels reach the page as a Uint8Array: whole, right,
// and fast even for the largest image (as JSON numbers they took ~50 s).
// Decoding it holds the main loop briefly too.
TEST(ImageFamilyThroughTheBridge, RgbaAnswersAUint8ArrayOfTheImagesBytes) {
  // The app's own page is opened so that run_js can call through the real bridge, unlike the
  // FamilyCaller fixtures.
  auto app = support::make_app();
  platform::Window* main = support::open_window(*app, "main", platform::AppPath{"/index.html"});
  constexpr int kSide = 2048;
  // Each pixel is R = x, G = y, B = x·7 + y·3 and A = 128 + (x+y) mod 128, each cut to a byte. For
  // example, x=300, y=5 gives 44, 5, 67, 177. Alpha is therefore never below 128.
  std::vector<std::uint8_t> pattern(std::size_t{kSide} * kSide * 4);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const std::size_t pixel = i / 4;
    const std::size_t x = pixel % kSide;
    const std::size_t y = pixel / kSide;
    const std::size_t sample[] = {x, y, x * 7 + y * 3, 128 + (x + y) % 128};
    pattern[i] = static_cast<std::uint8_t>(sample[i % 4]);
  }
  // The 32-bit FNV-1a offset basis and prime; unsigned overflow gives the mod 2^32 the hash needs.
  // The page repeats it with Math.imul and >>> 0 so both sides work in the same unsigned 32 bits.
  std::uint32_t expected_hash = 2166136261u;  // FNV-1a over every byte
  for (std::uint8_t byte : pattern) expected_hash = (expected_hash ^ byte) * 16777619u;
  const TempFile file("pattern.png", encoded(pixbuf_of(pattern, kSide, kSide, true).get(), "png"));

  // Decoding (from_path) and the transfer of pixels (rgba) are timed apart, so a slow answer can
  // be told from a slow decode.
  auto seen = support::run_js(main, R"(
    const opened = performance.now();
    const rid = await window.__bridge.invoke("plugin:image|from_path", {path: )" +
                                        json(file.path).dump() + R"(});
    const decoding = performance.now() - opened;
    const start = performance.now();
    const pixels = await window.__bridge.invoke("plugin:image|rgba", {rid});
    const ms = performance.now() - start;
    let hash = 2166136261;
    for (let i = 0; i < pixels.length; ++i) hash = Math.imul(hash ^ pixels[i], 16777619) >>> 0;
    return {uint8: pixels instanceof Uint8Array, length: pixels.length, hash, ms, decoding};)");
  ASSERT_TRUE(seen) << seen.error().text;
  EXPECT_EQ(seen->value("uint8", false), true) << seen->dump();
  // The length must be 2048 × 2048 × 4 = 16,777,216 bytes; with the hash below, this checks every
  // byte reached the page.
  EXPECT_EQ(seen->value("length", 0u), pattern.size());
  EXPECT_EQ(seen->value("hash", 0u), expected_hash);
  // Bounds for a heavily loaded machine: each takes under half a second on its
  // own, and pixels sent as JSON numbers took close to a minute.
  EXPECT_LT(seen->value("ms", 1e9), 10000.0) << "the answer took " << seen->value("ms", 1e9);
  EXPECT_LT(seen->value("decoding", 1e9), 10000.0)
      << "decoding took " << seen->value("decoding", 1e9);
}

}  // namespace
