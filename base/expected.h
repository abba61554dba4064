// A value or the error that prevented it, for functions that report failure by
// returning it rather than throwing. The member names are std::expected's (C++23),
// which GCC 12 does not offer in C++20 mode, so code reads the same once it does.
//
//   Expected<Statement, Error> prepare(...);
//   auto statement = prepare(db, sql);
//   if (!statement) return statement.error();
//   statement->step();
//
// One difference from std::expected, kept so error paths read as plainly as
// success paths: an error converts implicitly (`return Error{"..."};`) when it
// could not be taken for a value, that is when E does not convert to T. When it
// could (Expected<std::string, std::string>), write `return unexpected(text);`.
#pragma once

#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavlin_base {

// An error wrapped so that it cannot be mistaken for a value.
template <typename E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <typename E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

template <typename T, typename E>
class [[nodiscard]] Expected {
  // An error may convert implicitly only when it cannot also be read as a value.
  template <typename U>
  static constexpr bool kErrorLike = std::is_convertible_v<U, E> && !std::is_convertible_v<U, T> &&
                                     !std::is_same_v<std::decay_t<U>, Expected>;

 public:
  using value_type = T;
  using error_type = E;

  Expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
  Expected(const T& value) : v_(std::in_place_index<0>, value) {}
  Expected(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <typename U>
  requires(!std::is_same_v<std::decay_t<U>, T> && !std::is_same_v<std::decay_t<U>, Expected> &&
           !kErrorLike<U> && std::is_constructible_v<T, U&&>) Expected(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <typename U>
  requires kErrorLike<U> Expected(U&& error) : v_(std::in_place_index<1>, std::forward<U>(error)) {}
  template <typename G>
  Expected(Unexpected<G> error) : v_(std::in_place_index<1>, std::move(error).error()) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // Reading the value of an error (or the error of a value) is a programming
  // fault; std::get stops it with an exception rather than reading garbage.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }
  template <typename U>
  T value_or(U&& fallback) && {
    return has_value() ? std::move(*this).value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> v_;
};

// Success or the error: for functions that return nothing else.
template <typename E>
class [[nodiscard]] Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Expected() = default;
  template <typename U>
  requires(std::is_convertible_v<U, E> && !std::is_same_v<std::decay_t<U>, Expected>)
      Expected(U&& error)
      : error_(std::forward<U>(error)) {}
  template <typename G>
  Expected(Unexpected<G> error) : error_(std::move(error).error()) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const {
    if (error_) throw std::bad_variant_access();
  }
  E& error() & { return *error_; }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

// The result of a function that returns nothing but whether it worked.
template <typename E = std::error_code>
using Status = Expected<void, E>;

}  // namespace tavlin_base
