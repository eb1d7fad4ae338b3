// Material keys: the load-time check, track samples and the mesh's colour.
#include "client/effects/nif_morph/material_keys.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "client/effects/nif_morph/testing/fixtures.hpp"

namespace brindlemar::client::nif_morph {
namespace {

using format::MaterialKey;
using format::MorphTime;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

MaterialKey key(double t, std::vector<double> v) { return format::material_key(t, std::move(v)); }

TEST(MaterialKeys, ValidationTexts) {
  const MorphTime sound = format::running(0, 1);
  const std::vector<MaterialKey> alpha = {key(0, {1}), key(1, {0})};
  // Takes the keys by value, so a change to one copy leaves alpha intact for the other cases.
  auto with = [](std::vector<MaterialKey> keys, auto change) {
    change(keys);
    return keys;
  };
  struct Case {
    const char* what;
    std::vector<MaterialKey> keys;
    std::optional<MorphTime> time;
    std::size_t components;
    std::optional<Text> error;
  };
  // MorphTime lists head, cycle, frequency, phase, begin and end. An empty track passes whatever
  // its timing, even with head 9. With keys, a range from 1 to 0 is refused at head 1 but passes
  // at head 0, while head 2 is refused outright.
  const Case cases[] = {
      {"empty without timing", {}, std::nullopt, 1, std::nullopt},
      {"empty with bad timing", {}, MorphTime{9, 9, 1, 0, 0, 1}, 3, std::nullopt},
      {"keys without timing", alpha, std::nullopt, 1, kKeysWithoutTiming},
      {"head 2", alpha, MorphTime{2, 0, 1, 0, 0, 1}, 1, kInvalidTiming},
      {"cycle 3", alpha, MorphTime{1, 3, 1, 0, 0, 1}, 1, kInvalidTiming},
      {"NaN frequency", alpha, MorphTime{1, 0, kNaN, 0, 0, 1}, 1, kInvalidTiming},
      {"reversed running range", alpha, MorphTime{1, 0, 1, 0, 1, 0}, 1, kInvalidTiming},
      {"reversed range, not running", alpha, MorphTime{0, 0, 1, 0, 1, 0}, 1, std::nullopt},
      {"head 0 passes", alpha, MorphTime{0, 2, 1, 0, 0, 1}, 1, std::nullopt},
      {"equal times", {key(0, {1}), key(0, {0})}, sound, 1, kMalformedMaterialKeys},
      {"NaN time", {key(kNaN, {1}), key(1, {0})}, sound, 1, kMalformedMaterialKeys},
      {"colour of two", {key(0, {1, 1}), key(1, {0, 0})}, sound, 3, kMalformedMaterialKeys},
      {"alpha tangent of two",
       with(alpha,
            [](auto& k) {
              // An alpha key holds one component, so a tangent of two is malformed although the
              // key's own value is sound.
              k[0].tangent_in = {0, 0};
            }),
       sound, 1, kMalformedMaterialKeys},
      {"infinite tangent", with(alpha, [](auto& k) { k[1].tangent_out = {std::numeric_limits<double>::infinity()}; }),
       sound, 1, kMalformedMaterialKeys},
      {"NaN third colour", {key(0, {1, 1, kNaN})}, sound, 3, kMalformedMaterialKeys},
      {"four components", {key(0, {1, 1, 1, 1})}, sound, 4, kMalformedMaterialKeys},
      {"sound colour", {key(0, {1, 0, 0}), key(1, {0, 1, 0})}, sound, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto result = validate_material_keys(c.keys, c.time, c.components);
    EXPECT_EQ(result.ok(), !c.error) << c.what;
    // The error is read only from a failed result. A case that passes unexpectedly has already
    // been reported by the check above, and the loop goes on to the next one.
    if (c.error && !result.ok()) {
      EXPECT_EQ(result.error(), *c.error) << c.what;
    }
  }
}

TEST(MaterialKeys, SamplesHoldOutsideTheKeysAndCurveBetween) {
  const std::vector<MaterialKey> keys = {key(1, {0.25}), key(2, {0.75})};
  // Over -10..10 the local time equals the playback time, so each t below compares directly with
  // the key times.
  const auto time = format::running(-10, 10);
  struct Case {
    double t;
    double value;
  };
  // Times 0 and 9 lie outside the keys and hold the end values, unlike vertex morphs, whose end
  // segments extrapolate. At 1.5, halfway, the result is the midpoint: 0.25 + 0.5 x 0.5 = 0.5.
  for (const Case& c : {Case{0.0, 0.25}, Case{1.0, 0.25}, Case{1.5, 0.5}, Case{2.0, 0.75}, Case{9.0, 0.75}}) {
    const auto v = material_value(keys, time, c.t);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, std::vector<double>{c.value}) << c.t;
  }
  // No value comes back for an empty track, a missing timing, head 0 or cycle 3; a mesh colour
  // then has to come from the fixed fields.
  EXPECT_FALSE(material_value({}, time, 1.0));
  EXPECT_FALSE(material_value(keys, std::nullopt, 1.0));
  EXPECT_FALSE(material_value(keys, MorphTime{0, 2, 1, 0, -10, 10}, 1.0));
  EXPECT_FALSE(material_value(keys, MorphTime{1, 3, 1, 0, -10, 10}, 1.0));
}

TEST(MaterialKeys, MeshColour) {
  auto mesh = testing::band({.vertices = 8});
  mesh.alpha_keys = {key(0, {0.5}), key(1, {2.0})};
  mesh.alpha_time = format::running(0, 1);
  // A single key holds at both sampled times, so only the opacity differs between the next two
  // checks.
  mesh.colour_keys = {key(0, {1.5, -0.5, 0.25})};
  mesh.colour_time = format::running(0, 1);
  // Values beyond 0..1 are clamped.
  EXPECT_EQ(colour_at(mesh, 0.0), (Rgba{1, 0, 0.25f, 0.5f}));
  EXPECT_EQ(colour_at(mesh, 1.0), (Rgba{1, 0, 0.25f, 1}));
  // A timing that does not run leaves the fixed colour and opacity, clamped too.
  mesh.colour_time->head = 0;
  mesh.alpha_time->head = 0;
  mesh.emissive = {2.0f, -1.0f, 0.5f};
  mesh.alpha = 0.25f;
  EXPECT_EQ(colour_at(mesh, 0.5), (Rgba{1, 0, 0.5f, 0.25f}));
  // Replace shows the texture as it is.
  mesh.alpha_time->head = 1;
  // The alpha track runs again here, yet the material no longer shows: without Replace, red, green
  // and blue would still be 1, 0 and 0.5.
  mesh.apply = format::CueApply::Replace;
  EXPECT_EQ(colour_at(mesh, 0.5), (Rgba{1, 1, 1, 1}));
}

TEST(MaterialKeys, SpawnColourIsWhiteForLitMeshes) {
  auto lit = testing::band({.vertices = 8, .lit = true});
  lit.emissive = {0.2f, 0.4f, 0.6f};
  lit.alpha_keys = {key(0, {0.75}), key(1, {0.0})};
  // A lit mesh takes only its opacity from the material, sampled at time 0, which gives the first
  // key's 0.75.
  EXPECT_EQ(material_colour(lit), (Rgba{1, 1, 1, 0.75f}));
  auto unlit = lit;
  // Mode 5 alone makes the same mesh unlit, so the emissive colour returns while the opacity stays
  // 0.75.
  unlit.source_vertex_colour_mode = 5;
  EXPECT_EQ(material_colour(unlit), (Rgba{0.2f, 0.4f, 0.6f, 0.75f}));
  EXPECT_EQ(material_colour(unlit), colour_at(unlit, 0.0));
}

}  // namespace
}  // namespace brindlemar::client::nif_morph
