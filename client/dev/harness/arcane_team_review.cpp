/*
 * Follows one cast of the local player from its messages and the particle snapshot, and leaves an
 * event log, timed screenshots and a summary. When the knob is set, configure adds a start-up
 * system that creates the Review resource and a post-update system, observe, that drives it. In
 * each frame messages are taken first, because they set the times the shots are counted from; then
 * newly fixed effects are logged and at most one due shot is requested. Last comes the check for
 * completion, failure or the deadline, so a failure noted earlier in the frame ends the run in
 * that frame.
 */
#include "client/dev/harness/arcane_team_review.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/dev/effects/nif_particle_diagnostics.hpp"
#include "client/dev/evidence/capture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "core/text_fmt.hpp"
#include "engine/app/condition.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::arcane_team_review {

using namespace engine;
namespace json = core::json;

namespace {

constexpr core::Knob kVariable = core::Knob::ArcaneTeamShotDir;

json::Value vec(Vec3 v) { return json::Array{v.x, v.y, v.z}; }

double real_now(ecs::World& w) { return w.resource<app::Time<app::Real>>().elapsed_secs_f64(); }

// A missing key reads as null, so rows built from it have the same keys whatever the snapshot left
// out.
json::Value member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v ? *v : json::Value(nullptr);
}

// In a column-by-column 4 x 4 matrix the translation sits at indices 12, 13 and 14, hence at least
// 15 entries. A missing or shorter matrix gives null.
json::Value translation_of(const json::Value& draw) {
  const json::Value* matrix = draw.find("world_matrix");
  const json::Array* m = matrix ? matrix->as_array() : nullptr;
  if (!m || m->size() < 15) return nullptr;
  return json::Array{(*m)[12], (*m)[13], (*m)[14]};
}

// Over every draw of every system, in order: the last visible one, else the last one.
json::Value visible_draw(const json::Value& instance) {
  const json::Value* chosen = nullptr;
  const json::Value* last_visible = nullptr;
  if (const json::Value* systems = instance.find("systems"); systems && systems->as_array())
    for (const json::Value& system : *systems->as_array())
      if (const json::Value* draws = system.find("draws"); draws && draws->as_array())
        for (const json::Value& draw : *draws->as_array()) {
          chosen = &draw;
          const json::Value* seen = draw.find("view_visible");
          if (seen && seen->as_bool().value_or(false)) last_visible = &draw;
        }
  // With draws hidden, visible, hidden the second is chosen; with all three hidden, the third. No
  // draws at all gives null.
  if (last_visible) chosen = last_visible;
  if (!chosen) return nullptr;
  return json::Object{{"blend", member(*chosen, "blend")},
                      {"colour", member(*chosen, "colour")},
                      {"view_visible", member(*chosen, "view_visible")},
                      {"world_translation", translation_of(*chosen)}};
}

// Adds up the "parts" entries of all systems; a system without such an array counts as 0.
std::uint64_t live_particles(const json::Value& instance) {
  std::uint64_t n = 0;
  if (const json::Value* systems = instance.find("systems"); systems && systems->as_array())
    for (const json::Value& system : *systems->as_array())
      if (const json::Value* parts = system.find("parts"); parts && parts->as_array()) n += parts->as_array()->size();
  return n;
}

// The one local player and its team; no entity while there is none or more than one.
struct Local {
  std::optional<ecs::Entity> entity;
  std::optional<sim::Team> team;
};

// The count must be exactly one, since with two players the cast could not be assigned to either.
// A player without a team component is still returned, with an empty team, so ownership checks go
// on working.
Local local_player(ecs::World& w) {
  std::optional<ecs::Entity> found;
  unsigned count = 0;
  for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(w)) {
    found = e;
    ++count;
  }
  if (count != 1) return {};
  const auto* team = w.get<sim::Team>(*found);
  return {found, team ? std::optional<sim::Team>(*team) : std::nullopt};
}

// False for everything while there is no single local player, or when the message has no owner.
// Such messages are passed over, not kept for later.
bool owned_by(const std::optional<ecs::Entity>& owner, const Local& local) {
  return local.entity && owner && *owner == *local.entity;
}

void take_messages(ecs::World& w, Review& r, const Local& local, double t) {
  for (const auto& cast : w.read_messages<sim::SpellCast>(r.cast_cursor)) {
    if (!owned_by(cast.caster, local)) continue;
    // Tested before cast_at is set, so the first cast passes and a second one fails the run. The
    // second is still logged, and cast_at moves to it.
    if (r.cast_at) r.failure = "more than one local cast";
    r.cast_at = t;
    r.record(json::Object{{"caster_team", team_text(local.team)},
                          {"dir", vec(cast.direction)},
                          {"event", "cast"},
                          {"origin", vec(cast.origin)},
                          {"slot", cast.spell},
                          {"t", t}});
  }
  for (const auto& cue : w.read_messages<sim::ProjectileDeathCue>(r.cue_cursor)) {
    if (!owned_by(cue.owner, local)) continue;
    // Only the first cue anchors the later shots. Further cues are logged and listed but move
    // nothing.
    if (!r.first_cue_at) r.first_cue_at = t;
    json::Value line = json::Object{
        {"cause", cue.cause == sim::DeathCueCause::PayloadContact ? "PayloadContact" : "LifetimeExpiry"},
        {"event", "death-cue"},
        {"identity", identity_text(cue.identity)},
        {"parent_heading", cue.heading ? vec(*cue.heading) : json::Value(nullptr)},
        {"pos", vec(cue.position)},
        {"t", t}};
    // Kept in memory as well as in the event log, because the summary repeats all cues.
    r.cues.push_back(line);
    r.record(line);
  }
  for (const auto& end : w.read_messages<sim::SpellEnded>(r.end_cursor)) {
    if (!owned_by(end.owner, local)) continue;
    r.record(json::Object{{"damaging_hit", end.silent}, {"event", "spell-ended"}, {"pos", vec(end.position)}, {"t", t}});
  }
}

// Built once per frame and handed to the fixed-effect log, the capture event and the summary, so
// all three describe the same snapshot.
json::Array snapshot_rows(ecs::World& w) {
  json::Array rows;
  const json::Value document = nif_effect::particle_review_snapshots(w);
  if (const json::Value* instances = document.find("instances"); instances && instances->as_array())
    for (const json::Value& instance : *instances->as_array()) rows.push_back(instance_row(instance));
  return rows;
}

void report_fixed(Review& r, const json::Array& rows, double t) {
  for (const json::Value& row : rows) {
    const json::Value* fixed = row.find("fixed_at");
    const json::Value* entity = row.find("entity");
    if (!fixed || fixed->is_null() || !entity || !entity->as_u64()) continue;
    // A fixed effect shows up in the rows of every frame it lives. The insert succeeds only the
    // first time, so each entity is logged once; a row without a numeric entity has no key and is
    // skipped above.
    if (!r.fixed_seen.insert(*entity->as_u64()).second) continue;
    r.record(json::Object{{"event", "death-child-spawned"}, {"instance", row}, {"t", t}});
  }
}

// Requests at most one shot per call and strictly in table order, so a shot that is not due holds
// back those after it. With a cast at 1.0 and a cue at 1.1, "flight-b" is due at 1.35 and
// "cue-0.03" at 1.13; the cue shot waits for a later frame, and its "late" value comes out above
// 0.22.
void capture_due(ecs::World& w, Review& r, const json::Array& rows, double t) {
  if (r.captures >= kShots.size()) return;
  const unsigned index = r.captures;
  const Shot& shot = kShots[index];
  const std::optional<double> anchor = shot.anchor == Anchor::Cast ? r.cast_at : r.first_cue_at;
  // No anchor yet means that the cast or cue has not happened; the shot then waits, bounded only
  // by the deadline.
  if (!anchor || t < *anchor + shot.delay) return;
  const auto* frames = w.resource_ptr<app::FrameCount>();
  r.record(json::Object{{"event", "capture"},
                        {"frame", frames ? frames->value : 0u},
                        {"index", index},
                        {"instances", rows},
                        {"late", t - (*anchor + shot.delay)},
                        {"name", shot.name},
                        {"t", t}});
  // The callback runs after this call has ended, so it looks the Review up in the world and must
  // not capture r, which is valid only inside observe's scope.
  review::request_capture(w, review::capture_path(r.directory, index, shot.name),
                          [](ecs::Trigger<render::ScreenshotCaptured>, ecs::World& world) {
                            if (auto* review = world.resource_ptr<Review>()) ++review->callbacks;
                          });
  // Counts requests, while callbacks counts pictures that arrived. The run is done only when both
  // reach the number of shots.
  ++r.captures;
}

// `written` holds an error, so an empty value means success. The exit succeeds only if nothing
// failed and the summary was written; `finished` then keeps later frames from writing or exiting
// again.
void finish(ecs::World& w, Review& r, const Local& local, const json::Array& rows) {
  const auto written = review::write_result(r.directory, "summary.json", summary_text(r, local.team, rows));
  w.write_message(review::exit_for(!r.failure && !written));
  r.finished = true;
}

}  // namespace

// The new text replaces an earlier reason, such as a second cast.
void Review::record(const json::Value& line) {
  if (review::append_record(directory, line)) failure = "cannot append arcane evidence";
}

// An unset variable is a success with an empty optional, which configure takes as "add nothing".
// An empty or relative path is refused before any directory is made; the empty test must come
// first, since front() needs a character.
Startup<std::optional<std::filesystem::path>> prepare(const Env& env) {
  const auto text = env.raw(kVariable);
  if (!text) return std::optional<std::filesystem::path>{};
  if (text->empty() || text->front() != '/') return StartupError("absolute shot directory");
  const std::filesystem::path dir(*text);
  if (auto failed = review::make_fresh_dir(dir)) return StartupError("fresh arcane evidence folder", {*failed});
  return std::optional<std::filesystem::path>{dir};
}

json::Value instance_row(const json::Value& instance) {
  return json::Object{{"elapsed_seconds", member(instance, "elapsed_seconds")},
                      {"entity", member(instance, "entity")},
                      {"env_meshes", member(instance, "env_meshes")},
                      {"fixed_at", member(instance, "fixed_at")},
                      {"followed_entity", member(instance, "followed_entity")},
                      {"live_particles", live_particles(instance)},
                      {"projectile_team", member(instance, "projectile_team")},
                      {"scene_meshes", member(instance, "scene_meshes")},
                      {"team_death", member(instance, "team_death")},
                      {"visible_draw", visible_draw(instance)}};
}

std::string team_text(std::optional<sim::Team> team) { return fmt::format("{}", core::debug(team)); }

// Doubled braces print as single ones. An identity without a team ends in "team: None })".
std::string identity_text(const std::optional<sim::ProjectileCastIdentity>& identity) {
  if (!identity) return "None";
  return fmt::format("Some(ProjectileCastIdentity {{ class: {}, team: {} }})", sim::name_of(identity->class_kind),
                     identity->team ? std::string(sim::name_of(*identity->team)) : std::string("None"));
}

std::string deadline_text(unsigned captures, std::optional<double> first_cue_at) {
  return fmt::format("deadline: {} captures, cue {}", captures, core::debug(first_cue_at));
}

// "death_children_spawned" counts the fixed effects seen during the whole run,
// "fixed_instances_live_at_end" only those in the last rows. Two effects that have since gone give
// 2 and 0.
std::string summary_text(const Review& r, std::optional<sim::Team> caster_team, const json::Array& rows_at_end) {
  std::uint64_t fixed_live = 0;
  for (const json::Value& row : rows_at_end)
    if (const json::Value* fixed = row.find("fixed_at"); fixed && !fixed->is_null()) ++fixed_live;
  const bool complete = !r.failure && r.captures == kShots.size() && r.callbacks == kShots.size();
  const json::Value summary = json::Object{{"caster_team", team_text(caster_team)},
                                           {"complete", complete},
                                           {"cues", r.cues},
                                           {"death_children_spawned", r.fixed_seen.size()},
                                           {"failure", r.failure ? json::Value(*r.failure) : json::Value(nullptr)},
                                           {"fixed_instances_live_at_end", fixed_live},
                                           {"instances_at_end", rows_at_end},
                                           {"visual_acceptance", "manual"}};
  return json::write(summary, {.pretty = true}) + "\n";
}

void setup(ecs::World& world, std::filesystem::path directory) {
  Review review;
  review.directory = std::move(directory);
  // Taken at set-up, so the times in the log and the deadline count from here and not from process
  // start.
  review.started = real_now(world);
  world.insert_resource(std::move(review));
}

void observe(ecs::World& world) {
  world.resource_scope<Review>([](ecs::World& w, ecs::Mut<Review> held) {
    Review& r = held.get_mut();
    if (r.finished) return;
    const double t = real_now(w) - r.started;
    const Local local = local_player(w);
    take_messages(w, r, local, t);
    const json::Array rows = snapshot_rows(w);
    report_fixed(r, rows, t);
    capture_due(w, r, rows, t);
    // After the last request the review keeps running until the outstanding callbacks have come
    // in.
    const bool done = r.captures == kShots.size() && r.callbacks == kShots.size();
    // An earlier failure keeps its own text, and a run that completes in the same frame as the
    // deadline still counts as done.
    if (!done && t >= kDeadlineSeconds && !r.failure) r.failure = deadline_text(r.captures, r.first_cue_at);
    if (done || r.failure) finish(w, r, local, rows);
  });
}

Startup<> configure(app::App& app, const Env& env) {
  auto prepared = prepare(env);
  if (!prepared) return prepared.error();
  if (!*prepared) return {};
  app.add_message<app::AppExit>();
  // The path is captured by value, because the system runs after this function has returned.
  app.add_systems(app::Startup, app::system([dir = **prepared](ecs::World& world) { setup(world, dir); })
                                    .in_set(ClientSet::DevTools));
  // Running after propagation and the visibility check lets the rows carry this frame's world
  // matrices and visibility. The resource condition holds observe back until setup has inserted
  // the Review.
  app.add_systems(app::PostUpdate, app::system(observe).in_set(ClientSet::DevCaptures)
                                       .after(scene::TransformSystems::Propagate)
                                       .after(scene::VisibilitySystems::CheckVisibility)
                                       .run_if(app::resource_exists<Review>()));
  return {};
}

}  // namespace brindlemar::client::arcane_team_review
