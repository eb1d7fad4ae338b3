// CPU shading: frames, recomputed normals, lit colours and environment texture coordinates.
#include "client/effects/nif_morph/shading.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>
#include <numbers>

#include "client/effects/nif_morph/testing/fixtures.hpp"

namespace brindlemar::client::nif_morph {
namespace {

TEST(Shading, FrameBasis) {
  struct Case {
    Vec3 forward, up;
    std::optional<Basis> basis;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 1, 0}, std::nullopt},
      {{0, 2, 0}, {0, 1, 0}, std::nullopt},
      {{1, 0, 0}, {1, 0, 0}, std::nullopt},
      {{std::numeric_limits<float>::quiet_NaN(), 0, 0}, {0, 1, 0}, std::nullopt},
      {{1, 0, 0}, {0, 1, 0}, Basis{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}},
      {{0, 0, -1}, {0, 1, 0}, Basis{Vec3{0, 0, -1}, Vec3{0, 1, 0}, Vec3{1, 0, 0}}},
      // The up vector is made perpendicular to forward.
      {{2, 0, 0}, {1, 1, 0}, Basis{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(frame_basis(c.forward, c.up), c.basis);
}

// A mesh of the given positions and triangles (no morph keys: the positions are the initial ones).
format::MeshDef triangles(std::vector<Vec3> positions, std::vector<std::array<std::uint32_t, 3>> tris) {
  format::MeshDef mesh = testing::band({.vertices = 8});
  mesh.morph.keys.clear();
  mesh.morph.initial = positions;
  mesh.triangles = std::move(tris);
  return mesh;
}

TEST(Shading, NormalsWeighEveryTriangleAlike) {
  // A small triangle facing +z and a large one facing +x share the edge 0-1; vertex 4 is on none.
  const auto mesh = triangles({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -100}, {5, 5, 5}}, {{0, 2, 1}, {0, 3, 1}});
  const auto n = env_normals(mesh, 0.0);
  ASSERT_EQ(n.size(), 5u);
  const float h = static_cast<float>(std::numbers::sqrt2 / 2.0);
  EXPECT_NEAR(n[0][0], h, 1e-6f);
  EXPECT_NEAR(n[0][2], h, 1e-6f);
  EXPECT_EQ(n[0], n[1]);
  EXPECT_EQ(n[2], (Vec3{0, 0, 1}));
  EXPECT_EQ(n[3], (Vec3{1, 0, 0}));
  EXPECT_EQ(n[4], (Vec3{0, 0, 0}));
  // A degenerate triangle is skipped.
  const auto flat = triangles({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}});
  EXPECT_EQ(env_normals(flat, 0.0), (std::vector<Vec3>(3, Vec3{0, 0, 0})));
}

// A triangle in the plane x = 0 whose face normal is +x, lit at 0 and with a dim diffuse colour.
format::MeshDef facing_x() {
  auto mesh = triangles({{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}});
  mesh.source_material = format::SourceMaterial{{0.1f, 0.05f, 0.01f}};
  mesh.source_vertex_colour_mode = 4;
  mesh.alpha_keys.clear();
  mesh.emissive = {0, 0, 0};
  return mesh;
}

TEST(Shading, LitColoursOnlyForLitMeshes) {
  const engine::Mat4 identity(1.0f);
  auto replace = facing_x();
  replace.apply = format::CueApply::Replace;
  auto no_material = facing_x();
  no_material.source_material.reset();
  auto mode5 = facing_x();
  mode5.source_vertex_colour_mode = 5;
  for (const auto* mesh : {&replace, &no_material, &mode5}) EXPECT_FALSE(lit_colours(*mesh, identity, {}, 0.0, 100.0f));
  // Without lights every vertex has the base colour, limited to 0..1, alpha 1.
  auto bright = facing_x();
  bright.emissive = {2.0f, 0.5f, -1.0f};
  EXPECT_EQ(lit_colours(bright, identity, {}, 0.0, 100.0f), (std::vector<Rgba>(3, Rgba{1, 0.5f, 0, 1})));
}

TEST(Shading, PointLights) {
  const engine::Mat4 identity(1.0f);
  const auto mesh = facing_x();
  // units_per_metre 100 makes the distance scale 1. Vertex 0 is at the origin, facing +x.
  auto colour_of_vertex0 = [&](std::vector<Light> lights) {
    return (*lit_colours(mesh, identity, lights, 0.0, 100.0f))[0];
  };
  // The viewer light straight along the normal at a quarter of its reach adds 6 x diffuse.
  const Rgba lit = colour_of_vertex0({viewer_light({0.75f, 0, 0})});
  EXPECT_NEAR(lit[0], 0.6f, 1e-6f);
  EXPECT_NEAR(lit[1], 0.3f, 1e-6f);
  EXPECT_NEAR(lit[2], 0.06f, 1e-6f);
  EXPECT_EQ(lit[3], 1.0f);
  const Rgba dark{0, 0, 0, 1};
  EXPECT_EQ(colour_of_vertex0({viewer_light({-0.75f, 0, 0})}), dark);  // behind the surface
  EXPECT_EQ(colour_of_vertex0({viewer_light({0, 0.5f, 0})}), dark);    // in its plane
  EXPECT_EQ(colour_of_vertex0({entity_light({0.75f, 0, 0}, {50.0f, 0.0f, {255, 255, 255}})}), dark);
  EXPECT_EQ(colour_of_vertex0({entity_light({0.75f, 0, 0}, {0.0f, 200.0f, {255, 255, 255}})}), dark);
  // Only the first two lights count.
  const Light far = viewer_light({0.75f, 0, 0});
  EXPECT_EQ(colour_of_vertex0({far, far, far}), colour_of_vertex0({far, far}));
}

TEST(Shading, EnvironmentTextureCoordinates) {
  const engine::Mat4 identity(1.0f);
  auto mapped = facing_x();
  mapped.envmap = format::EnvMapDef{{0, 0, 0}};
  struct Case {
    const char* what;
    std::vector<Vec3> positions;
    Vec3 camera;
    Vec2 uv;
  };
  const Case cases[] = {
      {"camera at the bound centre", {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}, {0.25f, 0.5f}},
      {"normal along the view", {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {10, 0, 0}, {0.75f, 0.5f}},
      {"normal across the view", {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {10, 0, 0}, {0.25f, 0.5f}},
  };
  for (const Case& c : cases) {
    mapped.morph.initial = c.positions;
    EXPECT_EQ(env_uvs(mapped, identity, c.camera, 0.0), (std::vector<Vec2>(3, c.uv))) << c.what;
  }
}

TEST(Shading, RotationPartDropsScaleAndKeepsMirroring) {
  const engine::Quat turn = glm::angleAxis(0.5f, engine::Vec3(0, 1, 0));
  engine::Mat4 m = glm::mat4_cast(turn);
  m = glm::scale(m, engine::Vec3(2.0f, 3.0f, 4.0f));
  const engine::Mat3 r = rotation_part(m);
  const engine::Mat3 expected = glm::mat3_cast(turn);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r[c][k], expected[c][k], 1e-6f);
  // A mirrored transform: the x axis takes the sign, the rest stays a rotation.
  const engine::Mat3 mirrored = rotation_part(glm::scale(engine::Mat4(1.0f), engine::Vec3(-2.0f, 1.0f, 1.0f)));
  EXPECT_EQ(mirrored, engine::Mat3(1.0f));
}

}  // namespace
}  // namespace brindlemar::client::nif_morph
