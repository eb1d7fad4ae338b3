/*
 * Seats the bots and players of a duel and moves the duel from waiting through running to ended. A
 * seat number is the common key: it gives the team, the team gives the standing place, and both
 * spawners build on the same component bundle. The two systems meet through DuelPhase and the
 * DuelSlot components: bot_fill queues bots for free seats while the phase is Waiting, and
 * duel_match_control counts the seated entities to leave that phase. From then on the control
 * system settles the result and keeps DuelPhase and MatchState in agreement about it.
 */
#include "sim/duel.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include "core/num.hpp"
#include "engine/base/fatal.hpp"
#include "engine/scene/transform.hpp"
#include "sim/bias.hpp"
#include "sim/cast.hpp"
#include "sim/level.hpp"
#include "sim/map/arena_traits.hpp"
#include "sim/match_setup.hpp"
#include "sim/sim_plugin.hpp"
#include "sim/status.hpp"

namespace brindlemar::sim {
namespace {

using engine::scene::Transform;

// Per team (by tag), the three seat places on the duel arena, (x, z).
constexpr float kDuelSeats[3][3][2] = {
    {{0, -17}, {-4, -17}, {4, -17}},  // Red
    {{0, 17}, {4, 17}, {-4, 17}},     // Blue
    {{5, 0}, {5, -4}, {5, 4}},        // Yellow
};

// Both spawners take their level from here, so a configured 0 is played as 1 and 200 as 30, while
// the config itself stays as it was.
std::uint8_t seat_level(const DuelConfig& config) { return std::clamp<std::uint8_t>(config.level, 1, 30); }

// What every seat gets, bot or player.
auto seat_bundle(const DuelConfig& config, const MapDef& map, std::uint8_t seat, ClassKind class_kind,
                 Health health, Power power) {
  // Xp and Level are left out because each spawner adds them in its own way.
  return std::tuple{Player{},        seat_team(config, seat), class_kind,      health,
                    power,           Fatigue{100.0f},         Velocity{},      MoveConfig{},
                    MoveIntent{},    CastIntent{},            BiasIntent{},    BiasCooldown{},
                    BiasChannel{},   CastCooldown{},          StatusEffects{}, Score{},
                    LastCombat{7.0f}, Transform::from_translation(seat_position(config, map, seat)),
                    DuelSlot{seat}};
}

}  // namespace

Team seat_team(const DuelConfig& config, std::uint8_t seat) { return config.teams[seat % 2]; }

Vec3 seat_position(const DuelConfig& config, const MapDef& map, std::uint8_t seat) {
  // The team's numeric value indexes both the map's spawns and kDuelSeats, so the rows of that
  // table must keep the order of the Team values.
  const auto t = static_cast<std::uint8_t>(seat_team(config, seat));
  const Vec3 spawn = map.spawns[t];
  if (!is_duel_arena(map.id)) return spawn;
  // Halving the seat gives its rank within the team: seats 0, 2 and 4 take places 0, 1 and 2, and
  // seat 6 shares place 0 again.
  const auto* xz = kDuelSeats[t][(seat / 2) % 3];
  return Vec3(xz[0], spawn.y, xz[1]);
}

engine::ecs::Entity spawn_duel_bot(engine::ecs::Commands& commands, const DuelConfig& config, const MapDef& map,
                                   std::uint8_t seat) {
  const std::int32_t level = seat_level(config);
  // Integer division drops the half before the conversion: level 1 gives 4 + 15 = 19 health, level
  // 30 gives 135 + 15 = 150.
  const auto health = static_cast<float>(9 * level / 2 + 15);
  const std::int32_t g = 600 * level + 2000;
  // Worked in hundredths with a 4 percent addition: level 1 has g = 2600, plus 104, so 27.04
  // power; level 30 has 20000 + 800, so 208.
  const float power = static_cast<float>(g + g / 25) / 100.0f;
  auto bot = commands.spawn(seat_bundle(config, map, seat, ClassKind::Wizard, Health{health, health},
                                        Power{power, power, 10.0f}),
                            Bot{}, BotTrigger{}, BotBiasPacing{}, BotNav{}, combat::fallback_spell(), Xp{0}, Level{1});
  // The level comes second, as a seat is promoted after it is spawned.
  bot.insert(Xp{min_xp_for_level(static_cast<std::uint8_t>(level))}).insert(Level{static_cast<std::uint8_t>(level)});
  return bot.id();
}

engine::ecs::Entity spawn_duel_player(engine::ecs::Commands& commands, const DuelConfig& config, const MapDef& map,
                                      std::uint8_t seat, ClassKind class_kind) {
  const std::uint8_t level = seat_level(config);
  const Attributes attributes = Attributes::standard(class_kind);
  // Pools come from the same attributes and clamped level that the entity carries, and both start
  // full.
  const PoolMaxima pools = attributes.pools(class_kind, level);
  return commands
      .spawn(seat_bundle(config, map, seat, class_kind, Health{pools.health, pools.health},
                         Power{pools.power, pools.power, 10.0f}),
             attributes, Xp{min_xp_for_level(level)}, Level{level})
      .id();
}

namespace duel {

bool duel_configured(std::optional<Res<DuelConfig>> config) { return config.has_value(); }
// Without a config the test stops at the first operand, so the missing resource is never
// dereferenced.
bool filling_bots(std::optional<Res<DuelConfig>> config) { return config && (*config)->fill_bots; }

void bot_fill(Res<DuelConfig> config, Res<MapDef> map, Res<DuelPhase> phase, Query<const DuelSlot&> seated,
              Commands commands) {
  if (phase->value != DuelPhase::Waiting) return;
  std::vector<bool> taken(config->slots, false);
  // Seats at or beyond the slot count lie outside the vector and are skipped.
  for (const DuelSlot& slot : seated)
    if (slot.seat < taken.size()) taken[slot.seat] = true;
  for (std::uint8_t s = 0; s < config->slots; ++s)
    if (!taken[s]) spawn_duel_bot(commands, *config, *map, s);
}

void duel_match_control(Res<DuelConfig> config, Query<const DuelSlot&, const Team&, const Score&> seated,
                        ResMut<DuelPhase> phase, ResMut<DuelScore> score, ResMut<MatchState> match) {
  // Summed afresh on each run, so kills of an entity that is no longer seated drop out of the
  // total.
  std::array<std::uint32_t, 2> totals{};
  std::size_t count = 0;
  for (auto [slot, team, s] : seated) {
    ++count;
    if (team == config->teams[0]) totals[0] = core::sat_add(totals[0], s.kills);
    else if (team == config->teams[1]) totals[1] = core::sat_add(totals[1], s.kills);
  }
  score->totals = totals;

  switch (phase.read().value) {
    case DuelPhase::Waiting:
      match->elapsed = 0.0f;  // the clock stands still until the seats are full
      if (count >= config->slots) phase = DuelPhase::Running;
      return;
    case DuelPhase::Running: {
      // A match that has already ended is taken over before the score is looked at, so its winner
      // stands even if a team has also reached the limit.
      if (const auto* ended = match.read().phase.get_if<MatchPhase::Ended>()) {
        phase = DuelPhase::ended(ended->winner);
        return;
      }
      if (!config->score_limit) return;
      const std::uint32_t limit = *config->score_limit;
      if (totals[0] < limit && totals[1] < limit) return;
      // Both teams can reach the limit in one step. With a limit of 5, 6 to 5 goes to the first
      // team, while 5 to 5 leaves the winner empty, which becomes a draw.
      std::optional<Team> winner;
      if (totals[0] > totals[1]) winner = config->teams[0];
      else if (totals[0] < totals[1]) winner = config->teams[1];
      match->phase = MatchPhase::Ended{winner};
      phase = DuelPhase::ended(winner);
      return;
    }
    default:
      return;  // ended is final
  }
}

}  // namespace duel

void DuelPlugin::build(engine::app::App& app) const {
  if (!app.is_plugin_added<SimPlugin>()) engine::fatal_invariant("add DuelPlugin after SimPlugin");
  setup_match(app.world(), duel_setup(config));
}

void setup_duel(engine::app::App& app, const DuelConfig& config) { app.add_plugins(DuelPlugin{config}); }

}  // namespace brindlemar::sim
