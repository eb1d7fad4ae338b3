#include "engine/netcode/interpolation.hpp"

namespace engine::netcode {

scene::Transform lerp_transform(const scene::Transform& from, const scene::Transform& to, float t) {
  scene::Transform out;
  out.translation = glm::mix(from.translation, to.translation, t);
  out.rotation = glm::slerp(from.rotation, to.rotation, t);
  out.scale = glm::mix(from.scale, to.scale, t);
  return out;
}

}  // namespace engine::netcode
