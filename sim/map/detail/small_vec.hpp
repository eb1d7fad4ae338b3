#pragma once
// A short list kept inline; the few long ones (a query far from any tile) go to the heap.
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
  std::size_t size() const { return size_; }

 private:
  std::array<T, N> inline_{};
  std::vector<T> heap_;
  std::size_t size_ = 0;
};

}  // namespace brindlemar::sim::map_detail
