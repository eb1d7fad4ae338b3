// Any inconsistency once the burst has begun is the run's failure; before the first request the
// review only waits, and the deadline ends a wait that never resolves.
#include "client/dev/effects/spell_motion_review/burst.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/camera/intents.hpp"
#include "client/effects/spell_motion/motion_mode.hpp"
#include "client/effects/spell_motion_dispatch/projectile_pose.hpp"
#include "client/dev/effects/spell_motion_review/candidates.hpp"
#include "client/dev/effects/spell_motion_review/lineage.hpp"
#include "client/dev/effects/spell_motion_review/model_sha.hpp"
#include "client/dev/effects/spell_motion_review/pose.hpp"
#include "client/dev/effects/spell_motion_review/readout.hpp"
#include "client/dev/effects/spell_motion_review/save.hpp"
#include "client/dev/effects/vfx_candidates/candidates.hpp"
#include "client/effects/vfx/components.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/render_records/components.hpp"
#include "engine/render_records/material.hpp"
#include "engine/render_records/mesh.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/model/spell.hpp"

namespace brindlemar::client::spell_motion_review {

namespace json = core::json;
using namespace engine;
using spell_motion::MotionMode;

namespace {

struct MaterialSlot {
  using Fields = ecs::Fields<const render::MeshMaterial3d<render::StandardMaterial>*, const render::Mesh3d*>;
  const render::MeshMaterial3d<render::StandardMaterial>* material;
  const render::Mesh3d* mesh;
};

// Current leaves the switch and shares the final return, so a new enum value without its own case
// would also be recorded as "current".
const char* mode_text(MotionMode m) {
  switch (m) {
    case MotionMode::Proposed: return "proposed";
    case MotionMode::HalfSpeed: return "half-speed";
    case MotionMode::Current: break;
  }
  return "current";
}

// Takes the first entry, so the result is only as stable as the order of owned_projectiles.
// observe_frame depends on it, because a different front entry breaks the pin.
std::optional<ecs::Entity> least_projectile(ecs::World& w, ecs::Entity player, std::uint8_t slot) {
  const auto all = owned_projectiles(w, player, slot);
  return all.empty() ? std::nullopt : std::optional<ecs::Entity>(all.front());
}

std::optional<ecs::Entity> model_child(const ecs::World& w, ecs::Entity projectile, std::string_view spell) {
  if (!w.exists(projectile)) return std::nullopt;
  const auto* children = w.get<ecs::Children>(projectile);
  if (!children) return std::nullopt;
  for (ecs::Entity c : *children) {
    const auto* policy = w.get<vfx::SpellScenePolicy>(c);
    // The child has to carry the spell's policy, already applied and with at least one mesh. A
    // scene still loading is therefore no visual yet.
    if (policy && policy->name == spell && policy->applied && policy->meshes > 0) return c;
  }
  return std::nullopt;
}

// Accepts a null row, so a failed scene_row lookup can be passed straight in and reads as false.
bool flag(const json::Value* row, std::string_view key) {
  const auto* v = row ? row->find(key) : nullptr;
  return v && v->as_bool() == true;
}

// Scene applied and ready, materials complete, and the candidate's meshes all there with textures.
bool candidate_ready(const json::Value* row, const Candidate& c, const json::Array& meshes) {
  // This also rejects a null row, which the dereference below relies on.
  if (!flag(row, "ready") || !flag(row, "scene_ready") || !flag(row, "material_bindings_complete")) return false;
  const auto* count = row->find("mesh_count");
  // The scene's own count and the number of observed meshes must both equal the candidate's. With
  // two meshes listed, one observed row is not enough even if the scene reports two.
  if (!count || count->as_u64() != c.meshes.size() || meshes.size() != c.meshes.size()) return false;
  return std::all_of(meshes.begin(), meshes.end(), [](const json::Value& m) { return flag(&m, "base_color_texture_ready"); });
}

}  // namespace

// The result points into snapshot and becomes invalid once the snapshot is moved or changed.
const json::Value* scene_row(const json::Value& snapshot, ecs::Entity entity) {
  const auto* scenes = snapshot.find("scenes");
  if (!scenes || !scenes->as_array()) return nullptr;
  for (const auto& row : *scenes->as_array()) {
    const auto* e = row.find("entity");
    if (e && e->as_u64() == entity.to_bits()) return &row;
  }
  return nullptr;
}

std::optional<float> motion_phase(const ecs::World& world, ecs::Entity entity) {
  if (!world.exists(entity)) return std::nullopt;
  const auto* f = world.get<vfx::BoltFlicker>(entity);
  // nullopt keeps an absent component apart from a phase of 0; the record writes null for it.
  return f ? std::optional<float>(f->phase) : std::nullopt;
}

// Gives one row for each listed billboard that is alive and has a loaded material. The others are
// left out and not reported as unready, so a gap shows up as a smaller count, which
// candidate_ready compares with the candidate's meshes.
json::Array candidate_mesh_observations(const ecs::World& world, const json::Value* observation, bool firestreak) {
  json::Array out;
  const auto* list_value = observation ? observation->find("billboards") : nullptr;
  const auto* list = list_value ? list_value->as_array() : nullptr;
  const auto* materials = world.resource_ptr<asset::Assets<render::StandardMaterial>>();
  const auto* images = world.resource_ptr<asset::Assets<render::Image>>();
  if (!list || !materials || !images) return out;
  for (const auto& entry : *list) {
    const auto* id = entry.as_object() ? entry.find("entity") : nullptr;
    const auto bits = id ? id->as_u64() : std::nullopt;
    if (!bits || *bits == 0) continue;
    const auto e = ecs::Entity::from_bits(*bits);
    if (!world.exists(e)) continue;
    const auto* slot = world.get<render::MeshMaterial3d<render::StandardMaterial>>(e);
    const auto* material = slot ? materials->get(slot->handle) : nullptr;
    if (!material) continue;
    // False both for a texture that is not set and for one that is set but whose image is not
    // loaded yet.
    auto ready = [&](const asset::Handle<render::Image>& h) { return h && images->get(h) != nullptr; };
    const auto* role = entry.find("role");
    json::Object row{{"base_color_texture_ready", ready(material->base_color_texture)},
                     {"emissive_texture_ready", ready(material->emissive_texture)},
                     {"entity", *bits},
                     {"name", role ? *role : json::Value(nullptr)}};
    if (firestreak) {
      const auto* mesh3d = world.get<render::Mesh3d>(e);
      const auto* meshes = world.resource_ptr<asset::Assets<render::Mesh>>();
      const auto* mesh = mesh3d && meshes ? meshes->get(mesh3d->handle) : nullptr;
      if (mesh && !mesh->positions.empty() &&
          std::all_of(mesh->positions.begin(), mesh->positions.end(),
                      [](Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); })) {
        // The box starts inside out, so the first vertex sets both corners; the test for an empty
        // mesh above keeps the infinities out of the result. Vertices at x = -1 and x = 3 give a
        // width of 4, in the mesh's own space without the entity's transform.
        Vec3 lo(std::numeric_limits<float>::infinity()), hi(-std::numeric_limits<float>::infinity());
        for (Vec3 p : mesh->positions) {
          lo = glm::min(lo, p);
          hi = glm::max(hi, p);
        }
        row.set("local_dimensions", vec3(hi - lo));
      }
    }
    out.push_back(std::move(row));
  }
  return out;
}

// Handles one update and requests at most one screenshot. It either returns quietly to wait, sets
// the failure, or records a request. r.frames carries the progress: its size is the next index,
// and its last entry is the frame the next request must follow.
void observe_frame(ecs::World& w, Review& r, double real) {
  const auto player = single_local_player(w);
  if (!player) return;
  const std::uint8_t slot = selected_slot(w);
  // Called before the early returns below, so casts are still admitted once the burst has all its
  // frames.
  admit_casts(w, r, *player, slot, real);
  if (r.frames.size() >= r.target_frames) return;
  if (r.actual_casts == 0) return;
  auto fail = [&](std::string text) { r.failure = std::move(text); };
  // Zero casts has already returned as waiting, so this catches a second cast during the burst.
  if (r.actual_casts != 1) return fail("Burst requires exactly one admitted real cast");

  const auto projectile = least_projectile(w, *player, slot);
  if (!r.projectile) {
    // Stays empty when there is no projectile yet, so the next update tries again; once set, it is
    // not changed here.
    r.projectile = projectile;
    if (!projectile) return;
  } else if (projectile != r.projectile) {
    // The comparison covers both a vanished projectile, which is an empty optional, and another
    // one that has moved to the front of the list. Either would mix two flights in one burst.
    return fail("Pinned projectile disappeared or tracked camera changed projectile before burst finished");
  }
  const auto visual = model_child(w, *r.projectile, r.spell);
  if (!visual) {
    // The model may attach some updates after the projectile, so its absence is only a wait until
    // the first request has been made.
    if (r.frames.empty()) return;
    return fail("Pinned model became unavailable within burst");
  }
  // The visual is pinned as soon as it is found, even if the candidate checks below still wait. A
  // swap before the first screenshot therefore fails too.
  if (r.visual && r.visual != visual) return fail("Visual entity changed within burst");
  r.visual = visual;
  const std::uint32_t frame = w.resource<app::FrameCount>().value;
  // After a request on frame 500 only 501 is accepted. A gap would leave a moment of the motion
  // without a picture.
  if (!r.frames.empty() && frame != r.frames.back() + 1) return fail("Screenshot request frames are not consecutive");
  const auto camera = single_player_camera(w);
  if (!camera) return fail("No unique player camera");

  const auto& readout = w.resource<VisualReadout>();
  // Taken once per update, so the checks and the record describe the same state. row and
  // model_path point into it.
  json::Value snapshot = readout.vfx_snapshot(w);
  const json::Value* row = scene_row(snapshot, *visual);
  const json::Value* path_value = row ? row->find("model_path") : nullptr;
  const std::string* model_path = path_value ? path_value->as_string() : nullptr;
  const auto sha = model_path ? model_sha(*model_path) : std::nullopt;
  // A missing scene row, a path that is not a string and a file that cannot be hashed all end
  // here. Past this line row and model_path are not null.
  if (!sha) return fail("Cannot hash the actual ready model");
  // Null means a baseline run: the model is still compared, but the candidate's billboards and
  // meshes are not checked.
  const json::Value candidate = r.provenance.find("candidate") ? *r.provenance.find("candidate") : json::Value(nullptr);
  if (!candidate_model_matches(candidate, *model_path, *sha))
    return fail("Actual model does not match requested baseline/candidate");

  const auto* candidate_id = candidate.find("id");
  // Stays null for an id the review does not list, and a candidate run then never becomes ready.
  const Candidate* spec = candidate_id && candidate_id->as_string() ? review_candidate(*candidate_id->as_string()) : nullptr;
  const bool firestreak = spec && vfx::firestreak_candidate_spec(spec->id) != nullptr;
  const std::optional<json::Value> observation = readout.candidate(w, firestreak);
  // Points into the local optional, which has to live until the record below is built.
  const json::Value* observed = observation ? &*observation : nullptr;
  json::Array meshes = candidate_mesh_observations(w, observed, firestreak);
  if (!candidate.is_null()) {
    if (!candidate_billboards_match(candidate, observed)) {
      // Before the first request the billboards may still be appearing, so this waits; afterwards
      // the same mismatch is a failure.
      if (r.frames.empty()) return;
      return fail("Candidate billboard identity changed within burst");
    }
    if (!spec || !candidate_ready(row, *spec, meshes)) {
      if (r.frames.empty()) return;
      return fail("Candidate mesh/material/texture readiness changed within burst");
    }
  }

  // Read before the push at the end, so the indices run from 0 and the same number names the file,
  // the record and the callback.
  const std::uint64_t index = r.frames.size();
  const auto path = shot_path(r.shot_dir, index);
  const ecs::Entity shot = w.spawn(render::Screenshot::primary_window());
  const auto* motion = w.resource_ptr<MotionMode>();
  // The mode in effect depends on the spell as well as on the override. The record therefore also
  // says whether an override was present, since the mode alone would not show it.
  const MotionMode effective =
      spell_motion_dispatch::projectile_mode_for(r.spell, motion ? std::optional<MotionMode>(*motion) : std::nullopt);
  const auto* game = w.resource_ptr<app::Time<>>();
  const ecs::Entity p = *r.projectile;
  // Any of these components may be absent, and the record then holds null, which differs from a
  // real value of 0.
  const auto* bounce = w.get<sim::ProjectileBounce>(p);
  const auto* gravity = w.get<sim::ProjectileGravity>(p);
  const auto* step = w.get<sim::ProjectileGroundStep>(p);
  const auto* lifetime = w.get<sim::Lifetime>(p);
  const auto* velocity = w.get<sim::Velocity>(p);
  const auto phase = motion_phase(w, p);
  const auto* gain = r.provenance.find("firestreak_gain");
  // Entries in braces are evaluated from left to right. model_path points into snapshot, so it
  // must be copied before the later "vfx" entry moves the snapshot away; putting that entry first
  // would leave the path dangling.
  r.record(json::Object{
      {"bounce", bounce ? json::Value(json::Object{{"remaining", bounce->remaining}, {"restitution", bounce->restitution}})
                        : json::Value(nullptr)},
      {"camera", pose(w, *camera)},
      {"candidate", candidate},
      {"candidate_billboards", observed ? *observed : json::Value(nullptr)},
      {"candidate_meshes", meshes},
      {"caster", player->to_bits()},
      {"delta_seconds", game ? finite(game->delta_secs_f64()) : json::Value(nullptr)},
      {"effective_projectile_mode", mode_text(effective)},
      {"elapsed_seconds", game ? finite(game->elapsed_secs_f64()) : json::Value(nullptr)},
      {"event", "capture-request"},
      {"firestreak_gain", gain ? *gain : json::Value(nullptr)},
      {"frame", frame},
      {"gravity", gravity ? finite(gravity->acceleration) : json::Value(nullptr)},
      {"ground_step", step ? json::Value(json::Object{{"height", step->step}, {"supported", step->grounded}})
                           : json::Value(nullptr)},
      {"index", index},
      {"lifetime_remaining", lifetime ? finite(lifetime->seconds) : json::Value(nullptr)},
      {"model_path", *model_path},
      {"model_sha256", *sha},
      {"motion_mode", r.mode},
      {"motion_override_present", motion != nullptr},
      {"path", path.string()},
      {"phase_radians", phase ? finite(*phase) : json::Value(nullptr)},
      {"real_seconds", finite(real)},
      {"review_cast_id", 1},
      {"root", pose(w, p)},
      {"screenshot_entity", shot.to_bits()},
      {"slot", slot},
      {"spell", r.spell},
      {"velocity", velocity ? vec3(velocity->value) : json::Value(nullptr)},
      {"vfx", std::move(snapshot)},
      {"visual", pose(w, *visual)},
      {"visual_approval", false},
  });
  // Two observers share the screenshot entity: this one saves the picture, and the next accounts
  // for the callback by its index, with the lambda wording the failure from the received size.
  ecs::observe(w, shot, save_observer(path, "Motion screenshot"));
  ecs::observe(w, shot,
               callback_observer(index, r.started_real_seconds, "Duplicate screenshot callback index",
                                 [](std::uint32_t width, std::uint32_t height) {
                                   return fmt::format("Motion capture expected1280x720 physical pixels, received{}x{}",
                                                      width, height);
                                 }));
  // Pushed last, so a return further up leaves the index free for the next update and
  // frames.size() counts only requests that were really made.
  r.frames.push_back(frame);
}

}  // namespace brindlemar::client::spell_motion_review
