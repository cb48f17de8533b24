// The asset origin in the web engine: requests to the platform's own scheme
// are answered from the application's compiled-in asset table.

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "asset_request.h"
#include "internal.h"
#include "platform/app.h"
#include "platform/asset_origin.h"
#include "platform/fatal.h"

namespace platform {
namespace {

// Hands the answer's body to a stream without copying it.
GPtr<GInputStream> stream_over(std::vector<std::uint8_t> body) {
  auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, owned.get());
  owned.release();  // the bytes own it now
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  return stream;
}

// The engine adds no Content-Type header of its own for a custom scheme, and
// pages read the type from the headers, so the type goes there too.
SoupMessageHeaders* headers_of(const AssetAnswer& answer) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_set_content_type(headers, std::string(answer.content_type).c_str(), nullptr);
  if (answer.content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                answer.content_security_policy->c_str());
  }
  return headers;
}

void finish(WebKitURISchemeRequest* request, AssetAnswer answer) {
  const auto length = static_cast<gint64>(answer.body.size());
  auto response = adopt(webkit_uri_scheme_response_new(stream_over(std::move(answer.body)).get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(),
                                              std::string(answer.content_type).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers_of(answer));  // takes them
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string_view address_of(WebKitURISchemeRequest* request) {
  const char* address = webkit_uri_scheme_request_get_uri(request);
  return address ? address : "";
}

// Only the fixed host is the asset origin; other hosts hold nothing. The
// address stays encoded: a path that is not UTF-8 once decoded is still a request.
void serve(WebKitURISchemeRequest* request, App& app) {
  assert_main_thread("the asset origin's request handler");
  const auto& policy = app.context().config.app_settings.security_settings.content_security_policy;
  finish(request, answer_asset_address(*app.context().assets,
                                       policy ? std::optional<std::string_view>(*policy) : std::nullopt,
                                       address_of(request)));
}

}  // namespace

void register_asset_scheme(App& app, WebKitWebContext* context) {
  const std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        fatal_boundary([&] { serve(request, *static_cast<App*>(data)); });
      },
      &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace platform
