#pragma once
// What the app registers with the networking plugins, beside the channels it adds to the Protocol
// resource: its messages (so each link entity gets a typed receiver) and its replicated components
// (codec, prediction, interpolation). Both ends register the same things in the same order; the
// component list counts in the protocol fingerprint.
//
//   register_message<JoinRefused>(app, Direction::ServerToClient, join_refused_codec());
//   replicate_component<Power>(app, power_codec()).predict().rollback_check(power_should_rollback);
//   replicate_component<NetPose>(app, net_pose_codec()).interpolate(NetPose::lerp);
#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/base/type_id.hpp"
#include "engine/netcode/interpolation.hpp"
#include "engine/netcode/link.hpp"
#include "engine/netcode/link_entity.hpp"
#include "engine/netcode/markers.hpp"
#include "engine/netcode/prediction.hpp"
#include "engine/netcode/protocol.hpp"

namespace engine::netcode {

// What happens to a received message besides the link's typed receiver.
enum class LocalCopy : std::uint8_t {
  None,
  // T is also registered as a local message of the app (buffered Messages<T>), for the app to
  // re-emit what it accepts; received messages still go to the link's MessageReceiver<T>.
  Registered,
  // T is also a local message, and every received one is written there instead of the receiver.
  Forwarded,
};

struct MessageHooks {
  MessageKind kind = 0;
  Direction direction = Direction::Bidirectional;
  LocalCopy local = LocalCopy::None;
  void (*attach)(ecs::World&, ecs::Entity) = nullptr;
  void (*pump)(ecs::World&, ecs::Entity, Link&, LocalCopy) = nullptr;
  bool read = true;  // false: this app has no reader, and its links drop what arrives unread
};

struct ApplyContext {
  NetTick tick = 0;                      // server tick of the batch
  std::optional<NetTick> previous_tick;  // server tick of the batch before it on this link
};

enum class PredictionCheck : std::uint8_t { Match, Missing, Mismatch };

// A replicated component, type-erased. Bulk operations walk every entity concerned.
class ComponentOps {
 public:
  virtual ~ComponentOps() = default;

  // Server.
  virtual bool present(const ecs::World& world, ecs::Entity e) const = 0;
  virtual void encode(const ecs::World& world, ecs::Entity e, Writer& out) const = 0;

  // Client: decodes one payload, maps its entity references and applies it to `e` as the entity's
  // role asks. False when the payload is malformed; nothing is written then.
  virtual bool apply(ecs::World& world, ecs::Entity e, Reader& in, EntityMap& map,
                     const ApplyContext& context) const = 0;
  virtual void remove(ecs::World& world, ecs::Entity e) const = 0;

  // Prediction, over Predicted entities that are not RollbackExcluded.
  virtual void record(ecs::World& world, NetTick tick) const = 0;
  virtual PredictionCheck check(ecs::World& world, NetTick confirmed) const = 0;
  // Confirmed values back; histories keep nothing after `confirmed`.
  virtual void restore(ecs::World& world, NetTick confirmed) const = 0;
  // Confirmed values back; histories emptied.
  virtual void snap(ecs::World& world) const = 0;
  virtual void clear_histories(ecs::World& world) const = 0;
  // The values on RollbackExcluded entities, and how to put them back.
  virtual std::function<void(ecs::World&)> save_excluded(ecs::World& world) const = 0;

  // Snapshot interpolation on Interpolated entities, at (fractional) server tick `at`.
  virtual void interpolate(ecs::World& world, double at) const = 0;

  std::string name;
  bool predicted = false;
  bool interpolated = false;
};

template <typename C>
class TypedComponentOps final : public ComponentOps {
 public:
  explicit TypedComponentOps(MessageCodec<C> codec) : codec_(std::move(codec)) {}

  std::function<bool(const C&, const C&)> should_rollback;
  std::function<C(const C&, const C&, float)> lerp;

  bool present(const ecs::World& w, ecs::Entity e) const override { return w.has<C>(e); }
  void encode(const ecs::World& w, ecs::Entity e, Writer& out) const override { codec_.encode(*w.get<C>(e), out); }

  bool apply(ecs::World& w, ecs::Entity e, Reader& in, EntityMap& map, const ApplyContext& ctx) const override {
    std::optional<C> value = codec_.decode(in);
    if (!value || !in.ok()) return false;
    if (codec_.map_entities) codec_.map_entities(*value, map);
    if (predicted && w.has<Predicted>(e)) {
      w.insert(e, Confirmed<C>{*value, ctx.tick});
      if (w.exists(e) && !w.has<PredictionHistory<C>>(e)) w.insert(e, PredictionHistory<C>{});
      // The first value, and every value of an excluded entity, is taken as it comes.
      if (w.exists(e) && (!w.has<C>(e) || w.has<RollbackExcluded>(e))) w.insert(e, std::move(*value));
      return true;
    }
    if (interpolated && w.has<Interpolated>(e)) {
      if (!w.has<InterpolationBuffer<C>>(e)) w.insert(e, InterpolationBuffer<C>{});
      if (auto buffer = w.get_mut<InterpolationBuffer<C>>(e))
        buffer.bypass_change_detection().push(ctx.tick, *value, ctx.previous_tick);
      if (w.exists(e) && !w.has<C>(e)) w.insert(e, std::move(*value));
      return true;
    }
    w.insert(e, std::move(*value));
    return true;
  }

  void remove(ecs::World& w, ecs::Entity e) const override {
    w.remove<C>(e);
    w.remove<Confirmed<C>>(e);
    w.remove<PredictionHistory<C>>(e);
    w.remove<InterpolationBuffer<C>>(e);
  }

  void record(ecs::World& w, NetTick tick) const override {
    if (!predicted) return;
    for (auto [value, history] : predicted_query<const C&, PredictionHistory<C>&>(w))
      history.bypass_change_detection().record(tick, value);
  }

  PredictionCheck check(ecs::World& w, NetTick confirmed) const override {
    if (!predicted) return PredictionCheck::Match;
    PredictionCheck worst = PredictionCheck::Match;
    for (auto [confirmed_value, history] : predicted_query<const Confirmed<C>&, const PredictionHistory<C>&>(w)) {
      const C* predicted_value = history.at(confirmed);
      if (!predicted_value) {
        worst = PredictionCheck::Missing;
      } else if (should_rollback(confirmed_value.value, *predicted_value)) {
        return PredictionCheck::Mismatch;
      }
    }
    return worst;
  }

  void restore(ecs::World& w, NetTick confirmed) const override {
    if (!predicted) return;
    for (auto [value, confirmed_value, history] :
         predicted_query<C&, const Confirmed<C>&, PredictionHistory<C>&>(w)) {
      value = confirmed_value.value;
      auto& h = history.bypass_change_detection();
      h.truncate_after(confirmed);
      h.record(confirmed, confirmed_value.value);
    }
  }

  void snap(ecs::World& w) const override {
    if (!predicted) return;
    for (auto [value, confirmed_value, history] :
         predicted_query<C&, const Confirmed<C>&, PredictionHistory<C>&>(w)) {
      value = confirmed_value.value;
      history.bypass_change_detection().clear();
    }
  }

  void clear_histories(ecs::World& w) const override {
    if (!predicted) return;
    for (auto history : ecs::query<PredictionHistory<C>&>(w)) history.bypass_change_detection().clear();
  }

  std::function<void(ecs::World&)> save_excluded(ecs::World& w) const override {
    std::vector<std::pair<ecs::Entity, C>> saved;
    for (auto [e, value] : ecs::query<ecs::Entity, const C&, ecs::With<RollbackExcluded>>(w)) saved.emplace_back(e, value);
    return [saved = std::move(saved)](ecs::World& world) {
      for (const auto& [e, value] : saved) {
        if (!world.exists(e)) continue;
        if (auto current = world.get_mut<C>(e)) {
          detail::write_value(current, value);
        } else {
          world.insert(e, value);
        }
      }
    };
  }

  void interpolate(ecs::World& w, double at) const override {
    if (!interpolated) return;
    for (auto [value, buffer] : ecs::query<C&, InterpolationBuffer<C>&, ecs::With<Interpolated>>(w)) {
      if (auto shown = buffer.bypass_change_detection().sample(at, lerp)) detail::write_value(value, *shown);
    }
  }

 private:
  template <typename... Items>
  static auto predicted_query(ecs::World& w) {
    return ecs::query<Items..., ecs::With<Predicted>, ecs::Without<RollbackExcluded>>(w);
  }

  MessageCodec<C> codec_;
};

// The app's registrations as the plugins use them.
struct NetRegistry {
  std::vector<MessageHooks> messages;
  std::vector<std::unique_ptr<ComponentOps>> components;  // index = position on the wire
  std::vector<TypeId> component_types;
};

namespace detail {
void warn_receiver_full(std::string_view type, ecs::Entity link, std::uint64_t dropped, std::size_t messages,
                        std::size_t bytes);

template <typename T>
void attach_receiver(ecs::World& w, ecs::Entity e) {
  w.insert_if_new(e, MessageReceiver<T>{});
}

template <typename T>
void pump_messages(ecs::World& w, ecs::Entity e, Link& link, LocalCopy local) {
  if (local == LocalCopy::Forwarded) {
    link.drain<T>([&](T& m) { w.write_message(std::move(m)); });
    return;
  }
  if (link.pending<T>() == 0) return;
  if (!w.has<MessageReceiver<T>>(e)) w.insert(e, MessageReceiver<T>{});
  auto receiver = w.get_mut<MessageReceiver<T>>(e);
  if (!receiver) return;
  const std::uint64_t dropped = receiver->dropped;
  link.drain_sized<T>([&](T& m, std::size_t bytes) { receiver->push(std::move(m), bytes); });
  // Once per frame that drops, so a receiver nobody reads says so without flooding the log.
  if (receiver->dropped != dropped)
    warn_receiver_full(type_name<T>(), e, receiver->dropped - dropped, receiver->size(), receiver->bytes());
}

NetRegistry& registry_of(app::App& app);
Protocol& protocol_of(app::App& app);
void set_message_read(app::App& app, MessageKind kind, std::string_view name, bool read);
}  // namespace detail

// Registers a message of the app; see LocalCopy.
template <typename T>
MessageKind register_message(app::App& app, Direction direction, MessageCodec<T> codec,
                             LocalCopy local = LocalCopy::None, std::string name = std::string(type_name<T>())) {
  Protocol& protocol = detail::protocol_of(app);
  if (local != LocalCopy::None) app.add_message<T>();
  const MessageKind kind = protocol.add_message<T>(direction, std::move(codec), std::move(name));
  detail::registry_of(app).messages.push_back(
      MessageHooks{kind, direction, local, &detail::attach_receiver<T>, &detail::pump_messages<T>});
  return kind;
}

// This app reads no T (registered with register_message): its links drop what arrives of T unread,
// counted as Drop::Unread, and get no receiver for it. Takes effect for links made afterwards.
template <typename T>
void ignore_message(app::App& app) {
  detail::set_message_read(app, detail::protocol_of(app).kind_of<T>(), type_name<T>(), false);
}
// A plugin added later reads T after all.
template <typename T>
void read_message(app::App& app) {
  detail::set_message_read(app, detail::protocol_of(app).kind_of<T>(), type_name<T>(), true);
}

template <typename C>
class ComponentRegistration {
 public:
  explicit ComponentRegistration(TypedComponentOps<C>& ops) : ops_(&ops) {}

  // Predicted on the entities the client predicts, rolled back when a confirmed value differs.
  ComponentRegistration& predict()
    requires std::equality_comparable<C>
  {
    ops_->predicted = true;
    ops_->should_rollback = [](const C& a, const C& b) { return !(a == b); };
    return *this;
  }
  // Predicted, with the app's own test of whether a confirmed and a predicted value differ enough.
  ComponentRegistration& rollback_check(std::function<bool(const C&, const C&)> should_rollback) {
    ops_->predicted = true;
    ops_->should_rollback = std::move(should_rollback);
    return *this;
  }
  // Shown between received states on the entities the client interpolates.
  ComponentRegistration& interpolate(std::function<C(const C&, const C&, float)> lerp) {
    ops_->interpolated = true;
    ops_->lerp = std::move(lerp);
    return *this;
  }

 private:
  TypedComponentOps<C>* ops_;
};

// Registers C for replication; the position in the registration order is its number on the wire.
template <typename C>
ComponentRegistration<C> replicate_component(app::App& app, MessageCodec<C> codec,
                                             std::string name = std::string(type_name<C>())) {
  ENGINE_CHECK(codec.encode && codec.decode, "net: component without encoder or decoder: " + name);
  Protocol& protocol = detail::protocol_of(app);
  ENGINE_CHECK(!protocol.finished(), "net: component registered after the protocol was finished: " + name);
  NetRegistry& registry = detail::registry_of(app);
  for (TypeId t : registry.component_types)
    ENGINE_CHECK(t != type_id<C>(), "net: component registered twice: " + name);
  ENGINE_CHECK(registry.components.size() < 0xFFFF, "net: too many replicated components");
  auto ops = std::make_unique<TypedComponentOps<C>>(std::move(codec));
  ops->name = std::move(name);
  auto& ref = *ops;
  registry.components.push_back(std::move(ops));
  registry.component_types.push_back(type_id<C>());
  return ComponentRegistration<C>(ref);
}

}  // namespace engine::netcode
