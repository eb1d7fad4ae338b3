#pragma once
// How a row of the look table is written: Like<kBolt>{.name = "flame_arrow", ...} is the bolt with only
// the fields its braces name changed, so each row states what makes its look its own and nothing else.
// A row starts from one of the kinds of visual below (written in full), or from a look several spells
// share (itself a kind with what differs); never from more than that, so a row's values are at most two
// steps from the kind that gives the rest. Included by the table and its test.
#include <cstdint>
#include <string_view>

#include "client/effects/vfx/spell_looks.hpp"
#include "engine/render_records/color.hpp"

namespace brindlemar::client::vfx::look_kinds {

using engine::render::Color;

constexpr Color lin(float r, float g, float b, float a) { return Color::linear_rgba(r, g, b, a); }
constexpr Color srgb(float r, float g, float b, float a) { return Color::srgba(r, g, b, a); }

// Every field of a look, defaulting to Base's. Identity first, then the colours, then the numbers; the
// braces of a row name its fields in this order.
template <const SpellLook& Base>
struct Like {
  // Who the row is, its sizes, and what it is drawn as.
  std::string_view name = Base.name;
  float cast_scale = Base.cast_scale;
  float impact_scale = Base.impact_scale;
  SpellFamily family = Base.family;
  std::uint32_t particle_row = Base.particle_row;
  bool dark = Base.dark;
  std::uint32_t trail_style = Base.trail_style;
  // Colours: the bolt's body, its flashes, its beam, its lights.
  Color core_emissive = Base.core_emissive;
  Color glow_colour = Base.glow_colour;
  Color dark_colour = Base.dark_colour;
  Color cast_colour = Base.cast_colour;
  Color impact_colour = Base.impact_colour;
  Color burst_colour = Base.burst_colour;
  Color fizzle_colour = Base.fizzle_colour;
  Color beam_core_colour = Base.beam_core_colour;
  Color beam_glow_colour = Base.beam_glow_colour;
  Color bolt_light_colour = Base.bolt_light_colour;
  Color light_colour = Base.light_colour;
  // Light, shape, impact and trail, beam and sparks.
  float bolt_light_intensity = Base.bolt_light_intensity;
  float cast_light = Base.cast_light;
  float bolt_core_width = Base.bolt_core_width;
  float bolt_glow_width = Base.bolt_glow_width;
  float bolt_core_length = Base.bolt_core_length;
  float bolt_glow_length = Base.bolt_glow_length;
  float flicker_speed = Base.flicker_speed;
  FloatRange impact_speed = Base.impact_speed;
  FloatRange impact_life = Base.impact_life;
  float impact_gravity = Base.impact_gravity;
  float trail_rate = Base.trail_rate;
  float trail_size = Base.trail_size;
  float trail_life = Base.trail_life;
  float trail_radius = Base.trail_radius;
  float beam_core_radius = Base.beam_core_radius;
  float beam_glow_radius = Base.beam_glow_radius;
  std::uint32_t spark_count = Base.spark_count;
  float spark_radius = Base.spark_radius;
  float spark_orbit_speed = Base.spark_orbit_speed;
  float spark_size = Base.spark_size;

  // A row of the table is a look: its base with the row's fields (a field Like lacks stays its base's).
  constexpr operator SpellLook() const {  // NOLINT(google-explicit-constructor)
    SpellLook look = Base;
    look.trail_style = trail_style;
    look.trail_radius = trail_radius;
    look.core_emissive = core_emissive;
    look.glow_colour = glow_colour;
    look.particle_row = particle_row;
    look.cast_colour = cast_colour;
    look.impact_colour = impact_colour;
    look.burst_colour = burst_colour;
    look.impact_speed = impact_speed;
    look.impact_life = impact_life;
    look.fizzle_colour = fizzle_colour;
    look.beam_core_colour = beam_core_colour;
    look.beam_glow_colour = beam_glow_colour;
    look.dark_colour = dark_colour;
    look.bolt_light_colour = bolt_light_colour;
    look.light_colour = light_colour;
    look.bolt_core_width = bolt_core_width;
    look.bolt_glow_width = bolt_glow_width;
    look.bolt_core_length = bolt_core_length;
    look.bolt_glow_length = bolt_glow_length;
    look.flicker_speed = flicker_speed;
    look.bolt_light_intensity = bolt_light_intensity;
    look.trail_rate = trail_rate;
    look.trail_size = trail_size;
    look.trail_life = trail_life;
    look.cast_light = cast_light;
    look.cast_scale = cast_scale;
    look.impact_gravity = impact_gravity;
    look.impact_scale = impact_scale;
    look.beam_core_radius = beam_core_radius;
    look.beam_glow_radius = beam_glow_radius;
    look.spark_count = spark_count;
    look.spark_radius = spark_radius;
    look.spark_orbit_speed = spark_orbit_speed;
    look.spark_size = spark_size;
    look.dark = dark;
    look.family = family;
    look.name = name;
    return look;
  }
};

// The kinds of visual, every field given. Their sizes are 1 and they have no name: each row gives its own.

// The bolt most spells throw, firebolt's look: a long core and glow that flicker at full speed, impact
// sparks that fall, a short warm trail.
inline constexpr SpellLook kBolt{
    .trail_style = 1, .trail_radius = 0,
    .core_emissive = lin(28, 11, 2.6f, 1), .glow_colour = lin(2.6f, 0.8f, 0.15f, 0.55f),
    .particle_row = 0,
    .cast_colour = lin(6, 3.2f, 1, 0.85f), .impact_colour = lin(7, 3.5f, 1.1f, 0.9f),
    .burst_colour = lin(4.2f, 1.3f, 0.28f, 0.5f),
    .impact_speed = {2.5f, 7}, .impact_life = {0.3f, 0.6f},
    .fizzle_colour = lin(1.6f, 0.45f, 0.08f, 0.5f),
    .beam_core_colour = lin(9, 5, 1.5f, 0.95f), .beam_glow_colour = lin(3, 1, 0.2f, 0.5f),
    .dark_colour = lin(0, 0, 0, 1),
    .bolt_light_colour = srgb(1, 0.55f, 0.22f, 1), .light_colour = srgb(1, 0.72f, 0.35f, 1),
    .bolt_core_width = 1, .bolt_glow_width = 1, .bolt_core_length = 2.6f, .bolt_glow_length = 1.8f, .flicker_speed = 1,
    .bolt_light_intensity = 110000,
    .trail_rate = 14, .trail_size = 0.22f, .trail_life = 0.4f,
    .cast_light = 320000, .cast_scale = 1, .impact_gravity = 7, .impact_scale = 1,
    .beam_core_radius = 0.055f, .beam_glow_radius = 0.16f,
    .spark_count = 0, .spark_radius = 0, .spark_orbit_speed = 0, .spark_size = 0,
    .dark = false, .family = SpellFamily::Energy};

// The ice bolt, ice_shards_i's look: the bolt in the water family with an ice-blue core and cold lights,
// a longer-lived trail, and the bolt's warm flashes kept.
inline constexpr SpellLook kIceBolt{
    .trail_style = 1, .trail_radius = 0,
    .core_emissive = lin(1.8f, 7.8f, 12, 1), .glow_colour = lin(2.6f, 0.8f, 0.15f, 0.55f),
    .particle_row = 1,
    .cast_colour = lin(6, 3.2f, 1, 0.85f), .impact_colour = lin(7, 3.5f, 1.1f, 0.9f),
    .burst_colour = lin(4.2f, 1.3f, 0.28f, 0.5f),
    .impact_speed = {2.5f, 7}, .impact_life = {0.3f, 0.6f},
    .fizzle_colour = lin(1.6f, 0.45f, 0.08f, 0.5f),
    .beam_core_colour = lin(9, 5, 1.5f, 0.95f), .beam_glow_colour = lin(3, 1, 0.2f, 0.5f),
    .dark_colour = lin(0, 0, 0, 1),
    .bolt_light_colour = srgb(0.15f, 0.65f, 1, 1), .light_colour = srgb(0.15f, 0.65f, 1, 1),
    .bolt_core_width = 1, .bolt_glow_width = 1, .bolt_core_length = 2.6f, .bolt_glow_length = 1.8f, .flicker_speed = 1,
    .bolt_light_intensity = 110000,
    .trail_rate = 14, .trail_size = 0.3f, .trail_life = 1,
    .cast_light = 320000, .cast_scale = 1, .impact_gravity = 7, .impact_scale = 1,
    .beam_core_radius = 0.055f, .beam_glow_radius = 0.16f,
    .spark_count = 0, .spark_radius = 0, .spark_orbit_speed = 0, .spark_size = 0,
    .dark = false, .family = SpellFamily::WaterIce};

// The dark bolt, void_bolt's look: an opaque body, wide and short, that flickers slowly; slow impact
// sparks that rise; the second trail style. Its light is the common 110,000 (void_bolt's row has
// its own 90,000).
inline constexpr SpellLook kDarkBolt{
    .trail_style = 2, .trail_radius = 0,
    .core_emissive = lin(0, 0, 0, 1), .glow_colour = lin(2.6f, 0.45f, 5.2f, 0.6f),
    .particle_row = 2,
    .cast_colour = lin(3.4f, 0.9f, 5.8f, 0.8f), .impact_colour = lin(4.2f, 1, 7, 0.9f),
    .burst_colour = lin(1.8f, 0.35f, 3.6f, 0.5f),
    .impact_speed = {1.5f, 4.5f}, .impact_life = {0.45f, 0.8f},
    .fizzle_colour = lin(1.3f, 0.3f, 2.4f, 0.5f),
    .beam_core_colour = lin(5, 2, 9, 0.9f), .beam_glow_colour = lin(2, 0.5f, 4, 0.45f),
    .dark_colour = srgb(0.02f, 0, 0.05f, 1),
    .bolt_light_colour = srgb(0.55f, 0.2f, 1, 1), .light_colour = srgb(0.62f, 0.3f, 1, 1),
    .bolt_core_width = 1.5f, .bolt_glow_width = 1.15f, .bolt_core_length = 1.6f, .bolt_glow_length = 1.35f,
    .flicker_speed = 0.45f,
    .bolt_light_intensity = 110000,
    .trail_rate = 46, .trail_size = 1, .trail_life = 1,
    .cast_light = 260000, .cast_scale = 1, .impact_gravity = -1, .impact_scale = 1,
    .beam_core_radius = 0.055f, .beam_glow_radius = 0.16f,
    .spark_count = 0, .spark_radius = 0, .spark_orbit_speed = 0, .spark_size = 0,
    .dark = true, .family = SpellFamily::Void};

// The support shell, ward's look: a round core that flickers slowly, impact sparks that rise, the fourth
// trail style. Its light is the common 110,000 (ward's row has its own 45,000).
inline constexpr SpellLook kShell{
    .trail_style = 4, .trail_radius = 0,
    .core_emissive = lin(9, 7, 20, 1), .glow_colour = lin(1.5f, 1.3f, 3.8f, 0.5f),
    .particle_row = 2,
    .cast_colour = lin(3.2f, 2.8f, 6, 0.8f), .impact_colour = lin(3.6f, 3.2f, 7, 0.85f),
    .burst_colour = lin(1.7f, 1.5f, 3.8f, 0.5f),
    .impact_speed = {2.5f, 7}, .impact_life = {0.3f, 0.6f},
    .fizzle_colour = lin(1, 0.9f, 2.2f, 0.5f),
    .beam_core_colour = lin(9, 5, 1.5f, 0.95f), .beam_glow_colour = lin(3, 1, 0.2f, 0.5f),
    .dark_colour = lin(0, 0, 0, 1),
    .bolt_light_colour = srgb(0.72f, 0.66f, 1, 1), .light_colour = srgb(0.78f, 0.72f, 1, 1),
    .bolt_core_width = 1.05f, .bolt_glow_width = 1, .bolt_core_length = 1, .bolt_glow_length = 1, .flicker_speed = 0.6f,
    .bolt_light_intensity = 110000,
    .trail_rate = 32, .trail_size = 0.8f, .trail_life = 1,
    .cast_light = 200000, .cast_scale = 1, .impact_gravity = -1, .impact_scale = 1,
    .beam_core_radius = 0.055f, .beam_glow_radius = 0.16f,
    .spark_count = 0, .spark_radius = 0, .spark_orbit_speed = 0, .spark_size = 0,
    .dark = false, .family = SpellFamily::HealingSupport};

// The heal, heal_i's look: the bolt's shape flickering a little slower, fast impact sparks that fall
// more gently, no trail particles, the third trail style. Its light is the common 110,000 (heal_i's row
// has its own 120,000).
inline constexpr SpellLook kHeal{
    .trail_style = 3, .trail_radius = 0,
    .core_emissive = lin(1, 12, 3, 1), .glow_colour = lin(2.8f, 2.2f, 0.9f, 0.55f),
    .particle_row = 3,
    .cast_colour = lin(0.8f, 6, 2, 0.8f), .impact_colour = lin(7.5f, 6.2f, 2.8f, 0.9f),
    .burst_colour = lin(3.6f, 2.9f, 1.2f, 0.5f),
    .impact_speed = {3, 8}, .impact_life = {0.35f, 0.7f},
    .fizzle_colour = lin(1.7f, 1.35f, 0.55f, 0.5f),
    .beam_core_colour = lin(8, 7, 3.5f, 0.95f), .beam_glow_colour = lin(3, 2.4f, 1, 0.45f),
    .dark_colour = lin(0, 0, 0, 1),
    .bolt_light_colour = srgb(1, 0.86f, 0.55f, 1), .light_colour = srgb(0.2f, 1, 0.5f, 1),
    .bolt_core_width = 1, .bolt_glow_width = 1, .bolt_core_length = 2.6f, .bolt_glow_length = 1.8f,
    .flicker_speed = 0.9f,
    .bolt_light_intensity = 110000,
    .trail_rate = 0, .trail_size = 1, .trail_life = 1,
    .cast_light = 330000, .cast_scale = 1, .impact_gravity = 6, .impact_scale = 1,
    .beam_core_radius = 0.055f, .beam_glow_radius = 0.16f,
    .spark_count = 0, .spark_radius = 0, .spark_orbit_speed = 0, .spark_size = 0,
    .dark = false, .family = SpellFamily::HealingSupport};

// The conjured wall, wood_wall's look: the slowest flicker, heavy impact debris that falls fast and
// lives long, no trail particles.
inline constexpr SpellLook kWall{
    .trail_style = 3, .trail_radius = 0,
    .core_emissive = lin(10, 5, 1.4f, 1), .glow_colour = lin(2.2f, 1.2f, 0.4f, 0.55f),
    .particle_row = 3,
    .cast_colour = lin(4.6f, 2.6f, 0.9f, 0.85f), .impact_colour = lin(5.4f, 3, 1.1f, 0.9f),
    .burst_colour = lin(2.8f, 1.5f, 0.5f, 0.5f),
    .impact_speed = {2, 5}, .impact_life = {0.5f, 0.9f},
    .fizzle_colour = lin(1.2f, 0.65f, 0.2f, 0.5f),
    .beam_core_colour = lin(7, 4, 1.5f, 0.95f), .beam_glow_colour = lin(2.4f, 1.3f, 0.4f, 0.5f),
    .dark_colour = lin(0, 0, 0, 1),
    .bolt_light_colour = srgb(1, 0.7f, 0.4f, 1), .light_colour = srgb(1, 0.76f, 0.5f, 1),
    .bolt_core_width = 1, .bolt_glow_width = 1, .bolt_core_length = 2.6f, .bolt_glow_length = 1.8f,
    .flicker_speed = 0.5f,
    .bolt_light_intensity = 110000,
    .trail_rate = 0, .trail_size = 1, .trail_life = 1,
    .cast_light = 240000, .cast_scale = 1, .impact_gravity = 9, .impact_scale = 1,
    .beam_core_radius = 0.055f, .beam_glow_radius = 0.16f,
    .spark_count = 0, .spark_radius = 0, .spark_orbit_speed = 0, .spark_size = 0,
    .dark = false, .family = SpellFamily::Physical};

}  // namespace brindlemar::client::vfx::look_kinds
