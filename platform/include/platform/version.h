#pragma once
// The platform's own version, which the app command family reports.

#include <string_view>

namespace platform {

inline constexpr std::string_view kPlatformVersion = "0.1.0";

}  // namespace platform
