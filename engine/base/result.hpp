#pragma once
// A value or an error, for operations whose failure the caller reports and then carries on.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "engine/base/fatal.hpp"

namespace engine {

// A failure described for people (logs, the player), with its context in the text.
struct Error {
  std::string text;
};

template <typename E>
struct Failure {
  E error;
};

template <typename E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

template <typename T, typename E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit like a value
  template <typename F>
  Result(Failure<F> f) : v_(std::in_place_index<1>, std::move(f.error)) {}  // NOLINT
  // An error converts too, when it cannot be mistaken for a value.
  template <typename F>
    requires(std::is_same_v<std::decay_t<F>, E> && !std::is_convertible_v<F, T>)
  Result(F&& error) : v_(std::in_place_index<1>, std::forward<F>(error)) {}  // NOLINT

  bool has_value() const { return v_.index() == 0; }
  bool ok() const { return has_value(); }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    check();
    return std::get<0>(v_);
  }
  const T& value() const& {
    check();
    return std::get<0>(v_);
  }
  T&& value() && {
    check();
    return std::get<0>(std::move(v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const {
    if (has_value()) fatal_invariant("error() asked of a result that holds a value");
    return std::get<1>(v_);
  }

 private:
  void check() const {
    if (!has_value()) fatal_invariant("value() asked of a result that holds an error");
  }
  std::variant<T, E> v_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <typename F>
  Result(Failure<F> f) : e_(std::move(f.error)) {}  // NOLINT
  Result(E error) : e_(std::move(error)) {}  // NOLINT

  bool has_value() const { return !e_.has_value(); }
  bool ok() const { return has_value(); }
  explicit operator bool() const { return has_value(); }
  const E& error() const {
    if (!e_) fatal_invariant("error() asked of a result that holds a value");
    return *e_;
  }

 private:
  std::optional<E> e_;
};

}  // namespace engine

template <>
struct fmt::formatter<engine::Error> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(const engine::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.text, ctx);
  }
};
