// The healer matrix's state: its failures, the saved-evidence test, the verdict, the result object
// and the view and target checks every capture makes.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "client/dev/evidence/png_check.hpp"
#include "client/dev/spell_lab/evidence_paths.hpp"
#include "client/dev/spell_lab/healer_matrix.hpp"
#include "client/dev/spell_lab/spell_queries.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client::spell_lab {

namespace json = core::json;

namespace {

// An empty range yields true, so callers that need entries must test for them separately.
bool all(const auto& flags) {
  return std::all_of(flags.begin(), flags.end(), [](bool b) { return b; });
}

json::Value array_of(const auto& values) {
  json::Array out;
  for (const auto& v : values) out.emplace_back(v);
  return out;
}

bool finite(engine::Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool all_five_live(const std::vector<sim::ActiveEffect>& effects) {
  for (std::size_t f = 0; f < kMatrixBuffs; ++f)
    if (!matrix_live(effects, f)) return false;
  return true;
}

}  // namespace

// Keeps the latest reason, not the first, and warns only when the text changes, so a check failing
// on every frame logs once. Nothing here clears a failure, and any failure makes passed() false.
void HealerMatrix::fail(std::string_view text) {
  if (failure != text) ENGINE_WARN("healer-matrix: failure {}", text);
  failure = std::string(text);
}

bool HealerMatrix::saved() const {
  // Tested before the files, so none is opened until all the stages have been requested.
  if (requested != kMatrixStages) return false;
  std::vector<std::string_view> names;
  for (const MatrixStage& s : kMatrixStageTable) names.push_back(s.name);
  for (const std::string& file : capture_files(names))
    if (!review::complete_png(dir / file)) return false;
  // Without the optional support review the stage files alone decide. With it, requests,
  // observations, callbacks and finished files must each account for both captures.
  if (!support_review) return true;
  const MatrixSupportReview& s = *support_review;
  return s.requested == 2 && s.observations.size() == 2 && all(s.saved_callbacks) &&
         MatrixSupportReview::saved_count(dir) == 2;
}

// Each flag is set by the driver or the observer as the run goes on. The cast count must be
// exactly one, so a repeated cast fails like a missing one. saved() comes last, so the files are
// read only when the rest holds.
bool HealerMatrix::passed() const {
  return !failure && ready && all(cast_requested) &&
         std::all_of(casts.begin(), casts.end(), [](std::uint8_t n) { return n == 1; }) && all(buff_admissions) &&
         partial_reset && transfer_healed_full && five_persisted && lethal && death_cleared &&
         (!support_review || support_review->requested == 2) && saved();
}

// Calls passed() and saved() afresh, so the record reflects the files as they are at this moment.
// The failure is null when there was none, and visual_approval is fixed at false because a passing
// run does not judge the pictures.
json::Value HealerMatrix::result(double lab_seconds, double real_seconds) const {
  return json::Object{
      {"schema", "brindlemar.healer-sight-matrix.v1"},
      {"passed", passed()},
      {"visual_approval", false},
      {"virtual_seconds", lab_seconds},
      {"real_seconds", real_seconds},
      {"failure", failure ? json::Value(*failure) : json::Value()},
      {"casts", array_of(casts)},
      {"buff_admissions", array_of(buff_admissions)},
      {"five_persisted", five_persisted},
      {"transfer_healed_full", transfer_healed_full},
      {"death_cleared", death_cleared},
      {"requested_captures", requested},
      {"saved_captures", saved()},
      {"observations", captures},
      {"support_review", support_review ? support_review->result(dir) : json::Value()},
      {"qa_inputs", "initial/21s partial HP;31s lethal HP;window/UiScale/light/yaw stages;normal lab isolation"},
      {"limits", "saved PNG header/tail guard; external CRC/scanline and manual card visibility review required"},
  };
}

// Counts files on disk, independently of the callbacks. A callback can have arrived while its file
// is still incomplete.
std::size_t MatrixSupportReview::saved_count(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for (const SupportCaptureRow& row : kSupportCaptures) n += review::complete_png(dir / row.file) ? 1 : 0;
  return n;
}

json::Value MatrixSupportReview::result(const std::filesystem::path& dir) const {
  return json::Object{
      {"profile", profile},
      {"requested_captures", requested},
      {"saved_callbacks", array_of(saved_callbacks)},
      {"saved_complete_pngs", saved_count(dir)},
      {"observations", observations},
      {"limits",
       "two bright transient body views; no added casts, dark transient comparison, pixel occlusion metric or "
       "reference-fidelity approval"},
  };
}

// Both vectors point backwards from the camera, which looks along its negative Z axis. With yaw
// and pitch at zero, look is (0, 0, 1), the same as back for an identity rotation. A dot product
// above 0.999 allows about 2.6 degrees of difference.
bool pose_matches_look(const MatrixView& view) {
  if (!finite(view.camera_position)) return false;
  const engine::Vec3 back = view.camera_rotation * engine::Vec3(0.0f, 0.0f, 1.0f);
  const engine::Vec3 look(std::cos(view.pitch) * std::sin(view.yaw), -std::sin(view.pitch),
                          std::cos(view.pitch) * std::cos(view.yaw));
  return glm::dot(back, look) > 0.999f;
}

bool view_settled(const MatrixView& view, const MatrixStage& stage) {
  // One logical pixel of slack absorbs the rounding to whole physical pixels.
  const bool size = std::abs(view.logical.x - stage.width) <= 1.0f && std::abs(view.logical.y - stage.height) <= 1.0f;
  // The empty test is needed because all_of is true for an empty list, so a scene without
  // directional lights would otherwise pass.
  const bool lights = !view.illuminance.empty() &&
                      std::all_of(view.illuminance.begin(), view.illuminance.end(),
                                  [&](float lux) { return lux == stage.illuminance; });
  // Scale and light are compared exactly, which works because the driver assigns fixed values and
  // does not ease towards them.
  return size && view.ui_scale == stage.ui_scale && view.ambient == stage.ambient && lights && pose_matches_look(view);
}

bool target_behind(const MatrixView& view, engine::Vec3 target) {
  // Aims 0.6 above the target's origin. From an identity camera at the origin, a target at z=5
  // gives a positive product with back and so lies behind.
  const engine::Vec3 d = target + engine::Vec3(0.0f, 0.6f, 0.0f) - view.camera_position;
  const float length = glm::length(d);
  // A zero or non-finite distance gives a zero direction, whose product is 0, so the answer is
  // false.
  const engine::Vec3 dir = std::isfinite(length) && length > 0.0f ? d / length : engine::Vec3(0.0f);
  const engine::Vec3 back = view.camera_rotation * engine::Vec3(0.0f, 0.0f, 1.0f);
  return glm::dot(dir, back) > 0.0f;
}

// Says whether the simulation is in the state a given capture is meant to show. It combines what
// is true now with flags from the observer, so a passing resemblance in live values is not enough.
bool stage_state_met(std::size_t index, const HealerMatrix& matrix, const MatrixTarget& target) {
  // Static, so the reference below stays valid when the target has no effects component.
  static const std::vector<sim::ActiveEffect> kNone;
  const auto& effects = target.effects ? *target.effects : kNone;
  const auto near = [&](float value) { return std::abs(target.health - value) <= 0.01f; };
  switch (index) {
    case 0:
      return !target.respawning && effects.empty() && target.health > 0.0f && target.health < target.health_max;
    case 1:
      // The first buff must be live and the other families absent, so this picture has to be taken
      // before the second buff lands.
      if (!matrix.buff_admissions[0] || !matrix_live(effects, 0)) return false;
      for (std::size_t f = 1; f < kMatrixBuffs; ++f)
        if (matrix_live(effects, f)) return false;
      return true;
    case 2:
      return all_five_live(effects) && matrix.five_persisted;
    case 3:
      return all_five_live(effects) && matrix.partial_reset && near(9.6f);
    case 9:
      // Holds only after the lethal input, once the observer has seen the effects gone.
      return target.respawning && target.health <= 0.0f && effects.empty() && matrix.death_cleared;
    default:
      // Covers indices 4 to 8: the buffs still live and health back at 24 after the heal. An index
      // past the table is refused.
      return index < kMatrixStages && all_five_live(effects) && matrix.transfer_healed_full && near(24.0f);
  }
}

}  // namespace brindlemar::client::spell_lab
