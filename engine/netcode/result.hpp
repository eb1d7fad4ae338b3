#pragma once
// A value or a printable error, for operations that fail with context (opening sockets, keys, tokens).
#include <string>
#include <utility>
#include <variant>

#include "engine/core/fatal.hpp"

namespace engine::netcode {

struct Error {
  std::string text;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() {
    ENGINE_CHECK(ok(), "net: value() of a failed result");
    return std::get<0>(v_);
  }
  const T& value() const {
    ENGINE_CHECK(ok(), "net: value() of a failed result");
    return std::get<0>(v_);
  }
  T* operator->() { return &value(); }
  T& operator*() { return value(); }
  const std::string& error() const {
    ENGINE_CHECK(!ok(), "net: error() of a successful result");
    return std::get<1>(v_).text;
  }

 private:
  std::variant<T, Error> v_;
};

}  // namespace engine::netcode
