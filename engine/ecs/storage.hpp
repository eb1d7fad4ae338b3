#pragma once
// Sparse-set component storage. Lookups by entity row are one array read; iteration is in ascending entity
// order, either straight over the dense arrays (when they are in order) or through a bitset of rows.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ecs/change.hpp"
#include "engine/ecs/entity.hpp"

namespace engine::ecs {

inline constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

class StorageBase {
 public:
  explicit StorageBase(std::string_view name) : name_(name) {}
  virtual ~StorageBase() = default;
  StorageBase(const StorageBase&) = delete;
  StorageBase& operator=(const StorageBase&) = delete;

  std::string_view name() const { return name_; }
  std::size_t size() const { return entities_.size(); }
  bool empty() const { return entities_.empty(); }

  std::uint32_t slot_of(std::uint32_t index) const {
    return index < sparse_.size() ? sparse_[index] : kNoSlot;
  }
  bool contains(std::uint32_t index) const { return slot_of(index) != kNoSlot; }

  Entity entity_at(std::uint32_t slot) const { return entities_[slot]; }
  ComponentTicks& ticks_at(std::uint32_t slot) { return ticks_[slot]; }
  const ComponentTicks& ticks_at(std::uint32_t slot) const { return ticks_[slot]; }

  // Removes the row's value; false when it had none.
  bool remove(std::uint32_t index) {
    const std::uint32_t slot = slot_of(index);
    if (slot == kNoSlot) return false;
    const std::uint32_t last = static_cast<std::uint32_t>(entities_.size() - 1);
    if (slot != last) {
      entities_[slot] = entities_[last];
      ticks_[slot] = ticks_[last];
      set_slot(entities_[slot].index, slot);
      ordered_ = false;
    }
    move_last_into(slot);
    entities_.pop_back();
    ticks_.pop_back();
    set_slot(index, kNoSlot);
    bits_[index >> 6] &= ~(std::uint64_t{1} << (index & 63));
    return true;
  }

  // Restores ascending order of the dense arrays, so iteration is a straight walk again.
  void sort_if_needed() {
    if (ordered_) return;
    std::vector<std::uint32_t> order(entities_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return entities_[a].index < entities_[b].index; });
    std::vector<Entity> ents(entities_.size());
    std::vector<ComponentTicks> ticks(ticks_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
      ents[i] = entities_[order[i]];
      ticks[i] = ticks_[order[i]];
      set_slot(ents[i].index, i);
    }
    entities_.swap(ents);
    ticks_.swap(ticks);
    permute_data(order);
    ordered_ = true;
  }

  bool ordered() const { return ordered_; }

  // Walks the rows in ascending entity order, yielding dense slots.
  class Cursor {
   public:
    Cursor() = default;
    explicit Cursor(const StorageBase* s) : s_(s) {
      if (s_ && !s_->ordered_) {
        word_ = 0;
        bits_ = s_->bits_.empty() ? 0 : s_->bits_[0];
      }
    }
    std::uint32_t next() {
      if (!s_) return kNoSlot;
      if (s_->ordered_) {
        return pos_ < s_->entities_.size() ? pos_++ : kNoSlot;
      }
      while (bits_ == 0) {
        if (++word_ >= s_->bits_.size()) return kNoSlot;
        bits_ = s_->bits_[word_];
      }
      const auto bit = static_cast<std::uint32_t>(std::countr_zero(bits_));
      bits_ &= bits_ - 1;
      return s_->slot_of(static_cast<std::uint32_t>(word_ * 64 + bit));
    }

   private:
    const StorageBase* s_ = nullptr;
    std::uint32_t pos_ = 0;
    std::size_t word_ = 0;
    std::uint64_t bits_ = 0;
  };
  Cursor cursor() const { return Cursor(this); }

 protected:
  // Appends bookkeeping for a new row; the derived class appends the value.
  std::uint32_t push_slot(Entity e, Tick tick) {
    const auto slot = static_cast<std::uint32_t>(entities_.size());
    if (!entities_.empty() && entities_.back().index > e.index) ordered_ = false;
    entities_.push_back(e);
    ticks_.push_back(ComponentTicks{tick, tick});
    set_slot(e.index, slot);
    const std::size_t word = e.index >> 6;
    if (word >= bits_.size()) bits_.resize(word + 1, 0);
    bits_[word] |= std::uint64_t{1} << (e.index & 63);
    return slot;
  }

  virtual void move_last_into(std::uint32_t slot) = 0;
  virtual void permute_data(const std::vector<std::uint32_t>& order) = 0;

 private:
  void set_slot(std::uint32_t index, std::uint32_t slot) {
    if (index >= sparse_.size()) {
      if (slot == kNoSlot) return;
      sparse_.resize(std::max<std::size_t>(index + 1, sparse_.size() * 2), kNoSlot);
    }
    sparse_[index] = slot;
  }

  std::string_view name_;
  std::vector<std::uint32_t> sparse_;  // row index -> dense slot
  std::vector<Entity> entities_;
  std::vector<ComponentTicks> ticks_;
  std::vector<std::uint64_t> bits_;
  bool ordered_ = true;
};

template <typename T>
class Storage final : public StorageBase {
 public:
  using StorageBase::StorageBase;

  // Inserts or replaces. Returns true when the value is new to the row.
  template <typename U>
  bool insert(Entity e, U&& value, Tick tick) {
    const std::uint32_t slot = slot_of(e.index);
    if (slot != kNoSlot) {
      data_[slot] = std::forward<U>(value);
      ticks_at(slot).changed = tick;
      return false;
    }
    data_.push_back(std::forward<U>(value));
    push_slot(e, tick);
    return true;
  }

  T* get(std::uint32_t index) {
    const std::uint32_t slot = slot_of(index);
    return slot == kNoSlot ? nullptr : &data_[slot];
  }
  const T* get(std::uint32_t index) const {
    const std::uint32_t slot = slot_of(index);
    return slot == kNoSlot ? nullptr : &data_[slot];
  }
  T& at_slot(std::uint32_t slot) { return data_[slot]; }
  const T& at_slot(std::uint32_t slot) const { return data_[slot]; }

  // Moves the value out and removes the row.
  bool take(std::uint32_t index, T& out) {
    const std::uint32_t slot = slot_of(index);
    if (slot == kNoSlot) return false;
    out = std::move(data_[slot]);
    remove(index);
    return true;
  }

 protected:
  void move_last_into(std::uint32_t slot) override {
    if (slot + 1 != data_.size()) data_[slot] = std::move(data_.back());
    data_.pop_back();
  }
  void permute_data(const std::vector<std::uint32_t>& order) override {
    std::vector<T> next;
    next.reserve(data_.size());
    for (std::uint32_t from : order) next.push_back(std::move(data_[from]));
    data_.swap(next);
  }

 private:
  std::vector<T> data_;
};

}  // namespace engine::ecs
