/*
 * Holds the parts of the record reader that need no templates: the failure state, the error
 * wording and the reads of single values. A scalar read checks the token's kind, then either
 * writes its output and returns true or records a failure at the value's offset and returns false.
 * The record templates pass that false straight up, so a bad value deep in a file ends the whole
 * read.
 */
#include "client/effects/nif_effect/format/reader.hpp"

#include <fmt/format.h>

#include <limits>

#include "core/text_fmt.hpp"

namespace brindlemar::client::nif_effect::format::detail {

using Kind = core::json::Value::Kind;

// Only the first failure is kept; later calls change nothing until forget_failure. The constant
// false lets a caller record a failure and return in one statement.
bool Reader::fail(std::size_t offset, std::string message) {
  if (!failed_) {
    failed_ = true;
    message_ = std::move(message);
    offset_ = offset;
  }
  return false;
}

// Clearing failed_ is what lets the next form's failure be recorded; otherwise fail would keep the
// earlier message.
void Reader::forget_failure() {
  failed_ = false;
  message_.clear();
  offset_ = 0;
}

bool Reader::invalid_type(Ref v, std::string_view expected) {
  return fail(v.offset(), fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

bool Reader::invalid_length(std::size_t offset, std::size_t length, std::string_view expected) {
  return fail(offset, fmt::format("invalid length {}, expected {}", length, expected));
}

std::string describe(Ref v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return fmt::format("boolean `{}`", *v.as_bool());
    case Kind::Unsigned: return fmt::format("integer `{}`", *v.as_u64());
    case Kind::Negative: return fmt::format("integer `{}`", *v.as_i64());
    case Kind::Float: return fmt::format("floating point `{}`", core::json_float(*v.as_f64()));
    // Writing the string back as JSON adds the quotes and escapes any inside it, so the message
    // shows where the string ends.
    case Kind::String: return "string " + core::json::write(core::json::Value(*v.as_string()));
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

std::string word_list(std::span<const std::string_view> words) {
  switch (words.size()) {
    case 0: return "nothing";
    case 1: return fmt::format("`{}`", words[0]);
    case 2: return fmt::format("`{}` or `{}`", words[0], words[1]);
    default: return fmt::format("one of `{}`", fmt::join(words, "`, `"));
  }
}

std::string array_of_length(std::size_t n) { return fmt::format("an array of length {}", n); }

std::string struct_name(std::string_view name) { return fmt::format("struct {}", name); }

// Only a count of 1 takes the singular; 0 gives "0 elements".
std::string struct_with(std::string_view name, std::size_t count) {
  return fmt::format("struct {} with {} element{}", name, count, count == 1 ? "" : "s");
}

bool read(Reader& r, Ref v, float& out) {
  if (const auto f = v.as_f32()) {
    out = *f;
    return true;
  }
  return r.invalid_type(v, "f32");
}

bool read(Reader& r, Ref v, double& out) {
  if (const auto d = v.as_f64()) {
    out = *d;
    return true;
  }
  return r.invalid_type(v, "f64");
}

bool read(Reader& r, Ref v, bool& out) {
  if (const auto b = v.as_bool()) {
    out = *b;
    return true;
  }
  return r.invalid_type(v, "a boolean");
}

bool read(Reader& r, Ref v, std::string& out) {
  if (const auto s = v.as_string()) {
    out.assign(*s);
    return true;
  }
  return r.invalid_type(v, "a string");
}

namespace {

// Integer tokens only: 2.0 is not an integer. A value outside the width is an invalid value.
template <class T>
bool read_integer(Reader& r, Ref v, T& out, std::string_view width) {
  const auto out_of_range = [&] {
    return r.fail(v.offset(), fmt::format("invalid value: {}, expected {}", describe(v), width));
  };
  if (v.kind() == Kind::Unsigned) {
    const std::uint64_t u = *v.as_u64();
    // The limit is never negative, so it can be compared as 64-bit unsigned: 300 for a u8 exceeds
    // 255 and is an invalid value, while 255 passes.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return out_of_range();
    out = static_cast<T>(u);
    return true;
  }
  if (v.kind() == Kind::Negative) {
    const std::int64_t i = *v.as_i64();
    // For an unsigned T this branch drops out, so -1 for a u16 goes straight to out_of_range. For
    // a signed T only the lower bound is tested, as a negative number cannot pass the upper one.
    if constexpr (std::numeric_limits<T>::is_signed) {
      if (i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        out = static_cast<T>(i);
        return true;
      }
    }
    return out_of_range();
  }
  return r.invalid_type(v, width);
}

}  // namespace

bool read(Reader& r, Ref v, std::uint8_t& out) { return read_integer(r, v, out, "u8"); }
bool read(Reader& r, Ref v, std::uint16_t& out) { return read_integer(r, v, out, "u16"); }
bool read(Reader& r, Ref v, std::uint32_t& out) { return read_integer(r, v, out, "u32"); }
bool read(Reader& r, Ref v, std::uint64_t& out) { return read_integer(r, v, out, "u64"); }
bool read(Reader& r, Ref v, std::int32_t& out) { return read_integer(r, v, out, "i32"); }

// index is the word's position, which read_enum casts to the enum, so words must be listed by enum
// value from 0. After an unknown word it equals words.size().
bool read_word(Reader& r, Ref v, std::string_view type, std::span<const std::string_view> words,
               std::size_t& index) {
  const auto match = [&](std::string_view word, std::size_t at) {
    for (index = 0; index < words.size(); ++index)
      if (words[index] == word) return true;
    return r.fail(at, fmt::format("unknown variant `{}`, expected {}", word, word_list(words)));
  };
  if (const auto word = v.as_string()) return match(*word, v.offset());
  if (v.kind() == Kind::Object) {
    if (v.size() != 1)
      return r.fail(v.offset(), "invalid value: map, expected map with a single key");
    const Member m = *v.members().begin();
    // The key is checked before its value, so an unknown word is reported at the key, and only a
    // known one goes on to the null check.
    if (!match(m.key, m.key_offset)) return false;
    if (!m.value.is_null()) return r.invalid_type(m.value, "unit variant");
    return true;
  }
  return r.invalid_type(v, fmt::format("enum {}", type));
}

}  // namespace brindlemar::client::nif_effect::format::detail
