// What the process needs of the state its launcher left it in, put right
// before anything else runs.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "internal.h"

namespace platform {
namespace {

// A standard descriptor that the launcher closed would otherwise be taken by
// the next file the process opens, and fatal reports written to "standard
// error" would land in it. These stay open for the life of the process (and
// of the children that inherit them), so no owner closes them.
void open_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) return;
    // The lowest free number is this one, as every lower one is open.
    if (null != fd) {
      dup2(null, fd);
      ::close(null);
    }
  }
}

// An ignored SIGCHLD (or SA_NOCLDWAIT) survives exec, and with it the kernel
// reaps a child the moment it dies and frees its id for any other process to
// take, while the platform's owner of that child may still signal the id.
// At the default action a dead child stays a zombie until it is waited for.
void restore_default_sigchld() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGCHLD, &action, nullptr);
}

}  // namespace

void prepare_process() {
  open_closed_standard_descriptors();
  restore_default_sigchld();
  // Writing to a closed pipe must be an error value, not a signal.
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
