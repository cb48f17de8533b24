#pragma once
// POSIX path arithmetic on text alone: nothing here touches the file system,
// so the results are the same on every machine.

#include <span>
#include <string>
#include <string_view>

namespace platform::path_text {

// Resolves "." and ".." and collapses repeated slashes, keeping a trailing
// slash; "" becomes ".", and ".." that climbs above the root is dropped.
std::string normalize(std::string_view path);

// Joins the non-empty parts with "/" and normalizes; no parts at all give ".".
std::string join(std::span<const std::string> parts);

// The absolute path that the parts name when read right to left until one is
// absolute, the rest resolved against `cwd` (itself absolute). Normalized, with
// no trailing slash except for the root itself.
std::string resolve(std::span<const std::string> parts, std::string_view cwd);

// The parent of the last component, as the POSIX dirname utility gives it:
// "" and "a" give ".", "/" and "/a" give "/", trailing slashes are ignored.
std::string dirname(std::string_view path);

// The last component, as the POSIX basename utility gives it: trailing slashes
// are ignored, a path of slashes alone gives "/", and `suffix` is removed when
// the component ends with it and is not the suffix itself.
std::string basename(std::string_view path, std::string_view suffix = {});

// The last component's extension from its last "." ("file.tar.gz" gives
// ".gz"); empty when it has none or is a dot file such as ".hidden".
std::string extname(std::string_view path);

bool is_absolute(std::string_view path);

}  // namespace platform::path_text
