#pragma once
// An RGBA image: 8 bits per channel, rows from the top, width * height * 4 bytes.

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace platform {

struct Image {
  // Compiled-in pixels are borrowed; pixels made at run time are owned.
  std::variant<std::span<const std::uint8_t>, std::vector<std::uint8_t>> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  std::span<const std::uint8_t> rgba() const {
    if (auto* borrowed = std::get_if<std::span<const std::uint8_t>>(&pixels)) return *borrowed;
    return std::get<std::vector<std::uint8_t>>(pixels);
  }
  bool borrowed() const { return pixels.index() == 0; }
};

}  // namespace platform
