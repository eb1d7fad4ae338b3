// The diagnostics snapshot against a golden document of a small hand-made world.
#include "client/effects/nif_morph/diagnostics.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "client/effects/nif_morph/tests/world.hpp"
#include "core/hash.hpp"
#include "engine/render_records/components.hpp"

namespace brindlemar::client::nif_morph {
namespace {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace scene = engine::scene;
using engine::asset::Assets;
using engine::asset::Handle;

// Without colours the vertex colour list stays empty, which is how an unlit mesh looks.
render::Mesh mesh_of(std::vector<engine::Vec3> positions, std::vector<engine::Vec4> colours = {}) {
  render::Mesh m;
  m.positions = std::move(positions);
  m.colors = std::move(colours);
  return m;
}

// A small world: two live roots, an orphan with a parent, and an entry whose root is gone.
struct SmallWorld {
  // Declared first because the references below are initialised from it, in member order.
  testing::MorphApp a;
  ecs::World& w = a.w();
  Assets<render::Mesh>& meshes = w.resource<Assets<render::Mesh>>();
  Assets<render::MorphDepthMaterial>& materials = w.resource<Assets<render::MorphDepthMaterial>>();
  Assets<render::Image>& images = w.resource<Assets<render::Image>>();

  Handle<render::MorphDepthMaterial> material(render::Color colour, Handle<render::Image> image) {
    render::MorphDepthMaterial m;
    m.base.base_color = colour;
    m.base.base_color_texture = std::move(image);
    m.base.alpha_mode = render::AlphaMode::add();
    m.extension = render::MorphDepth{true, false};
    return materials.add(std::move(m));
  }

  // A shape entity under `root` bound to `bound` (the record's mesh unless given).
  OwnedShape shape(ecs::Entity root, Handle<render::Mesh> mesh, Handle<render::MorphDepthMaterial> mat,
                   Handle<render::Image> image, Handle<render::Mesh> bound = {}) {
    // The components copy the handles here; the record takes them by move afterwards, so the spawn
    // has to come first.
    const ecs::Entity e =
        w.spawn(render::Mesh3d{bound ? bound : mesh}, render::MeshMaterial3d<render::MorphDepthMaterial>{mat},
                scene::Transform::from_xyz(0, 1, 0), scene::Visibility::Inherited);
    w.add_child(root, e);
    return OwnedShape{std::move(mesh), std::move(mat), std::move(image), e};
  }

  // Each root covers other cases: a placed instance with three shapes, one whose entity draws a
  // foreign mesh, an owned entity that carries no MorphInstance, and a key whose entity is dead.
  SmallWorld() {
    render::Image described = testing::plain_texture(4, 2);
    described.sampler.descriptor = render::SamplerDescriptor{};
    // The shared image has an explicit sampler that repeats along u, while the other image keeps
    // the default sampler, so the document meets both kinds.
    described.sampler.descriptor->address_u = render::AddressMode::Repeat;
    const auto shared_image = images.add(described);
    const auto default_image = images.add(testing::plain_texture(1, 1));
    auto& owned = w.resource<OwnedCues>().roots;

    std::vector<format::MeshDef> sources;
    // Six vertices is the smallest band allowed, three per ring. The shape numbers 10 to 12 are
    // set apart from list positions.
    for (std::uint64_t s : {10u, 11u, 12u}) sources.push_back(testing::band({.vertices = 6, .shape = s}));
    const CueHandle cue = testing::cue_of(sources);

    scene::Transform placed = scene::Transform::from_xyz(1, 2, 3);
    // The scale acts on the shapes' own offset: a shape at (0, 1, 0) ends up at (1, 2.5, 3) in the
    // world, and its vertex (1, 2, 3) at (1.5, 3.5, 4.5).
    placed.scale = engine::Vec3(0.5f);
    const ecs::Entity first = w.spawn(placed, scene::Visibility::Inherited, MorphInstance{cue, 0.5, 2.0});
    // The three meshes differ on purpose: a single vertex without colours, two vertices with
    // colours, and four vertices of which the third has a NaN coordinate.
    owned[first] = {
        shape(first, meshes.add(mesh_of({{1, 2, 3}})),
              material(render::Color::linear_rgba(1, 0.5f, 0.25f, 0.75f), shared_image), shared_image),
        shape(first, meshes.add(mesh_of({{0, 0, 0}, {1, -1, 2}}, {{0.25f, 1, 0, 1}, {0.75f, 0.5f, 0, 1}})),
              material(render::Color::linear_rgba(1, 1, 1, 1), shared_image), shared_image),
        shape(first, meshes.add(mesh_of({{0, 0, 0}, {1, 0, 0}, {2, std::nanf(""), 0}, {3, -4, 1}})),
              material(render::Color::linear_rgba(0, 0, 0, 1), shared_image), shared_image),
    };
    // Bound to another mesh than the one its record owns.
    const ecs::Entity second = w.spawn(scene::Transform{}, MorphInstance{cue, 0.0, std::numeric_limits<double>::max()});
    // The record owns the mesh at (5, 5, 5), while the entity draws the one at (9, 9, 9).
    owned[second] = {shape(second, meshes.add(mesh_of({{5, 5, 5}})),
                           material(render::Color::srgba(1, 1, 1, 1), shared_image), shared_image,
                           meshes.add(mesh_of({{9, 9, 9}})))};

    const ecs::Entity parent = w.spawn(scene::Transform::from_xyz(0, 0, -4), scene::Visibility::Inherited);
    const ecs::Entity orphan = w.spawn(scene::Transform{}, scene::Visibility::Inherited);
    // Having a parent moves the orphan to z = -4 in the world, although its own transform is the
    // identity.
    w.add_child(parent, orphan);
    // The first shape has an empty mesh and a NaN alpha, a value JSON has no number for. The
    // second has a material without a texture, although its record names an image.
    owned[orphan] = {
        shape(orphan, meshes.add(mesh_of({})),
              material(render::Color::linear_rgba(1, 1, 1, std::numeric_limits<float>::quiet_NaN()), default_image),
              default_image),
        shape(orphan, meshes.add(mesh_of({{0, 0, 0}})), material(render::Color::linear_rgba(1, 1, 1, 1), {}),
              default_image),
    };
    const ecs::Entity gone = w.spawn(scene::Transform{});
    // The despawned id still serves as a map key, so the entry outlives its entity.
    w.despawn(gone);
    owned[gone] = {};
    // World transforms and inherited visibility, without the morph systems that would rewrite it all.
    scene::propagate_transforms(w);
    // Both passes follow the last spawn and parenting, since they carry values from parents down
    // to children.
    scene::propagate_visibility(w);
  }
};

// A file that cannot be opened reads as an empty string; the comparison then fails, because the
// document ends in a newline at least.
std::string read_golden(const char* name) {
  std::ifstream in(std::string(NIF_MORPH_GOLDEN) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(MorphDiagnostics, SmallWorldMatchesItsGoldenDocument) {
  SmallWorld world;
  const std::string document = core::json::write(diagnostics(world.w), {.pretty = true}) + "\n";
  EXPECT_EQ(document, read_golden("diagnostics.json")) << document;
  // Two snapshots of an unchanged world must be the same text, so nothing in them may depend on
  // when they were taken.
  EXPECT_EQ(core::json::write(diagnostics(world.w)), core::json::write(diagnostics(world.w)));
}

TEST(MorphDiagnostics, FixedPartsOfTheDocument) {
  testing::MorphApp a;
  const auto empty = diagnostics(a.w());
  EXPECT_EQ(core::json::write(*empty.find("ownership")),
            R"({"images":0,"materials":0,"meshes":0,"roots":0,"shapes":0})");
  EXPECT_EQ(*empty.find("initialized")->as_bool(), true);
  // Without the ownership record the document shrinks: initialized turns false and the ownership
  // counts are left out altogether, not written as zeros.
  a.w().remove_resource<OwnedCues>();
  EXPECT_EQ(
      core::json::write(diagnostics(a.w())),
      R"({"initialized":false,"live_instances":[],"orphaned_owners":[],"schema":"brindlemar.nif-morph-diagnostics.v1"})");
  // The digest of no positions is that of empty input.
  EXPECT_EQ(core::sha256_hex(std::string_view{}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace brindlemar::client::nif_morph
