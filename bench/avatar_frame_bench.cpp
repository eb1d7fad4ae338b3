// A frame of a 3-against-3 match on the keep at 1280×720 on this machine's renderer (software GL
// here), with the six animated avatars and no HUD: median and p95 frame time; and the CPU time of one
// run of the avatar pose systems (animation, facing, crouch) over the match's avatars.
// Run by hand: SDL_VIDEODRIVER=offscreen build/default/bench/avatar_frame_bench [frames]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/game_window.hpp"
#include "client/app/assembly.hpp"
#include "client/avatars/avatar_animation.hpp"
#include "client/base/options.hpp"
#include "engine/app/one_shot.hpp"
#include "engine/app/time.hpp"
#include "engine/render/plugin.hpp"

namespace {

using namespace brindlemar;
using namespace engine;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double pct(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 120;
  auto defaults = game_bench::game_window_defaults();
  auto parsed = client::parse_args({"--quickstart", "--map", "keep", "--teams", "2", "--team-size", "3"});
  auto built = client::build_app(std::get<client::Args>(parsed), std::move(defaults), std::nullopt,
                                 client::Env({{"BRINDLEMAR_PIPELINE_WARMUP", "0"}, {"BRINDLEMAR_COUNTDOWN", "0"}}),
                                 *client::developer_tools());
  if (!built) {
    fmt::print("build failed: {}\n", built.error().message);
    return 1;
  }
  app::App& a = **built;
  a.insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
  fmt::print("renderer: {}\n", a.world().resource<render::RenderDiagnostics>().adapter_name);
  for (int i = 0; i < 90; ++i) a.update();  // scenes loaded, pipelines made
  std::vector<double> times;
  for (int i = 0; i < frames; ++i) {
    const auto t0 = Clock::now();
    a.update();
    times.push_back(ms(Clock::now() - t0));
  }
  std::size_t animated = 0;
  for (auto e : ecs::query<ecs::Entity, ecs::With<client::AnimatedAvatar>>(a.world())) {
    (void)e;
    ++animated;
  }
  fmt::print("frame at 1280x720, {} frames, {} animation players: median {:.2f} ms, p95 {:.2f} ms\n", frames, animated,
             pct(times, 0.5), pct(times, 0.95));

  const auto anim = app::register_system(a.world(), client::avatars::animate_avatars);
  const auto face = app::register_system(a.world(), client::avatars::face_avatars);
  const auto crouch = app::register_system(a.world(), client::avatars::crouch_avatars);
  constexpr int kRuns = 2000;
  const auto t0 = Clock::now();
  for (int i = 0; i < kRuns; ++i) {
    app::run_system(a.world(), anim);
    app::run_system(a.world(), face);
    app::run_system(a.world(), crouch);
  }
  fmt::print("avatar pose systems: {:.2f} us per frame\n", ms(Clock::now() - t0) * 1000.0 / kRuns);
  return 0;
}
