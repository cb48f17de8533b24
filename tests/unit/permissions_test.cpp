// The permission manifests and command grants as QUILM's context carries them.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "context.h"

namespace {

using platform::Context;

// Builds the context once for the whole suite and shares it through a static pointer, which
// TearDownTestSuite frees; the tests only read it, so their order does not matter.
struct Tables : testing::Test {
  static void SetUpTestSuite() {
    context = new Context(quilm::build_context(quilm::embedded_assets()));
  }
  static void TearDownTestSuite() {
    delete context;
    context = nullptr;
  }
  static Context* context;
};
Context* Tables::context = nullptr;

template <class Map>
std::vector<std::string> keys_of(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// Turns a command name into the form used in permission ids, for example "emit_to" into "emit-to".
std::string dashed(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

const std::vector<std::string> kFamilies{"app",       "event", "image",   "menu",  "path",
                                         "resources", "tray",  "webview", "window"};

// Byte order puts "core" first because a prefix sorts before any longer string that starts with
// it.
TEST_F(Tables, ManifestsIterateInByteOrder) {
  EXPECT_EQ(keys_of(context->manifests),
            (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu",
                                      "core:path", "core:resources", "core:tray", "core:webview",
                                      "core:window"}));
}

// The core default set lists the family sets in its own declared order, path first, not sorted.
TEST_F(Tables, CoreHoldsNoPermissionsAndNamesTheFamilySetsInItsOwnOrder) {
  const auto* core = context->manifests.find("core");
  ASSERT_TRUE(core);
  EXPECT_TRUE(core->permissions.empty());
  ASSERT_TRUE(core->default_set);
  EXPECT_EQ(core->default_set->entries,
            (std::vector<std::string>{"core:path:default", "core:event:default",
                                      "core:window:default", "core:webview:default",
                                      "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default",
                                      "core:tray:default"}));
}

// Every command gets one allow- and one deny- entry, hence twice the command count per manifest.
// The command counts sum to 15+4+5+22+8+1+12+18+78 = 163 and the entries to 326, while the
// defaults sum to 92, the number of grant keys checked later.
TEST_F(Tables, CountsPerFamily) {
  struct Count {
    const char* manifest;
    std::size_t commands;
    std::size_t defaults;
  };
  const Count counts[] = {
      {"core:app", 15, 8},     {"core:event", 4, 4}, {"core:image", 5, 5},
      {"core:menu", 22, 22},   {"core:path", 8, 8},  {"core:resources", 1, 1},
      {"core:tray", 12, 12},   {"core:webview", 18, 4}, {"core:window", 78, 28},
  };
  std::size_t commands = 0, entries = 0;
  for (const Count& c : counts) {
    const auto* manifest = context->manifests.find(c.manifest);
    ASSERT_TRUE(manifest) << c.manifest;
    EXPECT_EQ(manifest->permissions.size(), 2 * c.commands) << c.manifest;
    EXPECT_EQ(manifest->default_set->entries.size(), c.defaults) << c.manifest;
    commands += c.commands;
    entries += manifest->permissions.size();
  }
  EXPECT_EQ(commands, 163u);
  EXPECT_EQ(entries, 326u);
}

// Every entry follows the rule: stored under its own identifier, "allow-" or
// "deny-" and the dashed command, one command on its side, nothing optional.
TEST_F(Tables, EveryEntryFollowsTheRule) {
  for (const auto& [key, manifest] : context->manifests) {
    ASSERT_TRUE(manifest.default_set) << key;
    EXPECT_EQ(manifest.default_set->set_id, "default") << key;
    EXPECT_EQ(manifest.default_set->set_description, "") << key;
    EXPECT_TRUE(manifest.named_sets.empty()) << key;
    EXPECT_FALSE(manifest.manifest_value) << key;
    // Since "allow-" sorts before "deny-" byte by byte, the sorted map must yield every allow-
    // entry first; seeing an allow- after any deny- fails the check.
    bool seen_deny = false;
    for (const auto& [id, entry] : manifest.permissions) {
      EXPECT_EQ(id, entry.permission_id);
      const bool allows = id.starts_with("allow-");
      ASSERT_TRUE(allows || id.starts_with("deny-")) << id;
      // Every allow- entry precedes every deny- entry in map order.
      if (!allows) seen_deny = true;
      EXPECT_FALSE(allows && seen_deny) << id;
      const auto& own = allows ? entry.allowed_commands : entry.denied_commands;
      const auto& other = allows ? entry.denied_commands : entry.allowed_commands;
      ASSERT_EQ(own.size(), 1u) << id;
      EXPECT_TRUE(other.empty()) << id;
      // The id must be rebuilt exactly from its side and its one command, so "emit_to" on the
      // allow side must be stored as "allow-emit-to".
      EXPECT_EQ(id, (allows ? "allow-" : "deny-") + dashed(own[0]));
      // The stored command has no dash, so dashes appear only in ids and underscores only in
      // commands.
      EXPECT_EQ(own[0].find('-'), std::string::npos) << id;
      EXPECT_FALSE(entry.permission_description) << id;
      EXPECT_FALSE(entry.scope_allowed) << id;
      EXPECT_FALSE(entry.scope_denied) << id;
      EXPECT_FALSE(entry.platforms) << id;
      EXPECT_EQ(entry.permission_version, 0u) << id;
      // Each allow- entry has its deny- twin and the other way round.
      const std::string twin = allows ? "deny-" + id.substr(6) : "allow-" + id.substr(5);
      EXPECT_TRUE(manifest.permissions.contains(twin)) << id;
    }
  }
}

// The default list for events keeps its declared order with "allow-listen" first, while the
// permissions map yields "allow-emit" first. Both orders are checked, so neither can be produced
// by sorting the other.
TEST_F(Tables, DefaultListsKeepTheirOrderWhileMapsIterateSorted) {
  const auto* event = context->manifests.find("core:event");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->default_set->entries,
            (std::vector<std::string>{"allow-listen", "allow-unlisten", "allow-emit",
                                      "allow-emit-to"}));
  EXPECT_EQ(keys_of(event->permissions),
            (std::vector<std::string>{"allow-emit", "allow-emit-to", "allow-listen",
                                      "allow-unlisten", "deny-emit", "deny-emit-to", "deny-listen",
                                      "deny-unlisten"}));

  const auto* resources = context->manifests.find("core:resources");
  ASSERT_TRUE(resources);
  EXPECT_EQ(keys_of(resources->permissions), (std::vector<std::string>{"allow-close", "deny-close"}));
  EXPECT_EQ(resources->default_set->entries, (std::vector<std::string>{"allow-close"}));

  const auto* app = context->manifests.find("core:app");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->default_set->entries,
            (std::vector<std::string>{"allow-version", "allow-name", "allow-toolkit-version",
                                      "allow-identifier", "allow-bundle-type",
                                      "allow-register-listener", "allow-remove-listener",
                                      "allow-supports-multiple-windows"}));
}

// The expansion done here from the manifests alone, independent of how the
// build derived the grants.
std::set<std::string> expand_core(const platform::ManifestTable& manifests) {
  // Walks the core default set. Each entry such as "core:event:default" is cut at its last colon
  // to "core:event", and the part after "core:" gives the family "event". That manifest's own
  // default set is then used, whatever the entry names after the colon. Every id in it must be an
  // allow- entry, and each allowed command becomes a key such as "plugin:event|emit_to".
  std::set<std::string> commands;
  for (const std::string& set : manifests.find("core")->default_set->entries) {
    const std::string manifest_key = set.substr(0, set.rfind(':'));
    const auto* manifest = manifests.find(manifest_key);
    EXPECT_TRUE(manifest) << set;
    // EXPECT only records the failure; the continue keeps the loop from dereferencing a missing
    // manifest or entry.
    if (!manifest) continue;
    const std::string family = manifest_key.substr(std::string("core:").size());
    for (const std::string& id : manifest->default_set->entries) {
      const auto* entry = manifest->permissions.find(id);
      EXPECT_TRUE(entry && id.starts_with("allow-")) << family << ": " << id;
      if (!entry) continue;
      for (const std::string& command : entry->allowed_commands) {
        // insert().second is false for a key already present, so the same command reached through
        // two sets is reported.
        EXPECT_TRUE(commands.insert("plugin:" + family + "|" + command).second) << command;
      }
    }
  }
  return commands;
}

// The expansion is a std::set and so sorted; equality with the grant keys checks both that they
// are the same 92 keys and that the grant table iterates in the same byte order.
TEST_F(Tables, GrantKeysAreExactlyTheExpansionOfTheCoreDefaultSet) {
  const std::set<std::string> expanded = expand_core(context->manifests);
  const std::vector<std::string> keys = keys_of(context->grants);
  EXPECT_EQ(expanded.size(), 92u);
  EXPECT_EQ(keys, std::vector<std::string>(expanded.begin(), expanded.end()));

  std::map<std::string, int> per_family;
  // Seven is the length of "plugin:"; for "plugin:app|name" the bar is at 10, so substr(7, 3)
  // gives "app".
  for (const std::string& key : keys) per_family[key.substr(7, key.find('|') - 7)]++;
  EXPECT_EQ(per_family, (std::map<std::string, int>{{"app", 8}, {"event", 4}, {"image", 5},
                                                     {"menu", 22}, {"path", 8}, {"resources", 1},
                                                     {"tray", 12}, {"webview", 4}, {"window", 28}}));
}

// "plugin:app|bundle_type" is first and "plugin:window|title" last in byte order. The neighbour
// checks show shorter prefixes first ("emit" before "emit_to"), and '_' sorting below 's' puts
// "set_as_window_menu" before "set_as_windows_menu_for_nsapp".
TEST_F(Tables, GrantTableOrderAndKeys) {
  const std::vector<std::string> keys = keys_of(context->grants);
  ASSERT_EQ(keys.size(), 92u);
  EXPECT_EQ(keys.front(), "plugin:app|bundle_type");
  EXPECT_EQ(keys.back(), "plugin:window|title");
  const auto position = [&](const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) - keys.begin();
  };
  EXPECT_EQ(position("plugin:event|emit") + 1, position("plugin:event|emit_to"));
  EXPECT_EQ(position("plugin:menu|set_as_window_menu") + 1,
            position("plugin:menu|set_as_windows_menu_for_nsapp"));
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 8),
            (std::vector<std::string>{"plugin:app|bundle_type", "plugin:app|identifier",
                                      "plugin:app|name", "plugin:app|register_listener",
                                      "plugin:app|remove_listener",
                                      "plugin:app|supports_multiple_windows",
                                      "plugin:app|toolkit_version", "plugin:app|version"}));
  // Offered by a family but in no default set: no key. Dashes are no key either.
  for (const char* absent : {"plugin:window|close", "plugin:window|create", "plugin:app|app_hide",
                             "plugin:app|default_window_icon", "plugin:app|bundle-type"}) {
    // Commands a family offers but no default set lists get no key, and a dashed spelling of a
    // real key is not found, so lookups are exact.
    EXPECT_FALSE(context->grants.contains(absent)) << absent;
  }
}

// Every key holds exactly one grant: own origin, the single window pattern "main", no webview
// patterns and no scope key.
TEST_F(Tables, EveryGrantIsOwnOriginInMainWithoutScope) {
  for (const auto& [key, grants] : context->grants) {
    ASSERT_EQ(grants.size(), 1u) << key;
    const platform::CommandGrant& grant = grants[0];
    EXPECT_TRUE(std::holds_alternative<platform::OwnOrigin>(grant.origin)) << key;
    ASSERT_EQ(grant.window_patterns.size(), 1u) << key;
    EXPECT_EQ(grant.window_patterns[0].source(), "main") << key;
    EXPECT_TRUE(grant.webview_patterns.empty()) << key;
    EXPECT_FALSE(grant.scope_key) << key;
  }
}

// Besides the manifests and grants the context carries only empty tables, a present but empty
// global scope cache, and no guard on app commands.
TEST_F(Tables, CompanionTablesAreEmpty) {
  EXPECT_TRUE(context->denied.empty());
  EXPECT_TRUE(context->command_scopes.empty());
  EXPECT_TRUE(context->global_scopes.empty());
  EXPECT_TRUE(context->command_scope_cache.empty());
  ASSERT_TRUE(context->global_scope_cache);
  EXPECT_TRUE(context->global_scope_cache->empty());
  EXPECT_FALSE(context->guard_app_commands);
}

// A second build from the same assets must give equal tables, so the build depends only on its
// input.
TEST_F(Tables, TwoBuildsGiveEqualTables) {
  const Context again = quilm::build_context(quilm::embedded_assets());
  EXPECT_EQ(again.manifests, context->manifests);
  EXPECT_EQ(again.grants, context->grants);
}

// insert returns the previous list when the key existed and nothing on first insert; a second
// insert replaces the whole list, leaves one entry and keeps the first key object in place.
TEST(GrantTable, InsertingAKeyAgainReplacesTheListAndKeepsOneEntry) {
  auto pattern = [](const char* source) { return *platform::GlobPattern::compile(source); };
  const platform::CommandGrant first{platform::OwnOrigin{}, {pattern("main")}, {}, std::nullopt};
  const platform::CommandGrant later{platform::OwnOrigin{}, {pattern("other")}, {}, 7};
  platform::GrantTable table;
  EXPECT_FALSE(table.insert("plugin:app|name", {first}));
  // The address of the stored key, kept so the later check can show the node was not replaced by a
  // new copy of the key.
  const std::string* stored_key = &table.begin()->first;
  auto old = table.insert(std::string("plugin:app|name"), {later, later});
  ASSERT_TRUE(old);
  EXPECT_EQ(*old, std::vector<platform::CommandGrant>{first});
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(*table.find("plugin:app|name"), (std::vector<platform::CommandGrant>{later, later}));
  // The stored key is the one inserted first, not a new copy.
  EXPECT_EQ(&table.begin()->first, stored_key);
}

}  // namespace
