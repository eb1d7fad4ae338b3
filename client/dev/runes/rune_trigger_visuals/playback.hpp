/*
 * Declares the systems that spawn, advance, turn and remove trigger visuals, with the query rows
 * they work on. In each row struct the Fields list names what is fetched and the members receive
 * it in the same order, so the two must be changed together. A pointer member may be null when the
 * entity lacks that component, and a Mut member is one the system writes.
 */
#pragma once
// Playing the validated trigger candidate: one independent visual per firing Explosion rune, its
// nine cards flipped at 100-ms steps for 0.9 s of game time, faced to the player camera.
#include <optional>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/system.hpp"
#include "engine/netcode/link_entity.hpp"
#include "engine/render/camera.hpp"
#include "engine/scene/transform.hpp"
#include "net/session_messages.hpp"
#include "sim/runes.hpp"

namespace brindlemar::client::rune_trigger_visuals {

// Nine frames of 0.1 s. It has to agree with the ten frames a second of frame_at and with the fade
// that reaches zero at 0.9 s; a longer life would only hold the last card, invisible under
// SoftFade.
inline constexpr float kLifetime = 0.9f;

// dispatch skips ids outside this set before any other check, so they leave no error in the
// ledger.
bool explosion_family(std::uint16_t reference_spell);

using ConnectedLinks = engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<engine::netcode::ClientMarker>,
                                          engine::ecs::With<engine::netcode::Connected>>;
using Materials = engine::asset::Assets<engine::render::StandardMaterial>;

// Where rune triggers come from this frame.
struct TriggerSources {
  using Fields = engine::ecs::Fields<engine::ecs::MessageReader<sim::RuneTriggered>,
                                     engine::ecs::MessageReader<net::RuneTriggerCue>, ConnectedLinks>;
  // Both readers are held at once because the choice between them is made on each run, from
  // whether the links query is empty.
  engine::ecs::MessageReader<sim::RuneTriggered> local;
  engine::ecs::MessageReader<net::RuneTriggerCue> server;
  ConnectedLinks links;
};

// The optional parameters let it run without those resources: with no state or ledger it only
// discards messages, and with no material store it logs an error for each matching cue.
void dispatch(engine::ecs::Commands commands, std::optional<engine::ecs::Res<engine::app::State<AppState>>> state,
              engine::ecs::Res<engine::app::Time<>> time, TriggerSources sources,
              std::optional<engine::ecs::ResMut<RuneTriggerVisualReview>> ledger,
              std::optional<engine::ecs::Res<RuneTriggerEnvelope>> envelope,
              std::optional<engine::ecs::ResMut<Materials>> materials);

struct VisualRoot {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, RuneTriggerVisual&, const engine::ecs::Children*>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<RuneTriggerVisual> visual;
  // Null if the root has no children; the visual still ages and expires.
  const engine::ecs::Children* children;
};

// animate looks cards up by child entity instead of walking this query, which keeps the cards of
// simultaneous visuals apart.
struct FrameCard {
  using Fields = engine::ecs::Fields<const TriggerFrame&, engine::scene::Visibility&>;
  const TriggerFrame& frame;
  engine::ecs::Mut<engine::scene::Visibility> visibility;
};

void animate(engine::ecs::Commands commands, engine::ecs::Res<engine::app::Time<>> time,
             engine::ecs::Query<VisualRoot> visuals, engine::ecs::Query<FrameCard> cards,
             std::optional<engine::ecs::ResMut<RuneTriggerVisualReview>> ledger,
             std::optional<engine::ecs::ResMut<Materials>> materials);

struct CameraRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const engine::render::Camera&>;
  engine::ecs::Entity entity;
  const engine::render::Camera& camera;
};
struct Placement {
  using Fields = engine::ecs::Fields<const engine::scene::Transform*, const engine::ecs::ChildOf*>;
  // Null ends the turn for this update, while a null parent marks the top of the camera's
  // hierarchy.
  const engine::scene::Transform* transform;
  const engine::ecs::ChildOf* parent;
};

// Has to run before transform propagation, or the cards would face the previous camera rotation
// for one frame.
void billboard(engine::ecs::Query<CameraRow, engine::ecs::With<PlayerCamera>> cameras,
               engine::ecs::Query<Placement> placements,
               engine::ecs::Query<engine::scene::Transform&, engine::ecs::With<RuneTriggerVisual>> roots);

struct LiveVisual {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const RuneTriggerVisual&>;
  engine::ecs::Entity entity;
  const RuneTriggerVisual& visual;
};

// Reports each visual with the age last written by animate, under the reason "state_exit".
void clear_on_exit(engine::ecs::Commands commands, engine::ecs::Query<LiveVisual> visuals,
                   engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<TriggerStaging>> staging,
                   std::optional<engine::ecs::ResMut<RuneTriggerVisualReview>> ledger,
                   std::optional<engine::ecs::ResMut<Materials>> materials);

}  // namespace brindlemar::client::rune_trigger_visuals
