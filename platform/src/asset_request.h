#pragma once
// How the asset origin answers a request, apart from the web engine: which key
// a request path names, which stored file answers it, and with what type.
// Only the asset table is ever consulted; a request path never reaches the
// file system.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets.h"

namespace platform {

// The asset key a request path names: one trailing "/" dropped, the rest
// percent-decoded (bytes that are not valid UTF-8 become U+FFFD), one leading
// "/" dropped, "index.html" for what is then empty, and a leading "/" added.
std::string asset_key_for(std::string_view request_path);

// The content type of a stored file, from its key's extension.
std::string_view content_type_for(std::string_view key);

// `policy` with `hashes` (each a source expression such as "'sha256-...'")
// added to its script-src and style-src directives.
std::string policy_with_hashes(std::string_view policy, std::span<const CspHash> hashes);

struct AssetAnswer {
  int status;  // 200 with a stored file, 500 when nothing answers
  std::string_view content_type;
  std::vector<std::uint8_t> body;
  std::optional<std::string> content_security_policy;
};

// The path of `address` exactly as written, still encoded (query and fragment
// left out), when the address names the asset origin's host; nothing for
// another host or for what is no address at all. Any path is taken, a "%" not
// followed by two hex digits included.
std::optional<std::string> asset_request_path(std::string_view address);

// The answer to a request for `request_path`: the first of key, key + ".html",
// key + "/index.html" and "/index.html" that the table holds. An HTML page
// carries `policy`, with the page's hashes, when one is configured.
AssetAnswer answer_asset_request(const Assets& assets, std::optional<std::string_view> policy,
                                 std::string_view request_path);

// The answer to a request for the whole `address`: status 500 when it does not
// name the asset origin's host, else the answer for its path.
AssetAnswer answer_asset_address(const Assets& assets, std::optional<std::string_view> policy,
                                 std::string_view address);

}  // namespace platform
