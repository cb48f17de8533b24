/*
 * Performs POSIX-style path arithmetic on strings alone. resolved_segments splits on "/", drops
 * empty and "." segments and applies "..", and joined rebuilds the text; normalize, join and
 * resolve build on that pair. dirname, basename and extname work from the last component, with
 * trailing slashes stripped.
 */
#include "path_text.h"

#include <iterator>
#include <vector>

namespace platform::path_text {
namespace {

// The segments of `path` with "." and empty ones dropped and ".." applied;
// `absolute` paths cannot climb above their root.
std::vector<std::string_view> resolved_segments(std::string_view path, bool absolute) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // The "<=" lets the loop see the segment after the last slash: "a/" yields "a" and then an empty
  // segment, after which start passes the size.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      // ".." removes the previous real segment. At the start of a relative path it is kept, so
      // "a/../../b" gives [.., b]; in an absolute path it is dropped at the root.
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
      } else if (!absolute) {
        segments.push_back(segment);
      }
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  return segments;
}

std::string joined(const std::vector<std::string_view>& segments) {
  std::string text;
  for (std::string_view segment : segments) {
    if (!text.empty()) text += '/';
    text += segment;
  }
  return text;
}

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

bool only_slashes(std::string_view path) {
  return !path.empty() && path.find_first_not_of('/') == std::string_view::npos;
}

// The last component, ignoring trailing slashes; "/" for a path of slashes.
std::string_view last_component(std::string_view path) {
  if (only_slashes(path)) return "/";
  path = without_trailing_slashes(path);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  // The trailing slash is noted before segments are resolved, so "a/b/../" gives "a/", "./" gives
  // "./" and "/.." gives "/".
  const bool trailing_slash = path.back() == '/';
  std::string body = joined(resolved_segments(path, absolute));
  if (body.empty()) {
    if (absolute) return "/";
    return trailing_slash ? "./" : ".";
  }
  if (trailing_slash) body += '/';
  return absolute ? "/" + body : body;
}

std::string join(std::span<const std::string> parts) {
  std::string text;
  for (const std::string& part : parts) {
    // Empty parts are skipped; if every part is empty the result is "." without normalizing.
    if (part.empty()) continue;
    if (!text.empty()) text += '/';
    text += part;
  }
  return text.empty() ? "." : normalize(text);
}

std::string resolve(std::span<const std::string> parts, std::string_view cwd) {
  // Only the rightmost absolute part and those after it count; they are then
  // joined left to right, so each part is copied once.
  auto start = parts.end();
  while (start != parts.begin() && !is_absolute(*std::prev(start))) --start;
  // The walk stops just after the rightmost absolute part. For {"/a", "b", "/c", "d"}, start backs
  // up to "/c", so the text becomes "/c/d". If no part is absolute, the walk reaches begin and cwd
  // leads instead.
  const bool absolute = start != parts.begin();
  if (absolute) --start;
  std::string text = absolute ? std::string() : std::string(cwd);
  for (auto it = start; it != parts.end(); ++it) {
    if (it->empty()) continue;
    if (!text.empty()) text += '/';
    text += *it;
  }
  // Resolving as absolute drops the empty first segment and any trailing one, so the result is "/"
  // plus the segments, or "/" alone for the root.
  return "/" + joined(resolved_segments(text, true));
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  if (only_slashes(path)) return "/";
  path = without_trailing_slashes(path);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // "/a//b/" strips to "/a//b", cuts after its last slash to "/a//" and strips again to "/a"; "/a"
  // cuts to "/", which stays.
  path = without_trailing_slashes(path.substr(0, slash + 1));
  return std::string(path);
}

std::string basename(std::string_view path, std::string_view suffix) {
  // An empty path gives an empty name.
  std::string_view name = path.empty() ? path : last_component(path);
  // basename("/x/file.txt", ".txt") gives "file", but "/x/.txt" keeps ".txt" because the name
  // equals the suffix.
  if (!suffix.empty() && name != suffix && name.ends_with(suffix)) {
    name.remove_suffix(suffix.size());
  }
  return std::string(name);
}

std::string extname(std::string_view path) {
  const std::string_view name = path.empty() ? path : last_component(path);
  // For "..", the last dot is at index 1, so without this check the result would be ".".
  if (name == "..") return "";
  const std::size_t dot = name.rfind('.');
  // A dot at index 0 marks a dot file (".hidden" gives ""), while "a." gives ".".
  if (dot == std::string_view::npos || dot == 0) return "";
  return std::string(name.substr(dot));
}

}  // namespace platform::path_text
