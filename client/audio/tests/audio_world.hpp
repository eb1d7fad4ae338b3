#pragma once
// A match world for the sound systems: a listener at the origin, a local player, every clip of the
// table on disk, and each frame 0.1 s long. `step` runs one frame and says which sounds started.
#include <gmock/gmock.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "client/audio/rune_sounds.hpp"
#include "client/audio/tests/audio_app.hpp"
#include "engine/app/time.hpp"
#include "engine/audio/plugin.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::audio_fixture {

struct Heard {
  std::string clip;
  float volume;
  bool operator==(const Heard&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Heard& h) { return os << h.clip << "@" << h.volume; }

// A started sound of this clip at this volume.
MATCHER_P2(Sound, clip, volume, "") { return arg.clip == clip && std::fabs(arg.volume - volume) < 1e-4f; }

inline data::SpellDef rune(std::uint16_t reference, std::string hit) {
  data::SpellDef s;
  s.kind = data::SpellKind::Rune;
  s.reference_spell = reference;
  s.hit_sound = std::move(hit);
  return s;
}

// Wizard slot 0 sounds of its own, slot 1 of nothing; runes 7 ("rune_burn", authored) and 8
// ("rune_bare", only through the generic hit's file).
inline data::GameContent world_content() {
  data::GameContent content;
  content.classes.push_back(
      {.kind = sim::ClassKind::Wizard,
       .spells = {sounding_spell("cast_fire", "fire_hit", "fire_bounce"),
                  sounding_spell(std::nullopt, std::nullopt, std::nullopt), rune(7, "rune_burn"),
                  rune(8, "rune_bare")}});
  return content;
}

class AudioWorld {
 public:
  AudioWorld() {
    for (const auto& entry : audio::clip_table(world_content()))
      if (entry.name != "rune_bare") tree_.write(entry.name + ".wav", tone());
    app_ = audio_app(&tree_, world_content());
    app_->insert_resource(engine::app::TimeUpdateStrategy::manual(100'000'000));
    settle(*app_);
    enter_game();
    camera = w().spawn(PlayerCamera{}, engine::scene::GlobalTransform{});
    local = w().spawn(LocalPlayer{}, sim::Player{}, sim::ClassKind::Wizard, sim::Team::Red);
    enemy = w().spawn(sim::Player{}, sim::ClassKind::Wizard, sim::Team::Blue);
    step();
  }

  engine::ecs::World& w() { return app_->world(); }
  engine::app::App& app() { return *app_; }

  void enter_game() {
    w().resource_mut<engine::app::NextState<AppState>>()->set(AppState::InGame);
    app_->update();
  }
  void leave_game() {
    w().resource_mut<engine::app::NextState<AppState>>()->set(AppState::Menu);
    app_->update();
  }

  template <typename M>
  void send(M message) {
    w().write_message(std::move(message));
  }

  std::string clip_name(const audio::Clip& clip) {
    const auto path = w().resource<engine::asset::AssetServer>().path(clip);
    const std::string p = path ? path->to_string() : "?";
    return p.substr(p.rfind('/') + 1, p.rfind('.') - p.rfind('/') - 1);
  }

  // One frame; the one-shot sounds it started, which are then removed so the next frame starts clean
  // (rune sounds stay: their tests follow them to their sinks).
  std::vector<Heard> step() {
    app_->update();
    std::vector<Heard> heard;
    std::vector<engine::ecs::Entity> done;
    for (auto [e, player, settings] :
         engine::ecs::query<engine::ecs::Entity, const engine::audio::AudioPlayer&,
                            const engine::audio::PlaybackSettings&, engine::ecs::Without<audio::RuneSound>>(w())) {
      if (settings.mode != engine::audio::PlaybackMode::Despawn) continue;
      heard.push_back({clip_name(player.source), settings.volume.to_linear()});
      done.push_back(e);
    }
    for (auto e : done) w().despawn(e);
    return heard;
  }

  engine::ecs::Entity camera, local, enemy;

 private:
  DevTree tree_;
  std::unique_ptr<engine::app::App> app_;
};

}  // namespace brindlemar::client::audio_fixture
