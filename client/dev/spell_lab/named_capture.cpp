// The named capture's frame: count the real casts, judge the spell's presentation, light the camera,
// open or close the casters' gate, request the due capture with its record, and end the run with
// its summary.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <vector>

#include "client/camera/camera.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/evidence/capture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/evidence/png_check.hpp"
#include "client/dev/spell_lab/named_capture.hpp"
#include "client/dev/spell_lab/named_wall_recast/sequence.hpp"
#include "client/effects/vfx/observation.hpp"
#include "client/effects/vfx/spell_looks.hpp"
#include "client/effects/vfx/spell_lookup.hpp"
#include "client/dev/warm_spell_lab/warm_corridor.hpp"
#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/base/log.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ui/node.hpp"
#include "engine/window/window.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;
using core::json::Array;
using core::json::Object;
using core::json::Value;

namespace {

// The transform is only read for the record; the ambient light is writable because run sets its
// brightness.
struct CameraRow {
  using Fields = ecs::Fields<const scene::GlobalTransform&, render::AmbientLight&>;
  const scene::GlobalTransform& transform;
  ecs::Mut<render::AmbientLight> ambient;
};

struct MaterialRow {
  using Fields = ecs::Fields<const render::MeshMaterial3d<>&, ecs::Has<render::NotShadowCaster>>;
  const render::MeshMaterial3d<>& material;
  bool not_shadow_caster;
};

Value rgba(Vec4 c) { return Array{Value(c.r), Value(c.g), Value(c.b), Value(c.a)}; }

// Whether the spell's look entry is a look and every scene it names is loaded with its dependencies.
bool presentation_loaded(ecs::World& world, const NamedSpellCapture& c) {
  // Only a present entry of another kind refuses the spell here. A slot with no entry at all
  // passes on to the scene checks.
  const auto& lookup = world.resource<vfx::SpellLookup>();
  const auto& server = world.resource<asset::AssetServer>();
  if (const auto* p = vfx::at_slot(lookup.presentations, c.class_kind, c.slot);
      p && p->kind != vfx::SpellPresentation::Kind::Look)
    return false;
  // Asks for dependencies too, so a scene whose own file has arrived while something it refers to
  // is still loading does not count.
  const auto loaded = [&](const vfx::SceneHandle& h) { return server.is_loaded_with_dependencies(h); };
  // An absent slot or an empty handle counts as loaded, since there is nothing to wait for.
  for (const auto* list : {&lookup.model_scenes, &lookup.impact_scenes})
    if (const auto* h = vfx::at_slot(*list, c.class_kind, c.slot); h && *h && !loaded(**h)) return false;
  for (const auto* list : {&lookup.bounce_scenes, &lookup.death_scenes, &lookup.hit_scenes})
    if (const auto* t = vfx::at_slot(*list, c.class_kind, c.slot); t && *t && !loaded((*t)->scene)) return false;
  return true;
}

// Ready and pending counts decide whether the view has settled; the materials go only into the
// capture's record.
struct SceneFacts {
  std::uint64_t ready = 0;
  std::uint64_t pending = 0;
  Array materials;
};

// The matching scenes and the materials under them, each scene's descendants in stack order.
SceneFacts scan_scenes(ecs::World& world, const std::string& spell_id) {
  SceneFacts out;
  const auto& store = world.resource<asset::Assets<render::StandardMaterial>>();
  auto meshes = ecs::query<MaterialRow>(world);
  for (const auto& [root, policy] : warm_corridor::named_scene_scan(world, spell_id)) {
    // An imported scene counts once its materials were treated over at least one mesh.
    if (policy.applied && policy.meshes != 0) ++out.ready;
    else ++out.pending;
    // Only descendants are listed, not the root itself. For a root with children A and B the list
    // is A, B, then the children of B, then those of A, because the last one pushed is taken
    // first.
    std::vector<ecs::Entity> listed, stack{root};
    while (!stack.empty()) {
      const ecs::Entity e = stack.back();
      stack.pop_back();
      if (const auto* children = world.get<ecs::Children>(e))
        for (ecs::Entity child : *children) {
          listed.push_back(child);
          stack.push_back(child);
        }
    }
    for (ecs::Entity e : listed) {
      auto row = meshes.get(e);
      if (!row) continue;
      // Entities without a material row, or whose material is not in the store, are left out, so
      // the record can be shorter than the number of descendants.
      const render::StandardMaterial* m = store.get(row->material.handle);
      if (!m) continue;
      out.materials.emplace_back(Object{{"alpha", Value(m->base_color.a)},
                                        {"alpha_mode", Value(m->alpha_mode.text())},
                                        {"base_rgba", rgba(m->base_color.to_linear())},
                                        {"emissive", rgba(m->emissive.to_linear())},
                                        {"entity", Value(e.to_bits())},
                                        {"family", Value(vfx::name_of(policy.family))},
                                        {"not_shadow_caster", Value(row->not_shadow_caster)},
                                        {"roughness", Value(m->perceptual_roughness)},
                                        {"unlit", Value(m->unlit)}});
    }
  }
  return out;
}

// Counts cues carrying the spell's name. They stand in for a scene when the spell has no authored
// one.
std::uint64_t procedural_cues(ecs::World& world, const std::string& spell_id) {
  std::uint64_t n = 0;
  for (const auto& cue : ecs::query<const vfx::SpellCue&>(world))
    if (cue.name == spell_id) ++n;
  return n;
}

Value window_object(ecs::World& world) {
  auto windows = ecs::query<const window::Window&, ecs::With<window::PrimaryWindow>>(world);
  // With no primary window, or more than one, the record holds null and does not pick one.
  if (windows.count() != 1) return nullptr;
  const window::Window& w = *windows.begin();
  // Logical size is physical size divided by the scale: 1920 pixels at a factor of 1.5 give 1280.
  const float scale = w.scale_factor();
  return Object{{"device_scale", Value(scale)},
                {"logical_height", Value(static_cast<float>(w.resolution.physical_height) / scale)},
                {"logical_width", Value(static_cast<float>(w.resolution.physical_width) / scale)}};
}

Value procedural_vfx(ecs::World& world) {
  auto snapshot = vfx::snapshot_vfx(world);
  if (!snapshot) return nullptr;
  return Object{{"soft_glow_billboards", Value(snapshot->soft_glow_billboards)},
                {"soft_glow_review_enabled", Value(snapshot->soft_glow_review_enabled)},
                {"soft_glow_textured_bindings", Value(snapshot->soft_glow_textured_bindings)},
                {"support_coverage", Value(snapshot->support_coverage)},
                {"support_fidelity", Value(snapshot->support_fidelity)},
                {"support_glow_scale", Value(snapshot->support_glow_scale)}};
}

// A spell without a look gives null, so the record tells an unknown family apart from a named one.
Value family_of(const std::string& spell_id) {
  const auto look = vfx::look_index_of(spell_id);
  return look ? Value(vfx::name_of(vfx::spell_look(*look).family)) : Value(nullptr);
}

// No value means no recast sequence is present, which named_verdict can tell apart from a sequence
// that did not succeed. Success takes the Complete phase, no failure, two wall casts and one
// dismissal.
std::optional<RecastVerdict> recast_verdict(const ecs::World& world) {
  const auto* s = world.resource_ptr<named_wall_recast::Sequence>();
  if (!s) return std::nullopt;
  return RecastVerdict{s->phase == named_wall_recast::Phase::Complete && !s->failure && s->wall_casts == 2 &&
                           s->dismiss_casts == 1,
                       s->removed_after_dismiss};
}

// The corridor's snapshot as a record value; a failed check ends the run as a failure.
struct Corridor {
  // With no snapshot neither member is filled in. A text result becomes the failure, which both
  // callers must test before using value.
  Value value;
  std::optional<std::string> failure;
};
Corridor corridor(ecs::World& world) {
  auto taken = warm_corridor::snapshot(world);
  if (!taken) return {};
  if (auto* failure = std::get_if<std::string>(&*taken)) return {nullptr, std::move(*failure)};
  return {std::move(std::get<Value>(*taken)), std::nullopt};
}

// Ends the run with an error and without a summary. Setting finished keeps run from being entered
// again on later frames.
void abort_run(ecs::World& world, NamedSpellCapture& c, const std::string& failure) {
  ENGINE_ERROR("spell-lab: named capture stopped: {}", failure);
  world.write_message(app::AppExit::error(1));
  c.finished = true;
}

Value recast_or_null(const ecs::World& world) {
  auto s = named_wall_recast::snapshot(world);
  return s ? std::move(*s) : Value(nullptr);
}

// Returns false when the corridor check ended the run.
bool request_capture(ecs::World& world, NamedSpellCapture& c, unsigned index, bool loaded, const SceneFacts& scenes,
                     std::uint64_t cues, const Value& camera, double now) {
  const auto path = c.capture_file(index);
  // Checked before anything is recorded or requested, so a failed corridor leaves no entry for a
  // picture that was never asked for.
  Corridor warm = corridor(world);
  if (warm.failure) {
    abort_run(world, c, *warm.failure);
    return false;
  }
  const auto* ui_scale = world.resource_ptr<engine::ui::UiScale>();
  // Written in the same frame as the request. It reuses the scene, cue and camera facts gathered
  // earlier in that frame and does not scan again.
  c.record(Object{{"actual_casts", Value(c.actual_casts)},
                  {"camera", Value(camera)},
                  {"class", Value(sim::name_of(c.class_kind))},
                  {"event", Value("capture-request")},
                  {"family", family_of(c.spell_id)},
                  {"index", Value(index)},
                  {"legacy_opacity_baseline", Value(c.legacy_opacity_baseline)},
                  {"loaded", Value(loaded)},
                  {"materials", Value(scenes.materials)},
                  {"path", Value(path.string())},
                  {"pending_scenes", Value(scenes.pending)},
                  {"procedural_cues", Value(cues)},
                  {"procedural_vfx", procedural_vfx(world)},
                  {"ready_scenes", Value(scenes.ready)},
                  {"real_seconds", Value(now - c.started_at)},
                  {"rules_verified", Value(false)},
                  {"selected_slot", Value(world.resource<SelectedSpell>().value)},
                  {"slot", Value(c.slot)},
                  {"spell", Value(c.spell_id)},
                  {"ui_scale", ui_scale ? Value(ui_scale->value) : Value(nullptr)},
                  {"visual_approval", Value(false)},
                  {"wall_recast", recast_or_null(world)},
                  {"warm_corridor", std::move(warm.value)},
                  {"window", window_object(world)}});
  // The callback finds the capture through the world and holds no reference to c, because c is a
  // local of capture_named_spell that is moved back into the world when the frame ends.
  review::request_capture(world, path, [](ecs::Trigger<render::ScreenshotCaptured>, ecs::World& w) {
    if (auto* capture = w.resource_ptr<NamedSpellCapture>()) ++capture->saved_callbacks;
    else ENGINE_ERROR("Resource does not exist: NamedSpellCapture");
  });
  // Counts requests, not finished files. It also decides which files run looks for on disk in the
  // next frame.
  ++c.requests;
  c.last_request_at = now;
  // The next capture has to see the scene settle afresh and cannot reuse the frames counted for
  // this one.
  c.settled_frames = 0;
  return true;
}

void finish(ecs::World& world, NamedSpellCapture& c, bool verdict, double now, unsigned saved_complete) {
  // A corridor failure here overrides the verdict: the run aborts and no summary is written.
  Corridor warm = corridor(world);
  if (warm.failure) return abort_run(world, c, *warm.failure);
  const Value summary = Object{{"actual_casts", Value(c.actual_casts)},
                               {"callbacks", Value(c.saved_callbacks)},
                               {"legacy_opacity_baseline", Value(c.legacy_opacity_baseline)},
                               {"passed", Value(verdict)},
                               {"real_seconds", Value(now - c.started_at)},
                               {"requests", Value(c.requests)},
                               {"rules_verified", Value(false)},
                               {"saved_complete_pngs", Value(saved_complete)},
                               {"spell", Value(c.spell_id)},
                               {"visual_approval", Value(false)},
                               {"wall_recast", recast_or_null(world)},
                               {"warm_corridor", std::move(warm.value)}};
  // write_result returns an error when it fails, so the negation means success. A passing verdict
  // whose summary could not be written still exits as a failure.
  const bool written = !review::write_result(c.directory, kNamedSummary, review::json_line(summary) + "\n");
  spdlog::info("spell-lab: named capture complete={}, saved callbacks={}, elapsed={:.3f}s; visual approval remains manual",
               verdict, c.saved_callbacks, now - c.started_at);
  world.write_message(review::exit_for(verdict && written));
  c.finished = true;
}

// One frame with the capture out of the world.
void run(ecs::World& world, NamedSpellCapture& c) {
  // Two clocks are kept: real time for the elapsed seconds and the end of the run, game time for
  // the second cast and the request rule that receives game_now.
  const double now = world.resource<app::Time<app::Real>>().elapsed_secs_f64();
  const double game_now = world.resource<app::Time<>>().elapsed_secs_f64();

  for (const sim::SpellCast& cast : world.messages<sim::SpellCast>()->read(c.cast_cursor)) {
    // Only the chosen caster and slot count, so other spells and other actors leave the tally
    // unchanged.
    if (cast.caster != c.caster || cast.spell != c.slot) continue;
    ++c.actual_casts;
    // Set by the second cast alone; a third one does not move it.
    if (c.actual_casts == 2) c.second_cast_at = game_now;
    c.record(Object{{"count", Value(c.actual_casts)},
                    {"direction", Array{Value(cast.direction.x), Value(cast.direction.y), Value(cast.direction.z)}},
                    {"event", Value("actual-cast")},
                    {"origin", Array{Value(cast.origin.x), Value(cast.origin.y), Value(cast.origin.z)}},
                    {"real_seconds", Value(now - c.started_at)}});
    // A new cast restarts the presentation, so frames settled before it must not count. This frame
    // may already count as the first new one below.
    c.settled_frames = 0;
  }

  const bool loaded = presentation_loaded(world, c);
  // Counts consecutive loaded frames; one unloaded frame returns it to zero, and the cap at 255
  // prevents wrapping.
  c.ready_frames = loaded ? static_cast<std::uint8_t>(std::min(c.ready_frames + 1, 255)) : 0;
  const SceneFacts scenes = scan_scenes(world, c.spell_id);
  const std::uint64_t cues = procedural_cues(world, c.spell_id);
  // Nothing may be pending, and something must be showing. Two ready scenes with one pending are
  // not settled, and a spell with an authored scene is not settled by cues alone.
  const bool settled = scenes.pending == 0 && (scenes.ready > 0 || (!c.authored_scene && cues > 0));
  c.settled_frames = settled ? static_cast<std::uint8_t>(std::min(c.settled_frames + 1, 255)) : 0;

  // Completeness is read from disk only where a rule asks for it; a file still being written is not
  // complete yet.
  PngsComplete complete{};
  // Only files already requested are opened, so a later stage's file left in the folder is not
  // taken for this run's.
  for (unsigned i = 0; i < complete.size(); ++i)
    if (i < c.requests) complete[i] = review::complete_png(c.capture_file(i));

  // Follows from how many captures were requested and which files are complete. It is applied
  // before any request below, so the record shows the brightness set for this frame.
  const float ambient = named_ambient(c.requests, complete);
  Value camera = nullptr;
  auto cameras = ecs::query<CameraRow, ecs::With<PlayerCamera>>(world);
  // Without exactly one player camera the value stays null, the request rule is told there is no
  // camera, and the brightness is left alone.
  if (cameras.count() == 1) {
    auto row = *cameras.begin();
    row.ambient->brightness = ambient;
    Array matrix;
    const Mat4& m = row.transform.matrix;
    // The sixteen numbers are stored column by column, as the matrix is indexed, so a reader must
    // not take them for rows.
    for (int col = 0; col < 4; ++col)
      for (int r = 0; r < 4; ++r) matrix.emplace_back(m[col][r]);
    camera = Object{{"ambient_brightness", Value(ambient)}, {"matrix", Value(std::move(matrix))}};
  }

  // Comes after the loading and settling counts are updated, because the rule reads them through
  // c.
  c.cast_gate = named_cast_gate(c, loaded, complete);

  // At most one capture is requested per frame. If the corridor check ended the run, returning
  // here keeps finish from writing a summary and a second exit.
  if (const auto index = named_request_due(c, !camera.is_null(), complete, game_now))
    if (!request_capture(world, c, *index, loaded, scenes, cues, camera, now)) return;

  // Uses the completeness read before the request above, so a capture asked for in this frame
  // counts as unfinished.
  const bool verdict = named_verdict(c, complete, recast_verdict(world));
  if (named_finishes(c, verdict, now)) {
    unsigned saved = 0;
    // Reads all the stage files again, including stages never requested, so the summary reports
    // what is on disk at the end.
    for (unsigned i = 0; i < kNamedStages.size(); ++i) saved += review::complete_png(c.capture_file(i)) ? 1 : 0;
    finish(world, c, verdict, now, saved);
  }
}

}  // namespace

// The capture is taken out so run can change it while also holding the world, and is put back in
// either case. While it is out, a lookup in the world does not find it. A finished capture stays
// in the world, so late callbacks are still counted.
void capture_named_spell(ecs::World& world) {
  auto taken = world.remove_resource<NamedSpellCapture>();
  if (!taken) return;
  if (!taken->finished) run(world, *taken);
  world.insert_resource(std::move(*taken));
}

}  // namespace brindlemar::client::spell_lab
