// The stop sequence against real process groups.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "backend.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Behaviour { ignores_term, exits_on_term, stubborn_grandchild, already_dead };

// Starts a group leader that behaves as asked. The returned pipe reaches end of
// stream once every process of the group is gone.
struct Group {
  quilm::ChildProcess child;
  platform::UniqueFd gone;
};

[[noreturn]] void become(Behaviour behaviour, int ready_fd) {
  if (behaviour == Behaviour::already_dead) _exit(3);
  if (behaviour != Behaviour::exits_on_term) signal(SIGTERM, SIG_IGN);
  if (behaviour == Behaviour::stubborn_grandchild && fork() == 0) {
    signal(SIGTERM, SIG_IGN);
    (void)!write(ready_fd, "g", 1);
    while (true) pause();
  }
  (void)!write(ready_fd, "c", 1);
  while (true) pause();
}

Group start_group(Behaviour behaviour) {
  int ready[2], gone[2];
  EXPECT_EQ(pipe2(ready, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(gone, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    close(ready[0]);
    close(gone[0]);  // gone[1] stays open in every member of the group
    become(behaviour, ready[1]);
  }
  setpgid(pid, pid);
  close(ready[1]);
  close(gone[1]);
  const int expected = behaviour == Behaviour::stubborn_grandchild ? 2
                       : behaviour == Behaviour::already_dead      ? 0
                                                                   : 1;
  char byte;
  for (int i = 0; i < expected; ++i) EXPECT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  if (behaviour == Behaviour::already_dead) {
    siginfo_t info{};
    waitid(P_PID, pid, &info, WEXITED | WNOWAIT);  // dead but not reaped
  }
  Group group;
  group.child.pid = pid;
  group.gone = platform::UniqueFd(gone[0]);
  return group;
}

// A member killed by the group's SIGKILL may still be on its way out when the
// leader has been reaped; it cannot take long.
bool everyone_gone(int gone_fd) {
  pollfd p{gone_fd, POLLIN, 0};
  char byte;
  return poll(&p, 1, 1000) == 1 && read(gone_fd, &byte, 1) == 0;
}

TEST(StopBackend, StopsTheWholeGroupAfterTheFullGracePeriod) {
  const struct {
    const char* name;
    Behaviour behaviour;
  } cases[] = {
      {"ignores SIGTERM", Behaviour::ignores_term},
      {"exits on SIGTERM", Behaviour::exits_on_term},
      {"grandchild in the group ignores SIGTERM", Behaviour::stubborn_grandchild},
      {"died before the stop", Behaviour::already_dead},
  };
  for (const auto& c : cases) {
    Group group = start_group(c.behaviour);
    const pid_t pid = group.child.pid;
    const auto start = Clock::now();
    quilm::stop_backend(std::move(group.child));
    const auto took = Clock::now() - start;

    EXPECT_GE(took, 600ms) << c.name;
    EXPECT_LE(took, 750ms) << c.name;
    EXPECT_TRUE(everyone_gone(group.gone.get())) << c.name;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << c.name << ": child left unreaped";
    EXPECT_EQ(errno, ECHILD) << c.name;
  }
}

TEST(ChildProcess, ReleasingAHandleSendsNothing) {
  Group group = start_group(Behaviour::exits_on_term);
  const pid_t pid = group.child.pid;
  { quilm::ChildProcess dropped = std::move(group.child); }
  usleep(50'000);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the child died or was reaped";
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace
