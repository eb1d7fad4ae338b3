/*
 * Rewrites the world transforms of candidate cards each frame so that they face the camera. Both
 * systems rebuild a card's unturned world matrix from its local transform and its parent, hand it
 * to the shared facing maths and store the result, leaving the local transform alone. When no
 * camera or no usable result is available, a card keeps the pose that propagation gave it.
 */
#include "client/dev/effects/vfx_candidates/facing.hpp"
#include "client/base/client_set.hpp"

#include <cmath>

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
namespace scene = engine::scene;
using engine::Mat4;
using engine::Vec3;

namespace {

bool finite(const engine::Quat& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

}  // namespace

void face_sunfires_billboards(FacingCamera<SunfiresBillboard> cameras, CardParents<SunfiresBillboard> parents,
                              ecs::Query<SunfiresCard, ecs::With<SunfiresBillboard>> cards) {
  const auto camera = cameras.single();
  if (!camera) return;
  const CameraFrame frame = camera_frame(*camera);
  // A NaN or infinite camera rotation would spread into every billboard's transform.
  if (!finite(frame.rotation)) return;
  for (SunfiresCard card : cards) {
    // Built from the local transform and not read back from the global one, so last frame's turn
    // is never turned again.
    const Mat4 world = card_world(card.local, card_parent(parents, card.parent));
    if (const auto faced = face_view_plane(world, frame.rotation))
      card.global.set_if_neq(scene::GlobalTransform(*faced));
  }
}

void face_firestreak_cards(FacingCamera<FirestreakCard> cameras, CardParents<FirestreakCard> parents,
                           ecs::Query<const sim::Velocity&, ecs::With<sim::Projectile>> projectiles,
                           ecs::Query<FirestreakCardRow> cards) {
  const auto camera = cameras.single();
  if (!camera) return;
  const Vec3 eye = camera->translation();
  for (FirestreakCardRow card : cards) {
    const Mat4 world = card_world(card.local, card_parent(parents, card.parent));
    std::optional<Vec3> velocity;
    // A projectile that is gone or has no velocity leaves this empty, and face_along_flight
    // decides what to do without it.
    if (const sim::Velocity* v = projectiles.get(card.card.read().projectile)) velocity = v->value;
    const auto faced = face_along_flight(world, eye, velocity);
    if (!faced) continue;
    // The flags can change even when there is no new pose, so they are handled apart from the
    // transform.
    if (faced->global) card.global.set_if_neq(scene::GlobalTransform(*faced->global));
    const FirestreakCard& now = card.card.read();
    // Compared through read access first, so a card whose flags stay the same isn't written.
    if (now.facing_degenerate != faced->facing_degenerate || now.velocity_fallback != faced->velocity_fallback) {
      card.card->facing_degenerate = faced->facing_degenerate;
      card.card->velocity_fallback = faced->velocity_fallback;
    }
  }
}

void add_candidate_facing(engine::app::App& app) {
  namespace app_ns = engine::app;
  // Propagation would overwrite a card turned before it, and the visibility check has to see the
  // turned pose.
  app.add_systems(app_ns::PostUpdate,
                  app_ns::system(face_sunfires_billboards)
                      .in_set(ClientSet::Facing)
                      .after(scene::TransformSystems::Propagate)
                      .before(scene::VisibilitySystems::CheckVisibility));
  app.add_systems(app_ns::PostUpdate,
                  app_ns::system(face_firestreak_cards)
                      .in_set(ClientSet::Facing)
                      .after(scene::TransformSystems::Propagate)
                      .before(scene::VisibilitySystems::CheckVisibility));
}

}  // namespace brindlemar::client::vfx
