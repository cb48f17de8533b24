// The harness itself: a window opens, a page script runs and reports back.

#include <gtest/gtest.h>

#include "webview_harness.h"

namespace {

TEST(WebviewHarness, RunsScriptsInAnOpenedPage) {
  auto app = support::make_app();
  auto* window = support::open_window(*app, "main", platform::ExternalUrl{"about:blank"});
  auto value = support::run_js(window, "return await Promise.resolve(6 * 7);");
  ASSERT_TRUE(value) << value.error().text;
  EXPECT_EQ(*value, 42);
  auto thrown = support::run_js(window, "throw new Error('boom');");
  ASSERT_FALSE(thrown);
  EXPECT_NE(thrown.error().text.find("boom"), std::string::npos) << thrown.error().text;
}

}  // namespace
