// The path family: the desktop's directories as this run's environment sets
// them (the test runner gives every test its own home and XDG directories),
// POSIX text arithmetic, and bad calls.

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "commands/families.h"
#include "family_test_support.h"
#include "platform/paths.h"
#include "webview_harness.h"

namespace {

using nlohmann::json;

// Unset and set-to-empty both come back as "", and `runner_environment` treats either as missing.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// All five variables must be non-empty. Otherwise the expected paths below would differ from what
// the family falls back to.
bool runner_environment() {
  for (const char* name :
       {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    if (env(name).empty()) return false;
  }
  return true;
}

struct PathFamily : ::testing::Test {
  void SetUp() override {
    if (!runner_environment()) GTEST_SKIP() << "needs the private directories of the test runner";
    app = support::make_app();
    main = support::open_window(*app, "main", platform::ExternalUrl{"about:blank"});
  }
  // Each call makes a fresh caller bound to the path family and the main window. `call` returns
  // the Result, so refusals can be checked.
  json call_ok(const char* command, const json& args) {
    return support::FamilyCaller(*app, main, "path", platform::handle_path_command)
        .ok(command, args);
  }
  platform::Result<json> call(const char* command, const json& args) {
    return support::FamilyCaller(*app, main, "path", platform::handle_path_command)(command, args);
  }
  std::unique_ptr<platform::App> app;
  platform::Window* main = nullptr;
};

TEST_F(PathFamily, DirectoriesOfThisDesktop) {
  // The identifier is the directory name that the app-specific cases append.
  const std::string id = app->context().config.identifier;
  const std::string home = env("HOME");
  const std::string data = env("XDG_DATA_HOME");
  const std::string config = env("XDG_CONFIG_HOME");
  const std::string cache = env("XDG_CACHE_HOME");
  // When XDG_BIN_HOME is unset, "executable" is expected to be ~/.local/bin.
  const std::string bin = env("XDG_BIN_HOME").empty() ? home + "/.local/bin" : env("XDG_BIN_HOME");
  auto resource = platform::resource_dir(app->context().package);
  ASSERT_TRUE(resource);

  struct Case {
    json args;
    std::string expected;
  };
  // Numbers are accepted in place of names, and the test pairs 11, 19 and 23 with the results of
  // home, appData and temp. A `path` is joined and normalised: "a/../b/" leaves "/b/", keeping its
  // trailing slash.
  const Case cases[] = {
      {{{"directory", "home"}}, home},
      {{{"directory", 11}}, home},
      {{{"directory", "data"}}, data},
      {{{"directory", "localData"}}, data},
      {{{"directory", "config"}}, config},
      {{{"directory", "cache"}}, cache},
      {{{"directory", "font"}}, data + "/fonts"},
      {{{"directory", "executable"}}, bin},
      {{{"directory", "runtime"}}, env("XDG_RUNTIME_DIR")},
      {{{"directory", "temp"}}, g_get_tmp_dir()},
      {{{"directory", "resource"}}, *resource},
      {{{"directory", "appData"}}, data + "/" + id},
      {{{"directory", 19}}, data + "/" + id},
      {{{"directory", "appLocalData"}}, data + "/" + id},
      {{{"directory", "appConfig"}, {"path", "settings/ui.json"}},
       config + "/" + id + "/settings/ui.json"},
      {{{"directory", "appCache"}, {"path", "a/../b/"}}, cache + "/" + id + "/b/"},
      {{{"directory", "appLog"}}, data + "/" + id + "/logs"},
      {{{"directory", 23}}, g_get_tmp_dir()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call_ok("resolve_directory", c.args), c.expected) << c.args.dump();

  // The application's data directory is the one the shell creates for its service.
  auto app_data = platform::app_data_dir(app->context().config);
  ASSERT_TRUE(app_data);
  // Checks that the family and the shell's own helper agree on the same directory.
  EXPECT_EQ(call_ok("resolve_directory", {{"directory", "appData"}}), *app_data);
}

// This test runs without the fixture, because XDG_CONFIG_HOME has to be replaced before `make_app`
// reads anything.
TEST(PathFamilyUserDirectories, ComeFromTheDesktopsSettingsFile) {
  if (!runner_environment()) GTEST_SKIP() << "needs the private directories of the test runner";
  // A settings directory of this test's own, set before anything reads it.
  gchar* own = g_dir_make_tmp("user-dirs-XXXXXX", nullptr);
  ASSERT_NE(own, nullptr);
  const std::string config = own;
  g_free(own);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // The file names only download and pictures, with $HOME inside the values and a space in one of
  // them. Audio is deliberately left out.
  std::ofstream(config + "/user-dirs.dirs")
      << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\nXDG_PICTURES_DIR=\"$HOME/Pictures here\"\n";
  auto app = support::make_app();
  // GLib caches the user config directory the first time it is asked for. If anything in this
  // process asked earlier, the override is ignored, and the test skips instead of reading the
  // runner's file.
  if (g_get_user_config_dir() != config) GTEST_SKIP() << "settings were read before this test";
  auto* main = support::open_window(*app, "main", platform::ExternalUrl{"about:blank"});
  support::FamilyCaller path(*app, main, "path", platform::handle_path_command);

  EXPECT_EQ(path.ok("resolve_directory", {{"directory", "download"}}), env("HOME") + "/Fetched");
  EXPECT_EQ(path.ok("resolve_directory", {{"directory", "picture"}, {"path", "x.png"}}),
            env("HOME") + "/Pictures here/x.png");
  // Audio is missing from the file, so the call must fail rather than fall back to some default.
  auto audio = path("resolve_directory", {{"directory", "audio"}});
  ASSERT_FALSE(audio);
  EXPECT_EQ(audio.error().text, "the audio directory is not configured on this desktop");
  g_unlink((config + "/user-dirs.dirs").c_str());
  g_rmdir(config.c_str());
}

TEST_F(PathFamily, PosixTextArithmetic) {
  // "resolve" with only relative parts starts from the process's working directory, so the
  // expected value is built from it.
  std::vector<char> cwd(4096);
  ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
  const std::string here = cwd.data();
  struct Case {
    const char* command;
    json args;
    json expected;
  };
  // Expected results: "//a//b/./c/.." collapses to "/a/b", and an empty path to ".". In join, a
  // ".." with nothing to cancel stays and the trailing slash is kept. dirname of "//a//b/" keeps
  // the leading "//". extname uses the last dot only, and a leading dot alone gives none. resolve
  // restarts at the last absolute part, drops its trailing slash and ignores the empty part.
  const Case cases[] = {
      {"normalize", {{"path", "//a//b/./c/.."}}, "/a/b"},
      {"normalize", {{"path", ""}}, "."},
      {"join", {{"paths", {"a", "..", "..", "b/"}}}, "../b/"},
      {"join", {{"paths", json::array()}}, "."},
      {"dirname", {{"path", "/x/y.tar.gz"}}, "/x"},
      {"dirname", {{"path", "//a//b/"}}, "//a"},
      {"extname", {{"path", "/x/y.tar.gz"}}, ".gz"},
      {"extname", {{"path", ".hidden"}}, ""},
      {"basename", {{"path", "/x/y.tar.gz"}, {"ext", ".gz"}}, "y.tar"},
      {"basename", {{"path", "/x/y/"}}, "y"},
      {"is_absolute", {{"path", "/x"}}, true},
      {"is_absolute", {{"path", "x/"}}, false},
      {"resolve", {{"paths", {"sub", "../file"}}}, here + "/file"},
      {"resolve", {{"paths", {"/a", "b", "/c/", ""}}}, "/c"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call_ok(c.command, c.args), c.expected) << c.command << c.args.dump();
}

TEST_F(PathFamily, BadCallsSayWhatIsWrong) {
  struct Bad {
    const char* command;
    json args;
    const char* error;
  };
  // A number has to lie between 1 and 23, and a boolean is no number. Names are case-sensitive.
  // "exists" is not a command of this family.
  const Bad cases[] = {
      {"resolve_directory", json::object(), "argument `directory` must be a directory name or a number from 1 to 23"},
      {"resolve_directory", {{"directory", "Downloads"}}, "unknown directory `Downloads`"},
      {"resolve_directory",
       {{"directory", 0}},
       "argument `directory` must be a directory name or a number from 1 to 23"},
      {"resolve_directory",
       {{"directory", 24}},
       "argument `directory` must be a directory name or a number from 1 to 23"},
      {"resolve_directory",
       {{"directory", true}},
       "argument `directory` must be a directory name or a number from 1 to 23"},
      {"resolve_directory",
       {{"directory", "home"}, {"path", 7}},
       "argument `path` must be a string"},
      {"normalize", {{"path", 5}}, "argument `path` must be a string"},
      {"normalize", json::array({"a"}), "the arguments must be a JSON object"},
      {"join", {{"paths", "a/b"}}, "argument `paths` must be an array of strings"},
      {"join", {{"paths", {"a", 1}}}, "argument `paths[1]` must be a string"},
      {"resolve", json::object(), "argument `paths` must be an array of strings"},
      {"basename", {{"path", "a"}, {"ext", 3}}, "argument `ext` must be a string"},
      {"is_absolute", json::object(), "argument `path` must be a string"},
      {"exists", {{"path", "/"}}, "Command exists not found"},
  };
  for (const Bad& bad : cases) {
    auto result = call(bad.command, bad.args);
    // Stops at the first bad call that is accepted, printing the command and its arguments.
    ASSERT_FALSE(result) << bad.command << " " << bad.args.dump();
    EXPECT_EQ(result.error().text, bad.error) << bad.command << " " << bad.args.dump();
  }
}

}  // namespace
