#pragma once
// The environment as start-up reads it: one snapshot taken when the program starts, handed to every
// gate, so they all see the same values and tests can hand in their own.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemar::client {

class Env {
 public:
  Env() = default;
  explicit Env(std::map<std::string, std::string, std::less<>> vars) : vars_(std::move(vars)) {}
  // The variables of this process.
  static Env process();

  bool is_set(std::string_view name) const { return vars_.find(name) != vars_.end(); }
  // The bytes of a set variable, whatever they are.
  std::optional<std::string_view> raw(std::string_view name) const;
  // The value of a set variable that is valid UTF-8; otherwise none, as if it were unset.
  std::optional<std::string_view> text(std::string_view name) const;
  // Switches count as on only for the exact value "1".
  bool switch_on(std::string_view name) const { return text(name) == "1"; }
  // Every variable name, in byte order.
  std::vector<std::string_view> names() const;

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace brindlemar::client
