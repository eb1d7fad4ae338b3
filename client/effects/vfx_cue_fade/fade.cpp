/*
 * Fades cue scenes out by lowering the alpha of private material copies, so the source materials,
 * which other scenes may use, stay as they are. On each run update_fades takes the ledger out of
 * the world and calls update_ledger, which drops instances whose scene or clock is gone, adopts
 * new candidates and then sets the alpha from the clock's age. Adoption rebinds the meshes to the
 * copies, and the ledger entry holds those until dispose removes them from the store. clear_fades
 * empties the ledger at once. snapshot and owned_handles_for read the ledger without changing it.
 */
#include "client/effects/vfx_cue_fade/fade.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "client/effects/vfx/components.hpp"
#include "client/effects/vfx/cue_components.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/server.hpp"
#include "engine/base/fatal.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::vfx::cue_fade {

namespace ecs = engine::ecs;
namespace json = core::json;
namespace render = engine::render;
using Materials = engine::asset::Assets<render::StandardMaterial>;

namespace {

// The cue models of the cue pose table: the only scenes faded.
constexpr std::array<std::string_view, 8> kFadedScenes = {
    "models/spells/photon_hit.glb#Scene0",      "models/spells/photon_death_i.glb#Scene0",
    "models/spells/photon_death_ii.glb#Scene0", "models/spells/photon_death_iii.glb#Scene0",
    "models/spells/small_flame_puff.glb#Scene0", "models/spells/medium_explosion.glb#Scene0",
    "models/spells/large_explosion.glb#Scene0", "models/spells/extremely_large_explosion.glb#Scene0"};

struct CueScene {
  using Fields = ecs::Fields<ecs::Entity, const SpellScenePolicy&, const engine::scene::SceneRoot&,
                             const VfxSceneOrigin&, const sim::Lifetime*, const LateCueMotion*, const ecs::ChildOf*>;
  ecs::Entity entity;
  const SpellScenePolicy& policy;
  const engine::scene::SceneRoot& root;
  const VfxSceneOrigin& origin;
  const sim::Lifetime* lifetime;
  const LateCueMotion* motion;
  const ecs::ChildOf* parent;
};

struct Candidate {
  std::string model_path;
  ecs::Entity entity;
  ecs::Entity clock;
  std::string role;
  float lifetime = 0;
  std::uint64_t meshes = 0;
};

// Time gathered toward the next fixed step, or 0 without a fixed clock. Whole seconds and
// remainder are converted apart to keep the float precise: 1,500,000,000 ns gives 1 + 0.5.
float overstep_seconds(const ecs::World& world) {
  const auto* fixed = world.resource_ptr<engine::app::Time<engine::app::Fixed>>();
  if (!fixed) return 0.0f;
  const std::uint64_t ns = fixed->overstep_ns;
  return static_cast<float>(ns / 1'000'000'000u) + static_cast<float>(ns % 1'000'000'000u) / 1'000'000'000.0f;
}

std::string handle_text(const MaterialHandle& h) { return h.id().to_string(); }

json::Value rgba(engine::Vec4 c) { return json::Array{c.x, c.y, c.z, c.w}; }
json::Value rgba(const render::Color& c) { return rgba(c.to_linear()); }

// Scenes ready to be taken over that the ledger does not hold yet. A scene refused here or in
// adopt is looked at again on the next run, so late loading needs no extra state.
std::vector<Candidate> candidates(ecs::World& world, const FadeLedger& ledger) {
  std::vector<Candidate> out;
  const auto* server = world.resource_ptr<engine::asset::AssetServer>();
  for (const CueScene& s : ecs::query<CueScene>(world)) {
    if (ledger.active.contains(s.entity)) continue;
    if (!s.policy.applied || s.policy.meshes == 0) continue;
    const std::string& role = s.origin.role;
    if (role != "bounce" && role != "death" && role != "hit") continue;
    if (!server) continue;
    const auto path = server->path(s.root.scene);
    if (!path) continue;
    std::string text = path->to_string();
    if (std::find(kFadedScenes.begin(), kFadedScenes.end(), text) == kFadedScenes.end()) continue;
    if (!s.origin.lifetime || !std::isfinite(*s.origin.lifetime) || !(*s.origin.lifetime > 0.0f)) continue;
    const float lifetime = *s.origin.lifetime;
    std::optional<ecs::Entity> clock;
    // A scene with its own Lifetime is its own clock. Otherwise the parent serves, provided the
    // motion's duration equals the declared lifetime exactly: 1.0001 against 1.0 is refused.
    if (s.lifetime) clock = s.entity;
    else if (s.motion && s.motion->duration == lifetime && s.parent) clock = s.parent->parent;
    // Called for its validity test; the age itself is computed anew in update_ledger.
    if (!clock || !age(world, *clock, lifetime)) continue;
    out.push_back({std::move(text), s.entity, *clock, role, lifetime, s.policy.meshes});
  }
  return out;
}

// Copies the scene's materials and rebinds its meshes; none when they are not all there yet.
std::optional<FadeInstance> adopt(ecs::World& world, const Candidate& c) {
  // Walks the descendants with an explicit stack. The scene entity itself is not examined for a
  // mesh, just what hangs below it.
  std::vector<ecs::Entity> bound;
  std::vector<ecs::Entity> open{c.entity};
  while (!open.empty()) {
    const ecs::Entity e = open.back();
    open.pop_back();
    if (const auto* kids = world.get<ecs::Children>(e))
      for (ecs::Entity kid : *kids) {
        if (world.has<render::Mesh3d>(kid) && world.has<render::MeshMaterial3d<>>(kid)) bound.push_back(kid);
        open.push_back(kid);
      }
  }
  Materials* store = world.resource_ptr<Materials>();
  // The number of meshes found must equal the count in the scene's policy; otherwise nothing is
  // adopted on this run.
  if (!store || bound.size() != c.meshes) return std::nullopt;
  // Every material is checked before the first mesh is rebound, so a missing one leaves the scene
  // untouched instead of half converted.
  for (ecs::Entity e : bound)
    if (!store->get(world.get<render::MeshMaterial3d<>>(e)->handle)) return std::nullopt;

  FadeInstance instance{c.model_path, {}, c.entity, c.clock, c.role, c.lifetime, 0.0f, 1.0f};
  for (ecs::Entity e : bound) {
    const MaterialHandle source = world.get<render::MeshMaterial3d<>>(e)->handle;
    // Meshes with one source share one copy: three meshes on materials A, A and B give two copies.
    auto same = [&](const FadeMaterial& m) { return m.source_handle.id() == source.id(); };
    auto it = std::find_if(instance.materials.begin(), instance.materials.end(), same);
    if (it == instance.materials.end()) {
      const render::StandardMaterial* original = store->get(source);
      if (!original) engine::fatal_invariant("checked material");
      render::StandardMaterial copy = *original;
      const engine::Vec4 emissive = copy.emissive.to_linear();
      const render::Color base = copy.base_color;
      instance.materials.push_back({source, store->add(std::move(copy)), emissive, base});
      it = std::prev(instance.materials.end());
    }
    auto binding = world.get_mut<render::MeshMaterial3d<>>(e);
    if (!binding) engine::fatal_invariant("checked binding");
    binding->handle = it->owned_handle;
  }
  return instance;
}

// Records a text once, so a fault that lasts many frames adds one line.
void note(std::vector<std::string>& errors, std::string text) {
  if (std::find(errors.begin(), errors.end(), text) == errors.end()) errors.push_back(std::move(text));
}

FadeLedger& ledger_or_stop(ecs::World& world) {
  if (!world.contains_resource<FadeLedger>()) engine::fatal_invariant("cue fade: resource FadeLedger does not exist");
  return world.resource<FadeLedger>();
}

}  // namespace

float fade_multiplier(float age, float lifetime) {
  // Unusable input gives 0, fully faded; past this line the division has a positive divisor.
  if (!std::isfinite(age) || !std::isfinite(lifetime) || !(lifetime > 0.0f)) return 0.0f;
  const float t = age / lifetime;
  // At age 5 of 6, t is 0.8333, x is 0.1667 / 0.3333 = 0.5 and the smoothstep 0.25 * 2 = 0.5,
  // which leaves a multiplier of 0.5. The clamp holds x at 0 before two thirds.
  const float x = std::clamp((t + -0.6666667f) / 0.33333334f, 0.0f, 1.0f);
  return 1.0f - x * x * (3.0f - 2.0f * x);
}

std::optional<float> age(const ecs::World& world, ecs::Entity clock, float lifetime) {
  if (!world.exists(clock)) return std::nullopt;
  const auto* left = world.get<sim::Lifetime>(clock);
  if (!left) return std::nullopt;
  const float r = left->seconds;
  // Lifetime counts down, so a value above the full lifetime would mean a negative age.
  if (!std::isfinite(r) || r < 0.0f || r > lifetime) return std::nullopt;
  // Adding the overstep moves the age on between fixed steps: 6 in all, 1 left and 0.25 carried
  // over give 5.25. The result stays within 0 and lifetime.
  const float a = std::max(lifetime - r + overstep_seconds(world), 0.0f);
  return std::min(a, lifetime);
}

// Takes the instance by value; both callers have removed it from the ledger by then. Without a
// material store an error is logged and no cleaned record is written.
void dispose(ecs::World& world, FadeLedger& ledger, FadeInstance instance, std::string_view reason) {
  Materials* store = world.resource_ptr<Materials>();
  if (!store) {
    ledger.errors.push_back("Material assets unavailable during " + std::string(reason));
    return;
  }
  json::Array handles;
  for (const FadeMaterial& m : instance.materials) {
    store->remove(m.owned_handle.id());
    handles.emplace_back(handle_text(m.owned_handle));
  }
  // Asks the store again after the removals, so the record tells what was found and not what was
  // requested.
  const bool all_removed = std::none_of(instance.materials.begin(), instance.materials.end(),
                                        [&](const FadeMaterial& m) { return store->contains(m.owned_handle.id()); });
  ledger.cleaned.push_back(json::Object{{"all_removed", all_removed},
                                        {"clock_entity", instance.clock_entity.to_bits()},
                                        {"entity", instance.entity.to_bits()},
                                        {"owned_handles", std::move(handles)},
                                        {"reason", std::string(reason)}});
}

// Disposal comes first, adoption second and the fade last, so a scene adopted now gets its alpha
// in the same run.
void update_ledger(ecs::World& world, FadeLedger& ledger) {
  // Keys are gathered first because erasing from the map inside its own loop would invalidate the
  // iterator.
  std::vector<ecs::Entity> expired;
  for (const auto& [key, instance] : ledger.active)
    if (!world.exists(instance.entity) || !world.exists(instance.clock_entity)) expired.push_back(key);
  for (ecs::Entity key : expired) {
    const auto it = ledger.active.find(key);
    if (it == ledger.active.end()) engine::fatal_invariant("listed instance");
    FadeInstance instance = std::move(it->second);
    ledger.active.erase(it);
    dispose(world, ledger, std::move(instance), "scene-expired");
  }

  for (const Candidate& c : candidates(world, ledger))
    if (auto instance = adopt(world, c)) ledger.active.emplace(c.entity, std::move(*instance));

  std::vector<std::string> errors;
  Materials* store = world.resource_ptr<Materials>();
  if (!store) engine::fatal_invariant("cue fade: resource Assets<StandardMaterial> does not exist");
  for (auto& [key, instance] : ledger.active) {
    const auto now = age(world, instance.clock_entity, instance.lifetime);
    // An unusable clock leaves age, multiplier and alpha at their last values; the instance stays
    // active and is tried again on the next run.
    if (!now) {
      errors.push_back("Invalid cue clock for " + instance.entity.to_string());
      continue;
    }
    instance.age = *now;
    instance.multiplier = fade_multiplier(*now, instance.lifetime);
    for (const FadeMaterial& m : instance.materials) {
      render::StandardMaterial* copy = store->get_mut(m.owned_handle);
      if (!copy) {
        errors.push_back("Owned cue material missing: " + handle_text(m.owned_handle));
        continue;
      }
      // Starts from the baseline and not the current colour, so the multiplier does not compound:
      // a baseline alpha of 0.8 at 0.5 is 0.4 however often this runs.
      copy->base_color = m.baseline_rgba;
      copy->base_color.a = m.baseline_rgba.a * instance.multiplier;
    }
  }
  for (std::string& e : errors) note(ledger.errors, std::move(e));
}

bool review_in_game(std::optional<ecs::Res<CueFadeReview>> review,
                    std::optional<ecs::Res<engine::app::State<AppState>>> state) {
  return review && state && (*state)->current == AppState::InGame;
}

void update_fades(ecs::World& world) {
  ledger_or_stop(world);
  // The scope lends the ledger out of the world, so update_ledger can change it and the world side
  // by side.
  world.resource_scope<FadeLedger>([](ecs::World& w, auto& ledger) { update_ledger(w, *ledger); });
  world.flush();
}

void clear_fades(ecs::World& world) {
  ledger_or_stop(world);
  // Instances are moved out and the map emptied before the first disposal, so dispose gets a
  // ledger that no longer lists them.
  world.resource_scope<FadeLedger>([](ecs::World& w, auto& ledger) {
    std::vector<FadeInstance> drained;
    for (auto& [key, instance] : ledger->active) drained.push_back(std::move(instance));
    ledger->active.clear();
    for (FadeInstance& instance : drained) dispose(w, *ledger, std::move(instance), "state-exit");
  });
}

json::Value snapshot(const ecs::World& world) {
  const FadeLedger* ledger = world.resource_ptr<FadeLedger>();
  if (!ledger) return json::Object{{"active", json::Array{}}, {"cleaned", json::Array{}}, {"errors", json::Array{}}};
  const Materials* store = world.resource_ptr<Materials>();
  // A missing store or material reads as null, and its actual colours become JSON null in the row.
  const auto fetch = [&](const MaterialHandle& h) { return store ? store->get(h) : nullptr; };
  std::vector<const FadeInstance*> rows;
  for (const auto& [key, instance] : ledger->active) rows.push_back(&instance);
  std::sort(rows.begin(), rows.end(),
            [](const FadeInstance* a, const FadeInstance* b) { return a->entity.to_bits() < b->entity.to_bits(); });
  // Read now, while age and multiplier in the rows date from the last update.
  const float overstep = overstep_seconds(world);
  json::Array active;
  for (const FadeInstance* i : rows) {
    json::Array materials;
    for (const FadeMaterial& m : i->materials) {
      const render::StandardMaterial* owned = fetch(m.owned_handle);
      const render::StandardMaterial* source = fetch(m.source_handle);
      materials.emplace_back(json::Object{
          {"actual_emissive", owned ? rgba(owned->emissive) : json::Value()},
          {"actual_rgba", owned ? rgba(owned->base_color) : json::Value()},
          {"baseline_emissive", rgba(m.baseline_emissive)},
          {"baseline_rgba", rgba(m.baseline_rgba)},
          {"owned_handle", handle_text(m.owned_handle)},
          {"source_actual_emissive", source ? rgba(source->emissive) : json::Value()},
          {"source_actual_rgba", source ? rgba(source->base_color) : json::Value()},
          {"source_handle", handle_text(m.source_handle)}});
    }
    active.emplace_back(json::Object{{"age", i->age},
                                     {"clock_entity", i->clock_entity.to_bits()},
                                     {"entity", i->entity.to_bits()},
                                     {"fixed_overstep_seconds", overstep},
                                     {"lifetime", i->lifetime},
                                     {"materials", std::move(materials)},
                                     {"model_path", i->model_path},
                                     {"multiplier", i->multiplier},
                                     {"role", i->role}});
  }
  json::Array cleaned(ledger->cleaned.begin(), ledger->cleaned.end());
  json::Array errors;
  for (const std::string& e : ledger->errors) errors.emplace_back(e);
  return json::Object{{"active", std::move(active)}, {"cleaned", std::move(cleaned)}, {"errors", std::move(errors)}};
}

// Several scenes posed under one root can share a clock, so a clock may return the copies of more
// than one instance.
std::vector<MaterialHandle> owned_handles_for(const ecs::World& world, ecs::Entity cue) {
  std::vector<MaterialHandle> out;
  const FadeLedger* ledger = world.resource_ptr<FadeLedger>();
  if (!ledger) return out;
  for (const auto& [key, instance] : ledger->active)
    if (instance.entity == cue || instance.clock_entity == cue)
      for (const FadeMaterial& m : instance.materials) out.push_back(m.owned_handle);
  return out;
}

}  // namespace brindlemar::client::vfx::cue_fade
