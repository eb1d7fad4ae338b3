// The soft fade's proof on ledger snapshots: the curve, the private copies, the colours and the
// clean-up once the cue has gone.
#include <gtest/gtest.h>

#include "client/dev/effects/spell_motion_review_terminal/terminal.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render_records/material.hpp"

namespace brindlemar::client::spell_motion_review::terminal {
namespace {

namespace json = core::json;
using namespace engine;

// Used both as the entity bits handed to the functions under test and as the entity number in the
// JSON rows, so the two must stay the same value.
constexpr std::uint64_t kCue = 7;
constexpr std::uint64_t kOther = 9;

// Real store entries, so the handles have distinct ids and are strong. store must stay the first
// member, because the initialisers below it already add to it. owned plays the cue's private copy
// of source; second serves to build a wrong set of copies.
struct Copies {
  asset::Assets<render::StandardMaterial> store;
  vfx::MaterialHandle source = store.add({});
  vfx::MaterialHandle owned = store.add({});
  vfx::MaterialHandle second = store.add({});
  std::string text(const vfx::MaterialHandle& h) const { return h.id().to_string(); }
};

// A consistent material entry by default: RGB and emissive equal the baseline, and only alpha is
// scaled, so baseline 0.8 under multiplier 0.5 gives 0.4. Tests break one field at a time from
// here.
json::Value material(const Copies& c, float multiplier, float baseline_alpha = 0.8f) {
  const json::Value baseline = json::Array{1.0, 0.5, 0.25, baseline_alpha};
  const json::Value emissive = json::Array{0.0, 0.0, 0.0, 1.0};
  return json::Object{{"actual_emissive", emissive},
                      {"actual_rgba", json::Array{1.0, 0.5, 0.25, baseline_alpha * multiplier}},
                      {"baseline_emissive", emissive},
                      {"baseline_rgba", baseline},
                      {"owned_handle", c.text(c.owned)},
                      {"source_actual_emissive", emissive},
                      {"source_actual_rgba", baseline},
                      {"source_handle", c.text(c.source)}};
}

// clock_entity is set to the same entity, so the row describes a cue that runs on its own clock.
json::Value row(std::uint64_t entity, double age, double lifetime, double multiplier, json::Array materials) {
  return json::Object{{"age", age},           {"clock_entity", entity}, {"entity", entity},
                      {"lifetime", lifetime}, {"materials", std::move(materials)}, {"multiplier", multiplier}};
}

json::Value fade(json::Array active, json::Array errors = {}, json::Array cleaned = {}) {
  return json::Object{{"active", std::move(active)}, {"cleaned", std::move(cleaned)}, {"errors", std::move(errors)}};
}

// Uses one multiplier for both the row and its material, so a case built with it can disagree on
// the curve or the lifetime but not on the alpha.
json::Value one_row(const Copies& c, double age, double multiplier, double lifetime = 0.5) {
  return fade({row(kCue, age, lifetime, multiplier, {material(c, static_cast<float>(multiplier))})});
}

// Takes the value by copy, so the fixture passed in stays as it was and one field of the copy is
// replaced.
json::Value with(json::Value v, std::string_view key, json::Value value) {
  v[key] = std::move(value);
  return v;
}

// Feeds single snapshots to validate_fade, each breaking at most one rule, and expects either the
// exact error text or the cue's fade age. The accepted multipliers agree with 1 - x*x*(3 - 2x),
// where x = (age - 1/3) / (1/6): age 0.4 gives x = 0.4 and 0.648, age 0.41666667 gives x = 0.5 and
// 0.5, and at 0.3 the cue is still fully visible.
TEST(TerminalFade, TheLiveCueFollowsTheSoftFadeWithPrivateCopies) {
  Copies c;
  const std::string curve = "Terminal fade multiplier disagrees with original soft-fade curve";
  const std::string colour = "Cue fade changed RGB or applied incorrect per-material alpha";
  // Lists the same owned handle under another entity. Next to the cue's row it is forbidden
  // sharing; alone it means the cue has no row yet.
  json::Value shared_row = row(kOther, 0.3, 0.5, 1.0, {material(c, 1.0f)});
  json::Value red_changed = material(c, 0.5f);
  (*red_changed["actual_rgba"].as_array())[0] = 0.9;
  // Pairs of near values pin the tolerances: multiplier 0.99995 passes for 1 and 0.9998 does not,
  // lifetime 0.500005 passes for 0.5 and 0.50002 does not. In want, a string is the expected
  // error, while an empty optional means accepted but not yet adopted by the ledger.
  const struct {
    const char* name;
    json::Value snapshot;
    std::variant<std::string, std::optional<float>> want;
  } cases[] = {
      {"age 0.3 holds full visibility within tolerance", one_row(c, 0.3, 0.99995), std::optional<float>(0.3f)},
      {"age 0.3 below it", one_row(c, 0.3, 0.9998), curve},
      {"age 0.4 eases to 0.648", one_row(c, 0.4, 0.648), std::optional<float>(0.4f)},
      {"the faint tail at 0.49 above 0.05", one_row(c, 0.49, 0.06), curve},
      {"a lifetime of 0.50002", one_row(c, 0.3, 1.0, 0.50002), "Terminal fade age/lifetime disagrees with live cue"},
      {"a lifetime of 0.500005", one_row(c, 0.3, 1.0, 0.500005), std::optional<float>(0.3f)},
      {"alpha 0.8 under multiplier 0.5 shows 0.4",
       fade({row(kCue, 0.41666667, 0.5, 0.5, {material(c, 0.5f)})}), std::optional<float>(0.41666667f)},
      {"alpha 0.8 under multiplier 0.5 showing 0.41",
       fade({row(kCue, 0.41666667, 0.5, 0.5, {with(material(c, 0.5f), "actual_rgba", json::Array{1.0, 0.5, 0.25, 0.41})})}),
       colour},
      {"red changed by the fade", fade({row(kCue, 0.41666667, 0.5, 0.5, {red_changed})}), colour},
      {"an emissive colour changed",
       fade({row(kCue, 0.3, 0.5, 1.0, {with(material(c, 1.0f), "actual_emissive", json::Array{0.1, 0.0, 0.0, 1.0})})}),
       "Cue fade changed emissive colour"},
      {"a copy shared with another scene", fade({row(kCue, 0.3, 0.5, 1.0, {material(c, 1.0f)}), shared_row}),
       "Fade material is shared across independent cue owners"},
      {"the copy is its source",
       fade({row(kCue, 0.3, 0.5, 1.0, {with(material(c, 1.0f), "owned_handle", c.text(c.source))})}),
       "Cue fade material ownership is not unique"},
      {"two rows for the cue", fade({row(kCue, 0.3, 0.5, 1.0, {material(c, 1.0f)}), row(kCue, 0.3, 0.5, 1.0, {})}),
       "Terminal cue has multiple independent fade owners"},
      {"no materials", fade({row(kCue, 0.3, 0.5, 1.0, {})}), "Fade material inventory empty"},
      {"runtime errors", fade({}, {"Owned cue material missing"}), "Cue fade runtime errors: [\"Owned cue material missing\"]"},
      {"an empty active list before the ledger adopted the cue", fade({}), std::optional<float>()},
      {"only another scene's row", fade({shared_row}), std::optional<float>()},
      {"no error inventory", json::Object{{"active", json::Array{}}}, "Fade error inventory missing"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh Terminal for each case, because validate_fade stores handles and baselines that
    // would otherwise carry over into the next one.
    Terminal t;
    const auto got = validate_fade(t, ecs::Entity::from_bits(kCue), k.snapshot, {c.owned});
    // Has to abort on a mismatch: the std::get calls below throw if got holds the other
    // alternative.
    ASSERT_EQ(got.index(), k.want.index());
    if (const auto* text = std::get_if<std::string>(&k.want)) {
      EXPECT_EQ(std::get<std::string>(got), *text);
    } else {
      const auto& age = std::get<std::optional<float>>(k.want);
      EXPECT_EQ(std::get<std::optional<float>>(got), age);
      // A copy is retained only once the cue's row was found and accepted; without a row nothing
      // may be kept.
      EXPECT_EQ(t.retained_handles.size(), age ? 1u : 0u);
    }
  }
}

// Uses one Terminal over several calls, since the rules here concern what is remembered between
// frames.
TEST(TerminalFade, CopiesAreRetainedAndTheirBaselinesFixed) {
  Copies c;
  Terminal t;
  const ecs::Entity cue = ecs::Entity::from_bits(kCue);
  // The snapshot itself is valid, but the ledger passed no strong handle for the copy it names, so
  // the copy could not be tracked after disposal.
  EXPECT_EQ(std::get<std::string>(validate_fade(t, cue, one_row(c, 0.3, 1.0), {})),
            "Live fade ownership lacks a retained strong material handle");
  EXPECT_EQ(std::get<std::optional<float>>(validate_fade(t, cue, one_row(c, 0.3, 1.0), {c.owned})), 0.3f);
  EXPECT_EQ(std::get<std::optional<float>>(validate_fade(t, cue, one_row(c, 0.4, 0.648), {c.owned})), 0.4f);
  // The same copy was validated twice and is still held once.
  ASSERT_EQ(t.retained_handles.size(), 1u);
  EXPECT_TRUE(t.retained_handles[0].is_strong());
  // Raises green from 0.5 to 0.6 in both the baseline and the source, so that these two still
  // agree with each other.
  const json::Value brighter = fade({row(kCue, 0.4, 0.5, 0.648, {with(with(material(c, 0.648f), "baseline_rgba",
                                                                                  json::Array{1.0, 0.6, 0.25, 0.8}),
                                                                             "source_actual_rgba", json::Array{1.0, 0.6, 0.25, 0.8})})});
  // The displayed colour follows too, with alpha 0.8 * 0.648 = 0.5184. The snapshot is now
  // consistent in itself, and what remains to object to is the baseline stored by the first
  // accepted call.
  auto changed = brighter;
  (*(*changed["active"].as_array())[0]["materials"].as_array())[0]["actual_rgba"] =
      json::Array{1.0, 0.6, 0.25, 0.8 * 0.648};
  EXPECT_EQ(std::get<std::string>(validate_fade(t, cue, changed, {c.owned})), "Cue fade baseline changed between captures");
}

// Starts from a Terminal that already retains one copy and varies the ledger's removal record, the
// active rows, the errors and the store's answer separately.
TEST(TerminalFade, TheCleanupProofNeedsTheExpiryRecordOfEveryRetainedCopy) {
  Copies c;
  const std::string lacking = "Cue-owned material cleanup lacks matching removal records or retained-handle proof";
  // Builds one removal record for the cue; the cases vary its reason, its handle list and whether
  // everything was removed.
  auto record = [&](const char* reason, json::Array handles, bool all = true) {
    return json::Value(json::Object{{"all_removed", all},
                                    {"clock_entity", kCue},
                                    {"entity", kCue},
                                    {"owned_handles", std::move(handles)},
                                    {"reason", reason}});
  };
  // failure and verified are separate expectations because they can part: with a late runtime
  // error the material proof itself holds, so the flag is set although an error text is returned.
  const struct {
    const char* name;
    json::Value snapshot;
    bool stored;
    std::optional<std::string> failure;
    bool verified;
  } cases[] = {
      {"expired, recorded and freed", fade({}, {}, {record("scene-expired", {c.text(c.owned)})}), false, std::nullopt, true},
      {"disposed on leaving the match", fade({}, {}, {record("state-exit", {c.text(c.owned)})}), false, lacking, false},
      {"a record naming another set of copies",
       fade({}, {}, {record("scene-expired", {c.text(c.owned), c.text(c.second)})}), false, lacking, false},
      {"a record that did not remove everything", fade({}, {}, {record("scene-expired", {c.text(c.owned)}, false)}),
       false, lacking, false},
      {"the copy still in the store", fade({}, {}, {record("scene-expired", {c.text(c.owned)})}), true, lacking, false},
      {"the cue still fading", fade({row(kCue, 0.49, 0.5, 0.0, {})}, {}, {record("scene-expired", {c.text(c.owned)})}),
       false, lacking, false},
      {"errors reported during the clean-up", fade({}, {"late error"}, {record("scene-expired", {c.text(c.owned)})}),
       false, "Cue fade runtime reported errors during cleanup", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Terminal t;
    t.retained_handles = {c.owned};
    const bool stored = k.stored;
    // The lambda stands in for the material store and gives the same answer for any handle, so no
    // case has to remove a real material.
    EXPECT_EQ(cleanup_proof(t, ecs::Entity::from_bits(kCue), k.snapshot, [&](const vfx::MaterialHandle&) { return stored; }),
              k.failure);
    EXPECT_EQ(t.material_cleanup_verified, k.verified);
  }
  // With nothing retained, an empty removal record matches trivially and nothing is stored, yet
  // the proof must still fail: a cue whose copies were never seen proves nothing.
  Terminal none;
  EXPECT_EQ(cleanup_proof(none, ecs::Entity::from_bits(kCue), fade({}, {}, {record("scene-expired", {})}),
                          [](const vfx::MaterialHandle&) { return false; }),
            lacking);
}

TEST(TerminalPhases, EachCaptureIndexHasItsWindow) {
  const struct {
    std::uint64_t index;
    bool soft;
    float age;
    bool accepts;
  } cases[] = {
      {0, false, 0.0f, true},   {0, false, 0.15f, true},  {0, false, 0.16f, false}, {1, false, 0.19f, false},
      {1, false, 0.2f, true},   {1, false, 0.35f, true},  {2, false, 0.38f, true},  {2, false, 0.5f, false},
      {3, false, 0.49f, false}, {3, true, 0.47f, false},  {3, true, 0.48f, true},   {3, true, 0.5f, false},
      {4, true, 0.49f, false},  {0, true, 0.1f, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(active_phase_accepts(c.index, c.soft, c.age), c.accepts) << c.index << " soft " << c.soft << " age " << c.age;
  // The same index 3 names different phases in the two variants, so a name has to be looked up
  // with the soft flag that was used for the capture.
  EXPECT_EQ(phase_name(3, false), "after-expiry");
  EXPECT_EQ(phase_name(3, true), "faint-tail");
  EXPECT_EQ(phase_name(4, true), "after-expiry");
  EXPECT_EQ(phase_deadline(3, false), std::nullopt);
}

}  // namespace
}  // namespace brindlemar::client::spell_motion_review::terminal
