#pragma once
// The longest time the main loop went without serving a timer of the priority
// input events have: what a person at the window feels as a freeze.

#include <glib.h>

#include <algorithm>
#include <chrono>

namespace support {

class StallMeter {
 public:
  using Clock = std::chrono::steady_clock;

  StallMeter() : last_(Clock::now()) {
    source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, kTick, &StallMeter::tick, this, nullptr);
  }
  ~StallMeter() { g_source_remove(source_); }
  StallMeter(const StallMeter&) = delete;
  StallMeter& operator=(const StallMeter&) = delete;

  // The longest gap between two turns so far, the one still open included.
  std::chrono::milliseconds longest() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(longest_, Clock::now() - last_));
  }

  // Starts measuring afresh.
  void reset() {
    last_ = Clock::now();
    longest_ = {};
  }

 private:
  static constexpr guint kTick = 5;  // ms

  static gboolean tick(gpointer data) {
    auto* self = static_cast<StallMeter*>(data);
    const auto now = Clock::now();
    self->longest_ = std::max(self->longest_, now - self->last_);
    self->last_ = now;
    return G_SOURCE_CONTINUE;
  }

  guint source_ = 0;
  Clock::time_point last_;
  Clock::duration longest_{};
};

}  // namespace support
