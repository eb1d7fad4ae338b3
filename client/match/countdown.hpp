#pragma once
// The start countdown: ten whole seconds of "10" … "1", then "GO", before an offline match moves;
// online it counts to the server's start tick. And the gate that holds the simulation while the
// warm-up or the countdown runs and no server link exists.
#include <cstdint>
#include <optional>
#include <string>

#include "client/base/env.hpp"
#include "client/base/holds.hpp"
#include "client/base/options.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/netcode/timeline.hpp"
#include "engine/ui/text.hpp"
#include "net/dial.hpp"

namespace brindlemar::client {

// The link to a game server; while it exists the server, not the holds, decides when play moves.
using net::ClientLink;

// Online: the server tick at which the match starts, once the server has announced it.
struct ServerStartTick {
  std::optional<std::uint32_t> tick;
};

// On the countdown text.
struct CountdownText {
  float ends_at = 0.0f;  // real seconds since start at which the offline countdown reaches zero
};

namespace countdown {

inline constexpr float kSeconds = 10.0f;

// The text for x seconds left: the whole seconds rounded up, "GO" for the second after zero, and
// none once that second is over (the text goes).
std::optional<std::string> text_for(float x);

// Seconds left to a server start tick seen from the local tick, at 60 ticks a second.
float seconds_to_tick(std::uint32_t start, std::uint32_t now);

// The simulation steps online, or offline when neither hold is on.
constexpr bool live(bool warmup, bool countdown, bool link) { return link || (!warmup && !countdown); }

void start_countdown(engine::ecs::Commands commands, engine::ecs::Res<engine::app::Time<engine::app::Real>> time,
                     std::optional<engine::ecs::Res<Args>> args, std::optional<engine::ecs::Res<Env>> env);

struct TextRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const CountdownText&, engine::ui::Text&>;
  engine::ecs::Entity entity;
  const CountdownText& countdown;
  engine::ecs::Mut<engine::ui::Text> text;
};
void tick_countdown(engine::ecs::Commands commands, engine::ecs::Res<engine::app::Time<engine::app::Real>> time,
                    std::optional<engine::ecs::Res<Countdown>> countdown,
                    std::optional<engine::ecs::Res<ServerStartTick>> start,
                    std::optional<engine::ecs::Res<engine::netcode::LocalTimeline>> timeline,
                    engine::ecs::Query<TextRow> texts);
void end_countdown(engine::ecs::Commands commands);

bool sim_live(std::optional<engine::ecs::Res<Warmup>> warmup, std::optional<engine::ecs::Res<Countdown>> countdown,
              std::optional<engine::ecs::Res<ClientLink>> link);

}  // namespace countdown
}  // namespace brindlemar::client
