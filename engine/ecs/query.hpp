#pragma once
// Queries: typed views over the entities that hold some components, in ascending entity order.
//
//   Query<Entity, Transform&, const Velocity*, With<Player>, Without<Respawning>> q;
//   for (auto [e, transform, velocity] : q) { ... }
//
// Items: Entity; const T& (required, read); T& (required, yields Mut<T>); const T* (optional, read);
// T* (optional, yields a Mut<T> that is empty when absent); Ref<T> (read with change ticks); Has<T>.
// Filters: With<T>, Without<T>, Added<T>, Changed<T>, Or<Filters...>.
//
// A wide query names its items with a row: a plain struct that lists the items in `Fields` and
// declares one member per item, in the same order, of the type the item yields.
//
//   struct Mover {
//     using Fields = ecs::Fields<Entity, Transform&, const Velocity*, Has<Frozen>>;
//     Entity entity;
//     Mut<Transform> transform;
//     const Velocity* velocity;  // null when absent
//     bool frozen;
//   };
//   Query<Mover, With<Player>> movers;
//   for (auto m : movers) m.transform->translation += ...;
//   if (auto m = movers.get(e)) ...;  // std::optional<Mover>
//
// A row is the query's only item; filters go beside it. Like a tuple, a row is a bundle of handles made
// afresh for each entity and taken by value: writes through its Mut members reach the components.
// get() and single() yield std::optional<Row>; for_each passes the row as an lvalue. A member missing,
// extra or of the wrong type is a compile error.
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/ecs/change.hpp"
#include "engine/ecs/world.hpp"

namespace engine::ecs {

template <typename T>
struct With {};
template <typename T>
struct Without {};
template <typename T>
struct Added {};
template <typename T>
struct Changed {};
template <typename... Fs>
struct Or {};
template <typename T>
struct Has {};

// The fields of a query row or of a system parameter group, in member order.
template <typename... Ps>
struct Fields {};

template <typename T>
struct is_filter : std::false_type {};
template <typename T>
struct is_filter<With<T>> : std::true_type {};
template <typename T>
struct is_filter<Without<T>> : std::true_type {};
template <typename T>
struct is_filter<Added<T>> : std::true_type {};
template <typename T>
struct is_filter<Changed<T>> : std::true_type {};
template <typename... Fs>
struct is_filter<Or<Fs...>> : std::true_type {};

namespace detail {

struct QueryCtx {
  World* world;
  Tick last_run;
  Tick this_run;
};

// Where matching found an entity: its dense slot in each storage the query requires, so items read
// their values without looking the entity up again.
template <std::size_t N>
struct At {
  Entity entity;
  std::uint32_t slots[N];
};

// Collects the storages a query requires; each required item and filter keeps its position here.
template <std::size_t N>
struct Requirements {
  StorageBase* storages[N] = {};
  std::uint8_t count = 0;
  std::uint8_t add(StorageBase* st) {
    for (std::uint8_t i = 0; i < count; ++i)
      if (storages[i] == st) return i;
    storages[count] = st;
    return count++;
  }
};

// ---- items ----
template <typename Item>
struct Fetch;

template <>
struct Fetch<Entity> {
  using Out = Entity;
  struct State {};
  static State init(World&) { return {}; }
  template <typename R>
  static void require(State&, R&) {}
  template <typename A>
  static Out get(State&, const A& at, const QueryCtx&) { return at.entity; }
};

template <typename T>
struct Fetch<const T&> {
  using Out = const T&;
  struct State {
    Storage<T>* st;
    std::uint8_t at = 0;
  };
  static State init(World& w) { return {&w.storage<T>()}; }
  template <typename R>
  static void require(State& s, R& r) { s.at = r.add(s.st); }
  template <typename A>
  static Out get(State& s, const A& at, const QueryCtx&) { return s.st->at_slot(at.slots[s.at]); }
};

template <typename T>
struct Fetch<T&> {
  using Out = Mut<T>;
  struct State {
    Storage<T>* st;
    std::uint8_t at = 0;
  };
  static State init(World& w) { return {&w.storage<T>()}; }
  template <typename R>
  static void require(State& s, R& r) { s.at = r.add(s.st); }
  template <typename A>
  static Out get(State& s, const A& at, const QueryCtx& c) {
    return s.st->mut_at(at.slots[s.at], at.entity.index, c.last_run, c.this_run);
  }
};

template <typename T>
struct Fetch<const T*> {
  using Out = const T*;
  struct State {
    Storage<T>* st;
  };
  static State init(World& w) { return {&w.storage<T>()}; }
  template <typename R>
  static void require(State&, R&) {}
  template <typename A>
  static Out get(State& s, const A& at, const QueryCtx&) { return s.st->get(at.entity.index); }
};

template <typename T>
struct Fetch<T*> {
  using Out = Mut<T>;
  struct State {
    Storage<T>* st;
  };
  static State init(World& w) { return {&w.storage<T>()}; }
  template <typename R>
  static void require(State&, R&) {}
  template <typename A>
  static Out get(State& s, const A& at, const QueryCtx& c) {
    const auto slot = s.st->slot_of(at.entity.index);
    if (slot == kNoSlot) return {};
    return s.st->mut_at(slot, at.entity.index, c.last_run, c.this_run);
  }
};

template <typename T>
struct Fetch<Ref<T>> {
  using Out = Ref<T>;
  struct State {
    Storage<T>* st;
    std::uint8_t at = 0;
  };
  static State init(World& w) { return {&w.storage<T>()}; }
  template <typename R>
  static void require(State& s, R& r) { s.at = r.add(s.st); }
  template <typename A>
  static Out get(State& s, const A& at, const QueryCtx& c) {
    const auto slot = at.slots[s.at];
    return Ref<T>(&s.st->at_slot(slot), &s.st->ticks_at(slot), c.last_run);
  }
};

template <typename T>
struct Fetch<Has<T>> {
  using Out = bool;
  struct State {
    Storage<T>* st;
  };
  static State init(World& w) { return {&w.storage<T>()}; }
  template <typename R>
  static void require(State&, R&) {}
  template <typename A>
  static Out get(State& s, const A& at, const QueryCtx&) { return s.st->contains(at.entity.index); }
};

// ---- filters ----
// test() looks the row up (inside Or); test_at() reads what matching found.
template <typename F>
struct FilterFetch;

struct RequiredFilterState {
  StorageBase* st;
  std::uint8_t at = 0;
};

template <typename T>
struct FilterFetch<With<T>> {
  using State = RequiredFilterState;
  static State init(World& w) { return {&w.storage<T>()}; }
  template <typename R>
  static void require(State& s, R& r) { s.at = r.add(s.st); }
  static bool test(const State& s, std::uint32_t index, const QueryCtx&) { return s.st->contains(index); }
  template <typename A>
  static bool test_at(const State&, const A&, const QueryCtx&) { return true; }
};

template <typename T>
struct FilterFetch<Without<T>> {
  using State = StorageBase*;
  static State init(World& w) { return &w.storage<T>(); }
  template <typename R>
  static void require(State&, R&) {}
  static bool test(State s, std::uint32_t index, const QueryCtx&) { return !s->contains(index); }
  template <typename A>
  static bool test_at(State s, const A& at, const QueryCtx& c) { return test(s, at.entity.index, c); }
};

template <typename T>
struct FilterFetch<Added<T>> {
  using State = RequiredFilterState;
  static State init(World& w) { return {&w.storage<T>()}; }
  template <typename R>
  static void require(State& s, R& r) { s.at = r.add(s.st); }
  static bool test(const State& s, std::uint32_t index, const QueryCtx& c) {
    const auto slot = s.st->slot_of(index);
    return slot != kNoSlot && s.st->ticks_at(slot).is_added(c.last_run);
  }
  template <typename A>
  static bool test_at(const State& s, const A& at, const QueryCtx& c) {
    return s.st->ticks_at(at.slots[s.at]).is_added(c.last_run);
  }
};

template <typename T>
struct FilterFetch<Changed<T>> {
  using State = RequiredFilterState;
  static State init(World& w) {
    auto& st = w.storage<T>();
    st.watch_changes(w.change_tick());
    return {&st};
  }
  template <typename R>
  static void require(State& s, R& r) { s.at = r.add(s.st); }
  static bool test(const State& s, std::uint32_t index, const QueryCtx& c) {
    const auto slot = s.st->slot_of(index);
    return slot != kNoSlot && s.st->ticks_at(slot).is_changed(c.last_run);
  }
  template <typename A>
  static bool test_at(const State& s, const A& at, const QueryCtx& c) {
    return s.st->ticks_at(at.slots[s.at]).is_changed(c.last_run);
  }
};

template <typename... Fs>
struct FilterFetch<Or<Fs...>> {
  using State = std::tuple<typename FilterFetch<Fs>::State...>;
  static State init(World& w) { return State{FilterFetch<Fs>::init(w)...}; }
  template <typename R>
  static void require(State&, R&) {}
  static bool test(const State& s, std::uint32_t index, const QueryCtx& c) {
    return std::apply([&](const auto&... sub) { return (FilterFetch<Fs>::test(sub, index, c) || ...); }, s);
  }
  template <typename A>
  static bool test_at(const State& s, const A& at, const QueryCtx& c) { return test(s, at.entity.index, c); }
};

// The storage whose changed (or added) rows a filter can list, if it is one of those filters.
template <typename F>
struct ListsRows {
  static StorageBase* storage(const typename FilterFetch<F>::State&) { return nullptr; }
  static constexpr bool kAdded = false;
};
template <typename T>
struct ListsRows<Changed<T>> {
  static StorageBase* storage(const RequiredFilterState& s) { return s.st; }
  static constexpr bool kAdded = false;
};

// ---- splitting the parameter list into items and filters ----
template <typename... Ts>
struct TypeList {};

template <template <typename> class Pred, bool Keep, typename List, typename... Ts>
struct Partition;
template <template <typename> class Pred, bool Keep, typename... Out>
struct Partition<Pred, Keep, TypeList<Out...>> {
  using type = TypeList<Out...>;
};
template <template <typename> class Pred, bool Keep, typename... Out, typename T, typename... Rest>
struct Partition<Pred, Keep, TypeList<Out...>, T, Rest...> {
  // Pick the list first and recurse once: naming both recursions in a conditional would instantiate
  // both, 2^N of them for N parameters.
  using Next = std::conditional_t<Pred<T>::value == Keep, TypeList<Out..., T>, TypeList<Out...>>;
  using type = typename Partition<Pred, Keep, Next, Rest...>::type;
};

// ---- rows ----
template <typename T>
struct is_fields : std::false_type {};
template <typename... Ps>
struct is_fields<Fields<Ps...>> : std::true_type {};

template <typename R>
concept QueryRow = requires { typename R::Fields; } && is_fields<typename R::Fields>::value;

// Stands in for a member past the last item, to find rows that declare more members than items.
struct AnyMember {
  template <typename T>
  operator T() const;  // NOLINT: only ever asked about, never called
};

template <typename R, typename F>
struct RowCheck;
template <typename R, typename... Is>
struct RowCheck<R, Fields<Is...>> {
  static constexpr bool kNoFilters = (!is_filter<Is>::value && ...);
  static constexpr bool kTakesItems = requires { R{std::declval<typename Fetch<Is>::Out>()...}; };
  static constexpr bool kNoMore = !requires { R{std::declval<typename Fetch<Is>::Out>()..., AnyMember{}}; };
  static constexpr bool kFits = kNoFilters && kTakesItems && kNoMore;
};

template <typename F>
struct FieldList;
template <typename... Is>
struct FieldList<Fields<Is...>> {
  using type = TypeList<Is...>;
};

// What a query fetches, and the row it builds from that (void for tuples and single items).
template <typename Items>
struct Shape;
template <typename... Items>
struct Shape<TypeList<Items...>> {
  static_assert(sizeof...(Items) <= 1 || !(QueryRow<Items> || ...), "a row is its query's only item");
  using Row = void;
  using Fetched = TypeList<Items...>;
};
template <QueryRow R>
struct Shape<TypeList<R>> {
  static_assert(std::is_aggregate_v<R>, "a query row is a plain struct");
  static_assert(RowCheck<R, typename R::Fields>::kNoFilters, "filters go beside the row, not in its Fields");
  static_assert(RowCheck<R, typename R::Fields>::kTakesItems,
                "a row's members take its items in Fields order: Entity, const T&, Mut<T> for T& and T*, "
                "const T* for const T*, Ref<T>, bool for Has<T>");
  static_assert(RowCheck<R, typename R::Fields>::kNoMore, "a row declares one member per item, no more");
  using Row = R;
  using Fetched = typename FieldList<typename R::Fields>::type;
};

template <typename Items, typename Filters, typename Row>
class QueryImpl;

template <typename... Items, typename... Filters, typename Row>
class QueryImpl<TypeList<Items...>, TypeList<Filters...>, Row> {
 public:
  static constexpr bool kRow = !std::is_void_v<Row>;
  static constexpr bool kSingle = !kRow && sizeof...(Items) == 1;
  using Item = std::conditional_t<
      kRow, Row,
      std::conditional_t<kSingle, typename Fetch<std::tuple_element_t<0, std::tuple<Items..., void>>>::Out,
                         std::tuple<typename Fetch<Items>::Out...>>>;
  // What get() returns: a nullable handle for one item, an optional tuple or row otherwise.
  using Maybe = std::conditional_t<
      kSingle,
      std::conditional_t<std::is_reference_v<Item>, std::add_pointer_t<std::remove_reference_t<Item>>,
                         std::conditional_t<std::is_same_v<Item, Entity> || std::is_same_v<Item, bool>,
                                            std::optional<Item>, Item>>,
      std::optional<Item>>;

  static constexpr std::size_t kMost = sizeof...(Items) + sizeof...(Filters) + 1;
  using At = detail::At<kMost>;

  QueryImpl() = default;
  QueryImpl(World& world, Tick last_run, Tick this_run)
      : ctx_{&world, last_run, this_run},
        items_{Fetch<Items>::init(world)...},
        filters_{FilterFetch<Filters>::init(world)...} {
    std::apply([&](auto&... s) { (Fetch<Items>::require(s, req_), ...); }, items_);
    std::apply([&](auto&... s) { (FilterFetch<Filters>::require(s, req_), ...); }, filters_);
  }

  class iterator {
   public:
    iterator() = default;
    iterator(QueryImpl* q, bool end) : q_(q), end_(end) {
      if (!end_) start();
    }
    Item operator*() const { return q_->make(at_); }
    iterator& operator++() {
      advance();
      return *this;
    }
    bool operator==(const iterator& o) const { return end_ == o.end_; }

   private:
    // How the walk finds candidates; chosen when it starts, from the storages as they are then.
    enum class Walk : std::uint8_t {
      Aligned,  // every required storage holds the driver's entities in the driver's slots
      Driver,   // the smallest required storage, in entity order; the others looked up
      Listed,   // the rows a Changed filter's log names
      World,    // no required storage: every live entity
    };

    void start() {
      const auto& req = q_->req_;
      if (req.count == 0) {
        walk_ = Walk::World;
      } else {
        driver_ = req.storages[0];
        for (std::uint8_t i = 1; i < req.count; ++i)
          if (req.storages[i]->size() < driver_->size()) driver_ = req.storages[i];
        walk_ = Walk::Driver;
        if (driver_->ordered()) {
          bool aligned = true;
          for (std::uint8_t i = 0; i < req.count && aligned; ++i)
            aligned = req.storages[i]->ordered() && driver_->same_rows(*req.storages[i]);
          if (aligned) {
            walk_ = Walk::Aligned;
            end_pos_ = static_cast<std::uint32_t>(driver_->size());
            shape_ = &q_->ctx_.world->shape();
            shape_seen_ = *shape_;
          }
        }
        if (q_->list_rows(rows_)) walk_ = Walk::Listed;
        if (walk_ == Walk::Driver) cursor_ = driver_->cursor();
      }
      pos_ = static_cast<std::uint32_t>(-1);
      advance();
    }

    void advance() {
      const auto& req = q_->req_;
      switch (walk_) {
        case Walk::Aligned:
          while (++pos_ < end_pos_) {
            if (*shape_ != shape_seen_) return resume_by_driver();
            at_.entity = driver_->entity_at(pos_);
            for (std::uint8_t i = 0; i < req.count; ++i) at_.slots[i] = pos_;
            if (q_->pass(at_)) return;
          }
          break;
        case Walk::Driver:
          for (;;) {
            const std::uint32_t slot = cursor_.next();
            if (slot == kNoSlot) break;
            at_.entity = driver_->entity_at(slot);
            if (q_->locate(at_, driver_, slot)) return;
          }
          break;
        case Walk::Listed:
          while (++pos_ < rows_.size()) {
            const auto live = q_->ctx_.world->entity_at(rows_[pos_]);
            if (!live) continue;
            at_.entity = *live;
            if (q_->locate(at_, nullptr, kNoSlot)) return;
          }
          break;
        case Walk::World:
          for (;;) {
            ++pos_;
            if (pos_ >= q_->ctx_.world->entity_rows()) break;
            const auto live = q_->ctx_.world->entity_at(pos_);
            if (!live) continue;
            at_.entity = *live;
            if (q_->pass(at_)) return;
          }
          break;
      }
      end_ = true;
    }

    // Rows moved during an aligned walk (the loop spawned or despawned): go on from the next entity.
    void resume_by_driver() {
      const std::uint32_t after = pos_ == 0 ? 0 : at_.entity.index + 1;
      walk_ = Walk::Driver;
      cursor_ = driver_->cursor();
      for (;;) {
        const std::uint32_t slot = cursor_.next();
        if (slot == kNoSlot) break;
        at_.entity = driver_->entity_at(slot);
        if (at_.entity.index < after) continue;
        if (q_->locate(at_, driver_, slot)) return;
      }
      end_ = true;
    }

    QueryImpl* q_ = nullptr;
    bool end_ = true;
    const std::uint64_t* shape_ = nullptr;
    std::uint64_t shape_seen_ = 0;
    Walk walk_ = Walk::World;
    std::uint32_t pos_ = 0;
    std::uint32_t end_pos_ = 0;
    StorageBase* driver_ = nullptr;
    StorageBase::Cursor cursor_;
    std::vector<std::uint32_t> rows_;
    At at_{};
  };

  iterator begin() { return iterator(this, false); }
  iterator end() { return iterator(this, true); }

  bool contains(Entity e) const {
    At at{};
    at.entity = e;
    return ctx_.world && ctx_.world->exists(e) && const_cast<QueryImpl*>(this)->locate(at, nullptr, kNoSlot);
  }

  Maybe get(Entity e) {
    At at{};
    at.entity = e;
    if (!ctx_.world || !ctx_.world->exists(e) || !locate(at, nullptr, kNoSlot)) return Maybe{};
    if constexpr (kSingle && std::is_reference_v<Item>) {
      return &make(at);
    } else {
      return Maybe{make(at)};
    }
  }

  // Exactly one match, else nothing.
  Maybe single() {
    auto it = begin();
    if (it == end()) return Maybe{};
    Item first = *it;
    ++it;
    if (it != end()) return Maybe{};
    if constexpr (kSingle && std::is_reference_v<Item>) {
      return &first;
    } else {
      return Maybe{first};
    }
  }

  std::size_t count() {
    std::size_t n = 0;
    for (auto it = begin(); it != end(); ++it) ++n;
    return n;
  }
  bool is_empty() { return begin() == end(); }

  template <typename F>
  void for_each(F&& fn) {
    for (auto it = begin(); it != end(); ++it) {
      if constexpr (kRow) {
        Item row = *it;
        fn(row);
      } else if constexpr (kSingle) {
        fn(*it);
      } else {
        std::apply(fn, *it);
      }
    }
  }

  Tick last_run() const { return ctx_.last_run; }
  Tick this_run() const { return ctx_.this_run; }

 private:
  // Finds the entity's slot in every required storage (the driver's is known), then tests the filters.
  bool locate(At& at, const StorageBase* known, std::uint32_t known_slot) {
    for (std::uint8_t i = 0; i < req_.count; ++i) {
      const std::uint32_t slot =
          req_.storages[i] == known ? known_slot : req_.storages[i]->slot_of(at.entity.index);
      if (slot == kNoSlot) return false;
      at.slots[i] = slot;
    }
    return pass(at);
  }

  bool pass(const At& at) {
    return std::apply([&](auto&... s) { return (FilterFetch<Filters>::test_at(s, at, ctx_) && ...); }, filters_);
  }

  // The shortest list of changed rows a Changed filter's log can give; false when none can.
  bool list_rows(std::vector<std::uint32_t>& rows) {
    bool listed = false;
    std::vector<std::uint32_t> other;
    auto consider = [&]<typename F>(const auto& state, std::type_identity<F>) {
      StorageBase* st = ListsRows<F>::storage(state);
      if (!st) return;
      auto& into = listed ? other : rows;
      if (!st->rows_changed_since(ctx_.last_run, ListsRows<F>::kAdded, into)) return;
      if (listed && other.size() < rows.size()) rows.swap(other);
      listed = true;
    };
    std::apply([&](const auto&... s) { (consider(s, std::type_identity<Filters>{}), ...); }, filters_);
    return listed;
  }

  Item make(const At& at) {
    if constexpr (kSingle) {
      return Fetch<Items...>::get(std::get<0>(items_), at, ctx_);
    } else {
      return make_all(at, std::index_sequence_for<Items...>{});
    }
  }
  template <std::size_t... I>
  Item make_all(const At& at, std::index_sequence<I...>) {
    if constexpr (kRow) return Item{Fetch<Items>::get(std::get<I>(items_), at, ctx_)...};
    else return Item(Fetch<Items>::get(std::get<I>(items_), at, ctx_)...);
  }

  QueryCtx ctx_{nullptr, 0, 0};
  std::tuple<typename Fetch<Items>::State...> items_;
  std::tuple<typename FilterFetch<Filters>::State...> filters_;
  Requirements<kMost> req_;
};

template <typename... Ts>
struct QueryOf {
  using Items = typename Partition<is_filter, false, TypeList<>, Ts...>::type;
  using Filters = typename Partition<is_filter, true, TypeList<>, Ts...>::type;
  using type = QueryImpl<typename Shape<Items>::Fetched, Filters, typename Shape<Items>::Row>;
};
}  // namespace detail

template <typename... Ts>
class Query : public detail::QueryOf<Ts...>::type {
  using Base = typename detail::QueryOf<Ts...>::type;

 public:
  using Base::Base;
};

// An ad-hoc query for exclusive code and tests: every component counts as changed, and writes are
// stamped with the current tick.
template <typename... Ts>
Query<Ts...> query(World& world) {
  return Query<Ts...>(world, 0, world.change_tick());
}

// A query that remembers when it last ran, for change filters in exclusive code.
template <typename... Ts>
class QueryState {
 public:
  Query<Ts...> get(World& world) {
    const Tick now = world.increment_change_tick();
    Query<Ts...> q(world, last_run_, now);
    last_run_ = now;
    return q;
  }

 private:
  Tick last_run_ = 0;
};

}  // namespace engine::ecs
