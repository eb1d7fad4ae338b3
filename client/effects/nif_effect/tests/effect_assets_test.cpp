// The builders under the effect build: clone meshes, effect materials and effect textures.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/effects/nif_effect/clone_mesh.hpp"
#include "client/effects/nif_effect/effect_materials.hpp"
#include "client/effects/nif_effect/tests/effect_tree.hpp"
#include "client/effects/nif_effect/textures.hpp"

namespace brindlemar::client::nif_effect {
namespace {

using engine::Vec2;
using engine::Vec3;
using engine::Vec4;
using engine::render::AlphaMode;
using format::CloneMeshDef;

// Checks the builders one by one, without building a whole effect: clone_mesh turns a mesh
// description into render geometry or an error text, the material functions map blend modes to
// fixed settings, and load_texture picks one of two routes. With a sampler it decodes at once and
// reports failure through the context; without one it asks the asset server for a path beside the
// effect. The base mesh here has two normals for four vertices on purpose, so that the normal
// fallback is exercised unless a test fills them in.
CloneMeshDef four_vertices() {
  CloneMeshDef m;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  m.normals = {{1, 0, 0}, {1, 0, 0}};
  m.triangles = {{0, 1, 2}};
  return m;
}

TEST(CloneMesh, GeometryFallbacksAndRefusals) {
  struct Case {
    const char* what;
    std::function<void(CloneMeshDef&)> change;
    std::optional<std::string> error;
  };
  // Uvs may be missing altogether if there is no texture, but a partial list is refused even then.
  // The uv count is checked before the indices, so a mesh with both faults reports the uvs. With
  // four vertices the highest valid index is 3.
  const Case cases[] = {
      {"two normals, no uvs, no texture", [](CloneMeshDef&) {}, std::nullopt},
      {"no uvs with a texture", [](CloneMeshDef& m) { m.texture = "a.png"; }, "0 uvs for 4 vertices"},
      {"an index past the vertices", [](CloneMeshDef& m) { m.triangles = {{0, 1, 4}}; },
       "triangle index out of range"},
      {"the uv count comes first",
       [](CloneMeshDef& m) {
         m.triangles = {{0, 1, 4}};
         m.uvs = {{0, 0}, {1, 0}, {1, 1}};
       },
       "3 uvs for 4 vertices"},
      {"nothing at all", [](CloneMeshDef& m) { m = {}; }, std::nullopt},
      {"a triangle without vertices",
       [](CloneMeshDef& m) {
         // Without vertices even index 0 is out of range, whereas an empty mesh without triangles
         // is accepted.
         m = {};
         m.triangles = {{0, 0, 0}};
       },
       "triangle index out of range"},
  };
  for (const Case& c : cases) {
    // Each case changes its own copy, so no change leaks into the next one.
    CloneMeshDef def = four_vertices();
    c.change(def);
    const auto mesh = clone_mesh(def);
    if (c.error) {
      ASSERT_FALSE(mesh) << c.what;
      EXPECT_EQ(mesh.error(), *c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(mesh) << c.what << ": " << mesh.error();
    EXPECT_EQ(mesh->positions.size(), def.vertices.size()) << c.what;
    // Two normals for four vertices are not padded: the whole list is replaced by +Z. Missing uvs
    // become (0, 0) for each vertex.
    EXPECT_EQ(mesh->normals, std::vector<Vec3>(def.vertices.size(), Vec3(0, 0, 1))) << c.what;
    EXPECT_EQ(mesh->uv0, std::vector<Vec2>(def.vertices.size(), Vec2(0, 0))) << c.what;
    EXPECT_EQ(mesh->indices.size(), def.triangles.size() * 3) << c.what;
    EXPECT_TRUE(mesh->colors.empty()) << c.what;
  }
}

TEST(CloneMesh, KeepsItsOwnNormalsUvsAndIndices) {
  CloneMeshDef def = four_vertices();
  // One normal per vertex is a complete list, so the +Z fallback must not touch it.
  def.normals.assign(4, {0, 1, 0});
  def.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  def.triangles = {{0, 1, 2}, {0, 2, 3}};
  const auto mesh = clone_mesh(def);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->normals, std::vector<Vec3>(4, Vec3(0, 1, 0)));
  EXPECT_EQ(mesh->uv0[2], Vec2(1, 1));
  EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(mesh->positions[1], Vec3(1, 0, 0));
}

TEST(CloneMesh, LitModulatedMeshesCarryTheirClampedEmissiveAsVertexColour) {
  CloneMeshDef def = four_vertices();
  def.lit = format::LitDef{};
  // Two components lie outside 0 to 1 to show the clamp: 2.0 becomes 1, 0.5 stays and -1.0 becomes
  // 0. The fourth component of the colour is 1.
  def.emissive = {2.0f, 0.5f, -1.0f};
  const auto modulated = clone_mesh(def);
  ASSERT_TRUE(modulated);
  EXPECT_EQ(modulated->colors, std::vector<Vec4>(4, Vec4(1.0f, 0.5f, 0.0f, 1.0f)));
  // Nothing but the apply mode changes, so the missing colours in the second mesh come from
  // Replace alone.
  def.apply = format::CueApply::Replace;
  const auto replaced = clone_mesh(def);
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->colors.empty());
}

TEST(EffectMaterials, BlendModesAndFixedSettings) {
  MaterialStore store;
  // Returns a copy of the material, because the handle is a temporary that is gone once the call
  // ends.
  const auto quad = [&](format::Blend b) { return *store.get(quad_material(store, {}, b)); };
  const auto mesh = [](format::MeshBlend b) { return clone_mesh_material({}, Vec4(0.5f, 0.25f, 1.0f, 0.5f), b); };
  struct Case {
    engine::render::StandardMaterial material;
    AlphaMode mode;
  };
  // The order matters: the base colour checks after the loop pick the first quad by index 0 and
  // the first clone mesh by index 3.
  const Case cases[] = {
      {quad(format::Blend::Additive), AlphaMode::add()},
      {quad(format::Blend::Alpha), AlphaMode::blend()},
      {quad(format::Blend::Multiply), AlphaMode::multiply()},
      {mesh(format::MeshBlend::Additive), AlphaMode::add()},
      {mesh(format::MeshBlend::Alpha), AlphaMode::blend()},
      {mesh(format::MeshBlend::Opaque), AlphaMode::opaque()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.material.alpha_mode, c.mode);
    EXPECT_TRUE(c.material.unlit);
    EXPECT_FALSE(c.material.double_sided);
    EXPECT_FALSE(c.material.cull_mode.has_value());
    EXPECT_FALSE(c.material.fog_enabled);
    EXPECT_EQ(c.material.emissive.to_linear(), Vec4(0, 0, 0, 1));
  }
  // Quads get plain white, while a clone mesh keeps the colour it was given, including its alpha.
  EXPECT_EQ(cases[0].material.base_color.to_linear(), Vec4(1.0f));
  EXPECT_EQ(cases[3].material.base_color.to_linear(), Vec4(0.5f, 0.25f, 1.0f, 0.5f));
}

class EffectTextures : public ::testing::Test {
 protected:
  // The tree must be declared before the app, since members are initialised in this order and the
  // app takes its root.
  testing::EffectTree tree;
  testing::EffectTreeApp app{tree.root()};
};

TEST_F(EffectTextures, SampledTexturesDecodeNowAndFailuresLeaveTheirText) {
  tree.png("effects/a.png");
  TextureContext context = app.context(tree.root(), "effects/fx.json");
  // Passing a sampler is what selects the immediate decode, so the image can be read below without
  // finish_loads.
  const format::SourceSampler linear{1, format::CueAddress::Wrap};
  const ImageHandle first = load_texture(context, "a.png", linear);
  const ImageHandle second = load_texture(context, "a.png", linear);
  EXPECT_NE(first, second) << "every sampled load decodes anew";
  ASSERT_NE(app.images().get(first), nullptr);
  EXPECT_EQ(app.images().get(first)->width, 4u);
  EXPECT_FALSE(context.texture_error);

  const ImageHandle missing = load_texture(context, "gone.png", linear);
  EXPECT_EQ(missing, context.stand_in);
  EXPECT_EQ(context.texture_error, (tree.root() / "effects/gone.png").string() + ": No such file or directory");
  load_texture(context, "other.png", format::SourceSampler{3, format::CueAddress::Clamp});
  EXPECT_EQ(context.texture_error, (tree.root() / "effects/other.png").string() + ": No such file or directory")
      << "a second failure replaces the first";
  // The call is the same as the one before, but now the file exists and the sampler mode is
  // refused instead. So a missing file is reported ahead of an unsupported mode.
  tree.png("effects/other.png");
  load_texture(context, "other.png", format::SourceSampler{3, format::CueAddress::Clamp});
  EXPECT_EQ(context.texture_error, (tree.root() / "effects/other.png").string() + ": unsupported source mip/filter mode");
}

TEST_F(EffectTextures, UnsampledTexturesComeFromTheAssetServerBesideTheEffect) {
  tree.png("effects/sub/a.png");
  TextureContext context = app.context(tree.root(), "effects/fx.json");
  const ImageHandle nested = load_texture(context, "sub/a.png", std::nullopt);
  const ImageHandle asset = load_asset_texture(context, "sub/a.png");
  EXPECT_EQ(nested.path(), "effects/sub/a.png");
  EXPECT_EQ(nested, asset) << "one asset per path";
  EXPECT_FALSE(context.texture_error);
  // The handle exists as soon as the texture is requested, but the image is looked up only after
  // the loads have been finished.
  app.finish_loads();
  const engine::render::Image* image = app.images().get(nested);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->sampler, nearest_texture_settings().sampler);
  const auto& nearest = *image->sampler.descriptor;
  EXPECT_EQ(nearest.mag_filter, engine::render::FilterMode::Nearest);
  EXPECT_EQ(nearest.min_filter, engine::render::FilterMode::Nearest);
  EXPECT_EQ(nearest.mipmap_filter, engine::render::FilterMode::Nearest);
  EXPECT_EQ(nearest.address_w, engine::render::AddressMode::ClampToEdge);
  EXPECT_TRUE(nearest.label.empty());
}

TEST(EffectTextureNames, StayBelowTheEffectsFolderAsText) {
  // The folder comes from the effect's own path, and a suffix such as "#eheat.png" does not
  // disturb it. Joining as text keeps "/abs.png" below effects, where the path operator / would
  // drop the folder for an absolute name.
  EXPECT_EQ(beside("effects/fx.json", "a.png"), std::filesystem::path("effects/a.png"));
  EXPECT_EQ(beside("effects/fx.json#eheat.png", "eheat.png"), std::filesystem::path("effects/eheat.png"));
  EXPECT_EQ(beside("effects/fx.json", "/abs.png"), std::filesystem::path("effects//abs.png"));
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
