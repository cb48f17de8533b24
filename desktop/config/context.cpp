/*
 * Assembles the application context from compiled-in data alone. build_context gathers the shell
 * configuration, the embedded assets moved into a heap table the context owns, package metadata
 * with a parsed version, and the two tables built here. build_manifests turns each generated
 * manifest into a permission manifest with a "default" set and one entry per permission, and
 * build_grants gives each reached command key one grant. A version text or window pattern that
 * fails to parse throws FatalError. The scope tables stay empty and app-command guarding is off.
 */
#include "context.h"

#include "app.h"
#include "default_icon.h"
#include "permission_data.h"
#include "platform/fatal.h"

namespace quilm {
namespace {

platform::PermissionEntry permission_entry(const permission_data::Entry& entry) {
  platform::PermissionEntry built;
  built.permission_id = std::string(entry.permission_id);
  // Each generated entry names one command, so exactly one of the two lists receives it and the
  // other stays empty.
  auto& commands = entry.allows ? built.allowed_commands : built.denied_commands;
  commands.emplace_back(entry.command);
  return built;
}

// The ten manifests: what each command family defines. Nothing at run time
// looks anything up in them; they travel with the context all the same.
platform::ManifestTable build_manifests() {
  platform::ManifestTable table;
  for (const permission_data::Manifest& data : permission_data::manifests()) {
    platform::PermissionManifest manifest;
    manifest.default_set = platform::PermissionDefaults{
        .set_id = "default",
        .set_description = "",
        .entries = {data.default_list.begin(), data.default_list.end()},
    };
    for (const permission_data::Entry& entry : data.entries) {
      manifest.permissions.insert(std::string(entry.permission_id), permission_entry(entry));
    }
    table.insert(std::string(data.key), std::move(manifest));
  }
  return table;
}

// One grant per command that the default sets reach: pages of the own origin
// in the window labelled "main".
platform::GrantTable build_grants() {
  platform::GrantTable table;
  for (std::string_view key : permission_data::grant_keys()) {
    // Compiled anew for each key, since every grant takes its pattern by move and one compiled
    // pattern cannot be handed to two grants.
    auto main_window = platform::GlobPattern::compile("main");
    if (!main_window) throw platform::FatalError("invalid window pattern: " + main_window.error().text);
    std::vector<platform::CommandGrant> grants;
    grants.push_back(platform::CommandGrant{
        .origin = platform::OwnOrigin{},
        .window_patterns = {std::move(*main_window)},
        .webview_patterns = {},
        .scope_key = std::nullopt,
    });
    table.insert(std::string(key), std::move(grants));
  }
  return table;
}

}  // namespace

platform::Context build_context(platform::EmbeddedAssetTable assets) {
  platform::ShellConfig config = build_shell_config();
  auto owned_assets = std::make_unique<platform::EmbeddedAssetTable>(std::move(assets));

  // kVersionText "1.0.0" parses. A text that did not parse would throw here, on the context
  // thread, where main's handler prints it and the process exits.
  auto version = platform::SemVer::parse(std::string(kVersionText));
  if (!version) throw platform::FatalError("invalid version text: " + version.error().text);
  platform::PackageMetadata package{
      .display_name = std::string(kProductName),
      .version = std::move(*version),
      .authors = kAuthors,
      .description = kDescription,
      .package_name = kPackageName,
  };

  platform::ManifestTable manifests = build_manifests();
  platform::GrantTable grants = build_grants();

  platform::Context context;
  context.config = std::move(config);
  context.assets = std::move(owned_assets);
  context.default_window_icon = default_window_icon();
  context.package = std::move(package);
  context.manifests = std::move(manifests);
  context.grants = std::move(grants);
  context.denied = {};
  context.command_scopes = {};
  context.global_scopes = {};
  context.command_scope_cache.clear();
  context.global_scope_cache = std::make_unique<platform::ScopeStore>();
  context.guard_app_commands = false;
  return context;
}

}  // namespace quilm
