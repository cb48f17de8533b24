#pragma once
// Sleeping for a fixed time that signals cannot shorten.

#include <chrono>

namespace quilm {

// Sleeps for `delay` on the monotonic clock; an interrupted sleep resumes for
// the time that is left.
void pause_for(std::chrono::nanoseconds delay);

}  // namespace quilm
