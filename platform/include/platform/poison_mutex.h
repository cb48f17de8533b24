#pragma once
// A mutex around a value that remembers a fatal failure while it was held:
// once a holder unwinds with an exception, the value may be half-changed, so
// every later lock() is itself fatal.

#include <exception>
#include <mutex>
#include <string>

#include "platform/fatal.h"

namespace platform {

template <class T>
class PoisonMutex {
 public:
  class Guard {
   public:
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    ~Guard() {
      if (std::uncaught_exceptions() > entry_exceptions_) owner_->poisoned_ = true;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex* owner) : owner_(owner), lock_(owner->mutex_) {
      if (owner_->poisoned_) {
        throw FatalError("called `lock()` on a poisoned mutex: a previous holder failed");
      }
    }
    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int entry_exceptions_ = std::uncaught_exceptions();
  };

  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}

  // Locks; throws FatalError when a previous holder unwound.
  Guard lock() { return Guard(this); }

  bool poisoned() const { return poisoned_; }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace platform
