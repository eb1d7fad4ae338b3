#pragma once
// Field lists of the records that travel: WireFields<T>::members holds member pointers in wire
// order. Both encodings (compact and message) walk a record through its list, so the order is
// written down once per record. A list may add `static bool valid(const T&)`: a decoded value it
// refuses fails the decoder as an invalid value.
//
//   template <> struct WireFields<sim::DamageDice> {
//     static constexpr std::tuple members{&sim::DamageDice::sides, &sim::DamageDice::count, ...};
//   };
#include <cmath>
#include <optional>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

namespace brindlemar::net {

template <class T>
struct WireFields;

template <class T>
concept WireRecord = requires { WireFields<T>::members; };

// f(field) for every field of `self` (const or not), in wire order.
template <class T, class F>
void for_each_field(T& self, F&& f) {
  std::apply([&](auto... member) { (f(self.*member), ...); }, WireFields<std::remove_const_t<T>>::members);
}

template <class T>
bool wire_valid(const T& value) {
  if constexpr (requires { WireFields<T>::valid(value); }) {
    return WireFields<T>::valid(value);
  } else {
    return true;
  }
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};

// Every float reachable through records, options, sequences and variants is finite. Types the
// walk does not know (the model's own records) hold no float it checks.
template <class T>
bool all_finite(const T& value) {
  if constexpr (std::is_same_v<T, float>) {
    return std::isfinite(value);
  } else if constexpr (IsOptional<T>::value) {
    return !value || all_finite(*value);
  } else if constexpr (IsVector<T>::value) {
    for (const auto& e : value)
      if (!all_finite(e)) return false;
    return true;
  } else if constexpr (IsVariant<T>::value) {
    return std::visit([](const auto& alt) { return all_finite(alt); }, value);
  } else if constexpr (WireRecord<T>) {
    bool finite = true;
    for_each_field(value, [&](const auto& field) { finite = finite && all_finite(field); });
    return finite;
  } else {
    return true;
  }
}

}  // namespace brindlemar::net
