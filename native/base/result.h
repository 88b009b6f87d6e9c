#pragma once

// Errors as values. Every fallible operation of the native side returns a
// Result<T> (or a Status when it has nothing else to return); the error's
// message is a short lower-case phrase that may reach the page verbatim, and
// its code says what kind of failure it is.

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/error_code.h"

namespace zq {

/// A failure, described by a short lower-case phrase and its kind.
struct Error {
  std::string message;
  ErrorCode code = ErrorCode::kFailed;
};

/// Either a value of type T or an Error.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  /// The value; only valid when ok().
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }

  /// The error; only valid when !ok().
  const Error& error() const { return std::get<1>(v_); }
  const std::string& message() const { return error().message; }

 private:
  std::variant<T, Error> v_;
};

/// Success or an Error, for operations without a result.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }
  const std::string& message() const { return error_->message; }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace zq
