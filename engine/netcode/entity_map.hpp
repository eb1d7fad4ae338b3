#pragma once
// Pairs the sender's entities with ours. An unknown reference becomes the placeholder, never raw bits.
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "engine/ecs/entity.hpp"

namespace engine::netcode {

class EntityMap {
 public:
  void insert(ecs::Entity remote, ecs::Entity local) { map_[remote] = local; }
  void remove(ecs::Entity remote) { map_.erase(remote); }
  void clear() { map_.clear(); }
  std::size_t size() const { return map_.size(); }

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
  std::uint64_t unmapped_ = 0;
};

}  // namespace engine::netcode
