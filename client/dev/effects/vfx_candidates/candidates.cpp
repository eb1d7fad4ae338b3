/*
 * Holds the fixed candidate tables and turns validated contexts into loaded resources. For each
 * active candidate, loading finds the spell's slot in the game content, looks up the table row,
 * loads its scene and records the result twice: as a candidate resource and as an art override for
 * that slot. The stored override index is what later ties a shown scene back to its candidate. Any
 * inconsistency between content, table and context is fatal.
 */
#include "client/dev/effects/vfx_candidates/candidates.hpp"

#include <limits>

#include "engine/base/fatal.hpp"

namespace brindlemar::client::vfx {

namespace render = engine::render;

namespace {

// The billboard names must equal the names authored in the scene byte for byte, because
// apply_sunfires_candidate compares them exactly and stops on a mismatch.
constexpr std::array<SunfiresCandidateSpec, 2> kSunfires = {{
    {"sunfires-fidelity-01",
     "dev://spell-candidates/sunfires-fidelity-01/sunfires.glb#Scene0",
     {"FX_Billboard_Sunfires_Disc", "FX_Billboard_Sunfires_Glow_A", "FX_Billboard_Sunfires_Glow_B"}},
    {"sunfires-fidelity-02",
     "dev://spell-candidates/sunfires-fidelity-02/sunfires.glb#Scene0",
     {"FX_Billboard_Sunfires_Glow_Main_02", "FX_Billboard_Sunfires_Glow_Medium_02",
      "FX_Billboard_Sunfires_Flare_Small_02"}},
}};

constexpr std::array<FirestreakCandidateSpec, 2> kFirestreak = {{
    {"firestreak-fidelity-01", "dev://spell-candidates/firestreak-fidelity-01/firebolt.glb#Scene0",
     "FX_Firestreak_Card_01"},
    {"firestreak-fidelity-02", "dev://spell-candidates/firestreak-fidelity-02/firebolt.glb#Scene0",
     "FX_Firestreak_Card_02"},
}};

// `spell` points into the content's own spell list, so it is good only while that content stays in
// place.
struct SpellSlot {
  const data::SpellDef* spell;
  std::uint8_t slot;
};

// The first class of `kind` and the slot of `spell_id` in its list; each missing piece stops the
// program with its own message.
SpellSlot find_slot(const data::GameContent& content, sim::ClassKind kind, std::string_view spell_id,
                    std::string_view class_missing, std::string_view spell_missing, std::string_view unusable) {
  const data::ClassDef* cls = content.find_class(kind);
  if (!cls) engine::fatal_invariant(class_missing);
  for (std::size_t i = 0; i < cls->spells.size(); ++i) {
    const data::SpellDef& s = cls->spells[i];
    // The slot is the position in the whole class list, unavailable spells included: an id found
    // third gives slot 2. Only the first match is looked at.
    if (s.id != spell_id) continue;
    // Slots are stored in eight bits, so a spell past index 255 counts as missing instead of
    // wrapping round to another spell's slot.
    if (i > std::numeric_limits<std::uint8_t>::max()) engine::fatal_invariant(spell_missing);
    if (!s.is_available()) engine::fatal_invariant(unusable);
    return {&s, static_cast<std::uint8_t>(i)};
  }
  engine::fatal_invariant(spell_missing);
}

}  // namespace

// Null for an unknown id; otherwise a pointer into the static table, which stays valid for the
// whole run.
const SunfiresCandidateSpec* sunfires_candidate_spec(std::string_view id) {
  for (const SunfiresCandidateSpec& s : kSunfires)
    if (s.id == id) return &s;
  return nullptr;
}

const FirestreakCandidateSpec* firestreak_candidate_spec(std::string_view id) {
  for (const FirestreakCandidateSpec& s : kFirestreak)
    if (s.id == id) return &s;
  return nullptr;
}

SpellLook sunfires_candidate_look(const SpellLook& row) {
  // Starts from the ordinary row, so every field not set below keeps its usual value.
  SpellLook look = row;
  look.core_emissive = render::Color::linear_rgba(2.0f, 1.5f, 0.55f, 1.0f);
  look.glow_colour = render::Color::linear_rgba(1.5f, 0.8f, 0.15f, 0.45f);
  look.particle_row = 0;
  look.cast_colour = render::Color::linear_rgba(2.0f, 1.6f, 0.65f, 0.75f);
  look.impact_colour = render::Color::linear_rgba(2.2f, 1.7f, 0.6f, 0.8f);
  look.burst_colour = render::Color::linear_rgba(1.2f, 0.55f, 0.1f, 0.45f);
  look.fizzle_colour = render::Color::linear_rgba(1.0f, 0.6f, 0.12f, 0.5f);
  look.dark_colour = render::Color::linear_rgba(1.0f, 1.0f, 1.0f, 1.0f);
  // The two light colours are given in sRGB, unlike the linear colours above, whose components may
  // go past 1.
  look.bolt_light_colour = render::Color::srgba(1.0f, 0.83f, 0.36f, 1.0f);
  look.light_colour = render::Color::srgba(1.0f, 0.88f, 0.5f, 1.0f);
  return look;
}

CandidateResources load_candidates(const CandidateContexts& contexts, const data::GameContent& content,
                                   const SceneLoad& load) {
  CandidateResources out;
  if (contexts.sunfires) {
    const SpellSlot at = find_slot(content, sim::ClassKind::Psionic, "sunfires", "Psionic content", "Sunfires content",
                                   "candidate requires available Sunfires");
    const SunfiresCandidateSpec* spec = sunfires_candidate_spec(contexts.sunfires->id);
    // The id should have been checked when the context was made, so a miss here means that check
    // and this table disagree.
    if (!spec) engine::fatal_invariant("validated candidate ID");
    SunfiresCandidate c;
    c.scene = load(spec->scene);
    c.id = std::string(spec->id);
    c.scene_path = std::string(spec->scene);
    for (std::size_t i = 0; i < c.billboards.size(); ++i) c.billboards[i] = std::string(spec->billboards[i]);
    c.slot = at.slot;
    const auto row = look_index_of("sunfires");
    if (!row) engine::fatal_invariant("vfx: no look row for the candidate's spell");
    // The index is taken before the push, so it names the element about to be added. With both
    // candidates active Sunfires gets 0 and Firestreak 1; with Firestreak alone, Firestreak gets
    // 0.
    out.sunfires_art = out.art.size();
    out.art.push_back(ArtOverride{.class_kind = sim::ClassKind::Psionic,
                                  .slot = at.slot,
                                  .scene = c.scene,
                                  .look_row = *row,
                                  .look = sunfires_candidate_look(spell_look(*row))});
    // Moved only now, because the override above copies the scene handle out of `c`.
    out.sunfires = std::move(c);
  }
  if (contexts.firestreak) {
    const SpellSlot at = find_slot(content, sim::ClassKind::Wizard, "firebolt", "Wizard content", "Firebolt content",
                                   "candidate requires available Firebolt");
    const FirestreakCandidateSpec* spec = firestreak_candidate_spec(contexts.firestreak->id);
    if (!spec) engine::fatal_invariant("validated Firestreak ID");
    FirestreakCandidate c;
    c.scene = load(spec->scene);
    c.id = std::string(spec->id);
    c.scene_path = std::string(spec->scene);
    c.card = std::string(spec->card);
    c.gain_explicit = contexts.firestreak->gain_explicit;
    // Kept as the context has it, 0 for an unset gain; the hooks turn that into 1 when they build
    // the scene marker.
    c.material_gain = contexts.firestreak->gain;
    c.slot = at.slot;
    out.firestreak_art = out.art.size();
    // No look is given here, unlike for Sunfires; the override names the "firebolt" model instead.
    out.art.push_back(ArtOverride{.class_kind = sim::ClassKind::Wizard, .slot = at.slot, .scene = c.scene,
                                  .model_id = std::string("firebolt")});
    out.firestreak = std::move(c);
  }
  return out;
}

}  // namespace brindlemar::client::vfx
