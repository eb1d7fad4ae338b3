#pragma once
// Printing numbers and values. Three float forms:
//   to_shortest  std::to_chars shortest round-trip text, verbatim ("1e+16", "nan");
//   json_float   evidence JSON: shortest digits, integral values keep ".0", exponent only below
//                1e-5 or from 1e16 on ("1e16", "1.5e-7"), non-finite -> "null";
//   display(x)   template and log text: shortest digits, never an exponent, no ".0" (-30),
//                "NaN", "inf", "-inf"; "{:.2}" gives fixed decimals, correctly rounded.
// and debug(x), the debug form of values: "Vec3(1.0, 2.0, 3.0)", "Some(Red)", "[(Red, Healer)]",
// quoted strings, floats with ".0". Own types join in through their fmt::formatter (enums print
// their variant name; structs use DebugStruct).
#include <fmt/format.h>

#include <cmath>
#include <concepts>
#include <cstddef>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/num.hpp"
#include "engine/base/math.hpp"

namespace core {

std::string to_shortest(float v);
std::string to_shortest(double v);

// f32 values are widened first, so 0.2f prints 0.20000000298023224.
std::string json_float(double v);
inline std::string json_float(float v) { return json_float(static_cast<double>(v)); }

// Appends the text forms; the string forms above and the formatters below are built on these.
void append_display_float(std::string& out, float v);
void append_display_float(std::string& out, double v);
void append_debug_float(std::string& out, float v);
void append_debug_float(std::string& out, double v);
// "\"a\\nb\"": quotes, backslash escapes for \" \\ \n \r \t \0, \u{1b} for other controls, \xff for
// bytes that are not UTF-8.
void append_debug_string(std::string& out, std::string_view text);

template <Float F>
struct Displayed {
  F value;
};
template <Float F>
Displayed<F> display(F v) {
  return {v};
}

template <class T>
struct Debugged {
  const T& value;
};
template <class T>
Debugged<T> debug(const T& v) {
  return {v};
}

// Base for formatters of own types printed in debug form: accepts only the empty spec.
struct DebugFormatter {
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it != '}') throw fmt::format_error("debug forms take no format spec");
    return it;
  }
};

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
concept TupleLike = requires { std::tuple_size<T>::value; } && !std::ranges::range<T>;

template <class T>
concept GlmVec =
    requires { typename T::value_type; } &&
    std::same_as<T, glm::vec<T::length(), typename T::value_type, glm::defaultp>>;

template <class T>
constexpr std::string_view glm_prefix() {
  using V = typename T::value_type;
  if constexpr (std::same_as<V, float>) return "Vec";
  else if constexpr (std::same_as<V, double>) return "DVec";
  else if constexpr (std::same_as<V, int>) return "IVec";
  else if constexpr (std::same_as<V, unsigned>) return "UVec";
  else return "BVec";
}

inline fmt::appender put(fmt::appender out, std::string_view s) {
  return std::copy(s.begin(), s.end(), out);
}

}  // namespace detail

template <class T>
fmt::appender write_debug(fmt::appender out, const T& v);

// Writes "Name { a: 1, b: Some(2.0) }" ("Name" alone without fields).
class DebugStruct {
 public:
  DebugStruct(fmt::appender out, std::string_view name) : out_(detail::put(out, name)) {}
  template <class T>
  DebugStruct& field(std::string_view name, const T& value) {
    out_ = detail::put(out_, any_ ? ", " : " { ");
    any_ = true;
    out_ = detail::put(out_, name);
    out_ = detail::put(out_, ": ");
    out_ = write_debug(out_, value);
    return *this;
  }
  fmt::appender finish() { return any_ ? detail::put(out_, " }") : out_; }

 private:
  fmt::appender out_;
  bool any_ = false;
};

template <class T>
fmt::appender write_debug(fmt::appender out, const T& v) {
  if constexpr (std::same_as<T, bool>) {
    return detail::put(out, v ? "true" : "false");
  } else if constexpr (std::same_as<T, char>) {
    std::string quoted;
    append_debug_string(quoted, std::string_view(&v, 1));
    std::string body = quoted.substr(1, quoted.size() - 2);
    if (v == '"') body = "\"";
    if (v == '\'') body = "\\'";
    return detail::put(out, "'" + body + "'");
  } else if constexpr (std::is_integral_v<T>) {
    return fmt::format_to(out, "{}", v);
  } else if constexpr (Float<T>) {
    std::string s;
    append_debug_float(s, v);
    return detail::put(out, s);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    std::string s;
    append_debug_string(s, std::string_view(v));
    return detail::put(out, s);
  } else if constexpr (std::same_as<T, std::nullopt_t>) {
    return detail::put(out, "None");
  } else if constexpr (detail::is_optional<T>::value) {
    if (!v) return detail::put(out, "None");
    out = detail::put(out, "Some(");
    out = write_debug(out, *v);
    return detail::put(out, ")");
  } else if constexpr (std::same_as<T, engine::Quat>) {
    return write_debug(detail::put(out, "Quat"), std::tuple{v.x, v.y, v.z, v.w});
  } else if constexpr (detail::GlmVec<T>) {
    out = detail::put(out, detail::glm_prefix<T>());
    out = fmt::format_to(out, "{}(", T::length());
    for (int i = 0; i < T::length(); ++i) {
      if (i > 0) out = detail::put(out, ", ");
      out = write_debug(out, v[i]);
    }
    return detail::put(out, ")");
  } else if constexpr (detail::TupleLike<T>) {
    out = detail::put(out, "(");
    std::apply(
        [&](const auto&... items) {
          std::size_t i = 0;
          ((out = write_debug(i++ > 0 ? detail::put(out, ", ") : out, items)), ...);
        },
        v);
    return detail::put(out, std::tuple_size_v<T> == 1 ? ",)" : ")");
  } else if constexpr (std::ranges::input_range<const T>) {
    out = detail::put(out, "[");
    bool first = true;
    for (const auto& item : v) {
      if (!first) out = detail::put(out, ", ");
      first = false;
      out = write_debug(out, item);
    }
    return detail::put(out, "]");
  } else {
    static_assert(fmt::is_formattable<T>::value,
                  "give this type a fmt::formatter (DebugFormatter + DebugStruct for structs)");
    return fmt::format_to(out, "{}", v);
  }
}

}  // namespace core

template <core::Float F>
struct fmt::formatter<core::Displayed<F>> {
  int precision = -1;

  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '.') {
      ++it;
      int p = 0;
      bool any = false;
      for (; it != ctx.end() && *it >= '0' && *it <= '9'; ++it) {
        p = p * 10 + (*it - '0');
        any = true;
        if (p > 100) throw fmt::format_error("display precision above 100");
      }
      if (!any) throw fmt::format_error("display precision needs digits");
      precision = p;
    }
    if (it != ctx.end() && *it != '}') throw fmt::format_error("display takes only \".N\"");
    return it;
  }

  auto format(core::Displayed<F> d, fmt::format_context& ctx) const {
    if (precision >= 0 && std::isfinite(d.value))
      return fmt::format_to(ctx.out(), "{:.{}f}", d.value, precision);
    std::string s;
    core::append_display_float(s, d.value);
    return core::detail::put(ctx.out(), s);
  }
};

template <class T>
struct fmt::formatter<core::Debugged<T>> : core::DebugFormatter {
  auto format(const core::Debugged<T>& d, fmt::format_context& ctx) const {
    return core::write_debug(ctx.out(), d.value);
  }
};
