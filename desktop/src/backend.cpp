#include "backend.h"

namespace quilm {

void stop_backend(ChildProcess) {}

}  // namespace quilm
