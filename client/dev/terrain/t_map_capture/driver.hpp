#pragma once
// The scripted candidate captures (BRINDLEMAR_T_MAP_CAPTURE_DIR): once the candidate terrain has
// replaced the shipped one and every scene is ready, the local player is put into each view of the
// preset for three seconds, one screenshot per view, every step a line of events.jsonl in a fresh
// folder; then the process ends with the verdict. Visual acceptance is left to a person.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/base/env.hpp"
#include "client/base/startup_error.hpp"
#include "core/json.hpp"
#include "engine/app/app.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client {

namespace t_map_capture {

enum class CapturePreset : std::uint8_t {
  ExistingButtressComplete,  // the general view set, or the site views with staged site props
  RuinsWall8,                // the six wall8 views of the Ruins successor stages
};
const char* preset_name(CapturePreset preset);

struct CaptureView {
  std::string name;  // also the body of the PNG name
  engine::Vec3 position{0.0f};  // where the actor stands
  float yaw = 0.0f;    // 0 looks along -Z; yaw t looks along (-sin t, 0, -cos t)
  float pitch = 0.0f;  // positive looks up
};

inline constexpr double kSlotSeconds = 3.0;
inline constexpr double kCaptureIntoSlot = 1.0;
inline constexpr double kCompleteAfterSlots = 2.0;
inline constexpr double kStartupTimeout = 30.0;
inline constexpr std::uint8_t kReadyChecks = 2;

// Resource, present only in a capture run.
struct Driver {
  std::optional<double> started_at;          // real seconds of the first advance
  std::optional<double> capture_started_at;  // real seconds at which the views began
  std::filesystem::path directory;
  std::vector<CaptureView> views;  // empty until the views begin
  std::optional<engine::ecs::Entity> player;
  std::uint64_t captures_requested = 0;
  bool finished = false;
  bool failed = false;  // an evidence write error or a pose that did not match
  CapturePreset preset = CapturePreset::ExistingButtressComplete;
  std::uint8_t ready_frames = 0;  // saturating

  bool begun() const { return capture_started_at.has_value(); }
  // Logs "T map capture: {json}" and appends the line to events.jsonl; a write error sets `failed`.
  void record(const core::json::Value& line);
};

// The preset the environment asks for, or the refusal text.
Startup<CapturePreset> capture_preset(const Env& env);

// The views' rotation: yaw about the vertical axis, then pitch about the camera's horizontal axis.
engine::Quat view_rotation(float yaw, float pitch);

// The systems, in their stages: advance (pre-update), hold (update and fixed step), suppress (fixed
// step), capture (post-update).
void advance(engine::ecs::World& world);
void hold(engine::ecs::World& world);
void suppress(engine::ecs::World& world);
void capture(engine::ecs::World& world);

// Whether the captured pose is the view's: the player where the view stands, the camera at the
// player's own eye above it and turned as the view, and the look angles the view's.
struct ObservedPose {
  std::optional<engine::Vec3> player;
  std::optional<engine::Vec3> camera;
  std::optional<engine::Quat> camera_rotation;
  float eye = 1.125f;  // the camera's eye offset for the player's posture
  float yaw = 0.0f, pitch = 0.0f;
};
bool pose_matches(const CaptureView& view, const ObservedPose& seen);

}  // namespace t_map_capture

// Added with the other presentation plugins; without BRINDLEMAR_T_MAP_CAPTURE_DIR it does nothing.
struct TMapCapturePlugin {
  Env env;
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
