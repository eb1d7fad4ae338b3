// One frame of the terminal observation: the one cast, its one projectile and its one end, then the
// death cue the end spawned, photographed in its phases, and the proof that it left nothing behind.
#include <fmt/format.h>

#include <cmath>

#include "client/base/app_state.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/effects/spell_motion_review/lineage.hpp"
#include "client/dev/effects/spell_motion_review/model_sha.hpp"
#include "client/dev/effects/spell_motion_review/pose.hpp"
#include "client/dev/effects/spell_motion_review/readout.hpp"
#include "client/dev/effects/spell_motion_review_terminal/terminal.hpp"
#include "client/effects/vfx_cue_fade/fade.hpp"
#include "client/effects/vfx_cue_fade/ledger.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/material.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::spell_motion_review::terminal {

namespace json = core::json;
using namespace engine;

namespace {

// The times one frame's records carry. real has already gone through finite() and goes into them
// as it is, while elapsed and fixed stay plain doubles because the end and cleanup checks subtract
// them. A clock whose resource is absent leaves its double at NaN.
struct Clocks {
  std::uint32_t frame = 0;
  json::Value real;
  double elapsed = 0.0;  // the virtual clock
  double fixed = 0.0;
};

Clocks clocks(const ecs::World& w, double real) {
  const auto* virt = w.resource_ptr<app::Time<>>();
  const auto* fixed = w.resource_ptr<app::Time<app::Fixed>>();
  return Clocks{.frame = w.resource<app::FrameCount>().value,
                .real = finite(real),
                .elapsed = virt ? virt->elapsed_secs_f64() : std::nan(""),
                .fixed = fixed ? fixed->elapsed_secs_f64() : std::nan("")};
}

// A missing key, a null or a value that is not a boolean reads as false, just like an explicit
// false.
bool flag(const json::Value& v, std::string_view key) {
  const auto* f = v.find(key);
  return f && f->as_bool() == true;
}

// Compares all three components exactly, without tolerance, after reading them as 32-bit floats
// like the end position. An absent field, a non-array or any length but 3 counts as a mismatch.
bool is_end_position(const json::Value* p, Vec3 end) {
  const auto* a = p ? p->as_array() : nullptr;
  if (!a || a->size() != 3) return false;
  for (int i = 0; i < 3; ++i) {
    const auto v = (*a)[i].as_f32();
    if (!v || *v != end[i]) return false;
  }
  return true;
}

// Checks the row against the world as well: the path, the 0.5 s lifetime and both positions come
// from the row, while the absence of Projectile and Velocity is asked of the entity. Spawn and
// current position must both equal the end, so a cue that drifted fails. A missing parent field
// counts as unparented, but a missing or non-numeric remaining lifetime fails, which lets live_cue
// read that field without a check of its own.
bool contract_holds(const ecs::World& w, const json::Value& row, ecs::Entity cue, Vec3 end) {
  const auto* path = row.find("model_path");
  const auto* declared = row.find("declared_lifetime");
  const auto* parent = row.find("parent_entity");
  const auto* remaining = row.find("lifetime_remaining");
  const auto remaining_s = remaining && remaining->is_number() ? remaining->as_f32() : std::nullopt;
  return path && path->as_string() && *path->as_string() == kCueModel && declared && declared->is_number() &&
         declared->as_f32() == kCueLifetime && is_end_position(row.find("spawn_position"), end) &&
         is_end_position(row.find("world_position"), end) && !w.get<sim::Projectile>(cue) &&
         !w.get<sim::Velocity>(cue) && (!parent || parent->is_null()) && remaining_s && *remaining_s >= 0.0f &&
         *remaining_s <= kCueLifetime;
}

// Decides whether a capture would show the whole cue. A truncated descendant or material list is
// refused even when the ready flags are set, and there must be at least one mesh and one material,
// with every listed material available. A false result is no failure: live_cue waits for a later
// frame until the phase deadline.
bool scene_ready(const json::Value& row) {
  if (!flag(row, "ready") || !flag(row, "scene_ready") || !flag(row, "material_bindings_complete")) return false;
  if (flag(row, "descendants_truncated") || flag(row, "materials_truncated")) return false;
  const auto* meshes = row.find("mesh_count");
  const auto* materials_value = row.find("materials");
  const auto* materials = materials_value ? materials_value->as_array() : nullptr;
  if (!meshes || meshes->as_u64().value_or(0) < 1 || !materials || materials->empty()) return false;
  for (const auto& m : *materials)
    if (!flag(m, "available")) return false;
  return true;
}

// Adds everything below e to the set, but not e itself, which gone_cue checks separately. Going
// down only after a successful insertion keeps an entity already in the set from being walked
// again.
void collect_descendants(const ecs::World& w, ecs::Entity e, std::set<ecs::Entity>& out) {
  const auto* children = w.get<ecs::Children>(e);
  if (!children) return;
  for (ecs::Entity c : *children)
    if (out.insert(c).second) collect_descendants(w, c, out);
}

// Without the soft fade this is null, so the records still carry a fade field.
json::Value fade_snapshot(ecs::World& w, bool soft) {
  return soft ? vfx::cue_fade::snapshot(w) : json::Value(nullptr);
}

// The result is a set, so several meshes bound to one material count once. Entries without a
// textual material_asset are skipped.
std::set<std::string> material_texts(const json::Value& row) {
  std::set<std::string> out;
  if (const auto* list = row.find("materials"); list && list->as_array())
    for (const auto& m : *list->as_array())
      if (const auto* a = m.find("material_asset"); a && a->as_string()) out.insert(*a->as_string());
  return out;
}

// The cue is alive: check it against the end, and photograph it when its phase has come.
void live_cue(ecs::World& w, Review& r, Terminal& t, const json::Value& row, const json::Value& vfx, bool soft,
              double real) {
  // Returns void, so return fail(...) stores the text and leaves the function in one statement.
  auto fail = [&](std::string text) { r.failure = std::move(text); };
  const auto* e = row.find("entity");
  const auto bits = e ? e->as_u64() : std::nullopt;
  if (!bits) return fail("Invalid cue entity");
  const ecs::Entity cue = ecs::Entity::from_bits(*bits);
  // The first cue seen is pinned in the Terminal. A different entity on a later frame fails even
  // if its row would pass every other check.
  if (t.cue && *t.cue != cue) return fail("Death cue identity changed");
  t.cue = cue;
  // Must come before the age is computed below, which dereferences lifetime_remaining. t.end is
  // set here because observe returns earlier without an end.
  if (!contract_holds(w, row, cue, t.end->position))
    return fail("Death cue path, lifetime, origin or stationary contract disagrees");
  // Gathered on every live frame, not just at captures, because once the cue is gone its children
  // can no longer be listed and gone_cue needs their ids.
  collect_descendants(w, cue, t.descendants);
  const bool ready = scene_ready(row);
  // Age is the declared lifetime minus what is left: with 0.3 s remaining the cue is 0.2 s old.
  const float cue_age = kCueLifetime - *row.find("lifetime_remaining")->as_f32();
  std::optional<float> fade_age;
  json::Value fade = fade_snapshot(w, soft);
  if (soft) {
    // Also fills t.retained_handles, so it has to run before the rendered materials are compared
    // with them.
    auto checked = validate_fade(w, t, cue, fade);
    if (auto* error = std::get_if<std::string>(&checked)) return fail(*error);
    fade_age = std::get<std::optional<float>>(checked);
    // No age means the ledger has no row for this cue yet. That is tolerated up to a cue age of
    // 0.15 s, the end of the first phase; until then the frame ends without a capture.
    if (!fade_age) {
      if (cue_age > 0.15f) return fail("Terminal cue never received its review fade material");
      return;
    }
    std::set<std::string> retained;
    for (const auto& h : t.retained_handles) retained.insert(h.id().to_string());
    // Set equality works both ways: a mesh still showing a material outside the retained copies
    // fails, and so does a retained copy that no mesh shows.
    if (material_texts(row) != retained) return fail("Rendered death meshes do not bind the owned fade materials");
  }
  // With the soft fade the phases are timed by the ledger's age for the cue, otherwise by the age
  // derived from its remaining lifetime.
  const float phase_age = soft ? *fade_age : cue_age;
  const std::uint64_t index = r.frames.size();
  const std::uint64_t ready_n = ready_count(soft);
  // The number of captures already requested is the index of the next phase, so phases are taken
  // in order and at most one per frame.
  if (ready && active_phase_accepts(index, soft, phase_age) && index < ready_n) {
    const auto sha = model_sha(kCueModel);
    if (!sha) return fail("Death model cannot be pinned");
    request(w, r, t,
            json::Object{{"cleanup_verified", false},
                         {"cue", row},
                         {"cue_age_seconds", finite(cue_age)},
                         {"fade", fade},
                         {"fade_phase_age_seconds", fade_age ? finite(*fade_age) : json::Value(nullptr)},
                         {"model_path", kCueModel},
                         {"model_sha256", *sha},
                         {"stationary", true},
                         {"surviving_entities", json::Array{}},
                         {"vfx", vfx}},
            real);
    return;
  }
  // Reached when the phase has not opened or the scene is not ready. For index 1, age 0.17 just
  // waits, but 0.36 is past the 0.35 deadline and fails the review.
  const auto deadline = phase_deadline(index, soft);
  if (index < ready_n && deadline && phase_age > *deadline)
    fail(fmt::format("Missed ready terminal phase {}", phase_name(index, soft)));
}

// The cue has gone: nothing of it may survive, it may not go early, and with the soft fade every
// copy must be accounted for.
void gone_cue(ecs::World& w, Review& r, Terminal& t, const json::Value& vfx, bool soft, double real, const Clocks& c) {
  auto fail = [&](std::string text) { r.failure = std::move(text); };
  const std::uint64_t ready_n = ready_count(soft);
  // All live captures must have been requested first: three, or four with the soft fade. Otherwise
  // the cue vanished before it could be documented.
  if (r.frames.size() < ready_n) return fail(fmt::format("Death cue expired before {} ready captures", ready_n));
  bool survivor = w.exists(*t.cue);
  for (auto d : t.descendants) survivor = survivor || w.exists(d);
  if (survivor) return fail("Death root or descendant survived cleanup");
  // Measured on the fixed clock from the end event. The limit sits a microsecond under 0.5 s to
  // absorb rounding; a cue gone after 0.484 s fails.
  if (c.fixed - t.end_fixed_seconds < 0.499999) return fail("Death cue disappeared prematurely");
  t.cleanup_verified = true;
  json::Value fade = fade_snapshot(w, soft);
  if (soft) {
    const auto* store = w.resource_ptr<asset::Assets<render::StandardMaterial>>();
    // Handles retained while the cue lived let the store be asked about each copy now. If the
    // store resource is absent, a copy counts as not stored.
    if (auto error = cleanup_proof(t, *t.cue, fade,
                                   [&](const vfx::MaterialHandle& h) { return store && store->get(h) != nullptr; }))
      return fail(*error);
  }
  // The checks above repeat on later frames, but the after-expiry picture is requested once:
  // request adds a frame, so the count then exceeds ready_n.
  if (r.frames.size() != ready_n) return;
  const double age = c.elapsed - t.end_elapsed_seconds;
  const auto sha = model_sha(kCueModel);
  json::Object phase{{"cleanup_verified", true},
                     {"cue", nullptr},
                     {"cue_age_seconds", finite(age)},
                     {"fade", fade},
                     {"model_path", kCueModel},
                     {"model_sha256", sha ? json::Value(*sha) : json::Value(nullptr)},
                     {"stationary", true},
                     {"surviving_entities", json::Array{}},
                     {"vfx", vfx}};
  if (soft) phase.set("fade_material_cleanup_verified", t.material_cleanup_verified);
  request(w, r, t, std::move(phase), real);
}

}  // namespace

// Runs the stages in order: cast, projectile, end event, then the death cue. Each early return
// leaves the state gathered so far in r and t for the next frame, and a broken rule writes
// r.failure. Without a single local player the frame is skipped.
void observe(ecs::World& w, Review& r, Terminal& t, double real) {
  const auto caster = single_local_player(w);
  if (!caster) return;
  const std::uint8_t slot = selected_slot(w);
  const Clocks c = clocks(w, real);
  auto fail = [&](std::string text) { r.failure = std::move(text); };

  admit_casts(w, r, *caster, slot, real);
  if (r.actual_casts > 1) return fail("Terminal review requires one cast");

  const std::vector<ecs::Entity> projectiles = owned_projectiles(w, *caster, slot);
  // An empty list is fine, before launch and after the end. Two at once, or one that differs from
  // the entity recorded first, breaks the lineage.
  if (projectiles.size() > 1 || (projectiles.size() == 1 && r.projectile && *r.projectile != projectiles[0]))
    return fail("Terminal review projectile lineage changed");
  if (projectiles.size() == 1 && !r.projectile) {
    const ecs::Entity p = projectiles[0];
    r.projectile = p;
    const auto* velocity = w.get<sim::Velocity>(p);
    const auto* lifetime = w.get<sim::Lifetime>(p);
    r.record(json::Object{{"caster", caster->to_bits()}, {"elapsed_seconds", finite(c.elapsed)}, {"entity", p.to_bits()},
                          {"event", "actual-projectile"}, {"frame", c.frame},
                          {"lifetime_remaining", lifetime ? finite(lifetime->seconds) : json::Value(nullptr)},
                          {"pose", pose(w, p)}, {"real_seconds", c.real}, {"slot", slot},
                          {"velocity", velocity ? vec3(velocity->value) : json::Value(nullptr)}});
  }

  if (const auto* ends = w.resource_ptr<ecs::Messages<sim::SpellEnded>>()) {
    // The cursor moves past everything read, including other casters' and other slots' messages,
    // so an end is counted once however many frames its message stays available.
    for (const auto& m : ends->since(t.end_cursor)) {
      if (m.owner != *caster || m.spell != slot) continue;
      ++t.actual_ends;
      t.end = m;
      t.end_elapsed_seconds = c.elapsed;
      t.end_fixed_seconds = c.fixed;
      r.record(json::Object{{"caster", caster->to_bits()}, {"damaging_hit", m.silent},
                            {"elapsed_seconds", finite(c.elapsed)}, {"event", "actual-end"},
                            {"fixed_seconds", finite(c.fixed)}, {"frame", c.frame},
                            {"position", vec3(m.position)}, {"real_seconds", c.real}, {"slot", m.spell},
                            {"velocity", vec3(m.velocity)}});
    }
    t.end_cursor = ends->next_seq();
  }
  if (t.actual_ends > 1) return fail("Repeated/recursive terminal event");
  if (!t.end) return;
  // Checked on every frame after the end, so a projectile that reappears while the cue plays also
  // fails.
  if (r.actual_casts != 1 || !r.projectile || !projectiles.empty())
    return fail("Terminal event lacks unique prior cast/projectile or projectile survived");

  const bool soft = w.contains_resource<vfx::cue_fade::CueFadeReview>();
  const json::Value vfx = w.resource<VisualReadout>().vfx_snapshot(w);
  // A missing field is treated like a truncated list, since a cut inventory could hide a second
  // death cue.
  if (const auto* truncated = vfx.find("scenes_truncated"); !truncated || truncated->as_bool() != false)
    return fail("Terminal scene inventory truncated");
  // Points into vfx, which therefore has to stay alive and unchanged until live_cue returns.
  std::vector<const json::Value*> deaths;
  if (const auto* scenes = vfx.find("scenes"); scenes && scenes->as_array())
    for (const auto& row : *scenes->as_array()) {
      const auto* role = row.find("role");
      const auto* row_caster = row.find("caster");
      const auto* row_slot = row.find("slot");
      if (role && role->as_string() && *role->as_string() == "death" && row_caster &&
          row_caster->as_u64() == caster->to_bits() && row_slot && row_slot->as_u64() == slot)
        deaths.push_back(&row);
    }
  if (deaths.size() > 1) return fail("More than one death cue");
  if (deaths.size() == 1) return live_cue(w, r, t, *deaths[0], vfx, soft, real);
  // A cue known from earlier frames but without a row now has expired. If none was ever seen, it
  // has 0.15 s of virtual time after the end to appear.
  if (t.cue) return gone_cue(w, r, t, vfx, soft, real, c);
  if (c.elapsed - t.end_elapsed_seconds > 0.15) fail("Death cue not observed in early phase");
}

}  // namespace brindlemar::client::spell_motion_review::terminal
