// The review's view: a fixed camera on the crowd (moved aside for the reversed shots) or on the
// current child's event, and bright or dim light.
#include "client/camera/camera.hpp"
#include "client/dev/spell_lab/translucency/review.hpp"
#include "client/dev/spell_lab/translucency/systems.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::spell_lab::translucency {

using namespace engine;

namespace {

struct Camera {
  using Fields = ecs::Fields<scene::Transform&, render::AmbientLight*>;
  ecs::Mut<scene::Transform> transform;
  ecs::Mut<render::AmbientLight> ambient;
};

}  // namespace

// Only the camera marked as the player's, on an entity that is not itself a player, is moved and
// lit.
void pose(ecs::World& world) {
  const auto& review = world.resource<Review>();
  Vec3 focus(-1.9f, 1.4f, 0.0f);
  // Phases 7 to 10 shift the eye 4 units along z while the focus stays put. Dimming begins at
  // phase 8, so phase 7 gives the moved view in bright light.
  Vec3 eye(-7.0f, 2.3f, review.phase >= 7 && review.phase <= 10 ? 4.0f : 0.0f);
  bool dim = review.phase >= 8;
  if (review.mode == Mode::Children) {
    // A step past the fourth child keeps showing the last one instead of reading beyond the array.
    const Child& child = review.children[std::min<std::uint64_t>(review.step, 3)];
    // A recorded death takes precedence over a bounce; until either exists, the view waits on a
    // fixed point.
    focus = child.death ? child.death->position : child.bounce ? child.bounce->position : Vec3(-3.0f, 0.5f, 0.0f);
    eye = focus + Vec3(0.0f, 3.0f, 7.0f);
    // Here the light follows the step, not the phase: steps 1 and 3 are dim.
    dim = review.step % 2 == 1;
  }
  auto cameras = ecs::query<Camera, ecs::With<PlayerCamera>, ecs::Without<sim::Player>>(world);
  auto camera = cameras.single();
  // Leaving here also keeps the directional lights at their old levels.
  if (!camera) return;
  *camera->transform = scene::Transform::from_translation(eye).looking_at(focus, Vec3(0.0f, 1.0f, 0.0f));
  if (camera->ambient) camera->ambient->brightness = dim ? 16.0f : 700.0f;
  for (auto light : ecs::query<render::DirectionalLight&>(world)) light->illuminance = dim ? 400.0f : 20000.0f;
}

}  // namespace brindlemar::client::spell_lab::translucency
