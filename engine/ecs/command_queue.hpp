#pragma once
// A FIFO of deferred world operations, stored in chunks so commands never move once queued.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine::ecs {

class World;

class CommandQueue {
 public:
  CommandQueue() = default;
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;
  CommandQueue(CommandQueue&& o) noexcept { swap(o); }
  CommandQueue& operator=(CommandQueue&& o) noexcept {
    if (this != &o) {
      clear();
      swap(o);
    }
    return *this;
  }
  ~CommandQueue() { clear(); }

  // F: void(World&)
  template <typename F>
  void push(F&& fn) {
    using Fn = std::decay_t<F>;
    static_assert(alignof(Fn) <= alignof(std::max_align_t));
    void* mem = allocate(sizeof(Node) + sizeof(Fn));
    auto* node = new (mem) Node{};
    node->run = [](void* payload, World* world) {
      auto* f = static_cast<Fn*>(payload);
      if (world) (*f)(*world);
      f->~Fn();
    };
    new (node->payload()) Fn(std::forward<F>(fn));
    if (tail_) tail_->next = node; else head_ = node;
    tail_ = node;
    ++count_;
  }

  bool empty() const { return head_ == nullptr; }
  std::size_t size() const { return count_; }

  // Runs every command in order. Commands queued while applying (into this queue) run too.
  void apply(World& world) {
    while (head_) {
      Node* node = head_;
      head_ = nullptr;
      tail_ = nullptr;
      count_ = 0;
      auto chunks = std::move(chunks_);
      chunks_.clear();
      used_ = kChunk;
      while (node) {
        Node* next = node->next;
        node->run(node->payload(), &world);
        node = next;
      }
    }
  }

  // Drops every command without running it.
  void clear() {
    Node* node = head_;
    while (node) {
      Node* next = node->next;
      node->run(node->payload(), nullptr);
      node = next;
    }
    head_ = tail_ = nullptr;
    count_ = 0;
    chunks_.clear();
    used_ = kChunk;
  }

 private:
  struct alignas(std::max_align_t) Node {
    void (*run)(void*, World*) = nullptr;
    Node* next = nullptr;
    void* payload() { return reinterpret_cast<std::byte*>(this) + sizeof(Node); }
  };
  static constexpr std::size_t kChunk = 8192;

  struct Chunk {
    std::unique_ptr<std::byte[]> bytes;
  };

  void* allocate(std::size_t size) {
    // operator new[] already aligns to the largest fundamental alignment.
    constexpr std::size_t align = alignof(std::max_align_t);
    size = (size + align - 1) / align * align;
    if (size > kChunk) {
      chunks_.push_back(Chunk{std::make_unique_for_overwrite<std::byte[]>(size)});
      return chunks_.back().bytes.get();
    }
    if (used_ + size > kChunk) {
      chunks_.push_back(Chunk{std::make_unique_for_overwrite<std::byte[]>(kChunk)});
      current_ = chunks_.back().bytes.get();
      used_ = 0;
    }
    void* p = current_ + used_;
    used_ += size;
    return p;
  }

  void swap(CommandQueue& o) noexcept {
    std::swap(head_, o.head_);
    std::swap(tail_, o.tail_);
    std::swap(count_, o.count_);
    std::swap(chunks_, o.chunks_);
    std::swap(current_, o.current_);
    std::swap(used_, o.used_);
  }

  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  std::size_t count_ = 0;
  std::vector<Chunk> chunks_;
  std::byte* current_ = nullptr;
  std::size_t used_ = kChunk;
};

}  // namespace engine::ecs
