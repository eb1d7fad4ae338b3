/*
 * Declares what the HUD needs around capturing: plain functions that turn simulation state and
 * roll results into display values, and three update systems that work on the entities showing
 * them. The row structs give the shape of those systems' queries, with const access for what is
 * read and Mut for what may be changed. Data flows one way, from the simulation's nodes, pools,
 * teams and roll messages, which are taken read-only, into HUD, text, colour and visibility
 * components.
 */
#pragma once
// The node bars of the teams' Nexus, the result of the local player's capture roll and the prompt
// shown where a capture can start.
#include <array>
#include <span>
#include <optional>
#include <string>

#include "client/base/app_state.hpp"
#include "client/hud/components.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"
#include "sim/bias.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"

namespace brindlemar::client::hud {

inline constexpr float kFeedbackSecs = 1.4f;

// One team's bar: none when the team has no node.
struct NodeBarState {
  // A default-constructed entry is hidden, with an empty bar and no status text, so a team without
  // a node needs nothing filled in.
  bool shown = false;
  float fill = 0.0f;  // percent
  std::string status;
  engine::render::Color status_colour;
  engine::render::Color crest;
};
// The result has three entries whatever the number of nodes, so a missing bar is told by `shown`
// and not by a shorter result. `active` is a pointer because the active teams may be absent, as
// the optional resource in update_node_bars allows.
std::array<NodeBarState, 3> node_bars(std::span<const sim::BiasNode> nodes, const sim::ActiveTeams* active);

// The text and colour of one roll.
struct FeedbackText {
  std::string text;
  engine::render::Color colour;
};
FeedbackText node_feedback(const sim::BiasOutcome& o);
FeedbackText pool_feedback(const sim::PoolBiasOutcome& o);

// Whether a site is within reach on the ground plane; `d` is player minus site.
bool node_in_reach(bool ghost_arena, engine::Vec2 d);
// Takes the offset the same way round as node_in_reach: a player at x = 5 and a site at x = 3 give
// d.x = 2.
bool pool_in_reach(bool ghost_arena, engine::Vec2 d);

// The members stand in the same order as the types in `Fields`, as in the other rows here; change
// both together.
struct NodeBarColumnRow {
  using Fields = engine::ecs::Fields<const NodeBarColumn&, engine::ui::Node&>;
  const NodeBarColumn& column;
  engine::ecs::Mut<engine::ui::Node> node;
};
struct NodeBarFillRow {
  using Fields = engine::ecs::Fields<const NodeBarFill&, engine::ui::Node&>;
  const NodeBarFill& fill;
  engine::ecs::Mut<engine::ui::Node> node;
};
struct NodeBarStatusRow {
  using Fields = engine::ecs::Fields<const NodeBarStatus&, engine::ui::Text&, engine::ui::TextColor&>;
  const NodeBarStatus& status;
  engine::ecs::Mut<engine::ui::Text> text;
  engine::ecs::Mut<engine::ui::TextColor> color;
};
struct NodeCrestRow {
  using Fields = engine::ecs::Fields<const NodeCrest&, engine::ui::BackgroundColor&>;
  const NodeCrest& crest;
  engine::ecs::Mut<engine::ui::BackgroundColor> background;
};
// `active` is optional so the system can also run while no ActiveTeams resource exists. `columns`
// and `fills` both write engine::ui::Node and are told apart by NodeBarColumn and NodeBarFill.
void update_node_bars(engine::ecs::Query<const sim::BiasNode&> nodes,
                      std::optional<engine::ecs::Res<sim::ActiveTeams>> active,
                      engine::ecs::Query<NodeBarColumnRow> columns, engine::ecs::Query<NodeBarFillRow> fills,
                      engine::ecs::Query<NodeBarStatusRow> statuses, engine::ecs::Query<NodeCrestRow> crests);

// Unlike the const parts of the bar rows, BiasFeedback is itself writable here, so state can be
// kept on the entity between runs.
struct FeedbackRow {
  using Fields = engine::ecs::Fields<BiasFeedback&, engine::ui::Text&, engine::ui::TextColor&>;
  engine::ecs::Mut<BiasFeedback> state;
  engine::ecs::Mut<engine::ui::Text> text;
  engine::ecs::Mut<engine::ui::TextColor> color;
};
void update_bias_feedback(engine::ecs::Res<engine::app::Time<>> time,
                          engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<LocalPlayer>> local,
                          engine::ecs::MessageReader<sim::BiasOutcome> node_rolls,
                          engine::ecs::MessageReader<sim::PoolBiasOutcome> pool_rolls,
                          engine::ecs::Query<FeedbackRow> feedback);

// The references are required components, so a local player without a Transform or Health gives no
// row. The pointers are optional and null when the component is missing: check `channel` and
// `team` before use. `respawning` tells only that the component is present.
struct LocalReach {
  using Fields = engine::ecs::Fields<const engine::scene::Transform&, const sim::Health&,
                                     engine::ecs::Has<sim::Respawning>, const sim::BiasChannel*, const sim::Team*>;
  const engine::scene::Transform& transform;
  const sim::Health& health;
  bool respawning;
  const sim::BiasChannel* channel;
  const sim::Team* team;
};
struct NodeSite {
  using Fields = engine::ecs::Fields<const sim::BiasNode&, const engine::scene::Transform&>;
  const sim::BiasNode& node;
  const engine::scene::Transform& transform;
};
struct PoolSite {
  using Fields = engine::ecs::Fields<const sim::Pool&, const engine::scene::Transform&>;
  const sim::Pool& pool;
  const engine::scene::Transform& transform;
};
struct PromptRow {
  using Fields = engine::ecs::Fields<engine::scene::Visibility&, engine::ui::Text&>;
  engine::ecs::Mut<engine::scene::Visibility> visibility;
  engine::ecs::Mut<engine::ui::Text> text;
};
// The BiasPrompt filter is on the query and not in PromptRow, which alone would match any entity
// that has both Visibility and Text.
void update_bias_prompt(engine::ecs::Res<sim::MapDef> map,
                        engine::ecs::Query<LocalReach, engine::ecs::With<LocalPlayer>> local,
                        engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<sim::Player>> players,
                        engine::ecs::Query<NodeSite> nodes, engine::ecs::Query<PoolSite> pools,
                        engine::ecs::Query<PromptRow, engine::ecs::With<BiasPrompt>> prompt);

}  // namespace brindlemar::client::hud
