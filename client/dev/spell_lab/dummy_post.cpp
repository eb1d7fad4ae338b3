// Keeping the dummy on its post: hidden while it respawns, back on the post when alive, unless a
// review moves it.
#include "client/dev/spell_lab/config.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/systems.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

struct PostedDummy {
  using Fields = ecs::Fields<scene::Transform&, scene::Visibility&, ecs::Has<sim::Respawning>>;
  ecs::Mut<scene::Transform> transform;
  ecs::Mut<scene::Visibility> visibility;
  bool respawning;
};

}  // namespace

void hold_dummy_on_post(ecs::World& world) {
  const auto& config = world.resource<SpellLabConfig>();
  const Vec3 post = world.resource<DummyPost>().position;
  auto dummy = ecs::query<PostedDummy, ecs::With<TargetDummy>>(world).single();
  if (!dummy) return;
  const auto wanted = dummy->respawning ? scene::Visibility::Hidden : scene::Visibility::Visible;
  if (dummy->visibility.read() != wanted) *dummy->visibility = wanted;
  if (dummy->respawning || config.lifecycle || config.protection) return;
  if (dummy->transform.read().translation != post) dummy->transform->translation = post;
}

}  // namespace brindlemar::client::spell_lab
