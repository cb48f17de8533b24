#include "probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace quilm {
namespace {

using Clock = std::chrono::steady_clock;

bool set_non_blocking(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Poll's limit: what is left of the budget in whole milliseconds, at least 1.
int wait_limit_ms(Clock::duration left) {
  const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
  return whole < 1 ? 1 : static_cast<int>(whole);
}

// Waits for a connection under way to be established or to fail, against a
// budget that interrupted waits do not restart.
bool await_connection(int fd, std::chrono::milliseconds timeout) {
  const auto start = Clock::now();
  while (true) {
    const auto elapsed = Clock::now() - start;
    if (elapsed >= timeout) return false;
    pollfd entry{.fd = fd, .events = POLLOUT, .revents = 0};
    const int ready = poll(&entry, 1, wait_limit_ms(timeout - elapsed));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) continue;
    if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // Read the pending error to clear it; the connection failed whatever it says.
      int pending = 0;
      socklen_t size = sizeof pending;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size);
      return false;
    }
    return true;
  }
}

}  // namespace

bool probe(std::uint16_t port, std::chrono::milliseconds timeout) {
  platform::UniqueFd socket_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_fd) return false;
  if (!set_non_blocking(socket_fd.get(), true)) return false;
  const sockaddr_in address = loopback(port);
  const int connected =
      connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int connect_error = connected == 0 ? 0 : errno;
  if (!set_non_blocking(socket_fd.get(), false)) return false;
  if (connected == 0) return true;
  if (connect_error != EINPROGRESS) return false;
  return await_connection(socket_fd.get(), timeout);
}

bool backend_ready() { return probe(BACKEND_PORT); }

void wait_for_backend(const std::function<bool()>& ready,
                      const std::function<void(std::chrono::nanoseconds)>& pause) {
  for (int attempt = 0; attempt < READY_WAIT_ATTEMPTS; ++attempt) {
    if (ready()) return;
    pause(READY_WAIT_INTERVAL);
  }
}

}  // namespace quilm
