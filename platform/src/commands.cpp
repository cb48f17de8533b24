#include "platform/commands.h"

#include <array>

#include "commands/families.h"

namespace platform {

std::span<const CommandFamily> command_families() {
  static constexpr std::array kFamilies{
      CommandFamily{"webview", handle_webview_command},
      CommandFamily{"window", handle_window_command},
  };
  return kFamilies;
}

}  // namespace platform
