// The healer matrix's ten captures: each stage once the lab clock reaches its moment, one per frame,
// with the view and the target's state checked and written into the capture object. A failed check
// is recorded and the capture still goes on: failures decide the verdict, never the evidence.
#include "client/dev/spell_lab/matrix_capture.hpp"

#include <spdlog/spdlog.h>

#include <cmath>

#include "client/dev/evidence/capture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/runes/rune_review/json_forms.hpp"
#include "client/dev/spell_lab/spell_queries.hpp"
#include "engine/ecs/commands.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;
namespace json = core::json;

namespace {

// The base maximum plus the largest capacity of `kind` whose remaining time is above zero.
float with_capacity(float base, const std::vector<sim::ActiveEffect>& active, sim::StatusEffectKind kind) {
  // Capacities do not add up: a base of 100 with live amounts 20 and 35 gives 135. Starting from
  // zero means that no matching effect leaves the base unchanged.
  float largest = 0.0f;
  for (const sim::ActiveEffect& e : active) {
    // Written as a negated comparison so that a NaN time is skipped as well.
    if (!(e.remaining > 0.0f) || e.effect.kind() != kind) continue;
    float amount = 0.0f;
    if (const auto* h = e.effect.get_if<sim::StatusEffect::HealthCapacity>()) amount = h->amount;
    if (const auto* p = e.effect.get_if<sim::StatusEffect::PowerCapacity>()) amount = p->amount;
    if (amount > largest) largest = amount;
  }
  return base + largest;
}

json::Value pair_json(float a, float b) { return json::Array{a, b}; }

}  // namespace

json::Value vec3_json(Vec3 v) { return json::Array{v.x, v.y, v.z}; }

json::Value active_effects_json(const std::vector<sim::ActiveEffect>& active) {
  json::Array out;
  for (const sim::ActiveEffect& a : active) {
    // Left at its default when the effect has no source, so the "source" key is still written.
    json::Value source;
    if (a.source)
      source = json::Object{{"element", a.source->element},
                            {"owner", a.source->owner},
                            {"rune_reference", a.source->rune_reference ? json::Value(*a.source->rune_reference)
                                                                        : json::Value()},
                            {"spell", a.source->spell}};
    out.push_back(json::Object{{"effect", rune_review::status_effect_json(a.effect)},
                               {"pulse_elapsed", a.pulse_elapsed},
                               {"pulse_remaining", a.pulse_remaining},
                               {"remaining", a.remaining},
                               {"source", std::move(source)}});
  }
  return out;
}

// Gathers what view_settled and target_behind judge, read from the live window and camera and not
// from the stage table, so a setting that did not take effect shows up.
std::optional<MatrixView> MatrixCapture::view() {
  const auto* window = windows.single();
  auto camera = cameras.single();
  if (!window || !camera) return std::nullopt;
  MatrixView v;
  v.logical = Vec2(window->width(), window->height());
  v.physical = window->physical_size();
  v.device_scale = window->scale_factor();
  v.ui_scale = scale->value;
  // A camera without an ambient light reads as 0, which matches no stage; the lowest in the table
  // is 16.
  v.ambient = camera->ambient ? camera->ambient->brightness : 0.0f;
  for (const render::DirectionalLight& light : lights) v.illuminance.push_back(light.illuminance);
  // The global transform is split into translation and rotation, giving the camera's world pose.
  const scene::Transform pose = camera->transform.to_transform();
  v.camera_position = pose.translation;
  v.camera_rotation = pose.rotation;
  v.yaw = look->yaw;
  v.pitch = look->pitch;
  return v;
}

void add_view_keys(json::Object& out, const MatrixView& view) {
  json::Array lux;
  for (float l : view.illuminance) lux.emplace_back(l);
  out.set("window_logical", pair_json(view.logical.x, view.logical.y));
  out.set("window_physical", json::Array{view.physical.x, view.physical.y});
  out.set("device_scale", view.device_scale);
  out.set("ui_scale", view.ui_scale);
  out.set("ambient", view.ambient);
  out.set("illuminance", std::move(lux));
  out.set("look", pair_json(view.yaw, view.pitch));
  out.set("camera_position", vec3_json(view.camera_position));
  // Written x, y, z, w, while MatrixView's initialiser lists w first; a reader of the JSON must
  // not swap the two orders.
  const Quat q = view.camera_rotation;
  out.set("camera_rotation", json::Array{q.x, q.y, q.z, q.w});
}

// Takes at most one capture per run. `requested` is both the count and the index of the next
// stage, so stages go strictly in table order. If the clock reads 28.1 with six taken, this run
// captures narrow-scale2 and the next one offscreen.
void capture_healer_matrix(ecs::Commands commands, ecs::Res<LabClock> clock, ecs::ResMut<HealerMatrix> matrix,
                           MatrixCapture capture) {
  // The bound on `requested` also protects the table lookup below.
  if (!matrix.read().ready || matrix.read().finished || matrix.read().requested >= kMatrixStages) return;
  const std::size_t i = matrix.read().requested;
  const MatrixStage& stage = kMatrixStageTable[i];
  const float t = clock->elapsed;
  if (t < stage.at) return;

  const auto view = capture.view();
  auto target = capture.actors.get(matrix.read().target);
  // Returns without advancing `requested`, so the same stage is tried again on the next run, but
  // the failure stays recorded.
  if (!view || !target) return matrix->fail("matrix capture lacks actual window/camera/target");
  // No return here: the image is still wanted. Since a later text replaces an earlier one, a state
  // failure below would overwrite this message.
  if (!view_settled(*view, stage)) matrix->fail(fmt::format("unsettled matrix capture stage {}", stage.name));

  const auto& effects = target->effects.active;
  const Vec3 target_at = target->transform.translation();
  // The effective maximum, buffs included. It goes into both the stage check and the "hp" pair, so
  // the recorded numbers are those that were judged.
  const float hp_max = with_capacity(target->health.max, effects, sim::StatusEffectKind::HealthCapacity);
  const float pp_max = with_capacity(target->power.max, effects, sim::StatusEffectKind::PowerCapacity);
  const bool state = stage_state_met(i, *matrix, MatrixTarget{target->health.current, hp_max, target->respawning, &effects});
  // Only stage 7 needs the target behind the camera; for the other stages this is true without a
  // test, and so is their "offscreen_matches".
  const bool offscreen = i != kOffscreenStage || target_behind(*view, target_at);
  if (!state || !offscreen) matrix->fail(fmt::format("matrix actual state/view does not satisfy capture {}", stage.name));

  const HealerMatrix& m = matrix.read();
  const auto path = review::capture_path(m.dir, static_cast<unsigned>(i), stage.name);
  // Looked up apart from the actor row, so a target without a class still gets its capture, with
  // an empty "target_class".
  const auto* target_class = capture.classes.get(m.target);
  json::Object object{
      {"stage", stage.name},
      {"at", t},
      {"path", path.string()},
      {"real_seconds", capture.real_time->elapsed_secs_f64() - m.started_real},
      {"caster_entity", m.caster.to_bits()},
      {"target_entity", m.target.to_bits()},
      {"target_class", target_class ? json::Value(sim::name_of(*target_class)) : json::Value()},
      {"target_team", sim::name_of(target->team)},
      {"target_effects", active_effects_json(effects)},
      {"vfx", m.support_review ? vfx::to_json(capture.vfx.snapshot()) : json::Value()},
      {"pose_matches_look", pose_matches_look(*view)},
      {"stage_state_matches", state},
      {"offscreen_matches", offscreen},
      {"target_position", vec3_json(target_at)},
      {"hp", pair_json(target->health.current, hp_max)},
      {"pp", pair_json(target->power.current, pp_max)},
      {"respawning", target->respawning},
      {"visual_card_visibility", "manual screenshot review; production clipping/exclusions unchanged"},
  };
  for (std::size_t f = 0; f < kMatrixBuffs; ++f) object["live_families"].push_back(matrix_live(effects, f));
  add_view_keys(object, *view);
  // Logged before the move below, which gives up the object's contents.
  spdlog::info("healer-matrix: capture {}", json::write(object));
  matrix->captures.emplace_back(std::move(object));
  review::request_capture(commands, path);
  // Counts the request, not a finished file; whether the images are complete on disk is a separate
  // question, answered by HealerMatrix::saved.
  ++matrix->requested;
}

}  // namespace brindlemar::client::spell_lab
