#include "engine/scene/skinning.hpp"

#include "engine/scene/transform.hpp"

namespace engine::scene {

void compute_joint_palettes(ecs::World& world) {
  for (auto [entity, skin] : ecs::query<ecs::Entity, const SkinnedMesh&>(world)) {
    JointPalette palette;
    palette.matrices.reserve(skin.joints.size());
    const auto* bind = skin.inverse_bindposes.get();
    for (std::size_t i = 0; i < skin.joints.size(); ++i) {
      const auto* global = world.get<GlobalTransform>(skin.joints[i]);
      if (!global) {
        palette.matrices.push_back(Mat4(1.0f));
        continue;
      }
      const Mat4 inverse_bind = bind && i < bind->size() ? (*bind)[i] : Mat4(1.0f);
      palette.matrices.push_back(global->matrix * inverse_bind);
    }
    if (auto current = world.get_mut<JointPalette>(entity)) current.set_if_neq(std::move(palette));
    else world.insert(entity, std::move(palette));
  }
}

}  // namespace engine::scene
