#include "data/ron.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <vector>

namespace brindlemar::data {
namespace {

constexpr std::string_view kPrefix = "failed to parse RON content: ";

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_raw_ident_char(char c) { return is_ident_char(c) || c == '.' || c == '+' || c == '-'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int digit_value(char c, int base) {
  int v = 99;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

// Length of the valid UTF-8 sequence at `i`, or 0 when it is not one.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) n = 2, cp = b0 & 0x1F;
  else if ((b0 & 0xF0) == 0xE0) n = 3, cp = b0 & 0x0F;
  else if ((b0 & 0xF8) == 0xF0) n = 4, cp = b0 & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  const bool overlong = (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::uint32_t decode_utf8(std::string_view s, std::size_t i, std::size_t n) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::uint32_t cp = n == 1 ? b0 : n == 2 ? (b0 & 0x1Fu) : n == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  return cp;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// White space besides the ASCII four, as RON counts it.
bool is_unicode_space(std::uint32_t cp) {
  return cp == 0x0B || cp == 0x0C || cp == 0x85 || cp == 0x200E || cp == 0x200F || cp == 0x2028 ||
         cp == 0x2029;
}

std::string list_names(std::span<const std::string_view> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

}  // namespace

DataError::DataError(TextPosition start, TextPosition end, std::string description)
    : start_(start),
      end_(end),
      description_(std::move(description)),
      message_(fmt::format("{}{}:{}-{}:{}: {}", kPrefix, start.line, start.column, end.line, end.column,
                           description_)) {}

// ---------------------------------------------------------------------------------------------
// Positions and errors

TextPosition RonReader::position_of(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  TextPosition p;
  for (std::size_t i = 0; i < offset; ++i) {
    const char c = text_[i];
    if (c == '\n') {
      ++p.line;
      p.column = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++p.column;
    }
  }
  return p;
}

void RonReader::fail(std::size_t start, std::size_t end, std::string description) const {
  throw DataError(position_of(start), position_of(std::max(start, end)), std::move(description));
}

std::size_t RonReader::char_end(std::size_t offset) const {
  if (offset >= text_.size()) return text_.size();
  const std::size_t n = utf8_length(text_, offset);
  return offset + (n == 0 ? 1 : n);
}

std::string RonReader::describe_here() const {
  if (at_end()) return "the end of the text";
  if (at_ident()) return fmt::format("`{}`", text_.substr(pos_, ident_end(pos_) - pos_));
  return fmt::format("`{}`", text_.substr(pos_, char_end(pos_) - pos_));
}

void RonReader::fail_here(std::string description) const {
  if (at_end()) fail(pos_, pos_, fmt::format("{}, found the end of the text", description));
  const std::size_t end = at_ident() ? ident_end(pos_) : char_end(pos_);
  fail(pos_, end, fmt::format("{}, found {}", description, describe_here()));
}

void RonReader::enter(std::size_t at) {
  if (++depth_ > kMaxDepth)
    fail(at, char_end(at), fmt::format("nesting deeper than {} levels", kMaxDepth));
}

// ---------------------------------------------------------------------------------------------
// Construction, extensions, end

RonReader::RonReader(std::string_view text) : text_(text) {
  for (std::size_t i = 0; i < text_.size();) {
    const std::size_t n = utf8_length(text_, i);
    if (n == 0) fail(i, i + 1, "the text is not valid UTF-8");
    i += n;
  }
}

void RonReader::read_extensions() {
  for (;;) {
    skip_ws();
    if (peek() != '#') return;
    ++pos_;
    skip_ws();
    expect('!', "`!` of an inner attribute");
    skip_ws();
    expect('[', "`[`");
    skip_ws();
    std::size_t start = pos_;
    if (!at_ident()) fail_here("expected `enable`");
    const std::string_view attr = read_ident(&start);
    if (attr != "enable") fail(start, pos_, fmt::format("unknown attribute `{}`, expected `enable`", attr));
    skip_ws();
    expect('(', "`(`");
    bool any = false;
    for (;;) {
      skip_ws();
      if (peek() == ')' && any) break;
      if (!at_ident()) fail_here("expected an extension name");
      const std::string_view name = read_ident(&start);
      if (name == "unwrap_newtypes") ext_.unwrap_newtypes = true;
      else if (name == "implicit_some") ext_.implicit_some = true;
      else if (name == "unwrap_variant_newtypes") ext_.unwrap_variant_newtypes = true;
      else if (name == "explicit_struct_names") ext_.explicit_struct_names = true;
      else fail(start, pos_, fmt::format("unknown extension `{}`", name));
      any = true;
      skip_ws();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() != ')') fail_here("expected `,` or `)`");
    }
    ++pos_;
    skip_ws();
    expect(']', "`]`");
  }
}

void RonReader::expect_end() {
  skip_ws();
  if (!at_end()) fail(pos_, char_end(pos_), fmt::format("unexpected {} after the root record", describe_here()));
}

// ---------------------------------------------------------------------------------------------
// White space and comments

void RonReader::skip_ws() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++pos_;
    } else if (c == '/' && peek_at(pos_ + 1) == '/') {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    } else if (c == '/' && peek_at(pos_ + 1) == '*') {
      const std::size_t start = pos_;
      pos_ += 2;
      int open = 1;
      while (open > 0) {
        if (pos_ + 1 >= text_.size()) fail(start, start + 2, "unclosed block comment");
        if (text_[pos_] == '/' && text_[pos_ + 1] == '*') {
          open++;
          pos_ += 2;
        } else if (text_[pos_] == '*' && text_[pos_ + 1] == '/') {
          open--;
          pos_ += 2;
        } else {
          ++pos_;
        }
      }
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t n = utf8_length(text_, pos_);
      if (!is_unicode_space(decode_utf8(text_, pos_, n))) return;
      pos_ += n;
    } else if (c == '\x0B' || c == '\x0C') {
      ++pos_;
    } else {
      return;
    }
  }
}

void RonReader::expect(char c, std::string_view what) {
  if (peek() != c || at_end()) fail_here(fmt::format("expected {}", what));
  ++pos_;
}

// ---------------------------------------------------------------------------------------------
// Identifiers

bool RonReader::raw_ident_at(std::size_t o) const {
  return peek_at(o) == 'r' && peek_at(o + 1) == '#' && is_raw_ident_char(peek_at(o + 2));
}

bool RonReader::raw_string_at(std::size_t o) const {
  if (peek_at(o) != 'r') return false;
  std::size_t i = o + 1;
  while (peek_at(i) == '#') ++i;
  return peek_at(i) == '"';
}

bool RonReader::at_ident() const {
  if (at_end()) return false;
  if (raw_ident_at(pos_)) return true;
  if (raw_string_at(pos_)) return false;
  if (peek() == 'b' && (peek_at(pos_ + 1) == '"' || raw_string_at(pos_ + 1))) return false;
  return is_ident_start(peek());
}

std::size_t RonReader::ident_end(std::size_t from) const {
  if (raw_ident_at(from)) {
    std::size_t e = from + 2;
    while (e < text_.size() && is_raw_ident_char(text_[e])) ++e;
    return e;
  }
  std::size_t e = from;
  while (e < text_.size() && is_ident_char(text_[e])) ++e;
  return e;
}

std::string_view RonReader::read_ident(std::size_t* start) {
  const std::size_t s = pos_;
  const std::size_t e = ident_end(pos_);
  pos_ = e;
  if (start) *start = s;
  return raw_ident_at(s) ? text_.substr(s + 2, e - s - 2) : text_.substr(s, e - s);
}

// ---------------------------------------------------------------------------------------------
// Numbers

struct RonReader::Number {
  std::size_t start = 0;
  std::size_t end = 0;
  bool negative = false;
  bool is_float = false;
  bool is_inf = false;
  bool is_nan = false;
  int base = 10;
  std::string int_digits;   // underscores removed, no sign or prefix
  std::string frac_digits;  // floats only
  std::string exp_text;     // floats only: sign and digits of the exponent
};

RonReader::Number RonReader::read_number() {
  Number n;
  n.start = pos_;
  if (peek() == '+' || peek() == '-') {
    n.negative = peek() == '-';
    ++pos_;
  }
  auto bad = [&](std::string_view why) { fail(n.start, std::max(pos_, char_end(n.start)), std::string(why)); };
  auto keyword = [&](std::string_view word) {
    return text_.substr(pos_, word.size()) == word && !is_ident_char(peek_at(pos_ + word.size()));
  };
  if (keyword("inf") || keyword("NaN")) {
    n.is_float = true;
    n.is_inf = peek() == 'i';
    n.is_nan = !n.is_inf;
    pos_ += 3;
    n.end = pos_;
    return n;
  }
  auto digits = [&](int base, std::string& out) {
    // A digit must come first; underscores may follow anywhere.
    if (digit_value(peek(), base) < 0) return false;
    while (!at_end() && (digit_value(peek(), base) >= 0 || peek() == '_')) {
      if (peek() != '_') out += peek();
      ++pos_;
    }
    return true;
  };
  if (peek() == '0' && (peek_at(pos_ + 1) == 'x' || peek_at(pos_ + 1) == 'o' || peek_at(pos_ + 1) == 'b')) {
    const char p = peek_at(pos_ + 1);
    n.base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
    pos_ += 2;
    if (!digits(n.base, n.int_digits)) bad("a number prefix must be followed by a digit");
  } else {
    const bool has_int = digits(10, n.int_digits);
    if (peek() == '.' && (has_int || is_digit(peek_at(pos_ + 1)))) {
      n.is_float = true;
      ++pos_;
      digits(10, n.frac_digits);
    } else if (!has_int) {
      bad("expected a number");
    }
    if (peek() == 'e' || peek() == 'E') {
      n.is_float = true;
      ++pos_;
      if (peek() == '+' || peek() == '-') n.exp_text += text_[pos_++];
      bool any = false;
      while (!at_end() && (is_digit(peek()) || peek() == '_')) {
        if (peek() != '_') n.exp_text += peek(), any = true;
        ++pos_;
      }
      if (!any) bad("an exponent needs digits");
    }
  }
  if (!at_end() && (is_ident_char(peek()) || peek() == '.')) {
    pos_ = char_end(pos_);
    bad("malformed number");
  }
  n.end = pos_;
  return n;
}

float RonReader::read_f32() {
  skip_ws();
  if (!(is_digit(peek()) || peek() == '+' || peek() == '-' || peek() == '.' ||
        (at_ident() && (text_.substr(pos_, 3) == "inf" || text_.substr(pos_, 3) == "NaN"))))
    fail_here("expected a number");
  const Number n = read_number();
  float value = 0;
  if (n.is_nan) {
    value = std::numeric_limits<float>::quiet_NaN();
  } else if (n.is_inf) {
    value = std::numeric_limits<float>::infinity();
  } else if (n.base != 10) {
    std::uint64_t v = 0;
    for (char c : n.int_digits) {
      if (v > (std::numeric_limits<std::uint64_t>::max() >> 4)) fail(n.start, n.end, "number too large");
      v = v * static_cast<std::uint64_t>(n.base) + static_cast<std::uint64_t>(digit_value(c, n.base));
    }
    value = static_cast<float>(v);
  } else {
    // Decimal: parse the digits directly as a 32-bit float.
    std::string text = n.int_digits.empty() ? "0" : n.int_digits;
    if (n.is_float) {
      text += '.';
      text += n.frac_digits.empty() ? "0" : n.frac_digits;
      if (!n.exp_text.empty()) text += "e" + n.exp_text;
    }
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
      // Too large gives infinity, too small zero, as the usual float parsers do.
      long exp10 = 0;
      const std::string_view exp_digits = std::string_view(n.exp_text).substr(
          !n.exp_text.empty() && (n.exp_text[0] == '+' || n.exp_text[0] == '-') ? 1 : 0);
      for (char c : exp_digits) exp10 = std::min<long>(exp10 * 10 + (c - '0'), 100000);
      if (!n.exp_text.empty() && n.exp_text[0] == '-') exp10 = -exp10;
      const auto first = n.int_digits.find_first_not_of('0');
      if (first != std::string::npos) {
        exp10 += static_cast<long>(n.int_digits.size() - first);
      } else {
        const auto lead = n.frac_digits.find_first_not_of('0');
        exp10 -= static_cast<long>(lead == std::string::npos ? 0 : lead);
      }
      value = exp10 > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
      fail(n.start, n.end, "malformed number");
    }
  }
  return n.negative ? -value : value;
}

std::uint64_t RonReader::read_unsigned(std::uint64_t max, std::string_view width) {
  skip_ws();
  if (!(is_digit(peek()) || peek() == '+' || peek() == '-' || peek() == '.')) fail_here("expected an integer");
  const Number n = read_number();
  if (n.is_float) fail(n.start, n.end, fmt::format("expected an {} integer, found a float", width));
  if (n.negative) fail(n.start, n.end, fmt::format("negative value for an {} field", width));
  std::uint64_t v = 0;
  for (char c : n.int_digits) {
    const auto d = static_cast<std::uint64_t>(digit_value(c, n.base));
    const auto b = static_cast<std::uint64_t>(n.base);
    if (v > (max - d) / b)
      fail(n.start, n.end,
           fmt::format("{} out of range for an {} field (0 to {})", text_.substr(n.start, n.end - n.start), width,
                       max));
    v = v * b + d;
  }
  return v;
}

bool RonReader::read_bool() {
  skip_ws();
  std::size_t start = pos_;
  if (at_ident()) {
    const std::size_t save = pos_;
    const std::string_view word = read_ident(&start);
    if (word == "true") return true;
    if (word == "false") return false;
    pos_ = save;
  }
  fail_here("expected `true` or `false`");
}

// ---------------------------------------------------------------------------------------------
// Strings and characters

void RonReader::read_escape(std::string& out, bool bytes) {
  const std::size_t start = pos_;  // at the backslash
  ++pos_;
  if (at_end()) fail(start, pos_, "unterminated escape");
  const char c = text_[pos_++];
  switch (c) {
    case '"': out += '"'; return;
    case '\'': out += '\''; return;
    case '\\': out += '\\'; return;
    case '/': out += '/'; return;
    case 'b': out += '\b'; return;
    case 'f': out += '\f'; return;
    case 'n': out += '\n'; return;
    case 'r': out += '\r'; return;
    case 't': out += '\t'; return;
    case '0': out += '\0'; return;
    case 'x': {
      const int hi = digit_value(peek(), 16);
      const int lo = digit_value(peek_at(pos_ + 1), 16);
      if (hi < 0 || lo < 0) fail(start, char_end(pos_), "`\\x` needs two hexadecimal digits");
      pos_ += 2;
      const int v = hi * 16 + lo;
      if (!bytes && v > 0x7F) fail(start, pos_, "`\\x` escapes in text stop at 7F; use `\\u{...}`");
      out += static_cast<char>(v);
      return;
    }
    case 'u': {
      if (peek() != '{') fail(start, char_end(pos_), "`\\u` needs `{` and 1 to 6 hexadecimal digits");
      ++pos_;
      std::uint32_t cp = 0;
      int count = 0;
      while (digit_value(peek(), 16) >= 0 && count < 7) {
        cp = cp * 16 + static_cast<std::uint32_t>(digit_value(peek(), 16));
        ++pos_;
        ++count;
      }
      if (count == 0 || count > 6 || peek() != '}')
        fail(start, char_end(pos_), "`\\u` needs `{`, 1 to 6 hexadecimal digits and `}`");
      ++pos_;
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        fail(start, pos_, "`\\u{...}` does not name a character");
      append_utf8(out, cp);
      return;
    }
    default:
      fail(start, char_end(start + 1), "unknown escape");
  }
}

std::string RonReader::read_quoted(std::size_t start, bool bytes) {
  // pos_ is just after the opening quote.
  std::string out;
  for (;;) {
    if (at_end()) fail(start, pos_, "unterminated string");
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c == '\\') {
      read_escape(out, bytes);
    } else {
      out += c;
      ++pos_;
    }
  }
}

std::string RonReader::read_raw(std::size_t start) {
  // pos_ is at the `r`.
  ++pos_;
  std::size_t hashes = 0;
  while (peek() == '#') ++hashes, ++pos_;
  ++pos_;  // the quote
  const std::size_t body = pos_;
  for (;;) {
    const std::size_t q = text_.find('"', pos_);
    if (q == std::string_view::npos) fail(start, text_.size(), "unterminated raw string");
    std::size_t k = 0;
    while (k < hashes && peek_at(q + 1 + k) == '#') ++k;
    if (k == hashes) {
      pos_ = q + 1 + hashes;
      return std::string(text_.substr(body, q - body));
    }
    pos_ = q + 1;
  }
}

std::string RonReader::read_string() {
  skip_ws();
  const std::size_t start = pos_;
  if (peek() == '"') {
    ++pos_;
    return read_quoted(start, false);
  }
  if (raw_string_at(pos_)) return read_raw(start);
  fail_here("expected a string");
}

void RonReader::skip_char_literal() {
  const std::size_t start = pos_;
  ++pos_;  // opening apostrophe
  if (at_end()) fail(start, pos_, "unterminated character");
  std::string scratch;
  if (peek() == '\\') {
    read_escape(scratch, false);
  } else if (peek() == '\'') {
    fail(start, pos_ + 1, "empty character literal");
  } else {
    pos_ = char_end(pos_);
  }
  if (peek() != '\'') fail(start, char_end(pos_), "a character literal holds exactly one character");
  ++pos_;
}

// ---------------------------------------------------------------------------------------------
// Skipping any value

void RonReader::skip_group(char close, bool keyed) {
  // pos_ is just after the opening bracket.
  for (;;) {
    skip_ws();
    if (peek() == close) {
      ++pos_;
      leave();
      return;
    }
    if (at_end()) fail_here(fmt::format("expected `{}`", close));
    if (keyed) {
      skip_value();
      skip_ws();
      expect(':', "`:` in a map entry");
      skip_value();
    } else {
      // A struct field `key: value` or a tuple element.
      if (at_ident()) {
        const std::size_t after = ident_end(pos_);
        std::size_t k = after;
        const std::size_t save = pos_;
        pos_ = after;
        skip_ws();
        k = pos_;
        pos_ = save;
        if (peek_at(k) == ':') pos_ = k + 1;
      }
      skip_value();
    }
    skip_ws();
    if (peek() == ',') {
      ++pos_;
    } else if (peek() != close) {
      fail_here(fmt::format("expected `,` or `{}`", close));
    }
  }
}

void RonReader::skip_value() {
  skip_ws();
  const std::size_t start = pos_;
  if (at_end()) fail_here("expected a value");
  const char c = peek();
  switch (c) {
    case '(':
      enter(start);
      ++pos_;
      skip_group(')', false);
      return;
    case '[':
      enter(start);
      ++pos_;
      skip_group(']', false);
      return;
    case '{':
      enter(start);
      ++pos_;
      skip_group('}', true);
      return;
    case '"':
      ++pos_;
      read_quoted(start, false);
      return;
    case '\'':
      skip_char_literal();
      return;
    default:
      break;
  }
  if (c == 'b' && peek_at(pos_ + 1) == '"') {
    pos_ += 2;
    read_quoted(start, true);
    return;
  }
  if (c == 'b' && raw_string_at(pos_ + 1)) {
    ++pos_;
    read_raw(start);
    return;
  }
  if (raw_string_at(pos_)) {
    read_raw(start);
    return;
  }
  if (is_digit(c) || c == '+' || c == '-' || c == '.') {
    read_number();
    return;
  }
  if (!at_ident()) fail_here("expected a value");
  const std::string_view word = read_ident();
  if (word == "true" || word == "false" || word == "None" || word == "inf" || word == "NaN") return;
  skip_ws();
  if (word == "Some") {
    if (peek() != '(') fail_here("expected `(` after `Some`");
    enter(pos_);
    ++pos_;
    skip_value();
    end_parens();
    return;
  }
  // A unit value, or a named struct, tuple struct or enum variant with its payload.
  if (peek() == '(') {
    enter(pos_);
    ++pos_;
    skip_group(')', false);
  }
}

// ---------------------------------------------------------------------------------------------
// Structure

RonReader::OptionForm RonReader::begin_option() {
  skip_ws();
  if (at_ident()) {
    const std::size_t save = pos_;
    const std::string_view word = read_ident();
    if (word == "None") return OptionForm::None;
    if (word == "Some") {
      skip_ws();
      if (peek() != '(') fail_here("expected `(` after `Some`");
      enter(pos_);
      ++pos_;
      return OptionForm::Some;
    }
    pos_ = save;
  }
  if (ext_.implicit_some) return OptionForm::Bare;
  fail_here("expected `Some(...)` or `None`");
}

void RonReader::end_parens() {
  skip_ws();
  if (peek() == ',') {
    ++pos_;
    skip_ws();
  }
  expect(')', "`)`");
  leave();
}

void RonReader::begin_list() {
  skip_ws();
  if (peek() != '[') fail_here("expected a list `[`");
  enter(pos_);
  ++pos_;
}

bool RonReader::list_done() {
  skip_ws();
  if (peek() == ']' && !at_end()) {
    ++pos_;
    leave();
    return true;
  }
  if (at_end()) fail_here("expected `]`");
  return false;
}

void RonReader::after_list_item() {
  skip_ws();
  if (peek() == ',') {
    ++pos_;
    return;
  }
  if (peek() != ']' || at_end()) fail_here("expected `,` or `]`");
}

std::size_t RonReader::begin_record(std::string_view name) {
  skip_ws();
  const std::size_t start = pos_;
  if (at_ident()) {
    std::size_t s = 0;
    const std::string_view written = read_ident(&s);
    if (written != name) fail(s, pos_, fmt::format("expected a `{}` record, found `{}`", name, written));
    skip_ws();
  } else if (peek() != '(' || at_end()) {
    fail_here(fmt::format("expected a `{}` record", name));
  } else if (ext_.explicit_struct_names) {
    fail(pos_, pos_ + 1, fmt::format("the record name `{}` is required (explicit_struct_names)", name));
  }
  if (peek() != '(' || at_end()) fail_here("expected `(`");
  enter(pos_);
  ++pos_;
  return start;
}

bool RonReader::next_field(Key& key) {
  skip_ws();
  if (peek() == ')' && !at_end()) {
    ++pos_;
    leave();
    return false;
  }
  if (!at_ident()) fail_here("expected a key or `)`");
  key.name = read_ident(&key.start);
  key.end = pos_;
  skip_ws();
  if (peek() != ':' || at_end()) fail_here(fmt::format("expected `:` after `{}`", key.name));
  ++pos_;
  return true;
}

void RonReader::after_field() {
  skip_ws();
  if (peek() == ',') {
    ++pos_;
    return;
  }
  if (peek() != ')' || at_end()) fail_here("expected `,` or `)`");
}

bool RonReader::at_field_or_close() {
  skip_ws();
  if (peek() == ')') return true;
  if (!at_ident()) return false;
  std::size_t k = ident_end(pos_);
  const std::size_t save = pos_;
  pos_ = k;
  skip_ws();
  k = pos_;
  pos_ = save;
  return peek_at(k) == ':';
}

std::size_t RonReader::field_index(std::span<const RonField> fields, std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) return i;
  return fields.size();
}

void RonReader::duplicate_key(const Key& key, std::string_view owner) const {
  fail(key.start, key.end, fmt::format("duplicate key `{}` in `{}`", key.name, owner));
}

void RonReader::check_required(std::string_view owner, std::size_t start, std::span<const RonField> fields,
                               std::uint64_t seen) const {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !(seen & (std::uint64_t{1} << i)))
      fail(start, pos_, fmt::format("missing key `{}` in `{}`", fields[i].name, owner));
}

RonReader::Variant RonReader::read_variant(std::string_view type, std::span<const std::string_view> names) {
  skip_ws();
  if (!at_ident()) fail_here(fmt::format("expected a `{}` name", type));
  Variant v;
  v.name = read_ident(&v.start);
  v.end = pos_;
  v.index = names.size();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == v.name) v.index = i;
  if (v.index == names.size())
    fail(v.start, v.end,
         fmt::format("unknown `{}` variant `{}`, expected one of {}", type, v.name, list_names(names)));
  skip_ws();
  v.has_payload = peek() == '(' && !at_end();
  return v;
}

void RonReader::expect_unit(const Variant& v) {
  if (v.has_payload) fail(v.start, pos_ + 1, fmt::format("`{}` is written without parentheses", v.name));
}

void RonReader::open_payload(const Variant& v) {
  if (!v.has_payload) fail(v.start, v.end, fmt::format("`{}` needs its payload in parentheses", v.name));
  enter(pos_);
  ++pos_;
}

}  // namespace brindlemar::data
