#pragma once
// Change detection: every stored component and resource carries the tick it was added and last changed.
#include <cstdint>
#include <utility>
#include <vector>

namespace engine::ecs {

using Tick = std::uint64_t;  // 64-bit: never wraps

struct ComponentTicks {
  Tick added = 0;
  Tick changed = 0;

  bool is_added(Tick last_run) const { return added > last_run; }
  bool is_changed(Tick last_run) const { return changed > last_run; }
};

class StorageBase;

// The rows of one storage written since a tick, oldest first, so a Changed reader can visit those rows
// instead of every row. Off until the first such reader appears; entry ticks never decrease (a late
// write with an older tick is entered at the newest tick, which a reader checks against the row).
class ChangeLog {
 public:
  struct Entry {
    std::uint32_t index;
    Tick tick;
  };

  explicit ChangeLog(const StorageBase* owner) : owner_(owner) {}

  bool on() const { return on_; }
  // Readers whose last run is at or after this tick may rely on the log.
  Tick start() const { return start_; }
  void switch_on(Tick now) {
    if (on_) return;
    on_ = true;
    start_ = now;
  }
  void note(std::uint32_t index, Tick tick) {
    if (!on_) return;
    if (!entries_.empty() && entries_.back().tick > tick) tick = entries_.back().tick;
    entries_.push_back(Entry{index, tick});
    if (entries_.size() > limit_) compact();
  }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  // Keeps each live row's latest entry once the log outgrows its storage.
  void compact();

  const StorageBase* owner_;
  std::vector<Entry> entries_;
  std::vector<std::uint64_t> seen_;  // scratch for compact()
  std::size_t limit_ = 64;
  Tick start_ = 0;
  bool on_ = false;
};

// Read-only access that can still ask whether the value changed since the reader last ran.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(const T* value, const ComponentTicks* ticks, Tick last_run)
      : value_(value), ticks_(ticks), last_run_(last_run) {}

  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_; }
  const T& get() const { return *value_; }
  operator const T&() const { return *value_; }  // NOLINT: reads like the value
  explicit operator bool() const { return value_ != nullptr; }

  bool is_added() const { return ticks_->is_added(last_run_); }
  bool is_changed() const { return ticks_->is_changed(last_run_); }
  Tick last_changed() const { return ticks_->changed; }

 private:
  const T* value_ = nullptr;
  const ComponentTicks* ticks_ = nullptr;
  Tick last_run_ = 0;
};

// Mutable access. Writing through it (->, *, get_mut) marks the value changed; read() never does.
template <typename T>
class Mut {
 public:
  Mut() = default;
  Mut(T* value, ComponentTicks* ticks, Tick last_run, Tick this_run, ChangeLog* log = nullptr,
      std::uint32_t index = 0)
      : value_(value), ticks_(ticks), log_(log), index_(index), last_run_(last_run), this_run_(this_run) {}

  T* operator->() {
    mark();
    return value_;
  }
  T& operator*() {
    mark();
    return *value_;
  }
  T& get_mut() {
    mark();
    return *value_;
  }
  const T* operator->() const { return value_; }
  const T& operator*() const { return *value_; }
  const T& read() const { return *value_; }
  operator const T&() const { return *value_; }  // NOLINT: reads like the value
  explicit operator bool() const { return value_ != nullptr; }

  Mut& operator=(const T& v) {
    mark();
    *value_ = v;
    return *this;
  }
  Mut& operator=(T&& v) {
    mark();
    *value_ = std::move(v);
    return *this;
  }

  // Writes only when the new value differs; returns whether it wrote.
  template <typename U = T>
  bool set_if_neq(U&& v) {
    if (*value_ == v) return false;
    mark();
    *value_ = std::forward<U>(v);
    return true;
  }
  void set_changed() { mark(); }
  // Write access that leaves the change mark alone.
  T& bypass_change_detection() { return *value_; }

  bool is_added() const { return ticks_->is_added(last_run_); }
  bool is_changed() const { return ticks_->is_changed(last_run_); }
  Tick last_changed() const { return ticks_->changed; }

 private:
  void mark() {
    if (log_ && ticks_->changed != this_run_) log_->note(index_, this_run_);
    ticks_->changed = this_run_;
  }

  T* value_ = nullptr;
  ComponentTicks* ticks_ = nullptr;
  ChangeLog* log_ = nullptr;  // set only while a Changed reader watches the storage
  std::uint32_t index_ = 0;
  Tick last_run_ = 0;
  Tick this_run_ = 0;
};

}  // namespace engine::ecs
