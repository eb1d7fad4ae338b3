#pragma once
// The built-in procedural looks of the spells: one record per spell id, the visual family that decides
// blending, and each class's default look for spells without a row.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/render_records/color.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::vfx {

// Additive for Energy, Void and Physical; alpha-blended for WaterIce and HealingSupport.
enum class SpellFamily : std::uint8_t { Energy = 0, WaterIce = 1, HealingSupport = 2, Void = 3, Physical = 4 };

// The variant name, as evidence writes it.
std::string_view name_of(SpellFamily family);

struct FloatRange {
  float min = 0;
  float max = 0;
};

// Colours are linear unless the field keeps its own colour space (dark_colour and the two lights).
struct SpellLook {
  std::uint32_t trail_style = 0;
  float trail_radius = 0;
  engine::render::Color core_emissive;
  engine::render::Color glow_colour;
  std::uint32_t particle_row = 0;  // colour ramp of the particles, before the family's group offset
  engine::render::Color cast_colour;
  engine::render::Color impact_colour;
  engine::render::Color burst_colour;
  FloatRange impact_speed;
  FloatRange impact_life;
  engine::render::Color fizzle_colour;
  engine::render::Color beam_core_colour;
  engine::render::Color beam_glow_colour;
  engine::render::Color dark_colour;
  engine::render::Color bolt_light_colour;
  engine::render::Color light_colour;
  float bolt_core_width = 0;
  float bolt_glow_width = 0;
  float bolt_core_length = 0;
  float bolt_glow_length = 0;
  float flicker_speed = 0;
  float bolt_light_intensity = 0;
  float trail_rate = 0;
  float trail_size = 0;
  float trail_life = 0;
  float cast_light = 0;
  float cast_scale = 0;
  float impact_gravity = 0;
  float impact_scale = 0;
  float beam_core_radius = 0;
  float beam_glow_radius = 0;
  std::uint32_t spark_count = 0;
  float spark_radius = 0;
  float spark_orbit_speed = 0;
  float spark_size = 0;
  bool dark = false;  // the bolt core is an opaque unlit body of dark_colour
  SpellFamily family = SpellFamily::Energy;
  std::string_view name;  // the spell id the row belongs to
};

inline constexpr std::size_t kSpellLookCount = 106;

// A look index is a position in this table.
extern const std::array<SpellLook, kSpellLookCount> SPELL_LOOKS;

// Indexed by ClassKind: firebolt, mind_lance, void_bolt, smite.
inline constexpr std::array<std::uint32_t, 4> CLASS_DEFAULT_LOOK = {0, 6, 15, 18};

constexpr std::uint32_t class_default_look(sim::ClassKind class_kind) {
  return CLASS_DEFAULT_LOOK[static_cast<std::size_t>(class_kind)];
}

// The row named exactly `id` (byte for byte), if any.
std::optional<std::uint32_t> look_index_of(std::string_view id);

// The row at `index`; an index beyond the table is a broken invariant.
const SpellLook& spell_look(std::uint32_t index);

}  // namespace brindlemar::client::vfx
