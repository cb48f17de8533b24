// Asks for more memory than any machine has, through the shell's allocator.

#include <cstddef>
#include <cstdio>

int main() {
  volatile std::size_t huge = std::size_t{1} << 60;
  char* p = new char[huge];
  std::printf("allocated %p\n", static_cast<void*>(p));
  return 0;
}
