// The spell visuals on a real (offscreen) OpenGL window, on a bare floor without the effect library,
// so the procedural presentation shows: a firebolt in flight with its travelling light and the sparks
// of its cast, a fireball's cast and impact, two beams, bouncing debris, three trails and an ice bolt.
// Screenshots are saved when BRINDLEMAR_TEST_SHOT_DIR names a folder.
#include <gtest/gtest.h>

#include <functional>

#include "client/app_state.hpp"
#include "client/camera.hpp"
#include "client/content.hpp"
#include "client/tests/gl_app.hpp"
#include "client/vfx/debris.hpp"
#include "client/vfx/light_pool.hpp"
#include "client/vfx/plugin.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/primitives.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::vfx {
namespace {

using namespace engine;
using test_support::pixel;

// Owns the app, its scene and a caster for one test. Time moves by one fixed step per update, so
// what a picture shows depends on the number of frames and not on the machine's speed.
struct Stage {
  std::unique_ptr<app::App> app = std::make_unique<app::App>();
  ecs::Entity caster;

  Stage() {
    auto defaults = test_support::headless_defaults();
    // The tests read fixed pixel positions, so the window is exactly 960 by 540 with the desktop's
    // scaling overridden; its centre is pixel (480, 270).
    window::Window win;
    win.resolution = window::WindowResolution(960, 540);
    win.resolution.scale_factor_override = 1.0f;
    win.present_mode = window::PresentMode::AutoNoVsync;
    // Replaces the headless window and the null renderer of the shared defaults. This has to
    // happen before the group is moved into the app.
    defaults.set(window::WindowPlugin{win, window::WindowBackend::Sdl});
    defaults.set(render::RenderPlugin{render::RenderBackend::Auto});
    defaults.disable<audio::AudioPlugin>();
    app->add_plugins(std::move(defaults));
    app->insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
    app->init_state(AppState::InGame);
    app->insert_resource(load_content(BRINDLEMAR_SOURCE_DIR "/assets/data/content.ron"));
    app->add_plugins(VfxPlugin{});
    w().insert_resource(render::ClearColor{render::Color::srgb(0.05f, 0.05f, 0.07f)});
    w().insert_resource(render::AmbientLight{render::Color::white(), 60.0f});

    auto& meshes = w().resource<asset::Assets<render::Mesh>>();
    auto& materials = w().resource<asset::Assets<render::StandardMaterial>>();
    render::StandardMaterial stone;
    stone.base_color = render::Color::srgb(0.45f, 0.45f, 0.48f);
    stone.perceptual_roughness = 0.9f;
    w().spawn(render::Mesh3d{meshes.add(render::plane(Vec2(12.0f, 12.0f)))},
              render::MeshMaterial3d<>{materials.add(stone)}, scene::Transform{});
    scene::Transform sun;
    // The transform sits at the origin, so the point looked at is also the direction of the light:
    // mostly downwards.
    sun.look_at(Vec3(0.3f, -1.0f, -0.4f));
    w().spawn(render::DirectionalLight{render::Color::white(), 1500.0f}, sun);
    scene::Transform eye = scene::Transform::from_xyz(0, 1.5f, 3.4f);
    // The point (0, 0.9, 0) falls on the centre of the picture, which is where the bolt tests
    // launch their projectiles.
    eye.look_at(Vec3(0, 0.9f, 0));
    w().spawn(render::Camera3d{}, eye, PlayerCamera{});
    // Has a class and a team but no transform; projectiles and casts refer to it for the class
    // that their spell slot belongs to.
    caster = w().spawn(sim::ClassKind::Wizard, sim::Team::Red);
  }
  ecs::World& w() { return app->world(); }
  // The renderer is chosen automatically, so each test asks which one it got and skips itself when
  // it is not OpenGL.
  bool has_gl() { return w().resource<render::RenderDiagnostics>().backend == "OpenGL"; }
  void frames(int n) {
    for (int i = 0; i < n; ++i) app->update();
  }
  // The velocity is only data on the entity: nothing here moves the projectile, so it stays at
  // `at` until a test changes its transform.
  ecs::Entity launch(std::uint8_t slot, Vec3 at, Vec3 velocity) {
    sim::Projectile p;
    p.owner = caster;
    p.spell = slot;
    return w().spawn(p, sim::Velocity{velocity}, scene::Transform::from_translation(at));
  }
  // Frames until every spell model is instanced (at most 300).
  bool models_ready() {
    // A scene root without an instance is still loading, and one such root costs another frame.
    // With no roots in the world the answer is true at once, without an update.
    for (int i = 0; i < 300; ++i) {
      bool ready = true;
      for (auto [root, instance] :
           ecs::query<const scene::SceneRoot&, const scene::SceneInstance*>(w()))
        ready = ready && instance != nullptr;
      if (ready) return true;
      app->update();
    }
    return false;
  }
  render::Image shot(const std::string& name) {
    // The observer shares ownership of this slot, so a capture that arrives after the function has
    // returned still writes to live memory.
    auto got = std::make_shared<std::optional<render::Image>>();
    const ecs::Entity e = w().spawn(render::Screenshot::primary_window());
    ecs::observe(w(), e, [got](ecs::Trigger<render::ScreenshotCaptured> t) { *got = t->image; });
    // Still while the picture is taken.
    app->insert_resource(app::TimeUpdateStrategy::manual(0));
    // The picture arrives through the observer during a later update. After five updates without
    // one, an empty image is returned.
    for (int i = 0; i < 5 && !*got; ++i) app->update();
    // Puts the normal step back; without this, later frames would pass no time and the effects
    // would stand still.
    app->insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
    render::Image image = got->value_or(render::Image{});
    if (const char* dir = std::getenv("BRINDLEMAR_TEST_SHOT_DIR")) {
      const auto kept = render::write_png_rgb8(std::filesystem::path(dir) / name, image.width, image.height, image.data);
      EXPECT_TRUE(kept.ok());
    }
    return image;
  }
  std::size_t served_lights() {
    std::size_t n = 0;
    // A pooled light stays in the world while idle, so only those with something to serve are
    // counted.
    for (const PooledLight& l : ecs::query<const PooledLight&>(w())) n += l.serving.has_value();
    return n;
  }
};

// Summed brightness of a window of the picture, as a share of white.
double brightness(const render::Image& img, std::uint32_t cx, std::uint32_t cy, std::uint32_t half) {
  double sum = 0;
  std::size_t n = 0;
  // The window runs from centre minus half up to, but not including, centre plus half: a half of
  // 40 covers 80 by 80 pixels. The coordinates are unsigned, so the centre must be at least `half`
  // from the left and top edges.
  for (std::uint32_t y = cy - half; y < cy + half; ++y)
    for (std::uint32_t x = cx - half; x < cx + half; ++x) {
      const glm::ivec3 p = pixel(img, x, y);
      // White gives 1 and black 0; a pixel of (51, 51, 51) gives 153 / 765 = 0.2.
      sum += (p.x + p.y + p.z) / (3.0 * 255.0);
      ++n;
    }
  return sum / static_cast<double>(n);
}

TEST(VfxShots, AFireboltWithItsLightAndTheSparksOfItsCast) {
  Stage s;
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  s.frames(3);
  // Taken before the launch as the baseline, so the checks below measure only what the spell adds
  // to the lit floor.
  const render::Image before = s.shot("vfx_stage.png");
  const ecs::Entity bolt = s.launch(0, Vec3(0, 0.9f, 0), Vec3(0, 0, -14));
  ASSERT_TRUE(s.models_ready());
  // Sent after the wait for models, which can take up to 300 frames; this way only four pass
  // between the cast and the count of lights.
  s.w().write_message(sim::SpellCast{s.caster, Vec3(-0.9f, 0.9f, 0.9f), glm::normalize(Vec3(0.5f, 0.1f, -1)), 0});
  s.frames(4);
  EXPECT_TRUE(s.w().has<ProjectileVisual>(bolt));
  EXPECT_GE(s.served_lights(), 2u) << "the bolt's light and the cast flash's";
  const render::Image after = s.shot("vfx_firebolt.png");
  // The floor under the bolt is lit by its light, and the bolt itself glows at the centre.
  EXPECT_GT(brightness(after, 480, 400, 40), brightness(before, 480, 400, 40) + 0.03);
  // Twenty pixels below the centre of the picture, with a window reaching 30 pixels each way, so
  // the centre itself is included.
  EXPECT_GT(brightness(after, 480, 290, 30), brightness(before, 480, 290, 30) + 0.05);
}

TEST(VfxShots, AFireballCastAndImpact) {
  Stage s;
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  s.frames(3);
  const render::Image before = s.shot("vfx_stage_fireball.png");
  const ecs::Entity target = s.w().spawn(scene::Transform::from_xyz(1.2f, 0.9f, 0));
  constexpr std::uint8_t kFireball = 10;  // the Wizard's slot
  // The cast and the hit are both written before the next frame, so their two flashes are alive
  // together when the lights are counted.
  s.w().write_message(sim::SpellCast{s.caster, Vec3(-1.4f, 1.0f, 0.8f), glm::normalize(Vec3(1, 0, -0.4f)), kFireball});
  sim::SpellHit hit;
  hit.attacker = s.caster;
  hit.target = target;
  hit.point = Vec3(1.2f, 0.9f, 0);
  hit.direction = Vec3(1, 0, 0);
  hit.spell = kFireball;
  s.w().write_message(hit);
  s.frames(2);
  EXPECT_GE(s.served_lights(), 2u) << "the cast flash and the impact flash";
  const render::Image after = s.shot("vfx_fireball_cast_impact.png");
  // The window lies to the right of the centre, on the side of the impact at x = 1.2; the cast is
  // on the left.
  EXPECT_GT(brightness(after, 640, 300, 40), brightness(before, 640, 300, 40) + 0.05) << "the impact";
}

TEST(VfxShots, TwoPsionicBeams) {
  Stage s;
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  s.frames(3);
  const render::Image before = s.shot("vfx_stage_beams.png");
  const ecs::Entity psionic = s.w().spawn(sim::ClassKind::Psionic, sim::Team::Blue);
  constexpr std::uint8_t kMindShear = 17;  // the Psionic's slot
  // The first beam comes without a cast message. The second follows a frame later, together with a
  // cast of slot 17, so one picture holds both kinds.
  s.w().write_message(sim::BeamCast{psionic, std::nullopt, Vec3(-2.2f, 1.1f, 0.6f), Vec3(2.0f, 0.8f, -1.5f)});
  s.frames(1);
  s.w().write_message(sim::SpellCast{psionic, Vec3(-2.2f, 0.5f, 0.6f), Vec3(1, 0, 0), kMindShear});
  s.w().write_message(sim::BeamCast{psionic, std::nullopt, Vec3(-2.2f, 0.5f, 0.6f), Vec3(2.2f, 0.5f, -0.4f)});
  s.frames(1);
  const render::Image after = s.shot("vfx_beams.png");
  EXPECT_GT(brightness(after, 480, 250, 20), brightness(before, 480, 250, 20) + 0.05) << "the upper beam";
}

TEST(VfxShots, BouncingDebris) {
  Stage s;
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  s.w().insert_resource(sim::MapDef{});
  auto& meshes = s.w().resource<asset::Assets<render::Mesh>>();
  auto& materials = s.w().resource<asset::Assets<render::StandardMaterial>>();
  render::StandardMaterial ember;
  ember.base_color = render::Color::srgb(0.9f, 0.35f, 0.1f);
  ember.emissive = render::Color::linear_rgba(4.0f, 1.2f, 0.2f, 1.0f);
  const auto cube = meshes.add(render::cuboid(Vec3(0.06f, 0.06f, 0.12f)));
  const auto glow = materials.add(ember);
  for (int i = 0; i < 8; ++i) {
    // About an eighth of a turn for each piece, so the eight spread in a full ring; piece 2 has an
    // angle of 1.57 and flies along +z.
    const float a = 0.785f * static_cast<float>(i);
    DeathDebris d;
    d.bounces = true;
    d.restitution = 0.5f;
    d.bounces_left = 3;
    // The upward speed cycles through 2.5, 2.8 and 3.1, so the pieces do not all rise and land
    // together.
    d.velocity = Vec3(1.6f * std::cos(a), 2.5f + 0.3f * static_cast<float>(i % 3), 1.6f * std::sin(a));
    d.gravity = 9.8f;
    s.w().spawn(render::Mesh3d{cube}, render::MeshMaterial3d<>{glow},
                scene::Transform::from_xyz(0.0f, 0.9f, 0.0f), d, sim::Lifetime{5});
  }
  // At sixty steps a second this is 0.4 s: a piece thrown up at 2.5 from a height of 0.9 is then
  // at about 0.9 + 1.0 - 0.78 = 1.1, falling but well above the floor.
  s.frames(24);
  const render::Image after = s.shot("vfx_debris.png");
  std::size_t flying = 0;
  for (auto [at, d] : ecs::query<const scene::Transform&, const DeathDebris&>(s.w())) flying += at.translation.y > 0.05f;
  EXPECT_GT(flying, 0u);
}

TEST(VfxShots, TrailsOfAnEmberStreamAHelixAndAMist) {
  Stage s;
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  const ecs::Entity eldritch = s.w().spawn(sim::ClassKind::Eldritch, sim::Team::Blue);
  const ecs::Entity healer = s.w().spawn(sim::ClassKind::Healer, sim::Team::Blue);
  struct Shot {
    ecs::Entity caster;
    std::uint8_t slot;
    float height;
  };
  std::vector<ecs::Entity> bolts;
  // Slot 0 of three different classes, each at its own height so that the trails do not cover one
  // another.
  for (const Shot& shot : {Shot{s.caster, 0, 1.5f}, Shot{eldritch, 0, 1.0f}, Shot{healer, 0, 0.5f}}) {
    sim::Projectile p;
    p.owner = shot.caster;
    p.spell = shot.slot;
    bolts.push_back(s.w().spawn(p, sim::Velocity{Vec3(4, 0, 0)}, scene::Transform::from_xyz(-3.0f, shot.height, -0.5f)));
  }
  ASSERT_TRUE(s.models_ready());
  // The simulation does not run here: the projectiles are moved by hand.
  for (int i = 0; i < 60; ++i) {
    // Matches the velocity of 4 given above: over 60 frames each bolt travels 4 units, from x = -3
    // to x = 1, across the view.
    for (ecs::Entity b : bolts) s.w().get_mut<scene::Transform>(b)->translation.x += 4.0f / 60.0f;
    s.frames(1);
  }
  const render::Image after = s.shot("vfx_trails.png");
  std::size_t particles = 0;
  // Counts only particles with life left, so spent ones still in the world do not help reach the
  // limit.
  for (const Particle& p : ecs::query<const Particle&>(s.w())) particles += p.remaining > 0.0f;
  EXPECT_GT(particles, 20u);
}

TEST(VfxShots, AnIceBolt) {
  Stage s;
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  s.frames(3);
  const render::Image before = s.shot("vfx_stage_ice.png");
  const ecs::Entity bolt = s.launch(2, Vec3(0, 0.9f, 0), Vec3(0, 0, -14));  // the Wizard's ice_shards_i
  ASSERT_TRUE(s.models_ready());
  s.frames(2);
  ASSERT_TRUE(s.w().has<ProjectileVisual>(bolt));
  // No cast message is sent in this test, so there is no cast flash to count either, and zero
  // speaks for the bolt alone.
  EXPECT_EQ(s.served_lights(), 0u) << "the ice shards fly without a light";
  const render::Image after = s.shot("vfx_ice_bolt.png");
  // The same window as for the firebolt, but a rise of 0.02 is enough here instead of 0.05.
  EXPECT_GT(brightness(after, 480, 290, 30), brightness(before, 480, 290, 30) + 0.02);
}

}  // namespace
}  // namespace brindlemar::client::vfx
