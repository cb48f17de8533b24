#pragma once
// The access tables for page-script commands: what exists (manifests) and what
// is granted to which pages (grants), and the check run on every call.

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/glob.h"
#include "platform/ordered_map.h"

namespace platform {

// ---- Manifests: the permissions each command family defines. ----

struct PermissionEntry {
  std::string permission_id;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::string> permission_description;
  std::optional<std::vector<nlohmann::json>> scope_allowed;
  std::optional<std::vector<nlohmann::json>> scope_denied;
  std::optional<std::vector<std::string>> platforms;
  std::uint64_t permission_version = 0;
  bool operator==(const PermissionEntry&) const = default;
};

// A named set of permissions; entries name a permission of the same manifest
// ("allow-version") or a set of another ("core:path:default").
struct PermissionDefaults {
  std::string set_id;
  std::string set_description;
  std::vector<std::string> entries;
  bool operator==(const PermissionDefaults&) const = default;
};

struct PermissionManifest {
  std::optional<PermissionDefaults> default_set;
  OrderedMap<PermissionEntry> permissions;
  OrderedMap<PermissionDefaults> named_sets;
  std::optional<nlohmann::json> manifest_value;
  bool operator==(const PermissionManifest&) const = default;
};

using ManifestTable = OrderedMap<PermissionManifest>;

// ---- Grants: which pages may call which command keys. ----

// A URL pattern over a page's full address.
struct UrlPattern {
  std::string source;
  GlobPattern compiled;
  bool matches(std::string_view url) const { return compiled.matches(url); }
};

struct OwnOrigin {
  bool operator==(const OwnOrigin&) const = default;
};
struct RemotePattern {
  std::string source;
  std::shared_ptr<const UrlPattern> compiled;  // shared read-only between copies
  bool operator==(const RemotePattern& o) const { return source == o.source; }
};
using GrantOrigin = std::variant<OwnOrigin, RemotePattern>;

struct CommandGrant {
  GrantOrigin origin;
  std::vector<GlobPattern> window_patterns;
  std::vector<GlobPattern> webview_patterns;
  std::optional<std::uint64_t> scope_key;
  bool operator==(const CommandGrant&) const = default;
};

// Command key ("plugin:app|name") to its grants.
using GrantTable = OrderedMap<std::vector<CommandGrant>>;
using DeniedTable = OrderedMap<std::vector<CommandGrant>>;

struct ScopeEntry {
  std::vector<nlohmann::json> allowed;
  std::vector<nlohmann::json> denied;
  bool operator==(const ScopeEntry&) const = default;
};
using CommandScopeTable = std::map<std::uint64_t, ScopeEntry>;
using GlobalScopeTable = OrderedMap<ScopeEntry>;

// Parsed scope objects, filled lazily by commands that read scopes.
class ScopeStore {
 public:
  bool empty() const {
    std::lock_guard lock(mutex_);
    return parsed_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::any> parsed_;
};
using CommandScopeCache = std::map<std::uint64_t, std::unique_ptr<ScopeStore>>;
using GlobalScopeCache = std::unique_ptr<ScopeStore>;

}  // namespace platform
