#pragma once
// A name that many records hold without a copy each. A glTF material's name rides on every primitive
// drawing it: in the file's mesh records, in every scene node showing the mesh and on every entity
// instanced from them, and one name of 10,000 characters on 1,000 primitives shown by 100 nodes took
// 3 GB as copies. Copies of a SharedName hold one text; it reads as the text it holds.
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace engine::scene {

class SharedName {
 public:
  SharedName() = default;
  SharedName(std::string text)  // NOLINT: names convert from text
      : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
  SharedName(const char* text) : SharedName(std::string(text)) {}  // NOLINT

  const std::string& str() const { return text_ ? *text_ : empty_text(); }
  operator const std::string&() const { return str(); }  // NOLINT: reads as its text
  operator std::string_view() const { return str(); }    // NOLINT
  bool empty() const { return !text_; }
  std::size_t size() const { return str().size(); }
  bool starts_with(std::string_view prefix) const { return str().starts_with(prefix); }
  // Whether both hold one text, not merely equal ones.
  bool shares_text_with(const SharedName& other) const { return text_ == other.text_; }

  friend bool operator==(const SharedName& a, std::string_view b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const SharedName& name) { return out << name.str(); }

 private:
  static const std::string& empty_text() {
    static const std::string none;
    return none;
  }
  std::shared_ptr<const std::string> text_;  // null when empty
};

}  // namespace engine::scene
