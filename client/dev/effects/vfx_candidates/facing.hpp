#pragma once
// The candidates' cards turned toward the first-person camera every frame, right after the visual
// effects' own cards: the Sunfires billboards in the view plane, the Firestreak card along its flight.
#include "client/dev/effects/vfx_candidates/candidates.hpp"
#include "client/effects/vfx/facing.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client::vfx {

struct SunfiresCard {
  using Fields = engine::ecs::Fields<const engine::scene::Transform&, const engine::ecs::ChildOf*,
                                     engine::scene::GlobalTransform&>;
  const engine::scene::Transform& local;
  const engine::ecs::ChildOf* parent;
  engine::ecs::Mut<engine::scene::GlobalTransform> global;
};

struct FirestreakCardRow {
  using Fields = engine::ecs::Fields<FirestreakCard&, const engine::scene::Transform&, const engine::ecs::ChildOf*,
                                     engine::scene::GlobalTransform&>;
  engine::ecs::Mut<FirestreakCard> card;
  const engine::scene::Transform& local;
  const engine::ecs::ChildOf* parent;
  engine::ecs::Mut<engine::scene::GlobalTransform> global;
};

void face_sunfires_billboards(FacingCamera<SunfiresBillboard> cameras, CardParents<SunfiresBillboard> parents,
                              engine::ecs::Query<SunfiresCard, engine::ecs::With<SunfiresBillboard>> cards);
void face_firestreak_cards(
    FacingCamera<FirestreakCard> cameras, CardParents<FirestreakCard> parents,
    engine::ecs::Query<const sim::Velocity&, engine::ecs::With<sim::Projectile>> projectiles,
    engine::ecs::Query<FirestreakCardRow> cards);

// Both, after transform propagation and before the visibility check.
void add_candidate_facing(engine::app::App& app);

}  // namespace brindlemar::client::vfx
