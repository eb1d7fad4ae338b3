// The local bleeding review's observer, after each fixed step's clean-up: the live context, the
// enemy's one cast, the admission of the bleeding on the player, its persistence and its expiry
// against the fixed clock.
#include <spdlog/spdlog.h>

#include <cmath>

#include "client/base/app_state.hpp"
#include "client/dev/spell_lab/lab_state.hpp"
#include "client/dev/spell_lab/lab_text.hpp"
#include "client/dev/spell_lab/local_bleeding.hpp"
#include "client/dev/spell_lab/spell_queries.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

// Health and status are read together from one entity, so the admission health and the bleeding
// belong to the same step.
struct Watched {
  using Fields = ecs::Fields<const scene::Transform&, const sim::Health&, const sim::Team&, const sim::ClassKind&,
                             const sim::StatusEffects&, ecs::Has<LocalPlayer>, ecs::Has<sim::Respawning>>;
  const scene::Transform& transform;
  const sim::Health& health;
  const sim::Team& team;
  const sim::ClassKind& class_kind;
  const sim::StatusEffects& effects;
  bool local;
  bool respawning;
};

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// Infinite health is refused along with NaN, zero and negative values.
bool alive(const sim::Health& h) { return std::isfinite(h.current) && h.current > 0.0f; }

}  // namespace

// Follows the review through cast, admission, persistence and expiry, each step relying on flags
// set by the one before. Casts are handled before buffs, so a cast and the buff it causes may
// arrive in the same fixed step.
void observe_local_bleeding_review(ecs::World& world) {
  auto& review = world.resource<LocalBleedingReview>();
  auto& memory = world.resource<LabMemory>();
  // Both message streams are read before any early return, so a step that stops early still takes
  // its messages and leaves none to be mistaken for later ones.
  const auto casts = world.read_messages<sim::SpellCast>(memory.bleeding_cast);
  const auto buffs = world.read_messages<sim::BuffApplied>(memory.bleeding_buff);
  if (review.finished) return;
  auto players = ecs::query<Watched, ecs::With<sim::Player>>(world);
  auto player = players.get(review.player);
  if (!player) return review.fail("missing-local-actor");
  auto enemy = players.get(review.enemy);
  if (!enemy) return review.fail("missing-enemy-caster");
  // Checked on each step until the run finishes, not only at the cast: a death, a respawn, a
  // change of team or class, or a second local player fails the review.
  const bool live = player->local && !player->respawning && !enemy->local && !enemy->respawning &&
                    ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(world).count() == 1 &&
                    player->team == review.player_team && enemy->team == review.enemy_team &&
                    enemy->class_kind == sim::ClassKind::Healer && finite(player->transform.translation) &&
                    finite(enemy->transform.translation) && alive(player->health) && alive(enemy->health);
  if (!live) return review.fail("changed-or-invalid-live-context");

  const auto& fixed = world.resource<app::Time<app::Fixed>>();
  for (const auto& cast : casts) {
    // The player must stay passive, so any cast of theirs fails the review; casts by third parties
    // are ignored.
    if (cast.caster == review.player) {
      review.fail("unexpected-local-cast");
    } else if (cast.caster == review.enemy) {
      // Just one cast counts: the requested slot, after the request. A second one finds casts at 1
      // and fails, as does a cast from another slot.
      if (review.requested && cast.spell == review.slot && review.casts == 0) {
        ++review.casts;
        spdlog::info("spell-lab: local-bleeding actual SpellCast at{:.3f}s", fixed.elapsed_secs_f64());
      } else {
        review.fail("unexpected-enemy-cast");
      }
    }
  }
  const auto bleeding = review_bleeding(player->effects.active, review.enemy.to_bits(), review.slot);
  const std::uint64_t now = fixed.elapsed_ns;
  for (const auto& buff : buffs) {
    // Buffs from other casters, on other targets or from other slots say nothing about this
    // bleeding.
    if (buff.caster != review.enemy || buff.target != review.player || buff.spell != review.slot) continue;
    // The message alone is not enough: the effect must also be live on the player in this step,
    // after the one counted cast. A second matching message finds admitted_at set and fails.
    if (review.requested && review.casts == 1 && !review.admitted_at && bleeding) {
      review.admitted_at = now;
      // The pulse time is in the clock's nanoseconds, so the sum is an absolute moment: admitted
      // at 4000000000 with 6000000000 left gives 10000000000.
      review.effect_deadline = now + bleeding->pulse_remaining;
      // The persistence test compares later health with this value.
      review.admission_health = player->health.current;
      spdlog::info(
          "spell-lab: local-bleeding actual BuffApplied/status admitted at{:.3f}s hp={:.2f} remaining={:.3f}s "
          "source={}",
          fixed.elapsed_secs_f64(), player->health.current, bleeding->remaining, review.enemy);
    } else {
      review.fail("unproven-or-repeated-admission");
    }
  }
  if (!review.admitted_at) return;
  const double elapsed = now > *review.admitted_at ? static_cast<double>(now - *review.admitted_at) * 1e-9 : 0.0;
  if (bleeding) {
    // Needs both time and damage: at 3.0 s or later the bleeding is still live and health is below
    // its value at admission. Once set, the flag stays set.
    if (elapsed >= 3.0 && player->health.current < review.admission_health) review.persisted = true;
  } else if (now < review.effect_deadline) {
    review.fail("effect-cleared-before-its-observed-clock");
  } else if (review.persisted) {
    review.expired = true;
  }
  // Cutting off the fraction gives one sample line per whole second: 2.98 s still belongs to
  // second 2, and 3.01 s opens second 3.
  const auto second = static_cast<std::uint64_t>(elapsed);
  if (review.last_sample_second != second) {
    review.last_sample_second = second;
    spdlog::info(
        "spell-lab: local-bleeding sample elapsed={:.3f}s player={} pos={} hp={:.2f} actual_live={} persisted={} "
        "expired={}",
        elapsed, review.player, vec_text(player->transform.translation), player->health.current,
        bleeding ? fmt::format("Some(({}, {:.3f}))", bleeding->pulse_remaining, bleeding->remaining) : "None",
        review.persisted, review.expired);
  }
}

}  // namespace brindlemar::client::spell_lab
