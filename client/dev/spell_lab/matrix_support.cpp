// The support matrix sidecar: two captures of the authored support looks of prayer_i and bless_i on
// the target's body while the buffs live, each inside its 0.8 s window and under the bright view.
#include <spdlog/spdlog.h>

#include <cmath>

#include "client/dev/evidence/capture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/spell_lab/matrix_capture.hpp"
#include "client/dev/spell_lab/support_matrix.hpp"
#include "engine/base/log.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/render/screenshot.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;
namespace json = core::json;

namespace {

// These are the values the driver holds before 24.5, so a support capture cannot pass once the
// narrow, dark stages begin.
bool bright_normal_view(const MatrixView& v) {
  return std::abs(v.logical.x - 1280.0f) <= 1.0f && std::abs(v.logical.y - 720.0f) <= 1.0f && v.ui_scale == 1.0f &&
         v.ambient == 700.0f && !v.illuminance.empty() &&
         std::all_of(v.illuminance.begin(), v.illuminance.end(), [](float lux) { return lux == 20000.0f; }) &&
         pose_matches_look(v);
}

// Marks the callback of support capture `n` once the engine has the image.
struct SupportSaved {
  // Row index fixed at request time, because the counter has moved on by the time the image
  // arrives.
  std::size_t n;
  void operator()(ecs::Trigger<render::ScreenshotCaptured>, std::optional<ecs::ResMut<HealerMatrix>> matrix) const {
    // The callback runs later, so the matrix or its support review may no longer be there; then
    // there is nothing to mark.
    if (!matrix || !matrix->read().support_review) return;
    if (n >= (*matrix)->support_review->saved_callbacks.size()) {
      ENGINE_ERROR("healer-matrix: support capture callback {} has no row", n);
      return;
    }
    (*matrix)->support_review->saved_callbacks[n] = true;
  }
};

}  // namespace

void capture_matrix_support(ecs::Commands commands, ecs::Res<LabClock> clock, ecs::ResMut<HealerMatrix> matrix,
                            MatrixCapture capture, ecs::Res<LoadedContent> content) {
  const HealerMatrix& m = matrix.read();
  // The requested count doubles as the index of the next row, so stopping above 1 also keeps the
  // table lookup in range.
  if (!m.ready || m.finished || m.failure || !m.support_review || m.support_review->requested > 1) return;
  const std::size_t n = m.support_review->requested;
  const SupportCaptureRow& row = kSupportCaptures[n];
  const float t = clock->elapsed;
  if (t < row.at) return;
  // Bounds the silent waits further down: if no single matching scene appears within the window,
  // the run fails here. A row at 5.0 with the 0.8 second window fails once the clock passes 5.8.
  if (t > row.at + kSupportWindow) return matrix->fail(fmt::format("missed live Support matrix capture window {}", row.file));

  const auto view = capture.view();
  auto caster = capture.actors.get(m.caster);
  auto target = capture.actors.get(m.target);
  // From here on, missing actors, window or camera fail at once and do not wait for a later frame.
  if (!view || !caster || !target) return matrix->fail("Support matrix capture lacks actual actors/window/camera");
  const auto* caster_class = capture.classes.get(m.caster);
  const auto* target_class = capture.classes.get(m.target);
  if (!caster_class || !target_class) return matrix->fail("Support matrix actor classes missing");

  const data::ClassDef* healer = nullptr;
  // Takes the first class of the Healer kind. The authored spell found in it supplies the expected
  // look and lifetime.
  for (const data::ClassDef& c : content->content.classes)
    if (c.kind == sim::ClassKind::Healer) {
      healer = &c;
      break;
    }
  const std::size_t slot = m.slots[row.spell];
  if (!healer || slot >= healer->spells.size()) return matrix->fail("Support matrix authored spell missing");
  const data::SpellDef& spell = healer->spells[slot];

  vfx::VfxSnapshot snapshot = capture.vfx.snapshot();
  // Compares the renderer's actual profile with the one this review was set up for, so a picture
  // cannot be recorded under the wrong profile name.
  if (snapshot.support_fidelity != m.support_review->profile || !snapshot.soft_glow_review_enabled)
    return matrix->fail("Support matrix renderer profile/G1 mismatch");
  const auto& effects = target->effects.active;
  const vfx::VfxSceneObservation* matching = nullptr;
  std::size_t matches = 0;
  // Counts all the matches and does not stop at the first, because two fitting scenes would leave
  // it unclear which one the picture shows. A truncated list could hide a second match, so it
  // waits as well.
  for (const vfx::VfxSceneObservation& scene : snapshot.scenes)
    if (support_scene_filter(scene, row.spell, m, effects, spell)) {
      matching = &scene;
      ++matches;
    }
  // A scene that has not settled yet, or a duplicate look, waits for a later frame.
  if (snapshot.scenes_truncated || matches != 1) return;

  // Tested only after a single scene has matched, so a wrong class, team, life state or view is
  // now a failure and not a reason to wait.
  const bool actors = *caster_class == sim::ClassKind::Healer && *target_class == sim::ClassKind::Wizard &&
                      caster->team == m.team && target->team == caster->team && !caster->respawning &&
                      !target->respawning && caster->health.current > 0.0f && target->health.current > 0.0f;
  if (!actors || !bright_normal_view(*view))
    return matrix->fail(fmt::format("Support matrix actors/view unsettled at {}", row.file));
  // Age is measured from the cast the observer saw, not from the request. A cast at 5.0 captured
  // at 5.5 has an age of 0.5, which must not exceed the spell's lifetime.
  const float cast_age = t - *m.cast_at[row.spell];
  if (!std::isfinite(cast_age) || cast_age < 0.0f || cast_age > spell.lifetime)
    return matrix->fail("Support matrix capture is outside its actual cast lifetime");

  const auto path = m.dir / row.file;
  // The record is built in the same run as the request and describes the simulation at that time.
  // pose_matches_look can be written as true because bright_normal_view has already required it.
  json::Object object{
      {"stage", row.file},
      {"path", path.string()},
      {"spell", spell.id},
      {"spell_index", row.spell},
      {"slot", slot},
      {"at", t},
      {"real_seconds", capture.real_time->elapsed_secs_f64() - m.started_real},
      {"actual_cast_at", *m.cast_at[row.spell]},
      {"cast_age_seconds", cast_age},
      {"actual_casts", m.casts[row.spell]},
      {"buff_admitted", m.buff_admissions[row.spell]},
      {"matching_scene", matching->entity.to_bits()},
      {"caster_entity", m.caster.to_bits()},
      {"target_entity", m.target.to_bits()},
      {"caster_class", sim::name_of(*caster_class)},
      {"target_class", sim::name_of(*target_class)},
      {"caster_team", sim::name_of(caster->team)},
      {"target_team", sim::name_of(target->team)},
      {"caster_position", vec3_json(caster->transform.translation())},
      {"target_position", vec3_json(target->transform.translation())},
      {"target_effects", active_effects_json(effects)},
      {"hp", json::Array{target->health.current, target->health.maximum(&target->effects)}},
      {"pp", json::Array{target->power.current, target->power.maximum(&target->effects)}},
      {"respawning", target->respawning},
      {"pose_matches_look", true},
      {"stage_state_matches", true},
      {"vfx", vfx::to_json(snapshot)},
      {"visual_approval", false},
      {"body_visibility", "manual original screenshot review; no pixel occlusion metric"},
  };
  add_view_keys(object, *view);
  spdlog::info("healer-matrix: support capture {} at {:.3f} scene={}", row.file, t, matching->entity);
  matrix->support_review->observations.emplace_back(std::move(object));
  // Raised after row and n were taken, so the callback still marks this capture and the next call
  // moves to the next row. saved() expects the request and observation counts to agree at two.
  ++matrix->support_review->requested;
  // The image is delivered later, so success is known only from the callback and the file on disk.
  review::request_capture(commands, path, SupportSaved{n});
}

}  // namespace brindlemar::client::spell_lab
