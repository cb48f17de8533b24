/*
 * Finds where a program's resources and its per-user data live. resource_dir reads the executable
 * path from /proc/self/exe and passes it to resource_dir_for, which tries, in order, a build-tree
 * marker beside the executable, an installed ../lib/<display_name> that exists,
 * $APPDIR/usr/lib/<display_name>, and finally /usr/lib/<display_name>. app_data_dir takes an
 * absolute XDG_DATA_HOME, or else the home directory's .local/share, and appends the identifier.
 */
#include "platform/paths.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
namespace {

// The build writes this file next to every executable it links, so a program
// run from its build tree finds its resources beside itself.
constexpr std::string_view kBuildTreeMarker = ".platform-build-output";

std::optional<std::string> executable_path() {
  std::vector<char> buffer(PATH_MAX);
  while (true) {
    // readlink neither null-terminates nor reports truncation, so a result that fills the buffer
    // may be cut off, and the buffer is doubled and read again.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::optional<std::string> canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> home_dir() {
  // HOME, when set and non-empty, wins over the password database.
  if (auto home = non_empty_env("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit, so 16384 bytes are used instead.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  // A failed lookup, a missing entry or an empty home directory all give nullopt.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || !*found->pw_dir) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

}  // namespace

std::string join_path(std::string_view base, std::string_view rest) {
  std::string joined(base);
  // A slash is added only when needed: ("a", "b") and ("a/", "b") both give "a/b", and ("", "b")
  // gives "b".
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += rest;
  return joined;
}

Result<std::string> resource_dir(const PackageMetadata& package) {
  return resource_dir_for(executable_path(), package);
}

Result<std::string> resource_dir_for(const std::optional<std::string>& exe,
                                     const PackageMetadata& package) {
  if (!exe) return fail("unknown path");
  const std::size_t slash = exe->rfind('/');
  // For "/prog", the slash is at index 0, so the directory is "/" rather than empty.
  const std::string exe_dir = slash == 0 ? "/" : exe->substr(0, slash);
  if (exists(join_path(exe_dir, kBuildTreeMarker))) return exe_dir;
  // realpath succeeds only when the directory exists, and it resolves the "..".
  if (auto installed = canonical(exe_dir + "/../lib/" + package.display_name)) return *installed;
  if (const char* appdir = std::getenv("APPDIR")) {
    return std::string(appdir) + "/usr/lib/" + package.display_name;
  }
  return "/usr/lib/" + package.display_name;
}

Result<std::string> app_data_dir(const ShellConfig& config) {
  std::string data_home;
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require.
  if (auto xdg = non_empty_env("XDG_DATA_HOME"); xdg && xdg->front() == '/') {
    data_home = *xdg;
  } else if (auto home = home_dir()) {
    data_home = join_path(*home, ".local/share");
  } else {
    return fail("unknown path");
  }
  return join_path(data_home, config.identifier);
}

}  // namespace platform
