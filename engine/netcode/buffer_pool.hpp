#pragma once
// Fixed-size datagram buffers, recycled so steady traffic allocates nothing.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace engine::netcode {

inline constexpr std::size_t kBufferBytes = 1472;

struct BufferPoolConfig {
  std::size_t max_kept = 64;
  std::size_t preallocated = 1;
};

struct PacketBuffer {
  std::array<std::uint8_t, kBufferBytes> data;
  std::size_t size = 0;

  std::span<std::uint8_t> bytes() { return {data.data(), size}; }
  std::span<const std::uint8_t> bytes() const { return {data.data(), size}; }
};

class BufferPool;

// Owns one buffer and gives it back to its pool when destroyed.
class PooledBuffer {
 public:
  PooledBuffer() = default;
  PooledBuffer(PacketBuffer* buffer, BufferPool* pool) : buffer_(buffer), pool_(pool) {}
  PooledBuffer(PooledBuffer&& o) noexcept : buffer_(o.buffer_), pool_(o.pool_) { o.buffer_ = nullptr; }
  PooledBuffer& operator=(PooledBuffer&& o) noexcept;
  PooledBuffer(const PooledBuffer&) = delete;
  PooledBuffer& operator=(const PooledBuffer&) = delete;
  ~PooledBuffer() { release(); }

  PacketBuffer& operator*() const { return *buffer_; }
  PacketBuffer* operator->() const { return buffer_; }
  explicit operator bool() const { return buffer_ != nullptr; }

 private:
  void release();
  PacketBuffer* buffer_ = nullptr;
  BufferPool* pool_ = nullptr;
};

class BufferPool {
 public:
  explicit BufferPool(BufferPoolConfig config = {});
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  PooledBuffer acquire();
  std::size_t kept() const { return free_.size(); }
  std::size_t allocations() const { return allocations_; }

 private:
  friend class PooledBuffer;
  void give_back(PacketBuffer* buffer);

  BufferPoolConfig config_;
  std::vector<std::unique_ptr<PacketBuffer>> free_;
  std::size_t allocations_ = 0;
};

}  // namespace engine::netcode
