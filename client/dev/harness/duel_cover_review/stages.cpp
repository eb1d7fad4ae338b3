// When each of the five stages has been reached, judged on one snapshot.
#include "client/dev/harness/duel_cover_review/review.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::duel_cover_review {

using namespace engine;

namespace {

float distance(Vec3 a, Vec3 b) { return glm::length(a - b); }

}  // namespace

bool phase_valid(ecs::World& world, const Review& r, const CoverSnapshot& s) {
  if (!r.selected_cover) return false;
  const Vec3 c = r.selected_cover->spot;
  const float d = distance(s.position, c);
  const bool on_course = distance(s.nav_goal, c) <= 0.001f;
  switch (r.captures_requested) {
    case 0: return s.scene_ready && d > 0.6f && on_course;
    case 1:
      return s.scene_ready && distance(s.position, kBotSpot) > 0.5f && d < distance(kBotSpot, c) - 0.3f && on_course;
    case 2: {
      const auto* map = world.resource_ptr<sim::MapDef>();
      // The bot's own hiding test: both sight rays from the human end on the selected pillar.
      return s.scene_ready && d <= 0.6f && map && map->grid &&
             sim::bots::duel_cover_shadow(*map->grid, r.selected_cover->pillar, s.threat_position, s.position);
    }
    case 3:
      return s.scene_ready && distance(s.nav_goal, s.yellow_position) <= 0.001f && d > 0.85f &&
             r.shadow_yellow_distance && distance(s.position, s.yellow_position) < *r.shadow_yellow_distance - 0.3f;
    case 4: return s.scene_ready && r.positive_outcome.has_value();
    default: return false;
  }
}

}  // namespace brindlemar::client::duel_cover_review
