// A small result type: either a value or an error text. Errors cross module
// edges as values; nothing in the shell throws for an expected failure. The
// base below every other part of skiff: the operating-system services and the
// core both return it, and it includes nothing of either.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace skiff {

struct Error {
  std::string message;
};

// A value or an error. The constructors are implicit so that a function returns
// either one as it is: `return value;`, `return make_error(...);`.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}
  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

}  // namespace skiff
