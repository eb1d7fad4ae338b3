#pragma once
// What the morph and play modes share: a small lit stage with the player's camera, a screenshot
// taken in one frame, and how much two pictures differ.
#include <filesystem>
#include <functional>
#include <optional>

#include "engine/base/math.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render_records/image.hpp"

namespace brindlemar::tools::effect_shots {

// A floor, a post for scale, sun and sky light, and the player's camera at `eye` looking at `target`.
void build_stage(engine::ecs::World& world, engine::Vec3 eye, engine::Vec3 target, float aspect);

// Asks for a screenshot saved to `file`, runs `step(seconds)`, then frames of no time until the
// picture arrives; none when it never does.
std::optional<engine::render::Image> shoot(engine::ecs::World& world, const std::filesystem::path& file,
                                           const std::function<void(double)>& step, double seconds);

// The share of pixels whose RGB moved by more than 24 in sum; 1 for pictures of different sizes.
double changed_fraction(const engine::render::Image& a, const engine::render::Image& b);

}  // namespace brindlemar::tools::effect_shots
