#include "backend.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "pause.h"

namespace quilm {
namespace {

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
  // Unreaped until the wait below (SIGCHLD is at its default action, so the
  // kernel never reaps it for us), the id still names our child.
  if (!child.exit_status) kill(child.pid, SIGKILL);
  child.stdin_pipe.reset();
  if (!child.exit_status) reap(child);
}

}  // namespace quilm
