// Path arithmetic on any text: normalizing is idempotent and keeps absoluteness,
// resolving always yields a clean absolute path, and nothing crashes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "path_text.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

// The path must be absolute, with no trailing slash unless it is the root, no empty segment and no
// "." or ".." segment. Appending "/" lets the searches catch a final segment, so "/a/.." is
// checked as "/a/../".
bool clean_absolute(const std::string& path) {
  if (!platform::path_text::is_absolute(path)) return false;
  if (path == "/") return true;
  if (path.back() == '/' || path.find("//") != std::string::npos) return false;
  return (path + "/").find("/./") == std::string::npos &&
         (path + "/").find("/../") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace pt = platform::path_text;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // A NUL splits the input into two texts; without one, path is the whole input and other is
  // empty.
  const std::size_t split = input.find('\0');
  const std::string path(input.substr(0, split));
  const std::string other(split == std::string_view::npos ? "" : input.substr(split + 1));

  const std::string normalized = pt::normalize(path);
  // Normalizing twice must change nothing, and absoluteness must match the input's.
  check(pt::normalize(normalized) == normalized);
  check(pt::is_absolute(normalized) == pt::is_absolute(path));
  check(normalized.find("//") == std::string::npos);

  const std::string parts[] = {path, other};
  // Resolving against "/cwd" must yield a clean absolute path for any parts, and join's output
  // must already be normalized.
  check(clean_absolute(pt::resolve(parts, "/cwd")));
  check(pt::join(parts) == pt::normalize(pt::join(parts)));

  // dirname is never empty, even for an empty path; basename with other as its suffix has no slash
  // unless it is the root.
  check(!pt::dirname(path).empty());
  const std::string base = pt::basename(path, other);
  check(base.find('/') == std::string::npos || base == "/");
  const std::string ext = pt::extname(path);
  check(ext.empty() || ext.front() == '.');
  return 0;
}
