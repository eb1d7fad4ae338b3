/*
 * Plays a film by turning accumulated time into a frame index and pointing one UI image node at
 * the handle for that index. Entering the Intro state checks the disk, requests the first frames
 * and inserts IntroPlayback, which advance_intro then works on until leaving the state removes it.
 * Missing frames, the end of the film and a skip all end in the same request for the menu.
 */
#include "client/flow/intro.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>

#include "client/base/client_set.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client {

using namespace engine;
namespace eui = engine::ui;

// The path is relative: enter_intro joins it to the root on disk and request puts the dev scheme
// before it, so both must keep meaning the same file.
std::string intro_frame_path(std::uint32_t frame) {
  return fmt::format("video/intro_frames/element-{:03}.png", frame);
}

namespace intro {

namespace {

asset::Handle<render::Image> request(const asset::AssetServer& server, std::uint32_t frame) {
  return server.load<render::Image>("dev://" + intro_frame_path(frame));
}

// The error_code overload makes a missing or unreadable path plain false instead of an exception.
bool regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void enter_intro(ecs::Commands commands, ecs::Res<DevAssets> dev, ecs::Res<asset::AssetServer> server,
                 ecs::ResMut<app::NextState<AppState>> next) {
  // The root is tested first because the joins dereference it. Looking at frames 0 and 209 stands
  // for the whole set; a gap between them is not noticed here.
  if (!dev->root || !regular_file(*dev->root / intro_frame_path(0)) ||
      !regular_file(*dev->root / intro_frame_path(kIntroFrames - 1))) {
    spdlog::info("intro: dev-assets intro frames not found — skipping to menu");
    next->set(AppState::Menu);
    return;
  }
  IntroPlayback playback;
  // One slot per frame lets the frame number serve as the index; empty means not requested yet or
  // already released.
  playback.frames.resize(kIntroFrames);
  for (std::uint32_t f = 0; f < kIntroWindow; ++f) playback.frames[f] = request(*server, f);

  eui::Node screen;
  screen.width = eui::percent(100);
  screen.height = eui::percent(100);
  screen.align_items = eui::AlignItems::Center;
  screen.justify_content = eui::JustifyContent::Center;
  screen.align_content = eui::AlignContent::Center;
  eui::Node film;
  film.width = eui::percent(100);
  film.max_height = eui::percent(100);
  film.aspect_ratio = 16.0f / 9.0f;
  // Needs slot 0, which the loop above filled, and must come before playback is moved away below.
  const eui::ImageNode first{*playback.frames[0], render::Color::white()};
  commands.spawn(screen, eui::BackgroundColor{render::Color::black()}, app::StateScoped<AppState>{AppState::Intro})
      .with_children([&](ecs::ChildSpawner& c) { c.spawn(IntroImage{}, film, first); });
  commands.insert_resource(std::move(playback));
}

void advance_intro(std::optional<ecs::ResMut<IntroPlayback>> playback, ecs::Res<asset::AssetServer> server,
                   ecs::Res<asset::Assets<render::Image>> images, ecs::Res<app::Time<>> time,
                   ecs::ResMut<app::NextState<AppState>> next, ecs::Query<eui::ImageNode&, ecs::With<IntroImage>> shown) {
  // There is no playback when enter_intro chose to skip, and this system may still run before the
  // menu takes over.
  if (!playback) return;
  IntroPlayback& p = playback->get_mut();
  if (!p.started) {
    if (!p.frames[0]) return;
    // A first frame that cannot load would hold the black screen until a key; it plays on instead,
    // as a broken frame later in the film does.
    const auto state = server->load_state(*p.frames[0]);
    if (!images->contains(p.frames[0]->id()) && !(state && state->is_failed())) return;
    p.started = true;
  }
  p.elapsed += time->delta_secs();
  const float product = p.elapsed * kIntroFps;
  // A float beyond the integer's range must not be cast, so the product is capped just below 2^32.
  // At 0.5 seconds the product is 15, so frame 15 is due.
  const auto n = product > 0.0f ? static_cast<std::uint32_t>(std::min(product, 4.0e9f)) : 0u;
  // Reached after 7 seconds (210 / 30); returning here also keeps n a valid index below.
  if (n >= kIntroFrames) {
    next->set(AppState::Menu);
    return;
  }
  // At n = 200 the window would end at 230 and is cut to 210. After a slow update n may skip
  // frames, and those are not requested.
  for (std::uint32_t f = n; f < std::min(n + kIntroWindow, kIntroFrames); ++f)
    if (!p.frames[f]) p.frames[f] = request(*server, f);
  for (std::uint32_t f = 0; f < n; ++f) p.frames[f].reset();
  // The node was spawned with frame 0 and shown starts at 0, so the first frame needs no write.
  if (n == p.shown) return;
  p.shown = n;
  if (!p.frames[n]) return;
  for (auto node : shown) node->image = *p.frames[n];
}

void skip_intro(ecs::Res<window::ButtonInput<window::KeyCode>> keys,
                ecs::Res<window::ButtonInput<window::MouseButton>> buttons, ecs::ResMut<app::NextState<AppState>> next) {
  using window::KeyCode;
  if (keys->any_just_pressed(KeyCode::Space, KeyCode::Enter, KeyCode::Escape) ||
      buttons->just_pressed(window::MouseButton::Left))
    next->set(AppState::Menu);
}

void exit_intro(ecs::Commands commands) { commands.remove_resource<IntroPlayback>(); }

}  // namespace intro

// The order of skip_intro and advance_intro does not matter for the outcome, as the state both ask
// for is Menu.
void IntroPlugin::build(app::App& app) const {
  using app::in_state;
  app.add_systems(app::OnEnter(AppState::Intro), app::system(intro::enter_intro).in_set(ClientSet::Screens));
  app.add_systems(app::Update, app::group(intro::skip_intro, intro::advance_intro)
                                   .in_set(ClientSet::Screens)
                                   .run_if(in_state(AppState::Intro)));
  app.add_systems(app::OnExit(AppState::Intro), app::system(intro::exit_intro).in_set(ClientSet::Screens));
}

}  // namespace brindlemar::client
