/*
 * Works out whose spell is under review and which projectiles and casts belong to it. The player
 * and slot found here are handed back in by the caller, so the projectile query and the cast
 * reader filter by the same pair. Casts come from the message queue and end up as a count and
 * evidence lines in `Review`, whose cursor carries the reading position from one frame to the
 * next.
 */
#include "client/dev/effects/spell_motion_review/lineage.hpp"

#include <algorithm>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/effects/spell_motion_review/pose.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::spell_motion_review {

namespace json = core::json;
using namespace engine;

namespace {

struct OwnedProjectile {
  using Fields = ecs::Fields<ecs::Entity, const sim::Projectile&>;
  ecs::Entity entity;
  const sim::Projectile& projectile;
};

// Counts every match instead of stopping at the first, so two marked entities give none rather
// than an arbitrary one.
template <typename Marker>
std::optional<ecs::Entity> single(ecs::World& w) {
  std::optional<ecs::Entity> found;
  std::size_t n = 0;
  for (auto e : ecs::query<ecs::Entity, ecs::With<Marker>>(w)) {
    found = e;
    ++n;
  }
  return n == 1 ? found : std::nullopt;
}

}  // namespace

std::optional<ecs::Entity> single_local_player(ecs::World& w) { return single<LocalPlayer>(w); }
std::optional<ecs::Entity> single_player_camera(ecs::World& w) { return single<PlayerCamera>(w); }

// A missing resource also reads as slot 0, so the caller cannot tell it from a selected value of
// 0.
std::uint8_t selected_slot(const ecs::World& w) {
  const auto* s = w.resource_ptr<SelectedSpell>();
  return s ? static_cast<std::uint8_t>(s->value) : 0;
}

std::vector<ecs::Entity> owned_projectiles(ecs::World& w, ecs::Entity player, std::uint8_t slot) {
  std::vector<ecs::Entity> out;
  for (auto p : ecs::query<OwnedProjectile>(w))
    if (p.projectile.owner == player && p.projectile.spell == slot) out.push_back(p.entity);
  // Sorting makes the result independent of the order in which the query visits entities.
  std::sort(out.begin(), out.end());
  return out;
}

void admit_casts(ecs::World& w, Review& r, ecs::Entity player, std::uint8_t slot, double real) {
  const auto* casts = w.resource_ptr<ecs::Messages<sim::SpellCast>>();
  // Returning here leaves the cursor where it was, so nothing is skipped.
  if (!casts) return;
  const auto* game = w.resource_ptr<app::Time<>>();
  const json::Value elapsed = game ? finite(game->elapsed_secs_f64()) : json::Value(nullptr);
  const std::uint32_t frame = w.resource<app::FrameCount>().value;
  for (const auto& c : casts->since(r.cast_cursor)) {
    if (c.caster != player || c.spell != slot) continue;
    // Counting comes before recording, so the first admitted cast gets review id 1.
    ++r.actual_casts;
    r.record(json::Object{{"caster", player.to_bits()}, {"direction", vec3(c.direction)},
                          {"elapsed_seconds", elapsed}, {"event", "actual-cast"}, {"frame", frame},
                          {"origin", vec3(c.origin)}, {"real_seconds", finite(real)},
                          {"review_cast_id", r.actual_casts}, {"slot", c.spell}});
  }
  // The cursor also moves past casts of other players and slots. Without this step the same cast
  // would be counted again next frame, and burst_passes, which wants exactly one, would fail.
  r.cast_cursor = casts->next_seq();
}

}  // namespace brindlemar::client::spell_motion_review
