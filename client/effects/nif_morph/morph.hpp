#pragma once
// Controller timing and the vertex morph of a source mesh: the Hermite key curve, the mapping of a
// cue's playback time to a controller's local time, and the morphed positions at a playback time.
// Pure functions of read-only definitions; errors are static texts.
#include <string_view>
#include <vector>

#include "client/effects/nif_effect/format/morph.hpp"
#include "engine/base/result.hpp"

namespace brindlemar::client::nif_morph {

namespace format = nif_effect::format;

// A failure of an evaluator: one of the fixed texts below.
using Text = std::string_view;
template <typename T>
using Eval = engine::Result<T, Text>;

inline constexpr Text kUntracedMorphTime = "untraced morph time";
inline constexpr Text kInvalidMorphTimeRange = "invalid morph time range";
inline constexpr Text kNoKeySegment = "no key segment";
inline constexpr Text kUnvalidatedMorphDefinition = "unvalidated morph definition";

// The cubic key curve from (p0, outgoing tangent m0) to (p1, incoming tangent m1) at fraction f.
// Tangents are per unit of fraction, not scaled by the segment's duration.
double hermite(double p0, double m0, double p1, double m1, double f);

// A controller's local time at playback time t (seconds).
Eval<double> local(const format::MorphTime& time, double t);

// The morphed positions at playback time t, one per base position.
Eval<std::vector<format::Vec3>> positions_at(const format::MorphDef& def, double t);

}  // namespace brindlemar::client::nif_morph
