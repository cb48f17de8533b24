// Running out of memory ends the process at once with the size it asked for,
// instead of an exception that nothing here could handle.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void allocation_failed(std::size_t size) {
  char report[96];
  const int n = std::snprintf(report, sizeof report, "memory allocation of %zu bytes failed\n", size);
  if (n > 0) (void)!write(STDERR_FILENO, report, static_cast<std::size_t>(n));
  std::abort();
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  allocation_failed(size);
}

void* operator new[](std::size_t size) { return ::operator new(size); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
