#pragma once
// The crosshair: its two bars coloured by the chosen style and the local team, its size eased
// towards what the line of sight meets first (terrain or a living player).
#include <array>
#include <optional>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/hud/crosshair_style.hpp"
#include "client/hud/components.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::hud {

inline constexpr float kCrosshairReach = 120.0f;

// The colours of the horizontal and the vertical bar; `team` none when there is no single local
// player with a team (white is the base then).
std::array<engine::render::Color, 2> crosshair_palette(CrosshairStyle style, std::optional<sim::Team> team);

// Distance along the ray to a player's sphere of radius 0.75 about `centre`; none when it is missed,
// behind, within 1.5 of the eye or beyond the reach.
std::optional<float> player_hit(engine::Vec3 origin, engine::Vec3 direction, engine::Vec3 centre);
// The target scale for the nearest thing met; 0.6 when nothing is.
float crosshair_target(std::optional<float> distance);
// One frame of easing towards the target.
float ease_crosshair(float current, float target, float dt);

struct CrosshairRoot {
  using Fields = engine::ecs::Fields<Crosshair&, engine::ui::UiTransform&>;
  engine::ecs::Mut<Crosshair> crosshair;
  engine::ecs::Mut<engine::ui::UiTransform> transform;
};
struct CrosshairBar {
  using Fields = engine::ecs::Fields<const CrosshairStroke&, engine::ui::BackgroundColor&>;
  const CrosshairStroke& stroke;
  engine::ecs::Mut<engine::ui::BackgroundColor> background;
};
struct SightTarget {
  using Fields = engine::ecs::Fields<const engine::scene::Transform&, const sim::Health&>;
  const engine::scene::Transform& transform;
  const sim::Health& health;
};
void update_crosshair(
    engine::ecs::Res<engine::app::Time<>> time, std::optional<engine::ecs::Res<sim::MapDef>> map,
    std::optional<engine::ecs::Res<CrosshairStyle>> style,
    engine::ecs::Query<LocalTeam, engine::ecs::With<LocalPlayer>> local,
    engine::ecs::Query<const engine::scene::Transform&, engine::ecs::With<PlayerCamera>> cameras,
    engine::ecs::Query<SightTarget, engine::ecs::With<sim::Player>, engine::ecs::Without<LocalPlayer>,
                       engine::ecs::Without<PlayerCamera>>
        others,
    engine::ecs::Query<CrosshairRoot> roots, engine::ecs::Query<CrosshairBar> bars);

}  // namespace brindlemar::client::hud
