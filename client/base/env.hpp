#pragma once
// The environment as start-up reads it: one snapshot taken when the program starts, handed to every
// gate, so they all see the same values and tests can hand in their own. Knobs are read by their
// `core::Knob`; other variables (HOME) by name, and a knob's name does not compile there.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/knobs.hpp"

namespace brindlemar::client {

// The name of a variable that is no knob.
class OtherVariable {
 public:
  consteval OtherVariable(const char* name) : name_(name) {  // NOLINT: taken from a literal
    if (name_.starts_with(core::kKnobPrefix)) throw "a BRINDLEMAR_ variable is read through its core::Knob";
  }
  std::string_view name() const { return name_; }

 private:
  std::string_view name_;
};

class Env {
 public:
  Env() = default;
  explicit Env(std::map<std::string, std::string, std::less<>> vars) : vars_(std::move(vars)) {}
  // The variables of this process.
  static Env process();

  bool is_set(core::Knob knob) const { return has(core::knob_name(knob)); }
  // The bytes of a set variable, whatever they are.
  std::optional<std::string_view> raw(core::Knob knob) const { return bytes(core::knob_name(knob)); }
  // The value of a set variable that is valid UTF-8; otherwise none, as if it were unset.
  std::optional<std::string_view> text(core::Knob knob) const;
  // A Switch or SwitchOff knob's state, by the table's grammar.
  bool switch_on(core::Knob knob) const { return core::knob_switch(knob, text(knob)); }

  bool is_set(OtherVariable name) const { return has(name.name()); }
  std::optional<std::string_view> raw(OtherVariable name) const { return bytes(name.name()); }

  // Every variable name, in byte order.
  std::vector<std::string_view> names() const;

 private:
  bool has(std::string_view name) const { return vars_.find(name) != vars_.end(); }
  std::optional<std::string_view> bytes(std::string_view name) const;

  std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace brindlemar::client
