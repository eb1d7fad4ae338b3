#include "engine/netcode/buffer_pool.hpp"

namespace engine::netcode {

PooledBuffer& PooledBuffer::operator=(PooledBuffer&& o) noexcept {
  if (this != &o) {
    release();
    buffer_ = o.buffer_;
    pool_ = o.pool_;
    o.buffer_ = nullptr;
  }
  return *this;
}

void PooledBuffer::release() {
  if (buffer_) pool_->give_back(buffer_);
  buffer_ = nullptr;
}

BufferPool::BufferPool(BufferPoolConfig config) : config_(config) {
  for (std::size_t i = 0; i < config_.preallocated; ++i) {
    free_.push_back(std::make_unique<PacketBuffer>());
    ++allocations_;
  }
}

PooledBuffer BufferPool::acquire() {
  PacketBuffer* b;
  if (free_.empty()) {
    b = new PacketBuffer;
    ++allocations_;
  } else {
    b = free_.back().release();
    free_.pop_back();
  }
  b->size = 0;
  return PooledBuffer(b, this);
}

void BufferPool::give_back(PacketBuffer* buffer) {
  if (free_.size() < config_.max_kept) {
    free_.emplace_back(buffer);
  } else {
    delete buffer;
  }
}

}  // namespace engine::netcode
