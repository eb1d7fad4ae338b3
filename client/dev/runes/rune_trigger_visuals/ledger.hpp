#pragma once
// The trigger visual of Explosion runes in the live rune review: the review ledger, the validated
// template, and the components of one playing nine-frame flip-book.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/asset/handle.hpp"
#include "engine/base/math.hpp"
#include "engine/render_records/material.hpp"
#include "engine/render_records/mesh.hpp"

namespace brindlemar::client::rune_trigger_visuals {

// The identity of one rune trigger.
struct TriggerCueKey {
  std::optional<std::uint64_t> network_event_id;  // the server cue's id online; none offline
  engine::Vec3 position{0.0f};
  std::uint16_t reference_spell = 0;
  friend bool operator==(const TriggerCueKey&, const TriggerCueKey&) = default;
};

struct TriggerTemplate {
  std::array<engine::asset::Handle<engine::render::Mesh>, 9> meshes;  // frame order
  engine::asset::Handle<engine::render::StandardMaterial> material;
};

struct CleanedVisual {
  TriggerCueKey cue;
  std::string reason;  // "lifetime" or "state_exit"
  float age = 0.0f;
  friend bool operator==(const CleanedVisual&, const CleanedVisual&) = default;
};

struct FrameSample {
  TriggerCueKey cue;
  std::size_t frame = 0;
  std::size_t visible_frames = 0;
  float age = 0.0f;
  friend bool operator==(const FrameSample&, const FrameSample&) = default;
};

// Resource: the review ledger. Once `errors` is not empty, preload and validation stop for good.
struct RuneTriggerVisualReview {
  bool ready = false;
  std::vector<std::string> errors;
  std::vector<TriggerCueKey> spawned;
  std::vector<CleanedVisual> cleaned;
  std::vector<FrameSample> samples;
  std::optional<TriggerTemplate> template_;  // the validated candidate
  bool requested = false;                    // the candidate scene has been asked for
};

// Optional resource; without it visuals soft-fade.
enum class RuneTriggerEnvelope : std::uint8_t { Legacy = 0, SoftFade = 1 };

// The loaded candidate under validation.
struct TriggerStaging {};
struct StagingReady {
  bool value = false;
};

// One playing trigger visual (the root).
struct RuneTriggerVisual {
  TriggerCueKey cue;
  engine::asset::Handle<engine::render::StandardMaterial> material;  // this visual's own
  std::size_t frame = 0;
  double spawned_at = 0.0;  // game clock seconds
  float age = 0.0f;
  float opacity = 1.0f;
  float base_alpha = 1.0f;
  RuneTriggerEnvelope envelope = RuneTriggerEnvelope::SoftFade;
};

// On each of the nine cards.
struct TriggerFrame {
  std::size_t index = 0;
};

enum class RuneTriggerVisualSystems : std::uint8_t { Update, Billboard };
constexpr std::string_view label_name(RuneTriggerVisualSystems s) {
  return s == RuneTriggerVisualSystems::Update ? "Update" : "Billboard";
}

inline constexpr std::string_view kCandidateScene =
    "dev://spell-candidates/rune-explosion-trigger-01/rune-explosion-trigger.glb#Scene0";
inline constexpr std::string_view kStagingName = "RuneExplosionTrigger_Preload";
inline constexpr std::array<float, 9> kCardSizes = {0.91125f, 1.0395f, 1.1745f,  1.31625f, 1.46475f,
                                                    1.62f,    1.782f,  1.95075f, 2.12625f};

// The frame index a node name gives, if it is a frame node name ("SM_RuneExplosion_Frame_04" or
// "SM_RuneExplosion_Frame_+4").
std::optional<std::size_t> frame_index(std::string_view node_name);

// The atlas tile of a frame: UV minimum and maximum, inset by half a texel of the 768 atlas.
struct UvTile {
  engine::Vec2 min{0.0f};
  engine::Vec2 max{0.0f};
};
UvTile atlas_tile(std::size_t frame);

// The opacity of a visual at `age` seconds.
float envelope_opacity(RuneTriggerEnvelope envelope, float age);

}  // namespace brindlemar::client::rune_trigger_visuals
