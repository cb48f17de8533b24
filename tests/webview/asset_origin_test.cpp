// The asset origin as a page sees it: every path under it, however odd, is
// answered from the compiled-in table with the placeholder page, and the web
// view's own record of the response says so; over a table of several files
// each path reaches its own file with its own type.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "context.h"
#include "platform/asset_origin.h"
#include "platform/fatal.h"
#include "platform/gobject.h"
#include "webview_harness.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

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

// What a page's own fetch of `path` sees: status, the Content-Type header
// (null when there is none), the body's size in bytes and its text.
json fetch_from_page(platform::Window* window, const std::string& path) {
  auto seen = support::run_js(
      window, "const r = await fetch(" + json(path).dump() + ");"
              " const body = await r.arrayBuffer();"
              " return {status: r.status, type: r.headers.get('content-type'),"
              " bytes: body.byteLength, text: new TextDecoder().decode(body)};");
  if (!seen) return {{"script_failed", seen.error().text}};
  return *seen;
}

// Addresses with a "%" that starts no escape: the engine hands them on as
// they are, and they are still paths under the asset origin.
const std::vector<std::string> kStrayPercentPaths{"100%", "a%zz/b", "index.html?q=100%",
                                                  "index.html#50%"};

TEST(AssetOrigin, OwnPageFetchesGetThePageWithItsTypeInTheHeaders) {
  auto app = support::make_app();
  auto* window = support::open_window(*app, "main", platform::ExternalUrl{
                                                        std::string(platform::kAssetOriginUrl)});
  std::vector<std::string> paths{"", "index.html", "missing", "x.css"};
  paths.insert(paths.end(), kStrayPercentPaths.begin(), kStrayPercentPaths.end());
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const json seen = fetch_from_page(window, "/" + path);
    EXPECT_EQ(seen.value("status", 0), 200) << seen.dump();
    EXPECT_EQ(seen.value("type", json()), "text/html") << seen.dump();
    EXPECT_EQ(seen.value("bytes", 0u), kPageSize);
  }
}

TEST(AssetOrigin, OwnPagesAtAddressesWithAStrayPercentKeepTheirGrants) {
  auto app = support::make_app();
  auto* window = support::open_window(*app, "main", platform::ExternalUrl{"about:blank"});
  for (const std::string& path : kStrayPercentPaths) {
    const std::string url = std::string(platform::kAssetOriginUrl) + path;
    SCOPED_TRACE(url);
    const Loaded loaded = load(window, url);
    ASSERT_TRUE(loaded.finished && !loaded.failure);
    EXPECT_EQ(main_resource(window).status, 200u);
    EXPECT_EQ(support::invoke_from_page(window, "plugin:app|name"), (json{{"ok", "QUILM"}}));
  }
}

// A table of files held as plain text, in place of the compiled-in one.
class TextTable final : public platform::Assets {
 public:
  explicit TextTable(std::map<std::string, std::string, std::less<>> files)
      : files_(std::move(files)) {}
  void on_setup(platform::App&) override {}
  std::optional<std::vector<std::uint8_t>> get_file(std::string_view key) const override {
    auto file = files_.find(key);
    if (file == files_.end()) return std::nullopt;
    return std::vector<std::uint8_t>(file->second.begin(), file->second.end());
  }
  std::span<const platform::StoredFile> list_files() const override { return {}; }
  std::vector<platform::CspHash> csp_hashes_for(std::string_view) const override { return {}; }

 private:
  std::map<std::string, std::string, std::less<>> files_;
};

std::unique_ptr<platform::App> app_serving(std::map<std::string, std::string, std::less<>> files) {
  platform::Context context = quilm::build_context(quilm::embedded_assets());
  context.assets = std::make_unique<TextTable>(std::move(files));
  auto built = platform::Builder().build(std::move(context));
  if (!built) platform::die("test application failed to build: " + built.error().text);
  return std::move(*built);
}

TEST(AssetOrigin, EachPathReachesItsOwnFileWithItsOwnType) {
  // No "/index.html": a path that names no file is answered with an error.
  auto app = app_serving({{"/page.html", "<!doctype html><title>page</title>"},
                          {"/style.css", "p { color: red }"},
                          {"/about.html", "<!doctype html><title>about</title>"},
                          {"/dir/index.html", "<!doctype html><title>nested</title>"}});
  auto* window = support::open_window(
      *app, "main", platform::ExternalUrl{std::string(platform::kAssetOriginUrl) + "page.html"});
  struct Case {
    const char* path;
    int status;
    const char* type;
    const char* text;
  };
  const Case cases[] = {
      {"/page.html", 200, "text/html", "<!doctype html><title>page</title>"},
      {"/style.css", 200, "text/css", "p { color: red }"},
      {"/st%79le.css", 200, "text/css", "p { color: red }"},
      {"/about", 200, "text/html", "<!doctype html><title>about</title>"},
      {"/dir/", 200, "text/html", "<!doctype html><title>nested</title>"},
      {"/dir", 200, "text/html", "<!doctype html><title>nested</title>"},
      {"/dir/index.html?q=1", 200, "text/html", "<!doctype html><title>nested</title>"},
      {"/", 500, "text/plain", ""},
      {"/missing.css", 500, "text/plain", ""},
      {"/dir/style.css", 500, "text/plain", ""},
      {"/50%", 500, "text/plain", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const json seen = fetch_from_page(window, c.path);
    EXPECT_EQ(seen.value("status", 0), c.status) << seen.dump();
    EXPECT_EQ(seen.value("type", json()), json(c.type));
    EXPECT_EQ(seen.value("text", ""), c.text);
  }
}

}  // namespace
