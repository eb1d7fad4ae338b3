/*
 * Declares the queries and resources through which recording touches the game. The systems share
 * one PathRecording: start_from_env, toggle and the two stop systems open or close it, sample
 * advances it, and label only reads it. An absent recording id means idle. Within a frame toggle
 * has to run before sample, and label after both, so that a press shows its effect at once.
 */
#pragma once
// The systems of path recording: start on entering a match (BRINDLEMAR_RECORD_PATH), stop on
// leaving it, the pause overlay's "Record Path" button, the samples and the button's caption.
#include <optional>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/telemetry/path_record/recording.hpp"
#include "client/screens/ui/actions.hpp"
#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/messages.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client::path_record {

// BRINDLEMAR_RECORD_PATH was set at start-up, to any value.
struct RecordPathOnEnter {
  // Stays false unless the plugin passes its own flag on.
  bool value = false;
};

// label writes one of these two texts, choosing by whether a recording is active.
inline constexpr std::string_view kRecordCaption = "Record Path";
inline constexpr std::string_view kStopCaption = "Stop Record";

void start_from_env(engine::ecs::Res<RecordPathOnEnter> knob, engine::ecs::ResMut<PathRecording> recording,
                    engine::ecs::Res<PathTelemetry> telemetry,
                    engine::ecs::Res<engine::app::Time<engine::app::Real>> real);
void stop_on_exit(engine::ecs::ResMut<PathRecording> recording, engine::ecs::Res<PathTelemetry> telemetry);
// The program ending in a match leaves it too, though no state changes: the recording gets its stop.
void stop_on_app_exit(engine::ecs::MessageReader<engine::app::AppExit> exits,
                      engine::ecs::ResMut<PathRecording> recording, engine::ecs::Res<PathTelemetry> telemetry);

// Matches any entity with an interaction and an action, so toggle still has to check the action's
// kind.
struct RecordButton {
  using Fields = engine::ecs::Fields<const engine::ui::Interaction&, const ui::UiAction&>;
  const engine::ui::Interaction& interaction;
  const ui::UiAction& action;
};
void toggle(engine::ecs::Query<RecordButton, engine::ecs::Changed<engine::ui::Interaction>> buttons,
            engine::ecs::ResMut<PathRecording> recording, engine::ecs::Res<PathTelemetry> telemetry,
            engine::ecs::Res<engine::app::Time<engine::app::Real>> real);

// The pointer fields are optional components: a player without a team or a respawn timer still
// matches, with null in that place.
struct SampledPlayer {
  using Fields = engine::ecs::Fields<const engine::scene::GlobalTransform&, const sim::Team*, const sim::Respawning*>;
  const engine::scene::GlobalTransform& transform;
  const sim::Team* team;
  const sim::Respawning* respawning;
};
// The optional resources may be absent; the sample then keeps its defaults, such as an empty map
// name and zero angles.
void sample(engine::ecs::ResMut<PathRecording> recording, engine::ecs::Res<PathTelemetry> telemetry,
            engine::ecs::Res<engine::app::Time<engine::app::Real>> real,
            engine::ecs::Query<SampledPlayer, engine::ecs::With<LocalPlayer>> local,
            std::optional<engine::ecs::Res<sim::MapDef>> map, std::optional<engine::ecs::Res<LookState>> look,
            std::optional<engine::ecs::Res<sim::MatchState>> match);

// The caption text sits on a child entity, not on the button, so label walks the children.
struct CaptionedButton {
  using Fields = engine::ecs::Fields<const ui::UiAction&, const engine::ecs::Children&>;
  const ui::UiAction& action;
  const engine::ecs::Children& children;
};
void label(engine::ecs::Res<PathRecording> recording, engine::ecs::Query<CaptionedButton> buttons,
           engine::ecs::Query<engine::ui::Text&> texts);

}  // namespace brindlemar::client::path_record
