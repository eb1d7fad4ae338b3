/*
 * Drives a match through the engine in fixed steps and reduces it to a tally, a hash and a JSON
 * summary. The constructor builds the app, spawns the match and runs one update without a step;
 * each step then runs the script, updates the app and counts the outcome messages.
 * world_state_hash feeds components and resources through StateBytes in a fixed order, and
 * match_summary reports the same world together with that hash. Both sort the entities they query,
 * so the query's own order does not show in the result.
 */
#include "sim/match_run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "core/hash.hpp"
#include "engine/app/time.hpp"
#include "engine/scene/transform.hpp"
#include "sim/bias.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"
#include "sim/runes.hpp"
#include "sim/sim_plugin.hpp"

namespace brindlemar::sim {
namespace {

using engine::ecs::Entity;
using engine::ecs::World;
using engine::scene::Transform;
namespace json = core::json;

// Little-endian bytes of plain values, field by field (never a struct's padding).
class StateBytes {
 public:
  template <class T>
    requires std::is_enum_v<T>
  void put(T v) {
    // Writes as many bytes as the underlying type has, so changing an enum's underlying type
    // changes the hash.
    put(static_cast<std::underlying_type_t<T>>(v));
  }
  template <class T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
  void put(T v) {
    // Shifting the unsigned form gives the same bytes on any host: a 16-bit 0x1234 is written as
    // 0x34, 0x12. bool is excluded above because make_unsigned does not accept it.
    const auto u = static_cast<std::make_unsigned_t<T>>(v);
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes_.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
  }
  void put(bool b) { bytes_.push_back(b ? 1 : 0); }
  // The exact bit pattern is hashed, so the smallest rounding difference counts, and 0.0 and -0.0
  // differ.
  void put(float f) { put(std::bit_cast<std::uint32_t>(f)); }
  void put(double d) { put(std::bit_cast<std::uint64_t>(d)); }
  void put(Vec3 v) {
    put(v.x);
    put(v.y);
    put(v.z);
  }
  template <class T>
  void put_optional(const std::optional<T>& v) {
    // Without the presence byte, an empty optional followed by a value x would give the same bytes
    // as an optional holding x.
    put(v.has_value());
    if (v) put(*v);
  }
  // A component's presence, then its fields.
  template <class C, class F>
  void component(World& world, Entity e, F fields) {
    // An entity without the component adds a single 0 byte, and fields is not called.
    const C* c = world.get<C>(e);
    put(c != nullptr);
    if (c) fields(*c);
  }
  std::uint64_t hash() const { return core::fnv1a_64(std::span<const std::uint8_t>(bytes_)); }

 private:
  std::vector<std::uint8_t> bytes_;
};

template <class... Cs>
std::vector<Entity> entities_with(World& world) {
  std::vector<Entity> out;
  for (Entity e : engine::ecs::query<Entity, engine::ecs::With<Cs>...>(world)) out.push_back(e);
  std::sort(out.begin(), out.end());
  return out;
}

// Writes a presence byte, then a kind byte (0 Nexus, 1 Earthnode), then the id, and for a Nexus
// also the team. The else branch relies on Earthnode being the only other kind; a new kind needs
// its own branch and its own byte.
void put_target(StateBytes& b, const std::optional<BiasTarget>& target) {
  b.put(target.has_value());
  if (!target) return;
  if (const auto* n = target->get_if<BiasTarget::Nexus>()) {
    b.put(std::uint8_t{0});
    b.put(n->id);
    b.put(n->team);
  } else {
    b.put(std::uint8_t{1});
    b.put(target->get_if<BiasTarget::Earthnode>()->id);
  }
}

// Pads with zeros, so 255 becomes 00000000000000ff. As text, all 64 bits survive JSON readers that
// hold numbers as doubles.
std::string hex64(std::uint64_t v) { return fmt::format("{:016x}", v); }

json::Value team_or_null(std::optional<Team> t) {
  if (!t) return nullptr;
  return json::Value(name_of(*t));
}

json::Value vec(Vec3 v) { return json::Array{v.x, v.y, v.z}; }

json::Value phase_json(const MatchPhase& phase) {
  if (phase.is<MatchPhase::Running>()) return json::Object{{"kind", "Running"}};
  if (const auto* c = phase.get_if<MatchPhase::VictoryCountdown>())
    return json::Object{{"kind", "VictoryCountdown"}, {"team", name_of(c->team)}, {"remaining", c->remaining}};
  // Reached only when the phase is neither Running nor VictoryCountdown, so the Ended pointer is
  // used without a check. A further phase has to be handled before this line.
  return json::Object{{"kind", "Ended"}, {"winner", team_or_null(phase.get_if<MatchPhase::Ended>()->winner)}};
}

}  // namespace

std::vector<RosterEntry> default_roster(std::uint8_t level) {
  std::vector<RosterEntry> out;
  // The team is the outer loop, so entries 0 to 2 belong to the first team in kTeams, 3 to 5 to
  // the second and 6 to 8 to the third.
  for (Team t : kTeams)
    for (ClassKind c : {ClassKind::Wizard, ClassKind::Psionic, ClassKind::Healer}) out.push_back({t, c, level});
  return out;
}

// Read positions of the four message streams, held across steps so that each read goes on where
// the last one ended.
struct MatchRun::Cursors {
  engine::ecs::MessageCursor nexus, pool, killed, cast;
};

MatchSetup scripted_setup(MapId map, std::uint64_t seed, std::span<const RosterEntry> roster, float power_regen) {
  MatchSetup setup;
  setup.map = map_def(map);
  setup.seed = seed;
  std::vector<Team> teams;
  for (const RosterEntry& r : roster)
    if (std::find(teams.begin(), teams.end(), r.team) == teams.end()) teams.push_back(r.team);
  // The teams are listed in order of first appearance. A roster with fewer than two leaves the
  // setup's default teams in place.
  if (teams.size() >= 2) setup.teams = teams;
  std::array<std::size_t, 3> per_team{};
  for (const RosterEntry& r : roster) {
    const auto t = static_cast<std::uint8_t>(r.team);
    const auto& sites = setup.map.team_points[t];
    // per_team is the player's index within its team, so with two sites the third player wraps to
    // site 2 % 2 = 0. The empty check also keeps the modulo from dividing by zero.
    const Vec3 at = sites.empty() ? setup.map.spawns[t] : sites[per_team[t] % sites.size()];
    ++per_team[t];
    setup.players.push_back(MatchPlayer{PlayerSpawn{r.team, r.class_kind, r.level, at, power_regen}});
  }
  return setup;
}

MatchRun::MatchRun(MatchSetup setup)
    : seed_(setup.seed), app_(std::make_unique<engine::app::App>()), cursors_(std::make_unique<Cursors>()) {
  app_->add_plugins(SimPlugin{});
  // Time advances by one fixed step per update instead of by the wall clock, so a run does not
  // depend on the host's speed.
  app_->insert_resource(engine::app::TimeUpdateStrategy::manual(engine::app::kFixedStepNs));
  players_ = setup_match(app_->world(), std::move(setup)).players;
  app_->update();  // the first frame has no delta, so no step
}

// Defined here, where Cursors is complete, because unique_ptr needs the full type to delete it.
MatchRun::~MatchRun() = default;

// The script sees the number of steps already finished. Counting comes after the update, so the
// tally includes this step's messages on return.
void MatchRun::step(const Script& script) {
  if (script) script(world(), steps_);
  app_->update();
  ++steps_;
  count_messages();
}

void MatchRun::count_messages() {
  World& w = world();
  // A roll is counted whether or not it succeeded, so successes cannot exceed rolls.
  for (const BiasOutcome& o : w.messages<BiasOutcome>()->read(cursors_->nexus)) {
    ++tally_.nexus_rolls;
    if (o.success) ++tally_.nexus_successes;
  }
  for (const PoolBiasOutcome& o : w.messages<PoolBiasOutcome>()->read(cursors_->pool)) {
    ++tally_.pool_rolls;
    if (o.success) ++tally_.pool_successes;
  }
  for ([[maybe_unused]] const PlayerKilled& k : w.messages<PlayerKilled>()->read(cursors_->killed)) ++tally_.deaths;
  for ([[maybe_unused]] const SpellCast& c : w.messages<SpellCast>()->read(cursors_->cast)) ++tally_.casts;
}

// The order and width of the writes are the hash's format. Adding, moving or retyping a field
// changes the result for an unchanged world, so hashes kept for comparison must then be taken
// anew.
std::uint64_t world_state_hash(World& world) {
  StateBytes b;
  for (Entity e : entities_with<Player>(world)) {
    // The entity's identity counts too: the same values on a different entity give a different
    // hash.
    b.put(e.to_bits());
    b.component<Team>(world, e, [&](const Team& t) { b.put(t); });
    b.component<ClassKind>(world, e, [&](const ClassKind& c) { b.put(c); });
    b.component<Transform>(world, e, [&](const Transform& t) { b.put(t.translation); });
    b.component<Velocity>(world, e, [&](const Velocity& v) { b.put(v.value); });
    b.component<Health>(world, e, [&](const Health& h) {
      b.put(h.current);
      b.put(h.max);
    });
    b.component<Power>(world, e, [&](const Power& p) {
      b.put(p.current);
      b.put(p.max);
      b.put(p.regen);
    });
    b.component<PowerRegenCarry>(world, e, [&](const PowerRegenCarry& c) {
      b.put(c.nanos);
      b.put(c.thousandths);
      b.put(c.source.has_value());
      if (c.source) {
        b.put(c.source->max);
        b.put(c.source->map);
        b.put(c.source->class_kind);
        b.put(c.source->team);
        b.put(c.source->modifier);
      }
    });
    b.component<RunemageCharge>(world, e, [&](const RunemageCharge& c) {
      b.put(c.current);
      b.put_optional(c.team);
    });
    b.component<Fatigue>(world, e, [&](const Fatigue& f) { b.put(f.value); });
    b.component<Xp>(world, e, [&](const Xp& x) { b.put(x.value); });
    b.component<Level>(world, e, [&](const Level& l) { b.put(l.value); });
    b.component<Score>(world, e, [&](const Score& s) {
      b.put(s.kills);
      b.put(s.deaths);
    });
    b.component<LastCombat>(world, e, [&](const LastCombat& l) { b.put(l.value); });
    b.component<BiasCooldown>(world, e, [&](const BiasCooldown& c) { b.put(c.seconds); });
    b.component<BiasChannel>(world, e, [&](const BiasChannel& c) {
      put_target(b, c.target);
      b.put_optional(c.team);
      b.put(c.anchor);
      b.put(c.remaining_ns);
    });
    b.component<Respawning>(world, e, [&](const Respawning& r) { b.put(r.remaining); });
    b.component<ValhallaProtection>(world, e, [&](const ValhallaProtection& p) { b.put(p.remaining); });
    b.component<CastCooldown>(world, e, [&](const CastCooldown& c) { b.put(c.seconds); });
    b.component<Casting>(world, e, [&](const Casting& c) {
      b.put(c.remaining);
      b.put(c.slot);
    });
    b.component<StatusEffects>(world, e, [&](const StatusEffects& s) {
      // The length goes first, so the entries cannot be confused with the bytes after them. The
      // cast fixes it at 8 bytes, whatever the width of size_t. Effects are hashed in stored
      // order, so the same effects in another order give another hash.
      b.put(static_cast<std::uint64_t>(s.active.size()));
      for (const ActiveEffect& fx : s.active) {
        b.put(fx.effect.kind());
        b.put(fx.remaining);
      }
    });
  }
  // What flies and stands: projectiles, conjured walls and runes, where they are and what is left.
  for (Entity e : entities_with<Projectile>(world)) {
    b.put(e.to_bits());
    b.component<Transform>(world, e, [&](const Transform& t) { b.put(t.translation); });
    b.component<Velocity>(world, e, [&](const Velocity& v) { b.put(v.value); });
    b.component<Lifetime>(world, e, [&](const Lifetime& l) { b.put(l.seconds); });
  }
  for (Entity e : entities_with<ConjuredWall>(world)) {
    b.put(e.to_bits());
    b.component<Transform>(world, e, [&](const Transform& t) { b.put(t.translation); });
    // Only the current health is written for a wall, whereas players also contribute their
    // maximum.
    b.component<Health>(world, e, [&](const Health& h) { b.put(h.current); });
    b.component<Lifetime>(world, e, [&](const Lifetime& l) { b.put(l.seconds); });
  }
  for (Entity e : entities_with<PlacedRune>(world)) {
    b.put(e.to_bits());
    b.component<Transform>(world, e, [&](const Transform& t) { b.put(t.translation); });
    b.component<Lifetime>(world, e, [&](const Lifetime& l) { b.put(l.seconds); });
  }
  for (Entity e : entities_with<BiasNode>(world)) {
    // The query has already required BiasNode, so the pointer is used unchecked. Nodes and pools
    // are visited in entity order, but their entity bits are not hashed.
    const BiasNode& n = *world.get<BiasNode>(e);
    b.put(n.team);
    b.put(n.id);
    b.put(n.bias);
  }
  for (Entity e : entities_with<Pool>(world)) {
    const Pool& p = *world.get<Pool>(e);
    b.put(p.strength);
    b.put(p.id);
    b.put(p.bias);
    b.put_optional(p.owner);
  }
  // A missing resource adds no bytes, not even a presence byte as a missing component does.
  if (const auto* m = world.resource_ptr<MatchState>()) {
    // The tag tells the phases apart before their differing payloads; Running has none.
    b.put(m->phase.tag());
    if (const auto* c = m->phase.get_if<MatchPhase::VictoryCountdown>()) {
      b.put(c->team);
      b.put(c->remaining);
    } else if (const auto* end = m->phase.get_if<MatchPhase::Ended>()) {
      b.put_optional(end->winner);
    }
    b.put(m->elapsed);
    b.put(m->limit);
  }
  if (const auto* tally = world.resource_ptr<PoolTally>())
    for (std::uint32_t held : tally->held) b.put(held);
  // Including the generator makes one extra random draw visible in the hash, even before it has
  // altered anything else.
  if (const auto* rng = world.resource_ptr<SimRng>()) {
    b.put(rng->state);
    b.put(rng->increment);
  }
  return b.hash();
}

// Needs the MapDef and MatchState resources, which setup_match inserts. It only reads the world
// and runs no step, so the values listed and the closing hash describe the same moment.
core::json::Value match_summary(MatchRun& run) {
  World& w = run.world();
  json::Object out;
  out.set("map", map_id_name(w.resource<MapDef>().id));
  out.set("seed", run.seed());
  out.set("steps", run.steps());

  const MatchState& m = w.resource<MatchState>();
  out.set("match", json::Object{{"phase", phase_json(m.phase)}, {"elapsed", m.elapsed}, {"limit", m.limit}});

  json::Array nodes;
  for (Entity e : entities_with<BiasNode>(w)) {
    const BiasNode& n = *w.get<BiasNode>(e);
    nodes.push_back(json::Object{{"team", name_of(n.team)}, {"id", n.id}, {"bias", n.bias}});
  }
  out.set("nodes", std::move(nodes));

  json::Array pools;
  for (Entity e : entities_with<Pool>(w)) {
    const Pool& p = *w.get<Pool>(e);
    pools.push_back(json::Object{{"id", p.id}, {"bias", p.bias}, {"owner", team_or_null(p.owner)}});
  }
  out.set("pools", std::move(pools));

  json::Array players;
  // Players appear in the order of the setup's list, not sorted by entity as nodes and pools are.
  for (Entity e : run.players()) {
    // A despawned player is left out, so the array can be shorter than players(); match entries by
    // "entity" rather than by index.
    if (!w.exists(e)) continue;
    json::Object p;
    p.set("entity", e.to_string());
    // A missing component leaves its key out instead of writing null, so readers must allow for
    // absent keys.
    if (const Team* t = w.get<Team>(e)) p.set("team", name_of(*t));
    if (const ClassKind* c = w.get<ClassKind>(e)) p.set("class", name_of(*c));
    if (const Level* l = w.get<Level>(e)) p.set("level", l->value);
    if (const Xp* x = w.get<Xp>(e)) p.set("xp", x->value);
    if (const Score* s = w.get<Score>(e)) {
      p.set("kills", s->kills);
      p.set("deaths", s->deaths);
    }
    if (const Health* h = w.get<Health>(e)) p.set("health", h->current);
    if (const Power* pw = w.get<Power>(e)) p.set("power", pw->current);
    if (const Fatigue* f = w.get<Fatigue>(e)) p.set("fatigue", f->value);
    if (const Transform* t = w.get<Transform>(e)) p.set("position", vec(t->translation));
    // Written for each listed player: true exactly while the entity has a Respawning component.
    p.set("ghost", w.has<Respawning>(e));
    players.push_back(std::move(p));
  }
  out.set("players", std::move(players));

  const MatchTally& t = run.tally();
  out.set("tally", json::Object{{"nexus_rolls", t.nexus_rolls},
                                {"nexus_successes", t.nexus_successes},
                                {"pool_rolls", t.pool_rolls},
                                {"pool_successes", t.pool_successes},
                                {"deaths", t.deaths},
                                {"casts", t.casts}});
  out.set("state_hash", hex64(world_state_hash(w)));
  return out;
}

}  // namespace brindlemar::sim
