#pragma once
// The translucency-next review's state: a resource that exists only while the review runs, its stage
// tables and the per-step evidence of the projectile children.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "engine/asset/handle.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/messages.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client::spell_lab::translucency {

enum class Mode : std::uint8_t { Crowd = 0, Children = 1 };

inline constexpr std::array<std::string_view, 9> kCrowdStages = {
    "baseline",        "two-buffed-persisted", "cross-before", "cross-middle", "cross-after",
    "reversed-bright", "reversed-dim",         "recast-reuse", "cleanup"};
inline constexpr std::array<std::string_view, 6> kChildrenStages = {
    "ice-bounce", "ice-death", "ice-cleared", "fire-bounce-dim", "fire-death-dim", "fire-cleared-dim"};

std::string_view mode_name(Mode mode);   // "crowd", "children"
std::string_view mode_debug(Mode mode);  // "Crowd", "Children"
std::vector<std::string_view> stages(Mode mode);
std::size_t step_count(Mode mode);  // 12 real casts for Crowd, 4 for Children
std::string stage_file(Mode mode, std::size_t index);

inline constexpr double kDeadlineSeconds = 90.0;
inline constexpr std::size_t kWindowCap = 4096;

// A projectile's declared children, from its spell record.
struct ChildSpec {
  std::string id;
  std::string bounce_model;
  std::string death_model;
  float bounce_lifetime = 0;
  float death_lifetime = 0;
};

struct TimedPoint {
  double real = 0;
  engine::Vec3 position{0.0f};
};

// The bounce and death evidence of one Children step.
struct Child {
  std::optional<TimedPoint> bounce;
  std::optional<TimedPoint> death;
  std::set<engine::ecs::Entity> bounce_ids;
  std::set<engine::ecs::Entity> death_ids;
  bool bounce_live = false;
  bool death_live = false;
  bool bounce_cleared = false;
  bool death_cleared = false;
};

// A frame-interval window.
struct Interval {
  std::optional<double> start;
  std::optional<double> end;
  std::vector<double> sample_times;
  std::vector<double> frame_interval_ms;
  std::vector<core::json::Value> sample_contexts;
};

bool complete(const Interval& window);
core::json::Value to_json(const Interval& window);

// The largest counts any observed snapshot held.
struct Maxima {
  std::uint64_t particles = 0, imported_scenes = 0, support_scenes = 0, flashes = 0, beams = 0,
                all_point_lights = 0, cache_entries = 0, material_assets = 0;
};

struct Review {
  Mode mode = Mode::Crowd;
  std::filesystem::path dir;
  engine::ecs::Entity caster;
  std::array<engine::ecs::Entity, 2> friends;  // A, then B
  engine::ecs::Entity target;                  // the third body
  bool friends_removed = false;
  std::vector<engine::ecs::Entity> bodies;  // avatar roots whose scenes must be instanced first
  std::vector<engine::asset::Handle<engine::scene::Scene>> scene_models;
  std::vector<std::uint8_t> slots;
  std::vector<std::string> support_models;
  std::vector<ChildSpec> child_specs;
  std::array<Child, 4> children;
  std::vector<std::uint32_t> casts;
  std::array<bool, 12> step_flags{};  // a real BuffApplied was seen for the step (Crowd)
  std::optional<double> step_timer;   // when the current step's wait began
  bool requested = false;             // the current step's cast was asked for
  std::uint8_t phase = 0;
  std::uint64_t step = 0;
  double started = 0;
  double phase_started = 0;
  std::uint64_t captures_requested = 0;
  std::vector<bool> saved;
  bool pending = false;
  std::uint8_t frames_since_callback = 0;
  double last_callback = 0;
  double last_sample = 0;
  double last_counts_event = 0;
  Maxima maxima;
  Interval idle;
  Interval active;
  std::vector<core::json::Value> observations;
  std::vector<core::json::Value> events;
  std::optional<std::string> failure;
  bool finished = false;
  struct Cursors {
    engine::ecs::MessageCursor cast, buff, bounce, ended;
  } cursors;

  // Keeps the first failure.
  void fail(std::string text) {
    if (!failure) failure = std::move(text);
  }
  // The step the evidence names: the second Crowd pass counts on from 6.
  std::uint64_t reported_step() const { return mode == Mode::Crowd && phase == 9 ? step + 6 : step; }
  // The slot of the current step's cast.
  std::uint8_t step_slot() const;
  // The body the current step's cast is meant for.
  engine::ecs::Entity step_target() const;
};

}  // namespace brindlemar::client::spell_lab::translucency
