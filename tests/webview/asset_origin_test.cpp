// The asset origin as a page sees it: every path under it, however odd, is
// answered from the compiled-in table with the placeholder page, and the web
// view's own record of the response says so.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/asset_origin.h"
#include "platform/gobject.h"
#include "webview_harness.h"

namespace {

using namespace std::chrono_literals;

// The page's text once rendered.
constexpr std::string_view kPageText = "QUILM is starting\u2026";
constexpr std::size_t kPageSize = 316;

struct Loaded {
  bool finished = false;
  std::optional<std::string> failure;
};

// Loads `url` into the window's web view and waits until the load finishes or fails.
Loaded load(platform::Window* window, const std::string& url) {
  Loaded loaded;
  WebKitWebView* webview = window->webview();
  const gulong on_change = g_signal_connect(
      webview, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, Loaded* l) {
        if (event == WEBKIT_LOAD_FINISHED) l->finished = true;
      }),
      &loaded);
  const gulong on_failure = g_signal_connect(
      webview, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, Loaded* l) {
        l->failure = platform::error_text(error);
        return FALSE;
      }),
      &loaded);
  webkit_web_view_load_uri(webview, url.c_str());
  support::pump_until([&] { return loaded.finished; }, 20s);
  g_signal_handler_disconnect(webview, on_change);
  g_signal_handler_disconnect(webview, on_failure);
  return loaded;
}

struct MainResource {
  guint status = 0;
  std::string mime_type;
  std::vector<std::uint8_t> data;
};

// What the web view recorded of its main resource: the response and the bytes.
MainResource main_resource(platform::Window* window) {
  MainResource out;
  WebKitWebResource* resource = webkit_web_view_get_main_resource(window->webview());
  if (!resource) return out;
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  if (response) {
    out.status = webkit_uri_response_get_status_code(response);
    if (const char* mime = webkit_uri_response_get_mime_type(response)) out.mime_type = mime;
  }
  struct Pending {
    bool done = false;
    std::vector<std::uint8_t>* data;
  } pending{false, &out.data};
  webkit_web_resource_get_data(
      resource, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        gsize length = 0;
        guchar* bytes =
            webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, nullptr);
        if (bytes) p->data->assign(bytes, bytes + length);
        g_free(bytes);
        p->done = true;
      },
      &pending);
  support::pump_until([&] { return pending.done; }, 10s);
  return out;
}

TEST(AssetOrigin, EveryPathAnswersWithThePlaceholderPage) {
  auto app = support::make_app();
  auto* window = support::open_window(*app, "main", platform::ExternalUrl{"about:blank"});
  const std::string origin(platform::kAssetOriginUrl);
  for (const std::string path : {
           "",                         // the root
           "index.html",
           "missing",
           "a/b/c/",
           "%69ndex%2Ehtml",           // percent-encoded
           "caf%C3%A9/",
           "%FF",                      // not UTF-8 once decoded
           "../../etc/passwd",         // the web view resolves the dots away
           "..%2F..%2Fetc%2Fpasswd",   // ... unless they hide behind encoded slashes
           "index.html?x=1#top",
       }) {
    const std::string url = origin + path;
    SCOPED_TRACE(url);
    const Loaded loaded = load(window, url);
    ASSERT_TRUE(loaded.finished) << "the page did not finish loading";
    ASSERT_FALSE(loaded.failure) << *loaded.failure;

    const MainResource resource = main_resource(window);
    EXPECT_EQ(resource.status, 200u);
    EXPECT_EQ(resource.mime_type, "text/html");
    EXPECT_EQ(resource.data.size(), kPageSize);

    auto text = support::run_js(window, "return [document.title, document.body.innerText.trim(),"
                                        " location.protocol + '//' + location.host];");
    ASSERT_TRUE(text) << text.error().text;
    EXPECT_EQ(*text, (nlohmann::json{"QUILM", kPageText, "shellapp://bundle"}));
  }
}

TEST(AssetOrigin, OtherHostsOfTheSchemeHoldNothing) {
  auto app = support::make_app();
  auto* window = support::open_window(*app, "main", platform::ExternalUrl{"about:blank"});
  const Loaded loaded = load(window, std::string(platform::kAssetScheme) + "://elsewhere/index.html");
  ASSERT_TRUE(loaded.finished);
  const MainResource resource = main_resource(window);
  EXPECT_EQ(resource.status, 500u);
  EXPECT_EQ(resource.mime_type, "text/plain");
  auto text = support::run_js(window, "return document.documentElement.innerText.trim();");
  ASSERT_TRUE(text) << text.error().text;
  EXPECT_EQ(*text, "");
}

}  // namespace
