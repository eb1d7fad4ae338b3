#pragma once
// Buffered messages. Any number of writers; each reader keeps its own cursor and sees every message
// once, in written order. A message lives until two message updates have passed after it was written.
#include <cstdint>
#include <deque>
#include <utility>

namespace engine::ecs {

template <typename T>
class Messages;

// A reader's position in one message buffer.
struct MessageCursor {
  std::uint64_t next = 0;  // sequence number of the next unread message
};

template <typename T>
class Messages {
 public:
  struct Entry {
    std::uint64_t seq;
    std::uint64_t update;
    T value;
  };

  void write(T value) { entries_.push_back(Entry{next_seq_++, updates_, std::move(value)}); }

  // Retires what is older than the previous update.
  void update() {
    ++updates_;
    while (!entries_.empty() && entries_.front().update + 2 <= updates_) entries_.pop_front();
  }

  // Drops every message, read or not.
  void clear() { entries_.clear(); }

  std::uint64_t next_seq() const { return next_seq_; }
  std::uint64_t oldest_seq() const { return entries_.empty() ? next_seq_ : entries_.front().seq; }
  std::size_t len() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Messages from `from` (a sequence number) to the newest.
  class Range {
   public:
    using Iter = typename std::deque<Entry>::const_iterator;
    class iterator {
     public:
      explicit iterator(Iter it) : it_(it) {}
      const T& operator*() const { return it_->value; }
      const T* operator->() const { return &it_->value; }
      iterator& operator++() {
        ++it_;
        return *this;
      }
      bool operator==(const iterator& o) const { return it_ == o.it_; }
      std::uint64_t seq() const { return it_->seq; }

     private:
      Iter it_;
    };
    Range(Iter b, Iter e) : b_(b), e_(e) {}
    iterator begin() const { return iterator(b_); }
    iterator end() const { return iterator(e_); }
    std::size_t size() const { return static_cast<std::size_t>(e_ - b_); }
    bool empty() const { return b_ == e_; }

   private:
    Iter b_, e_;
  };

  Range since(std::uint64_t from) const {
    const std::uint64_t oldest = oldest_seq();
    const std::uint64_t start = from < oldest ? oldest : from;
    const auto offset = static_cast<std::ptrdiff_t>(start - oldest);
    auto b = entries_.begin() + std::min<std::ptrdiff_t>(offset, static_cast<std::ptrdiff_t>(entries_.size()));
    return Range(b, entries_.end());
  }

  // Reads everything after the cursor and moves the cursor past it.
  Range read(MessageCursor& cursor) const {
    Range r = since(cursor.next);
    cursor.next = next_seq_;
    return r;
  }
  std::size_t unread(const MessageCursor& cursor) const { return since(cursor.next).size(); }
  void mark_read(MessageCursor& cursor) const { cursor.next = next_seq_; }

 private:
  std::deque<Entry> entries_;
  std::uint64_t next_seq_ = 0;
  std::uint64_t updates_ = 0;
};

}  // namespace engine::ecs
