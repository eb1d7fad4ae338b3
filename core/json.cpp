#include "core/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <deque>
#include <unordered_set>

#include "core/detail/text.hpp"
#include "core/text_fmt.hpp"
#include "engine/base/fatal.hpp"
#include "engine/base/hex.hpp"

namespace core::json {

// ---- Object and Value ----------------------------------------------------------------------

Object::Object(std::initializer_list<Member> members) {
  for (const auto& [key, value] : members) set(key, value);
}

const Value* Object::find(std::string_view key) const {
  for (const auto& m : members_)
    if (m.first == key) return &m.second;
  return nullptr;
}

Value* Object::find(std::string_view key) {
  for (auto& m : members_)
    if (m.first == key) return &m.second;
  return nullptr;
}

Value& Object::operator[](std::string_view key) {
  if (Value* v = find(key)) return *v;
  return members_.emplace_back(std::string(key), Value()).second;
}

void Object::set(std::string_view key, Value value) { (*this)[key] = std::move(value); }

Value::Value(double v) {
  if (std::isfinite(v)) data_ = v;
}

std::optional<bool> Value::as_bool() const {
  if (const auto* b = std::get_if<bool>(&data_)) return *b;
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const {
  if (const auto* u = std::get_if<std::uint64_t>(&data_)) return *u;
  return std::nullopt;
}

std::optional<std::int64_t> Value::as_i64() const {
  if (const auto* u = std::get_if<std::uint64_t>(&data_)) {
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(*u);
    return std::nullopt;
  }
  if (const auto* i = std::get_if<std::int64_t>(&data_)) return *i;
  return std::nullopt;
}

std::optional<double> Value::as_f64() const {
  if (const auto* d = std::get_if<double>(&data_)) return *d;
  if (const auto* u = std::get_if<std::uint64_t>(&data_)) return static_cast<double>(*u);
  if (const auto* i = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<float> Value::as_f32() const {
  if (const auto d = as_f64()) return static_cast<float>(*d);
  return std::nullopt;
}

const std::string* Value::as_string() const { return std::get_if<std::string>(&data_); }
const Array* Value::as_array() const { return std::get_if<Array>(&data_); }
Array* Value::as_array() { return std::get_if<Array>(&data_); }
const Object* Value::as_object() const { return std::get_if<Object>(&data_); }
Object* Value::as_object() { return std::get_if<Object>(&data_); }

const Value* Value::find(std::string_view key) const {
  const Object* o = as_object();
  return o ? o->find(key) : nullptr;
}

Value& Value::operator[](std::string_view key) {
  if (is_null()) data_ = Object{};
  Object* o = as_object();
  if (!o) engine::fatal_invariant("json: member access on a value that is not an object");
  return (*o)[key];
}

void Value::push_back(Value v) {
  if (is_null()) data_ = Array{};
  Array* a = as_array();
  if (!a) engine::fatal_invariant("json: push_back on a value that is not an array");
  a->push_back(std::move(v));
}

// ---- Writer --------------------------------------------------------------------------------

namespace {

void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c >= 0x80) {
      const std::size_t start = pos;
      if (detail::decode_utf8(s, pos)) out.append(s, start, pos - start);
      else out += "\xEF\xBF\xBD";  // U+FFFD
      continue;
    }
    ++pos;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

class Writer {
 public:
  explicit Writer(const WriteOptions& options) : options_(options) {}

  void value(const Value& v, std::size_t level) {
    switch (v.kind()) {
      case Value::Kind::Null: out += "null"; break;
      case Value::Kind::Bool: out += *v.as_bool() ? "true" : "false"; break;
      case Value::Kind::Unsigned: fmt::format_to(std::back_inserter(out), "{}", *v.as_u64()); break;
      case Value::Kind::Negative: fmt::format_to(std::back_inserter(out), "{}", *v.as_i64()); break;
      case Value::Kind::Float: out += json_float(*v.as_f64()); break;
      case Value::Kind::String: write_string(out, *v.as_string()); break;
      case Value::Kind::Array: array(*v.as_array(), level); break;
      case Value::Kind::Object: object(*v.as_object(), level); break;
    }
  }

  std::string out;

 private:
  void newline(std::size_t level) {
    if (!options_.pretty) return;
    out += '\n';
    out.append(2 * level, ' ');
  }

  void array(const Array& a, std::size_t level) {
    if (a.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i > 0) out += ',';
      newline(level + 1);
      value(a[i], level + 1);
    }
    newline(level);
    out += ']';
  }

  void object(const Object& o, std::size_t level) {
    if (o.empty()) {
      out += "{}";
      return;
    }
    std::vector<const Object::Member*> members;
    members.reserve(o.size());
    for (const auto& m : o) members.push_back(&m);
    if (!options_.insertion_order)
      std::sort(members.begin(), members.end(),
                [](const auto* a, const auto* b) { return a->first < b->first; });
    out += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out += ',';
      newline(level + 1);
      write_string(out, members[i]->first);
      out += options_.pretty ? ": " : ":";
      value(members[i]->second, level + 1);
    }
    newline(level);
    out += '}';
  }

  const WriteOptions& options_;
};

}  // namespace

std::string write(const Value& value, const WriteOptions& options) {
  Writer w(options);
  w.value(value, 0);
  return std::move(w.out);
}

// ---- Reader --------------------------------------------------------------------------------

std::string ReadError::text() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

class Reader {
 public:
  Reader(std::string_view text, const ReadOptions& options) : s_(text), options_(options) {}

  ReadResult run() {
    ReadResult result;
    Value v;
    skip_ws();
    if (parse_value(v)) {
      skip_ws();
      if (pos_ == s_.size()) {
        result.value = std::move(v);
        return result;
      }
      fail("trailing characters", pos_);
    }
    result.error.message = std::move(error_);
    locate(error_at_, result.error);
    return result;
  }

 private:
  // Lines count '\n'; columns count characters (UTF-8 lead bytes), both from 1.
  void locate(std::size_t at, ReadError& e) const {
    e.line = 1;
    e.column = 1;
    for (std::size_t i = 0; i < at && i < s_.size(); ++i) {
      const auto c = static_cast<unsigned char>(s_[i]);
      if (c == '\n') {
        ++e.line;
        e.column = 1;
      } else if ((c & 0xC0) != 0x80) {
        ++e.column;
      }
    }
  }

  bool fail(std::string message, std::size_t at) {
    error_ = std::move(message);
    error_at_ = at;
    return false;
  }

  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }

  void skip_ws() {
    while (!at_end() && (peek() == ' ' || peek() == '\n' || peek() == '\r' || peek() == '\t'))
      ++pos_;
  }

  bool parse_value(Value& out) {
    if (at_end()) return fail("EOF while parsing a value", pos_);
    switch (peek()) {
      case 'n': return literal("null", out, Value());
      case 't': return literal("true", out, Value(true));
      case 'f': return literal("false", out, Value(false));
      case '"': {
        std::string s;
        if (!parse_string(s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case '[': return parse_array(out);
      case '{': return parse_object(out);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number(out);
        return fail("expected value", pos_);
    }
  }

  bool literal(std::string_view word, Value& out, Value v) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (pos_ + i >= s_.size()) return fail("EOF while parsing a value", s_.size());
      if (s_[pos_ + i] != word[i]) return fail("expected value", pos_ + i);
    }
    pos_ += word.size();
    out = std::move(v);
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool parse_number(Value& out) {
    const std::size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    const std::size_t int_start = pos_;
    if (at_end() || !is_digit(peek())) return fail("invalid number", pos_);
    if (peek() == '0') {
      ++pos_;
      if (!at_end() && is_digit(peek())) return fail("invalid number", pos_);
    } else {
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    const std::size_t int_end = pos_;
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++pos_;
      if (at_end() || !is_digit(peek())) return fail("invalid number", pos_);
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end() || !is_digit(peek())) return fail("invalid number", pos_);
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    const std::string_view token = s_.substr(start, pos_ - start);
    if (!is_float) {
      std::uint64_t magnitude = 0;
      const auto [ptr, ec] = std::from_chars(s_.data() + int_start, s_.data() + int_end, magnitude);
      if (ec == std::errc{}) {
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        if (!negative) {
          out = Value(magnitude);
          return true;
        }
        if (magnitude <= kMinMagnitude) {
          out = magnitude == 0 ? Value(std::uint64_t{0})
                               : Value(static_cast<std::int64_t>(0 - magnitude));
          return true;
        }
      }
      // Beyond u64 / i64: kept as a float rather than refusing valid JSON.
    }
    const double d = detail::decimal_to_f64(token);
    if (std::isinf(d)) return fail("number out of range", start);
    out = Value(d);
    return true;
  }

  // Reads the 4 hex digits after "\u" (pos_ at the first digit).
  bool hex4(unsigned& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail("EOF while parsing a string", s_.size());
      const int d = engine::hex_digit_value(peek());
      if (d < 0) return fail("invalid escape", pos_);
      out = out * 16 + static_cast<unsigned>(d);
      ++pos_;
    }
    return true;
  }

  bool parse_escape(std::string& out) {
    const std::size_t at = pos_;  // the backslash
    ++pos_;
    if (at_end()) return fail("EOF while parsing a string", s_.size());
    const char c = peek();
    ++pos_;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return fail("invalid escape", at);
    }
    unsigned unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone trailing surrogate in hex escape", at);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (s_.substr(pos_, 2) != "\\u") return fail("lone leading surrogate in hex escape", at);
      pos_ += 2;
      unsigned low = 0;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape", at);
      core::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      return true;
    }
    core::append_utf8(out, unit);
    return true;
  }

  bool parse_string(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      // Copy the plain run at once.
      const std::size_t run = pos_;
      while (!at_end()) {
        const auto c = static_cast<unsigned char>(peek());
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++pos_;
      }
      out.append(s_, run, pos_ - run);
      if (at_end()) return fail("EOF while parsing a string", s_.size());
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        if (!parse_escape(out)) return false;
      } else if (c < 0x20) {
        return fail("control character (\\u0000-\\u001F) found while parsing a string", pos_);
      } else {
        const std::size_t start = pos_;
        if (!detail::decode_utf8(s_, pos_)) return fail("invalid UTF-8", start);
        out.append(s_, start, pos_ - start);
      }
    }
  }

  bool enter(std::size_t at) {
    if (++depth_ > options_.max_depth) return fail("recursion limit exceeded", at);
    return true;
  }

  bool parse_array(Value& out) {
    if (!enter(pos_)) return false;
    ++pos_;
    Array items;
    skip_ws();
    if (!at_end() && peek() == ']') {
      ++pos_;
    } else {
      while (true) {
        Value item;
        if (!parse_value(item)) return false;
        items.push_back(std::move(item));
        skip_ws();
        if (at_end()) return fail("EOF while parsing a list", s_.size());
        if (peek() == ']') {
          ++pos_;
          break;
        }
        if (peek() != ',') return fail("expected `,` or `]`", pos_);
        ++pos_;
        skip_ws();
        if (!at_end() && peek() == ']') return fail("trailing comma", pos_);
      }
    }
    --depth_;
    out = Value(std::move(items));
    return true;
  }

  bool parse_object(Value& out) {
    if (!enter(pos_)) return false;
    ++pos_;
    Object object;
    auto& members = object.members_;
    // Small objects scan for duplicates; larger ones switch to a hash set of the keys.
    constexpr std::size_t kLinearLimit = 16;
    std::unordered_set<std::string_view> seen;
    skip_ws();
    if (!at_end() && peek() == '}') {
      ++pos_;
    } else {
      while (true) {
        if (at_end()) return fail("EOF while parsing an object", s_.size());
        if (peek() != '"') return fail("key must be a string", pos_);
        const std::size_t key_at = pos_;
        std::string key;
        if (!parse_string(key)) return false;
        bool duplicate = false;
        if (members.size() < kLinearLimit) {
          for (const auto& m : members) duplicate = duplicate || m.first == key;
        } else {
          if (seen.empty())
            for (const auto& m : members) seen.insert(keys_.emplace_back(m.first));
          duplicate = seen.contains(key);
        }
        if (duplicate) {
          std::string shown;
          write_string(shown, key);
          return fail("duplicate key " + shown, key_at);
        }
        skip_ws();
        if (at_end()) return fail("EOF while parsing an object", s_.size());
        if (peek() != ':') return fail("expected `:`", pos_);
        ++pos_;
        skip_ws();
        Value value;
        if (!parse_value(value)) return false;
        if (!seen.empty()) seen.insert(keys_.emplace_back(key));
        members.emplace_back(std::move(key), std::move(value));
        skip_ws();
        if (at_end()) return fail("EOF while parsing an object", s_.size());
        if (peek() == '}') {
          ++pos_;
          break;
        }
        if (peek() != ',') return fail("expected `,` or `}`", pos_);
        ++pos_;
        skip_ws();
        if (!at_end() && peek() == '}') return fail("trailing comma", pos_);
      }
    }
    --depth_;
    out = Value(std::move(object));
    return true;
  }

  std::string_view s_;
  const ReadOptions& options_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::string error_;
  std::size_t error_at_ = 0;
  // Stable storage for the hash-set keys of large objects (a deque never moves its strings).
  std::deque<std::string> keys_;
};

ReadResult read(std::string_view text, const ReadOptions& options) {
  return Reader(text, options).run();
}

// ---- Equality ------------------------------------------------------------------------------

namespace {

bool equal_objects(const Object& a, const Object& b) {
  const auto sorted = [](const Object& o) {
    std::vector<const Object::Member*> v;
    v.reserve(o.size());
    for (const auto& m : o) v.push_back(&m);
    std::sort(v.begin(), v.end(), [](const auto* x, const auto* y) { return x->first < y->first; });
    return v;
  };
  const auto sa = sorted(a), sb = sorted(b);
  const Value null;
  std::size_t i = 0, j = 0;
  while (i < sa.size() || j < sb.size()) {
    if (j == sb.size() || (i < sa.size() && sa[i]->first < sb[j]->first)) {
      if (!sa[i++]->second.is_null()) return false;  // absent in b reads as null
    } else if (i == sa.size() || sb[j]->first < sa[i]->first) {
      if (!sb[j++]->second.is_null()) return false;
    } else {
      if (!equal(sa[i++]->second, sb[j++]->second)) return false;
    }
  }
  return true;
}

}  // namespace

bool equal(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.as_bool() == b.as_bool();
    case Value::Kind::Unsigned: return a.as_u64() == b.as_u64();
    case Value::Kind::Negative: return a.as_i64() == b.as_i64();
    case Value::Kind::Float: return *a.as_f64() == *b.as_f64();
    case Value::Kind::String: return *a.as_string() == *b.as_string();
    case Value::Kind::Array: {
      const Array& x = *a.as_array();
      const Array& y = *b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!equal(x[i], y[i])) return false;
      return true;
    }
    case Value::Kind::Object: return equal_objects(*a.as_object(), *b.as_object());
  }
  return false;
}

}  // namespace core::json
