#pragma once
// What the shell keeps about the CAD service: the process it launched, if any.

#include <sys/types.h>

#include <chrono>
#include <optional>

#include "platform/poison_mutex.h"
#include "platform/unique_fd.h"

namespace quilm {

// A launched child process. Releasing it closes its descriptors and nothing
// else: it sends no signal and does not wait. Until it is reaped its id, and
// the id of the group it leads, stay reserved for it.
struct ChildProcess {
  pid_t pid = -1;  // also its process group: the service leads its own group
  std::optional<int> exit_status;
  platform::UniqueFd stdin_pipe;
  platform::UniqueFd stdout_pipe;
  platform::UniqueFd stderr_pipe;
};

// Managed state: filled once by setup_hook, emptied once on the exit event.
struct Backend {
  platform::PoisonMutex<std::optional<ChildProcess>> child;
};

// How long the service group gets between SIGTERM and SIGKILL, always in full.
inline constexpr std::chrono::milliseconds STOP_GRACE_PERIOD{600};

// The stop sequence: SIGTERM to the group, a fixed 600 ms pause, SIGKILL to the
// group and to the child, then a blocking reap. Every error is ignored.
void stop_backend(ChildProcess child);

}  // namespace quilm
