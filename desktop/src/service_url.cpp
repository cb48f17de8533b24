/*
 * Builds the loopback address of the backend service, runs it through GLib's URI parser and
 * returns the parser's normalised text, or a failure naming the address.
 */
#include "service_url.h"

#include <glib.h>

#include <memory>

#include "platform/gobject.h"
#include "probe.h"

namespace quilm {

platform::Result<std::string> service_url() {
  const std::string text = "http://127.0.0.1:" + std::to_string(BACKEND_PORT) + "/";
  platform::GErrorOut error;
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, error.out()), &g_uri_unref);
  if (!uri) return platform::fail("invalid service URL " + text + ": " + error.text());
  // g_uri_to_string returns a newly allocated string, which is copied into the result.
  platform::GCharPtr normalised(g_uri_to_string(uri.get()));
  return std::string(normalised.get());
}

}  // namespace quilm
