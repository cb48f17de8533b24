// The stop sequence against real process groups.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "backend.h"
#include "interrupting_timer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::UniqueFd;

// Longer than any correct stop takes: a stop stuck in its reap is ended by the
// watchdog and shows as a slow stop instead of a hung test.
constexpr auto kWatchdogDelay = 3s;
// The grace period as the group sees it, with room for a loaded machine but
// not for a longer pause.
constexpr auto kGraceAtMost = 690ms;

enum class Behaviour { ignores_term, exits_on_term, stubborn_grandchild, already_dead, left_its_group };

// Starts a group leader that behaves as asked. The returned pipe reaches end of
// stream once every process of the group is gone.
struct Group {
  quilm::ChildProcess child;
  UniqueFd gone;
};

[[noreturn]] void become(Behaviour behaviour, int ready_fd) {
  if (behaviour == Behaviour::already_dead) _exit(3);
  if (behaviour != Behaviour::exits_on_term) signal(SIGTERM, SIG_IGN);
  // Out of the group it leads, into its parent's: only a signal to it alone reaches it.
  if (behaviour == Behaviour::left_its_group) setpgid(0, getpgid(getppid()));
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
    setpgid(0, 0);  // before it says it is ready, so the parent need not
    close(ready[0]);
    close(gone[0]);  // gone[1] stays open in every member of the group
    become(behaviour, ready[1]);
  }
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
  group.gone = UniqueFd(gone[0]);
  return group;
}

// A member killed by the group's SIGKILL may still be on its way out when the
// leader has been reaped; it cannot take long.
bool everyone_gone(int gone_fd) {
  pollfd p{gone_fd, POLLIN, 0};
  char byte;
  return poll(&p, 1, 1000) == 1 && read(gone_fd, &byte, 1) == 0;
}

// Kills `pid` unless destroyed within `after`.
class Watchdog {
 public:
  Watchdog(pid_t pid, std::chrono::milliseconds after)
      : thread_([this, pid, after](std::stop_token stop) {
          std::unique_lock lock(mutex_);
          wake_.wait_for(lock, stop, after, [] { return false; });
          if (!stop.stop_requested()) kill(pid, SIGKILL);
        }) {}

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

TEST(StopBackend, StopsTheWholeGroupAfterTheFullGracePeriod) {
  const struct {
    const char* name;
    Behaviour behaviour;
    bool interrupted;  // caught signals arrive during the grace period
  } cases[] = {
      {"ignores SIGTERM", Behaviour::ignores_term, false},
      {"exits on SIGTERM", Behaviour::exits_on_term, false},
      {"grandchild in the group ignores SIGTERM", Behaviour::stubborn_grandchild, false},
      {"died before the stop", Behaviour::already_dead, false},
      {"left its group and ignores SIGTERM", Behaviour::left_its_group, false},
      {"ignores SIGTERM, signals during the grace period", Behaviour::ignores_term, true},
  };
  Clock::duration fastest = 1h;
  for (const auto& c : cases) {
    Group group = start_group(c.behaviour);
    const pid_t pid = group.child.pid;
    Watchdog watchdog(pid, kWatchdogDelay);
    std::optional<test_support::InterruptingTimer> timer;
    if (c.interrupted) timer.emplace(100ms, 5);
    const auto start = Clock::now();
    quilm::stop_backend(std::move(group.child));
    const auto took = Clock::now() - start;
    if (c.interrupted) {
      EXPECT_EQ(timer->delivered(), 5) << c.name;
    }
    timer.reset();
    fastest = std::min(fastest, took);

    EXPECT_GE(took, 600ms) << c.name;
    EXPECT_LE(took, 750ms) << c.name;
    EXPECT_TRUE(everyone_gone(group.gone.get())) << c.name;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << c.name << ": child left unreaped";
    EXPECT_EQ(errno, ECHILD) << c.name;
    kill(-pid, SIGKILL);  // whatever survived a faulty stop
  }
  EXPECT_LT(fastest, kGraceAtMost) << "the grace period is longer than it should be";
}

// A member of a group whose every SIGTERM is written down, with when it came.
struct TermRecord {
  char who;
  std::int64_t at_ns;  // CLOCK_MONOTONIC, the clock of std::chrono::steady_clock
};

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// SIGTERM is blocked and taken synchronously, so it is noted at once; only
// SIGKILL ends the member.
[[noreturn]] void record_terms(char who, int records_fd) {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  while (true) {
    if (sigwaitinfo(&term, nullptr) != SIGTERM) continue;
    const TermRecord record{who, monotonic_ns()};
    (void)!write(records_fd, &record, sizeof record);
  }
}

// A leader and its grandchild-to-be in one group; each holds a pipe that
// reaches end of stream when it dies.
struct RecordingGroup {
  quilm::ChildProcess child;
  UniqueFd records;
  std::array<UniqueFd, 2> alive;  // leader, grandchild
};

RecordingGroup start_recording_group() {
  int ready[2], records[2], leader[2], grandchild[2];
  for (int* p : {ready, records, leader, grandchild}) EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);  // before either member says it is ready
    for (int fd : {ready[0], records[0], leader[0], grandchild[0]}) close(fd);
    if (fork() == 0) {
      close(leader[1]);
      (void)!write(ready[1], "g", 1);
      record_terms('g', records[1]);
    }
    close(grandchild[1]);
    (void)!write(ready[1], "l", 1);
    record_terms('l', records[1]);
  }
  for (int fd : {ready[1], records[1], leader[1], grandchild[1]}) close(fd);
  char bytes[2];
  EXPECT_EQ(read(ready[0], bytes, 1), 1);
  EXPECT_EQ(read(ready[0], bytes + 1, 1), 1);
  close(ready[0]);
  RecordingGroup group;
  group.child.pid = pid;
  group.records = UniqueFd(records[0]);
  group.alive = {UniqueFd(leader[0]), UniqueFd(grandchild[0])};
  return group;
}

// When each descriptor reached end of stream (nothing is ever written to
// them); time_point::max() for one that did not within `limit`.
std::array<Clock::time_point, 2> ends_of_stream(std::array<int, 2> fds,
                                                std::chrono::milliseconds limit) {
  std::array<Clock::time_point, 2> ended;
  ended.fill(Clock::time_point::max());
  const auto deadline = Clock::now() + limit;
  for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
    std::array<pollfd, 2> watched{};
    int open = 0;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      const bool waiting = ended[i] == Clock::time_point::max();
      watched[i] = pollfd{waiting ? fds[i] : -1, POLLIN, 0};
      open += waiting;
    }
    if (open == 0) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (poll(watched.data(), watched.size(), static_cast<int>(left.count()) + 1) <= 0) continue;
    const auto seen = Clock::now();
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (watched[i].revents) ended[i] = seen;
    }
  }
  return ended;
}

std::vector<TermRecord> read_records(int fd) {
  std::vector<TermRecord> records;
  TermRecord record;
  while (read(fd, &record, sizeof record) == sizeof record) records.push_back(record);
  return records;
}

TEST(StopBackend, GroupMembersGetSigtermThenSigkillAfterTheGracePeriod) {
  const struct {
    const char* name;
    bool interrupted;
  } cases[] = {{"undisturbed", false}, {"signals during the grace period", true}};
  Clock::duration shortest_gap = 1h;  // over every member of every case
  for (const auto& c : cases) {
    RecordingGroup group = start_recording_group();
    const pid_t pid = group.child.pid;
    Watchdog watchdog(pid, kWatchdogDelay);
    auto deaths = std::async(std::launch::async, ends_of_stream,
                             std::array{group.alive[0].get(), group.alive[1].get()}, 2s);
    std::optional<test_support::InterruptingTimer> timer;
    if (c.interrupted) timer.emplace(100ms, 5);
    const auto before = Clock::now();
    quilm::stop_backend(std::move(group.child));
    if (c.interrupted) {
      EXPECT_EQ(timer->delivered(), 5) << c.name;
    }
    timer.reset();
    const auto died = deaths.get();
    kill(-pid, SIGKILL);  // whatever survived, so that the records end

    const std::vector<TermRecord> records = read_records(group.records.get());
    for (const auto& [index, who] : {std::pair{0, 'l'}, std::pair{1, 'g'}}) {
      const auto mine = std::count_if(records.begin(), records.end(),
                                      [&](const TermRecord& r) { return r.who == who; });
      ASSERT_EQ(mine, 1) << c.name << ": SIGTERMs taken by " << who;
      const auto& record = *std::find_if(records.begin(), records.end(),
                                         [&](const TermRecord& r) { return r.who == who; });
      const Clock::time_point termed{std::chrono::nanoseconds(record.at_ns)};
      ASSERT_NE(died[index], Clock::time_point::max()) << c.name << ": " << who << " survived";
      EXPECT_GE(termed, before) << c.name;
      // Measured from before the stop began, so a late SIGTERM note cannot hide a
      // SIGKILL that came too early.
      EXPECT_GE(died[index] - before, 600ms) << c.name << ": " << who << " killed too soon";
      shortest_gap = std::min(shortest_gap, died[index] - termed);
    }
  }
  EXPECT_LT(shortest_gap, kGraceAtMost) << "SIGKILL came late";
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
