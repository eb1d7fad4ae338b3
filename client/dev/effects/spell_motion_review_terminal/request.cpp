// One terminal capture: the screenshot of the tracked camera's view and its request and callback
// lines. The callback checks the image size the evidence promises.
#include <fmt/format.h>

#include "client/camera/camera.hpp"
#include "client/camera/intents.hpp"
#include "client/effects/spell_motion/motion_mode.hpp"
#include "client/dev/effects/spell_motion_review/lineage.hpp"
#include "client/dev/effects/spell_motion_review/pose.hpp"
#include "client/dev/effects/spell_motion_review/save.hpp"
#include "client/dev/effects/spell_motion_review_terminal/terminal.hpp"
#include "client/effects/vfx_cue_fade/ledger.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/screenshot.hpp"

namespace brindlemar::client::spell_motion_review::terminal {

namespace json = core::json;
using namespace engine;

// Ties one screenshot to its evidence: the index taken from r.frames names the file, the phase and
// the callback, and the closing push_back moves it on for the next capture. The caller decides
// whether a phase is due; nothing here checks the age.
void request(ecs::World& w, Review& r, Terminal& t, json::Value phase, double real) {
  const auto camera = single_player_camera(w);
  // Checked before anything is spawned or recorded, so a failed request leaves no screenshot
  // entity and uses up no index.
  if (!camera) {
    r.failure = "No unique tracked camera";
    return;
  }
  const std::uint64_t index = r.frames.size();
  const auto path = shot_path(r.shot_dir, index);
  const bool soft = w.contains_resource<vfx::cue_fade::CueFadeReview>();
  const ecs::Entity shot = w.spawn(render::Screenshot::primary_window());
  const std::uint32_t frame = w.resource<app::FrameCount>().value;
  const auto* virt = w.resource_ptr<app::Time<>>();
  const auto* fixed = w.resource_ptr<app::Time<app::Fixed>>();
  json::Array descendants;
  // These are the ids gathered while the cue lived, so the after-expiry record still lists them
  // although the entities are gone.
  for (auto d : t.descendants) descendants.push_back(d.to_bits());
  const auto caster = single_local_player(w);
  // Written at request time, before the image exists. Missing clocks, caster, cue or projectile
  // become null rather than dropping their keys.
  r.record(json::Object{
      {"camera", pose(w, *camera)},
      {"caster", caster ? json::Value(caster->to_bits()) : json::Value(nullptr)},
      {"cue_entity", t.cue ? json::Value(t.cue->to_bits()) : json::Value(nullptr)},
      {"descendants", std::move(descendants)},
      {"elapsed_seconds", virt ? finite(virt->elapsed_secs_f64()) : json::Value(nullptr)},
      {"event", "capture-request"},
      {"fixed_seconds", fixed ? finite(fixed->elapsed_secs_f64()) : json::Value(nullptr)},
      {"frame", frame},
      {"index", index},
      {"motion_mode", r.mode},
      {"motion_override_present", w.contains_resource<spell_motion::MotionMode>()},
      {"path", path.string()},
      {"phase", phase_name(index, soft)},
      {"projectile", r.projectile ? json::Value(r.projectile->to_bits()) : json::Value(nullptr)},
      {"real_seconds", finite(real)},
      {"review_cast_id", 1},
      {"screenshot_entity", shot.to_bits()},
      {"slot", selected_slot(w)},
      {"spell", "firebolt"},
      {"terminal", std::move(phase)},
      {"visual_approval", false},
  });
  // Both observers hang on the same screenshot entity: one is given the path to save to, the other
  // the index and the start time for the callback line.
  ecs::observe(w, shot, save_observer(path, "Motion screenshot"));
  ecs::observe(w, shot, callback_observer(index, r.started_real_seconds, "Duplicate terminal callback",
                                          [](std::uint32_t, std::uint32_t) {
                                            return std::string("Terminal capture must be physical1280x720");
                                          }));
  // Counts the request, not the finished image. live_cue and gone_cue read this size as the next
  // phase index, so a phase is not requested again while its picture is pending.
  r.frames.push_back(frame);
}

}  // namespace brindlemar::client::spell_motion_review::terminal
