// The avatar gallery as the program assembles it: the other players gone, the four class avatars in a
// row facing the viewer, the viewer where the gallery puts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "client/avatars/avatars.hpp"
#include "client/dev/avatar_lab/avatar_lab.hpp"
#include "client/testing/match_app.hpp"
#include "engine/ecs/hierarchy.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using test_support::MatchApp;

// A single update has to be enough: the test runs one frame and then expects the whole gallery to
// stand. The checks go from what must be gone, through the row itself, to the viewer's own
// position.
TEST(AvatarLab, FourClassesInARowFacingTheViewer) {
  MatchApp m({"--avatar-lab"});
  m.app->update();
  std::size_t others = 0;
  for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<sim::Player>, ecs::Without<LocalPlayer>>(m.w())) {
    (void)e;
    ++others;
  }
  EXPECT_EQ(others, 0u);
  std::vector<std::pair<float, sim::ClassKind>> row;
  for (auto [avatar, parent, t] : ecs::query<const AvatarScene&, const ecs::ChildOf&, const scene::Transform&>(m.w())) {
    const auto* anchor = m.w().get<scene::Transform>(parent.parent);
    // An avatar counts for the row only when its parent carries a Velocity and is not a Player, so
    // an avatar worn by the local player is passed over.
    if (!m.w().has<sim::Velocity>(parent.parent) || m.w().has<sim::Player>(parent.parent)) continue;
    row.push_back({anchor->translation.x, avatar.class_kind});
    // The model's forward is -Z, so a z of 1 after rotation means a half turn, towards the viewer
    // at z = 6.
    EXPECT_NEAR((t.rotation * Vec3(0, 0, -1)).z, 1.0f, 1e-5f);  // faces +Z
  }
  // Sorting by x keeps the comparison independent of the order in which the query visits entities.
  std::sort(row.begin(), row.end(), [](auto& a, auto& b) { return a.first < b.first; });
  // Neighbours stand 1.5 apart and the row is centred on x = 0. These values have exact float
  // forms, so they are compared without a tolerance.
  const std::vector<std::pair<float, sim::ClassKind>> want = {{-2.25f, sim::ClassKind::Wizard},
                                                              {-0.75f, sim::ClassKind::Psionic},
                                                              {0.75f, sim::ClassKind::Eldritch},
                                                              {2.25f, sim::ClassKind::Healer}};
  EXPECT_EQ(row, want);
  for (const scene::Transform& t : ecs::query<const scene::Transform&, ecs::With<LocalPlayer>>(m.w()))
    EXPECT_EQ(t.translation, Vec3(0.0f, 1.0f, 6.0f));
}

}  // namespace
}  // namespace brindlemar::client
