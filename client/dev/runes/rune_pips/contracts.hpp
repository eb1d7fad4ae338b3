#pragma once
// The shape a pip candidate must have before it may be shown: one flat, upward-facing row of
// 0.0625-unit pips whose texture repeats once per pip, and a 128-square monochrome alpha mask with a
// clear 8-pixel border. Each returns the first broken rule, or nothing.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/render_records/image.hpp"
#include "engine/render_records/mesh.hpp"

namespace brindlemar::client::rune_pips {

std::optional<std::string> mesh_contract(const engine::render::Mesh& mesh, std::uint8_t repeats);
std::optional<std::string> image_contract(const engine::render::Image& image, bool second_candidate);

}  // namespace brindlemar::client::rune_pips
