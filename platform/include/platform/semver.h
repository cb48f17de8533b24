#pragma once
// Semantic versions: MAJOR.MINOR.PATCH with optional pre-release and build texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build_metadata;

  // Parses "1.2.3", "1.2.3-rc.1", "1.2.3+build.5" and so on.
  static Result<SemVer> parse(std::string_view text);

  // The canonical text form, e.g. "1.0.0".
  std::string to_string() const;

  bool operator==(const SemVer&) const = default;
};

}  // namespace platform
