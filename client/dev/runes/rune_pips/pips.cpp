/*
 * Runs the life of a pip row. attach spawns a hidden root under each eligible rune and opens a
 * ledger row; scene_ready flags the root once its scene exists; validate then checks the candidate
 * and, on success, gives its mesh a team-tinted material and shows it. cleanup and clear end rows
 * through dispose, which leaves a record in the ledger. The marker components PipAttached,
 * RunePipReady and RunePipError carry progress between runs by taking entities out of the queries.
 */
#include "client/dev/runes/rune_pips/pips.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "client/base/app_state.hpp"
#include "client/dev/runes/rune_pips/contracts.hpp"
#include "client/match/arena/team_colors.hpp"
#include "engine/app/state.hpp"
#include "engine/asset/server.hpp"
#include "engine/base/fatal.hpp"
#include "engine/base/log.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/runes.hpp"

namespace brindlemar::client::rune_pips {

using namespace engine;
using ecs::Entity;
using render::StandardMaterial;

namespace {

constexpr float kIdentityTolerance = 0.00001f;

bool identity(const scene::Transform& t) {
  // q and -q are the same rotation, hence fabs, and rounding may push the dot past 1, where acos
  // gives NaN, hence min. The float just below 1 already yields an angle near 0.0007, so in
  // practice the dot must round to 1.
  const float dot = std::min(1.0f, std::fabs(glm::dot(t.rotation, Quat(1, 0, 0, 0))));
  return glm::length(t.translation) <= kIdentityTolerance && glm::length(t.scale - Vec3(1.0f)) <= kIdentityTolerance &&
         2.0f * std::acos(dot) <= kIdentityTolerance;
}

bool is_light(const ecs::World& world, Entity e) {
  return world.has<render::PointLight>(e) || world.has<render::SpotLight>(e) || world.has<render::DirectionalLight>(e);
}

// Every descendant of `root`, depth first, the root left out.
std::vector<Entity> descendants(const ecs::World& world, Entity root) {
  std::vector<Entity> out, stack;
  // Children are pushed in reverse so that the first one is popped first. For children A and B, A
  // and its whole subtree come out before B.
  if (const auto* kids = world.get<ecs::Children>(root)) stack.assign(kids->list.rbegin(), kids->list.rend());
  while (!stack.empty()) {
    const Entity e = stack.back();
    stack.pop_back();
    out.push_back(e);
    if (const auto* kids = world.get<ecs::Children>(e)) stack.insert(stack.end(), kids->list.rbegin(), kids->list.rend());
  }
  return out;
}

Ledger& ledger(ecs::World& world) { return world.resource<Ledger>(); }

// The first hierarchy rule a candidate breaks below its root, walking up from its mesh.
std::optional<std::string> hierarchy_fault(const ecs::World& world, Entity root, Entity mesh, std::string_view name) {
  bool named = false;
  // Tests the mesh and each ancestor below the root. The root itself is left out, since attach
  // gives it an offset and, in the separated layout, a scale.
  for (Entity node = mesh;;) {
    if (const auto* t = world.get<scene::Transform>(node); t && !identity(*t))
      return "Pip imported nodes must have identity transforms";
    if (const auto* n = world.get<ecs::Name>(node); n && n->value == name) named = true;
    const auto* parent = world.get<ecs::ChildOf>(node);
    // The chain ended without meeting the root, so the mesh does not hang under it.
    if (!parent) return "Incomplete pip hierarchy";
    if (parent->parent == root) break;
    node = parent->parent;
  }
  if (!named) return fmt::format("Pip node name must be {}", name);
  return std::nullopt;
}

// Colours are compared exactly, in linear space, with no tolerance. The emissive alpha has to be 1
// as well.
bool neutral_source(const StandardMaterial& m) {
  return m.alpha_mode.kind == render::AlphaMode::Kind::Blend && m.unlit &&
         m.base_color.to_linear() == Vec4(1, 1, 1, 1) && m.emissive.to_linear() == Vec4(0, 0, 0, 1) &&
         m.cull_mode == render::Face::Back && !m.double_sided;
}

// Wait leaves the root unmarked, so the next validate run looks at it again. Failed and Accepted
// come with RunePipError or RunePipReady on the root, which end the checks.
enum class Verdict { Wait, Failed, Accepted };

// Checks one root from the beginning on each call. Nothing is changed until all rules hold, so a
// Wait in the middle leaves no partial state behind.
Verdict check_root(ecs::World& world, Entity root, const RunePip& pip, const asset::Handle<scene::Scene>& scene) {
  if (const auto* server = world.resource_ptr<asset::AssetServer>()) {
    // Comes before the SceneReady test: a scene that failed to load would otherwise leave the root
    // waiting.
    const auto state = server->load_state(scene.untyped_id());
    if (state && state->kind == asset::LoadState::Kind::Failed) {
      fail(world, root, "Pip candidate scene failed to load");
      return Verdict::Failed;
    }
  }
  // The pointer is valid because validate picks only roots that have SceneReady.
  if (!world.get<SceneReady>(root)->value) return Verdict::Wait;

  const std::vector<Entity> nodes = descendants(world, root);
  const auto reject = [&](std::string_view why) {
    fail(world, root, why);
    return Verdict::Failed;
  };
  if (std::any_of(nodes.begin(), nodes.end(), [&](Entity e) { return is_light(world, e); }))
    return reject("Pip candidate must not contain lights");
  std::vector<Entity> meshes;
  for (Entity e : nodes)
    if (world.has<render::Mesh3d>(e)) meshes.push_back(e);
  if (meshes.size() != 1) return reject(fmt::format("Expected one pip mesh, got {}", meshes.size()));
  const Entity mesh_entity = meshes[0];
  if (auto fault = hierarchy_fault(world, root, mesh_entity, pip_node_name(pip.repeats, pip.candidate)))
    return reject(*fault);
  const auto* binding = world.get<scene::MeshMaterial3d>(mesh_entity);
  if (!binding) return reject("Pip mesh has no StandardMaterial");

  const auto mesh_handle = world.get<render::Mesh3d>(mesh_entity)->handle;
  const auto* meshes_store = world.resource_ptr<asset::Assets<render::Mesh>>();
  const render::Mesh* mesh = meshes_store ? meshes_store->get(mesh_handle) : nullptr;
  // An asset missing from its store counts as not loaded yet rather than as a fault. The same
  // holds for the material and the mask below.
  if (!mesh) return Verdict::Wait;
  if (auto fault = mesh_contract(*mesh, pip.repeats)) return reject(*fault);

  const auto source_handle = binding->handle;
  auto* materials = world.resource_ptr<asset::Assets<StandardMaterial>>();
  const StandardMaterial* source = materials ? materials->get(source_handle) : nullptr;
  if (!source) return Verdict::Wait;
  if (!neutral_source(*source)) return reject("Pip source requires neutral white unlit single-sided BLEND without emission");
  if (!source->base_color_texture) return reject("Pip source has no alpha mask");
  const auto* images = world.resource_ptr<asset::Assets<render::Image>>();
  const render::Image* mask = images ? images->get(source->base_color_texture) : nullptr;
  if (!mask) return Verdict::Wait;
  if (auto fault = image_contract(*mask, pip.candidate == RunePipCandidate::RunePips02)) return reject(*fault);

  // The tint goes into a copy, so the source material stays neutral for anything else that uses
  // it. The copy is complete before add() changes the store that source points into.
  StandardMaterial owned = *source;
  owned.base_color = team_color(pip.team).with_alpha(source->base_color.a);
  auto owned_handle = materials->add(std::move(owned));
  world.insert(mesh_entity, scene::MeshMaterial3d{owned_handle});
  // Takes the root out of validate's query. Its default counts of 1 agree with the single mesh and
  // material just checked.
  world.insert(root, RunePipReady{});
  // The root was spawned Hidden; this is the step that lets the row show.
  world.insert(root, scene::Visibility::Inherited);
  auto row = ledger(world).rows.find(root);
  // attach adds the ledger row together with the root, so a root without one is a broken invariant
  // and not a candidate fault.
  if (row == ledger(world).rows.end()) fatal_invariant("registered pip row");
  row->second.binding = Binding{mesh_handle, source_handle, std::move(owned_handle), mesh_entity};
  return Verdict::Accepted;
}

// The team is a pointer, so a rune without one still matches and attach can report it instead of
// passing it by.
struct PlacedRow {
  using Fields = ecs::Fields<Entity, const sim::PlacedRune&, const sim::Team*>;
  Entity entity;
  const sim::PlacedRune& rune;
  const sim::Team* team;
};

struct PipRoot {
  using Fields = ecs::Fields<Entity, const RunePip&, const scene::SceneRoot&>;
  Entity entity;
  const RunePip& pip;
  const scene::SceneRoot& scene;
};

// A copy of what attach needs from a rune, free of references into component storage. An empty
// optional becomes a recorded error.
struct Eligible {
  Entity rune;
  std::optional<std::uint16_t> reference_spell;
  std::optional<sim::Team> team;
};

}  // namespace

bool review_active(const ecs::World& world) {
  if (!world.contains_resource<RunePipReview>()) return false;
  const auto* state = world.resource_ptr<app::State<AppState>>();
  return !state || state->current == AppState::InGame;
}

void fail(ecs::World& world, Entity entity, std::string_view message) {
  Ledger& book = ledger(world);
  // The marker is what limits an entity to one error, and it also takes the entity out of the
  // attach and validate queries.
  if (world.has<RunePipError>(entity)) return;
  book.errors.push_back(fmt::format("{}: {}", entity, message));
  // A failure of an entity that no longer exists still reaches the ledger, but has nothing to
  // mark.
  if (world.exists(entity)) world.insert(entity, RunePipError{std::string(message)});
}

void dispose(ecs::World& world, Entity root, std::string_view reason) {
  Ledger& book = ledger(world);
  auto found = book.rows.find(root);
  // A root without a row is ignored, so disposing of the same root twice leaves one record.
  if (found == book.rows.end()) return;
  LedgerRow row = std::move(found->second);
  book.rows.erase(found);

  core::json::Value owned_text = nullptr;
  bool all_removed = true;
  // A row that never got a binding, because it failed or was still waiting, is recorded with a
  // null owned_handle and all_removed true.
  if (row.binding) {
    const auto owned_id = row.binding->owned_handle.id();
    owned_text = owned_id.to_string();
    auto* materials = world.resource_ptr<asset::Assets<StandardMaterial>>();
    // Removes the material by id instead of waiting for its handles to go, since the mesh entity
    // or a caller of owned_handles_for may still hold one.
    if (materials) materials->remove(owned_id);
    // Without a material store the removal cannot be confirmed, so the record says false.
    all_removed = materials && !materials->contains(owned_id);
    row.binding.reset();
  }
  if (!world.despawn(root)) ENGINE_WARN("rune pips: pip root {} was already gone", root);
  // Makes a surviving rune eligible for attach again, which gives it a new root if the review is
  // active.
  if (world.exists(row.parent)) world.remove<PipAttached>(row.parent);
  ledger(world).cleaned.push_back(core::json::Object{{"all_removed", all_removed},
                                                     {"owned_handle", std::move(owned_text)},
                                                     {"parent", row.parent.to_bits()},
                                                     {"reason", std::string(reason)},
                                                     {"root", root.to_bits()}});
}

std::vector<asset::Handle<StandardMaterial>> owned_handles_for(const ecs::World& world, Entity entity) {
  std::vector<asset::Handle<StandardMaterial>> out;
  const auto* book = world.resource_ptr<Ledger>();
  if (!book) return out;
  // Rows are keyed by root, so finding them by rune takes a full scan. Rows without a binding own
  // no material and are passed over.
  for (const auto& [root, row] : book->rows)
    if (row.binding && (root == entity || row.parent == entity)) out.push_back(row.binding->owned_handle);
  return out;
}

void attach(ecs::World& world) {
  if (!review_active(world)) return;
  const auto* layout_res = world.resource_ptr<RunePipLayout>();
  const auto* candidate_res = world.resource_ptr<RunePipCandidate>();
  const RunePipLayout layout = layout_res ? *layout_res : RunePipLayout::Source;
  const RunePipCandidate candidate = candidate_res ? *candidate_res : RunePipCandidate::RunePips01;

  // Gathered first: spawning changes the storage the query walks.
  std::vector<Eligible> runes;
  for (auto r : ecs::query<PlacedRow, ecs::Without<PipAttached>, ecs::Without<RunePipError>>(world))
    runes.push_back({r.entity, r.rune.reference_spell, r.team ? std::optional(*r.team) : std::nullopt});

  // Each check ends the work on that rune with one error, so a rune lacking both a spell and a
  // team is reported for the spell alone.
  for (const Eligible& r : runes) {
    if (!r.reference_spell) {
      fail(world, r.rune, "PlacedRune has no snapshotted reference_spell");
      continue;
    }
    const auto selector = pip_selector(*r.reference_spell);
    if (!selector) {
      fail(world, r.rune, fmt::format("No pip selector for Rune {}", *r.reference_spell));
      continue;
    }
    if (!r.team) {
      fail(world, r.rune, "PlacedRune has no snapshotted Team");
      continue;
    }
    const auto* server = world.resource_ptr<asset::AssetServer>();
    if (!server) {
      fail(world, r.rune, "Rune pip review requires AssetServer");
      continue;
    }
    auto scene = server->load<scene::Scene>(pip_scene_path(candidate, selector->repeats));
    // The root below ends up on Inherited, which refers to its parent, so the rune needs a
    // Visibility of its own.
    if (!world.has<scene::Visibility>(r.rune)) world.insert(r.rune, scene::Visibility::Inherited);
    const bool separated = layout == RunePipLayout::Separated;
    // The separated layout moves the row out along Z and enlarges it: a two-pip row of 0.125 by
    // 0.0625 becomes 0.375 by 0.1875.
    scene::Transform place = scene::Transform::from_xyz(-0.0147938f, -0.359f, separated ? 0.4f : 0.21875f);
    place.scale = Vec3(separated ? 3.0f : 1.0f);
    const RunePip pip{*r.reference_spell, selector->image_selector, selector->repeats, *r.team, layout, candidate};
    // Starts Hidden with SceneReady false, so an unchecked candidate is not shown.
    const Entity root = world.spawn(pip, SceneReady{}, scene::SceneRoot{scene}, ecs::ChildOf{r.rune}, place,
                                    scene::Visibility::Hidden,
                                    ecs::Name{fmt::format("RunePips_{}_{}", pip.reference_spell, pip.repeats)});
    ecs::observe(world, root, scene_ready);
    // Keeps the next attach run from spawning a second root under this rune.
    world.insert(r.rune, PipAttached{});
    // The binding stays empty until check_root accepts the candidate. cleanup and clear find roots
    // only through these rows.
    ledger(world).rows.insert_or_assign(root, LedgerRow{std::nullopt, r.rune, pip});
  }
}

void validate(ecs::World& world) {
  if (!review_active(world)) return;
  struct Pending {
    RunePip pip;
    Entity root;
    asset::Handle<scene::Scene> scene;
  };
  // Gathered before checking, because check_root inserts components and so changes the storage the
  // query walks.
  std::vector<Pending> pending;
  for (auto r : ecs::query<PipRoot, ecs::With<SceneReady>, ecs::Without<RunePipReady>, ecs::Without<RunePipError>>(world))
    pending.push_back({r.pip, r.entity, r.scene.scene});
  for (const Pending& p : pending) check_root(world, p.root, p.pip, p.scene);
}

// Not gated by review_active, unlike attach and validate: switching the review off is itself a
// reason to remove all rows. Roots are collected first because dispose erases from the map being
// walked.
void cleanup(ecs::World& world) {
  const bool active = review_active(world);
  std::vector<Entity> gone;
  for (const auto& [root, row] : ledger(world).rows)
    if (!active || !world.exists(root) || !world.has<sim::PlacedRune>(row.parent)) gone.push_back(root);
  for (Entity root : gone) dispose(world, root, active ? "parent-or-row-removed" : "review-inactive");
}

// Empties the ledger's rows whatever their condition. Errors and disposal records stay.
void clear(ecs::World& world) {
  std::vector<Entity> roots;
  for (const auto& [root, row] : ledger(world).rows) roots.push_back(root);
  for (Entity root : roots) dispose(world, root, "state-exit");
}

void scene_ready(ecs::Trigger<scene::SceneInstanceReady> ready, ecs::Query<SceneReady&> flags) {
  // Sets the flag that check_root waits for. An entity without SceneReady is ignored.
  if (auto flag = flags.get(ready.entity())) flag->value = true;
}

}  // namespace brindlemar::client::rune_pips
