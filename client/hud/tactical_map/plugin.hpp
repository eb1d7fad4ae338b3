/*
 * Gives the app the map plugin and its two systems, along with the row types through which
 * `update_map` queries the world. In each row `Fields` names the components in the order of the
 * members below it, so the two have to change together. `Mut` members are the ones the system may
 * write, and const references are read only.
 */
#pragma once
// The tactical map in the bottom-right corner of a match: `spawn_map` builds its tree on entering
// `InGame`; `update_map` fits and lays it out every frame and redraws a layer only when its inputs
// change.
#include <optional>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/hud/tactical_map/map_types.hpp"
#include "client/screens/ui/fit.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"

namespace brindlemar::client {

// Has no state of its own; `build` registers the `MapCache` resource that both systems take as a
// parameter.
struct TacticalMapPlugin {
  void build(engine::app::App& app) const;
};

namespace tactical_map {

void spawn_map(engine::ecs::ResMut<MapCache> cache, engine::ecs::Commands commands);

// `entity` is the parent handed to the floor and site rebuilds, and `node` receives the panel
// size.
struct OverlayRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, engine::ui::Node&>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<engine::ui::Node> node;
};
// One row per arrow stroke: `stroke.index` picks the segment and `stroke.shadow` the width.
// Indexes have to stay within 0..2, as the segment lookup is bounds-checked and throws.
struct ArrowRow {
  using Fields = engine::ecs::Fields<const PlayerStroke&, engine::ui::Node&, engine::ui::UiTransform&>;
  const PlayerStroke& stroke;
  engine::ecs::Mut<engine::ui::Node> node;
  engine::ecs::Mut<engine::ui::UiTransform> transform;
};
// Written only when the site layer is rebuilt, and then only where the text or position differs.
struct HeaderRow {
  using Fields = engine::ecs::Fields<engine::ui::Text&, engine::ui::Node&>;
  engine::ecs::Mut<engine::ui::Text> text;
  engine::ecs::Mut<engine::ui::Node> node;
};
// Both members go to `ui::apply_ui_fit`, which fits the canvas to the window.
struct CanvasRow {
  using Fields = engine::ecs::Fields<engine::ui::Node&, engine::ui::UiTransform&>;
  engine::ecs::Mut<engine::ui::Node> node;
  engine::ecs::Mut<engine::ui::UiTransform> transform;
};
// The pool's position comes from its transform; its id is what matches it to a site of the arena.
struct PoolRow {
  using Fields = engine::ecs::Fields<const sim::Pool&, const engine::scene::Transform&>;
  const sim::Pool& pool;
  const engine::scene::Transform& transform;
};
// Matched to a site by team, so there is one site per team however many nodes are live.
struct NodeRow {
  using Fields = engine::ecs::Fields<const sim::BiasNode&, const engine::scene::Transform&>;
  const sim::BiasNode& node;
  const engine::scene::Transform& transform;
};

// Everything `update_map` reads beside the map's own nodes.
struct MapInputs {
  using Fields = engine::ecs::Fields<engine::ecs::Res<sim::MapDef>, std::optional<engine::ecs::Res<sim::ActiveTeams>>,
                                     std::optional<engine::ecs::Res<engine::ui::UiScale>>,
                                     std::optional<engine::ecs::Res<LookState>>>;
  // Required, unlike the others; a change to it forces a redraw of both layers.
  engine::ecs::Res<sim::MapDef> map;
  // When absent, no team is greyed out.
  std::optional<engine::ecs::Res<sim::ActiveTeams>> active;
  // When absent, the layout gets a null scale.
  std::optional<engine::ecs::Res<engine::ui::UiScale>> ui_scale;
  // When absent, the arrow is drawn with yaw 0, pointing up.
  std::optional<engine::ecs::Res<LookState>> look;
};

void update_map(engine::ecs::Commands commands, MapInputs inputs, ui::PrimaryWindows windows,
                engine::ecs::Query<const engine::scene::Transform&, engine::ecs::With<LocalPlayer>> local,
                engine::ecs::Query<PoolRow> pools, engine::ecs::Query<NodeRow> nodes,
                engine::ecs::Query<OverlayRow, engine::ecs::With<MapOverlay>> overlay,
                engine::ecs::Query<ArrowRow> arrow, engine::ecs::Query<HeaderRow, engine::ecs::With<MapHeader>> headers,
                engine::ecs::Query<CanvasRow, engine::ecs::With<MapCanvas>> canvas,
                engine::ecs::ResMut<MapCache> cache);

}  // namespace tactical_map
}  // namespace brindlemar::client
