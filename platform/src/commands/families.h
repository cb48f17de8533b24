#pragma once
// The handlers of the command families this platform serves, one line per
// family. Each answers "Command {} not found" for a command it does not know.

#include <nlohmann/json.hpp>

#include "platform/commands.h"

namespace platform {

Result<nlohmann::json> handle_app_command(Invocation& call);
Result<nlohmann::json> handle_event_command(Invocation& call);
Result<nlohmann::json> handle_image_command(Invocation& call);
Result<nlohmann::json> handle_menu_command(Invocation& call);
Result<nlohmann::json> handle_path_command(Invocation& call);
Result<nlohmann::json> handle_resources_command(Invocation& call);
Result<nlohmann::json> handle_window_command(Invocation& call);   // windows, monitors, theme
Result<nlohmann::json> handle_webview_command(Invocation& call);  // web views, inspector

}  // namespace platform
