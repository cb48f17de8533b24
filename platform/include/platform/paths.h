#pragma once
// Where the application's files live on this machine.

#include <optional>
#include <string>

#include "platform/context.h"
#include "platform/result.h"

namespace platform {

// The installed resource directory, named after the product. Fails with
// "unknown path" only when the executable's own path cannot be read.
Result<std::string> resource_dir(const PackageMetadata& package);

// The rules behind resource_dir for an executable at `executable` (nullopt
// when its path is unknown), first match wins: its own directory when that is
// the platform's build output; the canonical "../lib/<product>" beside it when
// that exists; "$APPDIR/usr/lib/<product>" when APPDIR is set; otherwise
// "/usr/lib/<product>".
Result<std::string> resource_dir_for(const std::optional<std::string>& executable,
                                     const PackageMetadata& package);

// The per-user data directory: the data home joined with the identifier.
// Fails with "unknown path" when there is no home directory at all.
Result<std::string> app_data_dir(const ShellConfig& config);

// Joins with one "/" unless `base` is empty or already ends with one.
std::string join_path(std::string_view base, std::string_view rest);

}  // namespace platform
