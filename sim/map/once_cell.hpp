#pragma once
// A value filled at most once and then read without locking. Copies share the filled value,
// so a copied grid keeps what its caches already hold.
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace brindlemar::sim {

template <typename T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell& other) : value_(other.shared()) {
    ptr_.store(value_.get(), std::memory_order_release);
  }
  OnceCell& operator=(const OnceCell& other) {
    if (this != &other) publish(other.shared());
    return *this;
  }
  ~OnceCell() = default;

  // Null until filled.
  const T* get() const noexcept { return ptr_.load(std::memory_order_acquire); }

  // The first caller builds the value; callers arriving meanwhile wait for it.
  template <typename Make>
  const T& get_or_init(Make&& make) const {
    if (const T* p = get()) [[likely]]
      return *p;
    std::lock_guard lock(mutex_);
    if (!value_) {
      value_ = std::make_shared<const T>(std::forward<Make>(make)());
      ptr_.store(value_.get(), std::memory_order_release);
    }
    return *value_;
  }

  // Fills an empty cell with a value built elsewhere; false when it already held one.
  bool set(std::shared_ptr<const T> value) const {
    std::lock_guard lock(mutex_);
    if (value_ || !value) return false;
    value_ = std::move(value);
    ptr_.store(value_.get(), std::memory_order_release);
    return true;
  }

  std::shared_ptr<const T> shared() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // Only for the owner of a grid under construction; other copies keep their reference.
  void reset() { publish(nullptr); }

 private:
  void publish(std::shared_ptr<const T> value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
    ptr_.store(value_.get(), std::memory_order_release);
  }

  mutable std::mutex mutex_;
  mutable std::shared_ptr<const T> value_;
  mutable std::atomic<const T*> ptr_{nullptr};
};

}  // namespace brindlemar::sim
