/*
 * Turns the snapshot JSON and the Review's state into the decisions of one observed cast. The
 * cast's slot leads to its single matching effect, whose root and projectile ids are stored; the
 * rows, flight shots and clean-up are then judged against that state, and success and summary give
 * the verdict. link and note_row write to the Review, including its failure text, while the other
 * functions only read it and return their answer. The ids must be linked before cleanup can be
 * complete.
 */
#include "client/dev/effects/nif_particle_review/track.hpp"

#include <algorithm>

namespace brindlemar::client::nif_particle_review {

namespace json = core::json;

namespace {

// A missing key counts as false, so a flag that the snapshot does not report holds readiness back.
bool all_true(const json::Value& v, std::initializer_list<const char*> keys) {
  return std::ranges::all_of(keys, [&](const char* k) {
    const auto* flag = v.find(k);
    return flag && flag->as_bool() == true;
  });
}

// A negative or fractional number gives nullopt, which compares unequal to any id, so callers can
// compare directly without a separate check.
std::optional<std::uint64_t> unsigned_at(const json::Value& v, const char* key) {
  const auto* item = v.find(key);
  return item && item->kind() == json::Value::Kind::Unsigned ? item->as_u64() : std::nullopt;
}

json::Value optional_id(std::optional<std::uint64_t> id) { return id ? json::Value(*id) : json::Value(nullptr); }

}  // namespace

bool cast_matches(const data::GameContent& content, sim::ClassKind class_kind, std::uint8_t slot,
                  std::string_view spell) {
  const auto* cls = content.find_class(class_kind);
  // The slot is an index into the class's ordered list, so the bound is tested before the access:
  // slot 2 of a two-spell class is no match.
  return cls && slot < cls->spells.size() && cls->spells[slot].id == spell;
}

// The returned pointers refer into instances, so they hold only while that array is alive and
// unchanged.
std::vector<const json::Value*> candidates(const json::Array& instances, std::uint64_t owner, std::uint8_t slot,
                                           std::string_view spell) {
  std::vector<const json::Value*> out;
  for (const auto& instance : instances) {
    if (unsigned_at(instance, "owner") != owner || unsigned_at(instance, "slot") != slot) continue;
    const auto* spells = instance.find("registered_projectile_spells");
    const auto* list = spells ? spells->as_array() : nullptr;
    if (list && std::ranges::any_of(*list, [&](const json::Value& s) {
          const auto* text = s.as_string();
          return text && *text == spell;
        }))
      out.push_back(&instance);
  }
  return out;
}

// Does nothing until the cast's slot is known. An empty result without a failure means no effect
// has matched yet, and the caller may try again.
std::optional<json::Value> link(Review& review, const json::Array& instances, std::uint64_t owner,
                                 std::uint32_t frame) {
  if (!review.cast_slot) return std::nullopt;
  const auto found = candidates(instances, owner, *review.cast_slot, review.spell);
  if (found.empty()) return std::nullopt;
  // Choosing one of several would tie the run to an effect that may not be the cast's, so neither
  // id is set.
  if (found.size() > 1) {
    review.failure = "multiple matching projectile visuals";
    return std::nullopt;
  }
  const json::Value& instance = *found.front();
  const auto* elapsed = instance.find("elapsed_seconds");
  // The age must be exactly zero: a first sight at 0.016 s means the start of the particle history
  // was not seen. The link still goes ahead, so the ids remain available to the clean-up and the
  // summary.
  if (!elapsed || !elapsed->is_number() || elapsed->as_f64() != 0.0)
    review.failure = "missed initial zero-time particle reset";
  review.root = unsigned_at(instance, "entity");
  review.projectile = unsigned_at(instance, "followed_entity");
  return json::Value(json::Object{{"event", "projectile-linked"},
                                  {"frame", frame},
                                  {"projectile", optional_id(review.projectile)},
                                  {"root", optional_id(review.root)}});
}

void note_row(Review& review, std::uint32_t frame, double age) {
  // Seeing the same frame twice fails just like a gap, since after 100 only 101 is accepted.
  if (review.last_row_frame && frame != *review.last_row_frame + 1)
    review.failure = "particle history skipped a rendered update";
  review.last_row_frame = frame;
  // Equal ages pass, so a clock that stands still is allowed. If both checks fail in one call,
  // this text replaces the frame text.
  if (age < review.last_elapsed_seconds) review.failure = "unexpected backwards projectile clock";
  review.last_elapsed_seconds = age;
  ++review.history_rows;
}

MorphUnder morph_under(const json::Value& diagnostics, std::uint64_t root) {
  MorphUnder out;
  const auto* live = diagnostics.as_object() ? diagnostics.find("live_instances") : nullptr;
  const auto* list = live ? live->as_array() : nullptr;
  if (!list) return out;
  for (const auto& cue : *list) {
    // Cues of other effects are live at the same time and must not count towards this root.
    if (unsigned_at(cue, "parent_entity_bits") != root) continue;
    out.cues.push_back(cue);
    if (auto id = unsigned_at(cue, "entity_bits")) out.entities.push_back(*id);
    const auto* shapes = cue.find("shapes");
    if (const auto* items = shapes ? shapes->as_array() : nullptr)
      for (const auto& shape : *items) {
        if (auto id = unsigned_at(shape, "entity_bits")) out.entities.push_back(*id);
        // The loop goes on after an unready shape, so the ids of all the shapes are still
        // collected.
        if (!all_true(shape, {"bindings_match", "mesh_ready", "material_ready", "image_ready"})) out.ready = false;
      }
  }
  return out;
}

bool morph_ready(const MorphUnder& morph, const json::Value& provenance) {
  const auto* expected = provenance.find("expected_morph_shapes");
  // The number is tested only against zero: 1 and 5 both ask for one cue, and so does a missing
  // field.
  const bool none_expected = expected && expected->is_number() && expected->as_f64() == 0.0;
  return morph.ready && morph.cues.size() == (none_expected ? 0u : 1u);
}

bool draws_ready(const json::Value& instance) {
  const auto* systems = instance.find("systems");
  const auto* list = systems ? systems->as_array() : nullptr;
  if (!list) return false;
  return std::ranges::all_of(*list, [](const json::Value& system) {
    const auto* draws = system.as_object() ? system.find("draws") : nullptr;
    const auto* items = draws ? draws->as_array() : nullptr;
    // Every system needs a draws array, though it may be empty; a system without one keeps the
    // whole instance from being ready.
    return items && std::ranges::all_of(*items, [](const json::Value& draw) {
             return draw.as_object() && all_true(draw, {"bindings_match", "mesh_ready", "material_ready", "image_ready"});
           });
  });
}

// The order of the tests picks the text: a shot that is both late and not ready is reported as
// late.
FlightStep flight_step(const Review& review, double age, bool ready) {
  // The number of captures taken is also the index of the next target, so after two shots the
  // third target applies.
  const std::size_t k = review.captures.size();
  if (k >= kFlightCaptures) return {};
  const double target = review.target(k);
  if (age < target) return {};
  // For a target of 0.05, age 0.06 is still in time but 0.12 is not. A shot taken that late would
  // show another moment of the flight.
  if (age - target > kAgeWindow) return {.failure = "missed requested flight age window"};
  if (!ready) return {.failure = "flight assets/bindings incomplete"};
  if (review.actual_ends != 0) return {.failure = "flight request after real end"};
  return {.request = true};
}

Cleanup cleanup(const Review& review, const std::function<bool(std::uint64_t)>& exists) {
  Cleanup out;
  // An unknown projectile does not count as gone, whereas an unknown root does. Without a linked
  // projectile there is no proof that the followed one was removed.
  out.projectile_gone = review.projectile && !exists(*review.projectile);
  out.root_gone = !review.root || !exists(*review.root);
  for (auto id : review.owned_draw_entities)
    if (exists(id)) out.remaining.push_back(id);
  // An empty list of owned draws is not complete either, because a run that never recorded a draw
  // has nothing to show was cleaned up.
  out.complete = out.root_gone && out.projectile_gone && !review.owned_draw_entities.empty() && out.remaining.empty();
  return out;
}

// The counts are compared for equality, so a second cast or an extra callback fails the run just
// as a missing one does.
bool success(const Review& r, bool pngs_complete) {
  return !r.failure && r.actual_casts == 1 && r.actual_ends == 1 && r.cleanup_complete && pngs_complete &&
         r.captures.size() == kCaptures && r.callback_indices.size() == kCaptures;
}

// The flags that are false here stay false even for a completed run: it proves that the evidence
// was collected, not that the visuals match or are accepted. A history without rows is never
// complete.
json::Value summary(const Review& r, bool completed) {
  json::Array indices;
  for (auto i : r.callback_indices) indices.push_back(i);
  return json::Object{
      {"actual_casts", r.actual_casts},
      {"actual_ends", r.actual_ends},
      {"callback_indices", std::move(indices)},
      {"captures", r.captures},
      {"completed", completed},
      {"failure", r.failure ? json::Value(*r.failure) : json::Value(nullptr)},
      {"history_complete", completed && r.history_rows > 0},
      {"history_rows", r.history_rows},
      {"impact_cue_acceptance_in_scope", false},
      {"projectile", optional_id(r.projectile)},
      {"projectile_cleanup_complete", r.cleanup_complete},
      {"provenance", r.provenance},
      {"replay_status", "pending actual variable-step source replay; age alone is insufficient"},
      {"root", optional_id(r.root)},
      {"schema", kSchema},
      {"source_match", false},
      {"spell", r.spell},
      {"visual_acceptance", false},
  };
}

}  // namespace brindlemar::client::nif_particle_review
