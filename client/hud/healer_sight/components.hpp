#pragma once
// The healer's bars as interface nodes, the layout context they were placed in, and the badge table.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/render_records/color.hpp"

namespace brindlemar::client::healer_sight {

// The root node of one ally's bar.
struct FriendlyBar {
  engine::ecs::Entity ally;
};
// Every node of every bar: keeps the bars out of the obstacle search.
struct BarPart {};
struct HpFill {
  engine::ecs::Entity ally;
};
struct HpText {
  engine::ecs::Entity ally;
};
enum class BadgeRow : std::uint8_t { Resistance = 0, Capacity = 1 };
struct BuffRow {
  engine::ecs::Entity ally;
  BadgeRow row = BadgeRow::Resistance;
};
struct BuffBadge {
  engine::ecs::Entity ally;
  std::uint8_t kind = 0;  // index of kBadges
};

// A rectangle in logical pixels: left, top, right, bottom.
struct Rect {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  float width() const { return right - left; }
  float height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The layout context of the previous frame: the camera, its explicit viewport in logical pixels and
// the interface scale. A change hides every bar for one frame, while the interface catches up.
struct LayoutEpoch {
  std::optional<engine::ecs::Entity> camera;
  std::optional<Rect> viewport;
  std::optional<float> scale;
  friend bool operator==(const LayoutEpoch&, const LayoutEpoch&) = default;
};

struct BadgeKind {
  std::string_view label;
  engine::render::Color colour;
  float width;
  BadgeRow row;
};
inline constexpr std::size_t kBadgeKinds = 5;
// Heat, cold and light resistance (elements 1 to 3), then health and power capacity.
inline constexpr std::array<BadgeKind, kBadgeKinds> kBadges{{
    {"Heat", engine::render::Color::srgb(1.0f, 0.65f, 0.3f), 44.0f, BadgeRow::Resistance},
    {"Cold", engine::render::Color::srgb(0.45f, 0.8f, 1.0f), 44.0f, BadgeRow::Resistance},
    {"Light", engine::render::Color::srgb(1.0f, 0.92f, 0.5f), 44.0f, BadgeRow::Resistance},
    {"Prayer", engine::render::Color::srgb(0.55f, 1.0f, 0.6f), 52.0f, BadgeRow::Capacity},
    {"Bless", engine::render::Color::srgb(0.65f, 0.75f, 1.0f), 52.0f, BadgeRow::Capacity},
}};

// The largest active amount of each badge kind, 0 when absent.
using BuffValues = std::array<float, kBadgeKinds>;

inline constexpr engine::render::Color kTrackBorder = engine::render::Color::srgba(0.7f, 0.75f, 0.8f, 1.0f);
inline constexpr engine::render::Color kPanel = engine::render::Color::srgba(0.01f, 0.015f, 0.02f, 0.9f);
inline constexpr engine::render::Color kHealthFill = engine::render::Color::srgba(0.25f, 0.9f, 0.45f, 1.0f);

}  // namespace brindlemar::client::healer_sight
