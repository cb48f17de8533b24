#pragma once
// Errors as values: a failed operation carries the text that the user or the
// page will eventually see.

#include <expected>
#include <string>
#include <utility>

namespace platform {

struct Error {
  std::string text;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected<Error>(Error{std::move(text)});
}

}  // namespace platform
