#include "default_icon.h"

#include <array>
#include <cstdint>

namespace quilm {
namespace {
// Rendered at build time by desktop/icons/make_icons.py, the same source as the
// icon files, so the window icon and the packaged icons never drift apart.
constexpr auto kPixels = std::to_array<std::uint8_t>({
#include "default_icon_pixels.inc"
});
static_assert(kPixels.size() == 32 * 32 * 4, "the generated icon must be 32 x 32 RGBA");
}  // namespace

platform::Image default_window_icon() {
  return platform::Image{.pixels = std::span<const std::uint8_t>(kPixels), .width = 32, .height = 32};
}

}  // namespace quilm
