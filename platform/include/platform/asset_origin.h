#pragma once
// The origin under which the platform serves the application's own files.

#include <string_view>

namespace platform {

inline constexpr std::string_view kAssetScheme = "shellapp";
inline constexpr std::string_view kAssetHost = "bundle";
// "shellapp://bundle/"
inline constexpr std::string_view kAssetOriginUrl = "shellapp://bundle/";

}  // namespace platform
