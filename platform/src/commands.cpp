#include "platform/commands.h"

#include <array>

namespace platform {

// Each family's handler lives in platform/src/commands/<family>.cpp.
Result<nlohmann::json> handle_app_command(Invocation& call);
Result<nlohmann::json> handle_event_command(Invocation& call);

std::span<const CommandFamily> command_families() {
  static constexpr std::array kFamilies{
      CommandFamily{"app", handle_app_command},
      CommandFamily{"event", handle_event_command},
  };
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
