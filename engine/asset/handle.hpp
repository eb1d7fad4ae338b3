#pragma once
// Asset ids and handles. A strong handle keeps its asset alive; when the last strong handle of an
// asset goes away the asset is freed at the next maintenance of its store. Weak handles only name.
#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/type_id.hpp"

namespace engine::asset {

struct AssetIndex {
  std::uint32_t index = 0xFFFFFFFFu;
  std::uint32_t generation = 0;
  bool operator==(const AssetIndex&) const = default;
  auto operator<=>(const AssetIndex&) const = default;
  bool valid() const { return index != 0xFFFFFFFFu; }
};

template <typename T>
struct AssetId {
  AssetIndex raw;
  bool operator==(const AssetId&) const = default;
  auto operator<=>(const AssetId&) const = default;
  bool valid() const { return raw.valid(); }
  // Equal ids give equal text, different ids different text.
  std::string to_string() const {
    return fmt::format("AssetId<{}>({}v{})", short_type_name<T>(), raw.index, raw.generation);
  }
};

struct UntypedAssetId {
  TypeId type = 0xFFFFFFFFu;
  AssetIndex raw;
  bool operator==(const UntypedAssetId&) const = default;
  auto operator<=>(const UntypedAssetId&) const = default;
  template <typename T>
  static UntypedAssetId of(AssetId<T> id) {
    return UntypedAssetId{type_id<T>(), id.raw};
  }
  template <typename T>
  AssetId<T> typed() const {
    return AssetId<T>{raw};
  }
  std::string to_string() const { return fmt::format("UntypedAssetId({}:{}v{})", type, raw.index, raw.generation); }
};

// Hands out asset indices from any thread; a freed index comes back with its next generation.
class AssetIndexAllocator {
 public:
  AssetIndex reserve() {
    std::lock_guard lock(mutex_);
    if (!recycled_.empty()) {
      const AssetIndex id = recycled_.back();
      recycled_.pop_back();
      return id;
    }
    return AssetIndex{next_++, 0};
  }
  void recycle(AssetIndex next_generation) {
    std::lock_guard lock(mutex_);
    recycled_.push_back(next_generation);
  }

 private:
  std::mutex mutex_;
  std::uint32_t next_ = 0;
  std::vector<AssetIndex> recycled_;
};

// Where dropped strong handles report, so the store can free their assets on the main thread.
class DropQueue {
 public:
  void push(AssetIndex id) {
    std::lock_guard lock(mutex_);
    dropped_.push_back(id);
  }
  std::vector<AssetIndex> take() {
    std::lock_guard lock(mutex_);
    std::vector<AssetIndex> out;
    out.swap(dropped_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<AssetIndex> dropped_;
};

namespace detail {
struct StrongHandle {
  StrongHandle(AssetIndex i, std::shared_ptr<DropQueue> d, std::string p)
      : id(i), drops(std::move(d)), path(std::move(p)) {}
  StrongHandle(const StrongHandle&) = delete;
  StrongHandle& operator=(const StrongHandle&) = delete;
  AssetIndex id;
  std::shared_ptr<DropQueue> drops;
  std::string path;  // display form of the path it was loaded from, if any
  ~StrongHandle() {
    if (drops) drops->push(id);
  }
};
}  // namespace detail

template <typename T>
class Handle {
 public:
  Handle() = default;
  // A weak handle.
  explicit Handle(AssetId<T> id) : id_(id) {}
  Handle(std::shared_ptr<detail::StrongHandle> strong) : strong_(std::move(strong)), id_{strong_->id} {}

  AssetId<T> id() const { return id_; }
  UntypedAssetId untyped_id() const { return UntypedAssetId::of(id_); }
  bool is_strong() const { return strong_ != nullptr; }
  bool is_weak() const { return !strong_; }
  Handle weak() const { return Handle(id_); }
  // The path the asset was loaded from ("models/x.glb#Scene0"), empty when it was added in code.
  const std::string& path() const {
    static const std::string none;
    return strong_ ? strong_->path : none;
  }
  explicit operator bool() const { return id_.valid(); }

  bool operator==(const Handle& o) const { return id_ == o.id_; }
  auto operator<=>(const Handle& o) const { return id_ <=> o.id_; }

  // The shared strong reference, for code that keeps handles of several types together.
  const std::shared_ptr<detail::StrongHandle>& strong_ref() const { return strong_; }

 private:
  std::shared_ptr<detail::StrongHandle> strong_;
  AssetId<T> id_;
};

}  // namespace engine::asset

template <typename T>
struct std::hash<engine::asset::AssetId<T>> {
  std::size_t operator()(const engine::asset::AssetId<T>& id) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{id.raw.generation} << 32) | id.raw.index);
  }
};
template <typename T>
struct std::hash<engine::asset::Handle<T>> {
  std::size_t operator()(const engine::asset::Handle<T>& h) const noexcept {
    return std::hash<engine::asset::AssetId<T>>{}(h.id());
  }
};
template <>
struct std::hash<engine::asset::UntypedAssetId> {
  std::size_t operator()(const engine::asset::UntypedAssetId& id) const noexcept {
    const std::uint64_t bits = (std::uint64_t{id.raw.generation} << 32) | id.raw.index;
    return std::hash<std::uint64_t>{}(bits ^ (std::uint64_t{id.type} * 0x9e3779b97f4a7c15ull));
  }
};
