// SPDX-License-Identifier: MIT
// A value or the one-line message that says why there is none.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace duvoz::encode {

struct Failure {
  std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : error_(std::move(failure.message)) {}

  explicit operator bool() const { return value_.has_value(); }
  T &operator*() { return *value_; }
  const T &operator*() const { return *value_; }
  T *operator->() { return &*value_; }
  const T *operator->() const { return &*value_; }
  const std::string &error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

}  // namespace duvoz::encode
