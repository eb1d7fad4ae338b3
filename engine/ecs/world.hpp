#pragma once
// The world: entities, component storages, resources, messages, observers and the change tick.
#include <spdlog/spdlog.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/fatal.hpp"
#include "engine/base/log.hpp"
#include "engine/base/type_id.hpp"
#include "engine/ecs/change.hpp"
#include "engine/ecs/command_queue.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/messages.hpp"
#include "engine/ecs/storage.hpp"

namespace engine::ecs {

class World;

// Component lifecycle events, delivered to observers as Trigger<OnAdd, C> and friends.
struct OnAdd {};      // C was absent and is now present
struct OnInsert {};   // C was written (added or replaced)
struct OnReplace {};  // C is about to be overwritten or removed; the old value is still readable
struct OnRemove {};   // C is about to be removed (also on despawn); the value is still readable

inline constexpr TypeId kNoComponent = 0xFFFFFFFFu;

// A type-erased observer; see observer.hpp for the typed form.
class ObserverBase {
 public:
  virtual ~ObserverBase() = default;
  virtual void run(World& world, const void* event, Entity target) = 0;
  TypeId event_type = 0;
  TypeId component = kNoComponent;
  Entity watching = Entity::PLACEHOLDER;  // placeholder: global
  std::string name;
};

using ComponentHook = void (*)(World&, Entity);

struct ComponentHooks {
  ComponentHook on_add = nullptr;
  ComponentHook on_insert = nullptr;
  ComponentHook on_replace = nullptr;
  ComponentHook on_remove = nullptr;
};

template <typename T>
struct is_tuple : std::false_type {};
template <typename... Ts>
struct is_tuple<std::tuple<Ts...>> : std::true_type {};

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // ---- entities ----
  Entity spawn_empty();
  // Spawns with components; a std::tuple argument inserts each of its elements.
  template <typename... Cs>
  Entity spawn(Cs&&... components) {
    Entity e = spawn_empty();
    (insert(e, std::forward<Cs>(components)), ...);
    return e;
  }
  // Reserves an id that commands can target before the entity is materialised.
  Entity reserve_entity();
  // Materialises every reserved entity.
  void flush_reserved();
  bool exists(Entity e) const {
    return e.index < metas_.size() && metas_[e.index].state == State::Alive &&
           metas_[e.index].generation == e.generation;
  }
  bool is_reserved(Entity e) const {
    return e.index < metas_.size() && metas_[e.index].state == State::Reserved &&
           metas_[e.index].generation == e.generation;
  }
  // The live entity on a row, if any.
  std::optional<Entity> entity_at(std::uint32_t index) const {
    if (index >= metas_.size() || metas_[index].state != State::Alive) return std::nullopt;
    return Entity{index, metas_[index].generation};
  }
  std::uint32_t entity_rows() const { return static_cast<std::uint32_t>(metas_.size()); }
  std::size_t entity_count() const { return alive_; }

  // Despawns the entity and its descendants. False when it does not exist.
  bool despawn(Entity e);
  // Despawns only this entity; its children lose their parent.
  bool despawn_single(Entity e);
  // Despawns every descendant, keeping the entity.
  void despawn_descendants(Entity e);

  // ---- components ----
  template <typename C>
  bool insert(Entity e, C&& value) {
    using T = std::decay_t<C>;
    if constexpr (is_tuple<T>::value) {
      if (!ensure_alive(e)) return false;
      std::apply([&](auto&&... parts) { (insert(e, std::forward<decltype(parts)>(parts)), ...); },
                 std::forward<C>(value));
      return exists(e);
    } else {
      if (!ensure_alive(e)) return false;
      auto& st = storage<T>();
      const TypeId id = type_id<T>();
      const bool present = st.contains(e.index);
      if (present && listens(id, kReplace)) {
        fire_lifecycle(id, kReplace, e);
        if (!exists(e)) return false;
      }
      const bool added = st.insert(e, std::forward<C>(value), change_tick_);
      if (!components_[id].required.empty()) insert_required(id, e);
      if (added && listens(id, kAdd)) fire_lifecycle(id, kAdd, e);
      if (listens(id, kInsert) && exists(e) && st.contains(e.index)) fire_lifecycle(id, kInsert, e);
      return true;
    }
  }
  // Inserts only when the component is absent.
  template <typename C>
  bool insert_if_new(Entity e, C&& value) {
    if (has<std::decay_t<C>>(e)) return false;
    return insert(e, std::forward<C>(value));
  }
  template <typename C>
  bool remove(Entity e) {
    if (!exists(e)) return false;
    auto* st = find_storage<C>();
    if (!st || !st->contains(e.index)) return false;
    const TypeId id = type_id<C>();
    fire_lifecycle(id, kReplace, e);
    fire_lifecycle(id, kRemove, e);
    return st->remove(e.index);
  }
  template <typename C>
  std::optional<C> take(Entity e) {
    if (!exists(e) || !has<C>(e)) return std::nullopt;
    const TypeId id = type_id<C>();
    fire_lifecycle(id, kReplace, e);
    fire_lifecycle(id, kRemove, e);
    auto* st = find_storage<C>();
    C out{};
    if (!st || !st->take(e.index, out)) return std::nullopt;
    return out;
  }
  template <typename C>
  bool has(Entity e) const {
    auto* st = find_storage<C>();
    return st && exists(e) && st->contains(e.index);
  }
  template <typename C>
  const C* get(Entity e) const {
    auto* st = find_storage<C>();
    return st && exists(e) ? st->get(e.index) : nullptr;
  }
  // Mutable access that marks the component changed when written.
  template <typename C>
  Mut<C> get_mut(Entity e) {
    auto* st = find_storage<C>();
    if (!st || !exists(e)) return {};
    const auto slot = st->slot_of(e.index);
    if (slot == kNoSlot) return {};
    return st->mut_at(slot, e.index, change_tick_, change_tick_);
  }
  template <typename C>
  const ComponentTicks* component_ticks(Entity e) const {
    auto* st = find_storage<C>();
    if (!st || !exists(e)) return nullptr;
    const auto slot = st->slot_of(e.index);
    return slot == kNoSlot ? nullptr : &st->ticks_at(slot);
  }
  // The names of the components the entity holds, in no set order; none when it does not exist.
  std::vector<std::string_view> component_names(Entity e) const;
  // Number of entities holding the component.
  template <typename C>
  std::size_t count() const {
    auto* st = find_storage<C>();
    return st ? st->size() : 0;
  }

  template <typename C>
  Storage<C>& storage() {
    const TypeId id = type_id<C>();
    auto& info = component_info(id);
    if (!info.storage) {
      auto st = std::make_unique<Storage<C>>(type_name<C>());
      st->count_shape_changes_in(&shape_);
      info.storage = st.get();
      info.name = type_name<C>();
      storages_.push_back(std::move(st));
    }
    return static_cast<Storage<C>&>(*info.storage);
  }
  template <typename C>
  Storage<C>* find_storage() const {
    const TypeId id = type_id<C>();
    if (id >= components_.size()) return nullptr;
    return static_cast<Storage<C>*>(components_[id].storage);
  }
  // Changes whenever any storage gains, loses or reorders a row.
  const std::uint64_t& shape() const { return shape_; }
  // Puts every storage back in entity order, so iteration is a straight walk.
  void sort_storages();

  // Inserting A also inserts B with its default value when B is absent.
  template <typename A, typename B>
  void register_required() {
    auto& info = component_info(type_id<A>());
    const TypeId b = type_id<B>();
    for (auto& r : info.required)
      if (r.id == b) return;
    info.required.push_back(Required{b, [](World& w, Entity e) { w.insert_if_new(e, B{}); }});
  }
  template <typename C>
  void set_hooks(ComponentHooks hooks) {
    component_info(type_id<C>()).hooks = hooks;
  }

  // ---- resources ----
  template <typename R>
  R& insert_resource(R value) {
    auto& slot = resource_slot(type_id<R>());
    if (slot.box) {
      auto& held = static_cast<Box<R>&>(*slot.box).value;
      held = std::move(value);
      slot.ticks.changed = change_tick_;
      return held;
    }
    auto box = std::make_unique<Box<R>>(std::move(value));
    R& ref = box->value;
    slot.ptr = &ref;
    slot.box = std::move(box);
    slot.name = type_name<R>();
    slot.ticks = ComponentTicks{change_tick_, change_tick_};
    return ref;
  }
  // The names of the resources present, message buffers included, in no set order: what a test
  // compares to see that a world holds at one moment what it held at another.
  std::vector<std::string_view> resource_names() const;
  // Inserts a default value only when the resource is absent.
  template <typename R>
  R& init_resource() {
    if (R* r = resource_ptr<R>()) return *r;
    return insert_resource<R>(R{});
  }
  template <typename R>
  std::optional<R> remove_resource() {
    const TypeId id = type_id<R>();
    if (id >= resources_.size() || !resources_[id].box) return std::nullopt;
    auto& slot = resources_[id];
    std::optional<R> out(std::move(static_cast<Box<R>&>(*slot.box).value));
    slot.box.reset();
    slot.ptr = nullptr;
    return out;
  }
  template <typename R>
  bool contains_resource() const {
    const TypeId id = type_id<R>();
    return id < resources_.size() && resources_[id].box != nullptr;
  }
  template <typename R>
  R* resource_ptr() {
    const TypeId id = type_id<R>();
    return id < resources_.size() ? static_cast<R*>(resources_[id].ptr) : nullptr;
  }
  template <typename R>
  const R* resource_ptr() const {
    const TypeId id = type_id<R>();
    return id < resources_.size() ? static_cast<const R*>(resources_[id].ptr) : nullptr;
  }
  // The resource; a missing one is a broken invariant.
  template <typename R>
  R& resource() {
    R* r = resource_ptr<R>();
    if (!r) fatal_invariant(std::string("missing resource ") + std::string(type_name<R>()));
    return *r;
  }
  template <typename R>
  const R& resource() const {
    const R* r = resource_ptr<R>();
    if (!r) fatal_invariant(std::string("missing resource ") + std::string(type_name<R>()));
    return *r;
  }
  template <typename R>
  Mut<R> resource_mut() {
    const TypeId id = type_id<R>();
    if (id >= resources_.size() || !resources_[id].box) return {};
    auto& slot = resources_[id];
    return Mut<R>(static_cast<R*>(slot.ptr), &slot.ticks, change_tick_, change_tick_);
  }
  template <typename R>
  const ComponentTicks* resource_ticks() const {
    const TypeId id = type_id<R>();
    if (id >= resources_.size() || !resources_[id].box) return nullptr;
    return &resources_[id].ticks;
  }
  // Takes the resource out, runs fn(World&, Mut<R>) and puts it back. Returns false when absent.
  template <typename R, typename F>
  bool resource_scope(F&& fn) {
    const TypeId id = type_id<R>();
    if (id >= resources_.size() || !resources_[id].box) return false;
    std::unique_ptr<ResourceBox> box = std::move(resources_[id].box);
    ComponentTicks ticks = resources_[id].ticks;
    resources_[id].ptr = nullptr;
    {
      Mut<R> m(&static_cast<Box<R>&>(*box).value, &ticks, change_tick_, change_tick_);
      fn(*this, m);
    }
    auto& slot = resources_[id];
    if (slot.box) {
      ENGINE_WARN("ecs: resource {} was inserted during its own scope; keeping the scoped value",
                  type_name<R>());
    }
    slot.ptr = &static_cast<Box<R>&>(*box).value;
    slot.box = std::move(box);
    slot.ticks = ticks;
    return true;
  }

  // ---- messages ----
  // Idempotent: registering twice keeps the buffer and what it holds.
  template <typename M>
  Messages<M>& register_message() {
    if (auto* m = resource_ptr<Messages<M>>()) return *m;
    auto& m = insert_resource(Messages<M>{});
    message_updaters_.push_back(
        [](World& w) {
          if (auto* buf = w.resource_ptr<Messages<M>>()) buf->update();
        });
    return m;
  }
  template <typename M>
  Messages<M>* messages() {
    return resource_ptr<Messages<M>>();
  }
  // Every message of M since the cursor, copied out so the world stays free to change; none when M
  // is not registered.
  template <typename M>
  std::vector<M> read_messages(MessageCursor& cursor) {
    std::vector<M> out;
    if (auto* buf = messages<M>())
      for (const auto& m : buf->read(cursor)) out.push_back(m);
    return out;
  }
  template <typename M>
  void write_message(M message) {
    auto* buf = resource_ptr<Messages<M>>();
    if (!buf) {
      ENGINE_WARN("ecs: message {} written before it was registered; registering it", type_name<M>());
      buf = &register_message<M>();
    }
    buf->write(std::move(message));
  }
  // Ages every message buffer by one update.
  void update_messages();

  // ---- change ticks ----
  Tick change_tick() const { return change_tick_; }
  Tick increment_change_tick() { return ++change_tick_; }

  // ---- observers ----
  // Takes ownership; returns an id for removal.
  std::size_t add_observer(std::unique_ptr<ObserverBase> observer);
  void remove_observer(std::size_t id);
  // Delivers a custom event to global observers of E.
  template <typename E>
  void trigger(const E& event) {
    run_observers(type_id<E>(), kNoComponent, &event, Entity::PLACEHOLDER);
  }
  // Delivers a custom event aimed at one entity: its own observers (in attach order), then global ones.
  template <typename E>
  void trigger_targets(const E& event, Entity target) {
    run_observers(type_id<E>(), kNoComponent, &event, target);
  }
  bool has_observers(TypeId event, TypeId component) const;

  // ---- commands owned by the world (observers and exclusive systems queue here) ----
  CommandQueue& commands() { return commands_; }
  // Applies queued world commands after materialising reserved entities.
  void flush();

  // ---- hierarchy ----
  // Makes `child` the last child of `parent`.
  void add_child(Entity parent, Entity child);
  // Makes `child` the child of `parent` at `index` (clamped to the end).
  void insert_child(Entity parent, std::size_t index, Entity child);
  void remove_parent(Entity child);
  std::optional<Entity> parent_of(Entity e) const {
    const auto* c = get<ChildOf>(e);
    return c ? std::optional<Entity>(c->parent) : std::nullopt;
  }
  // Descendants in breadth-first order (children before grandchildren), excluding `root`.
  std::vector<Entity> descendants_breadth_first(Entity root) const;
  // Descendants in depth-first pre-order, excluding `root`.
  std::vector<Entity> descendants_depth_first(Entity root) const;

  // Called by typed code; public for the observer and query machinery.
  enum Lifecycle : std::uint8_t { kAdd = 0, kInsert = 1, kReplace = 2, kRemove = 3 };
  void fire_lifecycle(TypeId component, Lifecycle kind, Entity e);
  // Whether a hook or an observer waits for this event; callers skip the call when none does.
  bool listens(TypeId component, Lifecycle kind) const {
    if (component >= components_.size()) return false;
    const auto& info = components_[component];
    const ComponentHook hooks[4] = {info.hooks.on_add, info.hooks.on_insert, info.hooks.on_replace,
                                    info.hooks.on_remove};
    return hooks[kind] != nullptr || ((info.observed >> kind) & 1u) != 0;
  }
  static TypeId lifecycle_event_id(Lifecycle kind);

 private:
  enum class State : std::uint8_t { Free, Reserved, Alive };
  struct Meta {
    std::uint32_t generation = 0;
    State state = State::Free;
  };
  struct ResourceBox {
    virtual ~ResourceBox() = default;
  };
  template <typename R>
  struct Box final : ResourceBox {
    explicit Box(R v) : value(std::move(v)) {}
    R value;
  };
  struct ResourceSlot {
    std::unique_ptr<ResourceBox> box;
    void* ptr = nullptr;
    ComponentTicks ticks;
    std::string_view name;
  };
  struct Required {
    TypeId id;
    void (*insert_default)(World&, Entity);
  };
  struct ComponentInfo {
    std::string_view name;
    StorageBase* storage = nullptr;
    std::vector<Required> required;
    ComponentHooks hooks;
    std::uint8_t observed = 0;  // bit per Lifecycle kind
  };

  ComponentInfo& component_info(TypeId id) {
    if (id >= components_.size()) components_.resize(id + 1);
    return components_[id];
  }
  ResourceSlot& resource_slot(TypeId id) {
    if (id >= resources_.size()) resources_.resize(id + 1);
    return resources_[id];
  }
  // Promotes a reserved entity; false when the entity is gone.
  bool ensure_alive(Entity e);
  void insert_required(TypeId id, Entity e);
  void run_observers(TypeId event, TypeId component, const void* payload, Entity target);
  void despawn_one(Entity e);
  void detach_from_parent(Entity child);

  std::vector<Meta> metas_;
  std::vector<std::uint32_t> free_;
  std::vector<std::uint32_t> reserved_;
  std::size_t alive_ = 0;

  std::vector<ComponentInfo> components_;  // by TypeId
  std::vector<std::unique_ptr<StorageBase>> storages_;
  std::vector<ResourceSlot> resources_;  // by TypeId
  std::vector<std::function<void(World&)>> message_updaters_;

  std::vector<std::unique_ptr<ObserverBase>> observers_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> global_observers_;  // (event, component)
  std::unordered_map<Entity, std::vector<std::size_t>> entity_observers_;

  CommandQueue commands_;
  Tick change_tick_ = 1;
  std::uint64_t shape_ = 0;
  // Components of the entities being despawned, innermost despawn on top; kept to spare allocations.
  std::vector<TypeId> despawning_;
};

}  // namespace engine::ecs
