#include <gtest/gtest.h>

#include "engine/render_records/image.hpp"
#include "engine/render/primitives.hpp"

using namespace engine;
using namespace engine::render;

namespace {
// Every triangle faces the way its vertex normals say (outward for closed shapes).
void expect_outward_winding(const Mesh& m, const char* what) {
  ASSERT_EQ(m.indices.size() % 3, 0u) << what;
  for (std::size_t i = 0; i < m.indices.size(); i += 3) {
    const Vec3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]], c = m.positions[m.indices[i + 2]];
    const Vec3 face = glm::cross(b - a, c - a);
    if (glm::length(face) < 1e-9f) continue;
    const Vec3 n = m.normals[m.indices[i]] + m.normals[m.indices[i + 1]] + m.normals[m.indices[i + 2]];
    ASSERT_GT(glm::dot(face, n), 0.0f) << what << " triangle " << i / 3;
  }
}
}  // namespace

TEST(Primitives, ShapesHaveTheirSizeAndFaceOutwards) {
  struct Case {
    const char* name;
    Mesh mesh;
    Vec3 half_extents;
    float tolerance = 1e-3f;  // a geodesic sphere has no vertex on the axes
  };
  auto ico = icosphere(0.5f, 2);
  ASSERT_TRUE(ico);
  const Case cases[] = {
      {"cuboid", cuboid(Vec3(30, 0.1f, 30)), Vec3(30, 0.1f, 30)},
      {"cylinder", cylinder(0.4f, 0.6f), Vec3(0.4f, 0.6f, 0.4f)},
      {"plane", plane(Vec2(2, 3)), Vec3(2, 0, 3)},
      {"rectangle", rectangle(Vec2(1, 1)), Vec3(1, 1, 0)},
      {"icosphere", *ico, Vec3(0.5f), 0.02f},
      {"uv sphere", uv_sphere(1.0f), Vec3(1.0f)},
      {"capsule", capsule(0.3f, 0.6f, 32, 16, 0), Vec3(0.3f, 0.9f, 0.3f)},
  };
  for (const Case& c : cases) {
    const auto box = c.mesh.compute_aabb();
    ASSERT_TRUE(box) << c.name;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(box->half_extents[k], c.half_extents[k], c.tolerance) << c.name;
    EXPECT_EQ(c.mesh.normals.size(), c.mesh.positions.size()) << c.name;
    EXPECT_EQ(c.mesh.uv0.size(), c.mesh.positions.size()) << c.name;
    for (std::uint32_t i : c.mesh.indices) ASSERT_LT(i, c.mesh.positions.size()) << c.name;
    expect_outward_winding(c.mesh, c.name);
  }
}

TEST(Primitives, CylinderHasThirtyTwoSegmentsAndIcosphereCountsFollowSubdivisions) {
  const Mesh cyl = cylinder(1.0f, 1.0f);
  // Side ring of 33 columns per row (seam duplicated), two rows, two capped fans of 32.
  EXPECT_EQ(cyl.positions.size(), 2u * 33u + 2u * (1u + 32u));
  EXPECT_EQ(cyl.indices.size() / 3, 2u * 32u + 2u * 32u);
  for (std::uint32_t s : {0u, 1u, 2u}) {
    auto m = icosphere(1.0f, s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->positions.size(), 10u * (s + 1) * (s + 1) + 2u) << s;
    EXPECT_EQ(m->indices.size() / 3, 20u * (s + 1) * (s + 1)) << s;
    for (const Vec3& p : m->positions) EXPECT_NEAR(glm::length(p), 1.0f, 1e-5f);
  }
}

TEST(Primitives, IcosphereWithTooManySubdivisionsFailsWithAReason) {
  std::string error;
  EXPECT_FALSE(icosphere(1.0f, 80, &error));
  EXPECT_NE(error.find("80"), std::string::npos);
  EXPECT_TRUE(icosphere(1.0f, 79));
}

TEST(Images, SolidFillsOnePixelPerTexelInTheImagesOwnFormat) {
  const Image rgba = Image::solid(3, 2, 10, 20, 30, 40);
  EXPECT_EQ(rgba.data.size(), 3u * 2u * 4u);
  EXPECT_EQ(rgba.data[4], 10);
  EXPECT_EQ(rgba.data[7], 40);
  const Image mask = Image::solid(3, 2, 200, 0, 0, 0, TextureFormat::R8Unorm);
  EXPECT_EQ(mask.data, std::vector<std::uint8_t>(6, 200));
  EXPECT_EQ(mask.level0_bytes(), mask.data.size());
}
