/*
 * Turns the match plan into a list of players and hands it to sim::setup_match. The local player
 * is placed first and the bots after it, each placement checked against those before; the entities
 * that come back are matched to the roster by that same order. Online, the plan is emptied of
 * players, nodes and pools and handed over at once. The plan is used up by a spawn, so a fresh one
 * must be in place before spawn_avatars runs again.
 */
#include "client/match/team_spawn.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/match/avatar_spawn.hpp"
#include "client/avatars/avatar_visual.hpp"
#include "client/match/match_setup.hpp"
#include "client/match/arena/team_colors.hpp"
#include "core/knobs.hpp"
#include "core/text_fmt.hpp"
#include "data/spellbook.hpp"
#include "engine/app/state.hpp"
#include "engine/base/fatal.hpp"
#include "sim/cast.hpp"
#include "sim/map/arena_traits.hpp"
#include "sim/match.hpp"
#include "sim/roster.hpp"

namespace brindlemar::client {

using namespace engine;
using sim::ClassKind;
using sim::Team;

namespace match_setup {

namespace {

// What a player of the class casts with at the level: its spellbook and, held ready, the entry at a
// bot's lead slot, else the class's first spell, else the rules' fallback.
sim::Loadout loadout(const data::GameContent& content, ClassKind c, std::uint8_t level,
                     std::optional<std::size_t> lead) {
  sim::Loadout out;
  out.book = data::spellbook_for(content.classes, c, level);
  const data::ClassDef* def = content.find_class(c);
  // The bound check makes a lead slot past the end of the book fall through to the class's first
  // spell instead of reading out of range.
  if (lead && *lead < out.book.spells.size()) out.equipped = out.book.spells[*lead];
  else if (def && !def->spells.empty()) out.equipped = data::equipped_from(def->spells.front());
  else out.equipped = sim::combat::fallback_spell();
  // Without a lead the slot is 0. The cap at 255 keeps a large lead from wrapping in the byte,
  // where 256 would turn into 0.
  out.slot = static_cast<std::uint8_t>(std::min<std::size_t>(lead.value_or(0), 255));
  return out;
}

// Joins the bots as (team, class) pairs in square brackets for the log; an empty roster gives [].
std::string roster_text(const std::vector<sim::RosterBot>& bots) {
  std::vector<std::string> entries;
  for (const sim::RosterBot& b : bots) entries.push_back(fmt::format("({}, {})", b.team, b.class_kind));
  return fmt::format("[{}]", fmt::join(entries, ", "));
}

}  // namespace

std::uint32_t spawn_seed(std::optional<std::string_view> seed_text, std::chrono::system_clock::time_point now) {
  // A text that does not parse falls through to the clock, just as if no seed had been set.
  if (seed_text)
    if (const auto seed = sim::seed_from_text(*seed_text)) return sim::class_draw_seed(*seed);
  const auto since = now.time_since_epoch();
  // A clock set before the epoch would leave a negative remainder below, so it gets a fixed seed.
  if (since < std::chrono::nanoseconds::zero()) return 203052517u;
  // Taking off the whole seconds leaves 0 to 999,999,999, which fits 32 bits: 5.25 s after the
  // epoch gives 250,000,000.
  return static_cast<std::uint32_t>((since - std::chrono::duration_cast<std::chrono::seconds>(since)) /
                                    std::chrono::nanoseconds(1));
}

void spawn_avatars(ecs::Commands commands, ecs::Res<LoadedContent> content, MatchKnobs knobs, ecs::Res<sim::MapDef> map,
                   ecs::Res<ClassModels> models, std::optional<ecs::Res<SoloMode>> solo,
                   std::optional<ecs::Res<ConnectRequest>> online, ecs::ResMut<MatchPlan> plan) {
  // Moved out while the resource still exists; from here on the local setup is the only full copy.
  sim::MatchSetup setup = std::move(plan->setup);
  commands.remove_resource<MatchPlan>();
  setup.map = *map;
  const app::StateScoped<AppState> in_match{AppState::InGame};

  if (online) {
    spdlog::info("spawn: online — no local avatars, the server world replicates in");
    // The match resources still start fresh; players, nodes and pools replicate from the server.
    setup.nodes.clear();
    setup.pools = false;
    setup.players.clear();
    sim::setup_match(commands, std::move(setup));
    return;
  }

  const data::GameContent& classes = content->content;
  // Solo wins over the duel arena: a player alone there keeps its chosen team and takes no duel
  // seat.
  const bool duel = !solo && sim::is_duel_arena(map->id);
  const Team local = duel ? Team::Red : knobs.team->value;
  const ClassKind local_class = knobs.class_kind->value;
  std::vector<Vec3> placed;
  const auto local_at = avatar_spawn::place_avatar(*map, local, map->spawns[static_cast<std::size_t>(local)], placed);
  if (!local_at) fatal_invariant("map must provide a supported local spawn");
  placed.push_back(*local_at);

  // Start-up and the menus give 1 to 30; anything else is clamped here, where it enters the rules.
  const std::uint8_t level = std::clamp<std::uint8_t>(knobs.level->value, 1, 30);
  sim::MatchPlayer me;
  me.spawn = sim::PlayerSpawn{local, local_class, level, *local_at, classes.power_regen_of(local_class)};
  me.loadout = loadout(classes, local_class, level, std::nullopt);
  if (duel) me.duel_seat = 0;
  spdlog::info("spawn: local player starts at level {} with {} spells", level, me.loadout->book.spells.size());
  // Must go in before the bots: the LocalPlayer mark goes to the first spawned player, and bots
  // are looked up from index 1.
  setup.players.push_back(std::move(me));

  // One draw serves the whole roster. With a valid seed its start no longer depends on the clock.
  sim::ClassDraw draw{spawn_seed(core::process_value(core::Knob::Seed), std::chrono::system_clock::now())};
  std::vector<sim::RosterBot> roster;
  // Solo leaves the roster empty, so both bot loops below do nothing.
  if (solo) {
    spdlog::info("spawn: solo — local {} {} alone on {}, no bots", local, local_class, sim::map_id_name(map->id));
  } else if (duel) {
    roster.push_back(sim::RosterBot{Team::Blue, draw.next(), false, 0});
    spdlog::info("spawn: duel — local Red {} vs one Blue {} bot", local_class, roster.front().class_kind);
  } else {
    roster = sim::bot_roster(sim::ActiveTeams::from_teams(setup.teams), knobs.size->value, local, draw);
    spdlog::info("spawn: local {} {}; bots {}; passive opponents {}", local, local_class, roster_text(roster),
                 knobs.passive->value);
  }

  for (const sim::RosterBot& bot : roster) {
    // The duel bot wants its team's spawn site itself; other bots want a formation spot that
    // depends on their number within the team.
    const Vec3 desired = duel ? map->spawns[static_cast<std::size_t>(bot.team)] : sim::formation_spot(*map, bot.team, bot.number);
    const auto at = avatar_spawn::place_avatar(*map, bot.team, desired, placed);
    if (!at) fatal_invariant("map must provide supported, reachable roster placements");
    // Recorded at once, so that the next bot is kept clear of this one too.
    placed.push_back(*at);
    sim::MatchPlayer p;
    p.spawn = sim::PlayerSpawn{bot.team, bot.class_kind, level, *at, classes.power_regen_of(bot.class_kind)};
    // A bot on the local player's team is not made passive, whatever the knob says.
    p.bot = sim::BotRole{bot.home_guard, knobs.passive->value && bot.team != local};
    // The lead slot comes from the same function that sync_spellbook uses during the match, so a
    // bot starts with the spell it would be given there.
    p.loadout = loadout(classes, bot.class_kind, level, data::bot_lead_slot(classes.classes, bot.class_kind, level));
    if (duel) p.duel_seat = 1;
    setup.players.push_back(std::move(p));
  }

  const sim::MatchEntities spawned = sim::setup_match(commands, std::move(setup));
  // Ties nodes, pools and players to the InGame state. Projectiles, conjured walls and placed
  // runes are not in these lists; despawn_projectiles removes those.
  for (const auto* list : {&spawned.nodes, &spawned.pools, &spawned.players})
    for (ecs::Entity e : *list) commands.entity(e).insert(in_match);
  commands.entity(spawned.players.front()).insert(LocalPlayer{});
  for (std::size_t i = 0; i < roster.size(); ++i) {
    // Index 0 is the local player, so roster[0] belongs to players[1]. This holds only while
    // setup_match returns the players in the order they were pushed.
    const ecs::Entity bot = spawned.players[i + 1];
    const sim::RosterBot& r = roster[i];
    const ecs::Entity avatar = avatars::spawn(commands, *models, bot, r.class_kind, r.team);
    commands.entity(bot).add_child(avatar);
    // Worked out from the class's standard attributes at the clamped level, the same level the bot
    // was spawned with.
    const float health = sim::Attributes::standard(r.class_kind).pools(r.class_kind, level).health;
    commands.entity(bot).insert(AvatarVisual{avatar, std::nullopt, health, 0.0f, team_color(r.team), false});
  }
}

void despawn_projectiles(
    ecs::Commands commands,
    ecs::Query<ecs::Entity, ecs::Or<ecs::With<sim::Projectile>, ecs::With<sim::ConjuredWall>, ecs::With<sim::PlacedRune>>>
        leftovers) {
  for (ecs::Entity e : leftovers) commands.entity(e).despawn();
}

}  // namespace match_setup

}  // namespace brindlemar::client
