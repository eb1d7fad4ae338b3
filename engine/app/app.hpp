#pragma once
// The app: a world, its schedules and the plugins that filled them.
//
//   struct SimPlugin { void build(App& app) const; };
//   App app;
//   app.add_plugins(SimPlugin{}).add_systems(Update, sync_camera);
//   app.run();
#include <spdlog/spdlog.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/app/condition.hpp"
#include "engine/app/config.hpp"
#include "engine/app/label.hpp"
#include "engine/app/schedule.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/ecs.hpp"

namespace engine::app {

class App;

// Asks the app to stop at the end of the frame; the first request of a frame wins.
struct AppExit {
  std::uint8_t code = 0;  // 0 success, otherwise the process status
  static AppExit success() { return {0}; }
  static AppExit error(std::uint8_t code = 1) { return {code == 0 ? std::uint8_t{1} : code}; }
  bool is_success() const { return code == 0; }
};

// A plugin is a struct with `void build(App&)` (const or not). Optional members:
//   static constexpr bool kUnique = false;   // may be added more than once
//   std::string name() const;                // registry name (default: the type name)
// A plain function `void plugin(App&)` is a plugin too.
template <typename P>
concept PluginStruct = requires(P p, App& app) { p.build(app); };
template <typename P>
concept PluginFunction = std::is_invocable_r_v<void, P, App&> && !PluginStruct<P>;

// A group yields plugins in order; settings of one member can be replaced before it is built.
class PluginGroupBuilder {
 public:
  template <typename P>
  PluginGroupBuilder& add(P plugin);
  // Replaces the member of type P (it must be in the group).
  template <typename P>
  PluginGroupBuilder& set(P plugin);
  template <typename P>
  PluginGroupBuilder& disable() {
    for (auto& e : entries_)
      if (e.type == type_id<P>()) e.enabled = false;
    return *this;
  }

 private:
  friend class App;
  struct Entry {
    TypeId type;
    std::function<void(App&)> add;
    bool enabled;
  };
  std::vector<Entry> entries_;
};

// A plugin group is a struct with `void add_to(PluginGroupBuilder&) const`.
template <typename G>
concept PluginGroup = requires(const G g, PluginGroupBuilder& b) { g.add_to(b); };

// The members of a group, for overriding settings: `app.add_plugins(members(Defaults{}).set(Window{..}))`.
template <PluginGroup G>
PluginGroupBuilder members(const G& group) {
  PluginGroupBuilder builder;
  group.add_to(builder);
  return builder;
}

class App {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  ecs::World& world() { return *world_; }
  const ecs::World& world() const { return *world_; }

  // ---- plugins ----
  template <typename P>
  App& add_plugins(P&& plugin) {
    using D = std::decay_t<P>;
    if constexpr (std::is_same_v<D, PluginGroupBuilder>) {
      return add_group(std::move(plugin));
    } else if constexpr (PluginGroup<D>) {
      PluginGroupBuilder builder;
      plugin.add_to(builder);
      return add_group(std::move(builder));
    } else if constexpr (PluginStruct<D>) {
      std::string name;
      if constexpr (requires(const D& d) { d.name(); }) name = std::string(plugin.name());
      else name = std::string(type_name<D>());
      bool unique = true;
      if constexpr (requires { D::kUnique; }) unique = D::kUnique;
      if (!register_plugin(name, unique)) return *this;
      plugin.build(*this);
      return *this;
    } else {
      static_assert(PluginFunction<D>, "a plugin is a struct with build(App&), a group, or a function");
      const std::string name = ecs::system_name(plugin);
      if (!register_plugin(name, true)) return *this;
      plugin(*this);
      return *this;
    }
  }
  template <typename... Ps>
    requires(sizeof...(Ps) > 1)
  App& add_plugins(Ps&&... plugins) {
    (add_plugins(std::forward<Ps>(plugins)), ...);
    return *this;
  }
  template <typename P>
  bool is_plugin_added() const {
    return is_plugin_added(std::string(type_name<P>()));
  }
  bool is_plugin_added(std::string_view name) const;
  // Registry names of the plugins added so far, in the order they were first added.
  const std::vector<std::string>& plugin_names() const { return plugins_; }

  // ---- systems and sets ----
  template <typename S, typename... Items>
  App& add_systems(const S& schedule, Items&&... items) {
    Schedule& s = schedule_entry(to_schedule(schedule));
    if constexpr (sizeof...(Items) == 1) {
      s.add(into_configs(std::forward<Items>(items)...));
    } else {
      s.add(group(std::forward<Items>(items)...));
    }
    return *this;
  }
  template <typename S>
  App& configure_sets(const S& schedule, SetConfigs configs) {
    schedule_entry(to_schedule(schedule)).configure(std::move(configs));
    return *this;
  }
  template <typename S>
  Schedule& schedule(const S& label) {
    return schedule_entry(to_schedule(label));
  }

  // ---- resources, messages, observers, components ----
  template <typename R>
  App& insert_resource(R resource) {
    world_->insert_resource(std::move(resource));
    return *this;
  }
  template <typename R>
  App& init_resource() {
    world_->init_resource<R>();
    return *this;
  }
  template <typename M>
  App& add_message() {
    world_->register_message<M>();
    return *this;
  }
  template <typename F>
  App& add_observer(F observer) {
    ecs::add_observer(*world_, std::move(observer));
    return *this;
  }
  template <typename A, typename B>
  App& register_required_components() {
    world_->register_required<A, B>();
    return *this;
  }

  // ---- states ----
  // Registers S starting at `initial` unless a value was already placed.
  template <typename S>
  App& init_state(S initial) {
    if (!world_->contains_resource<State<S>>()) world_->insert_resource(State<S>{initial});
    register_state<S>();
    return *this;
  }
  // Registers S, or overrides its first value before the app starts.
  template <typename S>
  App& insert_state(S initial) {
    world_->insert_resource(State<S>{initial});
    register_state<S>();
    return *this;
  }

  // ---- running ----
  // One frame. Runs the start-up schedules first on the first call.
  void update();
  // Frames until an AppExit arrives; returns it.
  AppExit run();
  // The exit requested so far, if any.
  std::optional<AppExit> exit_requested() const { return exit_; }

 private:
  template <typename S>
  void register_state() {
    if (!world_->contains_resource<NextState<S>>()) world_->insert_resource(NextState<S>{});
    const TypeId id = type_id<S>();
    for (TypeId t : states_)
      if (t == id) return;
    states_.push_back(id);
    add_systems(StateTransition, system(&apply_state_transition<S>));
  }
  bool register_plugin(const std::string& name, bool unique);
  App& add_group(PluginGroupBuilder builder);
  Schedule& schedule_entry(const ScheduleLabel& label);
  void advance_time();
  void run_fixed_loop();
  void run_startup();

  std::unique_ptr<ecs::World> world_;
  std::vector<std::string> plugins_;
  std::vector<TypeId> states_;
  bool started_ = false;
  bool fixed_ran_since_message_update_ = false;
  ecs::MessageCursor exit_cursor_;
  std::optional<AppExit> exit_;
};

template <typename P>
PluginGroupBuilder& PluginGroupBuilder::add(P plugin) {
  entries_.push_back(
      Entry{type_id<P>(), [p = std::move(plugin)](App& app) mutable { app.add_plugins(std::move(p)); }, true});
  return *this;
}

template <typename P>
PluginGroupBuilder& PluginGroupBuilder::set(P plugin) {
  for (auto& e : entries_) {
    if (e.type == type_id<P>()) {
      e.add = [p = std::move(plugin)](App& app) mutable { app.add_plugins(std::move(p)); };
      return *this;
    }
  }
  fatal_invariant(fmt::format("plugin group has no {} to replace", type_name<P>()));
}

}  // namespace engine::app
