#pragma once
// Run conditions: systems that return bool. A Condition is a recipe, so every place it is attached to
// gets its own instance (with its own locals and change ticks).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/ecs/system.hpp"

namespace engine::app {

class Condition {
 public:
  using Factory = std::function<std::unique_ptr<ecs::System>()>;

  Condition(Factory factory, std::string name) : factory_(std::move(factory)), name_(std::move(name)) {}
  template <typename F>
    requires(!std::is_same_v<std::decay_t<F>, Condition> && !std::is_same_v<std::decay_t<F>, Factory>)
  Condition(F f)  // NOLINT: any bool-returning system converts
      : factory_([f] { return ecs::make_system(f); }), name_(ecs::system_name(f)) {}

  std::unique_ptr<ecs::System> instantiate() const { return factory_(); }
  const std::string& name() const { return name_; }

  friend Condition operator&&(Condition a, Condition b);
  friend Condition operator||(Condition a, Condition b);
  friend Condition operator!(Condition a);

 private:
  Factory factory_;
  std::string name_;
};

// Evaluates a condition instance; a condition whose parameters cannot be had is false.
inline bool evaluate(ecs::System& condition, ecs::World& world) {
  const bool ran = condition.run(world);
  condition.apply_deferred(world);
  return ran && condition.last_result();
}

// ---- common conditions ----
template <typename R>
Condition resource_exists() {
  return Condition([](std::optional<ecs::Res<R>> r) { return r.has_value(); });
}
template <typename R>
Condition resource_added() {
  return Condition([](std::optional<ecs::Res<R>> r) { return r && r->is_added(); });
}
template <typename R>
Condition resource_changed() {
  return Condition([](std::optional<ecs::Res<R>> r) { return r && r->is_changed(); });
}
template <typename R>
Condition resource_exists_and_changed() {
  return resource_changed<R>();
}
// True when unread messages of M are waiting (they stay unread for the systems it gates).
template <typename M>
Condition on_message() {
  return Condition([](std::optional<ecs::MessageReader<M>> r) {
    if (!r) return false;
    const bool any = !r->is_empty();
    r->clear();
    return any;
  });
}
// True on its first evaluation only.
inline Condition run_once() {
  return Condition([](ecs::Local<bool> done) {
    if (*done) return false;
    *done = true;
    return true;
  });
}

}  // namespace engine::app
