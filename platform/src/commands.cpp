#include "platform/commands.h"

#include <array>

namespace platform {

std::span<const CommandFamily> command_families() {
  static constexpr std::array<CommandFamily, 0> kFamilies{};
  return kFamilies;
}

}  // namespace platform
