#include "default_icon.h"

#include <array>
#include <cstdint>

namespace quilm {
namespace {
// Placeholder pixels until the icon generator lands.
constexpr std::array<std::uint8_t, 32 * 32 * 4> kPixels{};
}  // namespace

platform::Image default_window_icon() {
  return platform::Image{.pixels = std::span<const std::uint8_t>(kPixels), .width = 32, .height = 32};
}

}  // namespace quilm
