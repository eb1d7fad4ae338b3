#pragma once
// Labels name schedules, system sets and systems. A set label is an enum value or a unit struct that
// derives from SystemSet; a system label is a function (every instance of it).
#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/base/type_id.hpp"
#include "engine/ecs/system.hpp"

namespace engine::app {

// Base of unit set labels: `struct WallsForAi : SystemSet {};`
struct SystemSet {};

struct Label {
  enum class Kind : std::uint8_t { Set, SystemFn, SystemType, Instance, Anonymous, Schedule };
  Kind kind = Kind::Set;
  TypeId type = 0;
  std::uint64_t value = 0;
  std::string name;

  bool operator==(const Label& o) const { return kind == o.kind && type == o.type && value == o.value; }
  bool is_system() const { return kind == Kind::SystemFn || kind == Kind::SystemType; }
  bool matches(const ecs::SystemKey& key) const {
    if (kind == Kind::SystemFn) return key.fn == reinterpret_cast<const void*>(value);
    if (kind == Kind::SystemType) return key.fn == nullptr && key.type == type;
    return false;
  }
};

struct LabelHash {
  std::size_t operator()(const Label& l) const {
    std::size_t h = std::hash<std::uint64_t>{}(l.value);
    h ^= std::hash<std::uint32_t>{}(l.type) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h ^ static_cast<std::size_t>(l.kind);
  }
};

// Printable names for enum labels: define `std::string_view label_name(MyEnum)` next to the enum.
template <typename E>
std::string enum_label_name(E v) {
  if constexpr (requires { label_name(v); }) {
    return fmt::format("{}::{}", short_type_name<E>(), label_name(v));
  } else {
    return fmt::format("{}({})", short_type_name<E>(), static_cast<long long>(v));
  }
}

template <typename T>
Label to_label(const T& value) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, Label>) {
    return value;
  } else if constexpr (std::is_enum_v<D>) {
    return Label{Label::Kind::Set, type_id<D>(), static_cast<std::uint64_t>(value), enum_label_name(value)};
  } else if constexpr (std::is_base_of_v<SystemSet, D>) {
    return Label{Label::Kind::Set, type_id<D>(), 0, std::string(short_type_name<D>())};
  } else if constexpr (std::is_pointer_v<D> && std::is_function_v<std::remove_pointer_t<D>>) {
    return Label{Label::Kind::SystemFn, 0, reinterpret_cast<std::uint64_t>(reinterpret_cast<const void*>(value)),
                 ecs::function_name(reinterpret_cast<const void*>(value))};
  } else if constexpr (std::is_function_v<D>) {
    return to_label(&value);
  } else {
    return Label{Label::Kind::SystemType, type_id<D>(), 0, std::string(type_name<D>())};
  }
}

// Schedules are labels too: unit structs (`Update`) or values made by OnEnter(state) and friends.
using ScheduleLabel = Label;

template <typename T>
ScheduleLabel schedule_label() {
  return Label{Label::Kind::Schedule, type_id<T>(), 0, std::string(short_type_name<T>())};
}

// The frame's schedules, in the order they run. Used as values: `app.add_systems(Update, fn)`.
#define ENGINE_SCHEDULE(name)   \
  struct name##Schedule {};     \
  inline constexpr name##Schedule name {}
ENGINE_SCHEDULE(PreStartup);
ENGINE_SCHEDULE(Startup);
ENGINE_SCHEDULE(PostStartup);
ENGINE_SCHEDULE(First);
ENGINE_SCHEDULE(PreUpdate);
ENGINE_SCHEDULE(StateTransition);
ENGINE_SCHEDULE(FixedFirst);
ENGINE_SCHEDULE(FixedPreUpdate);
ENGINE_SCHEDULE(FixedUpdate);
ENGINE_SCHEDULE(FixedPostUpdate);
ENGINE_SCHEDULE(FixedLast);
ENGINE_SCHEDULE(Update);
ENGINE_SCHEDULE(PostUpdate);
ENGINE_SCHEDULE(Last);
#undef ENGINE_SCHEDULE

template <typename T>
concept ScheduleTag = std::is_empty_v<T> && !std::is_base_of_v<SystemSet, T>;

template <typename T>
ScheduleLabel to_schedule(const T& s) {
  if constexpr (std::is_same_v<T, Label>) return s;
  else return schedule_label<T>();
}

}  // namespace engine::app
