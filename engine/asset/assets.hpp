#pragma once
// The store of one asset type, kept as a resource. Touched only on the main thread.
#include <optional>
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

template <typename T>
class Assets {
 public:
  Assets() : drops_(std::make_shared<DropQueue>()) {}

  // Stores the asset and returns a strong handle to it.
  Handle<T> add(T asset) {
    Handle<T> h = reserve_handle();
    insert(h.id(), std::move(asset));
    return h;
  }
  // A strong handle to an asset that is inserted later (loading).
  Handle<T> reserve_handle(std::string path = {}) {
    const AssetIndex id = allocate();
    slots_[id.index].strong = true;
    auto strong = std::make_shared<detail::StrongHandle>(id, drops_, std::move(path));
    return Handle<T>(std::move(strong));
  }
  // Inserts or replaces the value of an id.
  void insert(AssetId<T> id, T asset) {
    if (!live_slot(id.raw, true)) return;
    auto& slot = slots_[id.raw.index];
    const bool existed = slot.value.has_value();
    slot.value = std::move(asset);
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
    for (AssetIndex id : drops_->take()) {
      auto* slot = live_slot(id, true);
      if (!slot) continue;
      const AssetId<T> typed{id};
      events_.push_back({AssetEvent<T>::Kind::Unused, typed});
      if (slot->value) {
        slot->value.reset();
        events_.push_back({AssetEvent<T>::Kind::Removed, typed});
      }
      ++slot->generation;
      slot->strong = false;
      free_.push_back(id.index);
    }
    std::vector<AssetEvent<T>> out;
    out.swap(events_);
    return out;
  }
  // Records that an asset and everything it depends on finished loading.
  void note_loaded_with_dependencies(AssetId<T> id) {
    events_.push_back({AssetEvent<T>::Kind::LoadedWithDependencies, id});
  }

 private:
  struct Slot {
    std::uint32_t generation = 0;
    std::optional<T> value;
    bool strong = false;
  };
  AssetIndex allocate() {
    if (!free_.empty()) {
      const std::uint32_t i = free_.back();
      free_.pop_back();
      return AssetIndex{i, slots_[i].generation};
    }
    slots_.emplace_back();
    return AssetIndex{static_cast<std::uint32_t>(slots_.size() - 1), 0};
  }
  Slot* live_slot(AssetIndex id, bool allow_empty = true) {
    if (id.index >= slots_.size() || slots_[id.index].generation != id.generation) return nullptr;
    (void)allow_empty;
    return &slots_[id.index];
  }
  const Slot* live_slot(AssetIndex id) const {
    if (id.index >= slots_.size() || slots_[id.index].generation != id.generation) return nullptr;
    return &slots_[id.index];
  }

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
  std::shared_ptr<DropQueue> drops_;
  std::vector<AssetEvent<T>> events_;
};

// Named set in First where asset stores are maintained and their events published.
enum class AssetSystems : std::uint8_t { Events };

template <typename T>
void publish_asset_events(ecs::ResMut<Assets<T>> assets, ecs::MessageWriter<AssetEvent<T>> out) {
  for (auto& e : assets.bypass_change_detection().maintain()) out.write(e);
}

// Registers a store for T with its events.
template <typename T>
void init_asset(app::App& app) {
  if (app.world().contains_resource<Assets<T>>()) return;
  app.init_resource<Assets<T>>();
  app.add_message<AssetEvent<T>>();
  app.add_systems(app::First, app::system(&publish_asset_events<T>).in_set(AssetSystems::Events));
}

}  // namespace engine::asset
