/*
 * Builds the map's entity tree once per match and then keeps it current each frame. `update_map`
 * computes the layout, compares it with `MapCache`, and rebuilds the floor and site layers only
 * when what they were drawn from has changed, while the player's arrow is recomputed every frame.
 * The cache is the link between frames: it holds the values last drawn for and the layer entities,
 * so it has to be reset together with the tree.
 */
#include "client/hud/tactical_map/plugin.hpp"

#include <vector>

#include "client/base/client_set.hpp"
#include "client/base/stacking.hpp"
#include "client/hud/write.hpp"
#include "client/hud/tactical_map/floor.hpp"
#include "client/hud/tactical_map/layout.hpp"
#include "client/hud/tactical_map/sites.hpp"
#include "client/hud/tactical_map/sites_layer.hpp"
#include "engine/app/state.hpp"
#include "engine/ui/interaction.hpp"

namespace brindlemar::client {

using namespace engine;
namespace eui = engine::ui;
using eui::px;
using engine::render::Color;

void TacticalMapPlugin::build(app::App& app) const {
  app.init_resource<tactical_map::MapCache>();
  app.add_systems(app::OnEnter(AppState::InGame), app::system(tactical_map::spawn_map).in_set(ClientSet::Hud));
  app.add_systems(app::Update, app::system(tactical_map::update_map)
                                   .in_set(ClientSet::Hud)
                                   .run_if(app::in_state(AppState::InGame)));
}

namespace tactical_map {

namespace {

const eui::TextShadow kShadow{Vec2(1.0f), Color::srgba(0.0f, 0.0f, 0.0f, 0.85f)};

eui::Node absolute() {
  eui::Node n;
  n.position_type = eui::PositionType::Absolute;
  return n;
}

}  // namespace

// Resets the cache first, since its layer entities belong to an earlier tree; with `valid` false
// the first `update_map` draws both layers anew. The canvas is scoped to `InGame`, and the overlay
// gets no size here because `update_map` sets it from the window.
void spawn_map(ecs::ResMut<MapCache> cache, ecs::Commands commands) {
  *cache = MapCache{};
  const auto ignore = eui::Pickable::ignore();
  eui::Node canvas = absolute();
  canvas.left = px(0);
  canvas.top = px(0);
  eui::Node overlay = absolute();
  overlay.right = px(12);
  overlay.bottom = px(48);
  eui::Node header = absolute();
  header.left = px(12);
  header.right = px(12);
  header.top = px(0);
  eui::Node legend = absolute();
  legend.left = px(12);
  legend.right = px(12);
  legend.bottom = px(0);
  commands.spawn(MapCanvas{}, canvas, eui::UiTransform{}, ignore, app::StateScoped<AppState>{AppState::InGame})
      .with_children([&](ecs::ChildSpawner& c) {
        c.spawn(MapOverlay{}, overlay, eui::GlobalZIndex{stacking::kTacticalMap}, ignore).with_children([&](ecs::ChildSpawner& o) {
          o.spawn(MapHeader{}, eui::Text{"N^ | tactical map"}, eui::TextFont{.font_size = 11.0f},
                  eui::TextColor{Color::srgba(0.94f, 0.96f, 1.0f, 0.95f)}, kShadow, header, ignore);
          o.spawn(eui::Text{"R<> B() Y[] | X down\npool<> | ^/v | white:you"}, eui::TextFont{.font_size = 11.0f},
                  eui::TextColor{Color::srgba(0.9f, 0.92f, 0.95f, 0.85f)}, kShadow, legend, ignore);
          // Each of the three arrow lines is a pair, the dark stroke spawned before its white one.
          // They have no geometry until `update_map` matches them to segments by `index`. Their
          // ZIndex of 3 is above the site layer's 1.
          for (std::uint32_t index = 0; index < 3; ++index) {
            for (const bool shadow : {true, false}) {
              o.spawn(PlayerStroke{index, shadow}, absolute(), eui::UiTransform{},
                      eui::BackgroundColor{shadow ? Color::srgba(0.0f, 0.0f, 0.0f, 0.8f) : Color::white()},
                      eui::ZIndex{3}, ignore);
            }
          }
        });
      });
}

// Order matters here: the layout comes first, then the floor, the sites with the header, the
// arrow, and last the cache key that the next frame compares against.
void update_map(ecs::Commands commands, MapInputs inputs, ui::PrimaryWindows windows,
                ecs::Query<const scene::Transform&, ecs::With<LocalPlayer>> local, ecs::Query<PoolRow> pools,
                ecs::Query<NodeRow> nodes, ecs::Query<OverlayRow, ecs::With<MapOverlay>> overlay,
                ecs::Query<ArrowRow> arrow, ecs::Query<HeaderRow, ecs::With<MapHeader>> headers,
                ecs::Query<CanvasRow, ecs::With<MapCanvas>> canvas, ecs::ResMut<MapCache> cache) {
  auto panel_row = overlay.single();
  // Without an overlay there is nothing to draw into, and the cache stays as it was.
  if (!panel_row) return;
  const sim::MapDef& map = *inputs.map;

  const MapLayout layout = map_layout(ui::primary_logical_size(windows), inputs.ui_scale ? &**inputs.ui_scale : nullptr, map);
  if (auto c = canvas.single()) ui::apply_ui_fit(layout.fit, c->node, c->transform);
  {
    const eui::Node& now = panel_row->node.read();
    // Reads before writing, so a panel of unchanged size is not written to.
    if (!(now.width == px(layout.panel.x)) || !(now.height == px(layout.panel.y))) {
      panel_row->node->width = px(layout.panel.x);
      panel_row->node->height = px(layout.panel.y);
    }
  }
  const Projection& projection = layout.projection;

  std::optional<Vec3> player;
  if (const auto* t = local.single()) player = t->translation;
  const bool has_level = player.has_value();
  // Level 0 only fills the gap when there is no player; `has_level` tells that apart from a real
  // level 0.
  const std::int32_t level = has_level ? height_level(player->y) : 0;
  const std::optional<float> h = has_level ? std::optional(level_height(level)) : std::nullopt;

  MapCache& c = *cache;
  // Exact float comparison is enough, as unchanged inputs give the same results again. Height
  // enters only as a level, so moving from y = 3.6 to 3.9 stays on level 7 and redraws nothing,
  // while 4.0 is level 8 and does.
  const bool keep_floor = c.valid && c.scale == projection.scale && c.bounds_min == projection.bounds_min &&
                          c.offset == projection.offset && c.panel_size == layout.panel && !inputs.map.is_changed() &&
                          c.has_level == has_level && (!has_level || c.level == level);
  const ecs::Entity panel = panel_row->entity;
  // Has to run before `rebuild_sites`, which reads the floor bounds from the cache to place the
  // header.
  if (!keep_floor) rebuild_floor(commands, panel, c, map, projection, h);

  std::vector<LivePool> live_pools;
  // The entries refer to the live components instead of owning them, so they serve only within
  // this call; `build_sites` copies out what it keeps.
  for (PoolRow p : pools) live_pools.push_back({p.pool, p.transform.translation});
  std::vector<LiveNode> live_nodes;
  for (NodeRow n : nodes) live_nodes.push_back({n.node, n.transform.translation});
  SiteMap sites = build_sites(map, live_pools, live_nodes, inputs.active ? &**inputs.active : nullptr);
  // A floor rebuild forces this one too, because marker positions depend on the projection and the
  // labels' arrows on the level. The header is refreshed only here, as its text and place follow
  // from the same inputs.
  if (!keep_floor || !c.sites_layer || !same_sites(sites, c.sites)) {
    const HeaderPlacement header =
        rebuild_sites(commands, panel, c, std::move(sites), SitesFrame{map, projection, layout.panel, h, !keep_floor});
    for (HeaderRow row : headers) {
      hud::write_text(row.text, header.text);
      const eui::Node& now = row.node.read();
      if (!(now.left == px(header.position.x)) || !(now.top == px(header.position.y))) {
        row.node->left = px(header.position.x);
        row.node->top = px(header.position.y);
      }
    }
  }

  if (!player) {
    // Hides the strokes; the whole-node assignment in the other branch brings them back, since a
    // fresh node carries the default display.
    for (ArrowRow a : arrow) hud::write_display(a.node, eui::Display::None);
  } else {
    const float yaw = inputs.look ? (*inputs.look)->yaw : 0.0f;
    const auto segments = arrow_segments(projection.project(Vec2(player->x, player->z)), yaw);
    for (ArrowRow a : arrow) {
      StrokeGeometry g = stroke_node(segments.at(a.stroke.index), a.stroke.shadow ? 4.5f : 2.0f);
      if (!(a.node.read() == g.node)) *a.node = std::move(g.node);
      a.transform.set_if_neq(g.transform);
    }
  }

  // Stored last, because the tests above need the values of the previous draw. `rebuild_sites` has
  // already stored the sites, their layer and the header position.
  c.valid = true;
  c.bounds_min = projection.bounds_min;
  c.offset = projection.offset;
  c.panel_size = layout.panel;
  c.scale = projection.scale;
  c.has_level = has_level;
  c.level = level;
}

}  // namespace tactical_map
}  // namespace brindlemar::client
