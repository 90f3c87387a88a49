/*
 * Carries either a result or an error in a variant whose index tells which: 0 for the value, 1 for
 * the error. A plain value converts to success, while an error has to be wrapped by unexpected()
 * first, so the two stay distinct even when T and E are the same type, such as std::string.
 */
#pragma once

// A small stand-in for C++23's std::expected: a value of T or an error of E. The program's
// operations return their failures as values; every caller looks at the result.

#include <cassert>
#include <concepts>
#include <type_traits>
#include <utility>
#include <variant>

namespace quenbar {

template <class E>
struct Unexpected {
  E error;
};

// An lvalue is copied into the wrapper and an rvalue moved; decay also turns a string literal into
// a const char*, from which the E of the result is then built.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  using error_type = E;

  // A default-constructed result is a success holding T{}, not an error.
  Expected() requires std::is_default_constructible_v<T> : storage_(std::in_place_index<0>) {}
  Expected(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
  template <class G>
  Expected(Unexpected<G> failure) : storage_(std::in_place_index<1>, std::move(failure.error)) {}

  bool has_value() const noexcept { return storage_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & {
    // With NDEBUG the assert is gone, and std::get throws std::bad_variant_access on the wrong
    // alternative.
    assert(has_value());
    return std::get<0>(storage_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(storage_);
  }
  // Returns a reference into this object and moves nothing itself; the value is taken when the
  // receiver constructs from it.
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(storage_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  E& error() & {
    assert(!has_value());
    return std::get<1>(storage_);
  }
  const E& error() const& {
    assert(!has_value());
    return std::get<1>(storage_);
  }
  E&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(storage_));
  }

  friend bool operator==(const Expected& a, const Expected& b) requires
      std::equality_comparable<T> && std::equality_comparable<E> {
    return a.storage_ == b.storage_;
  }

 private:
  std::variant<T, E> storage_;
};

// Success without a value.
struct Ok {};

template <class E>
using Status = Expected<Ok, E>;

}  // namespace quenbar
