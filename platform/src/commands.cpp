/*
 * Lists the command families by name with their handlers and finds one by a linear scan. The first
 * family whose name matches wins, and an unknown name fails with "plugin <name> not found".
 */
#include "platform/commands.h"

#include <array>

#include "commands/families.h"

namespace platform {

std::span<const CommandFamily> command_families() {
  // Static storage keeps the returned span valid for the whole program.
  static constexpr auto kFamilies = std::to_array<CommandFamily>({
      {"app", handle_app_command},
      {"event", handle_event_command},
      {"image", handle_image_command},
      {"menu", handle_menu_command},
      {"path", handle_path_command},
      {"resources", handle_resources_command},
      {"webview", handle_webview_command},
      {"window", handle_window_command},
  });
  return kFamilies;
}

Result<const CommandFamily*> find_family(std::span<const CommandFamily> families,
                                         std::string_view name) {
  for (const CommandFamily& family : families) {
    if (family.name == name) return &family;
  }
  return fail("plugin " + std::string(name) + " not found");
}

}  // namespace platform
