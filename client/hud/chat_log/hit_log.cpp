/*
 * Turns spell hits and the ends of the local player's spells into info-level log lines. A hit is
 * joined with the target's present health and with the health kept in the snapshot from the run
 * before, which gives the change. The snapshot is rebuilt as the last step, because the hits must
 * be read against the old one.
 */
#include "client/hud/chat_log/hit_log.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <string>

namespace brindlemar::client {

using namespace engine;

namespace {

// Falls back to the bare slot when the class is unknown or has no such spell. The size check
// guards the index: slot 4 of a class with four spells gives "slot4".
std::string spell_label(std::optional<sim::ClassKind> kind, std::uint8_t slot, const data::GameContent& content) {
  if (kind)
    if (const data::ClassDef* cls = content.find_class(*kind); cls && cls->spells.size() > slot)
      return fmt::format("{} (slot {})", cls->spells[slot].id, slot);
  return fmt::format("slot{}", slot);
}

std::string place(Vec3 p) { return fmt::format("Vec3({:.2f}, {:.2f}, {:.2f})", p.x, p.y, p.z); }

}  // namespace

void log_hits(ecs::Local<HitLogSnapshot> snapshot, ecs::MessageReader<sim::SpellHit> hits,
              ecs::MessageReader<sim::SpellEnded> ends, ecs::Query<ecs::Entity, ecs::With<LocalPlayer>> local,
              PlayerNames names, ecs::Query<const sim::ClassKind&> kinds,
              ecs::Query<PlayerHealthRow, ecs::With<sim::Player>> players, ecs::Res<LoadedContent> content) {
  const auto me = local.single();
  const auto label = [&](ecs::Entity e) {
    std::string name = name_of(e, names, content->content).value_or("object");
    return me && e == *me ? fmt::format("{} (you)", name) : name;
  };
  const auto kind_of = [&](ecs::Entity e) -> std::optional<sim::ClassKind> {
    if (auto k = kinds.get(e)) return *k;
    return std::nullopt;
  };
  const bool info = spdlog::should_log(spdlog::level::info);
  for (const sim::SpellHit& hit : hits.read()) {
    // Skipping inside the loop still moves the reader past the hits, so they do not turn up late
    // if the level is changed to info.
    if (!info) continue;
    std::optional<float> now;
    if (auto p = players.get(hit.target)) now = p->health.current;
    std::string health = "non-player target";
    if (now) {
      // The difference covers the whole run, not one hit: two hits that take a player from 100 to
      // 70 are both logged with dmg ~30.0. A player not in the snapshot has no earlier value, so
      // only the present health is given.
      const auto before = snapshot->health.find(hit.target);
      health = before != snapshot->health.end()
                   ? fmt::format("hp {:.1f} -> {:.1f} (dmg ~{:.1f})", before->second, *now, before->second - *now)
                   : fmt::format("hp now {:.1f}", *now);
    }
    spdlog::info("hit-log: HIT {} -> {} spell={} {} at {}", label(hit.attacker), label(hit.target),
                 spell_label(kind_of(hit.attacker), hit.spell, content->content), health, place(hit.point));
  }
  for (const sim::SpellEnded& end : ends.read()) {
    if (!info || !end.owner || !me || *end.owner != *me) continue;
    spdlog::info("hit-log: END your {} damaging_hit={} at {}", spell_label(kind_of(*end.owner), end.spell, content->content),
                 end.silent, place(end.position));
  }
  // Clearing first drops players who are gone. This also runs with info logging off, so the values
  // are fresh when it is turned on.
  snapshot->health.clear();
  for (PlayerHealthRow p : players) snapshot->health[p.entity] = p.health.current;
}

}  // namespace brindlemar::client
