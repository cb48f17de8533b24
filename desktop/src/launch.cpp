/*
 * Decides where the service's interpreter and working directory are, builds the environment the
 * service gets, and spawns it. choose_layout picks the development or the installed layout.
 * launch_service then sets up spawn file actions and attributes through SpawnSettings, makes the
 * interpreter absolute, and merges the inherited environment with the service's own variables. It
 * passes argv and envp to posix_spawn as null-terminated pointer arrays. The returned ChildProcess
 * carries only the pid, which is also its process group id because the child is made a group
 * leader.
 */
#include "launch.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "platform/fatal.h"
#include "platform/gobject.h"
#include "platform/paths.h"
#include "probe.h"

extern char** environ;

namespace quilm {
namespace {

constexpr std::string_view kDevInterpreter = ".venv/bin/python";
constexpr std::string_view kInstalledInterpreter = "app-runtime/python/bin/python3";
constexpr std::string_view kInstalledAppDir = "app";
constexpr std::string_view kServiceModule = "quilm_cad.service";
constexpr int kDataDirMode = 0777;  // less the file-creation mask

// g_utf8_make_valid replaces invalid byte sequences, so the error text stays valid UTF-8. The GLib
// buffer is copied into the returned string before GCharPtr frees it.
std::string lossy_utf8(const std::string& bytes) {
  platform::GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return valid.get();
}

platform::Error launch_error(const ServiceLayout& layout, int errnum) {
  return platform::Error{"QUILM backend failed to start (" + lossy_utf8(layout.interpreter) +
                         "): " + platform::os_error_text(errnum)};
}

// Matches the exact name only: "QUILM_PYTHON=x" matches "QUILM_PYTHON", but "QUILM_PYTHONX=1" and
// a bare "QUILM_PYTHON" without '=' do not.
bool names_variable(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

// A relative interpreter path is taken from the shell's working directory, not
// from the service's: that is what the person who typed it meant. The service
// sees the absolute path too (as its argv[0] and QUILM_PYTHON), since a
// relative one would be wrong from inside its own working directory.
ServiceLayout with_absolute_interpreter(const ServiceLayout& layout) {
  const std::string& interpreter = layout.interpreter;
  if (interpreter.empty() || interpreter.front() == '/') return layout;
  platform::GCharPtr cwd(g_get_current_dir());
  return ServiceLayout{platform::join_path(cwd.get(), interpreter), layout.working_dir};
}

// The owners posix_spawn needs, released on every path.
class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  // Every call reports its error number; 0 on success.
  int configure(const std::string& working_dir) {
    // The chdir runs in the child before exec, so the shell's own working directory is untouched.
    // It is also why a relative interpreter path has to be made absolute first.
    if (int e = posix_spawn_file_actions_addchdir_np(&actions_, working_dir.c_str())) return e;
    if (int e = posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0))
      return e;
    // This must follow the open: it copies the /dev/null descriptor now on standard output onto
    // standard error. Standard input gets no action and stays inherited.
    if (int e = posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO)) return e;

    // The shell ignores SIGPIPE; the service must not inherit that.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    if (int e = posix_spawnattr_setsigdefault(&attributes_, &defaults)) return e;
    // An empty mask, so the child starts with nothing blocked, whatever the spawning thread had
    // blocked.
    if (int e = posix_spawnattr_setsigmask(&attributes_, &unblocked)) return e;
    // Group 0 makes the child's group id equal its pid, which stop_backend relies on when it
    // signals -pid. None of these attributes apply unless the matching flag is set below.
    if (int e = posix_spawnattr_setpgroup(&attributes_, 0)) return e;
    return posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// The pointers point into the strings' own buffers, so `texts` must outlive the result and stay
// unmodified. The trailing null is the terminator that exec expects.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

platform::Result<ServiceLayout> choose_layout(const char* dev_root,
                                              const platform::PackageMetadata& package) {
  // A null or non-UTF-8 value falls through to the installed layout.
  if (dev_root && g_utf8_validate(dev_root, -1, nullptr)) {
    return ServiceLayout{platform::join_path(dev_root, kDevInterpreter), dev_root};
  }
  auto resources = platform::resource_dir(package);
  if (!resources) return platform::forward_error(resources);
  return ServiceLayout{platform::join_path(*resources, kInstalledInterpreter),
                       platform::join_path(*resources, kInstalledAppDir)};
}

std::vector<std::string> service_environment(const char* const* inherited,
                                             const ServiceLayout& layout,
                                             const std::string& data_dir) {
  const std::array<std::pair<std::string_view, std::string>, 4> own = {{
      {"QUILM_DATA_DIR", data_dir},
      {"QUILM_PYTHON", layout.interpreter},
      {"QUILM_CAD_PORT", std::to_string(BACKEND_PORT)},
      {"PYTHONNOUSERSITE", "1"},
  }};
  std::vector<std::string> environment;
  // A null `inherited` is read as an empty list.
  for (const char* const* entry = inherited; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : own) replaced = replaced || names_variable(text, name);
    if (!replaced) environment.emplace_back(text);
  }
  // The service's own variables always come last, in this order. For example {"PATH=/usr/bin",
  // "QUILM_CAD_PORT=1"} becomes PATH, then QUILM_DATA_DIR, QUILM_PYTHON, QUILM_CAD_PORT=4193 and
  // PYTHONNOUSERSITE=1.
  for (const auto& [name, value] : own) environment.push_back(std::string(name) + "=" + value);
  return environment;
}

void create_data_dir(const std::string& path) {
  g_mkdir_with_parents(path.c_str(), kDataDirMode);
}

platform::Result<ChildProcess> launch_service(const ServiceLayout& layout,
                                              const std::string& data_dir) {
  SpawnSettings settings;
  // Errors name the interpreter as given, not the resolved absolute path.
  if (int e = settings.configure(layout.working_dir)) return platform::Unexpected(launch_error(layout, e));

  const ServiceLayout resolved = with_absolute_interpreter(layout);
  std::vector<std::string> arguments = {resolved.interpreter, "-m", std::string(kServiceModule)};
  std::vector<std::string> environment = service_environment(environ, resolved, data_dir);
  auto argv = pointers_to(arguments);
  auto envp = pointers_to(environment);

  pid_t pid = -1;
  // posix_spawn takes the path as it is and does not search PATH.
  if (int e = posix_spawn(&pid, resolved.interpreter.c_str(), settings.actions(),
                          settings.attributes(), argv.data(), envp.data())) {
    return platform::Unexpected(launch_error(layout, e));
  }
  // Only the pid is filled in; the pipe members stay empty because the spawn creates no pipes.
  ChildProcess child;
  child.pid = pid;
  return child;
}

}  // namespace quilm
