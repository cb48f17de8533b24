#include "backend.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "pause.h"

namespace quilm {
namespace {

// Through the process descriptor when there is one, so that a recycled id
// can never be hit.
void kill_child(const ChildProcess& child) {
  if (child.pidfd) {
    syscall(SYS_pidfd_send_signal, child.pidfd.get(), SIGKILL, nullptr, 0);
  } else {
    kill(child.pid, SIGKILL);
  }
}

void reap(ChildProcess& child) {
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child.pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited == child.pid) child.exit_status = status;
}

}  // namespace

void stop_backend(ChildProcess child) {
  if (child.pid <= 0) return;  // never signal "every process" or our own group
  kill(-child.pid, SIGTERM);
  pause_for(STOP_GRACE_PERIOD);
  kill(-child.pid, SIGKILL);
  if (!child.exit_status) kill_child(child);
  child.stdin_pipe.reset();
  if (!child.exit_status) reap(child);
}

}  // namespace quilm
