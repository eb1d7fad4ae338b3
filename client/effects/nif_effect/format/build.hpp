#pragma once
// Source morph records built in code, for the effect generator and the tests: timings, keys with
// zero tangents, and source nodes.
#include <cstdint>
#include <string>
#include <vector>

#include "client/effects/nif_effect/format/morph.hpp"

namespace brindlemar::client::nif_effect::format {

// A running controller (head 1) over begin..end: cycle 0 loops, 1 reverses, 2 clamps.
MorphTime running(double begin, double end, std::uint32_t cycle = 2);

// Morph keys with zero tangents: weights (one per raw target, entry 0 for the base), or a value on
// one raw target.
MorphKey weight_key(double time, std::vector<double> w);
MorphKey value_key(double time, double v, std::uint64_t target);
// A material key (one component for opacity, three for colour) with zero tangents.
MaterialKey material_key(double time, std::vector<double> value);

// A node at rest: identity rotation, scale 1, no controllers. "Scene Root" as an "NiNode" unless
// told otherwise.
ParentNode rest_node(std::uint64_t id = 0, std::string name = "Scene Root", std::string source_type = "NiNode");
// An "Ni3dsAnimationNode" with its controller timing and no tracks yet.
ParentNode animation_node(std::uint64_t id, std::string name, MorphTime time);

}  // namespace brindlemar::client::nif_effect::format
