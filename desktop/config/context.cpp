#include "context.h"

#include "app.h"
#include "default_icon.h"
#include "platform/fatal.h"

namespace quilm {

platform::Context build_context(platform::EmbeddedAssetTable assets) {
  platform::ShellConfig config = build_shell_config();
  auto owned_assets = std::make_unique<platform::EmbeddedAssetTable>(std::move(assets));

  auto version = platform::SemVer::parse(std::string(kVersionText));
  if (!version) throw platform::FatalError("invalid version text: " + version.error().text);
  platform::PackageMetadata package{
      .display_name = std::string(kProductName),
      .version = std::move(*version),
      .authors = kAuthors,
      .description = kDescription,
      .package_name = kPackageName,
  };

  platform::Context context;
  context.config = std::move(config);
  context.assets = std::move(owned_assets);
  context.default_window_icon = default_window_icon();
  context.package = std::move(package);
  context.global_scope_cache = std::make_unique<platform::ScopeStore>();
  context.guard_app_commands = false;
  return context;
}

}  // namespace quilm
