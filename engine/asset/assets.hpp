#pragma once
// The store of one asset type, kept as a resource. Touched only on the main thread; ids and strong
// handles can be minted on any thread (the asset server does so on its workers).
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/asset/handle.hpp"

namespace engine::asset {

template <typename T>
struct AssetEvent {
  enum class Kind : std::uint8_t { Added, Modified, Removed, Unused, LoadedWithDependencies };
  Kind kind;
  AssetId<T> id;
  bool operator==(const AssetEvent&) const = default;
};

// An asset value of any type, as loaders hand it over.
struct ErasedAsset {
  explicit ErasedAsset(TypeId t) : type(t) {}
  virtual ~ErasedAsset() = default;
  TypeId type;
};
template <typename T>
struct TypedAsset final : ErasedAsset {
  explicit TypedAsset(T v) : ErasedAsset(type_id<T>()), value(std::move(v)) {}
  T value;
};

// What happened to a stored value, as reported to the asset server.
enum class StoreChange : std::uint8_t { Removed, Unused };

// Everything generic code needs about one asset type; shared by its store and the asset server.
struct AssetTypeInfo {
  TypeId type = 0;
  std::string name;
  std::shared_ptr<AssetIndexAllocator> allocator = std::make_shared<AssetIndexAllocator>();
  std::shared_ptr<DropQueue> drops = std::make_shared<DropQueue>();
  // Main thread only.
  void (*insert)(ecs::World&, AssetIndex, std::unique_ptr<ErasedAsset>) = nullptr;
  void (*note_loaded_with_dependencies)(ecs::World&, AssetIndex) = nullptr;
  std::function<void(AssetIndex, StoreChange)> listener;

  // A strong handle to a fresh id; any thread.
  std::shared_ptr<detail::StrongHandle> make_strong(std::string path = {}) const {
    return std::make_shared<detail::StrongHandle>(allocator->reserve(), drops, std::move(path));
  }
};

template <typename T>
class Assets {
 public:
  Assets() : info_(std::make_shared<AssetTypeInfo>()) {
    info_->type = type_id<T>();
    info_->name = std::string(short_type_name<T>());
    info_->insert = [](ecs::World& w, AssetIndex id, std::unique_ptr<ErasedAsset> value) {
      auto* store = w.resource_ptr<Assets<T>>();
      if (!store || !value || value->type != type_id<T>()) return;
      store->insert(AssetId<T>{id}, std::move(static_cast<TypedAsset<T>&>(*value).value));
    };
    info_->note_loaded_with_dependencies = [](ecs::World& w, AssetIndex id) {
      if (auto* store = w.resource_ptr<Assets<T>>()) store->note_loaded_with_dependencies(AssetId<T>{id});
    };
  }

  // Stores the asset and returns a strong handle to it.
  Handle<T> add(T asset) {
    Handle<T> h = reserve_handle();
    insert(h.id(), std::move(asset));
    return h;
  }
  // A strong handle to an asset that is inserted later (loading).
  Handle<T> reserve_handle(std::string path = {}) { return Handle<T>(info_->make_strong(std::move(path))); }
  // Inserts or replaces the value of an id.
  void insert(AssetId<T> id, T asset) {
    Slot* slot = slot_for_write(id.raw);
    if (!slot) return;
    const bool existed = slot->value.has_value();
    slot->value = std::move(asset);
    events_.push_back({existed ? AssetEvent<T>::Kind::Modified : AssetEvent<T>::Kind::Added, id});
  }

  const T* get(AssetId<T> id) const {
    const auto* slot = live_slot(id.raw);
    return slot && slot->value ? &*slot->value : nullptr;
  }
  const T* get(const Handle<T>& h) const { return get(h.id()); }
  // Mutable access records a Modified event.
  T* get_mut(AssetId<T> id) {
    auto* slot = live_slot(id.raw);
    if (!slot || !slot->value) return nullptr;
    events_.push_back({AssetEvent<T>::Kind::Modified, id});
    return &*slot->value;
  }
  T* get_mut(const Handle<T>& h) { return get_mut(h.id()); }
  bool contains(AssetId<T> id) const { return get(id) != nullptr; }
  // Removes the value even while strong handles exist.
  std::optional<T> remove(AssetId<T> id) {
    auto* slot = live_slot(id.raw);
    if (!slot || !slot->value) return std::nullopt;
    std::optional<T> out = std::move(slot->value);
    slot->value.reset();
    events_.push_back({AssetEvent<T>::Kind::Removed, id});
    return out;
  }
  std::size_t len() const {
    std::size_t n = 0;
    for (const auto& s : slots_) n += s.value.has_value();
    return n;
  }
  std::vector<AssetId<T>> ids() const {
    std::vector<AssetId<T>> out;
    for (std::uint32_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].value) out.push_back(AssetId<T>{{i, slots_[i].generation}});
    return out;
  }

  // Frees assets whose last strong handle is gone; returns the events produced since the last call.
  std::vector<AssetEvent<T>> maintain() {
    for (AssetIndex id : info_->drops->take()) {
      if (id.index >= slots_.size()) slots_.resize(id.index + 1);
      auto& slot = slots_[id.index];
      if (slot.generation != id.generation) continue;
      const AssetId<T> typed{id};
      events_.push_back({AssetEvent<T>::Kind::Unused, typed});
      if (slot.value) {
        slot.value.reset();
        events_.push_back({AssetEvent<T>::Kind::Removed, typed});
      }
      ++slot.generation;
      info_->allocator->recycle(AssetIndex{id.index, slot.generation});
    }
    std::vector<AssetEvent<T>> out;
    out.swap(events_);
    if (info_->listener) {
      for (const auto& e : out) {
        if (e.kind == AssetEvent<T>::Kind::Unused) info_->listener(e.id.raw, StoreChange::Unused);
        if (e.kind == AssetEvent<T>::Kind::Removed) info_->listener(e.id.raw, StoreChange::Removed);
      }
    }
    return out;
  }
  // Records that an asset and everything it depends on finished loading.
  void note_loaded_with_dependencies(AssetId<T> id) {
    events_.push_back({AssetEvent<T>::Kind::LoadedWithDependencies, id});
  }

  const std::shared_ptr<AssetTypeInfo>& type_info() const { return info_; }

 private:
  struct Slot {
    std::uint32_t generation = 0;
    std::optional<T> value;
  };
  // Ids are minted ahead of the slots (possibly on other threads), so slots grow on first write.
  Slot* slot_for_write(AssetIndex id) {
    if (!id.valid()) return nullptr;
    if (id.index >= slots_.size()) slots_.resize(id.index + 1);
    auto& slot = slots_[id.index];
    return slot.generation == id.generation ? &slot : nullptr;
  }
  Slot* live_slot(AssetIndex id) {
    if (id.index >= slots_.size() || slots_[id.index].generation != id.generation) return nullptr;
    return &slots_[id.index];
  }
  const Slot* live_slot(AssetIndex id) const {
    if (id.index >= slots_.size() || slots_[id.index].generation != id.generation) return nullptr;
    return &slots_[id.index];
  }

  std::vector<Slot> slots_;
  std::shared_ptr<AssetTypeInfo> info_;
  std::vector<AssetEvent<T>> events_;
};

// The asset types registered in an app, shared with the asset server (which looks them up on its
// workers).
class AssetTypes {
 public:
  AssetTypes() : table_(std::make_shared<Table>()) {}

  void add(std::shared_ptr<AssetTypeInfo> info) {
    std::lock_guard lock(table_->mutex);
    if (table_->listener) {
      const TypeId type = info->type;
      auto listener = table_->listener;
      info->listener = [listener, type](AssetIndex id, StoreChange change) { listener(type, id, change); };
    }
    table_->types[info->type] = std::move(info);
  }
  std::shared_ptr<AssetTypeInfo> find(TypeId type) const {
    std::lock_guard lock(table_->mutex);
    auto it = table_->types.find(type);
    return it == table_->types.end() ? nullptr : it->second;
  }
  // Called on the main thread whenever a store frees or removes a value.
  void set_listener(std::function<void(TypeId, AssetIndex, StoreChange)> listener) {
    std::lock_guard lock(table_->mutex);
    table_->listener = std::move(listener);
    for (auto& [type, info] : table_->types) {
      auto l = table_->listener;
      const TypeId t = type;
      info->listener = [l, t](AssetIndex id, StoreChange change) { l(t, id, change); };
    }
  }

 private:
  struct Table {
    mutable std::mutex mutex;
    std::map<TypeId, std::shared_ptr<AssetTypeInfo>> types;
    std::function<void(TypeId, AssetIndex, StoreChange)> listener;
  };
  std::shared_ptr<Table> table_;
};

// Named sets in First: finished loads are applied to the stores, then store events are published.
// The renderer publishes the mesh and image events again in PostUpdate, in Events there too.
enum class AssetSystems : std::uint8_t { Load, Events };

template <typename T>
void publish_asset_events(ecs::ResMut<Assets<T>> assets, ecs::MessageWriter<AssetEvent<T>> out) {
  for (auto& e : assets.bypass_change_detection().maintain()) out.write(e);
}

// Registers a store for T with its events.
template <typename T>
void init_asset(app::App& app) {
  if (app.world().contains_resource<Assets<T>>()) return;
  app.init_resource<Assets<T>>();
  app.world().init_resource<AssetTypes>().add(app.world().resource<Assets<T>>().type_info());
  app.add_message<AssetEvent<T>>();
  app.configure_sets(app::First, app::sets(AssetSystems::Load, AssetSystems::Events).chain());
  app.add_systems(app::First, app::system(&publish_asset_events<T>).in_set(AssetSystems::Events));
}

}  // namespace engine::asset
