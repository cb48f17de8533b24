// Choosing the service's layout and starting it.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "launch.h"

namespace {

namespace fs = std::filesystem;

// Only the display name is filled in, and the expected installed path below is built from it.
platform::PackageMetadata quilm_package() {
  platform::PackageMetadata package;
  package.display_name = "QUILM";
  return package;
}

// Sets (or unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  // A null value unsets the variable for the scope; any earlier value is saved so the destructor
  // can put it back, otherwise it unsets the variable again.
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

// A null root or one that is not UTF-8 falls back to the installed layout under APPDIR. An empty
// root gives the relative interpreter path with an empty working directory. Any other root is used
// as given, trailing slash and relative form included.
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

// Inherited entries keep their order and are dropped only when their whole name is one of the
// four, so QUILM_CAD_PORTS and QUILM_DATA_DIR_X survive. The four are then appended in a fixed
// order, and the port is always 4193 whatever was inherited.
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
    // mkdtemp fills in the XXXXXX in place, so the pattern has to be a writable array.
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An executable script standing in for the interpreter.
  std::string write_interpreter(const std::string& body) {
    const fs::path path = dir_ / "python";
    std::ofstream(path) << "#!/bin/sh\n" << body;
    // owner_all lets the owner read, write and run the script, so exec can start it through its #!
    // line.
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

// The child's stdout goes to /dev/null, so the script writes to a file instead. It reads the group
// id from field five of /proc/$$/stat. It masks SigBlk to signals 1 to 31, and it shifts SigIgn by
// 12 to reach SIGPIPE, which is signal 13.
TEST_F(LaunchService, LaunchStartsTheInterpreterAsAGroupLeaderWithTheServiceSettings) {
  const fs::path out = dir_ / "seen";
  // Signals ignored where the test was started (nohup, a background job) are
  // passed on as usual; the shell answers only for SIGPIPE and the mask.
  const std::string interpreter = write_interpreter(
      "stdout=$(readlink /proc/$$/fd/1)\n"
      "exec > '" + out.string() + "'\n"
      "echo \"args=$*\"\n"
      "echo \"cwd=$(pwd)\"\n"
      "echo \"port=$QUILM_CAD_PORT data=$QUILM_DATA_DIR python=$QUILM_PYTHON\"\n"
      "read -r pid comm state ppid pgid rest < /proc/$$/stat\n"
      "echo \"leader=$([ \"$pid\" = \"$pgid\" ] && echo yes || echo no)\"\n"
      "while read -r key mask; do case $key in\n"
      "  SigBlk:) echo \"blocked=$(( 0x$mask & 0x7fffffff ))\";;\n"
      "  SigIgn:) echo \"SIGPIPE ignored=$(( (0x$mask >> 12) & 1 ))\";;\n"
      "esac; done < /proc/$$/status\n"
      "echo \"stdout=$stdout stderr=$(readlink /proc/$$/fd/2)\"\n");
  fs::create_directory(dir_ / "work");
  // The shell ignores SIGPIPE and may have signals blocked; neither must leak.
  ScopedEnv port("QUILM_CAD_PORT", "1");
  // Ignored signals and the blocked mask carry over through fork and exec. Setting both in the
  // parent shows whether launch_service resets them; they are put back right after the launch so
  // the rest of the test runs unchanged.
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
  // Reaping the child here also checks that the pid belongs to this process; a status of 0 means
  // the script exited with code 0.
  ASSERT_EQ(waitpid(child->pid, &status, 0), child->pid);
  EXPECT_EQ(status, 0);

  EXPECT_EQ(slurp(out), "args=-m quilm_cad.service\n"
                        "cwd=" + (dir_ / "work").string() + "\n"
                        "port=4193 data=/data python=" + interpreter + "\n"
                        "leader=yes\n"
                        "blocked=0\n"  // the C library's own signals aside
                        "SIGPIPE ignored=0\n"
                        "stdout=/dev/null stderr=/dev/null\n");
}

// Failures read "QUILM backend failed to start (<interpreter>): <error> (os error N)". A missing
// working directory still names the interpreter. Bytes that are not UTF-8 show up as the
// replacement character.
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

bool is_elf(const fs::path& path) {
  char magic[4] = {};
  std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
  // Reading only four bytes; a shorter file leaves zeros in magic, so it compares unequal.
  return std::string_view(magic, sizeof magic) == "\x7f" "ELF";
}

// The first python3 on PATH that is a program itself, not a script that
// starts one (as version managers install).
std::optional<fs::path> real_python() {
  // With PATH unset the stream is empty and no interpreter is found.
  std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(path, dir, ':');) {
    std::error_code error;
    // canonical follows links to the real file, and the error_code overload reports missing
    // entries instead of throwing.
    const fs::path found = fs::canonical(fs::path(dir) / "python3", error);
    if (!error && is_elf(found)) return found;
  }
  return std::nullopt;
}

// The interpreter is a link to a real one, which sees its own argv[0] (a
// script would only see the path it was run by).
TEST_F(LaunchService, ARelativeInterpreterIsFoundFromTheShellsDirectoryAndHandedOnAbsolute) {
  const auto python = real_python();
  ASSERT_TRUE(python) << "no python3 program on PATH";
  const fs::path root = dir_ / "root";
  fs::create_directories(root / ".venv/bin");
  fs::create_directories(root / "quilm_cad");
  // A link keeps the path that was run as argv[0], which is what shows whether launch_service
  // handed it on absolute.
  fs::create_symlink(*python, root / ".venv/bin/python");
  const fs::path out = dir_ / "seen";
  // Placing the module under root/quilm_cad lets "-m quilm_cad.service" find it from the root.
  // Streaming a path writes it quoted, which also makes it a Python string literal.
  std::ofstream(root / "quilm_cad/service.py")
      << "import os, sys\n"
         "argv0, python = sys.orig_argv[0], os.environ['QUILM_PYTHON']\n"
         "with open(" << out << ", 'w') as out:\n"
         "    out.write(f'argv0={argv0} python={python} '\n"
         "              f'runnable here={os.access(argv0, os.X_OK) and os.access(python, os.X_OK)}')\n";
  const fs::path previous = fs::current_path();
  // The relative root "root" only resolves from dir_. The current directory is restored before any
  // ASSERT, so a failure cannot leave it changed.
  fs::current_path(dir_);
  // Read back from the system rather than taken from dir_, so it is the resolved directory the
  // launcher sees.
  const fs::path shell_dir = fs::current_path();
  auto child = quilm::launch_service(*quilm::choose_layout("root", quilm_package()), "/data");
  fs::current_path(previous);
  ASSERT_TRUE(child) << child.error().text;
  int status = -1;
  waitpid(child->pid, &status, 0);
  EXPECT_EQ(status, 0);
  const std::string absolute = (shell_dir / "root/.venv/bin/python").string();
  EXPECT_EQ(slurp(out), "argv0=" + absolute + " python=" + absolute + " runnable here=True");
}

// Changes the file-creation mask for one scope.
class ScopedUmask {
 public:
  // umask returns the mask it replaces, which the destructor puts back.
  explicit ScopedUmask(mode_t mask) : previous_(umask(mask)) {}
  ~ScopedUmask() { umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

// Every directory that gets created, parents included, gets 0777 minus the mask, for example 0777
// & ~027 = 0750.
TEST_F(LaunchService, TheDataDirectoryAndItsParentsGetTheModeTheMaskLeaves) {
  const struct {
    mode_t mask, mode;
  } cases[] = {{022, 0755}, {0, 0777}, {077, 0700}, {027, 0750}};
  for (const auto& c : cases) {
    // A separate parent for each mask, so that no case reuses directories an earlier mask already
    // created.
    const fs::path parent = dir_ / ("mask" + std::to_string(c.mask));
    {
      ScopedUmask mask(c.mask);
      quilm::create_data_dir((parent / "share/id").string());
    }
    for (const fs::path& made : {parent, parent / "share", parent / "share/id"}) {
      struct stat st{};
      ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << made;
      // & 07777 drops the file-type bits and keeps the permission, setuid, setgid and sticky bits.
      EXPECT_EQ(st.st_mode & 07777, c.mode) << made << " under umask 0" << std::oct << c.mask;
    }
  }
}

}  // namespace
