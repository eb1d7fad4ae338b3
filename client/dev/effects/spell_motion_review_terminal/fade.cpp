// The proof of the soft fade: one exact curve, copies owned by this cue alone, colours untouched
// but for alpha, and every copy gone once the cue has expired. The first rule that fails is the
// answer.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "client/dev/evidence/evidence.hpp"
#include "client/dev/effects/spell_motion_review_terminal/terminal.hpp"
#include "client/effects/vfx_cue_fade/fade.hpp"

namespace brindlemar::client::spell_motion_review::terminal {

namespace json = core::json;
using namespace engine;

namespace {

// Checks a JSON snapshot of the fade against what the cue should look like at its age, then checks
// that its materials are gone afterwards. While the cue lives, validate_fade finds its row, tests
// the curve and passes each material to check_material, storing baselines and handles in the
// Terminal. cleanup_proof later compares those stored handles with the snapshot's removal records,
// so it can prove nothing unless a live frame was validated first. The small readers return null
// for a missing key and for a wrong type alike, which lets each caller answer both with one
// message.
const json::Array* array_at(const json::Value& v, std::string_view key) {
  const auto* a = v.find(key);
  return a ? a->as_array() : nullptr;
}

// A row belongs to the cue if either key holds its bits, so a row for another entity that runs on
// the cue's clock matches too.
bool names(const json::Value& row, ecs::Entity cue) {
  for (const char* key : {"clock_entity", "entity"}) {
    const auto* e = row.find(key);
    if (e && e->as_u64() == cue.to_bits()) return true;
  }
  return false;
}

const std::string* text_at(const json::Value& v, std::string_view key) {
  const auto* t = v.find(key);
  return t ? t->as_string() : nullptr;
}

// Equality as JSON values; a missing value equals nothing.
bool same(const json::Value* a, const json::Value* b) {
  return a && b && review::json_line(*a) == review::json_line(*b);
}

// Exactly four elements, so callers can index 0 to 3 without another check. The elements
// themselves may still be non-numeric.
const json::Array* rgba_at(const json::Value& v, std::string_view key) {
  const auto* a = array_at(v, key);
  return a && a->size() == 4 ? a : nullptr;
}

// The snapshot names materials by this text, so it is the key that ties a live handle to a JSON
// entry.
std::string handle_text(const vfx::MaterialHandle& h) { return h.id().to_string(); }

// Full strength for the first two thirds of the lifetime, then a smoothstep down to zero. With
// lifetime 0.5, age 0.25 clamps s to 0 and gives 1; age 0.4167 gives s = 0.5 and a multiplier of 1
// - 0.25 * 2 = 0.5.
float expected_multiplier(float age, float lifetime) {
  const float s = std::clamp((age / lifetime - 0.6666667f) / 0.33333334f, 0.0f, 1.0f);
  return 1.0f - s * s * (3.0f - 2.0f * s);
}

// Returns the first broken rule, or nothing if the material holds up. It also adds the owned
// handle to met and records a first-seen baseline in t, so it is not a pure check.
std::optional<std::string> check_material(const json::Value& m, const json::Value& row, const json::Array& active,
                                          std::set<std::string>& met, float multiplier, Terminal& t) {
  const auto* source = text_at(m, "source_handle");
  if (!source) return "Fade source material missing";
  const auto* owned = text_at(m, "owned_handle");
  if (!owned) return "Fade owned material missing";
  // An owned handle equal to its source means no copy was made; a failed insert means the same
  // copy is listed twice for this cue.
  if (*owned == *source || !met.insert(*owned).second) return "Cue fade material ownership is not unique";
  const auto* entity = row.find("entity");
  for (const auto& other : active) {
    const auto* other_entity = other.find("entity");
    // Skips this material's own row, which is part of active. same is false for a missing entity,
    // so a row without one is not skipped and meets its own handle.
    if (same(other_entity, entity)) continue;
    if (const auto* list = array_at(other, "materials"))
      for (const auto& om : *list)
        if (const auto* oh = text_at(om, "owned_handle"); oh && *oh == *owned)
          return "Fade material is shared across independent cue owners";
  }
  const auto* baseline = rgba_at(m, "baseline_rgba");
  if (!baseline) return "Fade baseline RGBA missing";
  const auto* actual = rgba_at(m, "actual_rgba");
  if (!actual) return "Fade actual RGBA missing";
  for (std::size_t i = 0; i < 4; ++i) {
    const auto b = (*baseline)[i].is_number() ? (*baseline)[i].as_f64() : std::nullopt;
    if (!b) return "Non-numeric fade baseline";
    const auto a = (*actual)[i].is_number() ? (*actual)[i].as_f64() : std::nullopt;
    if (!a) return "Non-numeric live fade colour";
    // Colour channels must keep their baseline and alpha alone is scaled: a baseline alpha of 0.8
    // at multiplier 0.5 must read 0.4.
    const double want = i < 3 ? *b : *b * multiplier;
    // The finite tests are needed because a comparison with NaN is false and would let it through.
    if (!std::isfinite(*a) || !std::isfinite(*b) || std::abs(*a - want) > 0.0001)
      return "Cue fade changed RGB or applied incorrect per-material alpha";
  }
  const auto* emissive = rgba_at(m, "baseline_emissive");
  if (!emissive) return "Fade baseline emissive RGBA missing";
  const bool numeric = std::all_of(emissive->begin(), emissive->end(), [](const json::Value& v) { return v.is_number(); });
  if (!numeric || !same(m.find("actual_emissive"), m.find("baseline_emissive")) || m.find("actual_emissive")->is_null())
    return "Cue fade changed emissive colour";
  // The source must still read as the baseline, which shows that the fade wrote to the copy. A
  // source value absent from the snapshot fails here as well.
  if (!same(m.find("source_actual_rgba"), m.find("baseline_rgba")) ||
      !same(m.find("source_actual_emissive"), m.find("baseline_emissive")))
    return "Cue fade source material changed or disappeared";
  // Both keys were found above, so the dereferences hold. The values are copied because they are
  // kept for comparison with later snapshots.
  const std::pair<json::Value, json::Value> pair{*m.find("baseline_rgba"), *m.find("baseline_emissive")};
  // The first sighting of an owned handle fixes its baseline; later captures must repeat it.
  // Without this, a baseline that drifted along with the faded colour would pass the per-frame
  // checks.
  if (const auto it = t.baselines.find(*owned); it != t.baselines.end()) {
    if (!same(&it->second.first, &pair.first) || !same(&it->second.second, &pair.second))
      return "Cue fade baseline changed between captures";
  } else {
    t.baselines.emplace(*owned, pair);
  }
  return std::nullopt;
}

}  // namespace

// Three outcomes: a string is a failure, an empty optional means the cue has no fade row in this
// snapshot, and a float is the age of a fade that passed. Callers must keep the empty case apart
// from failure.
FadeCheck validate_fade(Terminal& t, ecs::Entity cue, const json::Value& fade, const std::vector<vfx::MaterialHandle>& owned) {
  const auto* errors = array_at(fade, "errors");
  if (!errors) return std::string("Fade error inventory missing");
  if (!errors->empty()) return "Cue fade runtime errors: " + review::json_line(*fade.find("errors"));
  const auto* active = array_at(fade, "active");
  if (!active) return std::string("Fade active inventory missing");
  const json::Value* row = nullptr;
  for (const auto& r : *active) {
    if (!names(r, cue)) continue;
    // The search goes on after the first match so that a second owner is noticed.
    if (row) return std::string("Terminal cue has multiple independent fade owners");
    row = &r;
  }
  if (!row) return std::optional<float>{};
  const auto* age_value = row->find("age");
  if (!age_value || !age_value->is_number()) return std::string("Fade age missing");
  const auto* lifetime_value = row->find("lifetime");
  if (!lifetime_value || !lifetime_value->is_number()) return std::string("Fade lifetime missing");
  const float age = static_cast<float>(*age_value->as_f64());
  const float lifetime = static_cast<float>(*lifetime_value->as_f64());
  if (!std::isfinite(age) || age < 0.0f || age > 0.5f || !std::isfinite(lifetime) || std::abs(lifetime - 0.5f) > 0.00001f)
    return std::string("Terminal fade age/lifetime disagrees with live cue");
  const auto* multiplier_value = row->find("multiplier");
  if (!multiplier_value || !multiplier_value->is_number()) return std::string("Fade multiplier missing");
  const float multiplier = static_cast<float>(*multiplier_value->as_f64());
  // The late limit sits just above the curve: at age 0.48 of 0.5, s is 0.88 and the multiplier
  // about 0.040, under the 0.05 allowed.
  if (!std::isfinite(multiplier) || std::abs(multiplier - expected_multiplier(age, lifetime)) > 0.0001f ||
      (age >= 0.48f && multiplier > 0.05f))
    return std::string("Terminal fade multiplier disagrees with original soft-fade curve");
  const auto* materials = array_at(*row, "materials");
  if (!materials || materials->empty()) return std::string("Fade material inventory empty");
  // Shared by all the cue's materials, so a repeat anywhere in the row is caught, and used below
  // as the list of handles that must be retained.
  std::set<std::string> met;
  for (const auto& m : *materials)
    if (auto error = check_material(m, *row, *active, met, multiplier, t)) return *error;
  for (const auto& h : owned) {
    const std::string text = handle_text(h);
    const bool retained = std::any_of(t.retained_handles.begin(), t.retained_handles.end(),
                                      [&](const vfx::MaterialHandle& r) { return handle_text(r) == text; });
    // Keeps a handle once, and only if the snapshot lists it, so the retained set stays comparable
    // with the removal record read by cleanup_proof.
    if (met.contains(text) && !retained) t.retained_handles.push_back(h);
  }
  // The reverse check: a listed material with no retained handle could not be looked up after the
  // cue expires. Handles kept from earlier frames count.
  for (const auto& text : met)
    if (std::none_of(t.retained_handles.begin(), t.retained_handles.end(),
                     [&](const vfx::MaterialHandle& r) { return handle_text(r) == text; }))
      return std::string("Live fade ownership lacks a retained strong material handle");
  return std::optional<float>(age);
}

FadeCheck validate_fade(ecs::World& world, Terminal& t, ecs::Entity cue, const json::Value& fade) {
  return validate_fade(t, cue, fade, vfx::cue_fade::owned_handles_for(world, cue));
}

// Returns nothing when the cleanup is proven and a reason otherwise. The verified flag is set
// again on every call that gets this far, so an earlier success does not stick.
std::optional<std::string> cleanup_proof(Terminal& t, ecs::Entity cue, const json::Value& fade,
                                         const std::function<bool(const vfx::MaterialHandle&)>& still_stored) {
  constexpr const char* kLacking = "Cue-owned material cleanup lacks matching removal records or retained-handle proof";
  const auto* active = array_at(fade, "active");
  // A missing active list counts as still active, so an incomplete snapshot cannot prove cleanup.
  const bool still_active =
      !active || std::any_of(active->begin(), active->end(), [&](const json::Value& r) { return names(r, cue); });
  std::set<std::string> retained;
  for (const auto& h : t.retained_handles) retained.insert(handle_text(h));
  bool removal = false;
  if (const auto* cleaned = array_at(fade, "cleaned"))
    for (const auto& record : *cleaned) {
      if (!names(record, cue)) continue;
      const auto* all = record.find("all_removed");
      const auto* reason = text_at(record, "reason");
      const auto* handles = array_at(record, "owned_handles");
      if (!all || all->as_bool() != true || !reason || *reason != "scene-expired" || !handles) continue;
      std::set<std::string> listed;
      for (const auto& h : *handles)
        if (const auto* s = h.as_string()) listed.insert(*s);
      // The sets must match exactly: with A and B retained, a record listing A alone, or A, B and
      // C, is not accepted. Order and repeats do not matter.
      if (listed == retained) removal = true;
    }
  // The empty test matters: with nothing retained, an empty record would match and none_of would
  // be true, proving cleanup of no material at all.
  if (!t.retained_handles.empty() && !still_active && removal) {
    // The removal record is not taken at its word; each retained handle is also looked up through
    // still_stored.
    t.material_cleanup_verified = std::none_of(t.retained_handles.begin(), t.retained_handles.end(), still_stored);
    if (!t.material_cleanup_verified) return std::string(kLacking);
    const auto* errors = array_at(fade, "errors");
    if (!errors || !errors->empty()) return std::string("Cue fade runtime reported errors during cleanup");
    return std::nullopt;
  }
  t.material_cleanup_verified = false;
  return std::string(kLacking);
}

}  // namespace brindlemar::client::spell_motion_review::terminal
