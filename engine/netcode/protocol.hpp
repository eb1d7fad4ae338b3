#pragma once
// The registry both ends build in the same order: channels and messages get kind numbers in
// registration order, and the ordered names make the fingerprint checked at connection.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/fatal.hpp"
#include "engine/base/type_id.hpp"
#include "engine/netcode/bytes.hpp"
#include "engine/netcode/entity_map.hpp"

namespace engine::netcode {

using ChannelId = std::uint16_t;
using MessageKind = std::uint16_t;
using Fingerprint = std::array<std::uint8_t, 32>;

// "BRINDLMR" read as a big-endian number.
inline constexpr std::uint64_t kProtocolId = 0x4252494E444C4D52ull;

enum class Side : std::uint8_t { Client, Server };
enum class Direction : std::uint8_t { ClientToServer, ServerToClient, Bidirectional };

constexpr bool may_send(Direction d, Side s) {
  return d == Direction::Bidirectional || (d == Direction::ClientToServer) == (s == Side::Client);
}
constexpr bool may_receive(Direction d, Side s) {
  return may_send(d, s == Side::Client ? Side::Server : Side::Client);
}

enum class ChannelMode : std::uint8_t {
  OrderedReliable,      // exactly once, in send order, resent after resend_rtt_factor x RTT
  UnorderedUnreliable,  // at most once, never resent
};

struct ChannelSettings {
  ChannelMode mode = ChannelMode::OrderedReliable;
  Direction direction = Direction::Bidirectional;
  // Weight when not everything queued fits in one send; effective priority is channel x message.
  float priority = 1.0f;
  float resend_rtt_factor = 1.5f;
};

// What the game supplies per message type. decode gets a reader bounded to exactly the payload;
// returning nullopt or leaving the reader failed drops the message. Bytes after the last field are
// ignored. map_entities, when set, replaces the sender's entities with ours after decoding.
template <typename T>
struct MessageCodec {
  std::function<void(const T&, Writer&)> encode;
  std::function<std::optional<T>(Reader&)> decode;
  std::function<void(T&, EntityMap&)> map_entities = nullptr;
};

class MessageQueueBase {
 public:
  virtual ~MessageQueueBase() = default;
  virtual std::size_t size() const = 0;
  virtual void clear() = 0;
  // Wire bytes of the messages it holds, which is what a receive cap counts.
  std::size_t bytes() const { return bytes_; }

 protected:
  std::size_t bytes_ = 0;
};

template <typename T>
class MessageQueue final : public MessageQueueBase {
 public:
  std::size_t size() const override { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() override {
    items_.clear();
    sizes_.clear();
    bytes_ = 0;
  }
  void push(T value, std::size_t wire_bytes) {
    items_.push_back(std::move(value));
    sizes_.push_back(wire_bytes);
    bytes_ += wire_bytes;
  }
  // The oldest message and the bytes it arrived in; the queue must not be empty.
  std::pair<T, std::size_t> pop() {
    std::pair<T, std::size_t> out{std::move(items_.front()), sizes_.front()};
    items_.pop_front();
    sizes_.pop_front();
    bytes_ -= out.second;
    return out;
  }

 private:
  std::deque<T> items_;
  std::deque<std::size_t> sizes_;
};

struct ChannelEntry {
  std::string name;
  ChannelSettings settings;
  TypeId type = 0;
};

struct MessageEntry {
  std::string name;
  Direction direction = Direction::Bidirectional;
  TypeId type = 0;
  std::function<void(const void* message, Writer&)> encode;
  // Decodes, maps entities and appends to the queue with its wire size; false when the payload is
  // malformed.
  std::function<bool(Reader&, EntityMap&, MessageQueueBase&, std::size_t wire_bytes)> decode_into;
  std::function<std::unique_ptr<MessageQueueBase>()> make_queue;
};

class Protocol {
 public:
  template <typename C>
  ChannelId add_channel(ChannelSettings settings, std::string name = std::string(type_name<C>())) {
    check_open(name);
    const TypeId t = type_id<C>();
    ENGINE_CHECK(!channel_index_.contains(t), "net: channel registered twice: " + name);
    ENGINE_CHECK(channels_.size() < 0xFFFF, "net: too many channels");
    const auto id = static_cast<ChannelId>(channels_.size());
    channels_.push_back({std::move(name), settings, t});
    channel_index_.emplace(t, id);
    return id;
  }

  template <typename T>
  MessageKind add_message(Direction direction, MessageCodec<T> codec, std::string name = std::string(type_name<T>())) {
    check_open(name);
    ENGINE_CHECK(codec.encode && codec.decode, "net: message without encoder or decoder: " + name);
    const TypeId t = type_id<T>();
    ENGINE_CHECK(!message_index_.contains(t), "net: message registered twice: " + name);
    ENGINE_CHECK(messages_.size() < 0xFFFF, "net: too many messages");
    const auto kind = static_cast<MessageKind>(messages_.size());
    MessageEntry e;
    e.name = std::move(name);
    e.direction = direction;
    e.type = t;
    e.encode = [enc = codec.encode](const void* m, Writer& w) { enc(*static_cast<const T*>(m), w); };
    e.decode_into = [dec = codec.decode, map = codec.map_entities](Reader& r, EntityMap& entities,
                                                                   MessageQueueBase& q, std::size_t wire_bytes) {
      std::optional<T> value = dec(r);
      if (!value || !r.ok()) return false;
      if (map) map(*value, entities);
      static_cast<MessageQueue<T>&>(q).push(std::move(*value), wire_bytes);
      return true;
    };
    e.make_queue = [] { return std::make_unique<MessageQueue<T>>(); };
    messages_.push_back(std::move(e));
    message_index_.emplace(t, kind);
    return kind;
  }

  // A registration above the message layer (a replicated component and its rules) that both ends
  // must make alike; entries count in the fingerprint in order.
  void add_fingerprint_entry(std::string entry) {
    check_open(entry);
    fingerprint_entries_.push_back(std::move(entry));
  }

  // Seals the registry and computes the fingerprint; registering afterwards is a broken invariant.
  void finish();
  bool finished() const { return finished_; }
  const Fingerprint& fingerprint() const {
    ENGINE_CHECK(finished_, "net: fingerprint of an unfinished protocol");
    return fingerprint_;
  }

  template <typename C>
  ChannelId channel_of() const {
    const auto it = channel_index_.find(type_id<C>());
    ENGINE_CHECK(it != channel_index_.end(), std::string("net: channel not registered: ") +
                                                 std::string(type_name<C>()));
    return it->second;
  }
  template <typename T>
  std::optional<MessageKind> find_kind() const {
    const auto it = message_index_.find(type_id<T>());
    if (it == message_index_.end()) return std::nullopt;
    return it->second;
  }
  template <typename T>
  MessageKind kind_of() const {
    const auto k = find_kind<T>();
    ENGINE_CHECK(k.has_value(), std::string("net: message not registered: ") + std::string(type_name<T>()));
    return *k;
  }

  std::size_t channel_count() const { return channels_.size(); }
  std::size_t message_count() const { return messages_.size(); }
  const ChannelEntry& channel(ChannelId id) const { return channels_.at(id); }
  const MessageEntry& message(MessageKind kind) const { return messages_.at(kind); }

 private:
  void check_open(const std::string& name) const {
    ENGINE_CHECK(!finished_, "net: registration after the protocol was finished: " + name);
  }

  std::vector<ChannelEntry> channels_;
  std::vector<MessageEntry> messages_;
  std::unordered_map<TypeId, ChannelId> channel_index_;
  std::unordered_map<TypeId, MessageKind> message_index_;
  std::vector<std::string> fingerprint_entries_;
  bool finished_ = false;
  Fingerprint fingerprint_{};
};

}  // namespace engine::netcode
