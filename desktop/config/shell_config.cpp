// The configuration values, grouped as the platform groups them. Most are
// packaging data that nothing reads at run time.

#include "app.h"
#include "context.h"

namespace quilm {
namespace {

platform::AppSettings app_settings() {
  return platform::AppSettings{};  // no declared windows, nothing secured, every flag off
}

platform::BuildSettings build_settings() {
  platform::BuildSettings build;
  build.frontend_location = platform::FrontendDirectory{std::string(kFrontendDir)};
  return build;
}

std::vector<std::string> icon_files() {
  return {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
          "icons/icon.ico"};
}

platform::BundleSettings bundle_settings(std::vector<std::string> icons) {
  platform::BundleSettings bundle;  // the packaging defaults of each target group
  bundle.icon_files = std::move(icons);
  return bundle;
}

}  // namespace

platform::ShellConfig build_shell_config() {
  std::string product_name(kProductName);
  std::string version_text(kVersionText);
  std::string identifier(kIdentifier);

  auto app = app_settings();
  auto build = build_settings();
  auto bundle = bundle_settings(icon_files());

  platform::ShellConfig config;
  config.product_name = std::move(product_name);
  config.version_text = std::move(version_text);
  config.identifier = std::move(identifier);
  config.app_settings = std::move(app);
  config.build_settings = std::move(build);
  config.bundle_settings = std::move(bundle);
  return config;
}

}  // namespace quilm
