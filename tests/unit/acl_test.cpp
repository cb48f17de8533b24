// The access check for page-script commands: origin classification, grant
// selection and the decision per call, over QUILM's real tables.

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "context.h"
#include "platform/acl.h"
#include "platform/commands.h"

namespace {

using platform::AccessDecision;
using platform::PageOrigin;

constexpr std::array<std::string_view, 1> kSchemes{"shellapp"};
const std::string kServicePage = "http://127.0.0.1:4193/";

PageOrigin classify(std::string_view url, const platform::FrontendLocation& frontend =
                                              platform::FrontendDirectory{"../placeholder"}) {
  return platform::classify_origin(url, frontend, kSchemes);
}

TEST(OriginClassification, OwnOnlyForTheAssetOriginAndTheFrontEndBase) {
  struct Case {
    const char* url;
    bool own;
  };
  const Case directory_front_end[] = {
      {"shellapp://bundle/", true},
      {"shellapp://bundle/index.html", true},
      {"shellapp://bundle/deep/page.html?q=1#x", true},
      {"SHELLAPP://BUNDLE/index.html", true},
      // A "%" without two hex digits after it, as the engine passes it on.
      {"shellapp://bundle/100%", true},
      {"shellapp://bundle/a%zz/b", true},
      {"shellapp://bundle/index.html?q=100%", true},
      {"shellapp://bundle/index.html#50%", true},
      {"http://127.0.0.1:4193/100%", false},
      // Another host of the platform's own scheme: a registered custom scheme.
      {"shellapp://elsewhere/", true},
      {"http://127.0.0.1:4193/", false},
      {"http://127.0.0.1:4193/shellapp://bundle/", false},
      {"http://bundle/", false},
      {"https://example.com/", false},
      {"about:blank", false},
      {"file:///usr/share/page.html", false},
      {"data:text/html,hi", false},
      {"", false},
      {"not a url", false},
  };
  for (const Case& c : directory_front_end) {
    const PageOrigin origin = classify(c.url);
    EXPECT_EQ(origin.own, c.own) << c.url;
    EXPECT_EQ(origin.url, c.url) << "the full address is kept";
  }

  // A front end at an address: pages under it (same scheme, host and port)
  // are the application's own.
  const platform::FrontendUrl dev_server{"http://localhost:1420/app/"};
  const Case address_front_end[] = {
      {"http://localhost:1420/", true},
      {"http://localhost:1420/other/page", true},
      {"http://localhost:1421/", false},
      {"https://localhost:1420/", false},
      {"http://127.0.0.1:1420/", false},
      {"http://localhost:1420@evil.example/", false},
      {"shellapp://bundle/", true},
  };
  for (const Case& c : address_front_end) {
    EXPECT_EQ(classify(c.url, dev_server).own, c.own) << c.url;
  }
  // Default ports compare equal to the port left out.
  EXPECT_TRUE(classify("http://localhost/x", platform::FrontendUrl{"http://localhost:80/"}).own);
}

struct AccessCheck : testing::Test {
  static void SetUpTestSuite() {
    context = new platform::Context(quilm::build_context(quilm::embedded_assets()));
  }
  static void TearDownTestSuite() {
    delete context;
    context = nullptr;
  }
  static AccessDecision check(std::string_view url, std::string_view window, std::string_view key) {
    return platform::check_access(*context, classify(url), window, window, key);
  }
  static platform::Context* context;
};
platform::Context* AccessCheck::context = nullptr;

std::string refusal(const AccessDecision& d) {
  const auto* refused = std::get_if<platform::Refused>(&d);
  return refused ? refused->text : "";
}

TEST_F(AccessCheck, OwnPageInMainPassesWithExactlyOneGrant) {
  const AccessDecision d = check("shellapp://bundle/index.html", "main", "plugin:app|version");
  const auto* call = std::get_if<platform::PluginCall>(&d);
  ASSERT_TRUE(call) << refusal(d);
  EXPECT_EQ(call->family, "app");
  EXPECT_EQ(call->command, "version");
  ASSERT_EQ(call->grants.size(), 1u);
  EXPECT_EQ(call->grants[0], context->grants.find("plugin:app|version")->front());
}

// Origin x window label x key: only the own origin in "main" with a granted
// key passes; the refusal names the whole key as sent.
TEST_F(AccessCheck, TableOfOriginsLabelsAndKeys) {
  const char* origins[] = {"shellapp://bundle/index.html", "http://127.0.0.1:4193/",
                           "https://example.com/", "about:blank"};
  const char* labels[] = {"main", "Main", "main2", "mai", "other", ""};
  const char* keys[] = {"plugin:app|version", "plugin:app|name",   "plugin:window|title",
                        "plugin:app|bundle-type", "plugin:window|close", "plugin:app|app_hide",
                        "plugin:nosuch|thing", "plugin:", "plugin:app|version "};
  for (const char* url : origins) {
    for (const char* label : labels) {
      for (const char* key : keys) {
        const std::string k = key;
        const bool granted = context->grants.contains(k);
        const bool passes = granted && std::string(url).starts_with("shellapp:") &&
                            std::string(label) == "main";
        const AccessDecision d = check(url, label, key);
        SCOPED_TRACE(std::string(url) + " / " + label + " / " + key);
        if (passes) {
          EXPECT_TRUE(std::holds_alternative<platform::PluginCall>(d));
        } else {
          EXPECT_EQ(refusal(d), "Command " + k + " not allowed by ACL");
        }
      }
    }
  }
}

TEST_F(AccessCheck, ServicePageIsRefusedEveryGrantedKey) {
  for (const auto& [key, grants] : context->grants) {
    EXPECT_EQ(refusal(check(kServicePage, "main", key)), "Command " + key + " not allowed by ACL");
  }
}

TEST_F(AccessCheck, GrantedTrayKeysPassButNoHandlerServesTray) {
  const AccessDecision d = check("shellapp://bundle/", "main", "plugin:tray|new");
  const auto* call = std::get_if<platform::PluginCall>(&d);
  ASSERT_TRUE(call) << refusal(d);
  auto family = platform::find_family(platform::command_families(), call->family);
  ASSERT_FALSE(family);
  EXPECT_EQ(family.error().text, "plugin tray not found");
  EXPECT_TRUE(platform::find_family(platform::command_families(), "app"));
  EXPECT_TRUE(platform::find_family(platform::command_families(), "event"));
}

TEST_F(AccessCheck, ChannelFetchNeedsNoGrant) {
  for (const char* url : {"shellapp://bundle/", kServicePage.c_str(), "about:blank"}) {
    for (const char* label : {"main", "other"}) {
      EXPECT_TRUE(std::holds_alternative<platform::ChannelFetch>(
          check(url, label, platform::kChannelFetchCommand)))
          << url << " " << label;
    }
  }
}

TEST_F(AccessCheck, ApplicationCommandsAreRefusedToRemotePagesOnly) {
  const AccessDecision own = check("shellapp://bundle/", "other", "save_file");
  const auto* app_command = std::get_if<platform::AppCommand>(&own);
  ASSERT_TRUE(app_command) << refusal(own);
  EXPECT_EQ(app_command->name, "save_file");
  EXPECT_EQ(refusal(check(kServicePage, "main", "save_file")),
            "Command save_file not allowed by ACL");
}

// A context of our own making for the paths QUILM's tables never take.
platform::Context context_with(std::string key, platform::CommandGrant grant) {
  platform::Context context;
  context.grants.insert(std::move(key), {std::move(grant)});
  return context;
}

platform::GlobPattern glob(const char* source) { return *platform::GlobPattern::compile(source); }

TEST(AccessCheckRules, DeniedTableWinsAndGuardRefusesOwnAppCommands) {
  platform::Context context = context_with(
      "plugin:app|name", {platform::OwnOrigin{}, {glob("main")}, {}, std::nullopt});
  const PageOrigin own = classify("shellapp://bundle/");
  EXPECT_TRUE(std::holds_alternative<platform::PluginCall>(
      platform::check_access(context, own, "main", "main", "plugin:app|name")));
  context.denied.insert("plugin:app|name", {});
  EXPECT_EQ(refusal(platform::check_access(context, own, "main", "main", "plugin:app|name")),
            "Command plugin:app|name not allowed by ACL");

  context.guard_app_commands = true;
  EXPECT_EQ(refusal(platform::check_access(context, own, "main", "main", "save_file")),
            "Command save_file not allowed by ACL");
}

TEST(AccessCheckRules, WebviewPatternsAndRemotePatterns) {
  // A web-view pattern alone is enough when it matches the web view's label.
  platform::Context by_webview = context_with(
      "plugin:app|name", {platform::OwnOrigin{}, {glob("main")}, {glob("side-*")}, std::nullopt});
  const PageOrigin own = classify("shellapp://bundle/");
  EXPECT_TRUE(std::holds_alternative<platform::PluginCall>(
      platform::check_access(by_webview, own, "tools", "side-panel", "plugin:app|name")));
  EXPECT_TRUE(std::holds_alternative<platform::Refused>(
      platform::check_access(by_webview, own, "tools", "panel", "plugin:app|name")));

  // A remote grant applies to remote pages whose full address matches, never
  // to the own origin.
  const char* pattern = "https://cad.example/*";
  auto remote = platform::RemotePattern{
      pattern, std::make_shared<const platform::UrlPattern>(platform::UrlPattern{pattern, glob(pattern)})};
  platform::Context by_remote =
      context_with("plugin:app|name", {remote, {glob("main")}, {}, std::nullopt});
  const auto decide = [&](const char* url) {
    return platform::check_access(by_remote, classify(url), "main", "main", "plugin:app|name");
  };
  EXPECT_TRUE(std::holds_alternative<platform::PluginCall>(decide("https://cad.example/page")));
  EXPECT_TRUE(std::holds_alternative<platform::Refused>(decide("https://cad.example.evil/page")));
  EXPECT_TRUE(std::holds_alternative<platform::Refused>(decide("shellapp://bundle/")));
}

TEST(AccessCheckRules, OnlyMatchingGrantsAreAttachedInListOrder) {
  platform::Context context;
  context.grants.insert("plugin:event|emit",
                        {{platform::OwnOrigin{}, {glob("other")}, {}, 1},
                         {platform::OwnOrigin{}, {glob("ma*")}, {}, 2},
                         {platform::OwnOrigin{}, {glob("main")}, {}, 3}});
  const AccessDecision d = platform::check_access(context, classify("shellapp://bundle/"), "main",
                                                  "main", "plugin:event|emit");
  const auto* call = std::get_if<platform::PluginCall>(&d);
  ASSERT_TRUE(call);
  ASSERT_EQ(call->grants.size(), 2u);
  EXPECT_EQ(call->grants[0].scope_key, 2u);
  EXPECT_EQ(call->grants[1].scope_key, 3u);
}

}  // namespace
