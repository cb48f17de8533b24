#pragma once
// The handlers of the command families, one file each under commands/.

#include <nlohmann/json.hpp>

#include "platform/commands.h"

namespace platform {

Result<nlohmann::json> handle_app_command(Invocation& call);
Result<nlohmann::json> handle_event_command(Invocation& call);
Result<nlohmann::json> handle_image_command(Invocation& call);
Result<nlohmann::json> handle_menu_command(Invocation& call);
Result<nlohmann::json> handle_path_command(Invocation& call);
Result<nlohmann::json> handle_resources_command(Invocation& call);

}  // namespace platform
