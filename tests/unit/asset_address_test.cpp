// The first step of serving the asset origin: from the whole address the web
// engine hands over to the path that names a stored file.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "asset_request.h"
#include "context.h"

namespace {

TEST(AssetAddress, PathsOfAddresses) {
  struct Case {
    std::string_view address;
    std::optional<std::string> path;  // nothing: not the asset origin's host
  };
  for (const Case& c : {
           Case{"shellapp://bundle/", "/"},
           Case{"shellapp://bundle", ""},
           Case{"shellapp://bundle/index.html", "/index.html"},
           Case{"shellapp://BUNDLE/a/b/", "/a/b/"},
           Case{"shellapp://bundle/a%2Fb/c%C3%A9", "/a%2Fb/c%C3%A9"},  // still encoded
           Case{"shellapp://bundle/page.html?q=1#top", "/page.html"},
           // A "%" that starts no escape, as the engine passes it on.
           Case{"shellapp://bundle/100%", "/100%"},
           Case{"shellapp://bundle/a%zz/b", "/a%zz/b"},
           Case{"shellapp://bundle/index.html?q=100%", "/index.html"},
           Case{"shellapp://bundle/index.html#50%", "/index.html"},
           Case{"shellapp://bundle/%", "/%"},
           Case{"shellapp://elsewhere/index.html", std::nullopt},
           Case{"shellapp://bundle.example/", std::nullopt},
           Case{"shellapp:///index.html", std::nullopt},
           Case{"shellapp:index.html", std::nullopt},
           Case{"", std::nullopt},
           Case{"not an address", std::nullopt},
       }) {
    EXPECT_EQ(platform::asset_request_path(c.address), c.path) << c.address;
  }
}

TEST(AssetAddress, AnswersFollowTheHost) {
  const platform::EmbeddedAssetTable table = quilm::embedded_assets();
  for (std::string_view address : {"shellapp://bundle/", "shellapp://bundle/100%",
                                   "shellapp://bundle/a%zz/b?q=100%", "shellapp://bundle/x.css"}) {
    const auto answer = platform::answer_asset_address(table, std::nullopt, address);
    EXPECT_EQ(answer.status, 200) << address;
    EXPECT_EQ(answer.content_type, "text/html") << address;
    EXPECT_EQ(answer.body, table.get_file("/index.html")) << address;
  }
  const auto elsewhere =
      platform::answer_asset_address(table, std::nullopt, "shellapp://elsewhere/index.html");
  EXPECT_EQ(elsewhere.status, 500);
  EXPECT_EQ(elsewhere.content_type, "text/plain");
  EXPECT_TRUE(elsewhere.body.empty());
}

}  // namespace
