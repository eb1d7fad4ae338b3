#pragma once
// The effect library: every effect the static tables name, built once at start-up and keyed by
// spell, team, class, role, overlay path, rune and fixture colour. Nothing changes it afterwards; an
// entry missing after start is the consumers' sign to use their fallback.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/effects/nif_effect/effect_def.hpp"
#include "client/effects/nif_effect/tables.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::nif_effect {

// A flight effect, per team for the team's own projectiles.
struct ProjectileEffect {
  std::string spell;
  std::optional<sim::Team> team;
  EffectHandle effect;
};

// A death, bounce, rider or pierce-hit effect of a spell.
struct SpellEffect {
  std::string spell;
  EffectHandle effect;
};

struct TeamSpellEffect {
  std::string spell;
  sim::Team team;
  EffectHandle effect;
};

// Keyed by the path as the overlay tables write it, "#texture" suffix included.
struct OverlayEffect {
  std::string path;
  EffectHandle effect;
};

struct RunePlaneEffect {
  std::uint16_t rune = 0;
  std::optional<sim::Team> team;
  EffectHandle effect;
};

struct ClassCastEffect {
  sim::ClassKind class_kind;
  EffectHandle effect;
};

// A node, nexus or bias effect tinted in one fixture colour.
struct FixtureEffect {
  std::string path;
  Rgb tint{};
  EffectHandle effect;
};

// Resource. The lists keep the order in which the library was loaded; readers search them.
struct NifEffects {
  std::vector<ProjectileEffect> projectiles;
  std::vector<SpellEffect> deaths;  // death paths without a team
  std::vector<TeamSpellEffect> team_deaths;
  std::vector<SpellEffect> bounces;
  std::vector<SpellEffect> riders;
  std::vector<SpellEffect> pierce_hits;
  std::vector<OverlayEffect> overlays;
  std::vector<RunePlaneEffect> rune_planes;
  std::vector<ClassCastEffect> class_casts;
  std::vector<FixtureEffect> fixtures;
  MeshHandle quad;      // the shared quad once loaded; the engine's default handle before
  EffectHandle cast;    // untinted; none when it could not be loaded
};

// What one load did, for benchmarks: effect files read (tinted copies and rune planes included) and
// effects built.
struct LoadCounts {
  std::size_t files_read = 0;
  std::size_t effects_built = 0;
  LoadCounts& operator+=(const LoadCounts& o) {
    files_read += o.files_read;
    effects_built += o.effects_built;
    return *this;
  }
};

}  // namespace brindlemar::client::nif_effect
