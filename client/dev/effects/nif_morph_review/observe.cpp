/*
 * Carries a review run from its cast to its verdict, one step per frame. It follows the local
 * player's cast to its end, ties the morph cue that appears to that end, requests shots as the cue
 * reaches the listed ages, and checks what is left once the cue is gone. Progress is kept in the
 * Review, which the review camera also uses. A review that goes wrong sets the failure and ends
 * with a summary, while a missing part of the program itself stops the run at once.
 */
#include "client/dev/effects/nif_morph_review/observe.hpp"

#include <fmt/format.h>

#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/effects/nif_morph/lifecycle.hpp"
#include "client/effects/nif_morph/diagnostics.hpp"
#include "client/dev/effects/nif_morph_review/camera.hpp"
#include "client/dev/effects/nif_morph_review/capture.hpp"
#include "client/dev/effects/nif_morph_review/verdict.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/spell_lab/spell_queries.hpp"
#include "client/dev/spell_lab/stop.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/image.hpp"
#include "engine/render_records/material.hpp"
#include "engine/render_records/mesh.hpp"

namespace brindlemar::client::nif_morph_review {

using namespace engine;
namespace json = core::json;

namespace {

json::Value vec(Vec3 v) { return json::Array{v.x, v.y, v.z}; }

[[noreturn]] void broken(std::string_view what) { spell_lab::stop(fmt::format("nif-morph-review: {}", what)); }

// The reference can be used without a check, because a missing resource ends the run inside this
// call.
template <typename R>
const R& required(const ecs::World& w, std::string_view what) {
  const auto* r = w.resource_ptr<R>();
  if (!r) broken(fmt::format("{} is missing", what));
  return *r;
}

bool reviewed_slot(const ecs::World& w, const Review& r, std::uint8_t slot) {
  const auto row = spec(r.spell);
  if (!row) broken("the reviewed spell has no class");
  const auto& content = required<LoadedContent>(w, "LoadedContent").content;
  const auto* def = spell_lab::slot_def(content, row->class_kind, slot);
  return def && def->id == r.spell;
}

// Casts by others are passed over, and so are casts read before the local player is known. A local
// cast of another spell fails the run and is not counted.
void read_casts(ecs::World& w, Review& r, double real) {
  const auto& casts = required<ecs::Messages<sim::SpellCast>>(w, "the SpellCast messages");
  for (const auto& c : casts.since(r.cast_cursor)) {
    if (!r.local_player || c.caster != *r.local_player) continue;
    if (!reviewed_slot(w, r, c.spell)) {
      r.failure = "local cast used a different spell";
      continue;
    }
    ++r.actual_casts;
    r.cast_seen = true;
    // Ends name only a slot, so the slot is kept to match the end to this cast.
    r.cast_slot = c.spell;
    r.record(json::Object{{"caster", c.caster.to_bits()}, {"direction", vec(c.direction)}, {"event", "actual-cast"},
                          {"origin", vec(c.origin)}, {"real_seconds", real}, {"slot", c.spell}});
  }
  r.cast_cursor = casts.next_seq();
}

// An end counts only after a cast has been seen, so casts must be read first; a cast and its end
// that arrive in one frame are then still matched.
void read_ends(ecs::World& w, Review& r, double real) {
  const auto& ends = required<ecs::Messages<sim::SpellEnded>>(w, "the SpellEnded messages");
  for (const auto& e : ends.since(r.end_cursor)) {
    if (!r.local_player || e.owner != *r.local_player || !r.cast_seen || e.spell != r.cast_slot) continue;
    ++r.actual_ends;
    // The place of the death effect is kept for the cue check, while the record below holds the
    // raw end position.
    r.end_position = terminal_child_position(w, r.spell, e.position, e.velocity);
    // The owner has a value here, since the filter above let through only ends owned by the local
    // player.
    r.record(json::Object{{"damaging_hit", e.silent}, {"event", "actual-end"}, {"owner", e.owner->to_bits()},
                          {"position", vec(e.position)}, {"real_seconds", real}, {"slot", e.spell},
                          {"velocity", vec(e.velocity)}});
  }
  r.end_cursor = ends.next_seq();
}

// Expects a non-empty list and a known end position, both ensured by the caller. Two live cues
// fail the run, as nothing here could tell which one belongs to the cast.
void find_cue(ecs::World& w, Review& r, const json::Array& live, double real) {
  if (live.size() > 1) {
    r.failure = "ambiguous concurrent morph roots";
    return;
  }
  auto placed = cue_with_parent_placement(w, live.front(), *r.end_position);
  if (auto* why = std::get_if<std::string>(&placed)) {
    r.failure = *why;
    return;
  }
  json::Value& cue = std::get<json::Value>(placed);
  // The lists are compared as written JSON, so their order matters and a missing list counts as
  // null.
  if (json::write(cue.find("source_shape_ids") ? *cue.find("source_shape_ids") : json::Value()) !=
      json::write(r.provenance.find("source_shape_ids") ? *r.provenance.find("source_shape_ids") : json::Value())) {
    r.failure = "cue source shape inventory differs";
    return;
  }
  const auto* bits = cue.find("entity_bits");
  if (!bits || bits->kind() != json::Value::Kind::Unsigned) broken("numeric diagnostic root");
  // From here on the cue is recognised by this id alone. The copy kept below supplies the lifetime
  // after the cue itself has gone.
  r.cue_root = *bits->as_u64();
  r.prior_cue = cue;
  r.record(json::Object{{"cue", std::move(cue)}, {"event", "cue-observed"}, {"real_seconds", real},
                        {"root", *r.cue_root}});
}

bool shapes_ready(const json::Value& instance) {
  const auto* shapes_value = instance.find("shapes");
  const auto* shapes = shapes_value ? shapes_value->as_array() : nullptr;
  // An empty shape list is not ready; otherwise the loop below would accept a cue that draws
  // nothing.
  if (!shapes || shapes->empty()) return false;
  for (const auto& shape : *shapes)
    for (const char* key : {"bindings_match", "mesh_ready", "material_ready", "image_ready"}) {
      const auto* v = shape.find(key);
      // A flag that is absent or not a boolean counts as not ready, just like false.
      if (!v || v->as_bool() != true) return false;
    }
  return true;
}

// Requests at most one shot per frame. With ages 0.1 and 0.2 and a first sight at 0.25, shot 0 is
// requested in this frame and shot 1 in the next.
void live_step(ecs::World& w, Review& r, const json::Value& instance) {
  const auto* elapsed = instance.find("elapsed_seconds");
  if (!elapsed || !elapsed->is_number()) broken("actual source age");
  r.last_source_age = *elapsed->as_f64();
  const std::size_t i = r.captures.size();
  // The number of shots requested so far is the index of the next age. The limit is tested first,
  // so a finished list is not indexed.
  if (i >= capture_limit(r) || r.last_source_age < r.source_ages[i]) return;
  if (!shapes_ready(instance)) {
    r.failure = "actual morph assets or bindings are incomplete";
  } else {
    auto placed = cue_with_parent_placement(w, instance, *r.end_position);
    if (auto* why = std::get_if<std::string>(&placed))
      r.failure = *why;
    else
      request(w, r, "live", r.source_ages[i], std::get<json::Value>(std::move(placed)));
  }
  // The index was read before the request, so 1 means that this frame handled the second shot.
  // Leaving for the menu afterwards lets that request see the cue still alive.
  if (i == 1 && r.interrupt) {
    r.interruption_requested = true;
    r.record(json::Object{{"actual_source_age", r.last_source_age}, {"event", "interruption-request"},
                          {"kind", "normal InGame-to-Menu transition"}});
    w.resource<app::NextState<AppState>>().set(AppState::Menu);
  }
}

template <typename T>
std::set<std::string> ids_of(const ecs::World& w) {
  std::set<std::string> out;
  // A store that does not exist gives an empty set, so none of its assets count as remaining.
  if (const auto* store = w.resource_ptr<asset::Assets<T>>())
    for (const auto& id : store->ids()) out.insert(id.to_string());
  return out;
}

void gone_step(ecs::World& w, Review& r, const json::Value& diagnostics, double real) {
  if (!r.prior_cue) broken("a cue root without its observed cue");
  // The cue has left the diagnostics list, but its entity may still exist, so the entity is tested
  // separately.
  const bool root_gone = !w.exists(ecs::Entity::from_bits(*r.cue_root));
  const LiveAssets live{ids_of<render::Mesh>(w), ids_of<render::MorphDepthMaterial>(w), ids_of<render::Image>(w)};
  const Cleanup c = cleanup_check(r, root_gone, required<app::Time<>>(w, "the game clock").delta_secs_f64(), live);
  const auto* lifetime = r.prior_cue->find("lifetime_seconds");
  r.record(json::Object{{"complete", c.complete},
                        {"diagnostics", diagnostics},
                        {"event", "cleanup-observed"},
                        {"interrupted", r.interrupt},
                        {"last_observed_source_age", r.last_source_age},
                        {"lifetime_seconds", lifetime ? *lifetime : json::Value(nullptr)},
                        {"owned_assets_remaining", c.owned},
                        {"root", *r.cue_root},
                        {"root_gone", c.root_gone},
                        {"timing_ok", c.timing_ok}});
  // A complete cleanup keeps this step from running again on later frames; an incomplete one sets
  // the failure, which ends the run in this frame.
  r.cleanup_complete = c.complete;
  if (!c.complete) {
    r.failure = "cue disappeared early or left owned assets";
  } else if (!r.after_cleanup_requested) {
    r.after_cleanup_requested = true;
    // There is no cue and no age to pass, so the shot is recorded with an empty shape list.
    request(w, r, "after-cleanup", std::nullopt, nullptr);
  }
}

void step(ecs::World& w, Review& r) {
  if (r.finished) return;
  const double real = required<app::Time<app::Real>>(w, "the real-time clock").elapsed_secs_f64() - r.started_real;
  // The player is settled in the first frame that has exactly one and is not looked up again, so
  // the cast and its end are held to the same entity.
  if (!r.local_player) {
    std::optional<ecs::Entity> found;
    std::size_t n = 0;
    for (auto e : ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(w)) {
      found = e;
      ++n;
    }
    if (n == 1) r.local_player = found;
  }
  read_casts(w, r, real);
  read_ends(w, r, real);
  if (r.actual_casts > 1 || r.actual_ends > 1) r.failure = "expected one real cast and one real end";

  const json::Value diagnostics = nif_morph::diagnostics(w);
  const auto* live_value = diagnostics.find("live_instances");
  const auto* live = live_value ? live_value->as_array() : nullptr;
  if (!live) broken("morph diagnostics API");
  // The search waits for exactly one end and a non-empty list, and stops for good once a root is
  // known.
  if (!r.cue_root && r.actual_ends == 1 && !live->empty()) find_cue(w, r, *live, real);
  if (r.cue_root) {
    const json::Value* instance = nullptr;
    for (const auto& cue : *live) {
      const auto* bits = cue.find("entity_bits");
      if (bits && bits->as_u64() == r.cue_root) instance = &cue;
    }
    if (instance)
      live_step(w, r, *instance);
    else if (!r.cleanup_complete)
      gone_step(w, r, diagnostics, real);
  }

  // Files are written in the background after delivery, so the saved images are checked anew each
  // frame and the run stays open until they are there.
  const bool pass = passed(r, pngs_saved(r));
  // The run goes on until it passes, fails or reaches the deadline, which is counted in real time
  // since the review started.
  if (!pass && !r.failure && real < kDeadlineSeconds) return;
  const bool written =
      !review::write_result(r.shot_dir, "summary.json", review::json_line(summary(r, pass, real)) + "\n");
  // A run that passed still exits as failed when its summary could not be written.
  w.write_message(review::exit_for(pass && written));
  r.finished = true;
}

}  // namespace

void observe(ecs::World& world) {
  world.resource_scope<Review>([](ecs::World& w, ecs::Mut<Review> review) { step(w, review.get_mut()); });
}

}  // namespace brindlemar::client::nif_morph_review
