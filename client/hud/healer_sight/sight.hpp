/*
 * Declares the query rows, resource bundle and reusable lists that update_sight takes as
 * parameters. A row struct pairs a Fields list with members in the same order, and a pointer
 * member stands for a component the entity may lack. Viewer, SightCamera and SightContext decide
 * whether bars are on at all; Ally rows are then filtered with AvatarShown and Obstacle into
 * Display entries. Bars holds the nodes those entries are written to, through its Mut members.
 */
#pragma once
// The healer's view of allies' health: a small bar over every ally it could see, placed above the
// head in the camera's viewport, with badges for resistance and capacity buffs. Presentation only.
#include <optional>
#include <string>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/hud/healer_sight/components.hpp"
#include "client/flow/pause.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render/camera.hpp"
#include "engine/render_records/components.hpp"
#include "engine/render_records/mesh.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"
#include "sim/status.hpp"
#include "sim/walls.hpp"

namespace brindlemar::client::healer_sight {

// What one ally's bar shows this frame.
struct Display {
  // The key that ties an entry to existing nodes: roots, fills, texts and badges are matched to it
  // by ally.
  engine::ecs::Entity ally;
  // Measured from the viewport's corner, so the viewport's origin has to be added before it
  // becomes a node position.
  Rect rect;  // in the viewport's interface pixels
  // Current health over the maximum with effects, capped at 1; it becomes the fill's width in
  // percent.
  float ratio = 0.0f;
  // Both numbers are rounded to whole ones, as in "HP 80/150".
  std::string health_text;
  // Indexed like kBadges; an amount above zero shows that badge and its row.
  BuffValues buffs{};
};

// The per-frame lists, kept only so their storage is reused.
struct SightScratch {
  // Holds the entity rather than the Ally row, which is fetched again from the query after
  // sorting.
  struct Candidate {
    std::int32_t distance_key;
    engine::ecs::Entity entity;
  };
  // Starts with the interface's boxes and grows during the run as bars are accepted, so later
  // candidates also avoid earlier bars.
  std::vector<Rect> obstacles;
  std::vector<Candidate> candidates;
  // Shapes copied out of WallGeometry when their wall has positive health; the sight test takes
  // them as one span.
  std::vector<sim::WallShape> standing_walls;
  std::vector<Display> display;
  // Allies whose existing bar was updated in this run. A display entry missing from here gets a
  // new bar.
  std::vector<engine::ecs::Entity> with_bar;
};

struct Viewer {
  using Fields = engine::ecs::Fields<const sim::ClassKind&, const sim::Team&, const sim::Health&,
                                     engine::ecs::Has<sim::Respawning>>;
  const sim::ClassKind& class_kind;
  const sim::Team& team;
  const sim::Health& health;
  bool respawning;
};

struct SightCamera {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const engine::render::Camera&,
                                     const engine::scene::GlobalTransform*>;
  engine::ecs::Entity entity;
  const engine::render::Camera& camera;
  // Null turns the bars off, since there is no eye position to measure from.
  const engine::scene::GlobalTransform* world;
};

struct Ally {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::Team&, const sim::Health&,
                                     const sim::StatusEffects*, const engine::ecs::Children*,
                                     engine::ecs::Has<sim::Respawning>, const engine::scene::GlobalTransform*>;
  engine::ecs::Entity entity;
  const sim::Team& team;
  const sim::Health& health;
  // May be null for an ally without effects; buff_values then returns no amounts.
  const sim::StatusEffects* effects;
  // Null means there is no avatar to show, so the ally gets no bar.
  const engine::ecs::Children* children;
  bool respawning;
  const engine::scene::GlobalTransform* world;
};
using Allies = engine::ecs::Query<Ally, engine::ecs::With<sim::Player>, engine::ecs::Without<LocalPlayer>>;

// Both members are optional, so an entity with neither still matches and counts as a shown root.
// AvatarShown leaves BarPart entities out of this query, as update_sight writes Visibility on bar
// roots.
struct Lineage {
  using Fields = engine::ecs::Fields<const engine::scene::Visibility*, const engine::ecs::ChildOf*>;
  const engine::scene::Visibility* visibility;
  const engine::ecs::ChildOf* parent;
};
struct Loaded {
  using Fields = engine::ecs::Fields<const engine::scene::SceneInstance*, const engine::render::Mesh3d*>;
  const engine::scene::SceneInstance* instance;
  const engine::render::Mesh3d* mesh;
};
// Whether an ally's avatar is shown and loaded.
struct AvatarShown {
  using Fields = engine::ecs::Fields<engine::ecs::Query<Lineage, engine::ecs::Without<BarPart>>,
                                     engine::ecs::Query<Loaded>,
                                     std::optional<engine::ecs::Res<engine::scene::SceneSpawner>>,
                                     std::optional<engine::ecs::Res<engine::asset::Assets<engine::render::Mesh>>>>;
  engine::ecs::Query<Lineage, engine::ecs::Without<BarPart>> lineage;
  engine::ecs::Query<Loaded> loaded;
  std::optional<engine::ecs::Res<engine::scene::SceneSpawner>> spawner;
  std::optional<engine::ecs::Res<engine::asset::Assets<engine::render::Mesh>>> meshes;
};

// The system runs before visibility propagation and before the interface is prepared, so these are
// the values left by an earlier frame. That is why layout_settled withholds bars for the frame in
// which the viewport moved.
struct Obstacle {
  using Fields = engine::ecs::Fields<const engine::ui::ComputedNode&, const engine::ui::UiGlobalTransform&,
                                     const engine::ui::BackgroundColor&, const engine::scene::InheritedVisibility&>;
  const engine::ui::ComputedNode& computed;
  const engine::ui::UiGlobalTransform& transform;
  const engine::ui::BackgroundColor& background;
  const engine::scene::InheritedVisibility& visibility;
};

// The map, walls and match must exist for the system to run. The other two may be absent: no
// Paused means not paused, and no UiScale means a scale of 1.
struct SightContext {
  using Fields = engine::ecs::Fields<engine::ecs::Res<sim::MapDef>, engine::ecs::Res<sim::WallGeometry>,
                                     engine::ecs::Res<sim::MatchState>, std::optional<engine::ecs::Res<Paused>>,
                                     std::optional<engine::ecs::Res<engine::ui::UiScale>>>;
  engine::ecs::Res<sim::MapDef> map;
  engine::ecs::Res<sim::WallGeometry> walls;
  engine::ecs::Res<sim::MatchState> match;
  std::optional<engine::ecs::Res<Paused>> paused;
  std::optional<engine::ecs::Res<engine::ui::UiScale>> scale;
};

struct BarRoot {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const FriendlyBar&, engine::ui::Node&,
                                     engine::scene::Visibility&>;
  engine::ecs::Entity entity;
  const FriendlyBar& bar;
  engine::ecs::Mut<engine::ui::Node> node;
  engine::ecs::Mut<engine::scene::Visibility> visibility;
};
struct BarText {
  using Fields = engine::ecs::Fields<const HpText&, engine::ui::Text&>;
  const HpText& owner;
  engine::ecs::Mut<engine::ui::Text> text;
};
// Covers two kinds of node. The Or filter in Bars guarantees at least one of the two pointers, and
// the badge is looked at first.
struct BarBadge {
  using Fields = engine::ecs::Fields<const BuffBadge*, const BuffRow*, engine::ui::Node&>;
  const BuffBadge* badge;
  const BuffRow* row;
  engine::ecs::Mut<engine::ui::Node> node;
};
struct BarFill {
  using Fields = engine::ecs::Fields<const HpFill&, engine::ui::Node&>;
  const HpFill& owner;
  engine::ecs::Mut<engine::ui::Node> node;
};
// The bars' nodes.
struct Bars {
  using BadgeNodes = engine::ecs::Query<BarBadge, engine::ecs::Or<engine::ecs::With<BuffBadge>, engine::ecs::With<BuffRow>>>;
  using Fields = engine::ecs::Fields<engine::ecs::Query<BarRoot>, engine::ecs::Query<BarText>, BadgeNodes,
                                     engine::ecs::Query<BarFill>>;
  engine::ecs::Query<BarRoot> roots;
  engine::ecs::Query<BarText> texts;
  BadgeNodes badges;
  engine::ecs::Query<BarFill> fills;
};

// Needs exactly one PlayerCamera; with two, single() yields nothing and the bars hide. It has to
// run after the camera update, because it projects through this frame's viewport.
void update_sight(engine::ecs::Commands commands, SightContext context,
                  engine::ecs::Query<Viewer, engine::ecs::With<LocalPlayer>> viewer,
                  engine::ecs::Query<SightCamera, engine::ecs::With<PlayerCamera>> cameras, Allies allies,
                  AvatarShown avatars, engine::ecs::Query<const sim::Health&, engine::ecs::With<sim::ConjuredWall>> walls,
                  engine::ecs::Query<Obstacle, engine::ecs::Without<BarPart>> obstacles, Bars bars,
                  engine::ecs::ResMut<LayoutEpoch> epoch, engine::ecs::Local<SightScratch> scratch);

}  // namespace brindlemar::client::healer_sight
