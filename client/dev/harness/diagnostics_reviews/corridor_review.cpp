/*
 * Puts the local player at one of a table of start poses and then logs how it moves under ordinary
 * input. The table is indexed by the variant's number, and the text lookup, the name and the pose
 * all read it. The system first checks that the session is a fitting one, then poses the player
 * once, and from then on only advances a clock and logs. The clock and the stop flag sit in the
 * system's local state, which carries them from tick to tick.
 */
#include "client/dev/harness/diagnostics_reviews/corridor_review.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/text_fmt.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client::diagnostics {

using namespace engine;

namespace {

struct Row {
  std::string_view text;
  std::string_view name;
  // Held as a double so the product with pi is rounded to float just once; 0.5 becomes about
  // 1.5708.
  double yaw_pi;  // the yaw as a multiple of pi
  Vec3 position;
};

// Row order must follow the enumerator values, because the lookups cast between index and variant:
// Buttress is 4, so it is the fifth row. A row put in the middle would shift the later variants to
// wrong poses.
constexpr std::array<Row, 13> kRows{{
    {"west", "West", -0.5, {55.0f, 4.0f, -85.0f}},
    {"east", "East", 0.5, {71.0f, 11.0f, -85.0f}},
    {"west-aperture", "WestAperture", 1.0, {61.0f, 6.6875f, -83.25f}},
    {"east-aperture", "EastAperture", 1.0, {67.0f, 9.6875f, -83.25f}},
    {"buttress", "Buttress", 0.0, {79.0f, 14.0f, -66.0f}},
    {"buttress-pair", "ButtressPair", 0.0, {-92.0f, 14.0f, -75.0f}},
    {"buttress-layered", "ButtressLayered", 0.0, {-81.0f, 5.1875f, -6.0f}},
    {"buttress-rotated", "ButtressRotated", 0.0, {-50.75f, 14.0f, -33.0f}},
    {"diagonal", "Diagonal", 0.0, {-89.0f, 14.0f, -77.0f}},
    {"diagonal9", "Diagonal9", 0.25, {-88.5f, 14.0f, -78.5f}},
    {"diagonal10", "Diagonal10", -0.25, {-95.5f, 14.0f, -78.5f}},
    {"diagonal11", "Diagonal11", -0.75, {-87.5f, 14.0f, -73.5f}},
    {"diagonal12", "Diagonal12", 0.75, {-98.5f, 14.0f, -73.5f}},
}};

const Row& row_of(ReviewGlacierCorridor v) { return kRows[static_cast<std::size_t>(v)]; }

}  // namespace

std::optional<ReviewGlacierCorridor> corridor_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kRows.size(); ++i)
    if (kRows[i].text == text) return static_cast<ReviewGlacierCorridor>(i);
  return std::nullopt;
}

std::string_view corridor_name(ReviewGlacierCorridor variant) { return row_of(variant).name; }

CorridorPose corridor_pose(ReviewGlacierCorridor variant) {
  const Row& row = row_of(variant);
  // The nearest float to the multiple of pi.
  return {static_cast<float>(row.yaw_pi * std::numbers::pi), row.position};
}

std::string move_intent_text(const sim::MoveIntent& intent) {
  fmt::memory_buffer out;
  core::DebugStruct(fmt::appender(out), "MoveIntent")
      .field("wish_dir", intent.wish_dir)
      .field("yaw", intent.yaw)
      .field("pitch", intent.pitch)
      .field("jump", intent.jump)
      .field("run", intent.run)
      .field("descend", intent.descend)
      .finish();
  return fmt::to_string(out);
}

void review_glacier_corridor(ecs::Local<CorridorElapsed> elapsed, ecs::Res<ReviewGlacierCorridor> variant,
                             ecs::Res<Args> args, std::optional<ecs::Res<Env>> env,
                             std::optional<ecs::Res<sim::MapDef>> map, ecs::Res<app::Time<app::Fixed>> fixed,
                             ecs::ResMut<LookState> look, ecs::Query<ReviewedPlayer, ecs::With<LocalPlayer>> local,
                             ecs::MessageWriter<app::AppExit> exit) {
  // The exit message may not end the program within this tick, so the flag keeps it from being
  // sent again.
  if (elapsed->stopped) return;
  const auto stop = [&](std::string_view message) {
    // The same ending as a refused start: the message and status 1, never an abort.
    ENGINE_ERROR("{}", message);
    exit.write(app::AppExit::error(1));
    elapsed->stopped = true;
  };
  // Checked on each tick and ahead of the time limit, so a change of map stops the program even
  // after the 120 seconds are over.
  if (!args->glacier_lab || !map || (*map)->id != sim::MapId::DiderGlacier)
    return stop("Corridor review requires --glacier-lab");
  if (args->spell_lab || (env && (*env)->text(core::Knob::SpellLab)))
    return stop("Corridor review cannot be combined with spell lab");
  if (elapsed->value && *elapsed->value >= kCorridorSeconds) return;
  auto player = local.single();
  if (!player) return;
  // Runs once, when the clock is still unset. Without a player the system has already returned, so
  // the clock does not start until there is one to pose.
  if (!elapsed->value) {
    const CorridorPose pose = corridor_pose(*variant);
    player->transform->translation = pose.position;
    *player->intent = sim::MoveIntent{};
    player->velocity->value = Vec3(0.0f);
    look->yaw = pose.yaw;
    look->pitch = 0.0f;
    elapsed->value = 0.0f;
    spdlog::info("corridor-review: start=Res({}), position={}, yaw={}, pitch=0; normal input follows",
                 corridor_name(*variant), core::debug(pose.position), core::display(pose.yaw));
  }
  const float previous = *elapsed->value;
  elapsed->value = std::min(previous + fixed->timestep_secs(), kCorridorSeconds);
  // A line is due when the step crosses a whole second: 0.99 to 1.01 logs t=1. The clamp above
  // makes the last step land on exactly 120, so that second is logged too.
  if (std::floor(*elapsed->value) != std::floor(previous))
    spdlog::info("corridor-review: t={:.0f}, position={}, velocity={}, intent={}", std::floor(*elapsed->value),
                 core::debug(player->transform.read().translation), core::debug(player->velocity.read().value),
                 move_intent_text(player->intent.read()));
}

}  // namespace brindlemar::client::diagnostics
