// The readiness probe against real sockets on the loopback interface, and the
// wait for a service just launched.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "interrupting_timer.h"
#include "pause.h"
#include "platform/unique_fd.h"
#include "probe.h"

namespace {

using namespace std::chrono_literals;
using platform::UniqueFd;
using Clock = std::chrono::steady_clock;

// Builds an IPv4 loopback address with port and address in network byte order; port 0 asks bind
// for an ephemeral port.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Reads the bound port back from the socket in host byte order, looking at the IPv6 field when the
// socket is IPv6, since an ephemeral bind only picks its port at bind time.
std::uint16_t port_of(int fd) {
  sockaddr_storage a{};
  socklen_t size = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  return ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                       : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

// A socket bound to an ephemeral loopback port; listening with `backlog` if given.
UniqueFd bound_ipv4(std::optional<int> backlog) {
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const auto a = loopback(0);
  EXPECT_EQ(bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  // Without a backlog the socket is bound but not listening, so connections to its port are
  // refused at once.
  if (backlog) {
    EXPECT_EQ(listen(fd.get(), *backlog), 0);
  }
  return fd;
}

// Connects to `port` without waiting long; true when established.
bool quick_connect(std::uint16_t port, std::vector<UniqueFd>& keep) {
  // Non-blocking, so connect returns EINPROGRESS instead of blocking when no answer comes; poll
  // then waits up to 100 ms for writability, and POLLERR or POLLHUP counts as not established.
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const auto a = loopback(port);
  const int r = connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
  bool established = r == 0;
  if (r != 0 && errno == EINPROGRESS) {
    pollfd p{fd.get(), POLLOUT, 0};
    established = poll(&p, 1, 100) == 1 && !(p.revents & (POLLERR | POLLHUP));
  }
  // Every socket is kept, failed or not, so the connections that succeeded stay open and go on
  // filling the accept queue.
  keep.push_back(std::move(fd));
  return established;
}

// A listener that takes no more connections: its accept queue is full, so new
// handshakes go unanswered.
struct FullQueue {
  // A backlog of 0 and no accept calls: connecting stops at the first attempt not established
  // within 100 ms, or at 16, and the queue stays full for as long as this object lives.
  UniqueFd listener = bound_ipv4(0);
  std::vector<UniqueFd> clients;
  FullQueue() {
    while (clients.size() < 16 && quick_connect(port_of(listener.get()), clients)) {
    }
  }
};

struct Timed {
  bool ready;
  std::chrono::milliseconds took;
};

// Times one probe on the steady clock, which wall-clock changes do not affect, in whole
// milliseconds.
Timed timed_probe(std::uint16_t port) {
  const auto start = Clock::now();
  const bool ready = quilm::probe(port);
  return {ready, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
}

// A refusal and an IPv6-only listener both answer false within 100 ms, while a full accept queue
// answers false only after 400 to 500 ms. So the probe tries IPv4 loopback alone and gives up
// after a budget of about 400 ms when no handshake completes.
TEST(Probe, AnswersByWhatListensOnTheLoopbackPort) {
  struct Case {
    const char* name;
    std::function<UniqueFd(std::uint16_t&)> listener;  // sets the port to probe
    bool ready;
    std::chrono::milliseconds at_least, at_most;
  };
  FullQueue full;
  const Case cases[] = {
      {"refused: bound, not listening",
       [](std::uint16_t& port) {
         auto fd = bound_ipv4(std::nullopt);
         port = port_of(fd.get());
         return fd;
       },
       false, 0ms, 100ms},
      {"accepting",
       [](std::uint16_t& port) {
         auto fd = bound_ipv4(8);
         port = port_of(fd.get());
         return fd;
       },
       true, 0ms, 100ms},
      {"accept queue full",
       [&](std::uint16_t& port) {
         port = port_of(full.listener.get());
         return UniqueFd();
       },
       false, 400ms, 500ms},
      {"IPv6 only",
       [](std::uint16_t& port) {
         UniqueFd fd(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
         int on = 1;
         setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
         sockaddr_in6 a{};
         a.sin6_family = AF_INET6;
         a.sin6_addr = in6addr_loopback;
         EXPECT_EQ(bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
         EXPECT_EQ(listen(fd.get(), 8), 0);
         port = port_of(fd.get());
         return fd;
       },
       false, 0ms, 100ms},
  };
  // Guards the full-queue case: without one established client the queue may not be full, and that
  // case would test nothing.
  ASSERT_GE(full.clients.size(), 1u);
  for (const auto& c : cases) {
    std::uint16_t port = 0;
    // The returned socket is held until the end of the iteration, so the listener exists while it
    // is probed.
    UniqueFd held = c.listener(port);
    const Timed result = timed_probe(port);
    EXPECT_EQ(result.ready, c.ready) << c.name;
    EXPECT_GE(result.took, c.at_least) << c.name;
    EXPECT_LE(result.took, c.at_most) << c.name;
  }
}

TEST(Probe, ListenerSeesAConnectionClosedWithoutData) {
  UniqueFd listener = bound_ipv4(8);
  // A successful probe connects and closes without writing; accepting afterwards and reading one
  // byte returns 0, end of stream.
  ASSERT_TRUE(quilm::probe(port_of(listener.get())));
  UniqueFd accepted(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(accepted);
  char byte;
  EXPECT_EQ(recv(accepted.get(), &byte, 1, 0), 0) << "expected end of stream, no data";
}

TEST(Probe, SocketIsClosedAfterEveryProbe) {
  UniqueFd listener = bound_ipv4(8);
  FullQueue full;
  // dup returns the lowest free descriptor; a socket leaked by either probe would take that
  // number, and the later dup would return a different one.
  const int before = dup(0);
  close(before);
  quilm::probe(port_of(listener.get()));
  quilm::probe(port_of(full.listener.get()));
  const int after = dup(0);
  close(after);
  EXPECT_EQ(after, before) << "a probe leaked its socket";
}

TEST(Probe, ATimedOutProbeLastsItsBudgetAndNoMore) {
  // The fastest of a few runs: one busy moment cannot make them all slow.
  FullQueue full;
  // Starting at one hour means the first run always becomes the fastest.
  std::chrono::milliseconds fastest = 1h;
  for (int run = 0; run < 3; ++run) {
    const Timed result = timed_probe(port_of(full.listener.get()));
    EXPECT_FALSE(result.ready);
    EXPECT_GE(result.took, 400ms);
    fastest = std::min(fastest, result.took);
  }
  EXPECT_LT(fastest, 440ms);
}

// The timer interrupts the wait four times; the budget must be measured against a deadline, since
// restarting after the signal at 360 ms would end at 360 + 400 = 760 ms.
TEST(Probe, SignalsDuringTheWaitDoNotRestartTheBudget) {
  FullQueue full;
  Timed result{};
  int delivered = 0;
  {
    test_support::InterruptingTimer timer(90ms, 4);  // at 90, 180, 270 and 360 ms
    result = timed_probe(port_of(full.listener.get()));
    delivered = timer.delivered();
  }
  EXPECT_FALSE(result.ready);
  EXPECT_EQ(delivered, 4);
  EXPECT_GE(result.took, 400ms);
  EXPECT_LE(result.took, 500ms);  // restarting after the last signal would take 760 ms
}

// What wait_for_backend did, in order: 'p' for a probe, 's' for a pause.
struct WaitTrace {
  std::string steps;
  std::vector<std::chrono::nanoseconds> pauses;
};

// The fake probe succeeds on call number answers_at, and never when it is 0 because the count
// starts at 1. The fake pause records its delay without sleeping, so a full 120-probe run costs no
// time.
WaitTrace trace_wait(int answers_at) {
  WaitTrace trace;
  int probes = 0;
  quilm::wait_for_backend(
      [&] {
        trace.steps += 'p';
        return ++probes == answers_at;
      },
      [&](std::chrono::nanoseconds delay) {
        trace.steps += 's';
        trace.pauses.push_back(delay);
      });
  return trace;
}

// Builds the expected trace, for example 3 probes and 2 pauses give "pspsp".
std::string alternating(int probes, int pauses) {
  std::string steps;
  for (int i = 0; i < probes; ++i) {
    steps += 'p';
    if (i < pauses) steps += 's';
  }
  return steps;
}

// The limit is 120 probes with a 250 ms pause after each failure. A run that never succeeds also
// pauses after its last failure, so it shows 120 pauses, not 119.
TEST(WaitForBackend, ProbesUpToTheLimitWithAPauseAfterEachFailure) {
  const struct {
    const char* name;
    int answers_at;  // 0: never
    int probes, pauses;
  } cases[] = {
      {"answers at once", 1, 1, 0},
      {"answers at the third probe", 3, 3, 2},
      {"answers at the last probe", 120, 120, 119},
      {"never answers: the last failure is paused after too", 0, 120, 120},
  };
  for (const auto& c : cases) {
    const WaitTrace trace = trace_wait(c.answers_at);
    EXPECT_EQ(trace.steps, alternating(c.probes, c.pauses)) << c.name;
    const std::vector<std::chrono::nanoseconds> expected(c.pauses, 250ms);
    EXPECT_EQ(trace.pauses, expected) << c.name;
  }
}

// Uses the real pause_for while signals arrive every 70 ms. Each gap between probes must still be
// at least 250 ms, and the shortest below 280 ms shows that interruptions do not stretch a pause
// much either.
TEST(WaitForBackend, RealPausesLastTheirFullIntervalThroughSignals) {
  std::vector<Clock::time_point> probed;
  constexpr int kAnswersAt = 5;
  int delivered = 0;
  {
    test_support::InterruptingTimer timer(70ms, 12);  // several per pause
    quilm::wait_for_backend(
        [&] {
          probed.push_back(Clock::now());
          return probed.size() == kAnswersAt;
        },
        quilm::pause_for);
    delivered = timer.delivered();
  }
  ASSERT_EQ(probed.size(), static_cast<std::size_t>(kAnswersAt));
  EXPECT_GE(delivered, 12);
  Clock::duration shortest = 1h;
  for (std::size_t i = 1; i < probed.size(); ++i) {
    EXPECT_GE(probed[i] - probed[i - 1], 250ms) << "pause " << i << " was cut short";
    shortest = std::min(shortest, probed[i] - probed[i - 1]);
  }
  EXPECT_LT(shortest, 280ms);  // the fastest pause shows the interval itself
}

}  // namespace
