#pragma once
// The fidelity review's fifteen scripted states, what one stages in the world every frame and after
// every simulation step, and the evidence line written when its screenshot is requested.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/ecs/world.hpp"

namespace brindlemar::client {

struct ReviewDriver;

namespace fidelity_review {

struct ReviewStep {
  std::string_view name;  // also the screenshot's name
  float logical_width = 0.0f, logical_height = 0.0f;
  float health_fraction = 1.0f;
  float power_fraction = 1.0f;
  std::array<std::uint8_t, 3> node_bias{};  // by the node's home team: Red, Blue, Yellow
  bool bright = true;
  bool pools_held = false;
  bool turned = false;
  bool paused = false;  // only with overlays on
  bool ended = false;   // only with overlays on
};

inline constexpr std::size_t kStepCount = 15;
inline constexpr double kStepSeconds = 2.0;
inline constexpr float kRaisedFloor = 4.0f;

extern const std::array<ReviewStep, kStepCount> STEPS;

// "{:02}-{}.png" of the step under `dir`.
std::filesystem::path step_shot(const std::filesystem::path& dir, std::size_t index);

// Stages `step` on the remembered local player, the view, the nodes, the pools, the pause flag, the
// match and the lights; each part is skipped when what it acts on is absent.
void apply_step(engine::ecs::World& world, const ReviewDriver& driver, const ReviewStep& step, double elapsed);

// The "capture-request" line for step `index`.
std::string observation(engine::ecs::World& world, std::size_t index, const std::filesystem::path& shot,
                        double elapsed);

}  // namespace fidelity_review
}  // namespace brindlemar::client
