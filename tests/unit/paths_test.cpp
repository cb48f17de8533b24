// Where the platform puts the per-user data and finds the installed resources.
// Every case runs in a child process of its own: environment and user id
// changes stay there.

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace {

namespace fs = std::filesystem;

// A null value makes the child unset the variable rather than set it to empty, so the tests can
// tell "unset" from "empty".
struct EnvSetting {
  const char* name;
  const char* value;  // null: unset
};

using Resolver = std::function<platform::Result<std::string>()>;

// The first user id from here up that has no password entry.
constexpr uid_t kFirstUnusedUidCandidate = 40000;

// Scans upward from the candidate until getpwuid finds no entry, giving an id the child can switch
// to so that the resolver sees a user the password database does not know.
uid_t unused_uid() {
  uid_t uid = kFirstUnusedUidCandidate;
  while (getpwuid(uid)) ++uid;
  return uid;
}

// Runs `resolve` in a child with `env` applied (and, when `uid` is given, as
// that user): the path it gives, or "error: <text>".
std::string resolve_in_child(const std::vector<EnvSetting>& env, std::optional<uid_t> uid,
                             const Resolver& resolve) {
  int out[2];
  // The pipe carries the child's answer back as text; O_CLOEXEC keeps the descriptors from leaking
  // into anything the process later executes.
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = fork();
  // Child: the environment and user id changes made here stay in this process, and _exit ends it
  // without running atexit handlers or test framework teardown in the forked copy.
  if (pid == 0) {
    close(out[0]);
    for (const auto& [name, value] : env) value ? setenv(name, value, 1) : unsetenv(name);
    std::string text;
    // setresuid sets the real, effective and saved ids together, so getuid inside the resolver
    // reports the unknown user; failing to switch is reported as text, which then fails the
    // comparison.
    if (uid && setresuid(*uid, *uid, *uid) != 0) {
      text = "could not change the user id";
    } else {
      auto resolved = resolve();
      // Folding both outcomes into one string lets each case compare success and error with one
      // EXPECT_EQ.
      text = resolved ? *resolved : "error: " + resolved.error().text;
    }
    (void)!write(out[1], text.data(), text.size());
    _exit(0);
  }
  // The parent must close its own write end before reading; otherwise read never reaches end of
  // stream, because an open writer remains even after the child exits.
  close(out[1]);
  platform::UniqueFd reader(out[0]);
  std::string text;
  char buffer[512];
  // Reads until read returns 0, which happens once the child's write end is closed by its exit, or
  // until an error.
  for (ssize_t n; (n = read(reader.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  // Reaps the child; its exit status is ignored, because the text alone decides the case.
  waitpid(pid, nullptr, 0);
  return text;
}

// Empty when the current user has no password entry or the entry has no home directory.
std::string passwd_home() {
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

// The cases fix the order of fallbacks: an absolute XDG_DATA_HOME is used as is, while an empty or
// relative one falls back to HOME plus ".local/share". An empty or unset HOME falls back to the
// password entry's home, and with none of these the result is "error: unknown path". The trailing
// slashes in "/x/data/" and "/h/" show that no doubled slash appears.
TEST(AppDataDir, DataHomeFromTheEnvironmentThenTheHomeDirectory) {
  platform::ShellConfig config;
  config.identifier = "io.quilm.test";
  const std::string from_passwd = passwd_home() + "/.local/share/io.quilm.test";
  // The from_passwd cases need a real home, or their expected value would start with "/.local".
  ASSERT_FALSE(passwd_home().empty()) << "this user has no home in its password entry";
  const struct {
    const char* name;
    const char* xdg_data_home;
    const char* home;
    bool without_passwd_entry;
    std::string expected;
  } cases[] = {
      {"absolute XDG_DATA_HOME", "/x/data", "/h", false, "/x/data/io.quilm.test"},
      {"absolute XDG_DATA_HOME, no home at all", "/x/data/", nullptr, true,
       "/x/data/io.quilm.test"},
      {"XDG_DATA_HOME unset", nullptr, "/h", false, "/h/.local/share/io.quilm.test"},
      {"XDG_DATA_HOME empty", "", "/h", false, "/h/.local/share/io.quilm.test"},
      {"XDG_DATA_HOME relative", "relative/data", "/h/", false, "/h/.local/share/io.quilm.test"},
      {"HOME empty: the password entry", nullptr, "", false, from_passwd},
      {"HOME unset: the password entry", "relative", nullptr, false, from_passwd},
      {"HOME unset, no password entry", nullptr, nullptr, true, "error: unknown path"},
      {"HOME empty, no password entry", "", "", true, "error: unknown path"},
  };
  const uid_t nobody_known = unused_uid();
  bool skipped = false;
  for (const auto& c : cases) {
    // Only root may setresuid to another user, so these cases are skipped for other users. The
    // remaining cases still run, and the test is marked skipped only after the loop.
    if (c.without_passwd_entry && geteuid() != 0) {
      skipped = true;  // only root can become a user without an entry
      continue;
    }
    const std::string got = resolve_in_child(
        {{"XDG_DATA_HOME", c.xdg_data_home}, {"HOME", c.home}},
        c.without_passwd_entry ? std::optional(nobody_known) : std::nullopt,
        [&] { return platform::app_data_dir(config); });
    EXPECT_EQ(got, c.expected) << c.name;
  }
  if (skipped) GTEST_SKIP() << "the cases without a password entry need root";
}

// Each test gets a fresh temporary directory, removed in TearDown. dir_ is made canonical so that
// expected strings built from it match the canonical paths the code under test returns even when
// /tmp itself is a link.
class ResourceDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/resource-dir-test-XXXXXX";
    dir_ = fs::canonical(mkdtemp(pattern));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // `<dir>/<name>/bin/quilm-desktop`, with the pieces asked for beside it.
  std::string executable(const std::string& name, bool build_marker, bool lib_beside) {
    const fs::path prefix = dir_ / name;
    fs::create_directories(prefix / "bin");
    std::ofstream(prefix / "bin/quilm-desktop") << "";
    if (build_marker) std::ofstream(prefix / "bin/.platform-build-output") << "";
    if (lib_beside) {
      // A link, so that the canonical path differs from the one spelled out.
      fs::create_directories(prefix / "store/QUILM");
      fs::create_directories(prefix / "lib");
      // lib/QUILM points at store/QUILM, so a correct answer names store/QUILM; a result spelled
      // through lib would show the path was not made canonical.
      fs::create_directory_symlink("../store/QUILM", prefix / "lib/QUILM");
    }
    return (prefix / "bin/quilm-desktop").string();
  }

  fs::path dir_;
};

// Rule order under test: the build marker wins even with a lib directory and APPDIR present; next
// comes ../lib/QUILM beside the executable, made canonical; next a non-empty APPDIR plus
// usr/lib/QUILM; then the system directory. An unknown executable is an error even when APPDIR is
// set.
TEST_F(ResourceDir, FirstMatchingRuleWins) {
  platform::PackageMetadata package;
  package.display_name = "QUILM";
  const struct {
    const char* name;
    std::optional<std::string> executable;
    const char* appdir;
    std::string expected;
  } cases[] = {
      {"build output: the executable's directory", executable("built", true, true),
       "/opt/q.AppDir", (dir_ / "built/bin").string()},
      {"../lib/QUILM beside it, canonical", executable("installed", false, true), "/opt/q.AppDir",
       (dir_ / "installed/store/QUILM").string()},
      {"APPDIR", executable("appimage", false, false), "/opt/q.AppDir",
       "/opt/q.AppDir/usr/lib/QUILM"},
      {"APPDIR set but empty", executable("empty-appdir", false, false), "", "/usr/lib/QUILM"},
      {"nothing else: the system library directory", executable("bare", false, false), nullptr,
       "/usr/lib/QUILM"},
      {"executable unknown", std::nullopt, "/opt/q.AppDir", "error: unknown path"},
  };
  for (const auto& c : cases) {
    // APPDIR is set in the child only, so the cases cannot leak environment into one another or
    // into this process.
    const std::string got = resolve_in_child({{"APPDIR", c.appdir}}, std::nullopt, [&] {
      return platform::resource_dir_for(c.executable, package);
    });
    EXPECT_EQ(got, c.expected) << c.name;
  }
  // This test program runs from a build tree, but not the platform's output.
  const std::string running = resolve_in_child({{"APPDIR", nullptr}}, std::nullopt,
                                               [&] { return platform::resource_dir(package); });
  EXPECT_EQ(running, "/usr/lib/QUILM");
}

}  // namespace
