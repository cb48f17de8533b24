#pragma once
// Process-ending failures. Every fatal report goes through here so that the
// exit status is the same everywhere.

#include <exception>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kFatalExitStatus = 101;

// Thrown where a failure must unwind to the entry point (releasing locks on the
// way, which poisons them). `report` is the exact text for standard error.
class FatalError : public std::exception {
 public:
  explicit FatalError(std::string report) : report_(std::move(report)) {}
  const char* what() const noexcept override { return report_.c_str(); }

 private:
  std::string report_;
};

// Writes `report` and a newline to standard error and exits with status 101.
[[noreturn]] void die(std::string_view report);

// Runs `body`; a FatalError (or any other exception) escaping it ends the
// process through die(). Used at every boundary where C code calls back into
// ours, since exceptions must not cross GLib frames.
template <class F>
void fatal_boundary(F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    die(e.what());
  } catch (...) {
    die("unknown fatal error");
  }
}

// Text of an errno value, e.g. "No such file or directory (os error 2)".
std::string os_error_text(int errnum);

}  // namespace platform
