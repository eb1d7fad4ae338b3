#pragma once
// How systems and sets are placed in a schedule:
//
//   app.add_systems(Update, system(sync_camera).after(mouse_look).in_set(CameraSet::Sync));
//   app.add_systems(FixedUpdate, chain(regen_power, resolve_support, beam_hits).in_set(SimSet::Combat));
//   app.configure_sets(FixedUpdate, sets(SimSet::Ai, SimSet::Input).chain().run_if(sim_live));
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/app/condition.hpp"
#include "engine/app/label.hpp"
#include "engine/ecs/system.hpp"

namespace engine::app {

class SystemConfigs {
 public:
  explicit SystemConfigs(std::unique_ptr<ecs::System> system) : system_(std::move(system)) {}
  explicit SystemConfigs(std::vector<SystemConfigs> children) : children_(std::move(children)) {}

  template <typename L>
  SystemConfigs& in_set(const L& set) {
    sets_.push_back(to_label(set));
    return *this;
  }
  template <typename L>
  SystemConfigs& before(const L& target) {
    before_.push_back(to_label(target));
    return *this;
  }
  template <typename L>
  SystemConfigs& after(const L& target) {
    after_.push_back(to_label(target));
    return *this;
  }
  // On a group the condition is evaluated once for the whole group.
  SystemConfigs& run_if(Condition condition) {
    conditions_.push_back(std::move(condition));
    return *this;
  }
  // Each member runs after the one before it.
  SystemConfigs& chain() {
    chained_ = true;
    return *this;
  }

 private:
  friend class Schedule;
  std::unique_ptr<ecs::System> system_;
  std::vector<SystemConfigs> children_;
  std::vector<Label> sets_, before_, after_;
  std::vector<Condition> conditions_;
  bool chained_ = false;
};

template <typename T>
SystemConfigs into_configs(T&& item) {
  if constexpr (std::is_same_v<std::decay_t<T>, SystemConfigs>) {
    return std::move(item);
  } else {
    return SystemConfigs(ecs::make_system(std::forward<T>(item)));
  }
}

template <typename F>
SystemConfigs system(F&& f) {
  return into_configs(std::forward<F>(f));
}

// Members with no order between them (beyond what they declare).
template <typename... Ts>
SystemConfigs group(Ts&&... items) {
  std::vector<SystemConfigs> children;
  children.reserve(sizeof...(Ts));
  (children.push_back(into_configs(std::forward<Ts>(items))), ...);
  return SystemConfigs(std::move(children));
}

template <typename... Ts>
SystemConfigs chain(Ts&&... items) {
  SystemConfigs g = group(std::forward<Ts>(items)...);
  g.chain();
  return g;
}

class SetConfigs {
 public:
  explicit SetConfigs(std::vector<Label> sets) : sets_(std::move(sets)) {}

  template <typename L>
  SetConfigs& in_set(const L& parent) {
    parents_.push_back(to_label(parent));
    return *this;
  }
  template <typename L>
  SetConfigs& before(const L& target) {
    before_.push_back(to_label(target));
    return *this;
  }
  template <typename L>
  SetConfigs& after(const L& target) {
    after_.push_back(to_label(target));
    return *this;
  }
  // Every listed set gets its own instance, evaluated when that set is reached.
  SetConfigs& run_if(Condition condition) {
    conditions_.push_back(std::move(condition));
    return *this;
  }
  SetConfigs& chain() {
    chained_ = true;
    return *this;
  }

 private:
  friend class Schedule;
  std::vector<Label> sets_;
  std::vector<Label> parents_, before_, after_;
  std::vector<Condition> conditions_;
  bool chained_ = false;
};

template <typename... Ls>
SetConfigs sets(const Ls&... labels) {
  return SetConfigs(std::vector<Label>{to_label(labels)...});
}
template <typename L>
SetConfigs set(const L& label) {
  return SetConfigs(std::vector<Label>{to_label(label)});
}

}  // namespace engine::app
