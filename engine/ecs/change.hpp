#pragma once
// Change detection: every stored component and resource carries the tick it was added and last changed.
#include <cstdint>
#include <utility>

namespace engine::ecs {

using Tick = std::uint64_t;  // 64-bit: never wraps

struct ComponentTicks {
  Tick added = 0;
  Tick changed = 0;

  bool is_added(Tick last_run) const { return added > last_run; }
  bool is_changed(Tick last_run) const { return changed > last_run; }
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
  Mut(T* value, ComponentTicks* ticks, Tick last_run, Tick this_run)
      : value_(value), ticks_(ticks), last_run_(last_run), this_run_(this_run) {}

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
  void mark() { ticks_->changed = this_run_; }

  T* value_ = nullptr;
  ComponentTicks* ticks_ = nullptr;
  Tick last_run_ = 0;
  Tick this_run_ = 0;
};

}  // namespace engine::ecs
