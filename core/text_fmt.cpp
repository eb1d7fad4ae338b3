#include "core/text_fmt.hpp"

#include <charconv>
#include <cmath>

#include "core/detail/text.hpp"

namespace core {
namespace {

// Shortest round-trip digits of |v| (finite) with the decimal exponent of the first digit:
// 0.0125 -> {"125", -2}.
struct Digits {
  std::string digits;
  int exp10 = 0;
};

template <class F>
Digits shortest_digits(F v) {
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  Digits d;
  const char* p = buf;
  for (; p != res.ptr && *p != 'e'; ++p)
    if (*p != '.') d.digits += *p;
  // "e+05" -> 5, "e-07" -> -7
  ++p;
  const bool negative = *p == '-';
  std::from_chars(p + 1, res.ptr, d.exp10);
  if (negative) d.exp10 = -d.exp10;
  return d;
}

void append_plain(std::string& out, const Digits& d) {
  const int n = static_cast<int>(d.digits.size());
  if (d.exp10 >= n - 1) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.exp10 - (n - 1)), '0');
  } else if (d.exp10 >= 0) {
    out.append(d.digits, 0, static_cast<std::size_t>(d.exp10 + 1));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(d.exp10 + 1));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exp10 - 1), '0');
    out += d.digits;
  }
}

// Plain decimal with ".0" for integral values; exponent form ("1e16", "1.5e-7") outside
// [1e-5, 1e16), where plain text would be long.
template <class F>
void append_float_with_point(std::string& out, F v) {
  if (std::signbit(v)) out += '-';
  const Digits d = shortest_digits(v);
  if (v == F(0) || (d.exp10 >= -5 && d.exp10 < 16)) {
    const std::size_t start = out.size();
    append_plain(out, d);
    if (out.find('.', start) == std::string::npos) out += ".0";
    return;
  }
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'e';
  out += std::to_string(d.exp10);
}

template <class F>
bool append_non_finite(std::string& out, F v) {
  if (std::isnan(v)) out += "NaN";
  else if (std::isinf(v)) out += v < 0 ? "-inf" : "inf";
  else return false;
  return true;
}

template <class F>
std::string shortest(F v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

template <class F>
void display_float(std::string& out, F v) {
  if (append_non_finite(out, v)) return;
  if (std::signbit(v)) out += '-';
  append_plain(out, shortest_digits(v));
}

template <class F>
void debug_float(std::string& out, F v) {
  if (append_non_finite(out, v)) return;
  append_float_with_point(out, v);
}

void append_hex_escape(std::string& out, const char* prefix, unsigned value, bool braces) {
  out += prefix;
  if (braces) out += '{';
  out += braces ? fmt::format("{:x}", value) : fmt::format("{:02x}", value);
  if (braces) out += '}';
}

}  // namespace

std::string to_shortest(float v) { return shortest(v); }
std::string to_shortest(double v) { return shortest(v); }

std::string json_float(double v) {
  if (!std::isfinite(v)) return "null";
  std::string out;
  append_float_with_point(out, v);
  return out;
}

void append_display_float(std::string& out, float v) { display_float(out, v); }
void append_display_float(std::string& out, double v) { display_float(out, v); }
void append_debug_float(std::string& out, float v) { debug_float(out, v); }
void append_debug_float(std::string& out, double v) { debug_float(out, v); }

void append_debug_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const auto cp = detail::decode_utf8(text, pos);
    if (!cp) {
      for (std::size_t i = start; i < pos; ++i)
        append_hex_escape(out, "\\x", static_cast<unsigned char>(text[i]), false);
      continue;
    }
    switch (*cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (*cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F))
          append_hex_escape(out, "\\u", static_cast<unsigned>(*cp), true);
        else
          out.append(text, start, pos - start);
    }
  }
  out += '"';
}

}  // namespace core
