#include "engine/netcode/testing/toy_game.hpp"

#include <cmath>
#include <vector>

namespace engine::netcode::testing {
namespace {

MessageCodec<ToyPlayer> player_codec() {
  return {[](const ToyPlayer& p, Writer& w) { w.leb128(p.client); },
          [](Reader& r) -> std::optional<ToyPlayer> { return ToyPlayer{r.leb128()}; }};
}

MessageCodec<ToyPosition> position_codec() {
  return {[](const ToyPosition& p, Writer& w) {
            w.f32_le(p.x);
            w.f32_le(p.y);
          },
          [](Reader& r) -> std::optional<ToyPosition> {
            ToyPosition p;
            p.x = r.f32_le();
            p.y = r.f32_le();
            return p;
          }};
}

MessageCodec<ToyPower> power_codec() {
  return {[](const ToyPower& p, Writer& w) { w.f32_le(p.value); },
          [](Reader& r) -> std::optional<ToyPower> { return ToyPower{r.f32_le()}; }};
}

MessageCodec<ToyFollow> follow_codec() {
  return {[](const ToyFollow& f, Writer& w) { w.leb128(f.target.to_bits()); },
          [](Reader& r) -> std::optional<ToyFollow> { return ToyFollow{ecs::Entity::from_bits(r.leb128())}; },
          [](ToyFollow& f, EntityMap& map) { f.target = map.to_local(f.target); }};
}

void spawn_player(ecs::Trigger<ecs::OnAdd, Connected> trigger, ecs::World& w) {
  const auto* client = w.get<RemoteClient>(trigger.entity());
  if (!client) return;
  w.spawn(Replicate{client->id, ReplicateRole::Interpolated}, ToyPlayer{client->id}, ToyPosition{},
          ToyPower{w.resource<ToyServerSettings>().start_power}, InputState<ToyInput>{});
}

void despawn_player(ecs::Trigger<ecs::OnRemove, Connected> trigger, ecs::World& w) {
  const auto* client = w.get<RemoteClient>(trigger.entity());
  if (!client) return;
  std::vector<ecs::Entity> gone;
  for (auto [e, player] : ecs::query<ecs::Entity, const ToyPlayer&>(w))
    if (player.client == client->id) gone.push_back(e);
  for (const ecs::Entity e : gone) w.despawn(e);
}

void adopt_player(ecs::Query<ecs::Entity, ecs::With<Predicted>, ecs::With<ToyPlayer>,
                             ecs::Without<LocalInput<ToyInput>>> adopted,
                  ecs::Commands commands) {
  for (const ecs::Entity e : adopted) commands.entity(e).insert(LocalInput<ToyInput>{});
}

void write_scripted_input(ecs::Res<LocalTimeline> timeline, ecs::Res<ToyInputScript> script,
                          ecs::Query<InputState<ToyInput>&, ecs::With<LocalInput<ToyInput>>> inputs) {
  const ToyInput input = script->script ? script->script(timeline->tick) : scripted_toy_input(timeline->tick, script->seed);
  for (auto state : inputs) state->value = input;
}

}  // namespace

InputCodec<ToyInput> toy_input_codec() {
  return {[](const ToyInput& in, Writer& w) {
            w.u8(static_cast<std::uint8_t>(in.dx));
            w.u8(static_cast<std::uint8_t>(in.dy));
            w.boolean(in.boost);
          },
          [](Reader& r) -> std::optional<ToyInput> {
            ToyInput in;
            in.dx = static_cast<std::int8_t>(r.u8());
            in.dy = static_cast<std::int8_t>(r.u8());
            in.boost = r.boolean();
            if (!r.ok()) return std::nullopt;
            return in;
          }};
}

bool toy_power_should_rollback(const ToyPower& a, const ToyPower& b) {
  return !(std::fabs(a.value - b.value) < kToyPowerTolerance);
}

ToyPosition lerp_toy_position(const ToyPosition& a, const ToyPosition& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

void toy_simulate(ecs::Res<app::Time<app::Fixed>> time,
                  ecs::Query<ToyPosition&, ToyPower&, const InputState<ToyInput>&> bodies) {
  const float dt = time->timestep_secs();
  for (auto [position, power, input] : bodies) {
    float speed = kToySpeed;
    if (input.value.boost && power->value >= kToyBoostCost) {
      power->value -= kToyBoostCost;
      speed *= 2.0f;
    }
    power->value = std::fmin(kToyMaxPower, power->value + kToyRegen);
    position->x += static_cast<float>(input.value.dx) * speed * dt;
    position->y += static_cast<float>(input.value.dy) * speed * dt;
  }
}

void ToySimPlugin::build(app::App& app) const { app.add_systems(app::FixedUpdate, toy_simulate); }

void ToyProtocolPlugin::build(app::App& app) const {
  app.add_plugins(NetInputPlugin<ToyInput>{toy_input_codec(), InputSettings{}});
  replicate_component<ToyPlayer>(app, player_codec());
  replicate_component<ToyPosition>(app, position_codec()).predict().interpolate(lerp_toy_position);
  replicate_component<ToyPower>(app, power_codec()).rollback_check(toy_power_should_rollback);
  replicate_component<ToyFollow>(app, follow_codec());
}

void ToyServerPlugin::build(app::App& app) const {
  app.insert_resource(ToyServerSettings{start_power});
  app.add_observer(spawn_player);
  app.add_observer(despawn_player);
}

ToyInput scripted_toy_input(NetTick tick, std::uint64_t seed) {
  const auto s = static_cast<std::uint32_t>(seed);
  ToyInput in;
  in.dx = static_cast<std::int8_t>(static_cast<int>((tick / 7 + s) % 3) - 1);
  in.dy = static_cast<std::int8_t>(static_cast<int>((tick / 11 + 2 * s) % 3) - 1);
  in.boost = (tick + s) % 13 == 0;
  return in;
}

void ToyClientPlugin::build(app::App& app) const {
  app.insert_resource(ToyInputScript{seed, nullptr});
  app.add_systems(app::PreUpdate, app::system(adopt_player).after(NetSet::Replicate).before(NetSet::Rollback));
  app.add_systems(app::FixedPreUpdate, app::system(write_scripted_input).in_set(WriteClientInputs{}));
}

}  // namespace engine::netcode::testing
