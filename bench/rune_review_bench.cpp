// The rune motion review's frame record, taken once per capture request while the trigger plays:
// two live trigger visuals of nine cards each over the 768-square RGBA atlas, every material scanned
// for its alpha bounds. The dense phase asks for one about every 33 ms, so it must stay far below that.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "client/camera/camera.hpp"
#include "client/dev/runes/rune_motion_review/frames.hpp"
#include "client/dev/runes/rune_review/json_forms.hpp"
#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/render/camera.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"

using namespace engine;
using namespace brindlemar::client;
namespace rtv = rune_trigger_visuals;

namespace {

// Built once before the timed loop and handed to each record by reference, so filling the atlas
// and spawning the entities stay out of the measured time.
struct TriggerScene {
  ecs::World w;
  TriggerScene() {
    w.insert_resource(app::Time<app::Real>{});
    w.insert_resource(app::Time<app::Virtual>{});
    w.insert_resource(app::FrameCount{});
    auto& images = w.insert_resource(asset::Assets<render::Image>{});
    auto& materials = w.insert_resource(asset::Assets<render::StandardMaterial>{});
    auto& meshes = w.insert_resource(asset::Assets<render::Mesh>{});
    render::Image atlas;
    atlas.width = atlas.height = 768;
    atlas.data.resize(std::size_t{768} * 768 * 4);
    // Cut to a byte, i * 7 gives the alpha bytes, at i = 4k + 3, the values 21, 49, 77 and on.
    // Within 64 pixels they take each value from 1 to 253 in steps of 4, so no pixel is fully
    // clear or fully opaque.
    for (std::size_t i = 0; i < atlas.data.size(); ++i) atlas.data[i] = static_cast<std::uint8_t>(i * 7);
    const auto texture = images.add(std::move(atlas));
    render::Mesh card;
    card.positions = {Vec3(-0.5f, -0.5f, 0), Vec3(0.5f, -0.5f, 0), Vec3(0.5f, 0.5f, 0), Vec3(-0.5f, 0.5f, 0)};
    const auto mesh = meshes.add(std::move(card));
    for (int v = 0; v < 2; ++v) {
      render::StandardMaterial m;
      m.base_color_texture = texture;
      // Both materials hold the same texture handle: two materials to look at, but one atlas of
      // 768 * 768 * 4 = 2,359,296 bytes.
      const auto material = materials.add(std::move(m));
      // The visual holds the same material handle as its nine cards, which hang under it through
      // ChildOf.
      const ecs::Entity visual = w.spawn(rtv::RuneTriggerVisual{.material = material},
                                         scene::GlobalTransform{}, scene::Transform{});
      for (int f = 0; f < 9; ++f)
        w.spawn(render::Mesh3d{mesh}, scene::MeshMaterial3d{material}, scene::GlobalTransform{},
                scene::Visibility::Inherited, scene::InheritedVisibility{}, scene::ViewVisibility{},
                ecs::Name{fmt::format("RuneExplosionTrigger_Frame_{:02}", f)}, ecs::ChildOf{visual});
    }
    w.spawn(render::Camera{}, scene::GlobalTransform{}, PlayerCamera{});
  }
};

void BM_MotionFrameRecord(benchmark::State& state) {
  TriggerScene scene;
  for (auto _ : state) {
    // A new Review each time keeps whatever one record may leave in it out of the next. The start
    // of 0.0 against a now of 0.5 puts each record at the same moment after the trigger's start.
    rune_motion_review::Review review;
    review.trigger_started_at = 0.0;
    benchmark::DoNotOptimize(rune_motion_review::frame_snapshot(scene.w, review, rune_motion_review::Now::real_only(0.5)));
  }
}
BENCHMARK(BM_MotionFrameRecord)->Unit(benchmark::kMillisecond);

void BM_AlphaBoundsOfTheAtlas(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(std::size_t{768} * 768 * 4);
  // The same size and pattern as the scene's atlas, so this time can be set against that of a
  // whole record; mind the units, microseconds here and milliseconds there.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  for (auto _ : state) benchmark::DoNotOptimize(rune_review::alpha_bounds(bytes));
}
BENCHMARK(BM_AlphaBoundsOfTheAtlas)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
