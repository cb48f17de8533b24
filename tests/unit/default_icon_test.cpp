// The window icon compiled into the shell.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "default_icon.h"
#include "platform/gobject.h"

namespace {

using Rgba = std::array<std::uint8_t, 4>;

// Colours the icon's interior is checked against; alpha 255 is fully opaque.
constexpr Rgba kBlue{47, 127, 176, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

// Rows are packed with 4 bytes per pixel, so the pixel (16, 16) in a 32-wide image starts at (16 *
// 32 + 16) * 4 = 2112. y is widened to size_t before the multiplication.
Rgba pixel_at(const platform::Image& image, std::uint32_t x, std::uint32_t y) {
  const auto at = image.rgba().subspan((std::size_t{y} * image.width + x) * 4, 4);
  return {at[0], at[1], at[2], at[3]};
}

// The packaged 32 x 32 PNG, decoded to tightly packed RGBA rows.
std::vector<std::uint8_t> decode_packaged_png() {
  const std::string path = std::string(QUILM_SOURCE_DIR) + "/desktop/icons/32x32.png";
  platform::GErrorOut error;
  // On failure gdk_pixbuf_new_from_file returns NULL and fills the GError, whose text the failure
  // message shows.
  auto pixbuf = platform::adopt(gdk_pixbuf_new_from_file(path.c_str(), error.out()));
  if (!pixbuf) {
    ADD_FAILURE() << path << ": " << error.text();
    // An empty result makes the size ASSERT in the caller fail, so no comparison is made against
    // missing pixels.
    return {};
  }
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), 32);
  EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf.get()), 4);
  EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(pixbuf.get()), 8);
  // gdk_pixbuf_read_pixels gives read-only access to the pixbuf's own buffer without copying it.
  const auto* base = gdk_pixbuf_read_pixels(pixbuf.get());
  // The rowstride may be larger than width * 4 because of padding, so only row_bytes (128 here)
  // are copied from each row. That gives the same tight layout as the compiled-in icon.
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
  const auto row_bytes = static_cast<std::size_t>(gdk_pixbuf_get_width(pixbuf.get())) * 4;
  std::vector<std::uint8_t> rgba;
  for (int row = 0; row < gdk_pixbuf_get_height(pixbuf.get()); ++row) {
    const auto* start = base + static_cast<std::size_t>(row) * stride;
    rgba.insert(rgba.end(), start, start + row_bytes);
  }
  return rgba;
}

// 4096 bytes is 32 x 32 x 4; borrowed() says the pixels are not owned by the returned image.
TEST(DefaultWindowIcon, IsBorrowed32By32Rgba) {
  const auto icon = quilm::default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  EXPECT_EQ(icon.rgba().size(), 4096u);
  EXPECT_TRUE(icon.borrowed());
  // Borrowed from one compiled-in array: every call sees the same bytes.
  EXPECT_EQ(quilm::default_window_icon().rgba().data(), icon.rgba().data());
}

TEST(DefaultWindowIcon, ShowsTheBlueSquareAndWhiteStar) {
  const auto icon = quilm::default_window_icon();
  struct Case {
    std::uint32_t x, y;
    const char* where;
  };
  for (const Case c : {Case{0, 0, "top left"}, Case{31, 0, "top right"}, Case{0, 31, "bottom left"},
                       Case{31, 31, "bottom right"}}) {
    // Only alpha is checked at the corners, because a fully transparent pixel's colour is not
    // shown.
    EXPECT_EQ(pixel_at(icon, c.x, c.y)[3], 0) << c.where << " corner must be fully transparent";
  }
  // The rounded corner fades: partly transparent between the corner and the edges.
  const auto fading = pixel_at(icon, 1, 1)[3];
  EXPECT_GT(fading, 0);
  EXPECT_LT(fading, 255);
  EXPECT_EQ(pixel_at(icon, 16, 16), kWhite) << "centre of the star";
  for (const Case c : {Case{8, 8, "between two star points"}, Case{3, 16, "left of the star"},
                       Case{16, 28, "below the star"}, Case{24, 24, "towards a corner"}}) {
    EXPECT_EQ(pixel_at(icon, c.x, c.y), kBlue) << c.where;
  }
}

TEST(DefaultWindowIcon, MatchesThePackagedPng) {
  const auto icon = quilm::default_window_icon();
  const auto packaged = decode_packaged_png();
  // ASSERT stops the test before std::equal could read past the end of a shorter packaged buffer.
  ASSERT_EQ(packaged.size(), icon.rgba().size());
  const auto compiled = icon.rgba();
  EXPECT_TRUE(std::equal(compiled.begin(), compiled.end(), packaged.begin()))
      << "the compiled-in icon and desktop/icons/32x32.png come from different renderings";
}

}  // namespace
