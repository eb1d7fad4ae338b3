#pragma once
// The colours that say whose something is: each team's, the grey of a team out of the match, and the
// orange of shrines and pools, which belong to no team.
#include "engine/render_records/color.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client {

inline constexpr engine::render::Color kInactiveTeamGrey = engine::render::Color::srgb(0.4f, 0.4f, 0.43f);
inline constexpr engine::render::Color kShrineOrange = engine::render::Color::srgb(1.0f, 0.45f, 0.08f);

constexpr engine::render::Color team_color(sim::Team team) {
  switch (team) {
    case sim::Team::Red: return engine::render::Color::srgb(0.878f, 0.282f, 0.31f);
    case sim::Team::Blue: return engine::render::Color::srgb(0.29f, 0.498f, 0.878f);
    case sim::Team::Yellow: return engine::render::Color::srgb(0.91f, 0.784f, 0.29f);
  }
  return kInactiveTeamGrey;
}

}  // namespace brindlemar::client
