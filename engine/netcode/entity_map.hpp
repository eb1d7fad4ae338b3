#pragma once
// Pairs the sender's entities with ours. An unknown reference becomes the placeholder, never raw bits.
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "engine/ecs/entity.hpp"

namespace engine::netcode {

class EntityMap {
 public:
  void insert(ecs::Entity remote, ecs::Entity local) {
    if (const auto old = map_.find(remote); old != map_.end()) reverse_.erase(old->second);
    map_[remote] = local;
    reverse_[local] = remote;
  }
  void remove(ecs::Entity remote) {
    if (const auto it = map_.find(remote); it != map_.end()) {
      reverse_.erase(it->second);
      map_.erase(it);
    }
  }
  void clear() {
    map_.clear();
    reverse_.clear();
  }
  std::size_t size() const { return map_.size(); }

  // The sender's entity for one of ours (what we name when we talk back about it).
  std::optional<ecs::Entity> find_remote(ecs::Entity local) const {
    const auto it = reverse_.find(local);
    if (it == reverse_.end()) return std::nullopt;
    return it->second;
  }

  std::optional<ecs::Entity> find(ecs::Entity remote) const {
    const auto it = map_.find(remote);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }

  // The no-entity value stays the placeholder; an unpaired entity becomes it and is counted.
  ecs::Entity to_local(ecs::Entity remote) {
    if (remote.is_placeholder()) return ecs::Entity::PLACEHOLDER;
    if (const auto local = find(remote)) return *local;
    ++unmapped_;
    return ecs::Entity::PLACEHOLDER;
  }
  ecs::Entity to_local_bits(std::uint64_t bits) { return to_local(ecs::Entity::from_bits(bits)); }

  std::uint64_t unmapped() const { return unmapped_; }

 private:
  std::unordered_map<ecs::Entity, ecs::Entity> map_;
  std::unordered_map<ecs::Entity, ecs::Entity> reverse_;
  std::uint64_t unmapped_ = 0;
};

}  // namespace engine::netcode
