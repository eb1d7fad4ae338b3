#pragma once
// The HUD tree's markers and per-element state. Every HUD system finds its nodes by these.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/color.hpp"
#include "sim/components.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::hud {

using engine::render::Color;

struct HudCanvas {};

// The local player's team, when it has one.
struct LocalTeam {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::Team*>;
  engine::ecs::Entity entity;
  const sim::Team* team;
};

enum class RegionKind : std::uint8_t { TopLeft = 0, TopRight = 1, TopCenter = 2, BottomLeft = 3, Footer = 4 };
struct HudRegion {
  RegionKind kind = RegionKind::TopLeft;
};

enum class StatKind : std::uint8_t { HealthBar = 0, PowerBar = 1, FatigueBar = 2, RegenBar = 3 };
struct StatFill {
  StatKind kind = StatKind::HealthBar;
};
struct StatLabel {
  StatKind kind = StatKind::HealthBar;
};

struct SpellLabel {};
struct MobilityLabel {};
struct ScoreLine {};
struct MatchClockText {};
struct VictoryBanner {};
struct NodeDownWarning {};
struct BleedingWarning {};
struct BiasPrompt {};

// The context the attack warning was built for; `team` 3 is no team, `map` 7 no map.
struct NexusAttackWarning {
  std::optional<engine::ecs::Entity> player;
  std::uint8_t team = 3;
  std::uint8_t map = 7;
  std::optional<engine::ecs::Entity> node;
  std::optional<std::chrono::nanoseconds> last_attack;
  friend bool operator==(const NexusAttackWarning&, const NexusAttackWarning&) = default;
};

// The capture result's fade: 0 seconds left when idle.
struct BiasFeedback {
  Color colour = Color::srgba(0.65f, 0.65f, 0.7f, 1.0f);
  float time_left = 0.0f;
};

struct NodeBarColumn {
  sim::Team team = sim::Team::Red;
};
struct NodeBarFill {
  sim::Team team = sim::Team::Red;
};
struct NodeBarStatus {
  sim::Team team = sim::Team::Red;
};
struct NodeCrest {
  sim::Team team = sim::Team::Red;
};

// The displayed scale of the crosshair sign.
struct Crosshair {
  float scale = 1.0f;
};
// Palette slot of a bar: 0 horizontal, 1 vertical.
struct CrosshairStroke {
  std::uint32_t slot = 0;
};

struct RespawnOverlay {};
struct RespawnText {};
struct EndOverlay {};
struct EndTitle {};
struct EndSubtitle {};
struct ControlsHint {};

struct SpellbookHeader {};
// The page and class the entries were built for; no class before the first build.
struct SpellbookList {
  std::uint32_t page = 0;
  std::optional<sim::ClassKind> class_kind;
  friend bool operator==(const SpellbookList&, const SpellbookList&) = default;
};
struct SpellbookName {
  std::uint32_t slot = 0;
  std::uint8_t unlock_level = 1;
  bool available = true;
};
struct SpellbookKey {
  bool available = true;
  std::uint8_t unlock_level = 1;
};
struct SpellbookTag {
  bool level_gated = true;
  std::uint8_t unlock_level = 1;
};
struct SpellbookMarker {
  std::uint32_t slot = 0;
  bool available = true;
};

// The duel banner's text as last seen and as shown.
struct DuelBannerLine {
  std::string source;
  std::string display;
};

}  // namespace brindlemar::client::hud
