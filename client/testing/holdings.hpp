#pragma once
// What a world holds at one moment, by kind: the names of its resources (message buffers included)
// and how many entities carry each set of components. Two moments of one run are compared to see
// that something (an online session, a match) left nothing behind, without a hand-made list of what
// it might have left: whatever is new or gone shows by its type's name.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ecs/world.hpp"

namespace brindlemar::client::test_support {

struct Holdings {
  std::set<std::string, std::less<>> resources;
  std::map<std::string, std::size_t, std::less<>> entity_kinds;  // the components, sorted, joined by ", "
};

inline std::string entity_kind(const engine::ecs::World& w, engine::ecs::Entity e) {
  std::vector<std::string_view> names = w.component_names(e);
  std::sort(names.begin(), names.end());
  std::string kind;
  for (const std::string_view n : names) kind.append(kind.empty() ? "" : ", ").append(n);
  return kind;
}

// `left_out` names entities that are no part of the comparison (a cache whose size follows the run).
inline Holdings holdings_of(const engine::ecs::World& w,
                            const std::function<bool(engine::ecs::Entity)>& left_out = nullptr) {
  Holdings out;
  for (const std::string_view name : w.resource_names()) out.resources.emplace(name);
  for (std::uint32_t i = 0; i < w.entity_rows(); ++i)
    if (const auto e = w.entity_at(i); e && !(left_out && left_out(*e))) ++out.entity_kinds[entity_kind(w, *e)];
  return out;
}

// What `after` holds beyond `before` ("+ ") and what it lost ("- "), one line each; empty when the
// two hold the same.
inline std::string holdings_diff(const Holdings& before, const Holdings& after) {
  std::string out;
  for (const auto& r : after.resources)
    if (!before.resources.contains(r)) out += "+ resource " + r + "\n";
  for (const auto& r : before.resources)
    if (!after.resources.contains(r)) out += "- resource " + r + "\n";
  const auto count = [](const auto& kinds, const std::string& kind) {
    const auto it = kinds.find(kind);
    return it == kinds.end() ? std::size_t{0} : it->second;
  };
  std::set<std::string> kinds;
  for (const auto& [kind, n] : before.entity_kinds) kinds.insert(kind);
  for (const auto& [kind, n] : after.entity_kinds) kinds.insert(kind);
  for (const auto& kind : kinds) {
    const std::size_t was = count(before.entity_kinds, kind), is = count(after.entity_kinds, kind);
    if (was != is)
      out += (is > was ? "+ " : "- ") + std::to_string(is > was ? is - was : was - is) + " entities of [" + kind + "]\n";
  }
  return out;
}

}  // namespace brindlemar::client::test_support
