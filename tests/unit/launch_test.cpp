// Choosing the service's layout and starting it.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "launch.h"

namespace {

namespace fs = std::filesystem;

platform::PackageMetadata quilm_package() {
  platform::PackageMetadata package;
  package.display_name = "QUILM";
  return package;
}

// Sets (or unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ChooseLayout, DevelopmentRootOrInstalledResources) {
  // This test binary runs outside the shell's build output and has no
  // ../lib/QUILM beside it, so the installed layout comes from APPDIR.
  ScopedEnv appdir("APPDIR", "/opt/quilm.AppDir");
  const std::string installed = "/opt/quilm.AppDir/usr/lib/QUILM";
  const struct {
    const char* name;
    const char* dev_root;
    std::string interpreter, working_dir;
  } cases[] = {
      {"unset", nullptr, installed + "/app-runtime/python/bin/python3", installed + "/app"},
      {"not UTF-8", "/home/u/\xff\xfe", installed + "/app-runtime/python/bin/python3",
       installed + "/app"},
      {"empty", "", ".venv/bin/python", ""},
      {"absolute", "/home/u/quilm", "/home/u/quilm/.venv/bin/python", "/home/u/quilm"},
      {"trailing slash", "/home/u/quilm/", "/home/u/quilm/.venv/bin/python", "/home/u/quilm/"},
      {"relative", "dev", "dev/.venv/bin/python", "dev"},
      {"UTF-8", "/home/ü/q", "/home/ü/q/.venv/bin/python", "/home/ü/q"},
  };
  for (const auto& c : cases) {
    auto layout = quilm::choose_layout(c.dev_root, quilm_package());
    ASSERT_TRUE(layout) << c.name;
    EXPECT_EQ(layout->interpreter, c.interpreter) << c.name;
    EXPECT_EQ(layout->working_dir, c.working_dir) << c.name;
  }
}

TEST(ServiceEnvironment, SetsTheFourVariablesOverInheritedOnes) {
  const char* inherited[] = {"PATH=/usr/bin",          "QUILM_DATA_DIR=/old",
                             "QUILM_CAD_PORT=1",       "QUILM_CAD_PORTS=kept",
                             "PYTHONNOUSERSITE=",      "QUILM_PYTHON=/old/python",
                             "QUILM_DATA_DIR_X=kept", nullptr};
  const auto env = quilm::service_environment(
      inherited, quilm::ServiceLayout{"/r/.venv/bin/python", "/r"}, "/home/u/.local/share/id");
  const std::vector<std::string> expected = {
      "PATH=/usr/bin",
      "QUILM_CAD_PORTS=kept",
      "QUILM_DATA_DIR_X=kept",
      "QUILM_DATA_DIR=/home/u/.local/share/id",
      "QUILM_PYTHON=/r/.venv/bin/python",
      "QUILM_CAD_PORT=4193",
      "PYTHONNOUSERSITE=1",
  };
  EXPECT_EQ(env, expected);
}

class LaunchService : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/launch-test-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An executable script standing in for the interpreter.
  std::string write_interpreter(const std::string& body) {
    const fs::path path = dir_ / "python";
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  static std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

TEST_F(LaunchService, LaunchStartsTheInterpreterAsAGroupLeaderWithTheServiceSettings) {
  const fs::path out = dir_ / "seen";
  const std::string interpreter = write_interpreter(
      "exec > '" + out.string() + "'\n"
      "echo \"args=$*\"\n"
      "echo \"cwd=$(pwd)\"\n"
      "echo \"port=$QUILM_CAD_PORT data=$QUILM_DATA_DIR python=$QUILM_PYTHON\"\n"
      "read -r pid comm state ppid pgid rest < /proc/$$/stat\n"
      "echo \"leader=$([ \"$pid\" = \"$pgid\" ] && echo yes || echo no)\"\n"
      "while read -r key mask; do case $key in SigIgn:|SigBlk:)\n"
      "  echo \"$key $(( 0x$mask & 0x7fffffff ))\";; esac; done < /proc/$$/status\n"
      "echo \"stderr=$(readlink /proc/$$/fd/2)\"\n");
  fs::create_directory(dir_ / "work");
  // The shell ignores SIGPIPE and may have signals blocked; neither must leak.
  ScopedEnv port("QUILM_CAD_PORT", "1");
  signal(SIGPIPE, SIG_IGN);
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &block, &previous);
  auto child = quilm::launch_service(quilm::ServiceLayout{interpreter, dir_ / "work"}, "/data");
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  signal(SIGPIPE, SIG_DFL);
  ASSERT_TRUE(child) << child.error().text;
  int status = 0;
  ASSERT_EQ(waitpid(child->pid, &status, 0), child->pid);
  EXPECT_EQ(status, 0);

  EXPECT_EQ(slurp(out), "args=-m quilm_cad.service\n"
                        "cwd=" + (dir_ / "work").string() + "\n"
                        "port=4193 data=/data python=" + interpreter + "\n"
                        "leader=yes\n"
                        "SigBlk: 0\n"  // the C library's own signals aside
                        "SigIgn: 0\n"
                        "stderr=/dev/null\n");
}

TEST_F(LaunchService, LaunchFailuresNameTheInterpreterAndTheSystemError) {
  const std::string interpreter = write_interpreter("exit 0\n");
  const fs::path plain = dir_ / "plain";
  std::ofstream(plain) << "not a program\n";
  const std::string enoent = "No such file or directory (os error 2)";
  const struct {
    const char* name;
    quilm::ServiceLayout layout;
    std::string text;
  } cases[] = {
      {"missing interpreter", {dir_ / "none/python", dir_},
       "QUILM backend failed to start (" + (dir_ / "none/python").string() + "): " + enoent},
      {"empty working directory", {".venv/bin/python", ""},
       "QUILM backend failed to start (.venv/bin/python): " + enoent},
      {"missing working directory", {interpreter, dir_ / "gone"},
       "QUILM backend failed to start (" + interpreter + "): " + enoent},
      {"not executable", {plain, dir_},
       "QUILM backend failed to start (" + plain.string() + "): Permission denied (os error 13)"},
      {"path not UTF-8", {"/nowhere/\xff/python", dir_},
       "QUILM backend failed to start (/nowhere/\xEF\xBF\xBD/python): " + enoent},
  };
  for (const auto& c : cases) {
    auto child = quilm::launch_service(c.layout, "/data");
    ASSERT_FALSE(child) << c.name;
    EXPECT_EQ(child.error().text, c.text) << c.name;
  }
}

TEST_F(LaunchService, ARelativeInterpreterIsFoundFromTheShellsDirectory) {
  const fs::path root = dir_ / "root";
  fs::create_directories(root / ".venv/bin");
  const fs::path marker = dir_ / "ran";
  std::ofstream(root / ".venv/bin/python") << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  fs::permissions(root / ".venv/bin/python", fs::perms::owner_all);
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  auto child = quilm::launch_service(*quilm::choose_layout("root", quilm_package()), "/data");
  fs::current_path(previous);
  ASSERT_TRUE(child) << child.error().text;
  waitpid(child->pid, nullptr, 0);
  EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
