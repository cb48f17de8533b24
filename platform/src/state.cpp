/*
 * Turns a type_info into a readable name through the C++ ABI demangler, falling back to the
 * mangled name.
 */
#include "platform/state.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace platform {

std::string type_name(const std::type_info& type) {
  int status = 0;
  // std::free releases the demangler's buffer.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled ? demangled.get() : type.name();
}

}  // namespace platform
