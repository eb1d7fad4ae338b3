#include "engine/scene/transform.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/matrix_decompose.hpp>

#include <vector>

namespace engine::scene {

Mat4 Transform::matrix() const {
  Mat4 m = glm::mat4_cast(rotation);
  m[0] *= scale.x;
  m[1] *= scale.y;
  m[2] *= scale.z;
  m[3] = Vec4(translation, 1.0f);
  return m;
}

Transform& Transform::look_at(Vec3 target, Vec3 up) {
  const Vec3 dir = target - translation;
  const float len = glm::length(dir);
  if (!(len > 0.0f) || !std::isfinite(len)) return *this;
  const Vec3 back = -dir / len;  // local +Z points away from the target
  Vec3 right = glm::cross(up, back);
  if (glm::length(right) < 1e-6f) right = glm::cross(Vec3(0.0f, 0.0f, 1.0f), back);
  if (glm::length(right) < 1e-6f) right = Vec3(1.0f, 0.0f, 0.0f);
  right = glm::normalize(right);
  const Vec3 new_up = glm::cross(back, right);
  rotation = glm::quat_cast(Mat3(right, new_up, back));
  return *this;
}

Transform Transform::mul(const Transform& child) const {
  Transform out;
  out.translation = transform_point(child.translation);
  out.rotation = rotation * child.rotation;
  out.scale = scale * child.scale;
  return out;
}

Transform GlobalTransform::to_transform() const {
  Vec3 scale, translation, skew;
  Vec4 perspective;
  Quat rotation;
  glm::decompose(matrix, scale, rotation, translation, skew, perspective);
  return Transform{translation, rotation, scale};
}

namespace {

// Depth first with an explicit stack, children in order: a hierarchy may be deeper than a thread's
// stack would allow recursion.
void propagate_from(ecs::World& world, ecs::Storage<Transform>& locals, ecs::Entity root) {
  struct Step {
    ecs::Entity entity;
    Mat4 parent;
  };
  std::vector<Step> stack{{root, Mat4(1.0f)}};
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    const ecs::Entity e = step.entity;
    const Transform* local = locals.get(e.index);
    const Mat4 global = local ? step.parent * local->matrix() : step.parent;
    if (local) {
      if (auto g = world.get_mut<GlobalTransform>(e)) g.set_if_neq(GlobalTransform(global));
      else world.insert(e, GlobalTransform(global));
    }
    // The list is copied into the stack: inserting GlobalTransform may not touch Children, but the
    // walk stays independent of it.
    if (const auto* children = world.get<ecs::Children>(e))
      for (auto it = children->list.rbegin(); it != children->list.rend(); ++it) stack.push_back({*it, global});
  }
}

void visibility_from(ecs::World& world, ecs::Entity root) {
  struct Step {
    ecs::Entity entity;
    bool parent_visible;
  };
  std::vector<Step> stack{{root, true}};
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    const ecs::Entity e = step.entity;
    const auto* own = world.get<Visibility>(e);
    bool visible = step.parent_visible;
    if (own) {
      if (*own == Visibility::Hidden) visible = false;
      else if (*own == Visibility::Visible) visible = true;
      if (auto iv = world.get_mut<InheritedVisibility>(e)) iv.set_if_neq(InheritedVisibility{visible});
    }
    if (const auto* children = world.get<ecs::Children>(e))
      for (auto it = children->list.rbegin(); it != children->list.rend(); ++it) stack.push_back({*it, visible});
  }
}

}  // namespace

void propagate_transforms(ecs::World& world) {
  auto& locals = world.storage<Transform>();
  std::vector<ecs::Entity> roots;
  for (auto e : ecs::query<ecs::Entity, ecs::With<Transform>, ecs::Without<ecs::ChildOf>>(world)) roots.push_back(e);
  for (ecs::Entity r : roots) propagate_from(world, locals, r);
}

void propagate_visibility(ecs::World& world) {
  std::vector<ecs::Entity> roots;
  for (auto e : ecs::query<ecs::Entity, ecs::With<Visibility>, ecs::Without<ecs::ChildOf>>(world))
    roots.push_back(e);
  for (ecs::Entity r : roots) visibility_from(world, r);
}

void TransformPlugin::build(app::App& app) const {
  app.register_required_components<Transform, GlobalTransform>();
  app.register_required_components<Visibility, InheritedVisibility>();
  app.register_required_components<Visibility, ViewVisibility>();
  app.configure_sets(app::PostUpdate, app::sets(TransformSystems::Propagate, VisibilitySystems::VisibilityPropagate,
                                                VisibilitySystems::CheckVisibility)
                                          .chain());
  app.add_systems(app::PostUpdate, app::system(propagate_transforms).in_set(TransformSystems::Propagate));
  app.add_systems(app::PostUpdate,
                  app::system(propagate_visibility).in_set(VisibilitySystems::VisibilityPropagate));
}

}  // namespace engine::scene
