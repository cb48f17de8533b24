/*
 * Starts one pthread with a chosen stack size and name, runs a std::function on it and joins it
 * before returning, reporting which stage failed together with its error number.
 */
#include "context_thread.h"

#include <pthread.h>

namespace quilm {
namespace {

void* run_body(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

struct ThreadAttr {
  pthread_attr_t attr;
  ThreadAttr() { pthread_attr_init(&attr); }
  ~ThreadAttr() { pthread_attr_destroy(&attr); }
  ThreadAttr(const ThreadAttr&) = delete;
  ThreadAttr& operator=(const ThreadAttr&) = delete;
};

}  // namespace

platform::Expected<void, ThreadFailure> run_on_thread(std::size_t stack_bytes, const char* name,
                                                 std::function<void()> body) {
  ThreadAttr attr;
  if (int rc = pthread_attr_setstacksize(&attr.attr, stack_bytes); rc != 0) {
    return platform::Unexpected(ThreadFailure{ThreadFailure::Stage::create, rc});
  }
  pthread_t thread;
  // The thread reaches body through this pointer. The join below keeps run_on_thread, and so body,
  // alive until the thread has finished with it.
  if (int rc = pthread_create(&thread, &attr.attr, run_body, &body); rc != 0) {
    return platform::Unexpected(ThreadFailure{ThreadFailure::Stage::create, rc});
  }
  pthread_setname_np(thread, name);
  if (int rc = pthread_join(thread, nullptr); rc != 0) {
    return platform::Unexpected(ThreadFailure{ThreadFailure::Stage::join, rc});
  }
  return {};
}

}  // namespace quilm
