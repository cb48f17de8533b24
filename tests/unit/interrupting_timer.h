#pragma once
// Interrupts the calling thread with a caught signal at a steady rate, so that
// the blocking calls under test return EINTR part-way through.

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace test_support {

class InterruptingTimer {
 public:
  // Delivers SIGUSR1, caught without SA_RESTART, every `period`, `ticks` times.
  InterruptingTimer(std::chrono::milliseconds period, int ticks) {
    State& s = state();
    s.delivered = 0;
    s.limit = ticks;
    struct sigaction action{};
    action.sa_handler = on_tick;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR
    EXPECT_EQ(sigaction(SIGUSR1, &action, &previous_), 0);

    sigevent to_this_thread{};
    to_this_thread.sigev_notify = SIGEV_THREAD_ID;
    to_this_thread.sigev_signo = SIGUSR1;
    to_this_thread._sigev_un._tid = gettid();
    EXPECT_EQ(timer_create(CLOCK_MONOTONIC, &to_this_thread, &s.timer), 0);
    const auto ns = std::chrono::nanoseconds(period).count();
    const timespec every{ns / 1'000'000'000, ns % 1'000'000'000};
    const itimerspec schedule{every, every};
    timer_settime(s.timer, 0, &schedule, nullptr);
  }
  ~InterruptingTimer() {
    timer_delete(state().timer);
    sigaction(SIGUSR1, &previous_, nullptr);
  }
  InterruptingTimer(const InterruptingTimer&) = delete;
  InterruptingTimer& operator=(const InterruptingTimer&) = delete;

  // How many signals the thread has handled so far.
  int delivered() const { return state().delivered; }

 private:
  // The handler can reach nothing but static storage; one timer runs at a time.
  struct State {
    timer_t timer{};
    std::atomic<int> delivered{0};
    int limit = 0;
  };
  static State& state() {
    static State s;
    return s;
  }
  static void on_tick(int) {
    State& s = state();
    if (++s.delivered == s.limit) {
      const itimerspec stop{};
      timer_settime(s.timer, 0, &stop, nullptr);
    }
  }

  struct sigaction previous_{};
};

}  // namespace test_support
