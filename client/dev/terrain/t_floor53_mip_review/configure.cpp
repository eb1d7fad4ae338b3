// Switching the review on, its records and its one failure.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/dev/evidence/evidence.hpp"
#include "client/base/client_set.hpp"
#include "client/dev/terrain/t_floor53_mip_review/review.hpp"
#include "client/dev/terrain/t_map_review/candidate_pins.hpp"
#include "client/dev/terrain/t_map_review/review.hpp"
#include "client/base/env.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client::t_floor53_mip_review {

using namespace engine;
namespace json = core::json;

// The return after the switch covers a value outside the enumeration.
std::string_view mode_name(MipReviewMode mode) {
  switch (mode) {
    case MipReviewMode::Png: return "png";
    case MipReviewMode::Mips: return "mips";
    case MipReviewMode::MipsAniso8: return "mips-aniso8";
  }
  return "png";
}

void emit(const json::Value& record) { spdlog::info("T floor53 mip review: {}", review::json_line(record)); }

// The flag latches: only the first reason is logged and only one exit message is written, with
// code 1, however many checks fail afterwards.
void fail(Review& review, ecs::MessageWriter<app::AppExit>& exit, std::string_view reason) {
  if (review.failed) return;
  review.failed = true;
  ENGINE_ERROR("T floor53 mip review FAILED: {}", reason);
  exit.write(app::AppExit::error(1));
}

// Every check comes before the first change to the app, so a refused configuration leaves no
// resources, observers or systems behind.
Startup<> configure(app::App& app, bool quickstart) {
  const Env* env = app.world().resource_ptr<Env>();
  // Declared at function scope because vars may refer to it until the end.
  const Env none;
  const Env& vars = env ? *env : none;
  // An unset variable means the review is off, which is a success and not an error.
  if (!vars.is_set(kVariable)) return {};
  const auto value = vars.text(kVariable);
  if (!value)
    return StartupError(fmt::format("environment variable was not valid unicode: {}", core::knob_name(kVariable)));
  // The map review's resource must already be in the world, so that review has to be configured
  // before this one.
  const auto* candidate = app.world().resource_ptr<TMapReview>();
  if (!candidate || candidate->map.id != sim::MapId::VadarovoTemple ||
      vars.text(core::Knob::TMapMaterial) != "material-07" || !quickstart)
    return StartupError(fmt::format("{} requires validated Temple material-07 quickstart", core::knob_name(kVariable)));
  // Left unset here because each branch below either assigns it or returns. The match is exact, so
  // "PNG" or an empty value is refused.
  MipReviewMode mode;
  if (*value == "png") mode = MipReviewMode::Png;
  else if (*value == "mips") mode = MipReviewMode::Mips;
  else if (*value == "mips-aniso8") mode = MipReviewMode::MipsAniso8;
  else return StartupError(fmt::format("{} must be exactly png, mips or mips-aniso8", core::knob_name(kVariable)));
  // The renderer's diagnostics must also exist by now; a missing resource is refused just like
  // another backend.
  const auto* diagnostics = app.world().resource_ptr<render::RenderDiagnostics>();
  if (!diagnostics || diagnostics->backend != "OpenGL") return StartupError("T mip review requires real OpenGL renderer");

  Review r;
  // A steady clock keeps elapsed time free of changes to the system's date and time.
  r.started = std::chrono::steady_clock::now();
  r.mode = mode;
  const auto& pins = t_map_review::kCandidatePins.temple_stages.floor53_07_rgba_sha256;
  // The pins are copied into strings that the review owns.
  for (std::size_t i = 0; i < 3; ++i) r.pins[i] = std::string(pins[i]);
  app.insert_resource(std::move(r));
  app.insert_resource(Probe{});
  app.insert_resource(RenderProbe{});
  app.add_message<app::AppExit>();
  app.add_observer(prepare_scene);
  app.add_systems(app::Update, app::system(check_ready).in_set(ClientSet::DevTools));
  // Placed after propagation so that the pose is sampled once this frame's transforms are final.
  app.add_systems(app::PostUpdate,
                  app::system(sample_pose).in_set(ClientSet::DevCaptures).after(scene::TransformSystems::Propagate));
  app.add_systems(app::OnExit(AppState::InGame), app::system(clear_scene).in_set(ClientSet::DevTools));
  // The two render systems sit on either side of asset preparation: extract_probe runs before it,
  // and probe_gpu after it but before queueing. Moving either across that boundary would change
  // which state of the assets it meets.
  app.add_systems(render::Render, app::system(extract_probe).before(render::RenderSystems::PrepareAssets));
  app.add_systems(render::Render, app::system(probe_gpu)
                                      .after(render::RenderSystems::PrepareAssets)
                                      .before(render::RenderSystems::Queue));
  // Emitted last, so this record appears only once everything is registered. Plain mips reports
  // sampler_changed as false; only the anisotropic mode sets it.
  emit(json::Object{{"NO_SHIP", true},
                    {"event", "configured"},
                    {"material", kFloorMaterial},
                    {"mode", mode_name(mode)},
                    {"sampler_changed", mode == MipReviewMode::MipsAniso8},
                    {"scene", kScene},
                    {"startup_timeout_seconds", static_cast<double>(kStartupTimeoutSeconds)}});
  return {};
}

}  // namespace brindlemar::client::t_floor53_mip_review
