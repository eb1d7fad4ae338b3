// The tactical map: its layout and projection, the player's arrow, the floor outline, the sites with
// their labels, links and header, and the redraw rules in a running match.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/hud/tactical_map/floor.hpp"
#include "client/hud/tactical_map/labels.hpp"
#include "client/hud/tactical_map/layout.hpp"
#include "client/hud/tactical_map/map_types.hpp"
#include "client/hud/tactical_map/plugin.hpp"
#include "client/hud/tactical_map/sites.hpp"
#include "client/testing/match_app.hpp"
#include "engine/app/state.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using namespace tactical_map;
namespace eui = engine::ui;

constexpr float kEps = 1e-4f;

void expect_near(Vec2 got, Vec2 want, float eps = kEps) {
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
}

// A grid from rows of '#' and '.', each open tile with the floor and ceiling given in 1/32 units.
sim::TileGrid grid_of(std::vector<std::string_view> rows, float ox, float oz, std::int16_t floor = 0,
                      std::int16_t ceiling = sim::kOpenTop) {
  std::vector<sim::HeightRecord> heights(rows.size() * rows.front().size(), sim::HeightRecord{floor, ceiling, 0});
  const sim::ProfileEntry flat{0, {}};
  return sim::TileGrid::from_rows(rows, ox, oz).with_heights(std::move(heights), std::span(&flat, 1));
}

// ---- layout ----------------------------------------------------------------------------------------

TEST(MapLayout, FitAndPanelSize) {
  struct Case {
    std::optional<Vec2> window;
    float ui_scale;
    float fit;
    Vec2 canvas, panel;
  };
  const Case cases[] = {
      {Vec2(1920, 1080), 1.0f, 1.0f, Vec2(1920, 1080), Vec2(320, 320)},
      {Vec2(320, 240), 1.0f, 0.5f, Vec2(640, 480), Vec2(204.8f, 192)},
      {std::nullopt, 1.0f, 1.0f, Vec2(1280, 720), Vec2(320, 288)},  // no window: 1280 x 720
      {Vec2(1280, 960), 2.0f, 1.0f, Vec2(640, 480), Vec2(204.8f, 192)},
  };
  const sim::MapDef demo = sim::map_def(sim::MapId::DemoArena);
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}x{} ui {}", c.window.value_or(Vec2(0)).x, c.window.value_or(Vec2(0)).y, c.ui_scale));
    const eui::UiScale scale{c.ui_scale};
    const MapLayout l = map_layout(c.window, &scale, demo);
    EXPECT_FLOAT_EQ(l.fit.transform.scale.x, c.fit);
    EXPECT_FLOAT_EQ(l.fit.width, c.canvas.x);
    EXPECT_FLOAT_EQ(l.fit.height, c.canvas.y);
    expect_near(l.panel, c.panel);
  }
  // A tiny canvas still gets a panel of at least a pixel each way.
  expect_near(panel_size(Vec2(1, 1)), Vec2(1, 1));
}

TEST(MapLayout, BoundsAndProjection) {
  sim::MapDef flat = sim::map_def(sim::MapId::DemoArena);
  flat.pools.clear();
  flat.nodes = {Vec3(-28, 0, 28), Vec3(28, 1, -28), Vec3(0, 0, 0)};
  EXPECT_EQ(world_bounds(flat), (WorldBounds{Vec2(-30), Vec2(30)}));
  // A site further out widens the area to 2 units past it, whether or not its team plays.
  flat.nodes[2] = Vec3(40, 0, -35);
  EXPECT_EQ(world_bounds(flat), (WorldBounds{Vec2(-30, -37), Vec2(42, 30)}));

  sim::MapDef grid = flat;
  grid.grid = grid_of(std::vector<std::string_view>(6, ".........."), -10, -6);
  const WorldBounds b = world_bounds(grid);
  EXPECT_EQ(b, (WorldBounds{Vec2(-10, -6), Vec2(10, 6)}));

  // Extent 20 x 12 in a 320 x 320 panel: inner 296 x 264, the width decides.
  const Projection p = fit_projection(Vec2(320, 320), b);
  EXPECT_FLOAT_EQ(p.scale, 14.8f);
  expect_near(p.offset, Vec2(12, (264 - 12 * 14.8f) / 2 + 24));
  expect_near(p.project(Vec2(-10, -6)), p.offset);
  expect_near(p.project(Vec2(10, 6)), p.offset + Vec2(296, 12 * 14.8f));
}

TEST(MapLayout, HeightLevels) {
  struct Case {
    float y;
    std::int32_t level;
  };
  for (const Case c : {Case{1.49f, 2}, Case{1.5f, 3}, Case{1.99f, 3}, Case{0.0f, 0}, Case{-0.1f, -1}, Case{3.7f, 7}}) {
    EXPECT_EQ(height_level(c.y), c.level) << c.y;
  }
  EXPECT_FLOAT_EQ(level_height(7), 3.5f);
}

TEST(MapLayout, ArrowGeometryAtSeveralYaws) {
  const Vec2 p(100, 50);
  struct Case {
    float yaw;
    Vec2 tip, left, right, shaft_from, shaft_to;
  };
  const float pi = std::numbers::pi_v<float>;
  const Case cases[] = {
      {0.0f, p + Vec2(0, -8), p + Vec2(-5, 4), p + Vec2(5, 4), p + Vec2(0, 6), p + Vec2(0, -4)},
      {pi / 2, p + Vec2(-8, 0), p + Vec2(4, 5), p + Vec2(4, -5), p + Vec2(6, 0), p + Vec2(-4, 0)},
      {pi, p + Vec2(0, 8), p + Vec2(5, -4), p + Vec2(-5, -4), p + Vec2(0, -6), p + Vec2(0, 4)},
      {-pi / 2, p + Vec2(8, 0), p + Vec2(-4, -5), p + Vec2(-4, 5), p + Vec2(-6, 0), p + Vec2(4, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaw);
    const auto s = arrow_segments(p, c.yaw);
    expect_near(s[0].a, c.left);
    expect_near(s[0].b, c.tip);
    expect_near(s[1].a, c.tip);
    expect_near(s[1].b, c.right);
    expect_near(s[2].a, c.shaft_from);
    expect_near(s[2].b, c.shaft_to);
  }
}

TEST(MapLayout, StrokeLiesOnItsSegment) {
  const Segment segments[] = {{Vec2(0, 0), Vec2(10, 0)}, {Vec2(0, 0), Vec2(0, 10)}, {Vec2(3, 4), Vec2(-5, 12)}};
  for (const Segment& s : segments) {
    const StrokeGeometry g = stroke_node(s, 2.0f);
    const float length = glm::length(s.b - s.a);
    EXPECT_EQ(g.node.position_type, eui::PositionType::Absolute);
    EXPECT_EQ(g.node.width, eui::px(length));
    EXPECT_EQ(g.node.height, eui::px(2.0f));
    // The rectangle's centre, and its long axis turned the way the interface turns it (y down), end
    // on the segment's ends.
    const Vec2 centre(g.node.left.value + length / 2, g.node.top.value + 1.0f);
    expect_near(centre, (s.a + s.b) * 0.5f);
    const eui::Rot2 r = g.transform.rotation;
    const glm::mat2 m(r.cos, r.sin, -r.sin, r.cos);
    expect_near(centre + m * Vec2(length / 2, 0), s.b);
    expect_near(centre - m * Vec2(length / 2, 0), s.a);
  }
}

// ---- floor outline -----------------------------------------------------------------------------------

std::vector<std::uint8_t> bits_of(std::vector<std::string_view> rows) {
  std::vector<std::uint8_t> out;
  for (auto r : rows)
    for (char c : r) out.push_back(c == 'x');
  return out;
}

TEST(FloorOutline, Segments) {
  struct Case {
    const char* name;
    std::vector<std::string_view> rows;
    std::vector<Segment> want;
  };
  const Case cases[] = {
      {"one tile",
       {"...", ".x.", "..."},
       {{Vec2(1, 1), Vec2(1, 2)}, {Vec2(2, 1), Vec2(2, 2)}, {Vec2(1, 1), Vec2(2, 1)}, {Vec2(1, 2), Vec2(2, 2)}}},
      {"two tiles side by side",
       {"....", ".xx.", "...."},
       {{Vec2(1, 1), Vec2(1, 2)}, {Vec2(3, 1), Vec2(3, 2)}, {Vec2(1, 1), Vec2(3, 1)}, {Vec2(1, 2), Vec2(3, 2)}}},
      {"a 2 x 2 block",
       {"....", ".xx.", ".xx.", "...."},
       {{Vec2(1, 1), Vec2(1, 3)}, {Vec2(3, 1), Vec2(3, 3)}, {Vec2(1, 1), Vec2(3, 1)}, {Vec2(1, 3), Vec2(3, 3)}}},
      {"closed by the border", {"xx"}, {{Vec2(0, 0), Vec2(0, 1)}, {Vec2(2, 0), Vec2(2, 1)}, {Vec2(0, 0), Vec2(2, 0)}, {Vec2(0, 1), Vec2(2, 1)}}},
      {"a gap splits the run",
       {"x.x"},
       {{Vec2(0, 0), Vec2(0, 1)},
        {Vec2(1, 0), Vec2(1, 1)},
        {Vec2(2, 0), Vec2(2, 1)},
        {Vec2(3, 0), Vec2(3, 1)},
        {Vec2(0, 0), Vec2(1, 0)},
        {Vec2(2, 0), Vec2(3, 0)},
        {Vec2(0, 1), Vec2(1, 1)},
        {Vec2(2, 1), Vec2(3, 1)}}},
      {"nothing set", {"..", ".."}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bits = bits_of(c.rows);
    EXPECT_EQ(outline_segments(bits, static_cast<std::int32_t>(c.rows.front().size()),
                               static_cast<std::int32_t>(c.rows.size())),
              c.want);
  }
}

TEST(FloorOutline, HeadroomAndTheLevelBounds) {
  // One open tile between walls, its floor at 0.
  const auto open_with = [](std::int16_t ceiling, std::optional<float> h) {
    const auto g = grid_of({"#.#"}, 0, 0, 0, ceiling);
    const TileBitmaps b = probe_tiles(g, h);
    return std::pair{b.open[1] != 0, b.on_level[1] != 0};
  };
  EXPECT_EQ(open_with(61, 0.0f), std::pair(false, false));  // 1.9 units of headroom is no floor
  EXPECT_EQ(open_with(64, 0.0f), std::pair(true, true));    // 2 units is
  EXPECT_EQ(open_with(128, 3.5f), std::pair(true, true));
  EXPECT_EQ(open_with(128, 4.0f), std::pair(true, false));   // the top is not on the level
  EXPECT_EQ(open_with(128, -0.5f), std::pair(true, false));
  EXPECT_EQ(open_with(128, std::nullopt), std::pair(true, false));  // no local player: no level
  const auto g = grid_of({"#.#"}, 0, 0);
  EXPECT_EQ(probe_tiles(g, 0.0f).open, (std::vector<std::uint8_t>{0, 1, 0}));
}

// ---- sites ---------------------------------------------------------------------------------------------

TEST(SiteLabels, MarkerLabelTexts) {
  struct Case {
    bool pool;
    SiteView view;
    bool arrows;
    float h;
    std::string want;
  };
  const Case cases[] = {
      {true, {Vec3(0), 1, true, 40}, false, 0, "B"},
      {true, {Vec3(0), 3, true, 0}, false, 0, "."},
      {true, {Vec3(0), 3, false, 0}, false, 0, "?"},
      {false, {Vec3(0), 0, true, 100}, false, 0, "R100"},
      {false, {Vec3(0), 0, true, 0}, false, 0, "R0"},
      {false, {Vec3(0), 2, false, 0}, false, 0, "?"},
      {false, {Vec3(0), 3, true, 100}, false, 0, ".100"},  // a node of a team out of the match
      {true, {Vec3(0, 5.6f, 0), 1, true, 40}, true, 3.5f, "B^"},
      {true, {Vec3(0, 5.5f, 0), 1, true, 40}, true, 3.5f, "B"},  // exactly 2 above: no arrow
      {false, {Vec3(0, 0.4f, 0), 0, true, 70}, true, 3.5f, "R70v"},
      {true, {Vec3(0, 9, 0), 1, true, 40}, false, 3.5f, "B"},  // no local player: no arrows
  };
  for (const Case& c : cases) EXPECT_EQ(marker_label(c.pool, c.view, c.arrows, c.h), c.want);
}

TEST(SiteMapBuild, LiveEntitiesTeamsAndRemoval) {
  sim::MapDef map = sim::map_def(sim::MapId::DemoArena);
  map.nodes = {Vec3(-20, 1, 0), Vec3(20, 1, 0), Vec3(0, 1, 20)};
  map.pools = {sim::PoolSite{Vec3(0, 1, 0), 10, 7}, sim::PoolSite{Vec3(5, 1, 5), 10, 8}};
  const sim::Pool held{10, 7, 40, sim::Team::Blue}, stray{10, 9, 50, sim::Team::Red};
  const sim::BiasNode red{sim::Team::Red, 0, 100}, blue{sim::Team::Blue, 1, 0}, yellow{sim::Team::Yellow, 2, 60};
  const LivePool pools[] = {{held, Vec3(0.5f, 1, 0)}, {stray, Vec3(9, 9, 9)}};

  // No node entities at all: the three nodes stay as the map has them; an unknown pool is ignored.
  const SiteMap none = build_sites(map, pools, {}, nullptr);
  ASSERT_EQ(none.size(), 5u);
  EXPECT_FALSE(none.at(Site::node(2)).present);
  EXPECT_EQ(none.at(Site::pool(7)).team, 1);
  EXPECT_TRUE(none.at(Site::pool(7)).present);
  EXPECT_EQ(none.at(Site::pool(7)).position, Vec3(0.5f, 1, 0));
  EXPECT_FALSE(none.at(Site::pool(8)).present);
  EXPECT_EQ(none.begin()->first, Site::node(0));  // nodes before pools

  // Red and blue live, no yellow node: the yellow site goes.
  const LiveNode two[] = {{red, Vec3(-20, 1, 0)}, {blue, Vec3(20, 1, 0)}};
  const SiteMap without_yellow = build_sites(map, pools, two, nullptr);
  EXPECT_FALSE(without_yellow.contains(Site::node(2)));
  EXPECT_EQ(without_yellow.at(Site::node(1)).bias, 0);

  // A live yellow node while yellow is out of the match: the site stays, with no team.
  const LiveNode three[] = {{red, Vec3(-20, 1, 0)}, {blue, Vec3(20, 1, 0)}, {yellow, Vec3(0, 1, 20)}};
  const sim::ActiveTeams red_blue{{true, true, false}};
  const SiteMap grey = build_sites(map, pools, three, &red_blue);
  EXPECT_EQ(grey.at(Site::node(2)).team, kNoTeam);
  EXPECT_TRUE(grey.at(Site::node(2)).present);
  EXPECT_EQ(marker_label(false, grey.at(Site::node(2)), false, 0), ".60");

  // What counts as a change.
  SiteMap moved = grey;
  EXPECT_TRUE(same_sites(grey, moved));
  moved.at(Site::pool(8)).bias = 99;  // not present: its bias means nothing
  EXPECT_TRUE(same_sites(grey, moved));
  moved.at(Site::pool(7)).bias = 41;
  EXPECT_FALSE(same_sites(grey, moved));
  EXPECT_FALSE(same_sites(grey, without_yellow));
}

TEST(SiteLinksTest, EachLinkOnceAndOnlyBetweenSitesOnTheMap) {
  sim::MapDef map = sim::map_def(sim::MapId::DemoArena);
  map.pools = {sim::PoolSite{Vec3(0), 1, 7}, sim::PoolSite{Vec3(1), 1, 8}};
  sim::PoolLinks links;
  links.home_pools[0] = {7, sim::kNoPool, sim::kNoPool, sim::kNoPool, sim::kNoPool};
  links.home_pools[1] = {9, sim::kNoPool, sim::kNoPool, sim::kNoPool, sim::kNoPool};  // no pool 9 on this map
  links.home_pools[2] = {100, sim::kNoPool, sim::kNoPool, sim::kNoPool, sim::kNoPool};  // a node anchor: no pool
  links.links = {sim::PoolLink{7, {sim::kNoPool, 8, 7, sim::kNoPool, sim::kNoPool}},
                 sim::PoolLink{8, {7, 7, sim::kNoPool, sim::kNoPool, sim::kNoPool}}};
  map.pool_links = links;
  const SiteMap sites = build_sites(map, {}, {}, nullptr);
  EXPECT_EQ(site_links(map, sites),
            (SiteLinks{{Site::node(0), Site::pool(7)}, {Site::pool(7), Site::pool(8)}}));
  map.pool_links.reset();
  EXPECT_TRUE(site_links(map, sites).empty());
}

TEST(LabelPlacement, NearestFreeSpotAroundTheMarker) {
  const Vec2 panel(320, 320);
  // A lone site where no spot of the area scan comes nearer than the rings around the marker.
  const Vec2 at(151, 147.5f);
  // A pool with one letter goes right, centred, 2 px past its marker box (11.85 px against 15.5 px above).
  auto one = place_labels({{Site::pool(3), "B", at}}, panel).at(Site::pool(3));
  expect_near(one.rect.min, Vec2(158, 139));
  expect_near(one.rect.max, Vec2(158 + 9.7f, 156));
  expect_near(one.anchor, Vec2(158, 147.5f));
  EXPECT_NEAR(glm::length((one.rect.min + one.rect.max) * 0.5f - at), 11.85f, kEps);
  // A node with four characters goes above: 18.5 px against 26.4 px to the right.
  auto four = place_labels({{Site::node(0), "R100", at}}, panel).at(Site::node(0));
  expect_near(four.rect.min, Vec2(151 - 16.4f, 120.5f));
  EXPECT_NEAR(glm::length((four.rect.min + four.rect.max) * 0.5f - at), 18.5f, kEps);
  // Elsewhere a free spot of the area scan may lie nearer than every ring spot, and wins.
  auto scanned = place_labels({{Site::pool(3), "B", Vec2(150, 150)}}, panel).at(Site::pool(3));
  expect_near(scanned.rect.min, Vec2(134, 139));
  EXPECT_EQ(overlap_area(scanned.rect, marker_box(Site::pool(3), Vec2(150, 150))), 0.0f);

  // Two pools close together: the second label keeps clear of the first and its 2 px margin.
  const auto two = place_labels({{Site::pool(1), "B", at}, {Site::pool(2), "R", at + Vec2(0, 12)}}, panel);
  const Box first = two.at(Site::pool(1)).rect, second = two.at(Site::pool(2)).rect;
  EXPECT_EQ(overlap_area(Box{first.min - 2.0f, first.max + 2.0f}, second), 0.0f);
  EXPECT_EQ(overlap_area(marker_box(Site::pool(1), at), second), 0.0f);

  // A label wider than the label area is pinned to its right end, left of the area's start.
  const auto wide = place_labels({{Site::node(1), "B100^", Vec2(10, 40)}}, Vec2(20, 100)).at(Site::node(1));
  EXPECT_FLOAT_EQ(wide.rect.min.x, 18.0f - text_width("B100^"));
  EXPECT_LT(wide.rect.min.x, 2.0f);
}

TEST(MapHeaderText, TextsAndPlace) {
  EXPECT_EQ(header_text(false, 3.5f), "N^ | sites (no grid)");
  EXPECT_EQ(header_text(true, std::nullopt), "N^ | floor unknown");
  EXPECT_EQ(header_text(true, level_height(height_level(3.7f))), "N^ | slice 3.5m");
  EXPECT_EQ(header_text(true, -0.5f), "N^ | slice -0.5m");

  HeaderInputs in;
  in.panel = Vec2(320, 320);
  in.text = "N^ | slice 3.5m";
  EXPECT_EQ(header_position(in), Vec2(12, 0));  // no content
  in.content = Box{Vec2(40, 60), Vec2(300, 280)};
  EXPECT_EQ(header_position(in), Vec2(38, 37));
  in.content = Box{Vec2(300, 10), Vec2(310, 280)};  // kept inside the panel
  EXPECT_EQ(header_position(in), Vec2(320 - 12 - text_width(in.text), 0));
  in.panel = Vec2(24, 320);
  EXPECT_EQ(header_position(in), Vec2(12, 0));  // too narrow

  // The previous place holds while it is clear of everything drawn and the floor stayed.
  in.panel = Vec2(320, 320);
  in.content = Box{Vec2(40, 60), Vec2(300, 280)};
  in.previous = Vec2(20, 5);
  EXPECT_EQ(header_position(in), Vec2(20, 5));
  in.floor_rebuilt = true;
  EXPECT_EQ(header_position(in), Vec2(38, 37));
  in.floor_rebuilt = false;
  in.labels = {Box{Vec2(30, 10), Vec2(50, 20)}};
  EXPECT_EQ(header_position(in), Vec2(38, 37));
}

// ---- in a running match ----------------------------------------------------------------------------

template <typename Marker>
std::size_t count(ecs::World& w) {
  return ecs::query<ecs::Entity, ecs::With<Marker>>(w).count();
}

// A stand-in local player that the rules do not move, placed where a test wants it.
struct MapMatch : test_support::MatchApp {
  ecs::Entity me;
  explicit MapMatch(std::string map) : MatchApp({"--quickstart", "--map", map}) {
    for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(w())) w().remove<LocalPlayer>(e);
    me = w().spawn(LocalPlayer{}, scene::Transform::from_xyz(0, 0, 0));
  }
  void place(Vec3 at) { w().get_mut<scene::Transform>(me)->translation = at; }
  MapCache& cache() { return *w().resource_mut<MapCache>(); }
};

TEST(TacticalMapApp, LevelStepsRedrawTheFloorAndSitesOnly) {
  MapMatch m("keep");
  ASSERT_TRUE(m.app);
  m.place(Vec3(0, 1.49f, 0));
  m.app->update();
  EXPECT_EQ(count<MapOverlay>(m.w()), 1u);
  EXPECT_TRUE(m.cache().valid);
  EXPECT_EQ(m.cache().level, 2);
  const auto floor = m.cache().floor_layer, sites = m.cache().sites_layer;
  ASSERT_TRUE(floor && sites);
  EXPECT_TRUE(m.cache().floor_bounds);
  EXPECT_EQ(count<FloorStrokes>(m.w()), 1u);
  EXPECT_GT(m.w().get<ecs::Children>(*floor)->size(), 8u);

  // Up to 1.5: a new level, both layers redrawn, the old ones gone.
  m.place(Vec3(0, 1.5f, 0));
  m.app->update();
  EXPECT_EQ(m.cache().level, 3);
  EXPECT_NE(m.cache().floor_layer, floor);
  EXPECT_NE(m.cache().sites_layer, sites);
  EXPECT_FALSE(m.w().exists(*floor));
  EXPECT_EQ(count<FloorStrokes>(m.w()), 1u);
  EXPECT_EQ(count<LiveStrokes>(m.w()), 1u);

  // Within [1.5, 2): nothing redrawn.
  const auto floor3 = m.cache().floor_layer, sites3 = m.cache().sites_layer;
  m.place(Vec3(4, 1.99f, -3));
  m.app->update();
  EXPECT_EQ(m.cache().floor_layer, floor3);
  EXPECT_EQ(m.cache().sites_layer, sites3);

  // A capture step redraws the sites only.
  for (auto pool : ecs::query<sim::Pool&>(m.w())) {
    pool->bias = static_cast<std::uint8_t>(pool->bias == 100 ? 99 : pool->bias + 1);
    break;
  }
  m.app->update();
  EXPECT_EQ(m.cache().floor_layer, floor3);
  EXPECT_NE(m.cache().sites_layer, sites3);
  EXPECT_EQ(count<SiteLabel>(m.w()), m.cache().sites.size());
}

TEST(TacticalMapApp, ArrowHidesWithoutALocalPlayerAndShowsAgain) {
  MapMatch m("keep");
  ASSERT_TRUE(m.app);
  const auto displays = [&] {
    std::vector<eui::Display> out;
    for (auto [s, node] : ecs::query<const PlayerStroke&, const eui::Node&>(m.w())) out.push_back(node.display);
    return out;
  };
  m.app->update();
  EXPECT_EQ(displays(), std::vector<eui::Display>(6, eui::Display::Flex));
  std::optional<std::string> header;
  for (const eui::Text& t : ecs::query<const eui::Text&, ecs::With<MapHeader>>(m.w())) header = t.value;
  EXPECT_EQ(header, "N^ | slice 0.0m");

  m.w().remove<LocalPlayer>(m.me);
  m.app->update();
  EXPECT_EQ(displays(), std::vector<eui::Display>(6, eui::Display::None));
  EXPECT_FALSE(m.cache().has_level);
  for (const eui::Text& t : ecs::query<const eui::Text&, ecs::With<MapHeader>>(m.w())) header = t.value;
  EXPECT_EQ(header, "N^ | floor unknown");

  m.w().insert(m.me, LocalPlayer{});
  m.app->update();
  EXPECT_EQ(displays(), std::vector<eui::Display>(6, eui::Display::Flex));
}

TEST(TacticalMapApp, NothingIsDrawnWithoutExactlyOneOverlay) {
  MapMatch m("glacier");
  ASSERT_TRUE(m.app);
  m.app->update();
  ASSERT_TRUE(m.cache().valid);
  m.w().spawn(MapOverlay{}, eui::Node{});
  m.cache().valid = false;
  const auto floor = m.cache().floor_layer;
  m.place(Vec3(0, 9, 0));
  m.app->update();
  EXPECT_FALSE(m.cache().valid);
  EXPECT_EQ(m.cache().floor_layer, floor);
}

TEST(TacticalMapApp, AFreshTreeForEveryMatch) {
  MapMatch m("keep");
  ASSERT_TRUE(m.app);
  m.app->update();
  const auto old_floor = m.cache().floor_layer;
  m.w().resource_mut<app::NextState<AppState>>()->set(AppState::Menu);
  m.app->update();
  EXPECT_EQ(count<MapCanvas>(m.w()), 0u);
  EXPECT_FALSE(m.w().exists(*old_floor));
  m.w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
  m.app->update();
  m.app->update();
  EXPECT_EQ(count<MapCanvas>(m.w()), 1u);
  EXPECT_TRUE(m.cache().valid);
  ASSERT_TRUE(m.cache().floor_layer);
  EXPECT_TRUE(m.w().exists(*m.cache().floor_layer));
  EXPECT_NE(m.cache().floor_layer, old_floor);
}

}  // namespace
}  // namespace brindlemar::client
