#pragma once
// Splitting an address of the form scheme://authority… as written: nothing
// decoded or normalised, since the engine hands addresses on that way and a
// URI parser would refuse or re-encode some of what it passes.

#include <optional>
#include <string_view>

namespace platform {

struct AddressParts {
  std::string_view scheme;
  std::string_view host_and_port;  // the authority without user information
  std::string_view rest;           // path, query and fragment
};

// The parts of `address`; nothing when it has no "scheme://".
inline std::optional<AddressParts> split_address(std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0 || address.substr(colon + 1, 2) != "//") {
    return std::nullopt;
  }
  const std::string_view after_scheme = address.substr(colon + 3);
  std::string_view authority = after_scheme.substr(0, after_scheme.find_first_of("/?#"));
  const std::string_view rest = after_scheme.substr(authority.size());
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  return AddressParts{address.substr(0, colon), authority, rest};
}

}  // namespace platform
