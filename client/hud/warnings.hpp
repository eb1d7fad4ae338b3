/*
 * Declares four ECS systems that drive the short-lived HUD elements, together with the row structs
 * their queries hand out. The systems take their inputs as parameters: resources, message readers
 * and queries, some of them filtered to the local player. Rows that change a HUD element hold it
 * through Mut, so a write can mark just the component that moved.
 */
#pragma once
// Short-lived warnings: the Nexus under attack (six seconds of real time after a hostile hit), the
// bleeding line, the red flash of the power and fatigue bars on a refused cast, and the duel banner
// moved into the top-centre region.
#include <chrono>
#include <optional>
#include <string>

#include "client/base/app_state.hpp"
#include "client/match/duel_banner.hpp"
#include "client/hud/components.hpp"
#include "client/flow/pause.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"
#include "sim/combat_messages.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::hud {

using client::DuelBannerText;

inline constexpr std::chrono::seconds kAttackWarningSpan{6};
inline constexpr float kRefusalFlashSecs = 0.25f;

// "–" becomes "-" and "—" becomes "--".
std::string plain_dashes(std::string_view text);
// Whether a bleeding effect is running and hurting.
bool is_bleeding(const sim::StatusEffects& effects);

// The members stand in the same order as the types in Fields, here and in the rows below, so
// change both together. Node is asked for by pointer, which makes it optional: a warning without
// one still matches, and node must be tested before use, as write_shown does.
struct AttackWarningRow {
  using Fields = engine::ecs::Fields<NexusAttackWarning&, engine::scene::Visibility&, engine::ui::Node*>;
  engine::ecs::Mut<NexusAttackWarning> state;
  engine::ecs::Mut<engine::scene::Visibility> visibility;
  engine::ecs::Mut<engine::ui::Node> node;
};
struct OwnNode {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::BiasNode&>;
  engine::ecs::Entity entity;
  const sim::BiasNode& node;
};
// The paused and map resources are optional, so either may be absent when this runs, while match
// and real are required.
void update_nexus_attack_warning(
    engine::ecs::Res<sim::MatchState> match, std::optional<engine::ecs::Res<Paused>> paused,
    std::optional<engine::ecs::Res<sim::MapDef>> map, engine::ecs::Res<engine::app::Time<engine::app::Real>> real,
    engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<LocalPlayer>> local,
    engine::ecs::Query<const sim::Team&> teams, engine::ecs::Query<OwnNode> nodes,
    engine::ecs::MessageReader<sim::BiasOutcome> rolls, engine::ecs::Query<AttackWarningRow> warning);

// A player without StatusEffects still gives a row, with effects null; is_bleeding takes a
// reference, so test the pointer first. Has only reports whether Respawning is present, so the row
// matches in both cases.
struct LocalBleed {
  using Fields = engine::ecs::Fields<const sim::Health&, const sim::StatusEffects*, engine::ecs::Has<sim::Respawning>>;
  const sim::Health& health;
  const sim::StatusEffects* effects;
  bool respawning;
};
void update_bleeding_warning(engine::ecs::Res<sim::MatchState> match,
                             engine::ecs::Query<LocalBleed, engine::ecs::With<LocalPlayer>> local,
                             engine::ecs::Query<engine::scene::Visibility&, engine::ecs::With<BleedingWarning>> lines);

// Power is required and Fatigue is not: fatigue is null for a player who has none.
struct LocalPools {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::Power&, const sim::Fatigue*>;
  engine::ecs::Entity entity;
  const sim::Power& power;
  const sim::Fatigue* fatigue;
};
struct StatFillColour {
  using Fields = engine::ecs::Fields<const StatFill&, engine::ui::BackgroundColor&>;
  const StatFill& fill;
  engine::ecs::Mut<engine::ui::BackgroundColor> background;
};
// The Local float keeps its value from one run to the next, so a flash can outlast the run that
// read the refusal. It is timed by the default clock, not the real one that the attack warning
// uses.
void flash_refused_casts(engine::ecs::Local<float> flash, engine::ecs::Res<engine::app::Time<>> time,
                         engine::ecs::Query<LocalPools, engine::ecs::With<LocalPlayer>> local,
                         engine::ecs::MessageReader<sim::CastFailed> refused, engine::ecs::Query<StatFillColour> fills);

// A banner with no parent has a null parent, and line is empty until the entity carries a
// DuelBannerLine. Comparing parent with a RegionEntity's entity tells whether the banner already
// sits in that region.
struct BannerEntity {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, engine::ui::Text&, engine::ui::Node&, engine::scene::Visibility&,
                                     const engine::ecs::ChildOf*, DuelBannerLine*>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<engine::ui::Text> text;
  engine::ecs::Mut<engine::ui::Node> node;
  engine::ecs::Mut<engine::scene::Visibility> visibility;
  const engine::ecs::ChildOf* parent;
  engine::ecs::Mut<DuelBannerLine> line;
};
struct RegionEntity {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const HudRegion&>;
  engine::ecs::Entity entity;
  const HudRegion& region;
};
// Unlike the warning systems above, this one takes the match state as optional, so it can run
// while there is none.
void layout_duel_banner(engine::ecs::Commands commands, std::optional<engine::ecs::Res<sim::MatchState>> match,
                        std::optional<engine::ecs::Res<Paused>> paused, engine::ecs::Query<RegionEntity> regions,
                        engine::ecs::Query<BannerEntity, engine::ecs::With<DuelBannerText>> banners);

}  // namespace brindlemar::client::hud
