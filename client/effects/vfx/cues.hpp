#pragma once
// The cues shown where a projectile bounced, ended or died on the ground: the library's bounce, death,
// rider and team-death effects, or else the class's authored cue scenes under a cue root that lives
// for the cue's lifetime, some of them thrown about as debris or posed by the cue pose table.
#include <optional>
#include <string>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/spell_motion/motion_mode.hpp"
#include "client/effects/vfx/authored_review.hpp"
#include "client/effects/vfx/components.hpp"
#include "client/effects/vfx/cue_components.hpp"
#include "client/effects/vfx/rng.hpp"
#include "client/effects/vfx/spell_lookup.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::vfx {

inline constexpr std::size_t kMaxBouncePuffs = 8;

// The cue model id of a scene: its file stem when the cue pose table poses it under `mode`.
std::optional<std::string> late_cue_model_id(const engine::asset::AssetServer* server, const SceneHandle& scene,
                                             spell_motion::MotionMode mode, float lifetime);

// Hangs the scene under a cue root: on a posed child when `model_id` is given, else on the root itself.
void attach_cue_scene(engine::ecs::Commands& commands, engine::ecs::Entity root, const SceneHandle& scene,
                      SpellScenePolicy policy, const VfxSceneOrigin& origin, const std::optional<std::string>& model_id,
                      float lifetime);

// The bounce effects of the last 0.1 s, so that one bounce seen twice shows once.
struct RecentBounces {
  struct Entry {
    engine::ecs::Entity caster;
    std::uint8_t slot = 0;
    engine::Vec3 point{0.0f};
    float time = 0;
  };
  std::vector<Entry> entries;
};

// A possible rider of a damaging end: where it stands and which way it moves or aims.
struct RiderTarget {
  using Fields = engine::ecs::Fields<const engine::scene::Transform&, const sim::Velocity*, const sim::CastIntent*,
                                     engine::ecs::Has<LocalPlayer>>;
  const engine::scene::Transform& transform;
  const sim::Velocity* velocity;
  const sim::CastIntent* intent;
  bool local;
};

struct BounceInputs {
  using Fields = engine::ecs::Fields<std::optional<engine::ecs::Res<engine::asset::AssetServer>>,
                                     std::optional<engine::ecs::Res<spell_motion::MotionMode>>,
                                     std::optional<engine::ecs::Res<nif_effect::NifEffects>>,
                                     std::optional<engine::ecs::Res<LoadedContent>>,
                                     std::optional<engine::ecs::Res<sim::MapDef>>,
                                     std::optional<engine::ecs::Res<engine::app::Time<>>>,
                                     std::optional<engine::ecs::Res<AuthoredScenesReview>>>;
  std::optional<engine::ecs::Res<engine::asset::AssetServer>> server;
  std::optional<engine::ecs::Res<spell_motion::MotionMode>> mode;
  std::optional<engine::ecs::Res<nif_effect::NifEffects>> effects;
  std::optional<engine::ecs::Res<LoadedContent>> content;
  std::optional<engine::ecs::Res<sim::MapDef>> map;
  std::optional<engine::ecs::Res<engine::app::Time<>>> time;
  std::optional<engine::ecs::Res<AuthoredScenesReview>> authored;
};

void spawn_bounce_models(engine::ecs::Commands commands, engine::ecs::MessageReader<sim::SpellBounce> bounces,
                         engine::ecs::Res<SpellLookup> lookup, engine::ecs::Query<const sim::ClassKind&> classes,
                         BounceInputs in,
                         engine::ecs::Query<const engine::scene::Transform&, engine::ecs::With<LocalPlayer>> local,
                         engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<BouncePuff>> puffs,
                         engine::ecs::Local<RecentBounces> recent);

struct DeathInputs {
  using Fields = engine::ecs::Fields<std::optional<engine::ecs::Res<engine::asset::AssetServer>>,
                                     std::optional<engine::ecs::Res<spell_motion::MotionMode>>,
                                     std::optional<engine::ecs::Res<nif_effect::NifEffects>>,
                                     std::optional<engine::ecs::Res<sim::MapDef>>,
                                     std::optional<engine::ecs::Res<AuthoredScenesReview>>>;
  std::optional<engine::ecs::Res<engine::asset::AssetServer>> server;
  std::optional<engine::ecs::Res<spell_motion::MotionMode>> mode;
  std::optional<engine::ecs::Res<nif_effect::NifEffects>> effects;
  std::optional<engine::ecs::Res<sim::MapDef>> map;
  std::optional<engine::ecs::Res<AuthoredScenesReview>> authored;
};

void spawn_death_models(engine::ecs::Commands commands, engine::ecs::MessageReader<sim::SpellEnded> ends,
                        engine::ecs::Res<SpellLookup> lookup, engine::ecs::Query<const sim::ClassKind&> classes,
                        engine::ecs::Res<LoadedContent> content, engine::ecs::ResMut<VfxRng> rng, DeathInputs in,
                        engine::ecs::Query<RiderTarget> targets);

void spawn_team_death_cues(engine::ecs::Commands commands, engine::ecs::MessageReader<sim::ProjectileDeathCue> cues,
                           engine::ecs::Res<LoadedContent> content,
                           std::optional<engine::ecs::Res<nif_effect::NifEffects>> effects,
                           std::optional<engine::ecs::Res<sim::MapDef>> map);

}  // namespace brindlemar::client::vfx
