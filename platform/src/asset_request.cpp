/*
 * Answers requests for the asset host from an Assets table. asset_request_path takes the path from
 * the address as written, and asset_key_for decodes it into a table key. answer_asset_request then
 * tries the key and its fallbacks, picks a content type by extension and, for HTML with a policy,
 * extends the Content-Security-Policy with the file's hashes. Anything unanswerable gets status
 * 500.
 */
#include "asset_request.h"

#include <array>
#include <utility>

#include "address_parts.h"
#include "platform/asset_origin.h"

namespace platform {
namespace {

std::optional<int> hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// "%XX" becomes the byte XX; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both following characters must be present: "%41" becomes "A", while "%4" at the end or "%zz"
    // are copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      auto high = hex_value(text[i + 1]);
      auto low = hex_value(text[i + 2]);
      if (high && low) {
        out += static_cast<char>(*high * 16 + *low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// How many bytes from `at` form one valid UTF-8 sequence, or, when they don't,
// how many form the longest start of one (at least 1): that many bytes become
// a single U+FFFD, as Unicode recommends.
std::pair<bool, std::size_t> utf8_sequence_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {true, 1};
  std::size_t length;
  unsigned char second_min = 0x80, second_max = 0xbf;
  // Leads 0xc0, 0xc1 and 0xf5 to 0xff, and continuation bytes met as leads, fall to the last
  // branch as one invalid byte each.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) second_min = 0xa0;  // no overlong forms
    if (lead == 0xed) second_max = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) second_min = 0x90;  // no overlong forms
    if (lead == 0xf4) second_max = 0x8f;  // nothing past U+10FFFF
  } else {
    return {false, 1};
  }
  // Stops at the first byte that is out of range or past the end, and reports the bytes before it
  // as one invalid run: E2 82 followed by "A" gives one replacement, then "A".
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= text.size()) return {false, k};
    const unsigned char c = byte(at + k);
    const unsigned char min = k == 1 ? second_min : 0x80;
    const unsigned char max = k == 1 ? second_max : 0xbf;
    if (c < min || c > max) return {false, k};
  }
  return {true, length};
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto [valid, length] = utf8_sequence_at(text, at);
    if (valid) {
      out.append(text.substr(at, length));
    } else {
      out += "\xef\xbf\xbd";
    }
    // Advancing by the reported length either way means each bad run costs one replacement, and
    // the byte that ended it is examined afresh.
    at += length;
  }
  return out;
}

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array kContentTypes{
    ContentType{"html", "text/html"},        ContentType{"htm", "text/html"},
    ContentType{"js", "text/javascript"},    ContentType{"mjs", "text/javascript"},
    ContentType{"css", "text/css"},          ContentType{"json", "application/json"},
    ContentType{"map", "application/json"},  ContentType{"wasm", "application/wasm"},
    ContentType{"svg", "image/svg+xml"},     ContentType{"png", "image/png"},
    ContentType{"jpg", "image/jpeg"},        ContentType{"jpeg", "image/jpeg"},
    ContentType{"gif", "image/gif"},         ContentType{"webp", "image/webp"},
    ContentType{"avif", "image/avif"},       ContentType{"ico", "image/vnd.microsoft.icon"},
    ContentType{"woff", "font/woff"},        ContentType{"woff2", "font/woff2"},
    ContentType{"ttf", "font/ttf"},          ContentType{"otf", "font/otf"},
    ContentType{"txt", "text/plain"},        ContentType{"xml", "application/xml"},
    ContentType{"pdf", "application/pdf"},   ContentType{"mp4", "video/mp4"},
    ContentType{"webm", "video/webm"},       ContentType{"mp3", "audio/mpeg"},
    ContentType{"wav", "audio/wav"},
};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Each matching hash is appended after a space, so the result is either empty or starts with a
// space, ready to follow a directive's own text.
std::string sources_of(std::span<const CspHash> hashes, CspHash::Kind kind) {
  std::string sources;
  for (const CspHash& hash : hashes) {
    if (hash.kind == kind) (sources += ' ') += hash.value;
  }
  return sources;
}

// Status 500 with an empty body and no policy, used both for an address outside the asset host and
// for a missing file.
AssetAnswer nothing_answers() {
  return AssetAnswer{.status = 500, .content_type = "text/plain", .body = {},
                     .content_security_policy = std::nullopt};
}

}  // namespace

std::optional<std::string> asset_request_path(std::string_view address) {
  // Split by hand rather than by a URI parser: parsers refuse or re-encode
  // what the engine hands on as written, and the path must be taken as it is.
  const std::optional<AddressParts> parts = split_address(address);
  if (!parts) return std::nullopt;
  // (A bracketed IP literal's host comes out cut, but it is never the asset host.)
  const std::string_view host = parts->host_and_port.substr(0, parts->host_and_port.find(':'));
  if (!equals_ignoring_case(host, kAssetHost)) return std::nullopt;
  return std::string(parts->rest.substr(0, parts->rest.find_first_of("?#")));
}

// One trailing slash goes, then percent-decoding, then invalid UTF-8 is replaced, then one leading
// slash goes; an empty result means index.html. "/docs/%41b/" gives "/docs/Ab", and "" or "/" give
// "/index.html".
std::string asset_key_for(std::string_view request_path) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = replace_invalid_utf8(percent_decode(request_path));
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  return "/" + path;
}

std::string_view content_type_for(std::string_view key) {
  // An extension counts only after the last slash: "/a.b/c" has none and gets octet-stream, while
  // "/x.JS" matches case-insensitively and gets text/javascript.
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const std::string_view extension = key.substr(dot + 1);
  for (const ContentType& known : kContentTypes) {
    if (equals_ignoring_case(known.extension, extension)) return known.type;
  }
  return "application/octet-stream";
}

// Directives are split at semicolons, trimmed, emptied out and rejoined with "; ". script-src and
// style-src gain their hashes, and one that is absent is added with 'self' when it has hashes.
// With script hash H, "default-src 'self';" gives "default-src 'self'; script-src 'self' H".
std::string policy_with_hashes(std::string_view policy, std::span<const CspHash> hashes) {
  struct Directive {
    std::string_view name;
    std::string sources;
    bool present = false;
  };
  std::array<Directive, 2> extended{Directive{"script-src", sources_of(hashes, CspHash::Kind::script)},
                                    Directive{"style-src", sources_of(hashes, CspHash::Kind::style)}};
  std::string out;
  for (std::size_t start = 0; start <= policy.size();) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    const std::string_view directive = trim(policy.substr(start, end - start));
    start = end + 1;
    if (directive.empty()) continue;
    if (!out.empty()) out += "; ";
    out += directive;
    const std::string_view name = directive.substr(0, directive.find_first_of(" \t"));
    for (Directive& d : extended) {
      // Names compare case-insensitively, so "Script-Src" is extended too.
      if (!equals_ignoring_case(name, d.name)) continue;
      out += d.sources;
      d.present = true;
    }
  }
  // A directive the policy lacks is added, keeping the origin's own files allowed.
  for (const Directive& d : extended) {
    if (d.present || d.sources.empty()) continue;
    if (!out.empty()) out += "; ";
    ((out += d.name) += " 'self'") += d.sources;
  }
  return out;
}

AssetAnswer answer_asset_request(const Assets& assets, std::optional<std::string_view> policy,
                                 std::string_view request_path) {
  const std::string key = asset_key_for(request_path);
  // Candidates are tried in order: the key, key.html, key/index.html, then /index.html. So
  // "/about" may be served by "/about.html", and any path without a file of its own falls back to
  // the root page.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html",
                                       std::string("/index.html")}) {
    auto file = assets.get_file(candidate);
    if (!file) continue;
    AssetAnswer answer{.status = 200,
                       .content_type = content_type_for(candidate),
                       .body = std::move(*file),
                       .content_security_policy = std::nullopt};
    // The policy goes only on candidates ending in .html. It uses the hashes recorded for that
    // candidate, not those for the requested key.
    if (policy && candidate.ends_with(".html")) {
      answer.content_security_policy = policy_with_hashes(*policy, assets.csp_hashes_for(candidate));
    }
    return answer;
  }
  return nothing_answers();
}

AssetAnswer answer_asset_address(const Assets& assets, std::optional<std::string_view> policy,
                                 std::string_view address) {
  const std::optional<std::string> path = asset_request_path(address);
  if (!path) return nothing_answers();
  return answer_asset_request(assets, policy, *path);
}

}  // namespace platform
