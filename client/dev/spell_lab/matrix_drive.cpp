// The healer matrix's driver, in the lab chain after the steering: scene readiness and the initial
// partial health, the lab clock, the six real casts in order, the target's sway and its two explicit
// health inputs, the presentation stages, and the verdict with the result file and the exit.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/spell_lab/healer_matrix.hpp"
#include "client/dev/spell_lab/hold.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/scene_readiness.hpp"
#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/base/log.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "engine/window/window.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

// Row for the casting actor. The spell book is only read, while the intent is writable, because
// select_and_request asks for each cast through that component.
struct MatrixCaster {
  using Fields = ecs::Fields<const sim::SpellBook&, sim::CastIntent&>;
  const sim::SpellBook& book;
  ecs::Mut<sim::CastIntent> intent;
};

// Row for the target. The members declared as pointers in Fields are optional components, so code
// here tests last_combat and intent before writing through them.
struct MatrixTargetRow {
  using Fields = ecs::Fields<sim::Health&, sim::LastCombat*, const scene::Transform&, sim::MoveIntent*,
                             const sim::StatusEffects*, ecs::Has<sim::Respawning>>;
  ecs::Mut<sim::Health> health;
  ecs::Mut<sim::LastCombat> last_combat;
  const scene::Transform& transform;
  ecs::Mut<sim::MoveIntent> intent;
  const sim::StatusEffects* effects;
  bool respawning;
};

// Times are lab seconds counted from scene readiness. Steering ends at the same instant the narrow
// view begins.
constexpr float kSwayUntil = 24.5f;
constexpr float kPartialAt = 21.0f;
// The run can end early from 34.0 on, which leaves three lab seconds for the death to be observed.
constexpr float kLethalAt = 31.0f;
// Narrow lasts to the end of the run; the dark lighting covers only 24.5 up to 26.5, where the
// doubled UI scale takes over.
constexpr float kNarrowFrom = 24.5f;
constexpr float kScale2From = 26.5f;
constexpr float kTurnedFrom = 27.5f, kTurnedUntil = 29.0f;

// Refuses NaN, infinities, zero, negative and subnormal values.
bool normal_positive(float x) { return std::isfinite(x) && x > 0.0f && std::isnormal(x); }

// The first frame after two ready ones: the explicit initial partial health, and the clock restarts.
void become_ready(ecs::World& world, HealerMatrix& matrix) {
  auto target = ecs::query<MatrixTargetRow>(world).get(matrix.target);
  // A missing target is no failure here: ready stays false, so the driver tries again on a later
  // frame.
  if (!target) return;
  const sim::Health& h = target->health.read();
  // The effect list must exist and be empty, so the run starts from a body without buffs and each
  // later effect can be tied to a requested cast.
  const bool valid = std::isfinite(h.current) && normal_positive(h.max) && target->effects &&
                     target->effects->active.empty();
  if (!valid) return matrix.fail("invalid initial target health/status");
  const float maximum = h.maximum(target->effects);
  // Leaves the target alive but below its maximum, the condition stage_state_met sets for stage 0.
  target->health->current = 0.4f * maximum;
  if (target->last_combat) target->last_combat->value = 0.0f;
  matrix.ready = true;
  // Cast times and stage times count from here, so time spent loading does not use up the
  // schedule.
  world.resource<LabClock>().elapsed = 0.0f;
  spdlog::info("healer-matrix: scene-ready; explicit initial QA partialHP {:.3f}/{:.3f}; no effect injection",
               0.4f * maximum, maximum);
}

// Keeps the selected slot on the first family not yet seen cast and fires it once when its time
// comes. The observer raises matrix.casts, which moves the selection on.
void select_and_request(ecs::World& world, HealerMatrix& matrix, float t) {
  auto caster = ecs::query<MatrixCaster>(world).get(matrix.caster);
  if (!caster) return matrix.fail("matrix local caster missing");
  std::size_t reached = 0;
  // Only the buff times are counted, so i can reach kMatrixBuffs at most. With three times reached
  // and only the first two families cast, i stops at 2; with all the buffs cast, it rests on the
  // spell after them.
  for (std::size_t f = 0; f < kMatrixBuffs; ++f) reached += t >= kMatrixCastTimes[f] ? 1 : 0;
  // A family is selected once every one before it was seen cast: a refused cast holds the selection,
  // so no later family is requested.
  std::size_t i = 0;
  while (i < reached && matrix.casts[i] != 0) ++i;
  const std::size_t slot = matrix.slots[i];
  world.resource<SelectedSpell>().value = slot;
  // The bounds test must come first, since the second operand indexes the book. This runs before
  // the time test, so an unusable spell fails as soon as it is selected.
  if (slot >= caster->book.spells.size() ||
      caster->book.spells[slot].delivery.get_if<sim::SpellDelivery::Unavailable>())
    return matrix.fail("matrix spell is unavailable");
  // A spell can be selected before it is due, so its own time is tested here. cast_requested
  // limits each family to one request, and an earlier failure stops further requests.
  if (t < kMatrixCastTimes[i] || matrix.cast_requested[i] || matrix.failure) return;
  matrix.cast_requested[i] = true;
  caster->intent->slot = static_cast<std::uint8_t>(slot);
  caster->intent->fire = true;
  spdlog::info("healer-matrix: request {} slot{} t={:.3f} via normal CastIntent", kMatrixSpellNames[i], slot + 1, t);
}

void move_target(ecs::World& world, HealerMatrix& matrix, float t) {
  auto target = ecs::query<MatrixTargetRow>(world).get(matrix.target);
  if (!target) return matrix.fail("matrix target missing");
  // The zero wish is written too, so a respawning target, or one past the sway, does not keep its
  // last direction.
  Vec3 wish(0.0f);
  if (!target->respawning && t < kSwayUntil) {
    // The goal swings 0.65 either side of the post at 0.8 radians per second, about 7.9 seconds a
    // cycle. At t=1 it lies about 0.47 beyond the post.
    const float goal = world.resource<DummyPost>().position.z + 0.65f * std::sin(0.8f * t);
    const float d = goal - target->transform.translation.z;
    // Inside the 0.05 dead band the wish stays zero, which avoids flipping direction around the
    // goal. Outside it only the sign of d matters, not its size.
    if (std::abs(d) > 0.05f) wish = Vec3(0.0f, 0.0f, 0.12f * (d > 0.0f ? 1.0f : -1.0f));
  }
  if (target->intent) target->intent->wish_dir = wish;
  if (t >= kPartialAt && !matrix.partial_reset) {
    // The maximum includes the live buffs. At the expected 24 this sets 9.6, and the observer
    // later wants a heal of exactly the missing 14.4.
    const float maximum = target->health.read().maximum(target->effects);
    target->health->current = 0.4f * maximum;
    if (target->last_combat) target->last_combat->value = 0.0f;
    matrix.partial_health = 0.4f * maximum;
    matrix.partial_reset = true;
    spdlog::info("healer-matrix: explicit QA partialHP reset t={:.3f} {:.3f}/{:.3f}", t, matrix.partial_health,
                 maximum);
  }
  if (t >= kLethalAt && !matrix.lethal) {
    target->health->current = 0.0f;
    // The observer counts the cleared effects as the expected death only when this flag is set.
    matrix.lethal = true;
    spdlog::info("healer-matrix: explicit QA lethalHP input t={:.3f}; ordinary death clears actual effects", t);
  }
}

// Applies the view for time t on every driven frame, writing a value only where it differs from
// the wanted one.
void set_stage_view(ecs::World& world, HealerMatrix& matrix, float t) {
  const bool narrow = t >= kNarrowFrom;
  const bool dark = t >= kNarrowFrom && t < kScale2From;
  const Vec2 wanted = narrow ? Vec2(800.0f, 600.0f) : Vec2(1280.0f, 720.0f);
  for (auto window : ecs::query<window::Window&, ecs::With<window::PrimaryWindow>>(world)) {
    const auto& r = window.read().resolution;
    if (std::abs(r.width() - wanted.x) > 1.0f || std::abs(r.height() - wanted.y) > 1.0f) {
      const float scale = r.scale_factor();
      // The wanted size is logical, so it is multiplied by the scale factor: 800 by 600 at a
      // factor of 1.5 becomes 1200 by 900 physical pixels.
      window->resolution.set_physical_resolution(static_cast<std::uint32_t>(std::lround(wanted.x * scale)),
                                                 static_cast<std::uint32_t>(std::lround(wanted.y * scale)));
    }
  }
  const float ui = t >= kScale2From ? 2.0f : 1.0f;
  if (auto* scale = world.resource_ptr<engine::ui::UiScale>()) {
    if (scale->value != ui) scale->value = ui;
  } else {
    world.insert_resource(engine::ui::UiScale{ui});
  }
  for (auto ambient : ecs::query<render::AmbientLight&>(world))
    if (ambient.read().brightness != (dark ? 16.0f : 700.0f)) ambient->brightness = dark ? 16.0f : 700.0f;
  for (auto light : ecs::query<render::DirectionalLight&>(world))
    if (light.read().illuminance != (dark ? 400.0f : 20000.0f)) light->illuminance = dark ? 400.0f : 20000.0f;

  if (!narrow) return;
  // Checked on every frame from 24.5 on, so a second cast during the view stages fails the run as
  // well.
  const bool proven = std::all_of(matrix.casts.begin(), matrix.casts.end(), [](std::uint8_t n) { return n == 1; }) &&
                      matrix.transfer_healed_full &&
                      std::all_of(matrix.buff_admissions.begin(), matrix.buff_admissions.end(), [](bool b) { return b; });
  if (!proven) return matrix.fail("view stage reached before real casts/healing completed");
  const bool turned = t >= kTurnedFrom && t < kTurnedUntil;
  // The offset is relative to the yaw already in LookState: half a turn inside the turned window,
  // otherwise 0.35 radians, about 20 degrees.
  world.resource<LookState>().yaw += turned ? std::numbers::pi_v<float> : 0.35f;
}

// Setting finished first stops the driver and the observer from doing further work. An unsaved
// result exits with an error even if the checks passed.
void finish(ecs::World& world, HealerMatrix& matrix, float t, double real) {
  matrix.finished = true;
  const core::json::Value result = matrix.result(t, real);
  const bool passed = matrix.passed();
  if (const auto error =
          review::write_result(matrix.dir, kMatrixResult, core::json::write(result, {.pretty = true}) + "\n")) {
    ENGINE_ERROR("healer-matrix: cannot save receipt: {}", *error);
    world.write_message(app::AppExit::error(1));
    return;
  }
  spdlog::info("healer-matrix: result {}", core::json::write(result));
  world.write_message(review::exit_for(passed));
}

}  // namespace

void drive_healer_matrix(ecs::World& world) {
  auto* matrix = world.resource_ptr<HealerMatrix>();
  if (!matrix || matrix->finished) return;
  auto& clock = world.resource<LabClock>();
  if (!matrix->ready) {
    // Readiness must hold on consecutive frames: a held match or one unready frame resets the
    // count. The cap at 255 keeps the byte from wrapping to zero.
    if (match_held(world)) matrix->ready_frames = 0;
    else matrix->ready_frames = scenes_ready(world) ? static_cast<std::uint8_t>(std::min(matrix->ready_frames + 1, 255)) : 0;
    if (matrix->ready_frames >= 2) become_ready(world, *matrix);
  } else {
    clock.elapsed += world.resource<app::Time<>>().delta_secs();
    const float t = clock.elapsed;
    select_and_request(world, *matrix, t);
    move_target(world, *matrix, t);
    set_stage_view(world, *matrix, t);
  }
  // Worked out before readiness too, so scenes that never load still end the run after 120 real
  // seconds.
  const double real = world.resource<app::Time<app::Real>>().elapsed_secs_f64() - matrix->started_real;
  const float t = clock.elapsed;
  // A failure does not stop the run by itself; one of these limits does. The order of the tests
  // keeps saved() from opening files before 34.0.
  if (real >= 120.0 || t >= 35.0f || (t >= 34.0f && matrix->saved())) finish(world, *matrix, t, real);
}

}  // namespace brindlemar::client::spell_lab
