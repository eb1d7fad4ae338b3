/*
 * Tests the screenshot rules without a window or a running world. Each check starts from a passing
 * value and changes one aspect, so a failing expectation points to the rule concerned. Window
 * facts go through `viewport_settled` and `window_object`, arrivals through `arrival_failed`,
 * which also records the index in a `Review`, and file names through `shot_path`.
 */
#include <gtest/gtest.h>

#include "client/dev/effects/nif_particle_review/capture.hpp"
#include "client/dev/evidence/evidence.hpp"

namespace brindlemar::client::nif_particle_review {
namespace {

// The accepted baseline: 1280 by 720 physical pixels, scale one set by override, and a camera
// covering the whole target.
WindowFacts settled() {
  return WindowFacts{.physical = {1280, 720},
                     .base_scale_factor = 1.0f,
                     .scale_factor_override = 1.0f,
                     .focused = true,
                     .camera_target = engine::UVec2(1280, 720),
                     .camera_viewport = std::array<std::uint32_t, 4>{0, 0, 1280, 720}};
}

TEST(NifParticleCapture, ViewportMustBe1280x720AtScaleOneByOverride) {
  WindowFacts doubled = settled();
  // The logical size is still 1280 by 720, since 2560 / 2 = 1280 and 1440 / 2 = 720, yet it must
  // fail because the physical size and scale differ.
  doubled.physical = {2560, 1440};
  doubled.base_scale_factor = 2.0f;
  doubled.scale_factor_override = 2.0f;
  WindowFacts no_override = settled();
  // The base scale is still one here, so this shows that the override itself must be present.
  no_override.scale_factor_override.reset();
  WindowFacts narrow_camera = settled();
  narrow_camera.camera_viewport = std::array<std::uint32_t, 4>{0, 0, 1279, 720};
  WindowFacts no_camera_target = settled();
  no_camera_target.camera_target.reset();
  EXPECT_TRUE(viewport_settled(settled()));
  EXPECT_FALSE(viewport_settled(doubled));
  EXPECT_FALSE(viewport_settled(no_override));
  EXPECT_FALSE(viewport_settled(narrow_camera));
  EXPECT_FALSE(viewport_settled(no_camera_target));
  // Compares the whole line, which fixes the key order, the decimals on scales and logical sizes,
  // and the derived logical size.
  EXPECT_EQ(review::json_line(window_object(doubled)),
            R"({"base_scale_factor":2.0,"camera_physical_target":[1280,720],"camera_physical_viewport":[0,0,1280,720],)"
            R"("focused":true,"logical":[1280.0,720.0],"physical":[2560,1440],"requested_physical":[1280,720],)"
            R"("scale_factor":2.0,"scale_factor_override":2.0})");
  EXPECT_EQ(review::json_line(window_object(no_override)).find(R"("scale_factor_override":null)") != std::string::npos,
            true);
}

TEST(NifParticleCapture, CallbackChecks) {
  struct Case {
    const char* name;
    Arrival arrival;
    bool failed;
  };
  const Arrival good{.index = 0, .width = 1280, .height = 720, .flight = true, .projectile_and_effect_alive = true};
  // Copies the good arrival before changing it, so the cases do not affect each other.
  auto with = [&](auto change) {
    Arrival a = good;
    change(a);
    return a;
  };
  const std::vector<Case> cases = {
      {"a flight shot in flight", good, false},
      {"1279 x 720", with([](Arrival& a) { a.width = 1279; }), true},
      {"paused", with([](Arrival& a) { a.paused = true; }), true},
      {"flight shot after the projectile went", with([](Arrival& a) { a.projectile_and_effect_alive = false; }), true},
      {"after-clean-up shot with nothing alive",
       with([](Arrival& a) {
         // With `flight` false, a dead projectile and effect are expected, so the same flag that
         // fails the case above passes here.
         a.flight = false;
         a.projectile_and_effect_alive = false;
       }),
       false},
  };
  for (const auto& c : cases) {
    // Each case needs a new review: they share index 0, which would otherwise count as a repeated
    // callback from the second case on.
    Review r;
    EXPECT_EQ(arrival_failed(r, c.arrival), c.failed) << c.name;
    // Failed arrivals must record their index too.
    EXPECT_EQ(r.callback_indices, std::set<std::uint64_t>{0}) << c.name;
  }
  // One review is kept across both calls, so the second identical arrival fails purely as a
  // duplicate and the set still holds one index.
  Review r;
  EXPECT_FALSE(arrival_failed(r, good));
  EXPECT_TRUE(arrival_failed(r, good)) << "a second callback for one index";
  EXPECT_EQ(r.callback_indices.size(), 1u);
}

TEST(NifParticleCapture, ShotFilesAreTheIndexAlone) {
  EXPECT_EQ(shot_path("/e", 0), std::filesystem::path("/e/00.png"));
  EXPECT_EQ(shot_path("/e", 3), std::filesystem::path("/e/03.png"));
}

}  // namespace
}  // namespace brindlemar::client::nif_particle_review
