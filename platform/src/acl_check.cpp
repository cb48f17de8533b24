// The access check for page-script commands. Pure over its inputs: GLib only
// for parsing addresses, nothing of GTK or WebKit, so it can be tested alone.

#include <glib.h>

#include <algorithm>
#include <memory>

#include "platform/acl.h"
#include "platform/asset_origin.h"
#include "platform/context.h"

namespace platform {
namespace {

// Keys with this prefix are plugin commands checked against the grant tables; any other key, apart
// from the channel fetch, is an application command.
constexpr std::string_view kPluginPrefix = "plugin:";

struct UriFree {
  void operator()(GUri* uri) const noexcept { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriFree>;

// Default ports are dropped for the schemes that have them, so that
// "http://h:80/" and "http://h/" compare equal. Relaxed, as the engine is: a
// "%" not followed by two hex digits stays as it is instead of failing the
// whole address.
UriPtr parse(std::string_view address) {
  const std::string text(address);
  constexpr auto kFlags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE |
                                                 G_URI_FLAGS_PARSE_RELAXED);
  // The GError argument is null, so a parse failure shows only as a null UriPtr.
  return UriPtr(g_uri_parse(text.c_str(), kFlags, nullptr));
}

// Compares ASCII case-insensitively. A part missing on both sides counts as equal, and a part
// missing on one side only counts as different.
bool same_text(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return g_ascii_strcasecmp(a, b) == 0;
}

bool same_scheme_and_host(GUri* a, GUri* b) {
  return same_text(g_uri_get_scheme(a), g_uri_get_scheme(b)) &&
         same_text(g_uri_get_host(a), g_uri_get_host(b));
}

// "Can be written relative to the base": same scheme, host and port.
bool under_base(GUri* page, GUri* base) {
  return same_scheme_and_host(page, base) && g_uri_get_port(page) == g_uri_get_port(base);
}

bool names_match(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const GlobPattern& p) { return p.matches(label); });
}

// An own-origin grant admits only own pages. A remote grant admits only other pages, and only when
// its pattern compiled and matches the full address.
bool origin_matches(const GrantOrigin& grant_origin, const PageOrigin& page) {
  if (std::holds_alternative<OwnOrigin>(grant_origin)) return page.own;
  const auto& remote = std::get<RemotePattern>(grant_origin);
  return !page.own && remote.compiled && remote.compiled->matches(page.url);
}

}  // namespace

// The first hit decides. An unparseable address is remote, and the asset origin's scheme and host,
// with any port, are own. Next comes the frontend address's scheme, host and port, or the asset
// origin's when there is no FrontendUrl, then a listed custom scheme; anything else is remote.
PageOrigin classify_origin(std::string_view page_url, const FrontendLocation& frontend,
                           std::span<const std::string_view> custom_schemes) {
  const PageOrigin remote{false, std::string(page_url)};
  const PageOrigin own{true, std::string(page_url)};
  UriPtr page = parse(page_url);
  if (!page) return remote;

  UriPtr asset_origin = parse(kAssetOriginUrl);
  if (same_scheme_and_host(page.get(), asset_origin.get())) return own;

  const auto* frontend_url = std::get_if<FrontendUrl>(&frontend);
  // asset_origin is moved only after its own test is done. A frontend address that fails to parse
  // leaves base null and skips the port test.
  UriPtr base = frontend_url ? parse(frontend_url->url) : std::move(asset_origin);
  if (base && under_base(page.get(), base.get())) return own;

  const char* scheme = g_uri_get_scheme(page.get());
  for (std::string_view custom : custom_schemes) {
    if (same_text(scheme, std::string(custom).c_str())) return own;
  }
  return remote;
}

std::vector<CommandGrant> resolve_grants(const GrantTable& grants, const DeniedTable& denied,
                                         const PageOrigin& origin, std::string_view window_label,
                                         std::string_view webview_label, std::string_view key) {
  std::vector<CommandGrant> selected;
  // A denial of the key beats any grant. Otherwise each grant for the key is kept, in list order,
  // when its origin rule admits the page and a webview or window pattern matches.
  if (denied.contains(key)) return selected;
  const std::vector<CommandGrant>* list = grants.find(key);
  if (!list) return selected;
  for (const CommandGrant& grant : *list) {
    if (!origin_matches(grant.origin, origin)) continue;
    if (names_match(grant.webview_patterns, webview_label) ||
        names_match(grant.window_patterns, window_label)) {
      selected.push_back(grant);
    }
  }
  return selected;
}

std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

AccessDecision check_access(const Context& context, const PageOrigin& origin,
                            std::string_view window_label, std::string_view webview_label,
                            std::string_view key) {
  if (key == kChannelFetchCommand) return ChannelFetch{};

  if (!key.starts_with(kPluginPrefix)) {
    // Application commands go only to own-origin pages, and to none of them while
    // guard_app_commands is set.
    if (!origin.own || context.guard_app_commands) return Refused{not_allowed_text(key)};
    return AppCommand{std::string(key)};
  }

  std::vector<CommandGrant> grants =
      resolve_grants(context.grants, context.denied, origin, window_label, webview_label, key);
  if (grants.empty()) return Refused{not_allowed_text(key)};

  // "plugin:fs|read" gives family "fs" and command "read". With no bar, as in "plugin:fs", the
  // command is empty, and text after a second bar stays in the command.
  const std::string_view rest = key.substr(kPluginPrefix.size());
  const std::size_t bar = rest.find('|');
  const std::string_view family = rest.substr(0, bar);
  const std::string_view command = bar == std::string_view::npos ? "" : rest.substr(bar + 1);
  return PluginCall{std::string(family), std::string(command), std::move(grants)};
}

}  // namespace platform
