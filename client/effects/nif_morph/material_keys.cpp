/*
 * Turns a mesh's keyed colour and opacity tracks into one RGBA value for a playback time. Tracks
 * are expected to pass validate_material_keys first; material_value relies on that and stops the
 * program where a list is too short. A sample goes from playback time through local() to a key
 * segment and its Hermite curve. Where a track yields nothing, colour_at keeps the mesh's fixed
 * value, and material_colour_at builds on that result.
 */
#include "client/effects/nif_morph/material_keys.hpp"

#include <cmath>

#include "engine/base/fatal.hpp"

namespace brindlemar::client::nif_morph {

bool sound_timing(const format::MorphTime& time) {
  const bool finite = std::isfinite(time.frequency) && std::isfinite(time.phase) && std::isfinite(time.begin) &&
                      std::isfinite(time.end);
  // A reversed range is refused only for head 1: with head 0 material_value returns before it uses
  // the range.
  return time.head <= 1 && time.cycle <= 2 && finite && !(time.head == 1 && time.end < time.begin);
}

namespace {

bool key_sound(const format::MaterialKey& key, std::size_t components) {
  if (!std::isfinite(key.time) || components == 0 || components > 3) return false;
  for (const auto* list : {&key.value, &key.tangent_in, &key.tangent_out}) {
    if (list->size() != components) return false;
    for (double v : *list)
      if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace

Eval<void> validate_material_keys(const std::vector<format::MaterialKey>& keys,
                                  const std::optional<format::MorphTime>& time, std::size_t components) {
  // A track without keys passes even without timing, since sampling it yields nothing.
  if (keys.empty()) return {};
  if (!time) return engine::fail(kKeysWithoutTiming);
  if (!sound_timing(*time)) return engine::fail(kInvalidTiming);
  // Strictly rising times keep the divisor in material_value above zero; the negated comparison
  // also refuses NaN.
  for (std::size_t i = 0; i + 1 < keys.size(); ++i)
    if (!(keys[i].time < keys[i + 1].time)) return engine::fail(kMalformedMaterialKeys);
  for (const format::MaterialKey& key : keys)
    if (!key_sound(key, components)) return engine::fail(kMalformedMaterialKeys);
  return {};
}

std::optional<std::vector<double>> material_value(const std::vector<format::MaterialKey>& keys,
                                                  const std::optional<format::MorphTime>& time, double t) {
  if (keys.empty() || !time || time->head == 0) return std::nullopt;
  const auto x = local(*time, t);
  if (!x) return std::nullopt;
  // Times outside the keys hold the end values. A single key is fully answered here, so the loop
  // works on two or more.
  if (*x <= keys.front().time) return keys.front().value;
  if (*x >= keys.back().time) return keys.back().value;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    // The first key later than x closes the segment: with keys at 0, 2 and 4 and x = 3, a is at 2,
    // b at 4 and f is 0.5.
    if (!(keys[i].time > *x)) continue;
    const format::MaterialKey& a = keys[i - 1];
    const format::MaterialKey& b = keys[i];
    const double f = (*x - a.time) / (b.time - a.time);
    const std::size_t n = a.value.size();
    if (a.tangent_out.size() < n || b.value.size() < n || b.tangent_in.size() < n)
      engine::fatal_invariant("validated material keys");
    std::vector<double> out(n);
    for (std::size_t j = 0; j < n; ++j) out[j] = hermite(a.value[j], a.tangent_out[j], b.value[j], b.tangent_in[j], f);
    return out;
  }
  return std::nullopt;
}

namespace {

// Raised to 0, then lowered to 1; NaN stays.
double unit(double v) {
  if (v < 0.0) v = 0.0;
  if (v > 1.0) v = 1.0;
  return v;
}

}  // namespace

Rgba colour_at(const format::MeshDef& mesh, double t) {
  // Replace ignores the tracks and the fixed values, opacity included.
  if (mesh.apply == format::CueApply::Replace) return {1.0f, 1.0f, 1.0f, 1.0f};
  std::array<double, 3> rgb{mesh.emissive[0], mesh.emissive[1], mesh.emissive[2]};
  if (const auto sample = material_value(mesh.colour_keys, mesh.colour_time, t)) {
    if (sample->size() < 3) engine::fatal_invariant("validated material keys");
    rgb = {(*sample)[0], (*sample)[1], (*sample)[2]};
  }
  double a = mesh.alpha;
  if (const auto sample = material_value(mesh.alpha_keys, mesh.alpha_time, t)) {
    if (sample->empty()) engine::fatal_invariant("validated material keys");
    a = sample->front();
  }
  return {static_cast<float>(unit(rgb[0])), static_cast<float>(unit(rgb[1])), static_cast<float>(unit(rgb[2])),
          static_cast<float>(unit(a))};
}

bool has_lit_colours(const format::MeshDef& mesh) {
  return mesh.source_material && mesh.source_vertex_colour_mode == 4 && mesh.apply == format::CueApply::Modulate;
}

Rgba material_colour_at(const format::MeshDef& mesh, double t) {
  Rgba c = colour_at(mesh, t);
  // For these meshes the colour goes into the vertex colours as their base; opacity stays here
  // because lit_colours writes alpha 1.
  if (has_lit_colours(mesh)) c[0] = c[1] = c[2] = 1.0f;
  return c;
}

}  // namespace brindlemar::client::nif_morph
