/*
 * Fills in source morph records from a few arguments, giving every key zero tangents and every
 * node a rest pose. The initialisers are positional, so they depend on the field order of the
 * records.
 */
#include "client/effects/nif_effect/format/build.hpp"

#include <utility>

namespace brindlemar::client::nif_effect::format {

MorphTime running(double begin, double end, std::uint32_t cycle) { return {1, cycle, 1.0, 0.0, begin, end}; }

MorphKey weight_key(double time, std::vector<double> w) {
  // Sized before w is moved from, so the tangents match the weights: three weights give two lists
  // of three zeros.
  const std::vector<double> zero(w.size(), 0.0);
  return {time, std::move(w), 0.0, 0, zero, zero};
}

MorphKey value_key(double time, double v, std::uint64_t target) { return {time, {}, v, target, 0.0, 0.0}; }

MaterialKey material_key(double time, std::vector<double> value) {
  const std::vector<double> zero(value.size(), 0.0);
  return {time, std::move(value), zero, zero};
}

ParentNode rest_node(std::uint64_t id, std::string name, std::string source_type) {
  ParentNode node;
  node.id = id;
  node.name = std::move(name);
  node.source_type = std::move(source_type);
  node.rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  node.scale = 1.0;
  return node;
}

// Starts from the rest pose, so only the controller timing differs from a plain node.
ParentNode animation_node(std::uint64_t id, std::string name, MorphTime time) {
  ParentNode node = rest_node(id, std::move(name), "Ni3dsAnimationNode");
  node.time = time;
  return node;
}

}  // namespace brindlemar::client::nif_effect::format
