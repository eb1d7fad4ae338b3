/*
 * Takes the review's captures and records which entities belong to the rune on show. For a placed
 * capture, capture first has record_glyph_lineage match the single glyph and its rune to the
 * Review, then has record_pip_lineage do the same for the pips. That order matters, because the
 * pip check needs the rune to be tracked already. Only when both succeed are the snapshot stored
 * and the screenshot requested; otherwise the failure text is set and no shot is taken.
 */
#include "client/dev/runes/rune_review/lineage.hpp"

#include <algorithm>

#include "client/dev/evidence/capture.hpp"
#include "client/dev/runes/rune_pips/pips.hpp"
#include "client/dev/runes/rune_pips/snapshot.hpp"
#include "client/dev/runes/rune_review/snapshot.hpp"
#include "client/dev/runes/rune_visuals/capture.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "sim/runes.hpp"

namespace brindlemar::client::rune_review {

using namespace engine;
using ecs::Entity;
namespace json = core::json;

namespace {

template <typename T>
bool push_unique(std::vector<T>& list, const T& item) {
  if (std::find(list.begin(), list.end(), item) != list.end()) return false;
  list.push_back(item);
  return true;
}

void push_children(const ecs::World& world, Entity e, std::vector<Entity>& stack) {
  if (const auto* kids = world.get<ecs::Children>(e)) stack.insert(stack.end(), kids->list.begin(), kids->list.end());
}

const json::Value* member(const json::Value& object, std::string_view key) { return object.find(key); }

bool text_is(const json::Value* v, std::string_view text) {
  const std::string* s = v ? v->as_string() : nullptr;
  return s && *s == text;
}

}  // namespace

// Returns false without changing the Review unless exactly one glyph exists and its parent rune
// agrees with the Review on reference spell, slot, owner and effect.
bool record_glyph_lineage(ecs::World& world, Review& review) {
  std::vector<std::pair<Entity, Entity>> glyphs;  // glyph, parent
  for (auto [e, glyph, parent] : ecs::query<Entity, const rune_visuals::RuneGlyph&, const ecs::ChildOf&>(world))
    glyphs.emplace_back(e, parent.parent);
  if (glyphs.size() != 1) return false;
  const auto [glyph_entity, rune_entity] = glyphs[0];
  // The parent is checked for existence first, since the glyph may name an entity that is gone.
  const auto* rune = world.exists(rune_entity) ? world.get<sim::PlacedRune>(rune_entity) : nullptr;
  if (!rune) return false;
  const auto& glyph = *world.get<rune_visuals::RuneGlyph>(glyph_entity);
  if (glyph.reference_spell != review.reference_spell || glyph.candidate != review.candidate) return false;
  if (!rune->reference_spell || *rune->reference_spell != glyph.reference_spell) return false;
  if (rune->spell != review.slot || !review.caster || rune->owner != *review.caster) return false;
  if (rune->effect != review.effect) return false;

  // The rune is listed but the walk starts at the glyph, so other children of the rune are not
  // collected. A local list lets a repeated capture walk the whole glyph tree again, although its
  // entities are already tracked.
  std::vector<Entity> lineage{rune_entity};
  std::vector<Entity> stack{glyph_entity};
  while (!stack.empty()) {
    const Entity e = stack.back();
    stack.pop_back();
    if (!push_unique(lineage, e)) continue;
    push_children(world, e, stack);
  }
  for (Entity e : lineage) push_unique(review.tracked_entities, e);
  return true;
}

// Reads the JSON pip snapshot rather than components. A missing key or a value of the wrong type
// counts as a mismatch, and the Review is changed only after the last check has passed. Without a
// pip review there is nothing to match and the result is true.
bool record_pip_lineage(ecs::World& world, Review& review) {
  if (!review.pip_review) return true;
  const json::Value pips = rune_pips::snapshot(world);
  const json::Value* active = member(pips, "active");
  const json::Array* rows = active ? active->as_array() : nullptr;
  if (!rows || rows->size() != 1) return false;
  const json::Value& row = (*rows)[0];
  const json::Value* ready = member(row, "ready");
  const json::Value* spell = member(row, "reference_spell");
  const json::Value* root_bits = member(row, "root");
  const json::Value* parent_bits = member(row, "parent");
  if (!ready || ready->as_bool() != true) return false;
  if (!spell || spell->as_u64() != review.reference_spell) return false;
  if (!text_is(member(row, "layout"), review.pip_layout ? "separated" : "source")) return false;
  if (!text_is(member(row, "candidate"), review.pip_candidate ? "rune-pips-02" : "rune-pips-01")) return false;
  if (!text_is(member(row, "team"), sim::name_of(review.team()))) return false;
  // Both values must be present as unsigned integers before they are turned back into entities.
  if (!root_bits || !root_bits->as_u64() || !parent_bits || !parent_bits->as_u64()) return false;
  const Entity root = Entity::from_bits(*root_bits->as_u64());
  const Entity parent = Entity::from_bits(*parent_bits->as_u64());
  // The pips must hang on an entity that a glyph lineage has already recorded, which ties them to
  // the same rune.
  if (std::find(review.tracked_entities.begin(), review.tracked_entities.end(), parent) == review.tracked_entities.end())
    return false;
  const auto* rune = world.get<sim::PlacedRune>(parent);
  if (!rune || rune->reference_spell != review.reference_spell || rune->spell != review.slot) return false;
  // Exactly one owned material is accepted; its handle is kept in the Review, once even over
  // several captures.
  const auto owned = rune_pips::owned_handles_for(world, parent);
  if (owned.size() != 1) return false;
  push_unique(review.retained_pip_materials, owned[0]);

  std::vector<Entity> stack{root};
  while (!stack.empty()) {
    const Entity e = stack.back();
    stack.pop_back();
    // Here tracked_entities itself is the visited set, so an entity recorded earlier is neither
    // added twice nor walked again.
    if (!push_unique(review.tracked_entities, e)) continue;
    push_children(world, e, stack);
  }
  return true;
}

void capture(ecs::World& world, Review& review, const std::string& name) {
  // Only names with this prefix need the rune's lineage; other captures go straight to the
  // snapshot.
  if (name.starts_with("placed-")) {
    if (!record_glyph_lineage(world, review)) {
      review.failure = "Capture glyph lineage did not match the real selected rune";
      return;
    }
    if (!record_pip_lineage(world, review)) {
      review.failure = "Capture pip lineage did not match the real selected rune";
      return;
    }
  }
  // Trigger visuals are found by entity name at each capture and gathered in a list of their own,
  // without duplicates.
  if (review.trigger_review) {
    for (auto [e, entity_name] : ecs::query<Entity, const ecs::Name&>(world)) {
      const std::string& n = entity_name.value;
      if (n == "RuneExplosionTrigger_Review" || n.starts_with("RuneExplosionTrigger_Frame_"))
        push_unique(review.tracked_trigger_entities, e);
    }
  }
  // The snapshot is taken before the screenshot entity is spawned, so that entity is not part of
  // the recorded state.
  review.shots.push_back(snapshot(world, review, name));
  review.capture_pending = true;
  const auto path = review.output_dir / (name + ".png");
  const Entity shot = world.spawn(render::Screenshot::primary_window());
  // The callback saves the file itself, so it can judge it in the same call.
  ecs::observe(world, shot, rune_visuals::capture_callback<Review>(name, path));
}

}  // namespace brindlemar::client::rune_review
