/*
 * Turns a relative delay into a deadline on the monotonic clock and sleeps until that deadline,
 * retrying after each interruption.
 */
#include "pause.h"

#include <time.h>

#include <cerrno>

namespace quilm {
namespace {

timespec monotonic_after(std::chrono::nanoseconds delay) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto total =
      std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) + delay;
  // For example, 5 s and 900000000 ns plus 250 ms totals 6.15 s: tv_sec becomes 6 and tv_nsec
  // becomes 150000000.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(total);
  return timespec{.tv_sec = static_cast<time_t>(seconds.count()),
                  .tv_nsec = static_cast<long>((total - seconds).count())};
}

}  // namespace

void pause_for(std::chrono::nanoseconds delay) {
  // An absolute deadline makes resuming after a signal exact.
  const timespec deadline = monotonic_after(delay);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace quilm
