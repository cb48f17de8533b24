// Any request path under the asset origin is answered from the compiled-in
// table with the placeholder page, through a key that is valid UTF-8; the
// same holds for any address on the asset origin's host, and the path taken
// from the address is the one written; and the raw bytes as a key find a file
// only when they are exactly its key.

#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "asset_request.h"
#include "platform/asset_table.h"

namespace quilm {
platform::EmbeddedAssetTable embedded_assets();
}

namespace {

// GLib's check, piece by piece: it refuses NUL, which is valid UTF-8.
bool is_utf8(std::string_view text) {
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\0', start), text.size());
    if (!g_utf8_validate(text.data() + start, static_cast<gssize>(end - start), nullptr)) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

void check_key(std::string_view path) {
  const std::string key = platform::asset_key_for(path);
  if (!key.starts_with('/')) std::abort();
  if (!is_utf8(key)) std::abort();
}

void check_is_the_page(const platform::AssetAnswer& answer, const std::vector<std::uint8_t>& page) {
  if (answer.status != 200 || answer.content_type != "text/html" || answer.body != page ||
      answer.content_security_policy) {
    std::abort();
  }
}

// The input as a whole address, and as what follows the asset origin.
void check_addresses(const platform::Assets& table, const std::vector<std::uint8_t>& page,
                     std::string_view input) {
  if (auto path = platform::asset_request_path(input)) check_key(*path);

  const std::string address = "shellapp://bundle/" + std::string(input);
  const auto path = platform::asset_request_path(address);
  if (!path) std::abort();
  // The path is taken as written, up to a query or a fragment.
  if (*path != "/" + std::string(input.substr(0, input.find_first_of("?#")))) std::abort();
  check_is_the_page(platform::answer_asset_address(table, std::nullopt, address), page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const platform::EmbeddedAssetTable table = quilm::embedded_assets();
  static const std::vector<std::uint8_t> page = table.get_file("/index.html").value();
  const std::string_view path(reinterpret_cast<const char*>(data), size);

  check_key(path);
  check_is_the_page(platform::answer_asset_request(table, std::nullopt, path), page);
  check_addresses(table, page, path);

  if (table.get_file(path).has_value() != (path == "/index.html")) std::abort();
  return 0;
}
