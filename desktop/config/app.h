#pragma once
// QUILM's identity, as compiled in.

#include <string_view>

namespace quilm {

inline constexpr std::string_view kProductName = "QUILM";
inline constexpr std::string_view kVersionText = "1.0.0";
// Names the per-user data directory: ~/.local/share/io.quilm.desktop
inline constexpr std::string_view kIdentifier = "io.quilm.desktop";
inline constexpr std::string_view kDescription =
    "QUILM \u2014 Yrvo's parametric CAD platform (desktop shell)";
inline constexpr std::string_view kPackageName = "quilm-desktop";
inline constexpr std::string_view kAuthors = "";
inline constexpr std::string_view kFrontendDir = "../placeholder";

}  // namespace quilm
