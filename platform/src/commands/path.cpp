// The path family: the per-user and system directories of this desktop, and
// POSIX path arithmetic on text.

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "families.h"
#include "family_dispatch.h"
#include "path_text.h"
#include "platform/app.h"
#include "platform/fatal.h"
#include "platform/paths.h"

namespace platform {
namespace {

// Each kind of directory a page may ask for. Several kinds resolve to the same path: data and
// local_data do, and so do app_data and app_local_data.
enum class Directory {
  audio,
  cache,
  config,
  data,
  local_data,
  desktop,
  document,
  download,
  executable,
  font,
  home,
  picture,
  public_share,
  runtime,
  templates,
  video,
  resource,
  app_config,
  app_data,
  app_local_data,
  app_cache,
  app_log,
  temp,
};

// Pairs the name pages use with its kind. The order of kDirectories fixes the numbers pages may
// give instead of a name.
struct DirectoryName {
  std::string_view name;
  Directory directory;
};

// Pages name a directory by this name or by its position in the table, from 1.
constexpr DirectoryName kDirectories[] = {
    {"audio", Directory::audio},
    {"cache", Directory::cache},
    {"config", Directory::config},
    {"data", Directory::data},
    {"localData", Directory::local_data},
    {"desktop", Directory::desktop},
    {"document", Directory::document},
    {"download", Directory::download},
    {"executable", Directory::executable},
    {"font", Directory::font},
    {"home", Directory::home},
    {"picture", Directory::picture},
    {"public", Directory::public_share},
    {"runtime", Directory::runtime},
    {"template", Directory::templates},
    {"video", Directory::video},
    {"resource", Directory::resource},
    {"appConfig", Directory::app_config},
    {"appData", Directory::app_data},
    {"appLocalData", Directory::app_local_data},
    {"appCache", Directory::app_cache},
    {"appLog", Directory::app_log},
    {"temp", Directory::temp},
};

// Accepts the argument as text or as a number. Text must equal a table name exactly. A number
// picks by position, so 3 gives kDirectories[2], which is config.
Result<DirectoryName> directory_arg(const JsonArgs& args) {
  constexpr std::size_t kCount = std::size(kDirectories);
  const std::string expected = "a directory name or a number from 1 to " + std::to_string(kCount);
  if (!args.has("directory")) return argument_error("directory", expected);
  if (auto name = args.text("directory")) {
    for (const DirectoryName& entry : kDirectories) {
      if (entry.name == *name) return entry;
    }
    // A text that matches no name fails here and is never read as a number.
    return fail("unknown directory `" + *name + "`");
  }
  auto number = args.count("directory", kCount);
  // Zero has no entry, since positions count from 1. A missing or unreadable number gets the same
  // error, which names the accepted range.
  if (!number || *number == 0) return argument_error("directory", expected);
  return kDirectories[*number - 1];
}

// An XDG base directory: its variable when that holds an absolute path, else
// the fallback under the home directory.
std::string xdg_base(const char* variable, std::string_view under_home) {
  const char* value = std::getenv(variable);
  // A variable that is unset, empty or relative is ignored. For example, XDG_CACHE_HOME="cache"
  // falls back to the home directory joined with .cache.
  if (value && value[0] == '/') return value;
  return join_path(g_get_home_dir(), under_home);
}

Result<std::string> user_directory(GUserDirectory which, std::string_view name) {
  // A null answer means the desktop has no entry for this directory. The error names it by its
  // page name, such as "download".
  const char* dir = g_get_user_special_dir(which);
  if (!dir)
    return fail("the " + std::string(name) + " directory is not configured on this desktop");
  return std::string(dir);
}

Result<std::string> in_app_directory(const std::string& base, const ShellConfig& config) {
  // The app's identifier becomes one more segment under the base. Unlike the fallbacks above, this
  // never fails.
  return join_path(base, config.identifier);
}

// Most kinds come from an XDG variable with a home fallback, or from GLib's special directories.
// The app_* kinds add the shell config's identifier or build on app_data_dir.
Result<std::string> directory_path(App& app, const DirectoryName& entry) {
  const ShellConfig& config = app.context().config;
  switch (entry.directory) {
    case Directory::audio:
      return user_directory(G_USER_DIRECTORY_MUSIC, entry.name);
    case Directory::cache:
      return xdg_base("XDG_CACHE_HOME", ".cache");
    case Directory::config:
      return xdg_base("XDG_CONFIG_HOME", ".config");
    case Directory::data:
    case Directory::local_data:
      return xdg_base("XDG_DATA_HOME", ".local/share");
    case Directory::desktop:
      return user_directory(G_USER_DIRECTORY_DESKTOP, entry.name);
    case Directory::document:
      return user_directory(G_USER_DIRECTORY_DOCUMENTS, entry.name);
    case Directory::download:
      return user_directory(G_USER_DIRECTORY_DOWNLOAD, entry.name);
    case Directory::executable:
      return xdg_base("XDG_BIN_HOME", ".local/bin");
    case Directory::font:
      // Fonts sit under the data home, so they follow XDG_DATA_HOME when it is set.
      return join_path(xdg_base("XDG_DATA_HOME", ".local/share"), "fonts");
    case Directory::home:
      return std::string(g_get_home_dir());
    case Directory::picture:
      return user_directory(G_USER_DIRECTORY_PICTURES, entry.name);
    case Directory::public_share:
      return user_directory(G_USER_DIRECTORY_PUBLIC_SHARE, entry.name);
    case Directory::runtime: {
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      // Unlike the other XDG bases, the runtime directory has no fallback under home. An unset or
      // relative value is an error.
      if (!runtime || runtime[0] != '/') {
        return fail("the runtime directory is not set on this desktop (XDG_RUNTIME_DIR)");
      }
      return std::string(runtime);
    }
    case Directory::templates:
      return user_directory(G_USER_DIRECTORY_TEMPLATES, entry.name);
    case Directory::video:
      return user_directory(G_USER_DIRECTORY_VIDEOS, entry.name);
    case Directory::resource:
      return resource_dir(app.context().package);
    case Directory::app_config:
      return in_app_directory(xdg_base("XDG_CONFIG_HOME", ".config"), config);
    case Directory::app_data:
    case Directory::app_local_data:
      return app_data_dir(config);
    case Directory::app_cache:
      return in_app_directory(xdg_base("XDG_CACHE_HOME", ".cache"), config);
    case Directory::app_log: {
      // A failure from app_data_dir is passed on as it is. On success, logs is appended.
      auto data = app_data_dir(config);
      if (!data) return forward_error(data);
      return join_path(*data, "logs");
    }
    case Directory::temp:
      return std::string(g_get_tmp_dir());
  }
  // Reached only for a value that no case names.
  return fail("unknown directory");
}

// The directory, with `path` (when given) joined under it.
Result<nlohmann::json> resolve_directory(Invocation& call, const JsonArgs& args) {
  // The arguments are checked before any lookup. So a bad directory is reported ahead of a bad
  // path, and a bad path ahead of an unconfigured directory.
  auto entry = directory_arg(args);
  if (!entry) return forward_error(entry);
  auto below = args.optional_text("path");
  if (!below) return forward_error(below);
  auto base = directory_path(call.app, *entry);
  if (!base) return forward_error(base);
  // Without a path, the directory itself is returned. With "x/y" under cache and XDG_CACHE_HOME
  // unset, the two pieces are joined into the home directory's .cache/x/y.
  if (!*below) return *base;
  const std::string parts[] = {*base, **below};
  return path_text::join(parts);
}

Result<std::string> working_directory() {
  std::vector<char> buffer(4096);
  // getcwd fails with ERANGE when the buffer is too short. The buffer then doubles, 4096 to 8192
  // and so on, until it fits. Any other errno ends the loop with an error.
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return fail("the working directory is unknown: " + os_error_text(errno));
    buffer.resize(buffer.size() * 2);
  }
  // After a successful call, getcwd has written a NUL-terminated path into the buffer.
  return std::string(buffer.data());
}

Result<nlohmann::json> resolve(Invocation&, const JsonArgs& args) {
  auto paths = args.texts("paths");
  if (!paths) return forward_error(paths);
  // The working directory is read on every call. Relative paths therefore resolve against where
  // the process stands at that moment.
  auto cwd = working_directory();
  if (!cwd) return forward_error(cwd);
  return path_text::resolve(*paths, *cwd);
}

Result<nlohmann::json> normalize(Invocation&, const JsonArgs& args) {
  auto path = args.text("path");
  if (!path) return forward_error(path);
  return path_text::normalize(*path);
}

Result<nlohmann::json> join(Invocation&, const JsonArgs& args) {
  auto paths = args.texts("paths");
  if (!paths) return forward_error(paths);
  return path_text::join(*paths);
}

Result<nlohmann::json> dirname(Invocation&, const JsonArgs& args) {
  auto path = args.text("path");
  if (!path) return forward_error(path);
  return path_text::dirname(*path);
}

Result<nlohmann::json> extname(Invocation&, const JsonArgs& args) {
  auto path = args.text("path");
  if (!path) return forward_error(path);
  return path_text::extname(*path);
}

Result<nlohmann::json> basename(Invocation&, const JsonArgs& args) {
  auto path = args.text("path");
  if (!path) return forward_error(path);
  auto ext = args.optional_text("ext");
  if (!ext) return forward_error(ext);
  // A missing ext is passed as an empty string to path_text::basename.
  return path_text::basename(*path, ext->value_or(""));
}

Result<nlohmann::json> is_absolute(Invocation&, const JsonArgs& args) {
  auto path = args.text("path");
  if (!path) return forward_error(path);
  return path_text::is_absolute(*path);
}

// The command names pages may call; dispatch picks the handler by the invocation's command name.
constexpr NamedCommand kCommands[] = {
    {"basename", basename}, {"dirname", dirname},
    {"extname", extname},   {"is_absolute", is_absolute},
    {"join", join},         {"normalize", normalize},
    {"resolve", resolve},   {"resolve_directory", resolve_directory},
};

}  // namespace

// The family's entry point. It hands every path command to the table above.
Result<nlohmann::json> handle_path_command(Invocation& call) { return dispatch(kCommands, call); }

}  // namespace platform
