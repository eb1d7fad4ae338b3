#pragma once
// A reader for RON text, driven by the typed content reader: records with named fields, lists,
// options, enum variants and scalars, plus a skipper for values of keys nobody reads, which still
// insists on well-formed RON. Extensions (and the ignored `type` and `schema` attributes), nested
// block comments, raw and byte strings, byte literals, RON's escapes, number bases and type suffixes,
// Unicode and raw identifiers and compact ranges are understood; a suffix must name the field's own
// type; a raw identifier is never a keyword. Nesting is limited to 128 levels, skipped values
// included.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/base/fatal.hpp"

namespace brindlemar::data {

// 1-based line and column; the column counts characters, not bytes.
struct TextPosition {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

// A fault in the content text, with the span it was found at.
class DataError : public std::exception {
 public:
  DataError(TextPosition start, TextPosition end, std::string description);

  TextPosition start() const { return start_; }
  TextPosition end() const { return end_; }
  const std::string& description() const { return description_; }
  // "failed to parse RON content: 3:7-3:12: duplicate key `speed` in `SpellDef`"
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  TextPosition start_;
  TextPosition end_;
  std::string description_;
  std::string message_;
};

struct RonExtensions {
  bool unwrap_newtypes = false;
  bool implicit_some = false;
  bool unwrap_variant_newtypes = false;
  bool explicit_struct_names = false;
};

struct RonField {
  std::string_view name;
  bool required = false;
};

class RonReader {
 public:
  static constexpr int kMaxDepth = 128;

  // Throws DataError when the text is not valid UTF-8.
  explicit RonReader(std::string_view text);

  // `#![enable(...)]` attributes at the top of the text.
  void read_extensions();
  const RonExtensions& extensions() const { return ext_; }
  // Only white space and comments may follow.
  void expect_end();

  float read_f32();
  // An integer token from 0 to `max`; `width` names the field's width in errors ("unsigned 8-bit").
  std::uint64_t read_unsigned(std::uint64_t max, std::string_view width);
  bool read_bool();
  std::string read_string();

  // Any well-formed value, discarded.
  void skip_value();

  // `None`, `Some(value)` or, with implicit_some, the bare value.
  template <class F>
  auto read_option(F&& inner) -> std::optional<std::invoke_result_t<F>> {
    switch (begin_option()) {
      case OptionForm::None:
        return std::nullopt;
      case OptionForm::Some: {
        const bool unwrapped = unwrapped_record_;
        auto value = inner();
        // A record read unwrapped took the mark and closed the `Some` with its own `)`; a value of
        // another kind leaves the `Some` to be closed (and the text to be refused).
        const bool closed = unwrapped && !unwrapped_record_;
        unwrapped_record_ = false;
        if (!closed) end_parens();
        return value;
      }
      case OptionForm::Bare:
        break;
    }
    return inner();
  }

  template <class F>
  void read_list(F&& item) {
    begin_list();
    while (!list_done()) {
      item();
      after_list_item();
    }
  }

  // `Name(key: value, ...)` or `(key: value, ...)`; `on_field(i)` reads the value of fields[i].
  // Unknown keys are skipped, a repeated known key or a missing required one is an error.
  template <class F>
  void read_record(std::string_view name, std::span<const RonField> fields, F&& on_field) {
    const std::size_t start = begin_record(name);
    read_fields(name, start, fields, on_field);
  }

  struct Variant {
    std::size_t index = 0;
    std::string_view name;
    std::size_t start = 0;
    std::size_t end = 0;
    bool has_payload = false;  // a `(` follows the name
  };
  // The variant name must be one of `names`; the error lists them all.
  Variant read_variant(std::string_view type, std::span<const std::string_view> names);
  // A variant without payload: a `(` after it is an error.
  void expect_unit(const Variant& v);
  // A struct variant: `Name(key: value, ...)`.
  template <class F>
  void read_variant_fields(const Variant& v, std::span<const RonField> fields, F&& on_field) {
    open_payload(v);
    read_fields(v.name, v.start, fields, on_field);
  }
  // A payload read piece by piece: `open_payload`, the value, `close_payload` (a trailing comma
  // allowed), for newtype variants whose form is decided by what follows the `(`.
  void open_payload(const Variant& v);
  void close_payload() { end_parens(); }
  // Inside an open payload: is the next token a field key (`ident :`) or the closing `)`?
  bool at_field_or_close();
  // Fields up to and including the `)` of an already open payload.
  template <class F>
  void read_open_fields(std::string_view owner, std::size_t start, std::span<const RonField> fields,
                        F&& on_field) {
    read_fields(owner, start, fields, on_field);
  }

  std::size_t position() const { return pos_; }
  [[noreturn]] void fail(std::size_t start, std::size_t end, std::string description) const;
  TextPosition position_of(std::size_t offset) const;

 private:
  enum class OptionForm { None, Some, Bare };

  struct Key {
    std::string_view name;
    std::size_t start = 0;
    std::size_t end = 0;
  };

  template <class F>
  void read_fields(std::string_view owner, std::size_t start, std::span<const RonField> fields, F& on_field) {
    ENGINE_CHECK(fields.size() <= 64, "a RON record reads at most 64 known keys");
    std::uint64_t seen = 0;
    Key key;
    while (next_field(key)) {
      const std::size_t i = field_index(fields, key.name);
      if (i == fields.size()) {
        skip_value();
      } else {
        if (seen & (std::uint64_t{1} << i)) duplicate_key(key, owner);
        seen |= std::uint64_t{1} << i;
        on_field(i);
      }
      after_field();
    }
    check_required(owner, start, fields, seen);
  }

  static std::size_t field_index(std::span<const RonField> fields, std::string_view name);
  [[noreturn]] void duplicate_key(const Key& key, std::string_view owner) const;
  void check_required(std::string_view owner, std::size_t start, std::span<const RonField> fields,
                      std::uint64_t seen) const;

  OptionForm begin_option();
  void end_parens();
  void begin_list();
  bool list_done();
  void after_list_item();
  std::size_t begin_record(std::string_view name);
  bool next_field(Key& key);
  void after_field();

  void enter(std::size_t at);
  void leave() { --depth_; }

  // Lexing.
  enum class Escapes { Text, Char, ByteString, ByteLiteral };
  enum class Group { Parens, List, Map };
  void skip_ws();
  // Where the white space and comments from `from` end; an unclosed block comment ends them at the
  // end of the text and, when `unclosed` is given, its start is written there.
  std::size_t ws_end(std::size_t from, std::size_t* unclosed) const;
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  char peek_at(std::size_t offset) const { return offset < text_.size() ? text_[offset] : '\0'; }
  // The code point at `offset` (the text is valid UTF-8).
  char32_t char_at(std::size_t offset) const;
  void expect(char c, std::string_view what);
  std::size_t char_end(std::size_t offset) const;
  std::string describe_here() const;
  [[noreturn]] void fail_here(std::string description) const;

  bool at_ident() const;
  std::string_view read_ident(std::size_t* start = nullptr);
  std::size_t ident_end(std::size_t from) const;
  bool ident_continue_at(std::size_t offset) const;
  bool raw_ident_at(std::size_t offset) const;
  bool raw_string_at(std::size_t offset) const;
  // `ident :` ahead, white space allowed before the colon.
  bool at_named_field() const;

  struct Number;
  Number read_number();
  // An integer suffix (`300u8`) must hold the value.
  void check_suffix_range(const Number& n) const;
  std::string read_quoted(std::size_t start, Escapes in);
  std::string read_raw(std::size_t start);
  void read_escape(std::string& out, Escapes in);
  void skip_char_literal(Escapes in);
  void skip_group(char close, Group group);
  bool at_special_float() const;
  bool skip_range_bound();
  void skip_range_tail();

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  RonExtensions ext_;
  // Set by a `Some(` whose record is written without its own parentheses; the record takes it.
  bool unwrapped_record_ = false;
};

}  // namespace brindlemar::data
