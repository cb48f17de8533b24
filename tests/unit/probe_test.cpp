// The readiness probe against real sockets on the loopback interface.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "platform/unique_fd.h"
#include "probe.h"

namespace {

using namespace std::chrono_literals;
using platform::UniqueFd;
using Clock = std::chrono::steady_clock;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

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
  if (backlog) {
    EXPECT_EQ(listen(fd.get(), *backlog), 0);
  }
  return fd;
}

// Connects to `port` without waiting long; true when established.
bool quick_connect(std::uint16_t port, std::vector<UniqueFd>& keep) {
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const auto a = loopback(port);
  const int r = connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
  bool established = r == 0;
  if (r != 0 && errno == EINPROGRESS) {
    pollfd p{fd.get(), POLLOUT, 0};
    established = poll(&p, 1, 100) == 1 && !(p.revents & (POLLERR | POLLHUP));
  }
  keep.push_back(std::move(fd));
  return established;
}

// A listener that takes no more connections: its accept queue is full, so new
// handshakes go unanswered.
struct FullQueue {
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

Timed timed_probe(std::uint16_t port) {
  const auto start = Clock::now();
  const bool ready = quilm::probe(port);
  return {ready, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
}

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
  ASSERT_GE(full.clients.size(), 1u);
  for (const auto& c : cases) {
    std::uint16_t port = 0;
    UniqueFd held = c.listener(port);
    const Timed result = timed_probe(port);
    EXPECT_EQ(result.ready, c.ready) << c.name;
    EXPECT_GE(result.took, c.at_least) << c.name;
    EXPECT_LE(result.took, c.at_most) << c.name;
  }
}

TEST(Probe, ListenerSeesAConnectionClosedWithoutData) {
  UniqueFd listener = bound_ipv4(8);
  ASSERT_TRUE(quilm::probe(port_of(listener.get())));
  UniqueFd accepted(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(accepted);
  char byte;
  EXPECT_EQ(recv(accepted.get(), &byte, 1, 0), 0) << "expected end of stream, no data";
}

TEST(Probe, SocketIsClosedAfterEveryProbe) {
  UniqueFd listener = bound_ipv4(8);
  FullQueue full;
  const int before = dup(0);
  close(before);
  quilm::probe(port_of(listener.get()));
  quilm::probe(port_of(full.listener.get()));
  const int after = dup(0);
  close(after);
  EXPECT_EQ(after, before) << "a probe leaked its socket";
}

volatile sig_atomic_t g_interruptions = 0;
timer_t g_timer;  // read by the handler, which stops it after a few ticks

void count_interruption(int) {
  g_interruptions = g_interruptions + 1;
  if (g_interruptions == 4) {
    const itimerspec stop{};
    timer_settime(g_timer, 0, &stop, nullptr);
  }
}

TEST(Probe, SignalsDuringTheWaitDoNotRestartTheBudget) {
  FullQueue full;
  struct sigaction action{};
  action.sa_handler = count_interruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: poll returns EINTR
  struct sigaction previous{};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  sigevent to_this_thread{};
  to_this_thread.sigev_notify = SIGEV_THREAD_ID;
  to_this_thread.sigev_signo = SIGUSR1;
  to_this_thread._sigev_un._tid = gettid();
  ASSERT_EQ(timer_create(CLOCK_MONOTONIC, &to_this_thread, &g_timer), 0);
  const itimerspec every_90ms{{0, 90'000'000}, {0, 90'000'000}};
  g_interruptions = 0;
  timer_settime(g_timer, 0, &every_90ms, nullptr);

  const Timed result = timed_probe(port_of(full.listener.get()));
  timer_delete(g_timer);
  sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_FALSE(result.ready);
  EXPECT_EQ(g_interruptions, 4);  // at 90, 180, 270 and 360 ms
  EXPECT_GE(result.took, 400ms);
  EXPECT_LE(result.took, 500ms);  // restarting after the last signal would take 760 ms
}

}  // namespace
