#pragma once
// The written forms the effect diagnostics share: blend modes, visibility, sampler modes and the
// digest of a mesh's positions.
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "engine/base/math.hpp"
#include "engine/render_records/image.hpp"
#include "engine/render_records/material.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::nif_morph {

core::json::Value vec_value(engine::Vec3 v);
// "Opaque", "Mask(0.5)", "Blend", "Premultiplied", "AlphaToCoverage", "Add", "Multiply".
std::string blend_name(const engine::render::AlphaMode& mode);
// "Inherited", "Hidden", "Visible".
std::string_view visibility_name(engine::scene::Visibility v);
std::string_view address_name(engine::render::AddressMode m);
// "Nearest" or "Linear".
std::string_view filter_name(engine::render::FilterMode m);
// SHA-256 of the positions as x, y, z per vertex, each 4 bytes little-endian; lower-case hex.
std::string position_digest(const std::vector<engine::Vec3>& positions);

}  // namespace brindlemar::client::nif_morph
