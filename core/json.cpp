/*
 * Turns JSON text into values and back, and compares values. A single templated Parser checks the
 * grammar and reports each value to a sink as it meets it: ValueBuilder grows a Value tree for
 * read, and DocumentBuilder fills a flat node array for read_document. Containers arrive as a
 * begin call, their contents, then end, so both sinks keep a stack of what is open. Writing goes
 * the other way, with Writer recursing over a finished tree into one output string. The first
 * error stops a parse, and its byte offset becomes a line and column only then.
 */
#include "core/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/detail/text.hpp"
#include "core/text_fmt.hpp"
#include "engine/base/fatal.hpp"
#include "engine/base/hex.hpp"

namespace core::json {

// ---- Object and Value ----------------------------------------------------------------------

Object::Object(std::initializer_list<Member> members) {
  // Going through set instead of appending is what keeps each key unique in members_.
  for (const auto& [key, value] : members) set(key, value);
}

// Scans from the front, so cost grows with the member count. The pointer aims into members_, and a
// later insertion may reallocate that vector and leave it dangling.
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

// The returned reference lasts only until the next insertion, for the same reason as the pointers
// from find.
Value& Object::operator[](std::string_view key) {
  if (Value* v = find(key)) return *v;
  return members_.emplace_back(std::string(key), Value()).second;
}

void Object::set(std::string_view key, Value value) { (*this)[key] = std::move(value); }

Value::Value(double v) {
  // data_ starts out as the null alternative, so skipping the assignment is what turns NaN and
  // infinity into null.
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
  // Non-negative integers are always stored unsigned, so this branch serves ordinary small
  // numbers: 5 comes back as 5, while 2^63 does not fit and gives nullopt.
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
  // Above 2^53 neighbouring integers share a double, so 9007199254740993 comes back as
  // 9007199254740992.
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

// A missing member is inserted as null and null turns into an object on access, so v["a"]["b"] on
// a null v builds both levels.
Value& Value::operator[](std::string_view key) {
  if (is_null()) data_ = Object{};
  Object* o = as_object();
  // The dereference below relies on this call not returning.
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

// Appends s as a quoted JSON string. Bytes from 0x80 up are taken as whole UTF-8 sequences and
// copied unchanged, so non-ASCII text is not escaped.
void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c >= 0x80) {
      const std::size_t start = pos;
      // decode_utf8 moves pos past the sequence. The loop needs it to advance on failure too,
      // because nothing else moves pos on this path.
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
        // The remaining control characters need four hex digits, of which the first two are zero:
        // 0x1F gives 1 from the high half and f from the low half, so 001f.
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

// Keeps a reference to the options, so they must outlive the writer. The level passed down is the
// nesting depth and matters only for indentation.
class Writer {
 public:
  explicit Writer(const WriteOptions& options) : options_(options) {}

  void value(const Value& v, std::size_t level) {
    // kind() is the index of the variant's active alternative, so Kind's enumerators and the
    // alternatives of data_ must stay in the same order. The unchecked dereferences below depend
    // on that match.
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
  // Does nothing in compact form, so the container methods can call it unconditionally. Level 2
  // gives a line break and four spaces.
  void newline(std::size_t level) {
    if (!options_.pretty) return;
    out += '\n';
    out.append(2 * level, ' ');
  }

  void array(const Array& a, std::size_t level) {
    // An empty array stays on one line even in pretty form; without this exit the two newline
    // calls would split the brackets.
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
    // The closing bracket goes back to the container's own level, one step left of its elements.
    newline(level);
    out += ']';
  }

  void object(const Object& o, std::size_t level) {
    if (o.empty()) {
      out += "{}";
      return;
    }
    // Sorting pointers leaves the object itself untouched and copies no keys or values.
    std::vector<const Object::Member*> members;
    members.reserve(o.size());
    for (const auto& m : o) members.push_back(&m);
    // std::string compares bytes as unsigned, which gives the promised byte order. Keys are
    // unique, so the unstable sort still has just one possible result.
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
  // A member of a local object is not moved out implicitly, so without std::move the whole text
  // would be copied.
  return std::move(w.out);
}

// ---- Reader --------------------------------------------------------------------------------

std::string ReadError::text() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

TextPosition position_of(std::string_view text, std::size_t offset) {
  TextPosition p;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++p.line;
      p.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++p.column;
    }
  }
  return p;
}

namespace {

// One grammar for every reader: it checks the text and hands each value, in document order, to a
// sink that builds a Value tree or a Document. Strings reach the sink unescaped; keys are judged
// for repetition here unless the options keep them.
template <class Sink>
class Parser {
 public:
  // Only the text view and references are kept, so text, options and sink must outlive the parser.
  Parser(std::string_view text, const ReadOptions& options, Sink& sink)
      : s_(text), options_(options), sink_(sink) {}

  // Meant for one call per parser: after a failure pos_, depth_ and keys_ stay where they stopped,
  // and the sink may still hold open containers.
  bool run(ReadError& error) {
    skip_ws();
    if (parse_value()) {
      skip_ws();
      if (pos_ == s_.size()) return true;
      fail("trailing characters", pos_);
    }
    // Every path that returns false has gone through fail, so error_ and error_at_ are set here.
    error.message = std::move(error_);
    const TextPosition at = position_of(s_, error_at_);
    error.line = at.line;
    error.column = at.column;
    return false;
  }

 private:
  // Returns false so that callers can record the error and leave in a single return statement.
  bool fail(std::string message, std::size_t at) {
    error_ = std::move(message);
    error_at_ = at;
    return false;
  }

  bool at_end() const { return pos_ >= s_.size(); }
  // Has no bounds check, so each caller must first know that at_end() is false.
  char peek() const { return s_[pos_]; }

  void skip_ws() {
    while (!at_end() && (peek() == ' ' || peek() == '\n' || peek() == '\r' || peek() == '\t'))
      ++pos_;
  }

  // Expects white space to be skipped already, so that pos_ is at the value's first character.
  // That offset is saved in at because reading moves pos_ before the sink is told.
  bool parse_value() {
    if (at_end()) return fail("EOF while parsing a value", pos_);
    const std::size_t at = pos_;
    switch (peek()) {
      case 'n':
        if (!literal("null")) return false;
        sink_.null(at);
        return true;
      case 't':
        if (!literal("true")) return false;
        sink_.boolean(true, at);
        return true;
      case 'f':
        if (!literal("false")) return false;
        sink_.boolean(false, at);
        return true;
      case '"':
        // text_ is reused for the next string or key, so a sink must copy what it wants to keep.
        if (!parse_string(text_)) return false;
        sink_.string(text_, at);
        return true;
      case '[': return parse_array();
      case '{': return parse_object();
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number();
        return fail("expected value", pos_);
    }
  }

  // Looks only at the word itself. In "nullx" the word matches, and the caller then rejects the x
  // as trailing characters.
  bool literal(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (pos_ + i >= s_.size()) return fail("EOF while parsing a value", s_.size());
      if (s_[pos_ + i] != word[i]) return fail("expected value", pos_ + i);
    }
    pos_ += word.size();
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool parse_number() {
    const std::size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    // The sign stays out of the integer range because from_chars accepts no minus for an unsigned
    // type.
    const std::size_t int_start = pos_;
    if (at_end() || !is_digit(peek())) return fail("invalid number", pos_);
    if (peek() == '0') {
      ++pos_;
      // A leading zero must stand alone: 0 and 0.5 pass, 01 fails at the 1.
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
      // More digits than u64 can hold make from_chars return an error code, which leads to the
      // float conversion below.
      const auto [ptr, ec] = std::from_chars(s_.data() + int_start, s_.data() + int_end, magnitude);
      if (ec == std::errc{}) {
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        // Zero with a minus sign goes here as well, so a negative_int is always below zero.
        if (!negative || magnitude == 0) {
          sink_.unsigned_int(magnitude, start);
          return true;
        }
        if (magnitude <= kMinMagnitude) {
          // The unsigned subtraction wraps: for -5 it gives 2^64 - 5, which converts to -5. Doing
          // it this way also covers a magnitude of 2^63, which has no positive int64 counterpart
          // to negate.
          sink_.negative_int(static_cast<std::int64_t>(0 - magnitude), start);
          return true;
        }
      }
      // Beyond u64 / i64: kept as a float rather than refusing valid JSON.
    }
    // The token includes the sign, so an integer below the int64 range, such as
    // -9223372036854775809, becomes a negative float.
    const double d = detail::decimal_to_f64(token);
    if (std::isinf(d)) return fail("number out of range", start);
    sink_.floating(d, start);
    return true;
  }

  // Reads the 4 hex digits after "\u" (pos_ at the first digit).
  bool hex4(unsigned& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail("EOF while parsing a string", s_.size());
      const int d = engine::hex_digit_value(peek());
      if (d < 0) return fail("invalid escape", pos_);
      // Each digit shifts the earlier ones up by four bits: 00e9 runs through 0, 0, 14 and ends at
      // 14 * 16 + 9 = 233.
      out = out * 16 + static_cast<unsigned>(d);
      ++pos_;
    }
    return true;
  }

  // Appends the one character an escape stands for. Most errors point at the backslash saved in
  // at, but hex4 reports a bad digit at the digit itself.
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
    // A code unit in DC00 to DFFF is valid only as the second half of a pair, which is read
    // further down, so meeting one first is an error.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone trailing surrogate in hex escape", at);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // substr gives a shorter view near the end of the text, so a missing second escape compares
      // unequal and needs no bounds check.
      if (s_.substr(pos_, 2) != "\\u") return fail("lone leading surrogate in hex escape", at);
      pos_ += 2;
      unsigned low = 0;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape", at);
      // Each half carries ten bits: for D83D and DE00, 0x3D << 10 is 0xF400 and the low part is
      // 0x200, so the sum with 0x10000 is 0x1F600.
      core::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      return true;
    }
    core::append_utf8(out, unit);
    return true;
  }

  // Leaves the unescaped text in out and pos_ just past the closing quote. Each round copies a
  // plain ASCII run and then handles the one character that stopped it.
  bool parse_string(std::string& out) {
    out.clear();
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
        // start is kept because decode_utf8 moves pos_; it marks both the bytes to copy and the
        // place of an error.
        const std::size_t start = pos_;
        if (!detail::decode_utf8(s_, pos_)) return fail("invalid UTF-8", start);
        out.append(s_, start, pos_ - start);
      }
    }
  }

  // Bounds the recursion through parse_value. With a limit of 128 the 129th nested container
  // fails, and with 0 only scalars are accepted. The count is lowered only on a normal close,
  // since a failure ends the parse.
  bool enter(std::size_t at) {
    if (++depth_ > options_.max_depth) return fail("recursion limit exceeded", at);
    return true;
  }

  bool parse_array() {
    if (!enter(pos_)) return false;
    // The sink must hear of the container before its contents, or the elements would be placed in
    // the enclosing one.
    sink_.begin_array(pos_);
    ++pos_;
    skip_ws();
    if (!at_end() && peek() == ']') {
      ++pos_;
    } else {
      while (true) {
        if (!parse_value()) return false;
        skip_ws();
        if (at_end()) return fail("EOF while parsing a list", s_.size());
        if (peek() == ']') {
          ++pos_;
          break;
        }
        if (peek() != ',') return fail("expected `,` or `]`", pos_);
        ++pos_;
        skip_ws();
        // Catches "[1,]" at the bracket. If the text ends after the comma, the next parse_value
        // reports the EOF instead.
        if (!at_end() && peek() == ']') return fail("trailing comma", pos_);
      }
    }
    --depth_;
    sink_.end();
    return true;
  }

  bool parse_object() {
    if (!enter(pos_)) return false;
    sink_.begin_object(pos_);
    ++pos_;
    // Must be paired with the close below, so that add always looks at the innermost object.
    if (!options_.keep_duplicate_keys) keys_.open();
    skip_ws();
    if (!at_end() && peek() == '}') {
      ++pos_;
    } else {
      while (true) {
        if (at_end()) return fail("EOF while parsing an object", s_.size());
        if (peek() != '"') return fail("key must be a string", pos_);
        const std::size_t key_at = pos_;
        if (!parse_string(text_)) return false;
        // Checked before the sink sees the key, because ValueBuilder appends members without
        // looking for repeats.
        if (!options_.keep_duplicate_keys && !keys_.add(text_)) {
          std::string shown;
          // Quotes and escapes the key so that control characters in it cannot break up the
          // message.
          write_string(shown, text_);
          return fail("duplicate key " + shown, key_at);
        }
        // The key must be handed over before parse_value, which may overwrite text_.
        sink_.key(text_, key_at);
        skip_ws();
        if (at_end()) return fail("EOF while parsing an object", s_.size());
        if (peek() != ':') return fail("expected `:`", pos_);
        ++pos_;
        skip_ws();
        if (!parse_value()) return false;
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
    if (!options_.keep_duplicate_keys) keys_.close();
    --depth_;
    sink_.end();
    return true;
  }

  // The keys of every open object, innermost last, as spans of one text. Small objects scan for a
  // repetition; larger ones switch to a hash set of their keys.
  class OpenKeys {
   public:
    void open() { objects_.push_back({spans_.size(), {}}); }
    // Drops the innermost object's keys. With "a" in the outer object and "b" and "c" in the inner
    // one, text_ is "abc" and first is 1, so text_ is cut back to "a".
    void close() {
      const std::size_t first = objects_.back().first;
      // An object without keys has no span at first, and then there is no text to cut. The span
      // must be read before spans_ is shortened.
      if (first < spans_.size()) text_.resize(spans_[first].begin);
      spans_.resize(first);
      objects_.pop_back();
    }
    // False when the innermost object already has the key.
    bool add(std::string_view key) {
      constexpr std::size_t kLinearLimit = 16;
      auto& o = objects_.back();
      // Nested objects have closed by the time their parent gets another key, so all spans from
      // first onward belong to the innermost object.
      if (spans_.size() - o.first < kLinearLimit) {
        for (std::size_t i = o.first; i < spans_.size(); ++i)
          if (view(spans_[i]) == key) return false;
      } else {
        // Runs once per object, when the 17th key arrives and the first 16 have to be put into the
        // set.
        if (o.index.empty())
          for (std::size_t i = o.first; i < spans_.size(); ++i) o.index.emplace(view(spans_[i]));
        if (!o.index.emplace(key).second) return false;
      }
      // The span must be recorded before the append, while text_.size() is still the key's start.
      spans_.push_back({text_.size(), key.size()});
      text_.append(key);
      return true;
    }

   private:
    // Offsets survive a reallocation of text_, where pointers or views would not.
    struct Span {
      std::size_t begin, size;
    };
    struct Object {
      std::size_t first;  // its first key in spans_
      // Holds its own copies of the keys, since views into text_ would dangle as it grows. Stays
      // empty while the object is small.
      std::unordered_set<std::string> index;
    };
    std::string_view view(Span s) const { return std::string_view(text_).substr(s.begin, s.size); }
    std::string text_;
    std::vector<Span> spans_;
    std::vector<Object> objects_;
  };

  std::string_view s_;
  const ReadOptions& options_;
  Sink& sink_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::string error_;
  // Byte offset into s_, meaningful only once fail has been called.
  std::size_t error_at_ = 0;
  std::string text_;  // the string or key being read
  OpenKeys keys_;
};

}  // namespace

// Builds a Value tree. An open container is always the last value of its parent, and the parent
// takes nothing new until it closes, so the pointers on the stack stay valid.
class ValueBuilder {
 public:
  void null(std::size_t) { place(Value()); }
  void boolean(bool b, std::size_t) { place(Value(b)); }
  void unsigned_int(std::uint64_t u, std::size_t) { place(Value(u)); }
  void negative_int(std::int64_t i, std::size_t) { place(Value(i)); }
  void floating(double d, std::size_t) { place(Value(d)); }
  void string(std::string_view s, std::size_t) { place(Value(s)); }
  // place returns the value where it now lives, inside root or its parent, and that address goes
  // on the stack so later values land in it.
  void begin_array(std::size_t) { open_.push_back(&place(Value(Array{}))); }
  void begin_object(std::size_t) { open_.push_back(&place(Value(Object{}))); }
  void key(std::string_view k, std::size_t) { key_ = k; }
  void end() { open_.pop_back(); }

  Value root;

 private:
  // Puts a value into the innermost open container, or into root when none is open.
  Value& place(Value v) {
    if (open_.empty()) return root = std::move(v);
    Value& parent = *open_.back();
    if (Array* a = parent.as_array()) return a->emplace_back(std::move(v));
    // Skips the search that operator[] would make, which is sound only because the parser has
    // refused repeated keys. key_ is moved from here and set again by the next key call.
    return parent.as_object()->members_.emplace_back(std::move(key_), std::move(v)).second;
  }

  std::vector<Value*> open_;
  std::string key_;
};

// Builds a Document: each value appends its node; a container's node learns its size as its
// contents arrive and where it ends when it closes.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(std::size_t text_size) {
    // Only a starting capacity, which both containers can outgrow: 400 bytes of text reserve 101
    // nodes and 100 bytes of strings.
    doc.nodes_.reserve(text_size / 4 + 1);
    doc.strings_.reserve(text_size / 4);
  }

  void null(std::size_t at) { leaf(Value::Kind::Null, at); }
  // The reference from leaf is used at once, since the next append may move the nodes.
  void boolean(bool b, std::size_t at) { leaf(Value::Kind::Bool, at).boolean = b; }
  void unsigned_int(std::uint64_t u, std::size_t at) {
    leaf(Value::Kind::Unsigned, at).unsigned_int = u;
  }
  void negative_int(std::int64_t i, std::size_t at) {
    leaf(Value::Kind::Negative, at).negative_int = i;
  }
  void floating(double d, std::size_t at) { leaf(Value::Kind::Float, at).floating = d; }
  void string(std::string_view s, std::size_t at) {
    // Counted here and not in text, because text also stores keys, which key counts itself.
    count_in_array();
    text(s, at);
  }
  void begin_array(std::size_t at) { open(Value::Kind::Array, at); }
  void begin_object(std::size_t at) { open(Value::Kind::Object, at); }
  void key(std::string_view k, std::size_t at) {
    // An object's size goes up per key, and count_in_array ignores objects, so a member is not
    // counted twice.
    ++doc.nodes_[open_.back()].size;
    text(k, at);
  }
  void end() {
    // Everything appended since the container opened lies inside it. For [1,[2],3] the inner array
    // is node 2 and gets next 4, the node of the 3; the outer one gets next 5.
    doc.nodes_[open_.back()].next = static_cast<std::uint32_t>(doc.nodes_.size());
    open_.pop_back();
  }

  Document doc;

 private:
  using Node = Document::Node;

  void count_in_array() {
    if (!open_.empty() && doc.nodes_[open_.back()].kind == Value::Kind::Array)
      ++doc.nodes_[open_.back()].size;
  }
  // The 32-bit casts hold because each node starts at its own byte of the text and read_document
  // limits the text's length. next is final for a leaf, while a container's is replaced in end.
  Node& append(Value::Kind kind, std::size_t at) {
    const auto index = static_cast<std::uint32_t>(doc.nodes_.size());
    Node& n = doc.nodes_.emplace_back();
    n.kind = kind;
    n.offset = static_cast<std::uint32_t>(at);
    n.next = index + 1;
    n.unsigned_int = 0;
    return n;
  }
  Node& leaf(Value::Kind kind, std::size_t at) {
    count_in_array();
    return append(kind, at);
  }
  void text(std::string_view s, std::size_t at) {
    Node& n = append(Value::Kind::String, at);
    // Has to be taken before the append, while the size of strings_ is still where this text will
    // begin.
    n.text_begin = doc.strings_.size();
    n.size = static_cast<std::uint32_t>(s.size());
    doc.strings_.append(s);
  }
  void open(Value::Kind kind, std::size_t at) {
    count_in_array();
    append(kind, at);
    // Stores an index, not a pointer, because nodes_ may reallocate while the container is open.
    open_.push_back(static_cast<std::uint32_t>(doc.nodes_.size() - 1));
  }

  std::vector<std::uint32_t> open_;
};

ReadResult read(std::string_view text, const ReadOptions& options) {
  ReadOptions strict = options;
  // An Object cannot hold a repeated key and ValueBuilder does not check for one, so the caller's
  // setting is overridden in a copy.
  strict.keep_duplicate_keys = false;
  ValueBuilder builder;
  ReadResult result;
  // On failure the half-built tree goes away with builder and result.value stays empty.
  if (Parser<ValueBuilder>(text, strict, builder).run(result.error))
    result.value = std::move(builder.root);
  return result;
}

DocumentResult read_document(std::string_view text, const ReadOptions& options) {
  DocumentResult result;
  // Keeps offsets, sizes and node indexes within 32 bits. This is tested before the builder
  // reserves memory in proportion to the text.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    result.error.message = "document too large";
    result.error.line = result.error.column = 1;
    return result;
  }
  DocumentBuilder builder(text.size());
  if (Parser<DocumentBuilder>(text, options, builder).run(result.error))
    result.document = std::move(builder.doc);
  return result;
}

// ---- Document ------------------------------------------------------------------------------

Document::Ref Document::root() const { return Ref(this, 0); }

std::optional<bool> Document::Ref::as_bool() const {
  if (kind() == Value::Kind::Bool) return node().boolean;
  return std::nullopt;
}

std::optional<std::uint64_t> Document::Ref::as_u64() const {
  if (kind() == Value::Kind::Unsigned) return node().unsigned_int;
  return std::nullopt;
}

std::optional<std::int64_t> Document::Ref::as_i64() const {
  if (kind() == Value::Kind::Negative) return node().negative_int;
  // Non-negative tokens carry the Unsigned kind, so they are accepted here as long as they fit in
  // int64.
  if (kind() == Value::Kind::Unsigned &&
      node().unsigned_int <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(node().unsigned_int);
  return std::nullopt;
}

std::optional<double> Document::Ref::as_f64() const {
  switch (kind()) {
    case Value::Kind::Float: return node().floating;
    case Value::Kind::Unsigned: return static_cast<double>(node().unsigned_int);
    case Value::Kind::Negative: return static_cast<double>(node().negative_int);
    default: return std::nullopt;
  }
}

std::optional<float> Document::Ref::as_f32() const {
  if (const auto d = as_f64()) return static_cast<float>(*d);
  return std::nullopt;
}

std::optional<std::string_view> Document::Ref::as_string() const {
  if (kind() != Value::Kind::String) return std::nullopt;
  // The view points into the document's own storage, and a Ref holds the document's address, so
  // neither may outlive the document or be used after it is moved.
  return std::string_view(doc_->strings_).substr(node().text_begin, node().size);
}

std::size_t Document::Ref::size() const {
  // A string's node uses the same field for its byte length, so the kind must be tested first.
  return kind() == Value::Kind::Array || kind() == Value::Kind::Object ? node().size : 0;
}

Document::Items Document::Ref::items() const {
  if (kind() != Value::Kind::Array) return Items(doc_, index_, index_);
  // The first element directly follows its array. For an empty array next is also index_ + 1, so
  // the range is empty.
  return Items(doc_, index_ + 1, node().next);
}

Document::Members Document::Ref::members() const {
  if (kind() != Value::Kind::Object) return Members(doc_, index_, index_);
  return Members(doc_, index_ + 1, node().next);
}

Document::Member Document::Members::iterator::operator*() const {
  // A key is a single node, so its value is always the next one. In {"a":[1],"b":2} key a is node
  // 1 and its array node 2, whose next, 4, is where the iterator finds key b.
  const Node& key = doc_->nodes_[index_];
  return {std::string_view(doc_->strings_).substr(key.text_begin, key.size), key.offset,
          Ref(doc_, index_ + 1)};
}

// ---- Equality ------------------------------------------------------------------------------

namespace {

// Sorts pointers to both member lists by key and walks them side by side like a merge, so
// insertion order has no effect. {"a":null,"b":1} equals {"b":1}: a is passed over as null, then
// the two b values are compared.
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
    // This side has the smaller key, or the other list is used up, so the key has no partner.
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
    // Compares numerically, so 0.0 equals -0.0. NaN cannot turn up, since the constructor stores
    // it as null.
    case Value::Kind::Float: return *a.as_f64() == *b.as_f64();
    case Value::Kind::String: return *a.as_string() == *b.as_string();
    case Value::Kind::Array: {
      const Array& x = *a.as_array();
      const Array& y = *b.as_array();
      // Position matters in arrays, so a null element does not count as absent: [1,null] differs
      // from [1].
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
