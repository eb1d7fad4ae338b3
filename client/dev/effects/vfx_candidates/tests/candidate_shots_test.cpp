// The candidate art on a real (offscreen) OpenGL window: the authored scenes from the developer tree
// pass their checks, their cards face the camera, and the pictures are kept for a person to judge.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "client/base/env.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/dev/effects/vfx_candidates/candidates.hpp"
#include "client/dev/effects/vfx_candidates/hooks.hpp"
#include "client/effects/vfx/tests/vfx_stage.hpp"
#include "engine/asset/server.hpp"

namespace brindlemar::client::vfx::shots {
namespace {

using Vars = std::map<std::string, std::string, std::less<>>;

// A stage in a candidate run of `kind`'s `spell`, before its first frame.
void make_candidate_run(Stage& s, sim::ClassKind kind, Vars vars) {
  // These settings complete the isolated capture that the candidate check demands, so callers add
  // only the candidate, its spell and a gain. The folder has to be an absolute path to be
  // accepted.
  vars["BRINDLEMAR_LAB_MOTION_SHOT_DIR"] = "/tmp/unused";
  vars["BRINDLEMAR_LAB_TRACK_PROJECTILE"] = "1";
  vars["BRINDLEMAR_LAB_MOTION"] = "current";
  SpellLabConfig lab;
  lab.class_kind = kind;
  // The lab has to agree with the variables above: the check looks at both the tracking switch and
  // this field.
  lab.track_projectile = true;
  install_candidate_art(*s.app, Env(std::move(vars)), lab);
  ASSERT_TRUE(s.w().resource<asset::AssetServer>().add_source("dev", BRINDLEMAR_SOURCE_DIR "/dev-assets"));
  // A slot number means a spell only together with the caster's class, so the caster must be of
  // the candidate's class for its slot to show the candidate.
  s.w().insert(s.caster, kind);
}

TEST(CandidateShots, TheSunfiresBillboardsStandParallelToTheView) {
  Stage s;
  make_candidate_run(s, sim::ClassKind::Psionic,
                     {{"BRINDLEMAR_LAB_SUNFIRES_CANDIDATE", "sunfires-fidelity-01"},
                      {"BRINDLEMAR_LAB_SPELL", "sunfires"}});
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL";
  s.frames(1);
  const SunfiresCandidate& c = s.w().resource<SunfiresCandidate>();
  // The slot comes from the candidate resource, not from a fixed number, so the launch follows the
  // content if the spell moves.
  s.launch(c.slot, Vec3(0, 1.1f, 0), Vec3(8, 0, 0));
  ASSERT_TRUE(s.models_ready());
  s.frames(3);
  std::size_t billboards = 0;
  const Quat eye = s.w()
                       .get<scene::GlobalTransform>(ecs::query<ecs::Entity, ecs::With<PlayerCamera>>(s.w()).single().value())
                       ->to_transform()
                       .rotation;
  for (auto [e, global] : ecs::query<ecs::Entity, const scene::GlobalTransform&, ecs::With<SunfiresBillboard>>(s.w())) {
    ++billboards;
    const Quat q = global.to_transform().rotation;
    // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1 when
    // card and camera are aligned; hence the absolute value.
    EXPECT_NEAR(std::abs(glm::dot(q, eye)), 1.0f, 1e-4f);
  }
  // Without the count the loop above would also pass when no billboard was found.
  EXPECT_EQ(billboards, 3u);
  s.shot("sunfires_candidate_01.png");
}

TEST(CandidateShots, TheFirestreakCardFliesWithItsUpTowardTheCamera) {
  Stage s;
  make_candidate_run(s, sim::ClassKind::Wizard,
                     {{"BRINDLEMAR_LAB_FIRESTREAK_CANDIDATE", "firestreak-fidelity-02"},
                      {"BRINDLEMAR_LAB_FIRESTREAK_GAIN", "2"},
                      {"BRINDLEMAR_LAB_SPELL", "firebolt"}});
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL";
  s.frames(1);
  const FirestreakCandidate& c = s.w().resource<FirestreakCandidate>();
  const ecs::Entity projectile = s.launch(c.slot, Vec3(0, 1.1f, 0), Vec3(8, 0, 0));
  ASSERT_TRUE(s.models_ready());
  s.frames(3);
  std::size_t cards = 0;
  for (auto [card, global] : ecs::query<const FirestreakCard&, const scene::GlobalTransform&>(s.w())) {
    ++cards;
    EXPECT_EQ(card.projectile, projectile);
    EXPECT_FALSE(card.facing_degenerate);
    EXPECT_FALSE(card.velocity_fallback);
    // The third matrix column is the card's local Z axis in the world. Normalising removes the
    // scale and the minus sign gives the forward direction, which must be +X because the
    // projectile was launched with velocity 8, 0, 0.
    const Vec3 along = -glm::normalize(Vec3(global.matrix[2]));
    EXPECT_NEAR(along.x, 1.0f, 1e-4f);
  }
  EXPECT_EQ(cards, 1u);
  s.shot("firestreak_candidate_02.png");
}

}  // namespace
}  // namespace brindlemar::client::vfx::shots
