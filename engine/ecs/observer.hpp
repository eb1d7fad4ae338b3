#pragma once
// Observers: systems that run when an event happens, right where it happens (at the world operation
// or the command flush that caused it). The first parameter says what they watch:
//
//   void on_player_added(Trigger<OnAdd, Player> t, Commands cmd);   // component lifecycle
//   void on_ready(Trigger<SceneInstanceReady> t, Query<...> q);      // custom event
#include <memory>
#include <type_traits>

#include "engine/ecs/system.hpp"

namespace engine::ecs {

namespace detail {
template <typename T>
struct TriggerInfo {
  static constexpr bool kValid = false;
};
template <typename E, typename C>
struct TriggerInfo<Trigger<E, C>> {
  static constexpr bool kValid = true;
  using Event = E;
  using Component = C;
};
template <typename List>
struct FirstOf;
template <typename T, typename... Rest>
struct FirstOf<TypeList<T, Rest...>> {
  using type = std::remove_cvref_t<T>;
};
}  // namespace detail

class Observer final : public ObserverBase {
 public:
  explicit Observer(std::unique_ptr<System> system) : system_(std::move(system)) { name = system_->name(); }
  void run(World& world, const void* event, Entity target) override {
    auto& meta = system_->meta();
    meta.event = event;
    meta.target = target;
    run_system_once(world, *system_);
    meta.event = nullptr;
  }

 private:
  std::unique_ptr<System> system_;
};

template <typename F>
std::unique_ptr<ObserverBase> make_observer(F f, Entity watching = Entity::PLACEHOLDER) {
  using First = typename detail::FirstOf<typename detail::FnTraits<std::decay_t<F>>::Args>::type;
  using Info = detail::TriggerInfo<First>;
  static_assert(Info::kValid, "an observer's first parameter is Trigger<Event> or Trigger<OnAdd, Component>");
  auto observer = std::make_unique<Observer>(make_system(std::move(f)));
  observer->event_type = type_id<typename Info::Event>();
  if constexpr (!std::is_void_v<typename Info::Component>) observer->component = type_id<typename Info::Component>();
  observer->watching = watching;
  return observer;
}

// A global observer.
template <typename F>
std::size_t add_observer(World& world, F f) {
  return world.add_observer(make_observer(std::move(f)));
}

// An observer of events aimed at one entity; it goes away with the entity.
template <typename F>
std::size_t observe(World& world, Entity target, F f) {
  return world.add_observer(make_observer(std::move(f), target));
}

template <typename F>
EntityCommands& EntityCommands::observe(F&& fn) {
  commands_->push([e = entity_, f = std::forward<F>(fn)](World& w) mutable {
    if (!w.exists(e)) {
      detail::warn_missing("observe", "entity", e);
      return;
    }
    ecs::observe(w, e, std::move(f));
  });
  return *this;
}

}  // namespace engine::ecs
