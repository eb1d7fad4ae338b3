#pragma once
// JSON for evidence, effect files and snapshots: a value type that keeps number kinds apart
// (unsigned integer, negative integer, float), a writer with byte-ordered keys and the evidence
// float form, a strict reader (duplicate keys refused, positions in errors, bounded depth), a
// document read that keeps the position of every value for record readers, and JSON equality.
// Loose documents may still use nlohmann-json.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/num.hpp"

namespace core::json {

class Value;
class ValueBuilder;
using Array = std::vector<Value>;

// Members in insertion order; a key appears at most once.
class Object {
 public:
  using Member = std::pair<std::string, Value>;

  Object() = default;
  // A repeated key keeps the last value, at the position of its first appearance.
  Object(std::initializer_list<Member> members);

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // The member's value, inserted as null when absent.
  Value& operator[](std::string_view key);
  void set(std::string_view key, Value value);

  std::size_t size() const;
  bool empty() const;
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;

 private:
  friend class ValueBuilder;
  std::vector<Member> members_;
};

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}
  Value(bool b) : data_(b) {}
  template <Integer T>
  Value(T v) {
    if constexpr (std::is_signed_v<T>) {
      if (v < 0) {
        data_ = static_cast<std::int64_t>(v);
        return;
      }
    }
    data_ = static_cast<std::uint64_t>(v);
  }
  // f32 is widened exactly. JSON has no NaN or infinity: a non-finite float becomes null.
  Value(float v) : Value(static_cast<double>(v)) {}
  Value(double v);
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(json::Array a) : data_(std::move(a)) {}
  Value(json::Object o) : data_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_integer() const { return kind() == Kind::Unsigned || kind() == Kind::Negative; }
  bool is_number() const { return is_integer() || kind() == Kind::Float; }

  std::optional<bool> as_bool() const;
  // Integer tokens only: 2.0 is not an integer.
  std::optional<std::uint64_t> as_u64() const;
  std::optional<std::int64_t> as_i64() const;
  // Any number; an integer converts to the nearest double.
  std::optional<double> as_f64() const;
  // Any number, through double, then rounded to f32 (overflow gives infinity).
  std::optional<float> as_f32() const;
  const std::string* as_string() const;
  const json::Array* as_array() const;
  json::Array* as_array();
  const json::Object* as_object() const;
  json::Object* as_object();

  // Member of an object; nullptr when absent or when this is not an object.
  const Value* find(std::string_view key) const;

  // Builders: null turns into an object or an array; any other kind is a broken invariant.
  Value& operator[](std::string_view key);
  void push_back(Value v);

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, json::Array,
               json::Object>
      data_;
};

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline std::vector<Object::Member>::const_iterator Object::begin() const {
  return members_.begin();
}
inline std::vector<Object::Member>::const_iterator Object::end() const {
  return members_.end();
}

struct WriteOptions {
  bool pretty = false;           // two-space indentation, "key": value
  bool insertion_order = false;  // default: keys in ascending byte order of their UTF-8 text
};

// Floats use json_float (integral values keep ".0"); text that is not UTF-8 is written with U+FFFD
// in place of each invalid sequence, so the output is always valid JSON.
std::string write(const Value& value, const WriteOptions& options = {});

struct ReadOptions {
  std::size_t max_depth = 128;  // nested arrays and objects
  // read_document only: keep a repeated key, for a caller that judges repetitions itself (a record
  // reader names the field). A Value never holds one.
  bool keep_duplicate_keys = false;
};

struct ReadError {
  std::string message;
  std::size_t line = 0;    // from 1
  std::size_t column = 0;  // from 1, in characters
  // "{message} at line {line} column {column}"
  std::string text() const;
};

struct ReadResult {
  std::optional<Value> value;  // set on success
  ReadError error;             // set on failure
  explicit operator bool() const { return value.has_value(); }
};

// One JSON value with optional surrounding white space and nothing else. Integer tokens stay
// integers (u64 or negative i64; too large for those, they become floats); "-0" is the integer 0.
// Floats read as double; a float too large for double is an error, a too small one reads as zero.
ReadResult read(std::string_view text, const ReadOptions& options = {});

// 1-based line and column of a byte offset; the column counts characters (UTF-8 lead bytes).
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 1;
};
TextPosition position_of(std::string_view text, std::size_t offset);

// A document that keeps where each value starts. Values sit in one array in document order (an
// object's members as key, value, key, value ...), so walking it allocates nothing and a value can
// be read twice, as untagged forms need. Numbers keep their token kind as in Value.
class Document {
 public:
  class Ref;
  struct Member;
  class Items;
  class Members;

  // The document's single top-level value.
  Ref root() const;

 private:
  friend class DocumentBuilder;
  struct Node {
    std::uint32_t offset = 0;  // byte offset of the value's first character
    std::uint32_t size = 0;    // elements, members, or the bytes of a string
    std::uint32_t next = 0;    // index just past the value and everything inside it
    Value::Kind kind = Value::Kind::Null;
    union {
      bool boolean;
      std::uint64_t unsigned_int;
      std::int64_t negative_int;
      double floating;
      std::uint64_t text_begin;  // into strings_
    };
  };
  std::vector<Node> nodes_;
  std::string strings_;  // unescaped string and key texts
};

class Document::Ref {
 public:
  Value::Kind kind() const { return node().kind; }
  std::size_t offset() const { return node().offset; }
  bool is_null() const { return kind() == Value::Kind::Null; }
  // As Value's accessors: integer tokens only for integers, any number for floats.
  std::optional<bool> as_bool() const;
  std::optional<std::uint64_t> as_u64() const;
  std::optional<std::int64_t> as_i64() const;
  std::optional<double> as_f64() const;
  std::optional<float> as_f32() const;
  std::optional<std::string_view> as_string() const;
  // Elements of an array or members of an object; 0 for anything else.
  std::size_t size() const;
  Items items() const;      // empty unless an array
  Members members() const;  // empty unless an object

 private:
  friend class Document;
  Ref(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}
  const Node& node() const { return doc_->nodes_[index_]; }
  const Document* doc_;
  std::uint32_t index_;
};

struct Document::Member {
  std::string_view key;
  std::size_t key_offset = 0;
  Ref value;
};

class Document::Items {
 public:
  class iterator {
   public:
    Ref operator*() const { return Ref(doc_, index_); }
    iterator& operator++() {
      index_ = doc_->nodes_[index_].next;
      return *this;
    }
    bool operator==(const iterator& o) const { return index_ == o.index_; }

   private:
    friend class Items;
    iterator(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}
    const Document* doc_;
    std::uint32_t index_;
  };
  iterator begin() const { return {doc_, first_}; }
  iterator end() const { return {doc_, last_}; }

 private:
  friend class Ref;
  Items(const Document* doc, std::uint32_t first, std::uint32_t last)
      : doc_(doc), first_(first), last_(last) {}
  const Document* doc_;
  std::uint32_t first_, last_;
};

class Document::Members {
 public:
  class iterator {
   public:
    Member operator*() const;
    iterator& operator++() {
      index_ = doc_->nodes_[index_ + 1].next;
      return *this;
    }
    bool operator==(const iterator& o) const { return index_ == o.index_; }

   private:
    friend class Members;
    iterator(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}
    const Document* doc_;
    std::uint32_t index_;  // the member's key
  };
  iterator begin() const { return {doc_, first_}; }
  iterator end() const { return {doc_, last_}; }

 private:
  friend class Ref;
  Members(const Document* doc, std::uint32_t first, std::uint32_t last)
      : doc_(doc), first_(first), last_(last) {}
  const Document* doc_;
  std::uint32_t first_, last_;
};

struct DocumentResult {
  std::optional<Document> document;  // set on success
  ReadError error;                   // set on failure
  explicit operator bool() const { return document.has_value(); }
};

// The same grammar, limits and errors as read; texts of 4 GiB or more are refused.
DocumentResult read_document(std::string_view text, const ReadOptions& options = {});

// Equal in kind and content: objects as unordered member sets where an absent member equals null,
// arrays element-wise, numbers by value within their kind (3 and 3.0 differ).
bool equal(const Value& a, const Value& b);

}  // namespace core::json
