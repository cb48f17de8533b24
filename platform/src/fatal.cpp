/*
 * Ends the process with a report and turns OS error numbers into text.
 */
#include "platform/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

// "%.*s" prints exactly the view's bytes, since it need not be null-terminated.
void die(std::string_view report) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(report.size()), report.data());
  std::fflush(stderr);
  std::exit(kFatalExitStatus);
}

std::string os_error_text(int errnum) {
  char buffer[256];
  const char* text = strerror_r(errnum, buffer, sizeof buffer);  // GNU: may return a static text
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace platform
