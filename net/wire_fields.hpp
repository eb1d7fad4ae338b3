#pragma once
// Field lists of the records that travel: WireFields<T>::members holds member pointers in wire
// order. Both encodings (compact and message) walk a record through its list, so the order is
// written down once per record. A list may add `static bool valid(const T&)`: a decoded value it
// refuses fails the decoder as an invalid value.
//
//   template <> struct WireFields<sim::DamageDice> {
//     static constexpr std::tuple members{&sim::DamageDice::sides, &sim::DamageDice::count, ...};
//   };
#include <tuple>
#include <type_traits>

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

}  // namespace brindlemar::net
