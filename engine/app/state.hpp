#pragma once
// Application states. A request in NextState<S> takes effect at the next StateTransition: OnExit of
// the old value, state-scoped entities of the old value despawned, OnTransition, then OnEnter of the
// new one. A request equal to the current value still runs the whole transition.
#include <optional>
#include <type_traits>

#include "engine/app/condition.hpp"
#include "engine/app/label.hpp"
#include "engine/app/schedule.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"

namespace engine::app {

template <typename S>
struct State {
  S current;
  const S& get() const { return current; }
  bool operator==(const S& s) const { return current == s; }
};

template <typename S>
struct NextState {
  std::optional<S> pending;
  void set(S s) { pending = s; }
  void reset() { pending.reset(); }
};

// Despawned (with its descendants) when leaving `state`.
template <typename S>
struct StateScoped {
  S state;
};

namespace detail {
template <typename S>
struct OnEnterTag {};
template <typename S>
struct OnExitTag {};
template <typename S>
struct OnTransitionTag {};

template <typename S>
std::uint64_t state_value(S s) {
  static_assert(std::is_enum_v<S>, "states are enums");
  return static_cast<std::uint64_t>(static_cast<std::underlying_type_t<S>>(s)) & 0xFFFFFFFFu;
}

// Whether the first OnEnter has run.
template <typename S>
struct StateEntered {
  bool entered = false;
};
}  // namespace detail

template <typename S>
ScheduleLabel OnEnter(S s) {
  return Label{Label::Kind::Schedule, type_id<detail::OnEnterTag<S>>(), detail::state_value(s),
               "OnEnter(" + enum_label_name(s) + ")"};
}
template <typename S>
ScheduleLabel OnExit(S s) {
  return Label{Label::Kind::Schedule, type_id<detail::OnExitTag<S>>(), detail::state_value(s),
               "OnExit(" + enum_label_name(s) + ")"};
}
template <typename S>
ScheduleLabel OnTransition(S from, S to) {
  return Label{Label::Kind::Schedule, type_id<detail::OnTransitionTag<S>>(),
               (detail::state_value(from) << 32) | detail::state_value(to),
               "OnTransition(" + enum_label_name(from) + " -> " + enum_label_name(to) + ")"};
}

// False when the state does not exist.
template <typename S>
Condition in_state(S s) {
  return Condition(
      [s](std::optional<ecs::Res<State<S>>> st) { return st && (*st)->current == s; });
}

// Applies a pending request for S; runs the first OnEnter once.
template <typename S>
void apply_state_transition(ecs::World& world) {
  auto* state = world.resource_ptr<State<S>>();
  if (!state) return;
  auto& entered = world.init_resource<detail::StateEntered<S>>();
  if (!entered.entered) {
    entered.entered = true;
    run_schedule(world, OnEnter(state->current));
  }
  auto* next = world.resource_ptr<NextState<S>>();
  if (!next || !next->pending) return;
  const S to = *next->pending;
  next->pending.reset();
  const S from = world.resource<State<S>>().current;
  run_schedule(world, OnExit(from));
  std::vector<ecs::Entity> scoped;
  for (auto [e, marker] : ecs::query<ecs::Entity, const StateScoped<S>&>(world))
    if (marker.state == from) scoped.push_back(e);
  for (ecs::Entity e : scoped) world.despawn(e);
  world.resource_mut<State<S>>()->current = to;
  run_schedule(world, OnTransition(from, to));
  run_schedule(world, OnEnter(to));
}

}  // namespace engine::app
