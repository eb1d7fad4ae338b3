#pragma once
// One vertex attribute of a CPU-kept mesh, compared and rewritten in place: an attribute is named by
// its member of engine::render::Mesh (uv0, colors, positions), whose element type is its format.
// The evaluators' arrays convert to those elements here.
#include <algorithm>
#include <span>
#include <vector>

#include "client/effects/nif_effect/format/values.hpp"
#include "engine/base/math.hpp"
#include "engine/render_records/mesh.hpp"

namespace brindlemar::client::nif_morph {

template <typename T>
using Attribute = std::vector<T> engine::render::Mesh::*;

// True when the mesh's attribute holds exactly `values`, compared component by component.
template <typename T>
bool attribute_is(const engine::render::Mesh& mesh, Attribute<T> attribute, std::span<const T> values) {
  const std::vector<T>& held = mesh.*attribute;
  return held.size() == values.size() && std::equal(held.begin(), held.end(), values.begin());
}

// Copies over the existing values when the count matches (no reallocation), else replaces them.
template <typename T>
void write_attribute(engine::render::Mesh& mesh, Attribute<T> attribute, std::vector<T> values) {
  std::vector<T>& held = mesh.*attribute;
  if (held.size() == values.size())
    std::copy(values.begin(), values.end(), held.begin());
  else
    held = std::move(values);
}

inline engine::Vec2 to_engine(const nif_effect::format::Vec2& v) { return {v[0], v[1]}; }
inline engine::Vec3 to_engine(const nif_effect::format::Vec3& v) { return {v[0], v[1], v[2]}; }
inline engine::Vec4 to_engine(const std::array<float, 4>& v) { return {v[0], v[1], v[2], v[3]}; }
template <typename A>
auto to_engine(const std::vector<A>& values) {
  std::vector<decltype(to_engine(values.front()))> out;
  out.reserve(values.size());
  for (const A& v : values) out.push_back(to_engine(v));
  return out;
}

}  // namespace brindlemar::client::nif_morph
