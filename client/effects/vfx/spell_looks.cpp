/*
 * Holds a constant table of spell looks and the lookups into it. A row starts from a kind or from
 * a shared look, which itself starts from a kind, and replaces just the fields it names; a spell
 * name is turned into a row index, and the index into a reference to the row. Stronger ranks scale
 * the core, cast, impact and burst colours but leave alpha and the other colours as inherited. For
 * example, minor_turbulence multiplies the shared core of (10, 16, 18) by 1.08 to get (10.8,
 * 17.28, 19.44), and tornado uses 1.32. Row order is therefore part of the contract: moving a row
 * changes its index.
 */
#include "client/effects/vfx/spell_looks.hpp"

#include <fmt/format.h>

#include "client/effects/vfx/look_kinds.hpp"
#include "engine/base/fatal.hpp"

namespace brindlemar::client::vfx {

using namespace look_kinds;

namespace {

// The looks that several spells wear. A look shown at several sizes is one look; the ranks of a spell
// share their colours and differ in strength, so a rank's row names its brighter core and flashes.

// mind_lance and psi_dart.
constexpr SpellLook kMindLance = Like<kBolt>{
    .particle_row = 1,
    .core_emissive = lin(4, 12, 24, 1), .glow_colour = lin(0.6f, 1.9f, 3.6f, 0.55f),
    .cast_colour = lin(1.6f, 4.2f, 7, 0.85f), .impact_colour = lin(2, 5, 8.2f, 0.9f),
    .burst_colour = lin(0.7f, 1.8f, 3.8f, 0.5f), .fizzle_colour = lin(0.4f, 1, 2, 0.5f),
    .beam_core_colour = lin(3, 6.5f, 10, 0.95f), .beam_glow_colour = lin(0.8f, 1.8f, 3.4f, 0.5f),
    .bolt_light_colour = srgb(0.35f, 0.7f, 1, 1), .light_colour = srgb(0.5f, 0.82f, 1, 1)};

// smite and searing_light.
constexpr SpellLook kSmite = Like<kBolt>{
    .particle_row = 1,
    .core_emissive = lin(24, 20, 9, 1), .glow_colour = lin(2.6f, 2.2f, 0.9f, 0.55f),
    .cast_colour = lin(6, 5.4f, 2.6f, 0.85f), .impact_colour = lin(7, 6.2f, 2.8f, 0.9f),
    .burst_colour = lin(3.8f, 3.2f, 1.3f, 0.5f), .fizzle_colour = lin(1.6f, 1.4f, 0.6f, 0.5f),
    .beam_core_colour = lin(8, 7, 3.5f, 0.95f), .beam_glow_colour = lin(3, 2.4f, 1, 0.45f),
    .bolt_light_colour = srgb(1, 0.9f, 0.62f, 1), .light_colour = srgb(1, 0.94f, 0.72f, 1)};

// The winds, lesser_turbulence up to tornado: each rank has a brighter core and flashes and a stronger
// cast light.
constexpr SpellLook kTurbulence = Like<kBolt>{
    .particle_row = 1,
    .core_emissive = lin(10, 16, 18, 1), .glow_colour = lin(1.5f, 2.3f, 2.6f, 0.55f),
    .cast_colour = lin(3.8f, 5.2f, 5.8f, 0.85f), .impact_colour = lin(4.4f, 6, 6.6f, 0.9f),
    .burst_colour = lin(2.2f, 3, 3.4f, 0.5f), .fizzle_colour = lin(1, 1.4f, 1.6f, 0.5f),
    .beam_core_colour = lin(6, 8, 9, 0.95f), .beam_glow_colour = lin(2, 2.6f, 3, 0.5f),
    .bolt_light_colour = srgb(0.7f, 0.9f, 1, 1), .light_colour = srgb(0.8f, 0.95f, 1, 1),
    .trail_size = 0.4f, .trail_life = 0.6f};

// The three ranks of clerical_wrath, each brighter than the last.
constexpr SpellLook kClericalWrath = Like<kBolt>{
    .particle_row = 3, .trail_style = 3,
    .core_emissive = lin(26, 18, 7, 1), .glow_colour = lin(2.7f, 2, 0.8f, 0.55f),
    .cast_colour = lin(6.4f, 5, 2.2f, 0.85f), .impact_colour = lin(7.6f, 5.8f, 2.5f, 0.9f),
    .burst_colour = lin(4, 3, 1.1f, 0.5f), .fizzle_colour = lin(1.7f, 1.3f, 0.5f, 0.5f),
    .beam_core_colour = lin(8.5f, 6.5f, 3, 0.95f), .beam_glow_colour = lin(3, 2.2f, 0.9f, 0.5f),
    .bolt_light_colour = srgb(1, 0.8f, 0.45f, 1), .light_colour = srgb(1, 0.86f, 0.6f, 1),
    .trail_rate = 16, .trail_size = 0.34f, .trail_life = 0.6f};

// The light_eruption and sunfires spells.
constexpr SpellLook kSunfire = Like<kBolt>{
    .particle_row = 1,
    .core_emissive = lin(22, 17, 7, 1), .glow_colour = lin(2.8f, 2.1f, 0.7f, 0.55f),
    .cast_colour = lin(6.2f, 5, 2, 0.85f), .impact_colour = lin(7.2f, 5.8f, 2.3f, 0.9f),
    .burst_colour = lin(4, 3, 1, 0.5f), .fizzle_colour = lin(1.7f, 1.3f, 0.4f, 0.5f),
    .beam_core_colour = lin(9, 7, 3, 0.95f), .beam_glow_colour = lin(3, 2.2f, 0.8f, 0.5f),
    .bolt_light_colour = srgb(1, 0.82f, 0.45f, 1), .light_colour = srgb(1, 0.88f, 0.6f, 1),
    .trail_size = 0.26f, .trail_life = 0.5f};

// minor_wounding, and wounding brighter.
constexpr SpellLook kWounding = Like<kBolt>{
    .particle_row = 1,
    .core_emissive = lin(14, 10, 18, 1), .glow_colour = lin(1.9f, 1.3f, 2.4f, 0.55f),
    .cast_colour = lin(4.6f, 3.4f, 5.4f, 0.85f), .impact_colour = lin(5.4f, 4, 6.4f, 0.9f),
    .burst_colour = lin(2.6f, 1.8f, 3.2f, 0.5f), .fizzle_colour = lin(1.2f, 0.8f, 1.5f, 0.5f),
    .beam_core_colour = lin(7, 5, 8, 0.95f), .beam_glow_colour = lin(2.2f, 1.5f, 2.8f, 0.5f),
    .bolt_light_colour = srgb(0.86f, 0.7f, 1, 1), .light_colour = srgb(0.9f, 0.78f, 1, 1)};

// cramp, the bleedings, fracture and lesser_paralyze.
constexpr SpellLook kBleeding = Like<kBolt>{
    .particle_row = 2, .trail_style = 3,
    .core_emissive = lin(20, 2, 6, 1), .glow_colour = lin(2.4f, 0.3f, 0.8f, 0.55f),
    .cast_colour = lin(5.6f, 1, 2, 0.85f), .impact_colour = lin(6.6f, 1.2f, 2.4f, 0.9f),
    .burst_colour = lin(3.4f, 0.4f, 1.1f, 0.5f), .fizzle_colour = lin(1.5f, 0.2f, 0.4f, 0.5f),
    .beam_core_colour = lin(8, 2, 3, 0.95f), .beam_glow_colour = lin(2.8f, 0.5f, 1, 0.5f),
    .bolt_light_colour = srgb(1, 0.25f, 0.35f, 1), .light_colour = srgb(1, 0.4f, 0.45f, 1),
    .trail_rate = 12, .trail_size = 0.3f, .trail_life = 0.6f};

// The three blindings.
constexpr SpellLook kBlinding = Like<kBolt>{
    .particle_row = 2, .trail_style = 3,
    .core_emissive = lin(9, 6, 14, 1), .glow_colour = lin(1.4f, 1, 2.2f, 0.55f),
    .cast_colour = lin(3.4f, 2.6f, 4.6f, 0.85f), .impact_colour = lin(4, 3, 5.4f, 0.9f),
    .burst_colour = lin(1.9f, 1.4f, 2.6f, 0.5f), .fizzle_colour = lin(0.9f, 0.7f, 1.3f, 0.5f),
    .beam_core_colour = lin(5, 3.6f, 7, 0.95f), .beam_glow_colour = lin(1.7f, 1.2f, 2.4f, 0.5f),
    .bolt_light_colour = srgb(0.7f, 0.6f, 0.9f, 1), .light_colour = srgb(0.76f, 0.68f, 0.92f, 1),
    .trail_rate = 12, .trail_size = 0.34f, .trail_life = 0.7f};

// The three photonic bursts.
constexpr SpellLook kPhotonicBurst = Like<kBolt>{
    .particle_row = 1,
    .core_emissive = lin(16, 20, 26, 1), .glow_colour = lin(2, 2.5f, 3.2f, 0.55f),
    .cast_colour = lin(5, 6, 7, 0.85f), .impact_colour = lin(6, 7, 8.4f, 0.9f),
    .burst_colour = lin(3, 3.5f, 4.2f, 0.5f), .fizzle_colour = lin(1.3f, 1.6f, 2, 0.5f),
    .beam_core_colour = lin(7, 8, 10, 0.95f), .beam_glow_colour = lin(2.2f, 2.6f, 3.2f, 0.5f),
    .bolt_light_colour = srgb(0.8f, 0.9f, 1, 1), .light_colour = srgb(0.88f, 0.94f, 1, 1),
    .trail_rate = 16, .trail_size = 0.26f, .trail_life = 0.45f};

// reflective_ice_i and ice_axe.
constexpr SpellLook kReflectiveIce = Like<kIceBolt>{
    .core_emissive = lin(2.6f, 9, 11.5f, 1),
    .trail_rate = 12, .trail_size = 0.36f};

// The thrown arcane weapons: the dark bolt in the physical family with a violet core, violet lights and
// a short trail.
constexpr SpellLook kArcaneWeapon = Like<kDarkBolt>{
    .family = SpellFamily::Physical,
    .core_emissive = lin(3.6f, 1.8f, 12, 1),
    .bolt_light_colour = srgb(0.3f, 0.15f, 1, 1), .light_colour = srgb(0.3f, 0.15f, 1, 1),
    .bolt_light_intensity = 90000, .trail_rate = 14, .trail_size = 0.3f};

// The four transfers, each brighter than the last.
constexpr SpellLook kTransfer = Like<kHeal>{
    .core_emissive = lin(1, 10, 8, 1), .glow_colour = lin(2, 2.6f, 1.6f, 0.55f),
    .cast_colour = lin(0.8f, 5, 4, 0.8f), .impact_colour = lin(5.4f, 6.6f, 4, 0.9f),
    .burst_colour = lin(2.6f, 3.2f, 2, 0.5f), .fizzle_colour = lin(1.2f, 1.5f, 0.9f, 0.5f),
    .beam_core_colour = lin(7, 8, 5, 0.95f), .beam_glow_colour = lin(2.4f, 2.8f, 1.6f, 0.45f),
    .bolt_light_colour = srgb(0.7f, 1, 0.86f, 1), .light_colour = srgb(0.3f, 1, 0.8f, 1)};

// The hastes and quickens: each rank brighter; the quickens flicker faster.
constexpr SpellLook kHaste = Like<kHeal>{
    .particle_row = 1, .trail_style = 1,
    .core_emissive = lin(4, 11, 12, 1), .glow_colour = lin(1.4f, 2.4f, 2.6f, 0.55f),
    .cast_colour = lin(1.6f, 5, 5.4f, 0.8f), .impact_colour = lin(3.6f, 6.4f, 6.8f, 0.9f),
    .burst_colour = lin(1.7f, 3, 3.2f, 0.5f), .fizzle_colour = lin(0.8f, 1.4f, 1.5f, 0.5f),
    .beam_core_colour = lin(6, 8, 9, 0.95f), .beam_glow_colour = lin(2, 2.8f, 3, 0.45f),
    .bolt_light_colour = srgb(0.6f, 0.95f, 1, 1), .light_colour = srgb(0.5f, 0.95f, 1, 1)};

// The leapings and jump; each leaping rank brighter.
constexpr SpellLook kLeaping = Like<kHeal>{
    .particle_row = 1, .trail_style = 1,
    .core_emissive = lin(5, 12, 8, 1), .glow_colour = lin(1.6f, 2.6f, 2, 0.55f),
    .cast_colour = lin(2, 5.4f, 3.8f, 0.8f), .impact_colour = lin(4, 6.6f, 4.8f, 0.9f),
    .burst_colour = lin(1.9f, 3.1f, 2.3f, 0.5f), .fizzle_colour = lin(0.9f, 1.5f, 1.1f, 0.5f),
    .beam_core_colour = lin(6, 8, 6, 0.95f), .beam_glow_colour = lin(2, 2.8f, 2.2f, 0.45f),
    .bolt_light_colour = srgb(0.66f, 1, 0.8f, 1), .light_colour = srgb(0.58f, 1, 0.76f, 1)};

// resist_heat, heat_shield and heat_armor.
constexpr SpellLook kHeatWard = Like<kHeal>{
    .core_emissive = lin(14, 6, 1.5f, 1), .glow_colour = lin(2.8f, 1.6f, 0.5f, 0.55f),
    .cast_colour = lin(5.2f, 2.8f, 0.9f, 0.8f), .impact_colour = lin(7.2f, 4.4f, 1.6f, 0.9f),
    .burst_colour = lin(3.6f, 2, 0.6f, 0.5f), .fizzle_colour = lin(1.7f, 0.9f, 0.3f, 0.5f),
    .beam_core_colour = lin(8, 5, 1.8f, 0.95f), .beam_glow_colour = lin(3, 1.6f, 0.5f, 0.45f),
    .bolt_light_colour = srgb(1, 0.66f, 0.36f, 1), .light_colour = srgb(1, 0.7f, 0.42f, 1)};

// resist_cold, cold_shield and cold_armor.
constexpr SpellLook kColdWard = Like<kHeal>{
    .core_emissive = lin(2, 8, 16, 1), .glow_colour = lin(1.2f, 2.2f, 3.4f, 0.55f),
    .cast_colour = lin(1.6f, 4, 6.4f, 0.8f), .impact_colour = lin(3.4f, 5.6f, 8, 0.9f),
    .burst_colour = lin(1.5f, 2.6f, 3.8f, 0.5f), .fizzle_colour = lin(0.7f, 1.2f, 1.8f, 0.5f),
    .beam_core_colour = lin(4, 7, 10, 0.95f), .beam_glow_colour = lin(1.4f, 2.4f, 3.4f, 0.45f),
    .bolt_light_colour = srgb(0.4f, 0.74f, 1, 1), .light_colour = srgb(0.46f, 0.78f, 1, 1)};

// resist_light, light_shield and light_armor.
constexpr SpellLook kLightWard = Like<kHeal>{
    .core_emissive = lin(14, 12, 6, 1), .glow_colour = lin(2.8f, 2.4f, 1.2f, 0.55f),
    .cast_colour = lin(5.4f, 4.8f, 2.4f, 0.8f), .impact_colour = lin(7.4f, 6.4f, 3, 0.9f),
    .burst_colour = lin(3.6f, 3, 1.4f, 0.5f), .fizzle_colour = lin(1.7f, 1.45f, 0.7f, 0.5f),
    .bolt_light_colour = srgb(1, 0.9f, 0.6f, 1), .light_colour = srgb(1, 0.92f, 0.66f, 1)};

// The three blessings.
constexpr SpellLook kBlessing = Like<kHeal>{
    .core_emissive = lin(12, 10, 3, 1), .glow_colour = lin(2.9f, 2.3f, 0.8f, 0.55f),
    .cast_colour = lin(5.6f, 4.6f, 1.4f, 0.8f), .impact_colour = lin(7.6f, 6.2f, 2.4f, 0.9f),
    .burst_colour = lin(3.7f, 3, 1, 0.5f), .fizzle_colour = lin(1.75f, 1.4f, 0.5f, 0.5f),
    .beam_core_colour = lin(8, 7, 3, 0.95f), .beam_glow_colour = lin(3, 2.4f, 0.9f, 0.45f),
    .bolt_light_colour = srgb(1, 0.88f, 0.5f, 1), .light_colour = srgb(1, 0.9f, 0.56f, 1)};

// The three prayers.
constexpr SpellLook kPrayer = Like<kHeal>{
    .core_emissive = lin(6, 12, 8, 1), .glow_colour = lin(2.4f, 2.6f, 1.6f, 0.55f),
    .cast_colour = lin(3.6f, 5.6f, 3.4f, 0.8f), .impact_colour = lin(6, 7, 4, 0.9f),
    .burst_colour = lin(3, 3.3f, 1.9f, 0.5f), .fizzle_colour = lin(1.4f, 1.55f, 0.9f, 0.5f),
    .beam_core_colour = lin(7.5f, 8, 5, 0.95f), .beam_glow_colour = lin(2.8f, 3, 1.8f, 0.45f),
    .bolt_light_colour = srgb(0.9f, 1, 0.76f, 1), .light_colour = srgb(0.84f, 1, 0.74f, 1)};

// minor_levitate and levitate.
constexpr SpellLook kLevitation = Like<kHeal>{
    .particle_row = 1, .trail_style = 1,
    .core_emissive = lin(8, 10, 16, 1), .glow_colour = lin(2, 2.2f, 3, 0.55f),
    .cast_colour = lin(3.2f, 4, 6, 0.8f), .impact_colour = lin(4.6f, 5.4f, 7.2f, 0.9f),
    .burst_colour = lin(2.2f, 2.6f, 3.6f, 0.5f), .fizzle_colour = lin(1, 1.2f, 1.7f, 0.5f),
    .beam_core_colour = lin(6, 7, 9, 0.95f), .beam_glow_colour = lin(2, 2.4f, 3, 0.45f),
    .bolt_light_colour = srgb(0.76f, 0.82f, 1, 1), .light_colour = srgb(0.72f, 0.8f, 1, 1)};

// air_walk, and air_run brighter.
constexpr SpellLook kAirStep = Like<kHeal>{
    .particle_row = 1, .trail_style = 1,
    .core_emissive = lin(7, 12, 14, 1), .glow_colour = lin(1.8f, 2.5f, 2.8f, 0.55f),
    .cast_colour = lin(2.8f, 4.8f, 5.4f, 0.8f), .impact_colour = lin(4.2f, 6, 6.6f, 0.9f),
    .burst_colour = lin(2, 2.9f, 3.2f, 0.5f), .fizzle_colour = lin(0.95f, 1.4f, 1.55f, 0.5f),
    .beam_core_colour = lin(6, 8, 8.6f, 0.95f), .beam_glow_colour = lin(2, 2.7f, 2.9f, 0.45f),
    .bolt_light_colour = srgb(0.72f, 0.92f, 1, 1), .light_colour = srgb(0.68f, 0.92f, 1, 1)};

}  // namespace

// Each row names the kind or shared look it starts from, then its name, its sizes and what differs.
// Sizes, motion and light follow the kind of visual of the family's fully specified rows; colours
// follow the spell's theme at that family's strengths. Ice rows keep the warm flashes of their
// family's specified row.
constexpr std::array<SpellLook, kSpellLookCount> SPELL_LOOKS = {
    /* 0 */ Like<kBolt>{.name = "firebolt", .cast_scale = 1, .impact_scale = 0.75f},
    /* 1 */ Like<kBolt>{.name = "flame_arrow", .cast_scale = 0.9f, .impact_scale = 0.9f,
        .core_emissive = lin(30, 12, 3.2f, 1), .glow_colour = lin(2.8f, 0.9f, 0.18f, 0.55f),
        .cast_colour = lin(6.2f, 3.3f, 1, 0.85f), .impact_colour = lin(7.4f, 3.7f, 1.2f, 0.9f),
        .burst_colour = lin(4.4f, 1.4f, 0.3f, 0.5f), .fizzle_colour = lin(1.7f, 0.5f, 0.1f, 0.5f),
        .bolt_light_colour = srgb(1, 0.58f, 0.25f, 1), .light_colour = srgb(1, 0.74f, 0.38f, 1),
        .trail_rate = 16, .trail_size = 0.24f},
    /* 2 */ Like<kShell>{.name = "ward", .cast_scale = 0.8f, .impact_scale = 0.8f, .bolt_light_intensity = 45000},
    /* 3 */ Like<kBolt>{.name = "arcane_ray", .cast_scale = 1, .impact_scale = 1, .particle_row = 2,
        .core_emissive = lin(14, 4, 26, 1), .glow_colour = lin(2.2f, 0.5f, 4.4f, 0.55f),
        .cast_colour = lin(3.6f, 1, 6.2f, 0.85f), .impact_colour = lin(4.4f, 1.2f, 7.4f, 0.9f),
        .burst_colour = lin(2, 0.4f, 3.8f, 0.5f), .fizzle_colour = lin(1.2f, 0.3f, 2.4f, 0.5f),
        .beam_core_colour = lin(5, 2, 9, 0.95f), .beam_glow_colour = lin(2, 0.5f, 4, 0.5f),
        .bolt_light_colour = srgb(0.6f, 0.3f, 1, 1), .light_colour = srgb(0.7f, 0.45f, 1, 1),
        .trail_rate = 70, .trail_size = 1, .trail_life = 1},
    /* 4 */ Like<kBolt>{.name = "fireball", .cast_scale = 1.3f, .impact_scale = 1.45f, .particle_row = 4,
        .core_emissive = lin(32, 13, 2.4f, 1), .glow_colour = lin(3, 0.9f, 0.12f, 0.6f),
        .cast_colour = lin(7.5f, 3.6f, 0.9f, 0.85f), .impact_colour = lin(9, 4.5f, 1.2f, 0.9f),
        .burst_colour = lin(5, 1.5f, 0.25f, 0.5f), .fizzle_colour = lin(1.9f, 0.5f, 0.08f, 0.5f),
        .bolt_light_colour = srgb(1, 0.5f, 0.18f, 1), .light_colour = srgb(1, 0.66f, 0.3f, 1),
        .cast_light = 360000, .bolt_core_width = 1.25f, .bolt_glow_width = 1.3f, .bolt_core_length = 1.6f,
        .bolt_glow_length = 1.4f, .trail_rate = 20, .trail_size = 0.32f, .trail_life = 0.5f},
    /* 5 */ Like<kBolt>{.name = "flame_nova", .cast_scale = 1.45f, .impact_scale = 1.6f, .particle_row = 4,
        .core_emissive = lin(34.56f, 14.04f, 2.592f, 1), .glow_colour = lin(3, 0.9f, 0.12f, 0.6f),
        .cast_colour = lin(8.1f, 3.888f, 0.972f, 0.85f), .impact_colour = lin(9.72f, 4.86f, 1.296f, 0.9f),
        .burst_colour = lin(5.4f, 1.62f, 0.27f, 0.5f), .fizzle_colour = lin(1.9f, 0.5f, 0.08f, 0.5f),
        .bolt_light_colour = srgb(1, 0.5f, 0.18f, 1), .light_colour = srgb(1, 0.66f, 0.3f, 1),
        .bolt_light_intensity = 220000, .cast_light = 380000, .bolt_core_width = 1.4f, .bolt_glow_width = 1.45f,
        .bolt_core_length = 1.4f, .bolt_glow_length = 1.3f, .trail_rate = 24, .trail_size = 0.36f, .trail_life = 0.55f,
        .spark_count = 3, .spark_radius = 0.55f, .spark_orbit_speed = 7, .spark_size = 0.16f},
    /* 6 */ Like<kMindLance>{.name = "mind_lance", .cast_scale = 1, .impact_scale = 1},
    /* 7 */ Like<kMindLance>{.name = "psi_dart", .cast_scale = 0.8f, .impact_scale = 0.85f},
    /* 8 */ Like<kDarkBolt>{.name = "psi_drain", .cast_scale = 1, .impact_scale = 1, .family = SpellFamily::Energy,
        .particle_row = 1, .dark = false,
        .core_emissive = lin(8, 10, 24, 1), .glow_colour = lin(1.2f, 1.5f, 3.6f, 0.55f), .dark_colour = lin(0, 0, 0, 1),
        .cast_colour = lin(2.6f, 3.6f, 7, 0.85f), .impact_colour = lin(3, 4.2f, 8, 0.9f),
        .burst_colour = lin(1.3f, 1.6f, 3.8f, 0.5f), .fizzle_colour = lin(0.7f, 0.9f, 2, 0.5f),
        .beam_core_colour = lin(4, 5.5f, 10, 0.95f), .beam_glow_colour = lin(1.3f, 1.6f, 3.4f, 0.5f),
        .bolt_light_colour = srgb(0.5f, 0.6f, 1, 1), .light_colour = srgb(0.6f, 0.72f, 1, 1),
        .bolt_core_width = 1.1f, .bolt_glow_width = 1.1f, .trail_rate = 40, .trail_size = 0.8f},
    /* 9 */ Like<kShell>{.name = "cerebral_veil", .cast_scale = 0.7f, .impact_scale = 0.7f, .family = SpellFamily::Void,
        .particle_row = 1,
        .core_emissive = lin(7, 9, 22, 1), .glow_colour = lin(1.6f, 1.9f, 4.4f, 0.6f),
        .cast_colour = lin(2.8f, 3.4f, 6.4f, 0.8f), .impact_colour = lin(3.4f, 4, 7.6f, 0.9f),
        .burst_colour = lin(1.5f, 1.8f, 3.8f, 0.5f), .fizzle_colour = lin(0.9f, 1.1f, 2.4f, 0.5f),
        .beam_core_colour = lin(4, 5, 9, 0.9f), .beam_glow_colour = lin(1.4f, 1.7f, 4, 0.45f),
        .bolt_light_colour = srgb(0.5f, 0.62f, 1, 1), .light_colour = srgb(0.58f, 0.7f, 1, 1)},
    /* 10 */ Like<kBolt>{.name = "synaptic_burst", .cast_scale = 1.2f, .impact_scale = 1.35f, .particle_row = 1,
        .core_emissive = lin(6, 16, 30, 1), .glow_colour = lin(0.8f, 2.4f, 4.2f, 0.55f),
        .cast_colour = lin(2, 5, 8, 0.85f), .impact_colour = lin(2.4f, 6, 9.4f, 0.9f),
        .burst_colour = lin(0.9f, 2.2f, 4.4f, 0.5f), .fizzle_colour = lin(0.5f, 1.2f, 2.3f, 0.5f),
        .beam_core_colour = lin(3.4f, 7.5f, 11, 0.95f), .beam_glow_colour = lin(1, 2.2f, 3.8f, 0.5f),
        .bolt_light_colour = srgb(0.4f, 0.78f, 1, 1), .light_colour = srgb(0.56f, 0.86f, 1, 1),
        .bolt_light_intensity = 150000, .flicker_speed = 2.6f, .trail_rate = 95, .trail_size = 0.3f, .trail_life = 0.5f,
        .spark_count = 4, .spark_radius = 0.42f, .spark_orbit_speed = 11, .spark_size = 0.1f},
    /* 11 */ Like<kBolt>{.name = "mind_shear", .cast_scale = 1.2f, .impact_scale = 1.2f, .particle_row = 1,
        .core_emissive = lin(5, 10, 26, 1), .glow_colour = lin(0.8f, 1.6f, 3.9f, 0.55f),
        .cast_colour = lin(1.9f, 3.6f, 7.4f, 0.85f), .impact_colour = lin(2.3f, 4.4f, 8.6f, 0.9f),
        .burst_colour = lin(0.9f, 1.6f, 4, 0.5f), .fizzle_colour = lin(0.5f, 0.9f, 2.1f, 0.5f),
        .beam_core_colour = lin(3.6f, 6, 11, 0.95f), .beam_glow_colour = lin(1, 1.6f, 3.6f, 0.5f),
        .bolt_light_colour = srgb(0.4f, 0.62f, 1, 1), .light_colour = srgb(0.55f, 0.76f, 1, 1),
        .flicker_speed = 1.4f},
    /* 12 */ Like<kDarkBolt>{.name = "void_spike", .cast_scale = 1, .impact_scale = 0.75f,
        .family = SpellFamily::Physical,
        .glow_colour = lin(2.2f, 0.35f, 5.6f, 0.6f), .dark_colour = srgb(0.03f, 0, 0.06f, 1),
        .cast_colour = lin(3, 0.8f, 6.2f, 0.8f), .impact_colour = lin(3.8f, 0.9f, 7.4f, 0.9f),
        .burst_colour = lin(1.6f, 0.3f, 3.8f, 0.5f), .fizzle_colour = lin(1.1f, 0.25f, 2.6f, 0.5f),
        .beam_core_colour = lin(4.6f, 1.8f, 9.4f, 0.9f), .beam_glow_colour = lin(1.8f, 0.4f, 4.2f, 0.45f),
        .bolt_light_colour = srgb(0.48f, 0.16f, 1, 1), .light_colour = srgb(0.55f, 0.26f, 1, 1),
        .bolt_core_width = 1.2f, .bolt_core_length = 2.2f, .trail_rate = 38},
    /* 13 */ Like<kShell>{.name = "umbral_shell", .cast_scale = 0.75f, .impact_scale = 0.75f,
        .family = SpellFamily::Void, .dark = true,
        .core_emissive = lin(0, 0, 0, 1), .glow_colour = lin(2.4f, 0.5f, 4.8f, 0.6f),
        .dark_colour = srgb(0.02f, 0.01f, 0.04f, 1),
        .cast_colour = lin(3.2f, 1, 5.4f, 0.8f), .impact_colour = lin(4, 1.1f, 6.6f, 0.9f),
        .burst_colour = lin(1.7f, 0.4f, 3.4f, 0.5f), .fizzle_colour = lin(1.2f, 0.35f, 2.2f, 0.5f),
        .beam_core_colour = lin(4.8f, 2.2f, 8.6f, 0.9f), .beam_glow_colour = lin(1.9f, 0.6f, 3.8f, 0.45f),
        .bolt_light_colour = srgb(0.52f, 0.24f, 1, 1), .light_colour = srgb(0.6f, 0.34f, 1, 1)},
    /* 14 */ Like<kDarkBolt>{.name = "curse", .cast_scale = 1.2f, .impact_scale = 1.4f,
        .glow_colour = lin(2, 0.9f, 4.2f, 0.6f), .dark_colour = srgb(0.03f, 0.01f, 0.03f, 1),
        .cast_colour = lin(2.8f, 1.4f, 4.8f, 0.8f), .impact_colour = lin(3.6f, 1.6f, 6, 0.9f),
        .burst_colour = lin(1.5f, 0.7f, 3, 0.5f), .fizzle_colour = lin(1, 0.5f, 2, 0.5f),
        .beam_core_colour = lin(4.2f, 2.6f, 8, 0.9f), .beam_glow_colour = lin(1.6f, 0.8f, 3.4f, 0.45f),
        .bolt_light_colour = srgb(0.5f, 0.35f, 0.9f, 1), .light_colour = srgb(0.56f, 0.42f, 0.92f, 1),
        .spark_count = 3, .spark_radius = 0.5f, .spark_orbit_speed = 4, .spark_size = 0.13f},
    /* 15 */ Like<kDarkBolt>{.name = "void_bolt", .cast_scale = 1, .impact_scale = 1, .bolt_light_intensity = 90000},
    /* 16 */ Like<kDarkBolt>{.name = "soul_siphon", .cast_scale = 1, .impact_scale = 1, .family = SpellFamily::Energy,
        .particle_row = 1, .dark = false,
        .core_emissive = lin(6, 18, 14, 1), .glow_colour = lin(0.9f, 2.8f, 2.2f, 0.55f), .dark_colour = lin(0, 0, 0, 1),
        .cast_colour = lin(2.2f, 6, 4.8f, 0.85f), .impact_colour = lin(2.6f, 7, 5.6f, 0.9f),
        .burst_colour = lin(1, 3, 2.4f, 0.5f), .fizzle_colour = lin(0.5f, 1.5f, 1.2f, 0.5f),
        .beam_core_colour = lin(4, 9, 7, 0.95f), .beam_glow_colour = lin(1.2f, 2.8f, 2.2f, 0.5f),
        .bolt_light_colour = srgb(0.45f, 1, 0.8f, 1), .light_colour = srgb(0.6f, 1, 0.86f, 1),
        .bolt_core_width = 1.1f, .bolt_glow_width = 1.1f, .trail_rate = 40, .trail_size = 0.8f},
    /* 17 */ Like<kDarkBolt>{.name = "utter_void", .cast_scale = 1.4f, .impact_scale = 1.6f, .particle_row = 5,
        .glow_colour = lin(3.2f, 0.6f, 6.4f, 0.6f), .dark_colour = srgb(0.01f, 0, 0.03f, 1),
        .cast_colour = lin(4.2f, 1, 7.2f, 0.8f), .impact_colour = lin(5, 1.2f, 9, 0.9f),
        .burst_colour = lin(2.4f, 0.4f, 4.6f, 0.5f), .fizzle_colour = lin(1.6f, 0.3f, 3, 0.5f),
        .beam_core_colour = lin(6, 2, 11, 0.9f), .beam_glow_colour = lin(2.4f, 0.5f, 5, 0.45f),
        .bolt_light_colour = srgb(0.6f, 0.16f, 1, 1), .light_colour = srgb(0.66f, 0.26f, 1, 1),
        .bolt_light_intensity = 150000, .bolt_core_width = 1.8f, .bolt_glow_width = 1.4f, .trail_rate = 52,
        .spark_count = 3, .spark_radius = 0.7f, .spark_orbit_speed = 5, .spark_size = 0.15f},
    /* 18 */ Like<kSmite>{.name = "smite", .cast_scale = 1, .impact_scale = 0.75f},
    /* 19 */ Like<kShell>{.name = "renewal", .cast_scale = 0.85f, .impact_scale = 0.9f, .particle_row = 3,
        .core_emissive = lin(2, 14, 5, 1), .glow_colour = lin(1.6f, 2.6f, 1, 0.5f),
        .cast_colour = lin(1.2f, 6, 2.4f, 0.8f), .impact_colour = lin(4.4f, 6.8f, 2.8f, 0.85f),
        .burst_colour = lin(2, 3, 1.2f, 0.5f), .fizzle_colour = lin(1, 1.5f, 0.6f, 0.5f),
        .beam_core_colour = lin(8, 7, 3.5f, 0.95f), .beam_glow_colour = lin(3, 2.4f, 1, 0.45f),
        .bolt_light_colour = srgb(0.7f, 1, 0.6f, 1), .light_colour = srgb(0.4f, 1, 0.55f, 1)},
    /* 20 */ Like<kSmite>{.name = "searing_light", .cast_scale = 1.1f, .impact_scale = 0.75f},
    /* 21 */ Like<kShell>{.name = "mend", .cast_scale = 0.95f, .impact_scale = 1.05f, .particle_row = 3,
        .core_emissive = lin(3, 15, 6, 1), .glow_colour = lin(1.8f, 2.8f, 1.1f, 0.5f),
        .cast_colour = lin(1.4f, 6.4f, 2.6f, 0.8f), .impact_colour = lin(5, 7.2f, 3, 0.85f),
        .burst_colour = lin(2.2f, 3.2f, 1.3f, 0.5f), .fizzle_colour = lin(1.1f, 1.6f, 0.65f, 0.5f),
        .beam_core_colour = lin(8, 7, 3.5f, 0.95f), .beam_glow_colour = lin(3, 2.4f, 1, 0.45f),
        .bolt_light_colour = srgb(0.75f, 1, 0.62f, 1), .light_colour = srgb(0.45f, 1, 0.58f, 1),
        .spark_count = 2, .spark_radius = 0.35f, .spark_orbit_speed = 3, .spark_size = 0.08f},
    /* 22 */ Like<kShell>{.name = "bulwark", .cast_scale = 0.9f, .impact_scale = 0.9f, .particle_row = 3,
        .core_emissive = lin(8, 10, 6, 1), .glow_colour = lin(2, 2.2f, 1.6f, 0.5f),
        .cast_colour = lin(3.6f, 4.4f, 3, 0.8f), .impact_colour = lin(5.4f, 5.8f, 3.6f, 0.85f),
        .burst_colour = lin(2.4f, 2.6f, 1.8f, 0.5f), .fizzle_colour = lin(1.2f, 1.3f, 0.9f, 0.5f),
        .beam_core_colour = lin(8, 7, 3.5f, 0.95f), .beam_glow_colour = lin(3, 2.4f, 1, 0.45f),
        .bolt_light_colour = srgb(0.9f, 0.92f, 0.7f, 1), .light_colour = srgb(0.86f, 0.94f, 0.7f, 1),
        .bolt_light_intensity = 60000, .spark_count = 4, .spark_radius = 0.5f, .spark_orbit_speed = 2.5f,
        .spark_size = 0.1f},
    /* 23 */ Like<kShell>{.name = "circle_of_mercy", .cast_scale = 1.2f, .impact_scale = 1.3f, .particle_row = 3,
        .core_emissive = lin(4, 16, 8, 1), .glow_colour = lin(2.2f, 3, 1.4f, 0.5f),
        .cast_colour = lin(2, 6.6f, 3, 0.8f), .impact_colour = lin(6, 7.6f, 3.4f, 0.85f),
        .burst_colour = lin(2.8f, 3.4f, 1.5f, 0.5f), .fizzle_colour = lin(1.3f, 1.7f, 0.7f, 0.5f),
        .beam_core_colour = lin(8, 7, 3.5f, 0.95f), .beam_glow_colour = lin(3, 2.4f, 1, 0.45f),
        .bolt_light_colour = srgb(0.82f, 1, 0.66f, 1), .light_colour = srgb(0.55f, 1, 0.62f, 1),
        .spark_count = 5, .spark_radius = 0.65f, .spark_orbit_speed = 3.5f, .spark_size = 0.12f},
    /* 24 */ Like<kBolt>{.name = "judgement", .cast_scale = 1, .impact_scale = 0.75f, .particle_row = 6,
        .trail_style = 3,
        .core_emissive = lin(30, 24, 8, 1), .glow_colour = lin(3, 2.5f, 0.8f, 0.55f),
        .cast_colour = lin(7, 6, 2.4f, 0.85f), .impact_colour = lin(8.4f, 7.2f, 2.8f, 0.9f),
        .burst_colour = lin(4.6f, 3.8f, 1.2f, 0.5f), .fizzle_colour = lin(1.9f, 1.6f, 0.5f, 0.5f),
        .beam_core_colour = lin(9, 7.5f, 3, 0.95f), .beam_glow_colour = lin(3.2f, 2.6f, 0.9f, 0.5f),
        .bolt_light_colour = srgb(1, 0.86f, 0.45f, 1), .light_colour = srgb(1, 0.9f, 0.58f, 1),
        .trail_rate = 18, .trail_size = 0.4f, .trail_life = 0.6f},
    /* 25 */ Like<kIceBolt>{.name = "ice_shards_i", .cast_scale = 1, .impact_scale = 0.75f},
    /* 26 */ Like<kTurbulence>{.name = "lesser_turbulence", .cast_scale = 0.65f, .impact_scale = 0.79f},
    /* 27 */ Like<kTurbulence>{.name = "minor_turbulence", .cast_scale = 0.65f, .impact_scale = 0.9f,
        .core_emissive = lin(10.8f, 17.28f, 19.44f, 1),
        .cast_colour = lin(4.104f, 5.616f, 6.264f, 0.85f), .impact_colour = lin(4.752f, 6.48f, 7.128f, 0.9f),
        .burst_colour = lin(2.376f, 3.24f, 3.672f, 0.5f),
        .cast_light = 352000, .trail_size = 0.44f},
    /* 28 */ Like<kTurbulence>{.name = "turbulence", .cast_scale = 0.65f, .impact_scale = 1.05f,
        .core_emissive = lin(11.6f, 18.56f, 20.88f, 1),
        .cast_colour = lin(4.408f, 6.032f, 6.728f, 0.85f), .impact_colour = lin(5.104f, 6.96f, 7.656f, 0.9f),
        .burst_colour = lin(2.552f, 3.48f, 3.944f, 0.5f),
        .cast_light = 384000, .trail_size = 0.48f, .trail_life = 0.65f},
    /* 29 */ Like<kTurbulence>{.name = "whirlwind_i", .cast_scale = 0.65f, .impact_scale = 1,
        .core_emissive = lin(12.4f, 19.84f, 22.32f, 1),
        .cast_colour = lin(4.712f, 6.448f, 7.192f, 0.85f), .impact_colour = lin(5.456f, 7.44f, 8.184f, 0.9f),
        .burst_colour = lin(2.728f, 3.72f, 4.216f, 0.5f),
        .cast_light = 416000, .trail_rate = 18, .trail_size = 0.5f, .trail_life = 0.7f},
    /* 30 */ Like<kTurbulence>{.name = "tornado", .cast_scale = 0.8f, .impact_scale = 1.2f,
        .core_emissive = lin(13.2f, 21.12f, 23.76f, 1),
        .cast_colour = lin(5.016f, 6.864f, 7.656f, 0.85f), .impact_colour = lin(5.808f, 7.92f, 8.712f, 0.9f),
        .burst_colour = lin(2.904f, 3.96f, 4.488f, 0.5f),
        .cast_light = 448000, .trail_rate = 8, .trail_size = 0.56f, .trail_life = 0.75f},
    /* 31 */ Like<kClericalWrath>{.name = "clerical_wrath", .cast_scale = 1, .impact_scale = 0.83f},
    /* 32 */ Like<kSunfire>{.name = "light_eruption_i", .cast_scale = 1, .impact_scale = 0.87f},
    /* 33 */ Like<kSunfire>{.name = "light_eruption_ii", .cast_scale = 1, .impact_scale = 0.91f},
    /* 34 */ Like<kSunfire>{.name = "flare", .cast_scale = 1, .impact_scale = 0.95f},
    /* 35 */ Like<kSunfire>{.name = "lesser_sunfires", .cast_scale = 1, .impact_scale = 0.99f},
    /* 36 */ Like<kSunfire>{.name = "sunfires", .cast_scale = 1, .impact_scale = 1.03f},
    /* 37 */ Like<kSunfire>{.name = "sunfires_ii", .cast_scale = 1, .impact_scale = 1.07f},
    /* 38 */ Like<kArcaneWeapon>{.name = "arcane_star", .cast_scale = 1, .impact_scale = 1.11f},
    /* 39 */ Like<kArcaneWeapon>{.name = "arcane_axe", .cast_scale = 1, .impact_scale = 1.15f},
    /* 40 */ Like<kArcaneWeapon>{.name = "arcane_hammer", .cast_scale = 1, .impact_scale = 1.19f},
    /* 41 */ Like<kArcaneWeapon>{.name = "arcane_mace", .cast_scale = 1, .impact_scale = 1.23f},
    /* 42 */ Like<kArcaneWeapon>{.name = "arcane_greataxe", .cast_scale = 1, .impact_scale = 1.27f},
    /* 43 */ Like<kHeal>{.name = "heal_i", .cast_scale = 0.7f, .impact_scale = 1, .bolt_light_intensity = 120000},
    /* 44 */ Like<kHeal>{.name = "heal_ii", .cast_scale = 0.78f, .impact_scale = 1,
        .core_emissive = lin(1.2f, 13.5f, 3.4f, 1), .glow_colour = lin(3, 2.4f, 1, 0.55f),
        .cast_colour = lin(0.9f, 6.6f, 2.2f, 0.8f), .impact_colour = lin(8, 6.7f, 3, 0.9f),
        .burst_colour = lin(3.9f, 3.1f, 1.3f, 0.5f), .fizzle_colour = lin(1.8f, 1.45f, 0.6f, 0.5f),
        .bolt_light_colour = srgb(1, 0.88f, 0.58f, 1), .light_colour = srgb(0.24f, 1, 0.54f, 1),
        .bolt_light_intensity = 120000},
    /* 45 */ Like<kTransfer>{.name = "transfer_i", .cast_scale = 0.86f, .impact_scale = 1},
    /* 46 */ Like<kTransfer>{.name = "transfer_ii", .cast_scale = 0.94f, .impact_scale = 1,
        .core_emissive = lin(1.08f, 10.8f, 8.64f, 1),
        .cast_colour = lin(0.864f, 5.4f, 4.32f, 0.8f), .impact_colour = lin(5.832f, 7.128f, 4.32f, 0.9f),
        .burst_colour = lin(2.808f, 3.456f, 2.16f, 0.5f),
        .cast_light = 363000},
    /* 47 */ Like<kTransfer>{.name = "transfer_iii", .cast_scale = 1.02f, .impact_scale = 1,
        .core_emissive = lin(1.16f, 11.6f, 9.28f, 1),
        .cast_colour = lin(0.928f, 5.8f, 4.64f, 0.8f), .impact_colour = lin(6.264f, 7.656f, 4.64f, 0.9f),
        .burst_colour = lin(3.016f, 3.712f, 2.32f, 0.5f),
        .cast_light = 396000},
    /* 48 */ Like<kTransfer>{.name = "transfer_iv", .cast_scale = 1.1f, .impact_scale = 1,
        .core_emissive = lin(1.24f, 12.4f, 9.92f, 1),
        .cast_colour = lin(0.992f, 6.2f, 4.96f, 0.8f), .impact_colour = lin(6.696f, 8.184f, 4.96f, 0.9f),
        .burst_colour = lin(3.224f, 3.968f, 2.48f, 0.5f),
        .cast_light = 429000},
    /* 49 */ Like<kHaste>{.name = "haste_i", .cast_scale = 0.6f, .impact_scale = 1},
    /* 50 */ Like<kHaste>{.name = "haste_ii", .cast_scale = 0.65f, .impact_scale = 1,
        .core_emissive = lin(4.32f, 11.88f, 12.96f, 1),
        .cast_colour = lin(1.728f, 5.4f, 5.832f, 0.8f), .impact_colour = lin(3.888f, 6.912f, 7.344f, 0.9f),
        .burst_colour = lin(1.836f, 3.24f, 3.456f, 0.5f),
        .cast_light = 363000},
    /* 51 */ Like<kHaste>{.name = "haste_iii", .cast_scale = 0.7f, .impact_scale = 1,
        .core_emissive = lin(4.64f, 12.76f, 13.92f, 1),
        .cast_colour = lin(1.856f, 5.8f, 6.264f, 0.8f), .impact_colour = lin(4.176f, 7.424f, 7.888f, 0.9f),
        .burst_colour = lin(1.972f, 3.48f, 3.712f, 0.5f),
        .cast_light = 396000},
    /* 52 */ Like<kHaste>{.name = "quicken", .cast_scale = 0.75f, .impact_scale = 1,
        .core_emissive = lin(4.96f, 13.64f, 14.88f, 1),
        .cast_colour = lin(1.984f, 6.2f, 6.696f, 0.8f), .impact_colour = lin(4.464f, 7.936f, 8.432f, 0.9f),
        .burst_colour = lin(2.108f, 3.72f, 3.968f, 0.5f),
        .cast_light = 429000, .flicker_speed = 1.1f},
    /* 53 */ Like<kHaste>{.name = "quicken_ii", .cast_scale = 0.8f, .impact_scale = 1,
        .core_emissive = lin(5.28f, 14.52f, 15.84f, 1),
        .cast_colour = lin(2.112f, 6.6f, 7.128f, 0.8f), .impact_colour = lin(4.752f, 8.448f, 8.976f, 0.9f),
        .burst_colour = lin(2.244f, 3.96f, 4.224f, 0.5f),
        .cast_light = 462000, .flicker_speed = 1.1f},
    /* 54 */ Like<kLeaping>{.name = "leaping_i", .cast_scale = 0.85f, .impact_scale = 1},
    /* 55 */ Like<kLeaping>{.name = "leaping_ii", .cast_scale = 0.9f, .impact_scale = 1,
        .core_emissive = lin(5.4f, 12.96f, 8.64f, 1),
        .cast_colour = lin(2.16f, 5.832f, 4.104f, 0.8f), .impact_colour = lin(4.32f, 7.128f, 5.184f, 0.9f),
        .burst_colour = lin(2.052f, 3.348f, 2.484f, 0.5f),
        .cast_light = 363000},
    /* 56 */ Like<kLeaping>{.name = "greater_leaping", .cast_scale = 0.95f, .impact_scale = 1,
        .core_emissive = lin(5.8f, 13.92f, 9.28f, 1),
        .cast_colour = lin(2.32f, 6.264f, 4.408f, 0.8f), .impact_colour = lin(4.64f, 7.656f, 5.568f, 0.9f),
        .burst_colour = lin(2.204f, 3.596f, 2.668f, 0.5f),
        .cast_light = 396000},
    /* 57 */ Like<kHeatWard>{.name = "resist_heat", .cast_scale = 0.72f, .impact_scale = 1},
    /* 58 */ Like<kHeatWard>{.name = "heat_shield", .cast_scale = 0.84f, .impact_scale = 1},
    /* 59 */ Like<kHeatWard>{.name = "heat_armor", .cast_scale = 0.96f, .impact_scale = 1},
    /* 60 */ Like<kColdWard>{.name = "resist_cold", .cast_scale = 0.72f, .impact_scale = 1},
    /* 61 */ Like<kColdWard>{.name = "cold_shield", .cast_scale = 0.84f, .impact_scale = 1},
    /* 62 */ Like<kColdWard>{.name = "cold_armor", .cast_scale = 0.96f, .impact_scale = 1},
    /* 63 */ Like<kLightWard>{.name = "resist_light", .cast_scale = 0.72f, .impact_scale = 1},
    /* 64 */ Like<kLightWard>{.name = "light_shield", .cast_scale = 0.84f, .impact_scale = 1},
    /* 65 */ Like<kLightWard>{.name = "light_armor", .cast_scale = 0.96f, .impact_scale = 1},
    /* 66 */ Like<kBlessing>{.name = "bless_i", .cast_scale = 0.66f, .impact_scale = 1},
    /* 67 */ Like<kPrayer>{.name = "prayer_i", .cast_scale = 0.68f, .impact_scale = 1},
    /* 68 */ Like<kBlessing>{.name = "bless_ii", .cast_scale = 0.7f, .impact_scale = 1},
    /* 69 */ Like<kPrayer>{.name = "prayer_ii", .cast_scale = 0.72f, .impact_scale = 1},
    /* 70 */ Like<kBlessing>{.name = "bless_iii", .cast_scale = 0.75f, .impact_scale = 1},
    /* 71 */ Like<kPrayer>{.name = "prayer_iii", .cast_scale = 0.78f, .impact_scale = 1},
    /* 72 */ Like<kIceBolt>{.name = "ice_shards_ii", .cast_scale = 0.68f, .impact_scale = 0.75f,
        .core_emissive = lin(2.2f, 8.6f, 13, 1),
        .trail_rate = 16, .trail_size = 0.34f},
    /* 73 */ Like<kWounding>{.name = "minor_wounding", .cast_scale = 0.69f, .impact_scale = 0.75f},
    /* 74 */ Like<kWounding>{.name = "wounding", .cast_scale = 0.73f, .impact_scale = 0.75f,
        .core_emissive = lin(15.12f, 10.8f, 19.44f, 1),
        .cast_colour = lin(4.968f, 3.672f, 5.832f, 0.85f), .impact_colour = lin(5.832f, 4.32f, 6.912f, 0.9f),
        .burst_colour = lin(2.808f, 1.944f, 3.456f, 0.5f),
        .cast_light = 352000},
    /* 75 */ Like<kClericalWrath>{.name = "clerical_wrath_ii", .cast_scale = 0.85f, .impact_scale = 0.75f,
        .core_emissive = lin(28.08f, 19.44f, 7.56f, 1),
        .cast_colour = lin(6.912f, 5.4f, 2.376f, 0.85f), .impact_colour = lin(8.208f, 6.264f, 2.7f, 0.9f),
        .burst_colour = lin(4.32f, 3.24f, 1.188f, 0.5f),
        .cast_light = 352000, .trail_rate = 17, .trail_size = 0.36f},
    /* 76 */ Like<kClericalWrath>{.name = "clerical_wrath_iii", .cast_scale = 0.87f, .impact_scale = 0.75f,
        .core_emissive = lin(30.16f, 20.88f, 8.12f, 1),
        .cast_colour = lin(7.424f, 5.8f, 2.552f, 0.85f), .impact_colour = lin(8.816f, 6.728f, 2.9f, 0.9f),
        .burst_colour = lin(4.64f, 3.48f, 1.276f, 0.5f),
        .cast_light = 384000, .trail_rate = 18, .trail_size = 0.38f},
    /* 77 */ Like<kBolt>{.name = "greater_sunfires", .cast_scale = 0.89f, .impact_scale = 0.75f,
        .core_emissive = lin(26, 16, 5, 1), .glow_colour = lin(2.8f, 1.5f, 0.4f, 0.55f),
        .cast_colour = lin(6.4f, 4.4f, 1.6f, 0.85f), .impact_colour = lin(7.6f, 5, 1.8f, 0.9f),
        .burst_colour = lin(4.4f, 2.4f, 0.6f, 0.5f), .fizzle_colour = lin(1.7f, 0.9f, 0.22f, 0.5f),
        .bolt_light_colour = srgb(1, 0.72f, 0.34f, 1), .light_colour = srgb(1, 0.8f, 0.46f, 1),
        .trail_size = 0.3f, .trail_life = 0.5f},
    /* 78 */ Like<kIceBolt>{.name = "ice_javelin", .cast_scale = 0.76f, .impact_scale = 0.7f,
        .core_emissive = lin(1.5f, 6.8f, 13.5f, 1),
        .bolt_core_width = 0.9f, .bolt_core_length = 3, .trail_rate = 18, .trail_size = 0.26f},
    /* 79 */ Like<kReflectiveIce>{.name = "reflective_ice_i", .cast_scale = 0.75f, .impact_scale = 0.7f},
    /* 80 */ Like<kReflectiveIce>{.name = "ice_axe", .cast_scale = 0.75f, .impact_scale = 0.85f},
    /* 81 */ Like<kLevitation>{.name = "minor_levitate", .cast_scale = 0.82f, .impact_scale = 1},
    /* 82 */ Like<kLevitation>{.name = "levitate", .cast_scale = 0.97f, .impact_scale = 1},
    /* 83 */ Like<kBleeding>{.name = "cramp", .cast_scale = 0.6f, .impact_scale = 0.5f},
    /* 84 */ Like<kBleeding>{.name = "lesser_bleeding", .cast_scale = 0.61f, .impact_scale = 0.5f},
    /* 85 */ Like<kBleeding>{.name = "minor_bleeding", .cast_scale = 0.72f, .impact_scale = 0.54f},
    /* 86 */ Like<kBleeding>{.name = "bleeding", .cast_scale = 0.83f, .impact_scale = 0.66f},
    /* 87 */ Like<kBleeding>{.name = "major_bleeding", .cast_scale = 0.94f, .impact_scale = 0.78f},
    /* 88 */ Like<kBleeding>{.name = "fracture", .cast_scale = 0.8f, .impact_scale = 0.55f},
    /* 89 */ Like<kBleeding>{.name = "lesser_paralyze", .cast_scale = 0.95f, .impact_scale = 0.65f},
    /* 90 */ Like<kBlinding>{.name = "blind_i", .cast_scale = 0.65f, .impact_scale = 0.55f},
    /* 91 */ Like<kBlinding>{.name = "blind_ii", .cast_scale = 0.75f, .impact_scale = 0.65f},
    /* 92 */ Like<kBlinding>{.name = "blind_iii", .cast_scale = 0.85f, .impact_scale = 0.75f},
    /* 93 */ Like<kPhotonicBurst>{.name = "photonic_burst", .cast_scale = 0.7f, .impact_scale = 0.7f},
    /* 94 */ Like<kPhotonicBurst>{.name = "photonic_burst_ii", .cast_scale = 0.85f, .impact_scale = 0.85f},
    /* 95 */ Like<kPhotonicBurst>{.name = "greater_photonic_burst", .cast_scale = 1, .impact_scale = 1},
    /* 96 */ Like<kBolt>{.name = "fire_orb_i", .cast_scale = 0.7f, .impact_scale = 0.75f},
    /* 97 */ Like<kBolt>{.name = "fire_orb_ii", .cast_scale = 0.8f, .impact_scale = 0.85f,
        .core_emissive = lin(30, 12.5f, 3, 1), .glow_colour = lin(2.7f, 0.85f, 0.18f, 0.55f),
        .cast_colour = lin(6.4f, 3.4f, 1.1f, 0.85f), .impact_colour = lin(7.6f, 3.8f, 1.2f, 0.9f),
        .burst_colour = lin(4.5f, 1.4f, 0.3f, 0.5f), .fizzle_colour = lin(1.7f, 0.5f, 0.1f, 0.5f),
        .bolt_light_colour = srgb(1, 0.56f, 0.24f, 1), .light_colour = srgb(1, 0.72f, 0.36f, 1),
        .trail_rate = 15, .trail_size = 0.26f, .trail_life = 0.45f},
    /* 98 */ Like<kAirStep>{.name = "air_walk", .cast_scale = 0.74f, .impact_scale = 1},
    /* 99 */ Like<kAirStep>{.name = "air_run", .cast_scale = 0.84f, .impact_scale = 1,
        .core_emissive = lin(7.56f, 12.96f, 15.12f, 1),
        .cast_colour = lin(3.024f, 5.184f, 5.832f, 0.8f), .impact_colour = lin(4.536f, 6.48f, 7.128f, 0.9f),
        .burst_colour = lin(2.16f, 3.132f, 3.456f, 0.5f),
        .cast_light = 363000},
    /* 100 */ Like<kLeaping>{.name = "jump", .cast_scale = 0.78f, .impact_scale = 1},
    /* 101 */ Like<kWall>{.name = "wood_wall", .cast_scale = 1, .impact_scale = 1},
    /* 102 */ Like<kWall>{.name = "ice_wall", .cast_scale = 1, .impact_scale = 1,
        .core_emissive = lin(3, 8, 12, 1), .glow_colour = lin(1.3f, 2.3f, 3, 0.55f),
        .cast_colour = lin(2.6f, 4.6f, 6, 0.85f), .impact_colour = lin(3.2f, 5.4f, 7, 0.9f),
        .burst_colour = lin(1.6f, 2.7f, 3.5f, 0.5f), .fizzle_colour = lin(0.7f, 1.2f, 1.6f, 0.5f),
        .beam_core_colour = lin(4, 7, 9, 0.95f), .beam_glow_colour = lin(1.4f, 2.4f, 3.1f, 0.5f),
        .bolt_light_colour = srgb(0.55f, 0.82f, 1, 1), .light_colour = srgb(0.62f, 0.86f, 1, 1)},
    /* 103 */ Like<kWall>{.name = "earth_wall", .cast_scale = 1, .impact_scale = 1,
        .core_emissive = lin(8, 6, 2.4f, 1), .glow_colour = lin(2, 1.5f, 0.7f, 0.55f),
        .cast_colour = lin(4.2f, 3.2f, 1.5f, 0.85f), .impact_colour = lin(5, 3.8f, 1.8f, 0.9f),
        .burst_colour = lin(2.5f, 1.9f, 0.9f, 0.5f), .fizzle_colour = lin(1.1f, 0.8f, 0.35f, 0.5f),
        .beam_core_colour = lin(6.5f, 5, 2.4f, 0.95f), .beam_glow_colour = lin(2.2f, 1.6f, 0.7f, 0.5f),
        .bolt_light_colour = srgb(0.92f, 0.74f, 0.48f, 1), .light_colour = srgb(0.95f, 0.8f, 0.56f, 1)},
    /* 104 */ Like<kWall>{.name = "stone_wall", .cast_scale = 1, .impact_scale = 1,
        .core_emissive = lin(6, 6, 6.4f, 1), .glow_colour = lin(1.8f, 1.8f, 1.9f, 0.55f),
        .cast_colour = lin(3.8f, 3.8f, 4, 0.85f), .impact_colour = lin(4.6f, 4.6f, 4.8f, 0.9f),
        .burst_colour = lin(2.3f, 2.3f, 2.4f, 0.5f), .fizzle_colour = lin(1, 1, 1.05f, 0.5f),
        .beam_core_colour = lin(6, 6, 6.4f, 0.95f), .beam_glow_colour = lin(2, 2, 2.1f, 0.5f),
        .bolt_light_colour = srgb(0.85f, 0.85f, 0.88f, 1), .light_colour = srgb(0.9f, 0.9f, 0.92f, 1)},
    /* 105 */ Like<kWall>{.name = "dismiss_wall", .cast_scale = 1, .impact_scale = 1, .family = SpellFamily::Energy,
        .core_emissive = lin(16, 14, 8, 1), .glow_colour = lin(2.2f, 1.9f, 1, 0.55f),
        .cast_colour = lin(5, 4.4f, 2.4f, 0.85f), .impact_colour = lin(6, 5.2f, 2.8f, 0.9f),
        .burst_colour = lin(3, 2.6f, 1.3f, 0.5f), .fizzle_colour = lin(1.3f, 1.1f, 0.6f, 0.5f),
        .beam_core_colour = lin(7, 6, 3.4f, 0.95f), .beam_glow_colour = lin(2.4f, 2, 1, 0.5f),
        .bolt_light_colour = srgb(1, 0.92f, 0.7f, 1), .light_colour = srgb(1, 0.95f, 0.8f, 1),
        .impact_speed = {2.5f, 7}, .impact_life = {0.3f, 0.6f}, .impact_gravity = -1},
};

// Gives the enumerator's own spelling as text. The returned view points at a string literal, so it
// stays valid for the whole run and the caller has nothing to free or copy. The match is on the
// family alone; a spell's name in the table plays no part, and several spells share one family.
std::string_view name_of(SpellFamily family) {
  // There is no default label, so a compiler with switch warnings turned on can point out an
  // enumerator that has no case. Adding a default would silence that help. A new family needs a
  // case here, or it will be reported under the fallback name below.
  switch (family) {
    case SpellFamily::Energy: return "Energy";
    case SpellFamily::WaterIce: return "WaterIce";
    case SpellFamily::HealingSupport: return "HealingSupport";
    case SpellFamily::Void: return "Void";
    case SpellFamily::Physical: return "Physical";
  }
  // Reached when the value matches no case, for example an integer cast to the enum. Returning
  // something is needed, since running off the end of a function with a result is undefined. The
  // caller can't tell this answer from a real Energy family.
  return "Energy";
}

// Searches the table from the front and returns the position of the first row whose name equals
// the id. The comparison covers the whole text and minds case: "void_bolt" gives 15, while
// "Void_Bolt" and "void" give no index. If two rows had the same name, the later one could not be
// reached through this function, so names need to be unique. The cost grows with the table, so
// code that needs the same look often does better to keep the index than to search by name each
// time.
std::optional<std::uint32_t> look_index_of(std::string_view id) {
  // The bound is the array's declared size, not the number of rows written out. Those two must be
  // kept equal when a spell is added: too many rows fail to compile, but too few compile without
  // an error and leave default-built rows at the end, which this loop would visit as well. The
  // numbers in the row comments are for the reader and nothing checks them, so inserting a row in
  // the middle also means renumbering the ones after it.
  for (std::uint32_t i = 0; i < kSpellLookCount; ++i)
    if (SPELL_LOOKS[i].name == id) return i;
  // An unknown name is an ordinary result here, left to the caller to handle, whereas an index out
  // of range in the function below is fatal. Test the optional before passing its value on; a
  // value that is present is below the table size and so passes that check.
  return std::nullopt;
}

// Returns the row itself, not a copy. The table is constant and lives for the whole run, so the
// reference can be kept and read at any time. What comes back is already complete, with the
// inherited fields filled in: index 48 is transfer_iv, whose core of (1.24, 12.4, 9.92) is the
// shared (1, 10, 8) times 1.24, while its glow colour is the shared one unchanged. No merging with
// the kind is left for the caller to do.
const SpellLook& spell_look(std::uint32_t index) {
  // Subscripting a std::array does no range check of its own, so the test must come before the
  // read. The table size itself is refused too, as the last row sits one below it. The index is
  // unsigned, so one test is enough: a -1 converted on the way in arrives as 4294967295 and is
  // caught here. The message carries both the index and the size, which helps to tell a stale
  // index from a wild one.
  if (index >= kSpellLookCount)
    engine::fatal_invariant(fmt::format("vfx: look index {} beyond the table of {}", index, kSpellLookCount));
  return SPELL_LOOKS[index];
}

}  // namespace brindlemar::client::vfx
