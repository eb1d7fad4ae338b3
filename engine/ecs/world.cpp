#include "engine/ecs/world.hpp"

#include <algorithm>
#include <deque>

namespace engine::ecs {
namespace {

std::uint64_t observer_key(TypeId event, TypeId component) {
  return (std::uint64_t{event} << 32) | component;
}

// Keeps the parent's Children in step with ChildOf.
void child_of_inserted(World& world, Entity child) {
  const auto* link = world.get<ChildOf>(child);
  if (!link || !world.exists(link->parent)) return;
  const Entity parent = link->parent;
  if (!world.has<Children>(parent)) world.insert(parent, Children{});
  auto children = world.get_mut<Children>(parent);
  // The replace hook took the child out of any list it was in, so it is appended without a search:
  // searching the whole list for each made a node of 131,072 children take 6 s to fill.
  children.bypass_change_detection().list.push_back(child);
  children.set_changed();
}

void child_of_leaving(World& world, Entity child) {
  const auto* link = world.get<ChildOf>(child);
  if (!link) return;
  auto children = world.get_mut<Children>(link->parent);
  if (!children) return;
  auto& list = children.bypass_change_detection().list;
  const auto it = std::find(list.begin(), list.end(), child);
  if (it != list.end()) {
    list.erase(it);
    children.set_changed();
  }
}

}  // namespace

void ChangeLog::compact() {
  const std::size_t keep_under = 2 * owner_->size() + 64;
  if (entries_.size() > keep_under) {
    seen_.assign(seen_.size(), 0);
    std::size_t out = entries_.size();
    for (std::size_t i = entries_.size(); i-- > 0;) {
      const std::uint32_t index = entries_[i].index;
      if (!owner_->contains(index)) continue;
      const std::size_t word = index >> 6;
      if (word >= seen_.size()) seen_.resize(word + 1, 0);
      const std::uint64_t bit = std::uint64_t{1} << (index & 63);
      if (seen_[word] & bit) continue;
      seen_[word] |= bit;
      entries_[--out] = entries_[i];
    }
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(out));
  }
  limit_ = std::max(keep_under, 2 * entries_.size() + 64);
}

World::World() {
  set_hooks<ChildOf>(ComponentHooks{nullptr, child_of_inserted, child_of_leaving, nullptr});
}

World::~World() {
  commands_.clear();
  observers_.clear();
}

Entity World::spawn_empty() {
  Entity e = reserve_entity();
  reserved_.pop_back();
  metas_[e.index].state = State::Alive;
  ++alive_;
  return e;
}

Entity World::reserve_entity() {
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(metas_.size());
    ENGINE_CHECK(index != 0xFFFFFFFFu, "ecs: entity rows exhausted");
    metas_.push_back(Meta{});
  }
  metas_[index].state = State::Reserved;
  reserved_.push_back(index);
  return Entity{index, metas_[index].generation};
}

void World::flush_reserved() {
  for (std::uint32_t index : reserved_) {
    if (metas_[index].state == State::Reserved) {
      metas_[index].state = State::Alive;
      ++alive_;
    }
  }
  reserved_.clear();
}

bool World::ensure_alive(Entity e) {
  if (exists(e)) return true;
  if (is_reserved(e)) {
    metas_[e.index].state = State::Alive;
    ++alive_;
    std::erase(reserved_, e.index);
    return true;
  }
  return false;
}

void World::insert_required(TypeId id, Entity e) {
  if (id >= components_.size()) return;
  // Copy: inserting may grow components_.
  const auto required = components_[id].required;
  for (const auto& r : required) {
    if (!exists(e)) return;
    r.insert_default(*this, e);
  }
}

bool World::despawn(Entity e) {
  if (!exists(e)) return false;
  if (const auto* children = get<Children>(e)) {
    const auto list = children->list;
    for (Entity c : list) despawn(c);
  }
  if (exists(e)) despawn_one(e);
  return true;
}

bool World::despawn_single(Entity e) {
  if (!exists(e)) return false;
  despawn_one(e);
  return true;
}

void World::despawn_descendants(Entity e) {
  if (const auto* children = get<Children>(e)) {
    const auto list = children->list;
    for (Entity c : list) despawn(c);
  }
}

void World::despawn_one(Entity e) {
  detach_from_parent(e);
  if (const auto* children = get<Children>(e)) {
    const auto list = children->list;
    for (Entity c : list) remove<ChildOf>(c);
  }
  // Lifecycle events first, while every value is still readable. A hook may despawn in turn, so the
  // ids share one stack: this despawn's part starts at `base`.
  const std::size_t base = despawning_.size();
  for (TypeId id = 0; id < components_.size(); ++id) {
    auto* st = components_[id].storage;
    if (st && st->contains(e.index)) despawning_.push_back(id);
  }
  for (std::size_t i = base; i < despawning_.size(); ++i) {
    const TypeId id = despawning_[i];
    if (!listens(id, kReplace) && !listens(id, kRemove)) continue;
    if (!exists(e)) break;
    auto* st = components_[id].storage;
    if (!st || !st->contains(e.index)) continue;
    fire_lifecycle(id, kReplace, e);
    fire_lifecycle(id, kRemove, e);
  }
  despawning_.resize(base);
  if (!exists(e)) return;
  for (auto& st : storages_) st->remove(e.index);
  if (!entity_observers_.empty()) {
    if (auto it = entity_observers_.find(e); it != entity_observers_.end()) {
      for (std::size_t id : it->second) observers_[id].reset();
      entity_observers_.erase(it);
    }
  }
  auto& meta = metas_[e.index];
  meta.state = State::Free;
  ++meta.generation;
  free_.push_back(e.index);
  --alive_;
}

void World::detach_from_parent(Entity child) {
  if (!has<ChildOf>(child)) return;
  remove<ChildOf>(child);
}

std::vector<std::string_view> World::component_names(Entity e) const {
  std::vector<std::string_view> out;
  if (!exists(e)) return out;
  for (const auto& info : components_)
    if (info.storage && info.storage->contains(e.index)) out.push_back(info.name);
  return out;
}

std::vector<std::string_view> World::resource_names() const {
  std::vector<std::string_view> out;
  for (const auto& slot : resources_)
    if (slot.box) out.push_back(slot.name);
  return out;
}

void World::sort_storages() {
  for (auto& st : storages_) st->sort_if_needed();
}

void World::update_messages() {
  for (auto& update : message_updaters_) update(*this);
}

std::size_t World::add_observer(std::unique_ptr<ObserverBase> observer) {
  const std::size_t id = observers_.size();
  const TypeId event = observer->event_type;
  const TypeId component = observer->component;
  const Entity watching = observer->watching;
  observers_.push_back(std::move(observer));
  if (watching.is_placeholder()) {
    global_observers_[observer_key(event, component)].push_back(id);
  } else {
    entity_observers_[watching].push_back(id);
  }
  if (component != kNoComponent) {
    for (std::uint8_t kind = 0; kind < 4; ++kind) {
      if (lifecycle_event_id(static_cast<Lifecycle>(kind)) == event)
        component_info(component).observed |= static_cast<std::uint8_t>(1u << kind);
    }
  }
  return id;
}

void World::remove_observer(std::size_t id) {
  if (id < observers_.size()) observers_[id].reset();
}

bool World::has_observers(TypeId event, TypeId component) const {
  auto it = global_observers_.find(observer_key(event, component));
  if (it == global_observers_.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](std::size_t id) { return observers_[id] != nullptr; });
}

TypeId World::lifecycle_event_id(Lifecycle kind) {
  switch (kind) {
    case kAdd: return type_id<OnAdd>();
    case kInsert: return type_id<OnInsert>();
    case kReplace: return type_id<OnReplace>();
    case kRemove: return type_id<OnRemove>();
  }
  return type_id<OnAdd>();
}

void World::fire_lifecycle(TypeId component, Lifecycle kind, Entity e) {
  if (component >= components_.size()) return;
  const auto& info = components_[component];
  ComponentHook hook = nullptr;
  switch (kind) {
    case kAdd: hook = info.hooks.on_add; break;
    case kInsert: hook = info.hooks.on_insert; break;
    case kReplace: hook = info.hooks.on_replace; break;
    case kRemove: hook = info.hooks.on_remove; break;
  }
  const bool observed = (info.observed >> kind) & 1u;
  if (hook) hook(*this, e);
  if (observed) run_observers(lifecycle_event_id(kind), component, nullptr, e);
}

void World::run_observers(TypeId event, TypeId component, const void* payload, Entity target) {
  // Ids are copied first: observers may add observers.
  std::vector<std::size_t> ids;
  if (!target.is_placeholder()) {
    if (auto it = entity_observers_.find(target); it != entity_observers_.end()) {
      for (std::size_t id : it->second) {
        const auto& o = observers_[id];
        if (o && o->event_type == event && o->component == component) ids.push_back(id);
      }
    }
  }
  if (auto it = global_observers_.find(observer_key(event, component)); it != global_observers_.end()) {
    ids.insert(ids.end(), it->second.begin(), it->second.end());
  }
  for (std::size_t id : ids) {
    if (id < observers_.size() && observers_[id]) observers_[id]->run(*this, payload, target);
  }
}

void World::flush() {
  flush_reserved();
  commands_.apply(*this);
  flush_reserved();
}

void World::add_child(Entity parent, Entity child) {
  insert_child(parent, static_cast<std::size_t>(-1), child);
}

void World::insert_child(Entity parent, std::size_t index, Entity child) {
  if (!ensure_alive(parent) || !ensure_alive(child) || parent == child) return;
  const auto* link = get<ChildOf>(child);
  if (!link || link->parent != parent) insert(child, ChildOf{parent});
  auto children = get_mut<Children>(parent);
  if (!children) return;
  auto& list = children.bypass_change_detection().list;
  const auto found = std::find(list.rbegin(), list.rend(), child);
  if (found == list.rend()) return;
  const auto it = std::prev(found.base());
  const auto from = static_cast<std::size_t>(it - list.begin());
  const std::size_t to = std::min(index, list.size() - 1);
  if (from != to) {
    list.erase(it);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), child);
    children.set_changed();
  }
}

void World::remove_parent(Entity child) { detach_from_parent(child); }

std::vector<Entity> World::descendants_breadth_first(Entity root) const {
  std::vector<Entity> out;
  std::deque<Entity> queue{root};
  while (!queue.empty()) {
    const Entity e = queue.front();
    queue.pop_front();
    if (const auto* children = get<Children>(e)) {
      for (Entity c : *children) {
        out.push_back(c);
        queue.push_back(c);
      }
    }
  }
  return out;
}

std::vector<Entity> World::descendants_depth_first(Entity root) const {
  std::vector<Entity> out;
  std::vector<Entity> stack;
  auto push_children = [&](Entity e) {
    if (const auto* children = get<Children>(e)) {
      for (auto it = children->list.rbegin(); it != children->list.rend(); ++it) stack.push_back(*it);
    }
  };
  push_children(root);
  while (!stack.empty()) {
    const Entity e = stack.back();
    stack.pop_back();
    out.push_back(e);
    push_children(e);
  }
  return out;
}

}  // namespace engine::ecs
