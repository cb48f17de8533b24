#include "platform/commands.h"

#include <array>

#include "commands/families.h"

namespace platform {

std::span<const CommandFamily> command_families() {
  static constexpr auto kFamilies = std::to_array<CommandFamily>({
      {"image", handle_image_command},
      {"menu", handle_menu_command},
      {"path", handle_path_command},
      {"resources", handle_resources_command},
  });
  return kFamilies;
}

}  // namespace platform
