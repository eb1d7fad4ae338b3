/*
 * Keeps one tinted effect with a light on every pool and node whose tint has a loaded fixture
 * entry. Each run of the system works out the wanted tint of a place and compares it with the tint
 * recorded there, and respawns the effect when the two differ. Place and effect point at each
 * other through FixtureFx and FixtureOf: the first tells whether a respawn is due, the second lets
 * the last pass release effects whose place is gone.
 */
#include "client/effects/nif_effect/fixtures.hpp"

#include <string_view>

#include "client/effects/nif_effect/draw_entities.hpp"
#include "client/effects/nif_effect/placement.hpp"

namespace brindlemar::client::nif_effect {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace scene = engine::scene;
using engine::Vec3;

namespace {

constexpr std::uint32_t kWhite = 0xffffff, kGrey = 0x404040;
// Red sits in the low byte, so 0x0000ff is pure red and 0x00ffff is red plus green, which is
// yellow.
constexpr std::uint32_t kRed = 0x0000ff, kBlue = 0xff0000, kYellow = 0x00ffff;  // r | g << 8 | b << 16
constexpr std::string_view kNodeFile = "effects/node.json";
constexpr std::string_view kNexusFile = "effects/nexus.json";

std::uint32_t team_tint(sim::Team team) {
  switch (team) {
    case sim::Team::Red: return kRed;
    case sim::Team::Blue: return kBlue;
    case sim::Team::Yellow: return kYellow;
  }
  return kWhite;
}

// Both path and tint must match exactly, and the first match wins. The pointer refers into
// effects.fixtures; null means there is no effect for that tint.
const FixtureEffect* find(const NifEffects& effects, std::string_view path, std::uint32_t tint) {
  for (const FixtureEffect& f : effects.fixtures)
    if (f.path == path && packed(f.tint) == tint) return &f;
  return nullptr;
}

}  // namespace

std::uint32_t pool_tint(const sim::Pool& pool) { return pool.owner ? team_tint(*pool.owner) : kWhite; }

// Zero bias is tested first, so such a node is grey even if its team is active. A node with bias
// whose team is not active turns white.
std::uint32_t node_tint(const sim::BiasNode& node, const sim::ActiveTeams& active) {
  if (node.bias == 0) return kGrey;
  return active.contains(node.team) ? team_tint(node.team) : kWhite;
}

// Tints other than the three team colours, such as white and grey, keep a white light with factor
// 1.
render::PointLight fixture_light(std::uint32_t tint, bool nexus) {
  const float u = nexus ? 400.0f : 300.0f;
  std::uint8_t r = 255, g = 255, b = 255;
  float m = 1.0f;
  if (tint == kRed) {
    g = b = 48;
    m = nexus ? 1.5f : 1.0f;
  } else if (tint == kBlue) {
    r = g = 64;
    m = 2.0f;
  } else if (tint == kYellow) {
    b = 48;
  }
  render::PointLight light;
  light.color = render::Color::srgb_u8(r, g, b);
  // The factor m scales intensity but not range: a red nexus gets 400 * 1.5 * 100 = 60000 with
  // range 400 * 0.03125 = 12.5, and a blue node effect gets 300 * 2 * 100 = 60000 with range
  // 9.375.
  light.intensity = u * m * 100.0f;
  light.range = u * 0.03125f;
  return light;
}

namespace {

void replace(ecs::Commands& commands, const NifEffects& effects, ecs::Entity place, const scene::Transform& at,
             const FixtureFx* current, std::string_view path, std::uint32_t tint) {
  // An unchanged tint leaves the running effect alone; without this test it would restart on each
  // run.
  if (current && current->tint == tint) return;
  // The lookup comes before the release, so a place whose new tint has no entry keeps its old
  // effect, and the next run tries again.
  const FixtureEffect* entry = find(effects, path, tint);
  if (!entry) return;
  if (current) release_effect(commands, current->effect);
  NifEffectInstance instance =
      facing(entry->effect, {EffectAnchor::Fixed{at.translation - Vec3(0.0f, 1.0f, 0.0f)}}, 1.0f, 0.0f);
  // The light hangs on a child, so the instance's own transform stays the identity its draw
  // entities are placed under.
  const ecs::Entity fixture =
      commands.spawn(std::move(instance), FixtureOf{place}, scene::Transform{}, scene::Visibility::Inherited).id();
  // Under the identity parent the child's translation is already a world position: for a place at
  // y = 1 the effect is anchored at y = 0 and the light stands at y = 3.125.
  const ecs::Entity light = commands
                                .spawn(fixture_light(tint, path == kNexusFile),
                                       scene::Transform::from_translation(at.translation + Vec3(0.0f, 2.125f, 0.0f)),
                                       scene::Visibility::Inherited)
                                .id();
  commands.entity(fixture).add_child(light);
  // Storing the tint with the entity is what lets the next run see that nothing has changed.
  commands.entity(place).insert(FixtureFx{fixture, tint});
}

}  // namespace

void drive_fixtures(ecs::Commands commands, ecs::Res<NifEffects> effects, std::optional<ecs::Res<sim::ActiveTeams>> active,
                    ecs::Query<PoolPlace> pools, ecs::Query<NodePlace, ecs::Without<sim::Pool>> nodes,
                    ecs::Query<ecs::Entity, const FixtureOf&> fixtures) {
  // Without the resource a default ActiveTeams stands in, so node tints can still be worked out.
  const sim::ActiveTeams teams = active ? **active : sim::ActiveTeams{};
  for (auto p : pools) replace(commands, *effects, p.entity, p.at, p.fixture, kNodeFile, pool_tint(p.pool));
  // The nodes query leaves out entities that also have a Pool, so no place is driven by both
  // loops.
  for (auto n : nodes) replace(commands, *effects, n.entity, n.at, n.fixture, kNexusFile, node_tint(n.node, teams));
  // An effect is released once its place matches neither query, whether the place was despawned or
  // lost its components. Effects replaced above still have a matching place, so this loop does not
  // release them a second time.
  for (auto [e, of] : fixtures)
    if (!pools.get(of.place) && !nodes.get(of.place)) release_effect(commands, e);
}

}  // namespace brindlemar::client::nif_effect
