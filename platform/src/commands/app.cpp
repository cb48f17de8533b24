// The app family: the application's identity as the page sees it, and
// listeners for application-wide events.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "internal.h"
#include "platform/app.h"
#include "platform/commands.h"
#include "platform/version.h"

namespace platform {
namespace {

// Whether the Debian package `package` installed the file `path`: its file
// list names it.
bool installed_by_dpkg(std::string_view package, const std::filesystem::path& path) {
  if (package.empty() || package.find('/') != std::string_view::npos) return false;
  std::ifstream list("/var/lib/dpkg/info/" + std::string(package) + ".list");
  std::string line;
  while (std::getline(list, line)) {
    if (line == path.string()) return true;
  }
  return false;
}

// How this copy was packaged, as far as can be told without asking a package
// manager: an AppImage announces itself in the environment; a Debian package
// lists the running program among its files. Anything else is unknown (null).
nlohmann::json bundle_type(const Context& context) {
  if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage) return "appimage";
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && installed_by_dpkg(context.package.package_name, exe)) return "deb";
  return nullptr;
}

nlohmann::json default_window_icon(const Context& context) {
  const auto& icon = context.default_window_icon;
  if (!icon) return nullptr;
  const auto rgba = icon->rgba();
  return {{"width", icon->width},
          {"height", icon->height},
          {"rgba", nlohmann::json::array_t(rgba.begin(), rgba.end())}};
}

}  // namespace

Result<nlohmann::json> handle_app_command(Invocation& call) {
  const Context& context = call.app.context();
  const std::string_view command = call.command;
  if (command == "version") return context.package.version.to_string();
  if (command == "name") return context.package.display_name;
  if (command == "identifier") return context.config.identifier;
  if (command == "toolkit_version") return std::string(kPlatformVersion);
  if (command == "bundle_type") return bundle_type(context);
  if (command == "supports_multiple_windows") return true;
  if (command == "register_listener") return page_listen(call, false);
  if (command == "remove_listener") return page_unlisten(call);
  if (command == "default_window_icon") return default_window_icon(context);
  return Unexpected(command_not_found(command));
}

}  // namespace platform
