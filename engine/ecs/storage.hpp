#pragma once
// Sparse-set component storage. Lookups by entity row are one array read; iteration is in ascending entity
// order, either straight over the dense arrays (when they are in order) or through a bitset of rows.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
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
  explicit StorageBase(std::string_view name) : name_(name), log_(this) {}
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
    bump_layout();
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
    bump_layout();
  }

  bool ordered() const { return ordered_; }
  // Also counts every change of shape into `counter` (the world's), so a walk can tell cheaply that
  // slots moved under it.
  void count_shape_changes_in(std::uint64_t* counter) { shape_counter_ = counter; }

  // True when both storages hold the same entities in the same slots, so a walk over one reads the
  // other at the same slot. Remembers its last few answers until either storage changes shape.
  bool same_rows(const StorageBase& other) {
    if (&other == this) return true;
    if (other.size() != size()) return false;
    for (const auto& m : memo_)
      if (m.other == &other && m.mine == layout_ && m.theirs == other.layout_) return m.same;
    const bool same =
        entities_.empty() || std::memcmp(entities_.data(), other.entities_.data(), entities_.size() * sizeof(Entity)) == 0;
    memo_[memo_next_] = Memo{&other, layout_, other.layout_, same};
    memo_next_ = (memo_next_ + 1) % memo_.size();
    return same;
  }

  // ---- change log, for Changed readers ----
  ChangeLog* change_log() { return log_.on() ? &log_ : nullptr; }
  const ChangeLog& log() const { return log_; }
  void watch_changes(Tick now) { log_.switch_on(now); }
  void note_changed(std::uint32_t index, Tick tick) { log_.note(index, tick); }

  // The rows changed (or added, when `added`) after last_run, ascending, from the log; false when the
  // log cannot tell or a walk over every row would be about as quick.
  bool rows_changed_since(Tick last_run, bool added, std::vector<std::uint32_t>& out) const {
    if (!log_.on() || last_run < log_.start()) return false;
    const auto& entries = log_.entries();
    const auto first = std::partition_point(entries.begin(), entries.end(),
                                            [&](const ChangeLog::Entry& en) { return en.tick <= last_run; });
    if (static_cast<std::size_t>(entries.end() - first) > size() / 4) return false;
    out.clear();
    for (auto it = first; it != entries.end(); ++it) {
      const std::uint32_t slot = slot_of(it->index);
      if (slot == kNoSlot) continue;
      const ComponentTicks& t = ticks_[slot];
      if (added ? t.is_added(last_run) : t.is_changed(last_run)) out.push_back(it->index);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return true;
  }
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
    bump_layout();
    log_.note(e.index, tick);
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
  void bump_layout() {
    ++layout_;
    if (shape_counter_) ++*shape_counter_;
  }

  std::uint64_t layout_ = 0;  // bumped whenever a slot changes hands
  std::uint64_t* shape_counter_ = nullptr;
  struct Memo {
    const StorageBase* other = nullptr;
    std::uint64_t mine = 0, theirs = 0;
    bool same = false;
  };
  std::array<Memo, 4> memo_{};
  std::size_t memo_next_ = 0;
  ChangeLog log_;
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
      if (ticks_at(slot).changed != tick) note_changed(e.index, tick);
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
  // `index` is the row's entity index, for the change log.
  Mut<T> mut_at(std::uint32_t slot, std::uint32_t index, Tick last_run, Tick this_run) {
    return Mut<T>(&data_[slot], &ticks_at(slot), last_run, this_run, change_log(), index);
  }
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
