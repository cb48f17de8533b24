#pragma once
// The access tables for page-script commands: what exists (manifests) and what
// is granted to which pages (grants), and the check run on every call.

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/config.h"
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

// ---- The check run on every page call. ----

struct Context;

// Where a calling page comes from: the application's own origin, or remote
// with its full address.
struct PageOrigin {
  bool own = false;
  std::string url;
  bool operator==(const PageOrigin&) const = default;
};

// Classifies `page_url`, first match wins: same scheme and host as the asset
// origin; under the front-end base (a front-end address, else the asset
// origin: same scheme, host and port); a scheme in `custom_schemes`; else
// remote. An address that does not parse is remote.
PageOrigin classify_origin(std::string_view page_url, const FrontendLocation& frontend,
                           std::span<const std::string_view> custom_schemes);

// The grants of `key` that apply to the page, in list order: none when the
// key is denied or unknown; otherwise those whose origin matches and whose
// web-view or window patterns match the labels.
std::vector<CommandGrant> resolve_grants(const GrantTable& grants, const DeniedTable& denied,
                                         const PageOrigin& origin, std::string_view window_label,
                                         std::string_view webview_label, std::string_view key);

// The platform's own command that hands a page the data queued for one of its
// channels; it needs no grant.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel|fetch";

// What the check decided for one call.
struct Refused {
  std::string text;
};
struct ChannelFetch {};
// A command of the application's own (no "plugin:" prefix).
struct AppCommand {
  std::string name;
};
// A family command that passed, with the grants it resolved to.
struct PluginCall {
  std::string family;   // "app" in "plugin:app|name"
  std::string command;  // "name"
  std::vector<CommandGrant> grants;
};
using AccessDecision = std::variant<Refused, ChannelFetch, AppCommand, PluginCall>;

// The check for a call of `key` from a page of `origin` in the web view
// `webview_label` held by the window `window_label`, over the context's
// grant and denied tables and its `guard_app_commands` flag.
AccessDecision check_access(const Context& context, const PageOrigin& origin,
                            std::string_view window_label, std::string_view webview_label,
                            std::string_view key);

// "Command {key} not allowed by ACL".
std::string not_allowed_text(std::string_view key);

}  // namespace platform
