/*
 * Result<T> keeps either the value or the error text in one variant, and it converts implicitly
 * from a T or from the Failure that fail() builds. Result<void> keeps only a flag and the text.
 * The accessors assert the matching state, so callers test ok() before they call value() or
 * error(). failure() copies the text so that a function with another value type can return it.
 */
#pragma once
// Every operation that can fail answers with its value or with one error text, never both.
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace cvn {

struct Failure {
  std::string text;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  // Both constructors are implicit so that `return value;` and `return fail(...)` convert
  // directly. The in-place index keeps them distinct even when T is std::string.
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : data_(std::in_place_index<1>, std::move(failure.text)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(data_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(data_);
  }
  // This overload moves the value out, as in `std::move(result).value()`.
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(data_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const {
    assert(!ok());
    return std::get<1>(data_);
  }
  // Passes this failure on to a caller with another value type.
  Failure failure() const { return Failure{error()}; }

 private:
  // Index 0 holds the value and index 1 holds the error text. ok() depends on this order.
  std::variant<T, std::string> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : error_(std::move(failure.text)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    assert(failed_);
    return error_;
  }
  Failure failure() const { return Failure{error_}; }

 private:
  std::string error_;
  bool failed_ = false;
};

// The successful Result<void>.
inline Result<void> ok() { return {}; }

}  // namespace cvn
