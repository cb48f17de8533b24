// Times the readiness probe against a refused and a listening loopback port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/unique_fd.h"
#include "probe.h"

namespace {

using Clock = std::chrono::steady_clock;

platform::UniqueFd loopback_socket(bool listening) {
  platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (listening) listen(fd.get(), 4096);
  return fd;
}

// Reads back the port the kernel assigned at bind, in host byte order.
std::uint16_t port_of(const platform::UniqueFd& fd) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &size);
  return ntohs(a.sin_port);
}

// Median of `runs` probes, in microseconds; accepted connections are drained
// so the queue never fills.
double median_us(const platform::UniqueFd& target, bool listening, int runs) {
  std::vector<double> took;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const bool ready = quilm::probe(port_of(target));
    took.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (ready != listening) std::fprintf(stderr, "unexpected probe result\n");
    // The accepted descriptor lives in a temporary UniqueFd, so it is closed again on this same
    // line.
    if (listening) platform::UniqueFd(accept4(target.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }
  // With 1001 runs, index 500 is the median: nth_element places 500 values no greater before it
  // and 500 no smaller after it, and leaves the rest unsorted.
  std::nth_element(took.begin(), took.begin() + runs / 2, took.end());
  return took[runs / 2];
}

}  // namespace

int main() {
  constexpr int kRuns = 1001;
  const auto refused = loopback_socket(false);
  const auto listening = loopback_socket(true);
  std::printf("probe_refused_us %.1f\n", median_us(refused, false, kRuns));
  std::printf("probe_listening_us %.1f\n", median_us(listening, true, kRuns));
}
