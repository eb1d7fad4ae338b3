// The registered candidate models and the rules that tie a run's promise to what it showed.
#include <array>

#include "client/dev/effects/spell_motion_review/candidates.hpp"
#include "client/dev/effects/spell_motion_review/review.hpp"

namespace brindlemar::client::spell_motion_review {

namespace json = core::json;

namespace {

// The id, path and billboard checks below all read this one table, so a row added here is known to
// each of them. A row holds the id, the full scene path, the mesh names and the flag that plan()
// uses to keep the two families apart. The table is a function-local static, so pointers into it
// stay valid after review_candidate returns.
const std::array<Candidate, 4>& registered() {
  static const std::array<Candidate, 4> rows = {{
      {"sunfires-fidelity-01", "dev://spell-candidates/sunfires-fidelity-01/sunfires.glb#Scene0",
       {"FX_Billboard_Sunfires_Disc", "FX_Billboard_Sunfires_Glow_A", "FX_Billboard_Sunfires_Glow_B"}, false},
      {"sunfires-fidelity-02", "dev://spell-candidates/sunfires-fidelity-02/sunfires.glb#Scene0",
       {"FX_Billboard_Sunfires_Glow_Main_02", "FX_Billboard_Sunfires_Glow_Medium_02",
        "FX_Billboard_Sunfires_Flare_Small_02"},
       false},
      {"firestreak-fidelity-01", "dev://spell-candidates/firestreak-fidelity-01/firebolt.glb#Scene0",
       {"FX_Firestreak_Card_01"}, true},
      {"firestreak-fidelity-02", "dev://spell-candidates/firestreak-fidelity-02/firebolt.glb#Scene0",
       {"FX_Firestreak_Card_02"}, true},
  }};
  return rows;
}

// None when the id is missing, is not a string or is not registered; the callers treat all three
// as a mismatch.
const Candidate* named(const json::Value& candidate) {
  const auto* id = candidate.find("id");
  const auto* text = id ? id->as_string() : nullptr;
  return text ? review_candidate(*text) : nullptr;
}

// A missing field or one that is not a string compares as unequal, so incomplete evidence fails a
// check instead of raising an error.
bool text_is(const json::Value* v, std::string_view want) {
  const auto* s = v ? v->as_string() : nullptr;
  return s && *s == want;
}

}  // namespace

const Candidate* review_candidate(std::string_view id) {
  for (const auto& c : registered())
    if (c.id == id) return &c;
  return nullptr;
}

bool is_candidate_path(std::string_view path) {
  for (const auto& c : registered())
    if (c.model_path == path) return true;
  return false;
}

// Both named spells get 96 frames and any other id gets 24, because the comparisons bind before
// the conditional.
std::uint64_t target_frames_for(std::string_view spell) {
  return spell == "tornado" || spell == "whirlwind_i" ? 96 : 24;
}

bool candidate_model_matches(const json::Value& candidate, std::string_view model_path, std::string_view sha) {
  if (candidate.is_null()) return !is_candidate_path(model_path);
  if (!candidate.as_object()) return false;
  const Candidate* row = named(candidate);
  // The recorded path and the shown path must each equal the registered one, so a run cannot pass
  // by recording and showing the same wrong model.
  return row && text_is(candidate.find("model_path"), row->model_path) && model_path == row->model_path &&
         text_is(candidate.find("model_sha256"), sha);
}

bool candidate_billboards_match(const json::Value& candidate, const json::Value* observation) {
  const Candidate* row = candidate.as_object() ? named(candidate) : nullptr;
  if (!row || !observation || !observation->as_object()) return false;
  if (!text_is(observation->find("id"), row->id) || !text_is(observation->find("scene_path"), row->model_path))
    return false;
  const auto* count = observation->find("billboard_count");
  const auto n = count && count->is_integer() ? count->as_u64() : std::nullopt;
  const auto* list_value = observation->find("billboards");
  const auto* list = list_value ? list_value->as_array() : nullptr;
  // Equal sizes here make the loop below sufficient: once each mesh has its own single entry, no
  // entry is left over for a stray role.
  if (!n || *n != row->meshes.size() || !list || list->size() != row->meshes.size()) return false;
  for (const auto mesh : row->meshes) {
    std::size_t hits = 0;
    for (const auto& entry : *list) hits += text_is(entry.find("role"), mesh) ? 1 : 0;
    // With three meshes and the roles Disc, Glow_A and Glow_A, the size check passes, but Glow_A
    // scores two hits and the match fails.
    if (hits != 1) return false;
  }
  return true;
}

}  // namespace brindlemar::client::spell_motion_review
