/*
 * Turns a parsed effect file into an EffectDef through the callbacks in BuildAssets, so nothing
 * here touches a store directly. build_effect drives the sequence: whole-file checks, then per
 * system a billboard check and a look, then lifetime, scene, planes, flipbook and the size limits.
 * The helpers return an optional Failure or a Result, and the first failure ends the build. Parts
 * of the file are moved into the definition as they are finished, so steps that read a part must
 * run before the step that moves it. check_effect runs the same sequence with callbacks that
 * return empty handles.
 */
#include "client/effects/nif_effect/effect_build.hpp"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cmath>
#include <tuple>

#include "client/effects/nif_effect/clone_mesh.hpp"
#include "client/effects/nif_effect/lifetime.hpp"
#include "core/num.hpp"

namespace brindlemar::client::nif_effect {

namespace {

using format::EffectFile;
using format::SystemDef;
using Failure = engine::Failure<std::string>;

template <typename... Args>
Failure failed(fmt::format_string<Args...> text, Args&&... args) {
  // The result converts both to optional<Failure> for the check functions and to the Result types
  // of the look builders, so either kind of helper can return it directly.
  return engine::fail(fmt::format(text, std::forward<Args>(args)...));
}

// Top-level source meshes belong to the morph cue loader, which takes them out first.
std::optional<Failure> check_top_meshes(const EffectFile& f) {
  // get_if gives null when the variant holds another alternative, such as planes, and that passes.
  // An empty mesh list passes too.
  const auto* sources = std::get_if<std::vector<format::MeshDef>>(&f.meshes);
  if (sources && !sources->empty()) return failed("top-level meshes must be prepared by the source morph loader");
  return std::nullopt;
}

// Only a stationary, single, spread-free child at the source spell's continuous base is played.
std::optional<Failure> check_child_placement(const EffectFile& f) {
  if (!f.child_placement) return std::nullopt;
  const format::ChildPlacement& p = *f.child_placement;
  // The divisions below need a finite, positive scale. The quotients are tested as well as the
  // inputs, because finite inputs can still overflow a float: 1e30 / 1e-10 would be 1e40, above
  // the float maximum of about 3.4e38.
  const float upm = f.units_per_metre;
  const bool finite_basis = std::isfinite(upm) && upm > 0.0f;
  const bool ok =
      f.one_shot && p.source_spell != 0 && p.source_type == 1 && p.coordinate_policy == "continuous_sim_base" &&
      finite_basis && std::isfinite(p.cast_distance) && std::isfinite(p.elevation) && std::isfinite(p.tall) &&
      p.tall >= 0.0f && std::isfinite(p.cast_distance / upm) && std::isfinite((p.elevation + p.tall * 0.5f) / upm) &&
      p.num_projectiles == 1 && p.side_by_side == 0 && p.velocity == 0.0f && p.z_velocity == 0.0f &&
      p.gravity == 0.0f && p.acceleration == 0.0f && p.cast_angle == 0.0f && p.horizontal_spread == 0.0f &&
      p.vertical_spread == 0.0f;
  if (ok) return std::nullopt;
  return failed(
      "unsupported child placement: requires explicit continuous-base, stationary, single Column, zero-spread "
      "one-shot");
}

// A system billboard of mode 2, or 0 outside world space; clone billboards only of mode 0, not
// nested, and only without a system billboard. Scanned whatever the system draws.
std::optional<Failure> check_billboards(std::size_t i, const SystemDef& s) {
  // Mode 2 passes with or without world space, while mode 0 passes only when world_space is false.
  // Any other mode is refused.
  if (s.billboard && !(s.billboard->mode == 2 || (s.billboard->mode == 0 && !s.world_space)))
    return failed("system {}: billboard mode {} (world space {}) not ported", i, s.billboard->mode, s.world_space);
  for (const format::CloneSourceDef& source : s.clones)
    for (const format::CloneMeshDef& mesh : source.meshes) {
      if (!mesh.billboard) continue;
      // Nesting is tested before the mode, so a nested mesh billboard is reported as nested even
      // if its mode is also unsupported.
      if (mesh.billboard->outer) return failed("system {}: nested clone billboards not ported", i);
      if (s.billboard || mesh.billboard->mode != 0)
        return failed("system {}: clone billboard mode {} (under a system billboard {}) not ported", i,
                      mesh.billboard->mode, s.billboard.has_value());
    }
  return std::nullopt;
}

// What makes two clone meshes of one system share a material.
struct MaterialKey {
  std::optional<std::string> texture;
  std::optional<format::SourceSampler> sampler;
  format::MeshBlend blend;
  // The colour is compared by bit pattern, which keeps the defaulted equality exact. 0.0 and -0.0
  // therefore make two keys, which costs an extra material but changes no colour.
  std::array<std::uint32_t, 4> colour_bits;
  bool operator==(const MaterialKey&) const = default;
};

// Replace gives opaque white and ignores the mesh's alpha. A lit mesh keeps white and takes only
// the alpha; otherwise the emissive colour is the base. Channels are clamped to 0..1, so an unlit
// emissive of (1.5, 0.5, -0.2) with alpha 0.8 becomes (1, 0.5, 0, 0.8).
engine::Vec4 base_colour(const format::CloneMeshDef& m) {
  if (m.apply == format::CueApply::Replace) return engine::Vec4(1.0f);
  const auto unit = [](float v) { return core::clamp_f(v, 0.0f, 1.0f); };
  if (m.lit) return engine::Vec4(1.0f, 1.0f, 1.0f, unit(m.alpha));
  return engine::Vec4(unit(m.emissive[0]), unit(m.emissive[1]), unit(m.emissive[2]), unit(m.alpha));
}

// Picks the look by what the system draws. The texture argument is the already resolved name from
// system_texture; clone meshes ignore it and use their own.
engine::Result<SystemLook, std::string> system_look(std::size_t i, const SystemDef& s,
                                                    const std::optional<std::string>& texture,
                                                    const BuildAssets& assets) {
  switch (s.draws) {
    case format::Draws::Particles:
      return SystemLook{SystemLook::Particles{texture ? assets.texture(*texture, s.sampler) : ImageHandle()}};
    case format::Draws::Nothing: return SystemLook{SystemLook::Nothing{}};
    case format::Draws::Instances: {
      if (!texture || !s.half_size) return failed("system {}: instances need a texture and half_size", i);
      const format::Blend blend = s.blend.value_or(format::Blend::Additive);
      SystemLook::Instances look;
      // Entry 0 is the system itself and the queue follows in order, so two queued definitions
      // give indices 0 to 2. A queued entry without a blend falls back to the system's blend, not
      // to that of the entry before it.
      look.generations.push_back({assets.quad_material(assets.texture(*texture, std::nullopt), blend), *s.half_size});
      if (s.spawn_on_death)
        for (const format::InstanceDef& next : s.spawn_on_death->queue)
          look.generations.push_back({assets.quad_material(assets.texture(next.texture, std::nullopt),
                                                           next.blend.value_or(blend)),
                                      next.half_size});
      return SystemLook{std::move(look)};
    }
    case format::Draws::Meshes: {
      if (s.clones.empty()) return failed("system {}: meshes need clone sources", i);
      std::vector<std::pair<MaterialKey, MaterialHandle>> cache;  // this system's only
      SystemLook::Meshes look;
      for (const format::CloneSourceDef& source : s.clones) {
        // The entry is added before the source's meshes are read, so a source with no meshes still
        // takes a slot and indices into sources match those of s.clones.
        std::vector<CloneMeshLook>& drawn = look.sources.emplace_back();
        for (const format::CloneMeshDef& m : source.meshes) {
          // Only the outcome matters here: the converted mesh is dropped and the look keeps just
          // matrices and a material. An unusable mesh fails the build before its texture is
          // requested.
          if (auto checked = clone_mesh(m); !checked) return failed("system {}: {}", i, checked.error());
          ImageHandle image = m.texture ? assets.texture(*m.texture, m.sampler) : ImageHandle();
          const engine::Vec4 colour = base_colour(m);
          MaterialKey key{m.texture, m.sampler, m.blend,
                          {std::bit_cast<std::uint32_t>(colour.r), std::bit_cast<std::uint32_t>(colour.g),
                           std::bit_cast<std::uint32_t>(colour.b), std::bit_cast<std::uint32_t>(colour.a)}};
          // A linear search over the materials made so far for this system. On a miss, insert
          // returns an iterator to the new element, so hit is valid below even if the vector
          // reallocated.
          auto hit = std::find_if(cache.begin(), cache.end(), [&](const auto& e) { return e.first == key; });
          if (hit == cache.end())
            hit = cache.insert(cache.end(), {std::move(key), assets.mesh_material(std::move(image), colour, m.blend)});
          std::optional<CloneBillboard> board;
          if (m.billboard) board = CloneBillboard{m.billboard->to_clone, m.billboard->below};
          drawn.push_back({board, m.to_clone, hit->second});
        }
      }
      return SystemLook{std::move(look)};
    }
  }
  // Reached only if draws holds a value outside the cases above.
  return failed("system {}: unknown draws", i);
}

std::string parent_text(const std::optional<std::uint64_t>& parent) {
  return parent ? fmt::format("Some({})", *parent) : std::string("None");
}

// Takes the scene by value so its meshes and nodes can be moved into the look. Node order is
// checked first, then the meshes are converted in file order.
engine::Result<SceneLook, std::string> scene_look(format::SceneFile scene, const BuildAssets& assets) {
  for (std::size_t k = 0; k < scene.nodes.size(); ++k) {
    const auto& parent = scene.nodes[k].parent;
    // Node 0 must be the only root and later nodes must name an earlier parent, so one forward
    // pass meets parents before children and cycles cannot occur. Node 3 with parent 1 passes;
    // with parent 3, or none, it fails.
    const bool in_order = k == 0 ? !parent : (parent && *parent < k);
    if (!in_order) return failed("scene node {}: parent {} out of order", k, parent_text(parent));
  }
  SceneLook look;
  for (std::size_t m = 0; m < scene.meshes.size(); ++m) {
    format::SceneMeshDef& def = scene.meshes[m];
    if (def.node >= scene.nodes.size()) return failed("scene mesh {}: node {} out of range", m, def.node);
    // Sizes must match exactly, so an env-mapped mesh with 4 vertices and 3 normals is refused.
    // Without an env map the counts are not compared here.
    if (def.envmap && def.mesh.normals.size() != def.mesh.vertices.size())
      return failed("scene mesh {}: env map without a normal per vertex", m);
    auto mesh = clone_mesh(def.mesh);
    if (!mesh) return failed("scene mesh {}: {}", m, mesh.error());
    // The texture name and sampler are read from def here, before def is moved into the look
    // below.
    ImageHandle texture = def.mesh.texture ? assets.texture(*def.mesh.texture, def.mesh.sampler) : ImageHandle();
    MeshHandle handle = assets.mesh(std::move(*mesh));
    look.meshes.push_back({std::move(def), std::move(handle), std::move(texture)});
  }
  // Moved only after the loop, because the range check on def.node needs the node count.
  look.nodes = std::move(scene.nodes);
  return look;
}

engine::Result<std::vector<PlaneLook>, std::string> plane_looks(std::vector<format::PlaneDef> planes,
                                                                const BuildAssets& assets) {
  std::vector<PlaneLook> looks;
  for (std::size_t j = 0; j < planes.size(); ++j) {
    format::PlaneDef& plane = planes[j];
    // A plane turns by its own board, which must be mode 1; a second billboard on its mesh is
    // refused.
    if (plane.board.mode != 1 || plane.mesh.billboard)
      return failed("plane {}: billboard mode {} not ported", j, plane.board.mode);
    auto mesh = clone_mesh(plane.mesh);
    if (!mesh) return failed("plane {}: {}", j, mesh.error());
    ImageHandle texture = plane.mesh.texture ? assets.texture(*plane.mesh.texture, std::nullopt) : ImageHandle();
    MeshHandle handle = assets.mesh(std::move(*mesh));
    looks.push_back({std::move(plane), std::move(handle), std::move(texture)});
  }
  return looks;
}

Flipbook flipbook_look(format::FlipbookFile book, const BuildAssets& assets) {
  Flipbook look{{}, {}, book.billboard, book.blend};
  // One material is added per frame in file order, so materials[k] belongs to frames[k]. A frame
  // without its own blend uses the book's. The frames are moved out only after this loop has read
  // them.
  for (const format::FrameDef& frame : book.frames)
    look.materials.push_back(
        assets.quad_material(assets.texture(frame.texture, std::nullopt), frame.blend.value_or(book.blend)));
  look.frames = std::move(book.frames);
  return look;
}

// Both limits are inclusive: 4096 particles and a preroll of 60 pass, 4097 fails. The finite test
// is needed because a NaN preroll compares false against the limit and would slip through.
std::optional<Failure> check_limits(const EffectFile& f) {
  for (std::size_t i = 0; i < f.systems.size(); ++i) {
    const SystemDef& s = f.systems[i];
    if (s.max_particles > kMaxParticles)
      return failed("system {}: max_particles {} above the limit of {}", i, s.max_particles, kMaxParticles);
    if (!std::isfinite(s.params.preroll) || s.params.preroll > kMaxPreroll)
      return failed("system {}: preroll {} not finite or above {} s", i, s.params.preroll, kMaxPreroll);
  }
  return std::nullopt;
}

}  // namespace

// Inherit can still yield no texture when the file names none. system_look accepts that for
// particles but refuses it for instances.
std::optional<std::string> system_texture(const SystemDef& system, const EffectFile& file) {
  switch (system.texture.source) {
    case format::SystemTexture::Source::Inherit: return file.texture;
    case format::SystemTexture::Source::None: return std::nullopt;
    case format::SystemTexture::Source::Named: return system.texture.name;
  }
  return std::nullopt;
}

// The order of steps decides which problem is reported when a file has several: a bad scene is
// named before an excessive particle count.
engine::Result<EffectDef, std::string> build_effect(EffectFile file, const BuildAssets& assets) {
  if (auto f = check_top_meshes(file)) return *f;
  if (auto f = check_child_placement(file)) return *f;
  EffectDef def;
  for (std::size_t i = 0; i < file.systems.size(); ++i) {
    const SystemDef& s = file.systems[i];
    const auto texture = system_texture(s, file);
    // Runs before system_look so that a refused billboard requests no assets for that system.
    if (auto f = check_billboards(i, s)) return *f;
    auto look = system_look(i, s, texture, assets);
    if (!look) return engine::fail(look.error());
    def.looks.push_back(std::move(*look));
  }
  // Computed while the file is still whole, before the scene, planes and systems are moved out of
  // it.
  def.lifetime = natural_lifetime(file);
  if (file.scene) {
    auto scene = scene_look(std::move(*file.scene), assets);
    if (!scene) return engine::fail(scene.error());
    def.scene = std::move(*scene);
  }
  if (auto* planes = std::get_if<std::vector<format::PlaneDef>>(&file.meshes)) {
    auto looks = plane_looks(std::move(*planes), assets);
    if (!looks) return engine::fail(looks.error());
    def.planes = std::move(*looks);
  }
  if (file.flipbook) def.flipbook = flipbook_look(std::move(*file.flipbook), assets);
  // Must stay ahead of the next line, since it reads file.systems and would find nothing to check
  // once they are moved.
  if (auto f = check_limits(file)) return *f;
  def.systems = std::move(file.systems);
  def.child_placement = std::move(file.child_placement);
  def.units_per_metre = file.units_per_metre;
  def.heading = file.heading;
  def.up = file.up;
  return def;
}

// build_effect consumes its argument, so the const file is copied and the caller's stays intact.
// The mesh conversions still run, so their errors are reported too.
engine::Result<void, std::string> check_effect(const EffectFile& file) {
  const BuildAssets nothing{
      [](std::string_view, const std::optional<format::SourceSampler>&) { return ImageHandle(); },
      [](ImageHandle, format::Blend) { return MaterialHandle(); },
      [](ImageHandle, engine::Vec4, format::MeshBlend) { return MaterialHandle(); },
      [](engine::render::Mesh) { return MeshHandle(); },
  };
  auto built = build_effect(file, nothing);
  if (!built) return engine::fail(built.error());
  return {};
}

}  // namespace brindlemar::client::nif_effect
