/*
 * Shows the start countdown and holds the simulation while it runs. Starting it inserts the
 * Countdown resource and spawns the text; tick_countdown then works out the seconds left afresh
 * from a fixed end, a real-time stamp or the server's start tick, so no error adds up over frames.
 * At zero the resource goes and no longer holds sim_live back, while the text stays one more
 * second for "GO".
 */
#include "client/match/countdown.hpp"

#include <fmt/format.h>

#include <cmath>

#include "client/base/app_state.hpp"
#include "client/base/stacking.hpp"
#include "client/match/warmup.hpp"
#include "engine/app/state.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/node.hpp"

namespace brindlemar::client::countdown {

using namespace engine;

std::optional<std::string> text_for(float x) {
  // Rounding up keeps "10" on screen for the whole first second: 9.2 gives 10, 0.3 gives 1, and
  // exactly 0 falls through to "GO".
  if (x > 0.0f) return fmt::format("{}", static_cast<std::uint32_t>(std::ceil(x)));
  if (x > -1.0f) return std::string("GO");
  return std::nullopt;
}

float seconds_to_tick(std::uint32_t start, std::uint32_t now) {
  // Widened to signed 64 bits before subtracting, so a start tick already passed gives a negative
  // result instead of wrapping: start 600 at tick 660 is -1, for which text_for returns none.
  return static_cast<float>(static_cast<std::int64_t>(start) - static_cast<std::int64_t>(now)) / 60.0f;
}

void start_countdown(ecs::Commands commands, ecs::Res<app::Time<app::Real>> time, std::optional<ecs::Res<Args>> args,
                     std::optional<ecs::Res<Env>> env) {
  if (!warmup::knob_on(args ? &args->get() : nullptr, core::Knob::Countdown, env ? &env->get() : nullptr)) return;
  commands.insert_resource(Countdown{});
  ui::Node node;
  node.position_type = ui::PositionType::Absolute;
  node.top = ui::percent(22.0f);
  node.width = ui::percent(100.0f);
  node.justify_content = ui::JustifyContent::Center;
  commands.spawn(CountdownText{time->elapsed_secs() + kSeconds}, ui::Text(*text_for(kSeconds)),
                 ui::TextFont{ui::FontFace::Sans, 120.0f}, ui::TextColor{render::Color::srgb(0.957f, 0.937f, 1.0f)},
                 ui::TextShadow{Vec2(4.0f, 4.0f), render::Color::srgba(0.0f, 0.0f, 0.0f, 0.85f)},
                 ui::TextLayout{ui::Justify::Center}, std::move(node), ui::Pickable::ignore(),
                 ui::GlobalZIndex{stacking::kStartCountdown}, app::StateScoped<AppState>{AppState::InGame});
}

void tick_countdown(ecs::Commands commands, ecs::Res<app::Time<app::Real>> time,
                    std::optional<ecs::Res<Countdown>> countdown, std::optional<ecs::Res<ServerStartTick>> start,
                    std::optional<ecs::Res<netcode::LocalTimeline>> timeline, ecs::Query<TextRow> texts) {
  bool removed = false;
  for (auto t : texts) {
    float x;
    if (!start) {
      x = t.countdown.ends_at - time->elapsed_secs();
    } else if (!(*start)->tick) {
      // No start tick is announced yet: the text entity stays, blank, and the hold stays on until
      // a tick arrives.
      if (!t.text.read().value.empty()) t.text->value.clear();
      continue;
    } else {
      x = seconds_to_tick(*(*start)->tick, timeline ? (*timeline)->tick : 0);
    }
    // `countdown` does not change during the loop, so the flag keeps this to one removal per run
    // however many texts there are.
    if (countdown && x <= 0.0f && !removed) {
      commands.remove_resource<Countdown>();
      removed = true;
    }
    const std::optional<std::string> text = text_for(x);
    if (!text) {
      commands.entity(t.entity).try_despawn();
      continue;
    }
    if (t.text.read().value != *text) t.text->value = *text;
  }
}

void end_countdown(ecs::Commands commands) { commands.remove_resource<Countdown>(); }

bool sim_live(std::optional<ecs::Res<Warmup>> warmup, std::optional<ecs::Res<Countdown>> countdown,
              std::optional<ecs::Res<ClientLink>> link) {
  return live(warmup.has_value(), countdown.has_value(), link.has_value());
}

}  // namespace brindlemar::client::countdown
