#pragma once
// Errors as values: a failed operation carries the text that the user or the
// page will eventually see.
//
// Always spell results through this header (Result, Expected, fail, Unexpected)
// rather than std::expected directly: the fuzzing build uses a compiler whose
// standard library lacks <expected>, and gets the small stand-in below.

#include <string>
#include <utility>

#if __has_include(<expected>)
#include <expected>
#endif

#if !defined(__cpp_lib_expected)
#include <optional>
#include <variant>
#endif

namespace platform {

#if defined(__cpp_lib_expected)

template <class E>
using Unexpected = std::unexpected<E>;
template <class T, class E>
using Expected = std::expected<T, E>;

#else

template <class E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}
  E& error() & { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};
template <class E>
Unexpected(E) -> Unexpected<E>;

template <class T, class E>
class Expected {
 public:
  Expected() : state_(std::in_place_index<0>) {}
  template <class U = T>
  Expected(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class G>
  Expected(Unexpected<G> u) : state_(std::in_place_index<1>, std::move(u).error()) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return std::get<0>(state_); }
  const T& operator*() const { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  E& error() { return std::get<1>(state_); }
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class Expected<void, E> {
 public:
  Expected() = default;
  template <class G>
  Expected(Unexpected<G> u) : error_(std::move(u).error()) {}

  bool has_value() const { return !error_; }
  explicit operator bool() const { return has_value(); }
  void operator*() const {}
  E& error() { return *error_; }
  const E& error() const { return *error_; }

 private:
  std::optional<E> error_;
};

#endif

struct Error {
  std::string text;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = Expected<T, Error>;

inline Unexpected<Error> fail(std::string text) { return Unexpected<Error>(Error{std::move(text)}); }

// Passes the error of a failed result on, e.g. `if (!r) return forward_error(r);`.
template <class R>
Unexpected<Error> forward_error(const R& failed) {
  return Unexpected<Error>(failed.error());
}

}  // namespace platform
