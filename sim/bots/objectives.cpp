/*
 * Settles where a living bot walks and when it asks to bias, and keeps the records that make its
 * choice steady. In choose_destination a home defence entry comes first, then the nearest enemy in
 * a fight-only match, then an enemy node with a possible pool detour, and last the bot's own node.
 * A successful roll on the pool it headed for commits a record to a node through apply_pool_rolls;
 * apply_node_rolls and drop_lost_nodes release it again. While committed, the bot considers no
 * other enemy node and no pools.
 */
#include "sim/bots/objectives.hpp"

#include <cmath>
#include <numbers>

#include "core/num.hpp"
#include "sim/bots/duel_cover.hpp"
#include "sim/bots/duel_defense.hpp"
#include "sim/bots/routes.hpp"
#include "sim/map/arena_traits.hpp"

namespace brindlemar::sim::bots {

namespace {

std::uint8_t tag(Team t) { return static_cast<std::uint8_t>(t); }

float hd2(Vec3 a, Vec3 b) {
  const float dx = b.x - a.x;
  const float dz = b.z - a.z;
  return dx * dx + dz * dz;
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool less_total(float a, float b) { return core::total_order_key(a) < core::total_order_key(b); }

// The graph node a cell stands for at the point's height.
std::optional<Vec3> node_of(const TileGrid& grid, const NavGraph& graph, TileCell cell, float y) {
  Vec3 probe = grid.tile_center(cell[0], cell[1]);
  probe.y = y;
  const auto snapped = snap_to_passable(grid, probe);
  if (!snapped) return std::nullopt;
  // Tiles are numbered row by row: cell (3, 2) in a grid 10 wide is tile 23. The snapped point
  // must equal one of that tile's nodes exactly, otherwise there is no node to return.
  const std::size_t tile = static_cast<std::size_t>(cell[1]) * grid.width() + static_cast<std::size_t>(cell[0]);
  for (const Vec3 n : graph.tile_nodes(tile))
    if (n == *snapped) return n;
  return std::nullopt;
}

// A channel target as (kind, key): a node by its holding team and home, a pool as kind 3.
struct ChannelKey {
  // Kind 4 matches no real target, so a key left at its default means that no site was found.
  std::uint8_t kind = 4;
  std::uint8_t key = 0;
};
ChannelKey key_of(const BiasTarget& t) {
  if (const auto* n = t.get_if<BiasTarget::Nexus>()) return {tag(n->team), n->id};
  return {3, t.get_if<BiasTarget::Earthnode>()->id};
}

}  // namespace

bool team_plays(const ActiveTeams* active, Team t) { return !active || active->contains(t); }

void apply_node_rolls(BotObjectives& records, std::span<const NodeRoll> rolls) {
  for (const NodeRoll& r : rolls) {
    if (!r.success || !r.hostile || r.amount == 0) continue;
    const auto it = records.find(r.actor);
    // node_home is 0 in an uncommitted record too, so node_team has to be tested before the homes
    // are compared.
    if (it == records.end() || it->second.node_team == kNoTeam || it->second.node_home != r.node) continue;
    it->second.node_team = kNoTeam;
    it->second.to_pool = false;
  }
}

void apply_pool_rolls(BotObjectives& records, std::span<const PoolRoll> rolls, std::span<const NodeAt> nodes,
                      const ActiveTeams* active, const std::function<std::optional<Vec3>(Entity)>& position_of) {
  for (const PoolRoll& r : rolls) {
    if (!r.success || r.amount == 0) continue;
    const auto it = records.find(r.actor);
    if (it == records.end()) continue;
    BotObjective& rec = it->second;
    // A roll on a pool the bot was not heading for, or one made while already committed, changes
    // nothing.
    if (rec.node_team != kNoTeam || !rec.to_pool || rec.pool != r.pool) continue;
    const auto at = position_of(r.actor);
    if (!at) continue;
    const NodeAt* best = nullptr;
    float best_d = 0.0f;
    for (const NodeAt& n : nodes) {
      if (tag(n.node.team) == rec.team || n.node.bias == 0 || !team_plays(active, n.node.team)) continue;
      const float d = hd2(*at, n.position);
      // At equal distance the lower node id wins, whatever the order of the list.
      if (!best || less_total(d, best_d) || (d == best_d && n.node.id < best->node.id)) {
        best = &n;
        best_d = d;
      }
    }
    rec.node_home = best ? best->node.id : 0;
    // With no enemy node left standing the bot stays uncommitted, and clearing to_pool lets the
    // next choice of pool start afresh.
    rec.node_team = best ? tag(best->node.team) : kNoTeam;
    rec.to_pool = false;
  }
}

void drop_lost_nodes(BotObjectives& records, std::span<const NodeAt> nodes) {
  for (auto& [bot, rec] : records) {
    if (rec.node_team == kNoTeam) continue;
    bool stands = false;
    // Home and holder must both match, so a node that changes hands ends the commitment even
    // though it still stands.
    for (const NodeAt& n : nodes)
      if (tag(n.node.team) == rec.node_team && n.node.id == rec.node_home && n.node.bias != 0) stands = true;
    if (!stands) {
      rec.node_team = kNoTeam;
      rec.to_pool = false;
    }
  }
}

// The route is measured from the team's spawn site and not from the bot, and takes no wall
// geometry, which is why one answer per team and pool can serve every bot of that team.
bool pool_reachable(PoolViabilityCache& cache, std::optional<NavGraph>& graph, const MapDef& map, Team team,
                    std::uint8_t pool, Vec3 P) {
  const Vec3 S = map.spawns[tag(team)];
  if (!finite(P) || !finite(S)) return false;
  if (!map.grid) return true;
  // Team 1 and pool 2 give 258. A pool id fits in a byte, so two teams' keys never meet.
  const auto key = static_cast<std::uint16_t>(tag(team) * 256 + pool);
  // A stored answer counts only while both positions equal the ones it was worked out for;
  // otherwise it is computed again and overwritten.
  if (const auto it = cache.find(key);
      it != cache.end() && it->second.pool_position == P && it->second.spawn_site == S)
    return it->second.reachable;

  const TileGrid& grid = *map.grid;
  if (!graph) graph.emplace(grid);
  auto answer = [&]() -> bool {
    const auto ts = tile_under(grid, S);
    const auto tp = tile_under(grid, P);
    if (!ts || !tp) return false;
    const auto cs = nearest_passable(grid, (*ts)[0], (*ts)[1]);
    const auto cp = nearest_passable(grid, (*tp)[0], (*tp)[1]);
    if (!cs || !cp) return false;
    const auto ns = node_of(grid, *graph, *cs, S.y);
    const auto np = node_of(grid, *graph, *cp, P.y);
    if (!ns || !np) return false;
    // When both ends fall on the same graph node there is no path between nodes to look for, so
    // the direct movement between the two points decides.
    if (*ns == *np) {
      return grid.in_levitator(S) ? grid.analytic_motion_clear(S, P, 0.45f, 1.0f) : grid.walk_edge(S, P);
    }
    return route_exists_without_walls(grid, *graph, S, P);
  }();
  cache[key] = PoolViability{P, S, answer};
  return answer;
}

Vec3 guard_point(const MapDef& map, Vec3 node, Entity bot) {
  constexpr float kAngles[] = {0.0f, std::numbers::pi_v<float> / 4.0f, -std::numbers::pi_v<float> / 4.0f,
                               std::numbers::pi_v<float> / 2.0f, -std::numbers::pi_v<float> / 2.0f};
  float dx = -node.x;
  float dz = -node.z;
  const float len2 = dx * dx + dz * dz;
  const float len = std::sqrt(len2);
  // A node at the origin has no direction towards it, and the negated test also catches NaN; both
  // fall back to negative z.
  if (!(len2 >= 0.000001f) || !std::isfinite(len) || !std::isfinite(dx / len) || !std::isfinite(dz / len)) {
    dx = 0.0f;
    dz = -1.0f;
  } else {
    dx /= len;
    dz /= len;
  }
  // The entity's bits pick one of five angles, so a bot keeps its post between runs while guards
  // can spread out. For a node at (0, y, -30) the direction is positive z, and 45 degrees puts the
  // post near (2.12, y, -27.88).
  const float theta = kAngles[bot.to_bits() % 5];
  const float c = std::cos(theta);
  const float s = std::sin(theta);
  const Vec3 offset{3.0f * (dx * c + dz * s), 0.0f, 3.0f * (dz * c - dx * s)};
  Vec3 point{node.x + offset.x, node.y, node.z + offset.z};
  if (map.grid) {
    // Snapping can change the distance of 3 units; if no passable tile is found, the unsnapped
    // point is kept.
    if (const auto snapped = snap_to_passable(*map.grid, point)) point = *snapped;
  }
  return point;
}

bool arrived(Vec3 position, Vec3 destination, bool pool_on_grid) {
  const Vec3 d = position - destination;
  if (!(std::abs(d.y) <= 1.1875f)) return false;
  // The pool square is half-open, so an offset of -2 counts and 2 does not, while the general test
  // below includes 2.2 on both sides.
  if (pool_on_grid) return d.x >= -2.0f && d.x < 2.0f && d.z >= -2.0f && d.z < 2.0f;
  return std::max(std::abs(d.x), std::abs(d.z)) <= 2.2f;
}

bool captures_possible(MapId map, std::size_t players) {
  return !is_channel_map(map) || players >= bias::kPlayersNeeded;
}

// Of the record this writes only to_pool and pool; commitments are left to the roll functions.
// Channel resets and bias requests are returned as flags for the caller to act on.
Destination choose_destination(const ObjectiveBot& bot, BotObjective* record, const MapDef& map,
                               std::span<const NodeAt> nodes, std::span<const PoolAt> pools,
                               const ActiveTeams* active, const DuelHomeDefense* defense, const DuelCover* cover,
                               const std::function<bool(Team, const PoolAt&)>& reachable,
                               std::optional<std::span<const SupportActor>> fight_only) {
  Destination out;
  std::optional<Vec3> dest;
  bool to_pool = false;

  // Bias rolls are refused in this match, so waiting at a site would only keep the bot out of the fight.
  if (fight_only && !bot.home_guard && !(defense && defense->find(bot.entity))) {
    // Forgetting the pool keeps the switching margin below from favouring an old choice once
    // captures are possible again.
    if (record) record->to_pool = false;
    const SupportActor* enemy = nullptr;
    float enemy_d = 0.0f;
    for (const SupportActor& a : *fight_only) {
      if (a.team == bot.team || !(a.health.current > 0.0f)) continue;
      const float d = hd2(bot.position, a.position);
      if (!enemy || less_total(d, enemy_d) || (d == enemy_d && a.entity < enemy->entity)) {
        enemy = &a;
        enemy_d = d;
      }
    }
    // With no living enemy, or one already within arrival range, steer_to stays empty and the bot
    // stands still.
    if (enemy && !arrived(bot.position, enemy->position, false)) out.steer_to = enemy->position;
    return out;
  }

  // Step 5: a cover spot chosen for this very destination takes its place.
  auto with_cover = [&](Vec3 goal) -> std::optional<Destination> {
    if (!cover) return std::nullopt;
    const DuelCoverEntry* entry = cover->find(bot.entity);
    // The goal must match exactly, so cover picked on the way to one node is ignored once the bot
    // heads for another.
    if (!entry || !entry->cover || !(entry->goal == goal)) return std::nullopt;
    Destination d;
    // An empty steer_to keeps a casting bot in place. That differs from returning nullopt, which
    // means that no cover applies and the normal destination stands.
    if (!bot.casting) d.steer_to = entry->cover->spot;
    return d;
  };

  const HomeDefenseEntry* defending = defense ? defense->find(bot.entity) : nullptr;
  if (defending) {
    dest = defending->position;
  } else {
    const NodeAt* enemy = nullptr;
    float enemy_d = 0.0f;
    if (!bot.home_guard) {
      const bool committed = record && record->node_team != kNoTeam;
      for (const NodeAt& n : nodes) {
        if (n.node.team == bot.team || n.node.bias == 0 || !team_plays(active, n.node.team)) continue;
        // This leaves the committed node as the sole candidate. If it is not in the list, the bot
        // turns to its own node below.
        if (committed && (tag(n.node.team) != record->node_team || n.node.id != record->node_home)) continue;
        const float d = hd2(bot.position, n.position);
        if (!enemy || less_total(d, enemy_d)) {
          enemy = &n;
          enemy_d = d;
        }
      }
      // Pools are weighed only as detours on the way to an enemy node, so without such a node none
      // is chosen.
      if (enemy && !committed) {
        const PoolAt* best = nullptr;
        float best_d = 0.0f;
        for (const PoolAt& p : pools) {
          if (p.pool.owner == bot.team && p.pool.bias == 100) continue;
          if (!reachable(bot.team, p)) continue;
          const float d = hd2(bot.position, p.position);
          if (!best || less_total(d, best_d) || (d == best_d && p.pool.id < best->pool.id)) {
            best = &p;
            best_d = d;
          }
        }
        // The pool already headed for stays while it is a candidate nearer than the node and no other
        // candidate is clearly nearer.
        if (best && record && record->to_pool && record->pool != best->pool.id) {
          for (const PoolAt& p : pools) {
            if (p.pool.id != record->pool || (p.pool.owner == bot.team && p.pool.bias == 100)) continue;
            if (!reachable(bot.team, p)) continue;
            const float d = hd2(bot.position, p.position);
            // The distances are squared, so the share is squared too. Heading for a pool 8 away
            // gives 0.5625 * 64 = 36: another pool at 7 (49) does not draw the bot off, one at 5
            // (25) does.
            const float margin = kPoolSwitchShare * kPoolSwitchShare * d;
            if (!less_total(best_d, margin) && less_total(d, enemy_d)) {
              best = &p;
              best_d = d;
            }
            break;
          }
        }
        // The pool must be strictly nearer than the node; on a tie the bot goes straight for the
        // node.
        if (best && less_total(best_d, enemy_d)) {
          if (record) {
            record->to_pool = true;
            record->pool = best->pool.id;
          }
          dest = best->position;
          to_pool = true;
        } else if (record) {
          record->to_pool = false;
        }
      }
      if (enemy && !to_pool) {
        // Returning here skips the channel and arrival steps, so a bot sent to cover neither
        // resets its channel nor asks to bias. Pool detours never reach this.
        if (auto d = with_cover(enemy->position)) return *d;
        dest = enemy->position;
      }
    }
    if (!dest) {
      // Takes the first node in the list that the team holds, whichever side's home it is.
      const NodeAt* own = nullptr;
      for (const NodeAt& n : nodes) {
        if (n.node.team == bot.team) {
          own = &n;
          break;
        }
      }
      if (!own) return out;
      if (own->node.bias >= 100) {
        const Vec3 g = guard_point(map, own->position, bot.entity);
        const Vec3 d = g - bot.position;
        // Within 0.75 of its post the guard stays put, so small offsets do not set it walking
        // again.
        if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > 0.75f) out.steer_to = g;
        return out;
      }
      // Only a home guard can get here with fight_only set, and it does not walk to a node that
      // cannot be restored.
      if (fight_only) return out;
      if (auto d = with_cover(own->position)) return *d;
      dest = own->position;
    }
  }

  // Step 7: a bot that changed its goal abandons its channel.
  if (record && bot.channel && !bot.channel->is_idle()) {
    ChannelKey want;
    if (to_pool) {
      for (const PoolAt& p : pools)
        if (p.position == *dest) {
          want = {3, p.pool.id};
          break;
        }
    } else {
      for (const NodeAt& n : nodes)
        if (n.position == *dest) {
          want = {tag(n.node.team), n.node.id};
          break;
        }
    }
    // Relies on a channel that is not idle having a target. The kinds are compared as well as the
    // keys, because pool 1 and the node with id 1 share a key and would otherwise pass for the
    // same goal.
    const ChannelKey have = key_of(*bot.channel->target);
    out.reset_channel = want.kind == 4 || ((want.kind == 3) != (have.kind == 3)) ||
                        (want.kind != 3 && have.kind != 3 && want.kind != have.kind) || want.key != have.key;
  }

  // The square pool test is used only for a pool on a channel map. On arrival steer_to stays
  // empty, so the bot stands still while it asks to bias.
  if (arrived(bot.position, *dest, to_pool && is_channel_map(map.id))) {
    out.wants_bias = true;
  } else {
    out.steer_to = *dest;
  }
  return out;
}

}  // namespace brindlemar::sim::bots
