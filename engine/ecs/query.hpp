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

// ---- items ----
template <typename Item>
struct Fetch;

template <>
struct Fetch<Entity> {
  using Out = Entity;
  struct State {};
  static State init(World&) { return {}; }
  static StorageBase* required(State&) { return nullptr; }
  static Out get(State&, Entity e, const QueryCtx&) { return e; }
};

template <typename T>
struct Fetch<const T&> {
  using Out = const T&;
  struct State {
    Storage<T>* st;
  };
  static State init(World& w) { return {&w.storage<T>()}; }
  static StorageBase* required(State& s) { return s.st; }
  static Out get(State& s, Entity e, const QueryCtx&) { return *s.st->get(e.index); }
};

template <typename T>
struct Fetch<T&> {
  using Out = Mut<T>;
  struct State {
    Storage<T>* st;
  };
  static State init(World& w) { return {&w.storage<T>()}; }
  static StorageBase* required(State& s) { return s.st; }
  static Out get(State& s, Entity e, const QueryCtx& c) {
    const auto slot = s.st->slot_of(e.index);
    return Mut<T>(&s.st->at_slot(slot), &s.st->ticks_at(slot), c.last_run, c.this_run);
  }
};

template <typename T>
struct Fetch<const T*> {
  using Out = const T*;
  struct State {
    Storage<T>* st;
  };
  static State init(World& w) { return {&w.storage<T>()}; }
  static StorageBase* required(State&) { return nullptr; }
  static Out get(State& s, Entity e, const QueryCtx&) { return s.st->get(e.index); }
};

template <typename T>
struct Fetch<T*> {
  using Out = Mut<T>;
  struct State {
    Storage<T>* st;
  };
  static State init(World& w) { return {&w.storage<T>()}; }
  static StorageBase* required(State&) { return nullptr; }
  static Out get(State& s, Entity e, const QueryCtx& c) {
    const auto slot = s.st->slot_of(e.index);
    if (slot == kNoSlot) return {};
    return Mut<T>(&s.st->at_slot(slot), &s.st->ticks_at(slot), c.last_run, c.this_run);
  }
};

template <typename T>
struct Fetch<Ref<T>> {
  using Out = Ref<T>;
  struct State {
    Storage<T>* st;
  };
  static State init(World& w) { return {&w.storage<T>()}; }
  static StorageBase* required(State& s) { return s.st; }
  static Out get(State& s, Entity e, const QueryCtx& c) {
    const auto slot = s.st->slot_of(e.index);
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
  static StorageBase* required(State&) { return nullptr; }
  static Out get(State& s, Entity e, const QueryCtx&) { return s.st->contains(e.index); }
};

// ---- filters ----
template <typename F>
struct FilterFetch;

template <typename T>
struct FilterFetch<With<T>> {
  using State = StorageBase*;
  static State init(World& w) { return &w.storage<T>(); }
  static StorageBase* required(State s) { return s; }
  static bool test(State s, std::uint32_t index, const QueryCtx&) { return s->contains(index); }
};

template <typename T>
struct FilterFetch<Without<T>> {
  using State = StorageBase*;
  static State init(World& w) { return &w.storage<T>(); }
  static StorageBase* required(State) { return nullptr; }
  static bool test(State s, std::uint32_t index, const QueryCtx&) { return !s->contains(index); }
};

template <typename T>
struct FilterFetch<Added<T>> {
  using State = StorageBase*;
  static State init(World& w) { return &w.storage<T>(); }
  static StorageBase* required(State s) { return s; }
  static bool test(State s, std::uint32_t index, const QueryCtx& c) {
    const auto slot = s->slot_of(index);
    return slot != kNoSlot && s->ticks_at(slot).is_added(c.last_run);
  }
};

template <typename T>
struct FilterFetch<Changed<T>> {
  using State = StorageBase*;
  static State init(World& w) { return &w.storage<T>(); }
  static StorageBase* required(State s) { return s; }
  static bool test(State s, std::uint32_t index, const QueryCtx& c) {
    const auto slot = s->slot_of(index);
    return slot != kNoSlot && s->ticks_at(slot).is_changed(c.last_run);
  }
};

template <typename... Fs>
struct FilterFetch<Or<Fs...>> {
  using State = std::tuple<typename FilterFetch<Fs>::State...>;
  static State init(World& w) { return State{FilterFetch<Fs>::init(w)...}; }
  static StorageBase* required(const State&) { return nullptr; }
  static bool test(const State& s, std::uint32_t index, const QueryCtx& c) {
    return std::apply([&](const auto&... sub) { return (FilterFetch<Fs>::test(sub, index, c) || ...); }, s);
  }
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

  QueryImpl() = default;
  QueryImpl(World& world, Tick last_run, Tick this_run)
      : ctx_{&world, last_run, this_run},
        items_{Fetch<Items>::init(world)...},
        filters_{FilterFetch<Filters>::init(world)...} {
    collect_required();
  }

  class iterator {
   public:
    iterator() = default;
    iterator(QueryImpl* q, bool end) : q_(q), end_(end) {
      if (!end_) {
        cursor_ = q_->driver_ ? q_->driver_->cursor() : StorageBase::Cursor();
        advance();
      }
    }
    Item operator*() const { return q_->make(current_); }
    iterator& operator++() {
      advance();
      return *this;
    }
    bool operator==(const iterator& o) const { return end_ == o.end_; }

   private:
    void advance() {
      for (;;) {
        Entity e;
        if (q_->driver_) {
          const std::uint32_t slot = cursor_.next();
          if (slot == kNoSlot) {
            end_ = true;
            return;
          }
          e = q_->driver_->entity_at(slot);
        } else {
          std::optional<Entity> live;
          while (!live && row_ < q_->ctx_.world->entity_rows()) live = q_->ctx_.world->entity_at(row_++);
          if (!live) {
            end_ = true;
            return;
          }
          e = *live;
        }
        if (q_->matches(e.index)) {
          current_ = e;
          return;
        }
      }
    }
    QueryImpl* q_ = nullptr;
    bool end_ = true;
    StorageBase::Cursor cursor_;
    std::uint32_t row_ = 0;
    Entity current_;
  };

  iterator begin() { return iterator(this, false); }
  iterator end() { return iterator(this, true); }

  bool contains(Entity e) const {
    return ctx_.world && ctx_.world->exists(e) && const_cast<QueryImpl*>(this)->matches(e.index);
  }

  Maybe get(Entity e) {
    if (!contains(e)) return Maybe{};
    if constexpr (kSingle && std::is_reference_v<Item>) {
      return &make(e);
    } else {
      return Maybe{make(e)};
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
  void collect_required() {
    auto consider = [&](StorageBase* st) {
      if (!st) return;
      required_[required_count_++] = st;
      if (!driver_ || st->size() < driver_->size()) driver_ = st;
    };
    std::apply([&](auto&... s) { (consider(Fetch<Items>::required(s)), ...); }, items_);
    std::apply([&](auto&... s) { (consider(FilterFetch<Filters>::required(s)), ...); }, filters_);
  }

  bool matches(std::uint32_t index) {
    for (std::size_t i = 0; i < required_count_; ++i)
      if (required_[i] != driver_ && !required_[i]->contains(index)) return false;
    if (driver_ && !driver_->contains(index)) return false;
    return std::apply([&](auto&... s) { return (FilterFetch<Filters>::test(s, index, ctx_) && ...); }, filters_);
  }

  Item make(Entity e) {
    if constexpr (kSingle) {
      return Fetch<Items...>::get(std::get<0>(items_), e, ctx_);
    } else {
      return make_all(e, std::index_sequence_for<Items...>{});
    }
  }
  template <std::size_t... I>
  Item make_all(Entity e, std::index_sequence<I...>) {
    if constexpr (kRow) return Item{Fetch<Items>::get(std::get<I>(items_), e, ctx_)...};
    else return Item(Fetch<Items>::get(std::get<I>(items_), e, ctx_)...);
  }

  QueryCtx ctx_{nullptr, 0, 0};
  std::tuple<typename Fetch<Items>::State...> items_;
  std::tuple<typename FilterFetch<Filters>::State...> filters_;
  StorageBase* required_[sizeof...(Items) + sizeof...(Filters) + 1] = {};
  std::size_t required_count_ = 0;
  StorageBase* driver_ = nullptr;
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
