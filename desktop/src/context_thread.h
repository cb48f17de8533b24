#pragma once
// Running one piece of work on a thread of its own with a fixed stack size.

#include <cstddef>
#include <functional>

#include "platform/result.h"

namespace quilm {

struct ThreadFailure {
  enum class Stage { create, join };
  Stage stage;
  int error;  // errno value
};

// Runs `body` on a new thread with exactly `stack_bytes` of stack, named
// `name`, and waits for it.
platform::Expected<void, ThreadFailure> run_on_thread(std::size_t stack_bytes, const char* name,
                                                 std::function<void()> body);

}  // namespace quilm
