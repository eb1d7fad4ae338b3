#pragma once
// A short list kept inline; the few long ones (a query far from any tile) go to the heap.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace brindlemar::sim::map_detail {

template <typename T, std::size_t N>
class SmallVec {
 public:
  void push_back(const T& value) {
    if (size_ < N) {
      inline_[size_] = value;
    } else {
      if (heap_.empty()) heap_.assign(inline_.begin(), inline_.end());
      heap_.push_back(value);
    }
    ++size_;
  }
  std::span<const T> view() const {
    return size_ <= N ? std::span<const T>(inline_.data(), size_) : std::span<const T>(heap_);
  }
  std::span<T> items() { return size_ <= N ? std::span<T>(inline_.data(), size_) : std::span<T>(heap_); }
  std::size_t size() const { return size_; }
  // Keeps the first n items.
  void truncate(std::size_t n) {
    if (n >= size_) return;
    if (size_ > N) {
      heap_.resize(n);
      if (n <= N) {
        std::copy(heap_.begin(), heap_.end(), inline_.begin());
        heap_.clear();
      }
    }
    size_ = n;
  }

 private:
  std::array<T, N> inline_{};
  std::vector<T> heap_;
  std::size_t size_ = 0;
};

}  // namespace brindlemar::sim::map_detail
