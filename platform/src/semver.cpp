/*
 * Parses version strings of the form major.minor.patch with optional -pre-release and
 * +build-metadata suffixes into SemVer, and prints them back. parse strips the suffixes from the
 * right end inward and checks their dot-separated identifiers with valid_identifiers. It then
 * reads the three numbers with parse_number, which returns the first fault it finds as an error
 * message.
 */
#include "platform/semver.h"

#include <charconv>

namespace platform {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated non-empty identifiers; numeric ones without leading zeros
// when `numeric_rules` (pre-release) applies.
bool valid_identifiers(std::string_view text, bool numeric_rules) {
  // An empty suffix, as in "1.2.3-", is rejected here, so a parsed version never carries a suffix
  // marker with nothing after it.
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    // When no dot remains, dot is npos and substr clamps the length to the rest of the text; a
    // trailing dot, as in "rc.", leaves an empty last part, which fails.
    const std::string_view part = text.substr(start, dot - start);
    if (part.empty()) return false;
    bool all_digits = true;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
      all_digits = all_digits && c >= '0' && c <= '9';
    }
    // Only pre-release numbers are held to this: "rc.01" fails, while build metadata "01" passes.
    if (numeric_rules && all_digits && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

Result<std::uint64_t> parse_number(std::string_view part, std::string_view what) {
  if (part.empty()) return fail("empty " + std::string(what) + " version number");
  // Checked before from_chars, which would otherwise read "007" as 7.
  if (part.size() > 1 && part[0] == '0') {
    return fail("invalid leading zero in " + std::string(what) + " version number");
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return fail("value of " + std::string(what) + " version number exceeds u64::MAX");
  }
  if (ec != std::errc() || end != part.data() + part.size()) {
    return fail("unexpected character in " + std::string(what) + " version number");
  }
  return value;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // '+' is split off first so that a '-' inside build metadata, as in "1.0.0+x-y", stays there;
  // "1.2.3-rc.1+b.5" yields metadata "b.5", then pre-release "rc.1", then core "1.2.3".
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build_metadata = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (!valid_identifiers(v.build_metadata, false)) return fail("invalid build metadata");
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (!valid_identifiers(v.pre_release, true)) return fail("invalid pre-release identifier");
  }
  const std::size_t dot1 = core.find('.');
  const std::size_t dot2 = dot1 == std::string_view::npos ? dot1 : core.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return fail("expected major.minor.patch");
  const auto major = parse_number(core.substr(0, dot1), "major");
  if (!major) return forward_error(major);
  const auto minor = parse_number(core.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
  if (!minor) return forward_error(minor);
  const auto patch = parse_number(core.substr(dot2 + 1), "patch");
  if (!patch) return forward_error(patch);
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemVer::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build_metadata.empty()) text += "+" + build_metadata;
  return text;
}

}  // namespace platform
