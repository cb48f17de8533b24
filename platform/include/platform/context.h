#pragma once
// Everything the platform needs to know about an application before it builds
// it, fixed when the program is built.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/acl.h"
#include "platform/assets.h"
#include "platform/config.h"
#include "platform/image.h"
#include "platform/semver.h"

namespace platform {

struct PackageMetadata {
  std::string display_name;  // the product's name wherever the platform needs it
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct Context {
  ShellConfig config;
  std::unique_ptr<Assets> assets;
  std::optional<Image> default_window_icon;
  std::optional<std::vector<std::uint8_t>> reserved_bytes;
  PackageMetadata package;
  ManifestTable manifests;
  GrantTable grants;
  DeniedTable denied;
  CommandScopeTable command_scopes;
  GlobalScopeTable global_scopes;
  CommandScopeCache command_scope_cache;
  GlobalScopeCache global_scope_cache;
  bool guard_app_commands = false;
  std::optional<std::vector<std::string_view>> extra_page_scripts;
};

}  // namespace platform
