#include "sim/bots/duel_cover.hpp"

#include <cmath>

#include "core/num.hpp"
#include "sim/bots/routes.hpp"
#include "sim/bots/tuning.hpp"
#include "sim/map/arena_traits.hpp"

namespace brindlemar::sim::bots {

namespace {

constexpr float kCandidateOffset = 0.7f;
constexpr float kRoundingSlack = 0.01f;

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float hd2(Vec3 a, Vec3 b) {
  const float dx = b.x - a.x;
  const float dz = b.z - a.z;
  return dx * dx + dz * dz;
}
float dist(Vec3 a, Vec3 b) {
  const Vec3 d = b - a;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}
bool open_leg(const TileGrid& grid, const WallGeometry& walls, Vec3 a, Vec3 b) {
  return grid.walk_edge(a, b) && (walls.shapes.empty() || walls.actor_edge_clear(a, b));
}

// An entity and where it stands.
struct Sighted {
  Entity entity;
  Vec3 at{0.0f};
};

bool has_stun(const StatusEffects* effects) {
  if (!effects) return false;
  for (const ActiveEffect& e : effects->active)
    if (e.effect.kind() == StatusEffectKind::Stun) return true;
  return false;
}

}  // namespace

bool duel_cover_shadow(const TileGrid& grid, std::size_t pillar, Vec3 t, Vec3 p) {
  if (pillar >= kDuelPillars.size() || !finite(t) || !finite(p)) return false;
  const auto& box = kDuelPillars[pillar];
  for (const float h : {0.4f, 0.8f}) {
    const Vec3 from{t.x, t.y + h, t.z};
    const Vec3 to{p.x, p.y + h, p.z};
    const float L = dist(from, to);
    if (!(L > 0.001f)) return false;
    const Vec3 u = (to - from) / L;
    const auto hit = grid.ray_impact(from, u, L);
    if (!hit || !(hit->distance < L - 0.001f)) return false;
    const Vec3 at = from + u * hit->distance;
    if (!(at.x >= box[0] - 0.001f && at.x <= box[2] + 0.001f && at.z >= box[1] - 0.001f && at.z <= box[3] + 0.001f))
      return false;
  }
  return true;
}

std::optional<float> duel_cover_route_length(const TileGrid& grid, NavGraph& graph, const WallGeometry& walls,
                                             Vec3 from, Vec3 to) {
  const std::vector<Vec3> route = route_from_actual(grid, graph, walls, from, to);
  float length = 0.0f;
  Vec3 last = from;
  if (!route.empty()) {
    for (const Vec3 w : route) {
      length += dist(last, w);
      last = w;
    }
  } else if (!open_leg(grid, walls, from, to)) {
    return std::nullopt;
  }
  if (!open_leg(grid, walls, last, to)) return std::nullopt;
  return length + dist(last, to);
}

std::optional<CoverSpot> choose_duel_cover(const TileGrid& grid, NavGraph& graph, const WallGeometry& walls, Vec3 b,
                                           Vec3 g, Vec3 t) {
  const auto direct = duel_cover_route_length(grid, graph, walls, b, g);
  if (!direct) return std::nullopt;
  const float allowance = *direct + 8.0f;
  std::optional<CoverSpot> best;
  float best_total = 0.0f;
  for (std::size_t pillar = 0; pillar < kDuelPillars.size(); ++pillar) {
    const auto [x0, z0, x1, z1] = kDuelPillars[pillar];
    const float cx = (x0 + x1) / 2.0f;
    const float cz = (z0 + z1) / 2.0f;
    const float o = kCandidateOffset;
    const std::array<std::array<float, 2>, 12> candidates{{
        {cx, z0 - o}, {cx, z1 + o}, {x0 - o, cz}, {x1 + o, cz}, {x0 + o, z0 - o}, {x1 - o, z0 - o},
        {x0 + o, z1 + o}, {x1 - o, z1 + o}, {x0 - o, z0 + o}, {x0 - o, z1 - o}, {x1 + o, z0 + o}, {x1 + o, z1 - o},
    }};
    for (const auto& [x, z] : candidates) {
      // The footprint's interval nearest to the bot's height.
      const std::optional<Surface> pick = grid.clearance_at(Vec3{x, b.y, z}, 0.45f);
      if (!pick) continue;
      const Vec3 spot{x, pick->floor + 1.0f, z};
      if (!finite(spot)) continue;
      if (!(pick->top >= pick->floor + 2.0f) || !(hd2(b, spot) > 0.36f)) continue;
      if (!duel_cover_shadow(grid, pillar, t, spot)) continue;
      // A walking route is never shorter than the straight line (give or take rounding), so a spot
      // whose straight detour is already too long cannot be accepted or beat the best.
      const float bound = dist(b, spot) + dist(spot, g) - kRoundingSlack;
      if (bound > allowance || (best && bound >= best_total)) continue;
      const auto a = duel_cover_route_length(grid, graph, walls, b, spot);
      if (!a || *a - kRoundingSlack > allowance || (best && *a - kRoundingSlack >= best_total)) continue;
      const auto c = duel_cover_route_length(grid, graph, walls, spot, g);
      if (!c) continue;
      const float total = *a + *c;
      if (!(total <= allowance)) continue;
      if (!best || total < best_total) {
        best = CoverSpot{static_cast<std::uint8_t>(pillar), spot};
        best_total = total;
      }
    }
  }
  return best;
}

void update_duel_cover(Res<MapDef> map, std::optional<Res<DuelConfig>> config, std::optional<Res<DuelPhase>> phase,
                       Res<MatchState> match, Res<Difficulty> difficulty, Res<WallGeometry> walls_res,
                       Res<DuelHomeDefense> defense, CoverBots bots, CoverEnemies enemies, DuelNodes nodes,
                       ResMut<DuelCover> cover_m, Local<std::optional<NavGraph>> graph) {
  const std::optional<DuelConfig> current = config ? std::optional<DuelConfig>(**config) : std::nullopt;
  if (map.is_changed() || cover_m.read().config != current) {
    DuelCover& c = cover_m.get_mut();
    c.entries.clear();
    c.config = current;
    graph->reset();
  }
  auto clear = [&] {
    if (!cover_m.read().entries.empty()) cover_m.get_mut().entries.clear();
  };
  if (!current) return clear();
  const DuelConfig& cfg = *current;
  if (!is_duel_arena(map->id) || !is_duel_arena(cfg.map) || !phase || (*phase)->value != DuelPhase::Running ||
      match->ended() || !map->grid)
    return clear();
  const TileGrid& grid = *map->grid;
  const WallGeometry& walls = *walls_res;
  DuelCover& cover = cover_m.get_mut();
  const float range = DifficultyTuning::of(*difficulty).engage_range;

  auto seated = [&](Team team, const DuelSlot* slot) {
    return slot && slot->seat < cfg.slots && seat_team(cfg, slot->seat) == team;
  };
  auto enemy_node_ok = [&](const BiasNode& n, Vec3 at, Team team) {
    return n.id != static_cast<std::uint8_t>(team) && n.bias != 0 && finite(at);
  };
  // Within engage range horizontally and, under tunnel vision, within sight.
  auto in_sight = [&](Vec3 bot, Vec3 other, const StatusEffects* effects) {
    if (!(hd2(bot, other) <= range * range)) return false;
    if (const auto tv = effects ? effects->tunnel_vision_range() : std::nullopt) {
      const Vec3 d = other - bot;
      if (!(d.x * d.x + d.y * d.y + d.z * d.z <= *tv * *tv)) return false;
    }
    return true;
  };

  std::erase_if(cover.entries, [&](const auto& kv) {
    const DuelCoverEntry& entry = kv.second;
    const auto b = bots.get(kv.first);
    if (!b) return true;
    if (b->bot.home_guard || !(b->health.current > 0.0f) || b->dead || !finite(b->at.translation)) return true;
    const Team team = b->team;
    if (team != entry.team || !b->slot || b->slot->seat != entry.slot || !seated(team, b->slot)) return true;
    const auto node = nodes.get(entry.node);
    if (!node) return true;
    const auto& [ne, n, nat] = *node;
    if (!enemy_node_ok(n, nat.translation, team) || !(nat.translation == entry.goal)) return true;
    const auto threat = enemies.get(entry.threat);
    if (!threat) return true;
    const auto& [te, tteam, tat, thealth] = *threat;
    return tteam == team || !(thealth.current > 0.0f) || !finite(tat.translation);
  });

  bool budget = true;
  for (auto b : bots) {
    const Entity e = b.entity;
    const Vec3 p = b.at.translation;
    if (!seated(b.team, b.slot) || b.bot.home_guard || !(b.health.current > 0.0f) || b.dead || !finite(p)) continue;
    std::optional<Sighted> target;
    float target_d = 0.0f;
    for (auto [ne, n, nat] : nodes) {
      if (!enemy_node_ok(n, nat.translation, b.team)) continue;
      const float d = hd2(p, nat.translation);
      if (!target || core::total_order_key(d) < core::total_order_key(target_d)) {
        target = Sighted{ne, nat.translation};
        target_d = d;
      }
    }
    if (!target) continue;
    const auto [node, goal] = *target;
    if (auto it = cover.entries.find(e); it != cover.entries.end() && it->second.node != node)
      cover.entries.erase(it);

    if (auto it = cover.entries.find(e); it != cover.entries.end()) {
      DuelCoverEntry& entry = it->second;
      if (!entry.cover) continue;
      const auto threat = enemies.get(entry.threat);  // checked when the entries were pruned
      const auto& [te, tteam, tat, thealth] = *threat;
      const Vec3 tp = tat.translation;
      const Vec3 spot = entry.cover->spot;
      // On its way in the bot may still be seen; once it stands at the spot it must be hidden there,
      // and after a while it goes on, so a threat that never moves cannot keep it from its node.
      const bool at_spot = hd2(p, spot) <= kDuelCoverAtSpot * kDuelCoverAtSpot;
      bool keep = !defense->find(e) && !has_stun(b.effects) && in_sight(p, tp, b.effects) &&
                  duel_cover_shadow(grid, entry.cover->pillar, tp, spot) &&
                  (walls.shapes.empty() || walls.actor_edge_clear(p, spot)) &&
                  (!at_spot || duel_cover_shadow(grid, entry.cover->pillar, tp, p));
      if (keep && at_spot) {
        if (!entry.hidden_since) entry.hidden_since = match->elapsed;
        keep = match->elapsed - *entry.hidden_since < kDuelCoverHoldSecs;
      }
      if (!keep) entry.cover.reset();
      continue;
    }

    if (defense->find(e) || b.casting || has_stun(b.effects) ||
        std::max(std::abs(p.x - goal.x), std::abs(p.z - goal.z)) <= 2.2f || !budget)
      continue;

    std::optional<Sighted> threat;
    float threat_d = 0.0f;
    for (auto [te, tteam, tat, thealth] : enemies) {
      const Vec3 tp = tat.translation;
      if (te == e || tteam == b.team || !(thealth.current > 0.0f) || !in_sight(p, tp, b.effects)) continue;
      if (bot_shot_visibility(&grid, walls.shapes, p, tp) != kShotClear) continue;
      const float d = hd2(p, tp);
      const auto k = core::total_order_key(d);
      const auto kb = core::total_order_key(threat_d);
      if (!threat || k < kb || (k == kb && te < threat->entity)) {
        threat = Sighted{te, tp};
        threat_d = d;
      }
    }
    if (!threat) continue;
    if (!*graph) graph->emplace(grid);
    budget = false;
    const auto spot = choose_duel_cover(grid, **graph, walls, p, goal, threat->at);
    cover.entries[e] = DuelCoverEntry{spot, node, threat->entity, goal, b.team, b.slot->seat};
  }
}

}  // namespace brindlemar::sim::bots
