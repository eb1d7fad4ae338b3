#pragma once
// The alternative projectile art of Sunfires and Firestreak judged in isolated spell lab captures: the
// fixed table of candidates, the resources a candidate run holds, the components of their cards, the
// candidate look of Sunfires, and the loading that makes each candidate the visual effects' art
// override of its spell's slot.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/effects/vfx/components.hpp"
#include "client/effects/vfx/overrides.hpp"
#include "client/effects/vfx/spell_looks.hpp"
#include "client/effects/vfx/spell_lookup.hpp"
#include "data/content.hpp"
#include "engine/ecs/entity.hpp"

namespace brindlemar::client::vfx {

struct SunfiresCandidateSpec {
  std::string_view id;
  std::string_view scene;
  std::array<std::string_view, 3> billboards;
};

struct FirestreakCandidateSpec {
  std::string_view id;
  std::string_view scene;
  std::string_view card;
};

// The row whose id is exactly `id`, byte for byte.
const SunfiresCandidateSpec* sunfires_candidate_spec(std::string_view id);
const FirestreakCandidateSpec* firestreak_candidate_spec(std::string_view id);

// Resource, present only while the Sunfires review runs.
struct SunfiresCandidate {
  SceneHandle scene;
  std::string id;
  std::string scene_path;
  std::array<std::string, 3> billboards;
  std::uint8_t slot = 0;  // of "sunfires" in the Psionic spell list
  bool operator==(const SunfiresCandidate&) const = default;
};

// Resource, present only while the Firestreak review runs.
struct FirestreakCandidate {
  SceneHandle scene;
  std::string id;
  std::string scene_path;
  std::string card;
  bool gain_explicit = false;
  std::uint8_t material_gain = 0;  // 0 when the gain was not set, else 1 or 2
  std::uint8_t slot = 0;           // of "firebolt" in the Wizard spell list
  bool operator==(const FirestreakCandidate&) const = default;
};

// On a projectile's model scene that shows the Sunfires candidate.
struct SunfiresCandidateScene {
  SunfiresCandidate candidate;
};

// On a projectile's model scene that shows the Firestreak candidate.
struct FirestreakCandidateScene {
  FirestreakCandidate candidate;
  engine::ecs::Entity projectile;
  std::uint8_t gain = 1;  // 1 when the candidate leaves it unset
};

// On each of the three billboard meshes of a Sunfires candidate scene.
struct SunfiresBillboard {
  std::string role;  // the authored mesh name it matched
};

// On the card mesh of a Firestreak candidate scene; the two flags are rewritten every frame.
struct FirestreakCard {
  std::string role;
  engine::ecs::Entity projectile;
  bool facing_degenerate = false;
  bool velocity_fallback = false;
};

// The "sunfires" row with the warm colours of the candidate art.
SpellLook sunfires_candidate_look(const SpellLook& sunfires_row);

// A validated candidate context, as start-up decided it from the environment.
struct SunfiresContext {
  std::string id;
};
struct FirestreakContext {
  std::string id;
  bool gain_explicit = false;
  std::uint8_t gain = 0;
};
struct CandidateContexts {
  std::optional<SunfiresContext> sunfires;
  std::optional<FirestreakContext> firestreak;
};

struct CandidateResources {
  std::optional<SunfiresCandidate> sunfires;
  std::optional<FirestreakCandidate> firestreak;
  // The art overrides of the visual effects, Sunfires first; each index says which candidate is which.
  std::vector<ArtOverride> art;
  std::optional<std::size_t> sunfires_art, firestreak_art;
};

// Loads each active candidate's scene as the art override of its spell's slot: Sunfires with its warm
// look, Firestreak on the Firebolt model. Content without the spell, an unusable spell or an id
// outside the table stops the program.
CandidateResources load_candidates(const CandidateContexts& contexts, const data::GameContent& content,
                                   const SceneLoad& load);

}  // namespace brindlemar::client::vfx
