#pragma once
// Systems are plain functions whose parameters say what they touch:
//
//   void tick_lifetimes(Query<Entity, Lifetime&> q, MessageWriter<SpellEnded> ended,
//                       Res<Time<Fixed>> time, Local<std::vector<Entity>> scratch, Commands cmd);
//
// Parameters: Query<...>, Res<T>, ResMut<T>, Local<T>, Commands, MessageReader<T>, MessageWriter<T>,
// std::optional<P> of any of them (empty when P cannot be had), parameter groups (a struct with
// `using Fields = ecs::Fields<...>` that is built from those fields in order), World& for exclusive
// systems, and Trigger<E, C> as the first parameter of an observer.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/base/type_id.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/world.hpp"

namespace engine::ecs {

// ---------------------------------------------------------------- identity and metadata

// Identifies a system's function, so ordering edges can name every instance of it.
struct SystemKey {
  const void* fn = nullptr;  // function pointer, when the system is one
  TypeId type = 0xFFFFFFFFu;  // callable type otherwise
  bool operator==(const SystemKey&) const = default;
};

template <typename F>
SystemKey system_key(const F& f) {
  if constexpr (std::is_pointer_v<std::decay_t<F>> &&
                std::is_function_v<std::remove_pointer_t<std::decay_t<F>>>) {
    return SystemKey{reinterpret_cast<const void*>(f), 0xFFFFFFFFu};
  } else {
    return SystemKey{nullptr, type_id<std::decay_t<F>>()};
  }
}

// Readable name of a function pointer (demangled symbol, or its address).
std::string function_name(const void* fn);

template <typename F>
std::string system_name(const F& f) {
  if constexpr (std::is_pointer_v<std::decay_t<F>> &&
                std::is_function_v<std::remove_pointer_t<std::decay_t<F>>>) {
    return function_name(reinterpret_cast<const void*>(f));
  } else {
    return std::string(type_name<std::decay_t<F>>());
  }
}

struct Access {
  TypeId id;
  bool write;
  std::string_view what;
};

struct SystemMeta {
  std::string name;
  Tick last_run = 0;
  Tick this_run = 0;
  std::vector<Access> access;
  // Set while an observer runs.
  const void* event = nullptr;
  Entity target = Entity::PLACEHOLDER;
  TypeId trigger_component = kNoComponent;
  // Parameter validation.
  std::string skip_reason;
  bool reported = false;

  // A write beside any other access to the same thing is a programming error.
  void add_access(TypeId id, bool write, std::string_view what);
};

// Where "system skipped" reports go. The default logs a warning once per run of skips.
using ParamErrorHandler = std::function<void(std::string_view system, std::string_view reason)>;
void set_param_error_handler(ParamErrorHandler handler);
void report_param_error(SystemMeta& meta);

// ---------------------------------------------------------------- parameter types

template <typename T>
class Res {
 public:
  Res(const T* value, const ComponentTicks* ticks, Tick last_run) : v_(value), t_(ticks), last_(last_run) {}
  const T& operator*() const { return *v_; }
  const T* operator->() const { return v_; }
  const T& get() const { return *v_; }
  bool is_added() const { return t_->is_added(last_); }
  bool is_changed() const { return t_->is_changed(last_); }

 private:
  const T* v_;
  const ComponentTicks* t_;
  Tick last_;
};

template <typename T>
class ResMut : public Mut<T> {
 public:
  using Mut<T>::Mut;
  using Mut<T>::operator=;
};

template <typename T>
class Local {
 public:
  explicit Local(T* v) : v_(v) {}
  T& operator*() { return *v_; }
  T* operator->() { return v_; }
  T& get() { return *v_; }

 private:
  T* v_;
};

template <typename T>
class MessageReader {
 public:
  MessageReader(const Messages<T>* buf, MessageCursor* cursor) : buf_(buf), cursor_(cursor) {}
  // Every message since the last read; the cursor moves past them.
  typename Messages<T>::Range read() { return buf_->read(*cursor_); }
  std::size_t len() const { return buf_->unread(*cursor_); }
  bool is_empty() const { return len() == 0; }
  // Marks everything pending as read without looking.
  void clear() { buf_->mark_read(*cursor_); }

 private:
  const Messages<T>* buf_;
  MessageCursor* cursor_;
};

template <typename T>
class MessageWriter {
 public:
  explicit MessageWriter(Messages<T>* buf) : buf_(buf) {}
  void write(T message) { buf_->write(std::move(message)); }
  void write_default() { buf_->write(T{}); }
  template <typename Range>
  void write_batch(Range&& messages) {
    for (auto&& m : messages) buf_->write(std::forward<decltype(m)>(m));
  }

 private:
  Messages<T>* buf_;
};

// First parameter of an observer: the event and the entity it concerns.
template <typename E, typename C = void>
class Trigger {
 public:
  Trigger(const E* event, Entity target) : event_(event), target_(target) {}
  const E& event() const { return *event_; }
  const E* operator->() const { return event_; }
  // The entity the event targets (the placeholder for untargeted events).
  Entity entity() const { return target_; }
  Entity target() const { return target_; }

 private:
  const E* event_;
  Entity target_;
};

// ---------------------------------------------------------------- parameter traits

template <typename P>
struct Param;

template <typename P>
using param_key_t = std::conditional_t<std::is_same_v<P, World&>, World&, std::remove_cvref_t<P>>;

namespace detail {
template <typename T>
concept HasValidate = requires(typename Param<T>::State& s, World& w, SystemMeta& m) {
  { Param<T>::validate(s, w, m) } -> std::convertible_to<bool>;
};
template <typename T>
concept HasApply = requires(typename Param<T>::State& s, World& w) { Param<T>::apply(s, w); };
template <typename T>
concept HasExclusive = requires { Param<T>::kExclusive; };
}  // namespace detail

template <typename P>
bool param_validate(typename Param<P>::State& s, World& w, SystemMeta& m) {
  if constexpr (detail::HasValidate<P>) return Param<P>::validate(s, w, m);
  else return true;
}
template <typename P>
void param_apply(typename Param<P>::State& s, World& w) {
  if constexpr (detail::HasApply<P>) Param<P>::apply(s, w);
}
template <typename P>
constexpr bool param_exclusive() {
  if constexpr (detail::HasExclusive<P>) return Param<P>::kExclusive;
  else return false;
}

template <>
struct Param<World&> {
  struct State {};
  static constexpr bool kExclusive = true;
  static State init(World&, SystemMeta&) { return {}; }
  static World& fetch(State&, World& w, SystemMeta&) { return w; }
};

template <>
struct Param<Commands> {
  using State = CommandQueue;
  static State init(World&, SystemMeta&) { return {}; }
  static Commands fetch(State& s, World& w, SystemMeta&) { return Commands(w, s); }
  static void apply(State& s, World& w) {
    if (s.empty()) return;
    w.flush_reserved();
    s.apply(w);
    w.flush_reserved();
  }
};

template <typename... Ts>
struct Param<Query<Ts...>> {
  struct State {};
  static State init(World&, SystemMeta&) { return {}; }
  static Query<Ts...> fetch(State&, World& w, SystemMeta& m) { return Query<Ts...>(w, m.last_run, m.this_run); }
};

template <typename T>
struct Param<Res<T>> {
  struct State {};
  static State init(World&, SystemMeta& m) {
    m.add_access(type_id<T>(), false, type_name<T>());
    return {};
  }
  static bool validate(State&, World& w, SystemMeta& m) {
    if (w.contains_resource<T>()) return true;
    m.skip_reason = std::string("resource ") + std::string(type_name<T>()) + " does not exist";
    return false;
  }
  static Res<T> fetch(State&, World& w, SystemMeta& m) {
    return Res<T>(w.resource_ptr<T>(), w.resource_ticks<T>(), m.last_run);
  }
};

template <typename T>
struct Param<ResMut<T>> {
  struct State {};
  static State init(World&, SystemMeta& m) {
    m.add_access(type_id<T>(), true, type_name<T>());
    return {};
  }
  static bool validate(State&, World& w, SystemMeta& m) {
    if (w.contains_resource<T>()) return true;
    m.skip_reason = std::string("resource ") + std::string(type_name<T>()) + " does not exist";
    return false;
  }
  static ResMut<T> fetch(State&, World& w, SystemMeta& m) {
    return ResMut<T>(w.resource_ptr<T>(), const_cast<ComponentTicks*>(w.resource_ticks<T>()), m.last_run,
                     m.this_run);
  }
};

template <typename T>
struct Param<Local<T>> {
  using State = T;
  static State init(World&, SystemMeta&) { return T{}; }
  static Local<T> fetch(State& s, World&, SystemMeta&) { return Local<T>(&s); }
};

template <typename T>
struct Param<MessageReader<T>> {
  using State = MessageCursor;
  static State init(World&, SystemMeta& m) {
    m.add_access(type_id<Messages<T>>(), false, type_name<Messages<T>>());
    return {};
  }
  static bool validate(State&, World& w, SystemMeta& m) {
    if (w.messages<T>()) return true;
    m.skip_reason = std::string("message ") + std::string(type_name<T>()) + " is not registered";
    return false;
  }
  static MessageReader<T> fetch(State& s, World& w, SystemMeta&) { return MessageReader<T>(w.messages<T>(), &s); }
};

template <typename T>
struct Param<MessageWriter<T>> {
  struct State {};
  static State init(World&, SystemMeta& m) {
    m.add_access(type_id<Messages<T>>(), true, type_name<Messages<T>>());
    return {};
  }
  static bool validate(State&, World& w, SystemMeta& m) {
    if (w.messages<T>()) return true;
    m.skip_reason = std::string("message ") + std::string(type_name<T>()) + " is not registered";
    return false;
  }
  static MessageWriter<T> fetch(State&, World& w, SystemMeta&) { return MessageWriter<T>(w.messages<T>()); }
};

template <typename P>
struct Param<std::optional<P>> {
  using State = typename Param<P>::State;
  static State init(World& w, SystemMeta& m) { return Param<P>::init(w, m); }
  static std::optional<P> fetch(State& s, World& w, SystemMeta& m) {
    std::string reason = std::move(m.skip_reason);
    const bool ok = param_validate<P>(s, w, m);
    m.skip_reason = std::move(reason);
    if (!ok) return std::nullopt;
    return std::optional<P>(Param<P>::fetch(s, w, m));
  }
  static void apply(State& s, World& w) { param_apply<P>(s, w); }
};

template <typename E, typename C>
struct Param<Trigger<E, C>> {
  struct State {};
  static State init(World&, SystemMeta&) { return {}; }
  static Trigger<E, C> fetch(State&, World&, SystemMeta& m) {
    return Trigger<E, C>(static_cast<const E*>(m.event), m.target);
  }
};

// Parameter groups: structs that declare their fields with `using Fields = ecs::Fields<...>`.
template <typename G>
concept ParamGroup = requires { typename G::Fields; };

template <typename G, typename F>
struct GroupParam;
template <typename G, typename... Ps>
struct GroupParam<G, Fields<Ps...>> {
  using State = std::tuple<typename Param<param_key_t<Ps>>::State...>;
  static State init(World& w, SystemMeta& m) { return State{Param<param_key_t<Ps>>::init(w, m)...}; }
  static bool validate(State& s, World& w, SystemMeta& m) {
    return std::apply([&](auto&... st) { return (param_validate<param_key_t<Ps>>(st, w, m) && ...); }, s);
  }
  static G fetch(State& s, World& w, SystemMeta& m) {
    return std::apply([&](auto&... st) { return G{Param<param_key_t<Ps>>::fetch(st, w, m)...}; }, s);
  }
  static void apply(State& s, World& w) {
    std::apply([&](auto&... st) { (param_apply<param_key_t<Ps>>(st, w), ...); }, s);
  }
};
template <ParamGroup G>
struct Param<G> : GroupParam<G, typename G::Fields> {};

// ---------------------------------------------------------------- systems

class System {
 public:
  virtual ~System() = default;
  virtual void initialize(World& world) = 0;
  // Runs the system unless a parameter cannot be had; false when skipped.
  virtual bool run(World& world) = 0;
  // Applies deferred work (queued commands).
  virtual void apply_deferred(World& world) = 0;
  virtual bool is_exclusive() const = 0;
  virtual bool is_initialized() const = 0;
  // The boolean a condition returned on its last run.
  virtual bool last_result() const { return true; }

  SystemMeta& meta() { return meta_; }
  const SystemMeta& meta() const { return meta_; }
  const std::string& name() const { return meta_.name; }
  SystemKey key;

 protected:
  SystemMeta meta_;
};

namespace detail {
template <typename F>
struct FnTraits : FnTraits<decltype(&std::decay_t<F>::operator())> {};
template <typename R, typename... A>
struct FnTraits<R (*)(A...)> {
  using Ret = R;
  using Args = TypeList<A...>;
};
template <typename R, typename... A>
struct FnTraits<R(A...)> : FnTraits<R (*)(A...)> {};
template <typename R, typename C, typename... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (*)(A...)> {};
template <typename R, typename C, typename... A>
struct FnTraits<R (C::*)(A...)> : FnTraits<R (*)(A...)> {};
}  // namespace detail

template <typename F, typename Args>
class FunctionSystem;

template <typename F, typename... Ps>
class FunctionSystem<F, detail::TypeList<Ps...>> final : public System {
  using Ret = typename detail::FnTraits<F>::Ret;
  using States = std::tuple<typename Param<param_key_t<Ps>>::State...>;

 public:
  FunctionSystem(F f, std::string name) : f_(std::move(f)) { meta_.name = std::move(name); }

  void initialize(World& world) override {
    if (states_) return;
    states_.emplace(Param<param_key_t<Ps>>::init(world, meta_)...);
  }
  bool is_initialized() const override { return states_.has_value(); }
  bool is_exclusive() const override { return (param_exclusive<param_key_t<Ps>>() || ...); }

  bool run(World& world) override {
    if (!states_) initialize(world);
    meta_.this_run = world.increment_change_tick();
    const bool ok = std::apply(
        [&](auto&... s) { return (param_validate<param_key_t<Ps>>(s, world, meta_) && ...); }, *states_);
    if (!ok) {
      report_param_error(meta_);
      result_ = false;
      return false;
    }
    meta_.reported = false;
    if constexpr (std::is_same_v<Ret, bool>) {
      result_ = call(world, std::index_sequence_for<Ps...>{});
    } else {
      call(world, std::index_sequence_for<Ps...>{});
    }
    meta_.last_run = meta_.this_run;
    return true;
  }

  void apply_deferred(World& world) override {
    if (!states_) return;
    std::apply([&](auto&... s) { (param_apply<param_key_t<Ps>>(s, world), ...); }, *states_);
  }

  bool last_result() const override { return result_; }

 private:
  template <std::size_t... I>
  Ret call(World& world, std::index_sequence<I...>) {
    return f_(Param<param_key_t<Ps>>::fetch(std::get<I>(*states_), world, meta_)...);
  }

  F f_;
  std::optional<States> states_;
  bool result_ = true;
};

template <typename F>
std::unique_ptr<System> make_system(F f) {
  using Fn = std::decay_t<F>;
  std::string name = system_name(f);
  SystemKey key = system_key(f);
  auto sys = std::make_unique<FunctionSystem<Fn, typename detail::FnTraits<Fn>::Args>>(std::move(f), std::move(name));
  sys->key = key;
  return sys;
}

// Runs a system once on the world (initialising it the first time) and applies its commands.
inline bool run_system_once(World& world, System& system) {
  const bool ran = system.run(world);
  system.apply_deferred(world);
  return ran;
}

}  // namespace engine::ecs
