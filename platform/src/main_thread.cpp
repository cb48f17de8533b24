#include <thread>

#include "internal.h"
#include "platform/fatal.h"

namespace platform {
namespace {

// GTK is initialised on the thread that builds the application; that thread is
// the main thread for the rest of the process. Set once, read only.
std::thread::id& gtk_thread() {
  static std::thread::id id;
  return id;
}

}  // namespace

void mark_main_thread() { gtk_thread() = std::this_thread::get_id(); }

void assert_main_thread(const char* where) {
  if (std::this_thread::get_id() != gtk_thread()) {
    die(std::string(where) + " must run on the main thread");
  }
}

}  // namespace platform
