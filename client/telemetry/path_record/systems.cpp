/*
 * Drives the shared PathRecording from state changes, button presses, the exit message and the
 * real clock. A start or stop goes through the recording, which sends its own event; sample
 * gathers the local player's data and sends the events in between. The recording's id decides
 * whether there is anything to stop, and label turns the same id into the button's caption.
 */
#include "client/telemetry/path_record/systems.hpp"

namespace brindlemar::client::path_record {

using namespace engine;
namespace eui = engine::ui;

namespace {

std::chrono::nanoseconds now_of(const app::Time<app::Real>& real) { return std::chrono::nanoseconds(real.elapsed_ns); }

}  // namespace

void start_from_env(ecs::Res<RecordPathOnEnter> knob, ecs::ResMut<PathRecording> recording,
                    ecs::Res<PathTelemetry> telemetry, ecs::Res<app::Time<app::Real>> real) {
  if (knob->value && !recording.read().recording_id) recording->start(now_of(*real), *telemetry);
}

void stop_on_exit(ecs::ResMut<PathRecording> recording, ecs::Res<PathTelemetry> telemetry) {
  if (recording.read().recording_id) recording->stop(*telemetry);
}

void stop_on_app_exit(ecs::MessageReader<app::AppExit> exits, ecs::ResMut<PathRecording> recording,
                      ecs::Res<PathTelemetry> telemetry) {
  if (exits.is_empty()) return;
  exits.clear();
  if (recording.read().recording_id) recording->stop(*telemetry);
}

void toggle(ecs::Query<RecordButton, ecs::Changed<eui::Interaction>> buttons, ecs::ResMut<PathRecording> recording,
            ecs::Res<PathTelemetry> telemetry, ecs::Res<app::Time<app::Real>> real) {
  for (RecordButton button : buttons) {
    // Changed also reports the release of a button, so only the change to Pressed counts.
    if (button.interaction != eui::Interaction::Pressed || button.action.kind != ui::UiAction::Kind::RecordPath) continue;
    // The start uses the same real-clock reading as sample in this frame, so the first sample is
    // due immediately.
    if (recording.read().recording_id) recording->stop(*telemetry);
    else recording->start(now_of(*real), *telemetry);
  }
}

void sample(ecs::ResMut<PathRecording> recording, ecs::Res<PathTelemetry> telemetry, ecs::Res<app::Time<app::Real>> real,
            ecs::Query<SampledPlayer, ecs::With<LocalPlayer>> local, std::optional<ecs::Res<sim::MapDef>> map,
            std::optional<ecs::Res<LookState>> look, std::optional<ecs::Res<sim::MatchState>> match) {
  // Taken for writing on every run, so the caption follows every frame of a match.
  PathRecording& rec = *recording;
  // Asked before the player is looked up: without exactly one local player the due second is used
  // up, not retried in the next frame.
  if (!rec.sample_due(now_of(*real))) return;
  const auto player = local.single();
  if (!player) return;
  PathSample s;
  if (map) {
    s.map = sim::map_id_name((*map)->id);
    if ((*map)->grid) s.grid = &*(*map)->grid;
  }
  s.position = player->transform.translation();
  if (look) {
    s.yaw = (*look)->yaw;
    s.pitch = (*look)->pitch;
  }
  if (player->team) s.team = *player->team;
  s.life = life_of(player->respawning ? &player->respawning->remaining : nullptr);
  if (match) s.match_elapsed = (*match)->elapsed;
  // A due sample implies an id, so the dereference holds. The count before the increment is the
  // index: three samples carry 0, 1 and 2, and the stop event reports 3.
  core::json::Value fields = sample_fields(*rec.recording_id, rec.samples, s);
  ++rec.samples;
  telemetry->send("path_sample", std::move(fields));
}

void label(ecs::Res<PathRecording> recording, ecs::Query<CaptionedButton> buttons, ecs::Query<eui::Text&> texts) {
  // sample marks the recording changed on each run, so a button that appears in the middle of a
  // recording gets its caption too.
  if (!recording.is_changed()) return;
  const std::string_view caption = recording->recording_id ? kStopCaption : kRecordCaption;
  for (CaptionedButton button : buttons) {
    if (button.action.kind != ui::UiAction::Kind::RecordPath) continue;
    for (ecs::Entity child : button.children) {
      auto text = texts.get(child);
      if (text && text.read().value != caption) text->value = std::string(caption);
    }
  }
}

}  // namespace brindlemar::client::path_record
