/*
 * Picks a horizontal direction from the aim first and the velocity second, both as x and z; an
 * actor without a velocity gets none, even if it aims.
 */
#include "client/effects/nif_effect/actor_heading.hpp"

#include <glm/geometric.hpp>

namespace brindlemar::client::nif_effect {

std::optional<engine::Vec2> moving_heading(const sim::Velocity* velocity, const sim::CastIntent* intent) {
  if (!velocity) return std::nullopt;
  engine::Vec2 h = intent ? engine::Vec2(intent->aim.x, intent->aim.z) : engine::Vec2(0.0f);
  if (glm::dot(h, h) <= 0.01f) h = {velocity->value.x, velocity->value.z};
  // Squared lengths are compared, so 0.01 means a length of 0.1; it also keeps a zero vector away
  // from normalize, which would divide by zero.
  if (glm::dot(h, h) <= 0.01f) return std::nullopt;
  return glm::normalize(h);
}

}  // namespace brindlemar::client::nif_effect
