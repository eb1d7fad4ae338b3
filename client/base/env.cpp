/*
 * Copies the process environment into a map and answers lookups from that copy. Returned views
 * point into the map, so they last no longer than the Env that gave them.
 */
#include "client/base/env.hpp"

#include <unistd.h>

#include "core/text_num.hpp"

namespace brindlemar::client {

Env Env::process() {
  std::map<std::string, std::string, std::less<>> vars;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    // The first "=" splits the entry, so A=b=c gives the name A and the value b=c.
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    // emplace keeps the first entry when a name occurs twice.
    vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return Env(std::move(vars));
}

std::optional<std::string_view> Env::bytes(std::string_view name) const {
  const auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::optional<std::string_view> Env::text(core::Knob knob) const {
  const auto value = raw(knob);
  if (!value || !core::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::vector<std::string_view> Env::names() const {
  std::vector<std::string_view> out;
  out.reserve(vars_.size());
  for (const auto& [name, value] : vars_) out.push_back(name);
  return out;
}

}  // namespace brindlemar::client
