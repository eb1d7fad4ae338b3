#include "data/ron.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <vector>

#include "core/unicode_ident.hpp"
#include "core/utf8.hpp"

namespace brindlemar::data {
namespace {

constexpr std::string_view kPrefix = "failed to parse RON content: ";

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
  std::size_t end = i;
  return core::decode_utf8(s, end) ? end - i : 0;
}

// Characters an error text must not print as they are: controls, blanks other than the space, and
// invisible format characters.
bool invisible(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD || cp == 0x061C || cp == 0x115F || cp == 0x1160 ||
         cp == 0x1680 || cp == 0x180E || (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) ||
         (cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 || cp == 0x3164 || cp == 0xFEFF || cp == 0xFFA0 ||
         (cp >= 0xFFF9 && cp <= 0xFFFB) || (cp >= 0x1D173 && cp <= 0x1D17A) || (cp >= 0xE0000 && cp <= 0xE007F);
}

// "`x`" for a visible character, "U+FEFF (byte order mark)" for one that is not.
std::string describe_char(char32_t cp) {
  if (!invisible(cp)) {
    std::string out = "`";
    core::append_utf8(out, cp);
    return out + "`";
  }
  const char* name = cp == 0 ? "NUL" : cp == 0xFEFF ? "byte order mark" : cp == 0xA0 ? "no-break space" : nullptr;
  return name ? fmt::format("U+{:04X} ({})", static_cast<std::uint32_t>(cp), name)
              : fmt::format("U+{:04X}", static_cast<std::uint32_t>(cp));
}

bool is_raw_ident_char(char32_t cp) { return core::is_xid_continue(cp) || cp == '.' || cp == '+' || cp == '-'; }

// Integer suffixes and the range each allows, as magnitudes for either sign.
struct IntSuffix {
  std::string_view name;
  unsigned bits;
  bool is_signed;
};
constexpr IntSuffix kIntSuffixes[] = {
    {"i8", 8, true},   {"i16", 16, true},   {"i32", 32, true},   {"i64", 64, true},   {"i128", 128, true},
    {"u8", 8, false},  {"u16", 16, false},  {"u32", 32, false},  {"u64", 64, false},  {"u128", 128, false},
};

const IntSuffix* int_suffix(std::string_view name) {
  for (const IntSuffix& s : kIntSuffixes)
    if (s.name == name) return &s;
  return nullptr;
}

bool is_float_suffix(std::string_view name) { return name == "f32" || name == "f64"; }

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

char32_t RonReader::char_at(std::size_t offset) const {
  std::size_t end = offset;
  const auto cp = core::decode_utf8(text_, end);
  return cp ? *cp : 0xFFFD;
}

std::string RonReader::describe_here() const {
  if (at_end()) return "the end of the text";
  if (at_ident()) return fmt::format("`{}`", text_.substr(pos_, ident_end(pos_) - pos_));
  return describe_char(char_at(pos_));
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
    if (attr == "type" || attr == "schema") {
      // Document annotations for other tools; nothing here reads them.
      skip_ws();
      expect('=', fmt::format("`=` after `{}`", attr));
      read_string();
      skip_ws();
      expect(']', "`]`");
      continue;
    }
    if (attr != "enable")
      fail(start, pos_, fmt::format("unknown attribute `{}`, expected `enable`, `type` or `schema`", attr));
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

std::size_t RonReader::ws_end(std::size_t from, std::size_t* unclosed) const {
  std::size_t pos = from;
  while (pos < text_.size()) {
    const char c = text_[pos];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++pos;
    } else if (c == '/' && peek_at(pos + 1) == '/') {
      while (pos < text_.size() && text_[pos] != '\n') ++pos;
    } else if (c == '/' && peek_at(pos + 1) == '*') {
      const std::size_t start = pos;
      pos += 2;
      int open = 1;
      while (open > 0) {
        if (pos + 1 >= text_.size()) {
          if (unclosed) *unclosed = start;
          return text_.size();
        }
        if (text_[pos] == '/' && text_[pos + 1] == '*') {
          open++;
          pos += 2;
        } else if (text_[pos] == '*' && text_[pos + 1] == '/') {
          open--;
          pos += 2;
        } else {
          ++pos;
        }
      }
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      std::size_t end = pos;
      const auto cp = core::decode_utf8(text_, end);
      if (!cp || !is_unicode_space(*cp)) return pos;
      pos = end;
    } else if (c == '\x0B' || c == '\x0C') {
      ++pos;
    } else {
      return pos;
    }
  }
  return pos;
}

void RonReader::skip_ws() {
  std::size_t unclosed = text_.size();
  pos_ = ws_end(pos_, &unclosed);
  if (unclosed < text_.size()) fail(unclosed, unclosed + 2, "unclosed block comment");
}

void RonReader::expect(char c, std::string_view what) {
  if (peek() != c || at_end()) fail_here(fmt::format("expected {}", what));
  ++pos_;
}

// ---------------------------------------------------------------------------------------------
// Identifiers

bool RonReader::raw_ident_at(std::size_t o) const {
  return peek_at(o) == 'r' && peek_at(o + 1) == '#' && o + 2 < text_.size() && is_raw_ident_char(char_at(o + 2));
}

bool RonReader::ident_continue_at(std::size_t o) const { return o < text_.size() && core::is_xid_continue(char_at(o)); }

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
  if (peek() == 'b' && (peek_at(pos_ + 1) == '"' || peek_at(pos_ + 1) == '\'' || raw_string_at(pos_ + 1)))
    return false;
  const char32_t first = char_at(pos_);
  return first == '_' || core::is_xid_start(first);
}

std::size_t RonReader::ident_end(std::size_t from) const {
  std::size_t e = from;
  if (raw_ident_at(from)) {
    e = from + 2;
    while (e < text_.size() && is_raw_ident_char(char_at(e))) e = char_end(e);
    return e;
  }
  e = char_end(from);
  while (ident_continue_at(e)) e = char_end(e);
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
  std::string_view suffix;  // "u8", "f32", ... or empty
};

namespace {

const char* base_name(int base) { return base == 16 ? "hexadecimal" : base == 8 ? "octal" : "binary"; }

}  // namespace

RonReader::Number RonReader::read_number() {
  Number n;
  n.start = pos_;
  if (peek() == '+' || peek() == '-') {
    n.negative = peek() == '-';
    ++pos_;
  }
  auto bad = [&](std::string_view why) { fail(n.start, std::max(pos_, char_end(n.start)), std::string(why)); };
  auto digits = [&](int base, std::string& out) {
    // A digit must come first; underscores may follow anywhere.
    if (digit_value(peek(), base) < 0) return false;
    while (!at_end() && (digit_value(peek(), base) >= 0 || peek() == '_')) {
      if (peek() != '_') out += peek();
      ++pos_;
    }
    return true;
  };
  const bool word = text_.substr(pos_, 3) == "inf" || text_.substr(pos_, 3) == "NaN";
  if (word) {
    n.is_float = true;
    n.is_inf = peek() == 'i';
    n.is_nan = !n.is_inf;
    pos_ += 3;
  } else if (peek() == '0' && (peek_at(pos_ + 1) == 'x' || peek_at(pos_ + 1) == 'o' || peek_at(pos_ + 1) == 'b')) {
    const char p = peek_at(pos_ + 1);
    n.base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
    pos_ += 2;
    if (!digits(n.base, n.int_digits)) bad("a number prefix must be followed by a digit");
  } else {
    const bool has_int = digits(10, n.int_digits);
    // `1..2` is a range, not the float `1.` followed by `.2`.
    if (peek() == '.' && peek_at(pos_ + 1) != '.' && (has_int || is_digit(peek_at(pos_ + 1)))) {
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
  if (ident_continue_at(pos_)) {
    const std::size_t s = pos_;
    while (ident_continue_at(pos_)) pos_ = char_end(pos_);
    n.suffix = text_.substr(s, pos_ - s);
    const bool float_ok = is_float_suffix(n.suffix) && n.base == 10;
    const bool int_ok = int_suffix(n.suffix) && !n.is_float;
    if (!float_ok && !int_ok) bad("malformed number");
    if (float_ok) n.is_float = true;
  }
  if (peek() == '.' && peek_at(pos_ + 1) != '.') {
    pos_ = char_end(pos_);
    bad("malformed number");
  }
  n.end = pos_;
  check_suffix_range(n);
  return n;
}

void RonReader::check_suffix_range(const Number& n) const {
  const IntSuffix* suffix = int_suffix(n.suffix);
  if (!suffix) return;
  const IntSuffix& s = *suffix;
  using u128 = unsigned __int128;
  const u128 all = ~u128{0};
  const u128 max = s.bits == 128 ? (s.is_signed ? all >> 1 : all) : (u128{1} << (s.bits - (s.is_signed ? 1 : 0))) - 1;
  const u128 limit = n.negative ? (s.is_signed ? max + 1 : 0) : max;
  u128 v = 0;
  bool over = false;
  for (char c : n.int_digits) {
    const auto d = static_cast<u128>(digit_value(c, n.base));
    const auto b = static_cast<u128>(n.base);
    over = d > limit || v > (limit - d) / b;
    if (over) break;
    v = v * b + d;
  }
  if (over)
    fail(n.start, n.end, fmt::format("`{}` does not fit its type `{}`", text_.substr(n.start, n.end - n.start), s.name));
}

float RonReader::read_f32() {
  skip_ws();
  if (!(is_digit(peek()) || peek() == '+' || peek() == '-' || peek() == '.' ||
        (at_ident() && (text_.substr(pos_, 3) == "inf" || text_.substr(pos_, 3) == "NaN"))))
    fail_here("expected a number");
  const Number n = read_number();
  const std::string_view written = text_.substr(n.start, n.end - n.start);
  if (n.base != 10)
    fail(n.start, n.end, fmt::format("a 32-bit float cannot be written in {} (`{}`)", base_name(n.base), written));
  if (!n.suffix.empty() && n.suffix != "f32")
    fail(n.start, n.end, fmt::format("expected a 32-bit float, found `{}`", written));
  float value = 0;
  if (n.is_nan) {
    value = std::numeric_limits<float>::quiet_NaN();
  } else if (n.is_inf) {
    value = std::numeric_limits<float>::infinity();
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
  const std::string_view written = text_.substr(n.start, n.end - n.start);
  if (n.is_float) fail(n.start, n.end, fmt::format("expected an {} integer, found a float", width));
  // A suffix names the type exactly, as RON's typed readers require.
  const std::string_view own = max <= 0xFF ? "u8" : max <= 0xFFFF ? "u16" : max <= 0xFFFFFFFF ? "u32" : "u64";
  if (!n.suffix.empty() && n.suffix != own)
    fail(n.start, n.end, fmt::format("expected an {} integer, found `{}`", width, written));
  const bool zero = n.int_digits.find_first_not_of('0') == std::string::npos;
  if (n.negative && !zero) fail(n.start, n.end, fmt::format("negative value for an {} field", width));
  std::uint64_t v = 0;
  for (char c : n.int_digits) {
    const auto d = static_cast<std::uint64_t>(digit_value(c, n.base));
    const auto b = static_cast<std::uint64_t>(n.base);
    if (v > (max - d) / b)
      fail(n.start, n.end, fmt::format("{} out of range for an {} field (0 to {})", written, width, max));
    v = v * b + d;
  }
  return v;
}

bool RonReader::read_bool() {
  skip_ws();
  std::size_t start = pos_;
  // A raw identifier is never a keyword: `r#true` is no boolean.
  if (at_ident() && !raw_ident_at(pos_)) {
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

void RonReader::read_escape(std::string& out, Escapes in) {
  const std::size_t start = pos_;  // at the backslash
  ++pos_;
  if (at_end()) fail(start, pos_, "unterminated escape");
  const char c = text_[pos_++];
  switch (c) {
    case '"': out += '"'; return;
    case '\'': out += '\''; return;
    case '\\': out += '\\'; return;
    case 'n': out += '\n'; return;
    case 'r': out += '\r'; return;
    case 't': out += '\t'; return;
    case '0': out += '\0'; return;
    case 'x': {
      const auto byte_at = [&](std::size_t at) {
        const int hi = digit_value(peek_at(at), 16);
        const int lo = digit_value(peek_at(at + 1), 16);
        if (hi < 0 || lo < 0) fail(start, char_end(std::min(at, text_.size())), "`\\x` needs two hexadecimal digits");
        return static_cast<unsigned char>(hi * 16 + lo);
      };
      const unsigned char first = byte_at(pos_);
      pos_ += 2;
      if (first < 0x80 || in == Escapes::ByteString || in == Escapes::ByteLiteral) {
        out += static_cast<char>(first);
        return;
      }
      if (in == Escapes::Char) fail(start, pos_, "`\\x` in a character stops at 7F; use `\\u{...}`");
      // In text, byte escapes above 7F must spell whole UTF-8 characters, one `\x` per byte.
      const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
      std::string bytes(1, static_cast<char>(first));
      while (bytes.size() < length && peek() == '\\' && peek_at(pos_ + 1) == 'x') {
        bytes += static_cast<char>(byte_at(pos_ + 2));
        pos_ += 4;
      }
      std::size_t used = 0;
      if (bytes.size() != length || !core::decode_utf8(bytes, used) || used != bytes.size())
        fail(start, pos_, "`\\x` escapes in text must spell whole UTF-8 characters");
      out += bytes;
      return;
    }
    case 'u': {
      if (in == Escapes::ByteLiteral) fail(start, pos_, "a byte literal cannot hold a `\\u` escape");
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
      core::append_utf8(out, cp);
      return;
    }
    default:
      pos_ = start + 1;
      fail(start, char_end(start + 1), fmt::format("unknown escape, found {} after `\\`", describe_char(char_at(start + 1))));
  }
}

std::string RonReader::read_quoted(std::size_t start, Escapes in) {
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
      read_escape(out, in);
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
    return read_quoted(start, Escapes::Text);
  }
  if (raw_string_at(pos_)) return read_raw(start);
  fail_here("expected a string");
}

void RonReader::skip_char_literal(Escapes in) {
  // pos_ is at the opening apostrophe (after the `b` of a byte literal).
  const std::size_t start = in == Escapes::ByteLiteral ? pos_ - 1 : pos_;
  ++pos_;
  if (at_end()) fail(start, pos_, "unterminated character");
  std::string scratch;
  if (peek() == '\\') {
    read_escape(scratch, in);
  } else if (peek() == '\'') {
    fail(start, pos_ + 1, "empty character literal");
  } else if (in == Escapes::ByteLiteral && static_cast<unsigned char>(peek()) >= 0x80) {
    fail(start, char_end(pos_), "a byte literal holds one ASCII character");
  } else {
    pos_ = char_end(pos_);
  }
  if (peek() != '\'') fail(start, char_end(pos_), "a character literal holds exactly one character");
  ++pos_;
}

// ---------------------------------------------------------------------------------------------
// Skipping any value

bool RonReader::at_named_field() const {
  if (!at_ident()) return false;
  // Comments may stand between a key and its colon, as between any two tokens.
  return peek_at(ws_end(ident_end(pos_), nullptr)) == ':';
}

void RonReader::skip_group(char close, Group group) {
  // pos_ is just after the opening bracket. In parentheses the fields are all named (a struct) or
  // all positional (a tuple), never both.
  enum class Form { Unknown, Named, Positional } form = Form::Unknown;
  for (;;) {
    skip_ws();
    if (peek() == close) {
      ++pos_;
      leave();
      return;
    }
    if (at_end()) fail_here(fmt::format("expected `{}`", close));
    if (group == Group::Map) {
      skip_value();
      skip_ws();
      expect(':', "`:` in a map entry");
      skip_value();
    } else if (group == Group::Parens) {
      // A struct field `key: value` or a tuple element.
      const bool named = at_named_field();
      const Form here = named ? Form::Named : Form::Positional;
      if (form != Form::Unknown && form != here)
        fail_here(named ? "a named field among positional ones" : "a positional field among named ones");
      form = here;
      if (named) {
        pos_ = ident_end(pos_);
        skip_ws();
        ++pos_;  // the colon
      }
      skip_value();
    } else {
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

bool RonReader::at_special_float() const {
  if (!at_ident()) return false;
  const std::string_view word = text_.substr(pos_, ident_end(pos_) - pos_);
  for (std::string_view base : {"inf", "NaN"})
    for (std::string_view suffix : {"", "f32", "f64"})
      if (word.size() == base.size() + suffix.size() && word.starts_with(base) && word.ends_with(suffix)) return true;
  return false;
}

// A bound of a range: a number, `inf`/`NaN` or a byte literal.
bool RonReader::skip_range_bound() {
  const char c = peek();
  if (c == 'b' && peek_at(pos_ + 1) == '\'') {
    ++pos_;
    skip_char_literal(Escapes::ByteLiteral);
    return true;
  }
  if (is_digit(c) || c == '+' || c == '-' || (c == '.' && peek_at(pos_ + 1) != '.') || at_special_float()) {
    read_number();
    return true;
  }
  return false;
}

// After a bound (or at the start): `..`, `..=` and the end bound, written without spaces.
void RonReader::skip_range_tail() {
  if (!(peek() == '.' && peek_at(pos_ + 1) == '.')) return;
  const std::size_t start = pos_;
  pos_ += 2;
  const bool inclusive = peek() == '=';
  if (inclusive) ++pos_;
  if (!skip_range_bound() && inclusive) fail(start, pos_, "`..=` needs an end bound");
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
      skip_group(')', Group::Parens);
      return;
    case '[':
      enter(start);
      ++pos_;
      skip_group(']', Group::List);
      return;
    case '{':
      enter(start);
      ++pos_;
      skip_group('}', Group::Map);
      return;
    case '"':
      ++pos_;
      read_quoted(start, Escapes::Text);
      return;
    case '\'':
      skip_char_literal(Escapes::Char);
      return;
    default:
      break;
  }
  if (c == 'b' && peek_at(pos_ + 1) == '"') {
    pos_ += 2;
    read_quoted(start, Escapes::ByteString);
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
  if (skip_range_bound()) {
    skip_range_tail();
    return;
  }
  if (c == '.' && peek_at(pos_ + 1) == '.') {
    skip_range_tail();
    return;
  }
  if (!at_ident()) fail_here("expected a value");
  // A raw identifier is never a keyword: `r#true(false)` is a struct named `true`.
  const bool raw = raw_ident_at(pos_);
  const std::string_view word = read_ident();
  if (!raw && (word == "true" || word == "false" || word == "None")) return;
  skip_ws();
  if (!raw && word == "Some") {
    if (peek() != '(') fail_here("expected `(` after `Some`");
    enter(pos_);
    ++pos_;
    // With unwrap_variant_newtypes the struct, tuple or unit inside gives its parentheses to the
    // `Some`: `Some(a: 4)`, `Some(42, true)` and `Some()` read as RON reads them, as Some((a: 4)),
    // Some((42, true)) and Some(()); `Some(42)` and `Some(42,)` still hold the bare 42.
    if (ext_.unwrap_variant_newtypes) {
      skip_group(')', Group::Parens);
      return;
    }
    skip_value();
    end_parens();
    return;
  }
  // A unit value, or a named struct, tuple struct or enum variant with its payload.
  if (peek() == '(') {
    enter(pos_);
    ++pos_;
    skip_group(')', Group::Parens);
  }
}

// ---------------------------------------------------------------------------------------------
// Structure

RonReader::OptionForm RonReader::begin_option() {
  skip_ws();
  if (at_ident() && !raw_ident_at(pos_)) {
    const std::size_t save = pos_;
    const std::string_view word = read_ident();
    if (word == "None") return OptionForm::None;
    if (word == "Some") {
      skip_ws();
      if (peek() != '(') fail_here("expected `(` after `Some`");
      enter(pos_);
      ++pos_;
      // Under unwrap_variant_newtypes a record inside loses its own parentheses: `Some(length: 4, ..)`.
      skip_ws();
      unwrapped_record_ = ext_.unwrap_variant_newtypes && at_named_field();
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
  if (unwrapped_record_) {
    // The fields follow the `Some(` at once, nameless, and its `)` ends them.
    unwrapped_record_ = false;
    return start;
  }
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
  return peek() == ')' || at_named_field();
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
