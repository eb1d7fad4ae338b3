/*
 * Brings one candidate scene into a hidden staging entity and turns it into a nine-frame template,
 * or records why it cannot. preload spawns the staging root, staging_ready raises its flag once
 * the scene is instanced, and validate then judges the hierarchy through check_candidate. They
 * meet in the review ledger: requested prevents a second load, ready ends the work, and a
 * non-empty error list stops both preload and validate. A Wait verdict changes nothing, so the
 * next run starts the check again from the top.
 */
#include "client/dev/runes/rune_trigger_visuals/candidate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::rune_trigger_visuals {

using namespace engine;
using ecs::Entity;

namespace {

// One absolute tolerance serves lengths, scale, radians and UVs. It is well below the half-texel
// inset of atlas_tile (0.5 / 768, about 0.00065), so a tile cut without the inset is still told
// apart.
constexpr float kTolerance = 0.0001f;
constexpr std::string_view kFramePrefix = "SM_RuneExplosion_Frame_";

bool identity(const scene::Transform& t) {
  // The absolute value is taken because q and -q are the same rotation. The cap at 1 keeps
  // rounding from pushing acos into NaN, which would fail the comparison below for an unrotated
  // node.
  const float dot = std::min(1.0f, std::fabs(glm::dot(t.rotation, Quat(1, 0, 0, 0))));
  return glm::length(t.translation) <= kTolerance && glm::length(t.scale - Vec3(1.0f)) <= kTolerance &&
         2.0f * std::acos(dot) <= kTolerance;
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool near(float a, float b) { return std::fabs(a - b) <= kTolerance; }

std::string text(Vec3 v) { return fmt::format("[{}, {}, {}]", v.x, v.y, v.z); }
std::string text(Vec2 v) { return fmt::format("[{}, {}]", v.x, v.y); }

// Every descendant of `root`, breadth first.
std::vector<Entity> descendants(const ecs::World& world, Entity root) {
  std::vector<Entity> out;
  // The queue starts with the root but only children are written to the result, so the root itself
  // is not part of what gets checked.
  std::deque<Entity> open{root};
  while (!open.empty()) {
    const Entity e = open.front();
    open.pop_front();
    if (const auto* kids = world.get<ecs::Children>(e))
      for (Entity c : *kids) {
        out.push_back(c);
        open.push_back(c);
      }
  }
  return out;
}

// The rule a frame mesh breaks, or nothing.
std::optional<std::string> card_fault(const render::Mesh& mesh, std::size_t index) {
  const auto frame = [&](std::string_view what) { return fmt::format("Frame {}: {}", index, what); };
  if (mesh.positions.empty()) return frame("missing positions");
  if (mesh.uv0.empty()) return frame("missing UVs");
  // The exact count also guards the reads of element 0 further down.
  if (mesh.topology != render::PrimitiveTopology::TriangleList || mesh.positions.size() != 4 || mesh.uv0.size() != 4 ||
      mesh.indices.size() != 6)
    return frame("expected four vertices and six indices");
  // Nonfinite values must go before the bounds are taken: comparisons with NaN are false, so a NaN
  // vertex could drop out of the min and max unnoticed.
  if (!std::all_of(mesh.positions.begin(), mesh.positions.end(), [](Vec3 p) { return finite(p); }))
    return frame("nonfinite vertex");
  Vec3 lo = mesh.positions[0], hi = lo;
  for (Vec3 p : mesh.positions) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  // The index comes from frame_index, which yields 0 to 8 only, so it fits the nine sizes.
  const float size = kCardSizes[index];
  // The sum of the corners is twice the true centre, which is enough to compare with zero. Frame 4
  // spans -0.732375 to 0.732375: extent 1.46475, sum 0.
  const Vec3 extent = hi - lo, centre = lo + hi;
  if (!near(extent.x, size) || !near(extent.y, size) || !near(extent.z, 0.0f) || !near(centre.x, 0.0f) ||
      !near(centre.y, 0.0f) || !near(centre.z, 0.0f))
    return frame(fmt::format("expected centered XY card {} m; got {}..{}", size, text(lo), text(hi)));
  if (!std::all_of(mesh.uv0.begin(), mesh.uv0.end(), [](Vec2 uv) { return finite(uv); })) return frame("nonfinite UV");
  Vec2 ulo = mesh.uv0[0], uhi = ulo;
  for (Vec2 uv : mesh.uv0) {
    ulo = glm::min(ulo, uv);
    uhi = glm::max(uhi, uv);
  }
  // The tile follows from the index in the node name, so a card of the right size that was cut
  // from another frame's tile is caught here.
  const UvTile tile = atlas_tile(index);
  if (!near(ulo.x, tile.min.x) || !near(ulo.y, tile.min.y) || !near(uhi.x, tile.max.x) || !near(uhi.y, tile.max.y))
    return frame(fmt::format("incorrect atlas tile {}..{}", text(ulo), text(uhi)));
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> frame_index(std::string_view name) {
  // The exact length makes the two character reads below valid and refuses both "_4" and "_004".
  if (!name.starts_with(kFramePrefix) || name.size() != kFramePrefix.size() + 2) return std::nullopt;
  const char a = name[kFramePrefix.size()], b = name[kFramePrefix.size() + 1];
  // The first character may be '+' or '0', the second '0' to '8'. "04" and "+4" both give 4, while
  // "09" and "14" give nothing.
  if ((a != '+' && a != '0') || b < '0' || b > '8') return std::nullopt;
  return static_cast<std::size_t>(b - '0');
}

UvTile atlas_tile(std::size_t frame) {
  // Tiles run row by row in a 3 by 3 grid. Frame 5 is column 2, row 1: u from 0.667318 to
  // 0.999349, v from 0.333984 to 0.666016. The inset keeps linear filtering from picking up texels
  // of the neighbouring tile.
  const float c = static_cast<float>(frame % 3), r = static_cast<float>(frame / 3), inset = 0.5f / 768.0f;
  return UvTile{Vec2(c / 3 + inset, r / 3 + inset), Vec2((c + 1) / 3 - inset, (r + 1) / 3 - inset)};
}

void preload(ecs::Commands commands, ecs::ResMut<RuneTriggerVisualReview> ledger,
             std::optional<ecs::Res<asset::AssetServer>> server) {
  const RuneTriggerVisualReview& now = ledger.read();
  // clear_on_exit lowers requested again, so a later entry into the game can reload a candidate
  // that was neither accepted nor refused.
  if (!now.errors.empty() || now.ready || now.requested) return;
  if (!server) {
    ledger->errors.push_back("Rune trigger review requires AssetServer");
    return;
  }
  // Raised before the scene has arrived, so that the following runs do not spawn further staging
  // roots while it loads.
  ledger->requested = true;
  auto scene = (*server)->load<scene::Scene>(kCandidateScene);
  commands
      .spawn(TriggerStaging{}, StagingReady{}, scene::SceneRoot{std::move(scene)}, scene::Transform{},
             scene::Visibility::Hidden, ecs::Name{std::string(kStagingName)})
      .observe(staging_ready);
}

CandidateVerdict check_candidate(const ecs::World& world, Entity staging) {
  // Lights and the card count are judged first because they need no loaded asset. Wait is returned
  // where an asset is not there yet, Rejected where a rule is broken for good.
  const std::vector<Entity> nodes = descendants(world, staging);
  for (Entity e : nodes)
    if (world.has<render::PointLight>(e) || world.has<render::SpotLight>(e) || world.has<render::DirectionalLight>(e))
      return Rejected{"Rune trigger candidate must not contain lights"};
  std::vector<Entity> frames;
  for (Entity e : nodes)
    if (world.has<render::Mesh3d>(e) && world.has<scene::MeshMaterial3d>(e)) frames.push_back(e);
  // Exactly nine cards, together with the duplicate test below, means that each index from 0 to 8
  // is filled once when the loop ends.
  if (frames.size() != 9) return Rejected{fmt::format("Expected nine trigger frame meshes, found {}", frames.size())};

  const auto* meshes = world.resource_ptr<asset::Assets<render::Mesh>>();
  Accepted found;
  std::array<bool, 9> taken{};
  for (Entity card : frames) {
    std::optional<std::size_t> index;
    // Climbs from the card to the child of the staging root. The mesh may sit below the named
    // frame node, so the nearest ancestor with a frame name gives the index, and every node passed
    // on the way must leave the card unmoved. A node without a transform passes.
    for (Entity node = card;;) {
      if (!world.exists(node)) return Rejected{"Trigger frame hierarchy is incomplete"};
      if (const auto* t = world.get<scene::Transform>(node); t && !identity(*t))
        return Rejected{"Trigger frame nodes require identity transforms"};
      if (const auto* name = world.get<ecs::Name>(node); name && !index) index = frame_index(name->value);
      const auto* parent = world.get<ecs::ChildOf>(node);
      if (!parent || parent->parent == staging) break;
      node = parent->parent;
    }
    if (!index) return Rejected{"Trigger frame has no recognized frame node name"};
    if (taken[*index]) return Rejected{fmt::format("Duplicate trigger frame {}", *index)};
    taken[*index] = true;
    const auto& handle = world.get<render::Mesh3d>(card)->handle;
    const render::Mesh* mesh = meshes ? meshes->get(handle) : nullptr;
    // The partly filled result is dropped here; the next run collects it afresh.
    if (!mesh) return Wait{};
    if (auto fault = card_fault(*mesh, *index)) return Rejected{*fault};
    const auto& material = world.get<scene::MeshMaterial3d>(card)->handle;
    // The first card sets the material and the rest must match its id, so one template material
    // can serve all nine frames.
    if (!found.source) found.source = material;
    else if (found.source.id() != material.id()) return Rejected{"Trigger cards must share one material"};
    found.meshes[*index] = handle;
  }

  const auto* materials = world.resource_ptr<asset::Assets<render::StandardMaterial>>();
  const render::StandardMaterial* source = materials ? materials->get(found.source) : nullptr;
  if (!source) return Wait{};
  if (!source->unlit || source->alpha_mode.kind != render::AlphaMode::Kind::Blend)
    return Rejected{"Trigger source material must be unlit BLEND"};
  if (!source->base_color_texture) return Rejected{"Trigger source material has no RGBA atlas"};
  const auto* images = world.resource_ptr<asset::Assets<render::Image>>();
  const render::Image* atlas = images ? images->get(source->base_color_texture) : nullptr;
  if (!atlas) return Wait{};
  // atlas_tile computes its inset for a side of 768 texels, so another size would not fit the
  // tiles checked above.
  if (atlas->width != 768 || atlas->height != 768) return Rejected{"Trigger atlas must be 768 by 768"};
  return found;
}

render::StandardMaterial template_material(const render::StandardMaterial& source) {
  // Starting from a copy carries the atlas texture and base colour over; only the fields set below
  // differ from the source.
  render::StandardMaterial m = source;
  m.unlit = true;
  m.emissive = render::Color::linear_rgba(0, 0, 0, 1);
  m.alpha_mode = render::AlphaMode::add();
  m.cull_mode.reset();
  m.double_sided = true;
  return m;
}

void validate(ecs::World& world) {
  auto* ledger = world.resource_ptr<RuneTriggerVisualReview>();
  if (!ledger || !ledger->errors.empty() || ledger->ready) return;
  // Without these stores check_candidate could only answer Wait, and the material store is needed
  // below to add the template.
  if (!world.contains_resource<asset::Assets<render::Mesh>>() ||
      !world.contains_resource<asset::Assets<render::StandardMaterial>>() ||
      !world.contains_resource<asset::Assets<render::Image>>())
    return;
  // Roots are copied out first, so the despawn below does not change the world while a query is
  // walking it.
  std::vector<std::pair<Entity, asset::Handle<scene::Scene>>> roots;
  for (auto [root, scene] : ecs::query<Entity, const scene::SceneRoot&, ecs::With<TriggerStaging>>(world))
    roots.emplace_back(root, scene.scene);
  for (const auto& [root, scene] : roots) {
    if (const auto* server = world.resource_ptr<asset::AssetServer>()) {
      const auto state = server->load_state(scene.untyped_id());
      // A failed load never raises the ready flag, so it has to be noticed here or validation
      // would wait forever.
      if (state && state->kind == asset::LoadState::Kind::Failed) {
        ledger->errors.push_back("Rune trigger candidate scene failed to load");
        return;
      }
    }
    const auto* ready = world.get<StagingReady>(root);
    if (!ready || !ready->value) continue;
    CandidateVerdict verdict = check_candidate(world, root);
    if (std::holds_alternative<Wait>(verdict)) return;
    if (auto* rejected = std::get_if<Rejected>(&verdict)) {
      ledger->errors.push_back(std::move(rejected->error));
      return;
    }
    auto& accepted = std::get<Accepted>(verdict);
    auto& materials = world.resource<asset::Assets<render::StandardMaterial>>();
    // template_material finishes its copy before add runs, so the pointer into the store is no
    // longer needed if the store grows.
    auto material = materials.add(template_material(*materials.get(accepted.source)));
    // The template takes over the handles before the staging root that also refers to them is
    // despawned.
    ledger->template_ = TriggerTemplate{std::move(accepted.meshes), std::move(material)};
    ledger->ready = true;
    world.despawn(root);
    return;
  }
}

void staging_ready(ecs::Trigger<scene::SceneInstanceReady> ready, ecs::Query<StagingReady&> flags) {
  // The lookup gives nothing when the entity no longer carries the flag, and the event is then
  // ignored.
  if (auto flag = flags.get(ready.entity())) flag->value = true;
}

}  // namespace brindlemar::client::rune_trigger_visuals
