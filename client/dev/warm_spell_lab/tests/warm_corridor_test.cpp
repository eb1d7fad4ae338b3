// The warm corridor on a bare world: the reserved interior and the entries, the floor it recognises,
// its set-up and clean-up, and the snapshot's checks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "client/camera/camera.hpp"
#include "client/base/env.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/dev/spell_lab/named_capture.hpp"
#include "client/dev/spell_lab/stop.hpp"
#include <map>
#include "client/dev/warm_spell_lab/warm_corridor.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/primitives.hpp"
#include "engine/render_records/components.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::warm_corridor {
namespace {

using namespace engine;
using Vars = std::map<std::string, std::string, std::less<>>;

// Carries a stop's message out of the code under test as an exception.
struct Stopped {
  std::string message;
};
// While one is alive, spell_lab::stop throws Stopped, so a test can read the message and carry on.
// It has to be constructed before the call that may stop; the destructor hands back an empty
// handler so that later tests do not inherit this one.
struct CatchStops {
  CatchStops() {
    spell_lab::set_stop_handler([](std::string_view m) { throw Stopped{std::string(m)}; });
  }
  ~CatchStops() { spell_lab::set_stop_handler({}); }
};

scene::Transform at(float x, float y, float z) { return scene::Transform::from_xyz(x, y, z); }

// No value means the check passed, which lets a result be compared directly with a case's expected
// optional message.
std::optional<std::string> failure(const Checked& c) {
  if (const auto* s = std::get_if<std::string>(&c)) return *s;
  return std::nullopt;
}

TEST(WarmCorridorEntries, ProjectilesInsideTheSpanMustClearTheCrossSection) {
  struct Case {
    Vec3 p;
    std::optional<std::string> failure;
    bool inside;
  };
  const Case cases[] = {
      {{30.0f, 50.0f, -9.0f}, std::nullopt, false},  // beyond the length: anywhere
      {{10.0f, 5.6f, 0.0f}, "actual projectile clips warm cross-section", true},
      {{10.0f, 5.4f, 0.0f}, std::nullopt, true},
      {{27.9f, 1.0f, 5.6f}, "actual projectile clips warm cross-section", true},
      {{28.0f, -0.02f, 0.0f}, "actual projectile clips warm cross-section", true},
      {{5.0f, -0.01f, 0.0f}, std::nullopt, true},  // no clearance below
      {{NAN, 1.0f, 0.0f}, "assertion failed: p.is_finite()", false},
  };
  for (const Case& c : cases) {
    const Checked entry = projectile_entry(at(c.p.x, c.p.y, c.p.z));
    EXPECT_EQ(failure(entry), c.failure) << c.p.x << " " << c.p.y << " " << c.p.z;
    // A failed entry holds a message and no Value, so the inside flag of the failing cases is not
    // compared.
    if (!c.failure) {
      const auto& v = std::get<core::json::Value>(entry);
      EXPECT_EQ(v.find("inside_longitudinal_span")->as_bool(), c.inside);
      // The clearance is reported for projectiles beyond the span too, where it was not applied.
      EXPECT_EQ(v.find("diagnostic_clearance_m")->as_f64(), 0.5);
    }
  }
}

// The margin shrinks every side of the interior. For a body the lowest y is -0.01 + 0.45 = 0.44,
// so 0.43 fails and 0.46 passes; the top is 5.55 and the x limit 27.55, so 5.6 and 27.6 fail. For
// the camera the z limit is 5.95.
TEST(WarmCorridorEntries, BodiesAndTheCameraKeepTheirMargins) {
  struct Case {
    Vec3 p;
    float margin;
    bool inside;
  };
  const Case cases[] = {
      {{0, 0.43f, 0}, kActorMargin, false}, {{0, 0.46f, 0}, kActorMargin, true},
      {{0, 0.4f, 0}, kActorMargin, false},  {{0, 0.5f, 0}, kActorMargin, true},
      {{0, 5.6f, 0}, kActorMargin, false},  {{27.6f, 1, 0}, kActorMargin, false},
      {{0, 2, 5.96f}, kCameraMargin, false}, {{0, 2, 5.94f}, kCameraMargin, true},
      {{0, 2, -5.96f}, kCameraMargin, false},
  };
  for (const Case& c : cases) EXPECT_EQ(inside_interior(c.p, c.margin), c.inside) << c.p.y << " " << c.p.z;
  EXPECT_EQ(failure(actor_entry(at(0, 0.43f, 0), true)), "warm fixture body outside reserved interior");
  // A NaN position gets the same refusal as a body outside, unlike a projectile, which has its own
  // message for it.
  EXPECT_EQ(failure(actor_entry(at(0, NAN, 0), true)), "warm fixture body outside reserved interior");
  const auto entry = std::get<core::json::Value>(actor_entry(at(0.1f, 0.46f, 2), true));
  EXPECT_EQ(entry.find("local")->as_bool(), true);
  // Pins the written form: the float 0.1 appears as 0.1 without widening digits, and a whole
  // number keeps its ".0".
  EXPECT_EQ(core::json::write(*entry.find("position")), "[0.1,0.46,2.0]");
}

// The transform must match exactly, while the mesh's bounds have a small tolerance: a shift of
// 0.00001 in the translation is refused, yet corners off by 0.00003 are accepted and corners off
// by 0.0003 are not.
TEST(WarmCorridorFloor, OnlyTheExactOriginalDemoFloorQualifies) {
  // The arguments are half extents, so the slab is 60 by 0.2 by 60, and at y = -0.1 its top lies
  // at y = 0.
  const render::Mesh slab = render::cuboid(Vec3(30.0f, 0.1f, 30.0f));
  EXPECT_TRUE(is_demo_floor(at(0, -0.1f, 0), slab.positions));
  for (const Vec3 moved : {Vec3(0.00001f, -0.1f, 0), Vec3(0, -0.1f + 0.00001f, 0), Vec3(0, -0.1f, 0.00001f)})
    EXPECT_FALSE(is_demo_floor(at(moved.x, moved.y, moved.z), slab.positions));
  scene::Transform turned = at(0, -0.1f, 0);
  turned.rotation = glm::angleAxis(0.001f, Vec3(0, 1, 0));
  EXPECT_FALSE(is_demo_floor(turned, slab.positions));
  // A mesh without positions has no bounds to compare and must not qualify.
  EXPECT_FALSE(is_demo_floor(at(0, -0.1f, 0), {}));
  render::Mesh near = slab;
  for (Vec3& p : near.positions) p.x *= 1.000001f;  // corners off by 0.00003
  EXPECT_TRUE(is_demo_floor(at(0, -0.1f, 0), near.positions));
  render::Mesh far = slab;
  for (Vec3& p : far.positions) p.x *= 1.00001f;  // 0.0003
  EXPECT_FALSE(is_demo_floor(at(0, -0.1f, 0), far.positions));
}

// A bare Demo world: the floor, the named capture, a camera and two players.
struct CorridorWorld {
  ecs::World w;
  ecs::Entity floor, camera;
  asset::Handle<render::StandardMaterial> demo_material;

  // The corridor knob matters to snapshot alone; setup reads neither variable, so a test can leave
  // either out and still reach setup's own checks.
  explicit CorridorWorld(Vars env = {{"BRINDLEMAR_LAB_WARM_CORRIDOR", "1"}, {"BRINDLEMAR_LAB_NAMED_SHOT_DIR", "/x"}},
                         sim::MapId map = sim::MapId::DemoArena) {
    w.insert_resource(Env(std::move(env)));
    sim::MapDef def;
    def.id = map;
    w.insert_resource(std::move(def));
    // setup asks only whether this resource is present, so a default one is enough.
    w.insert_resource(spell_lab::NamedSpellCapture{});
    auto& meshes = w.insert_resource(asset::Assets<render::Mesh>{});
    auto& materials = w.insert_resource(asset::Assets<render::StandardMaterial>{});
    demo_material = materials.add(render::StandardMaterial{});
    // Has to satisfy is_demo_floor exactly, or every test that calls setup would stop at the floor
    // count.
    floor = w.spawn(render::Mesh3d{meshes.add(render::cuboid(Vec3(30.0f, 0.1f, 30.0f)))},
                    render::MeshMaterial3d<>{demo_material}, at(0, -0.1f, 0));
    // The camera and both players stand well inside the interior with their margins, so an
    // untouched world passes and each test adds its own fault.
    camera = w.spawn(PlayerCamera{}, scene::GlobalTransform::from(at(-7, 2.1f, 0)));
    w.spawn(sim::Player{}, LocalPlayer{}, at(-7, 1, 0));
    w.spawn(sim::Player{}, at(7, 1, 0));
  }
  // Records a test failure with the refusal's text and returns an empty value instead of throwing.
  // The result otherwise refers into `s`, so the caller must keep the snapshot in a named variable
  // for as long as it reads it.
  const core::json::Value& good(const std::optional<Checked>& s) {
    static core::json::Value none;
    if (!s || !std::holds_alternative<core::json::Value>(*s)) {
      ADD_FAILURE() << (s ? std::get<std::string>(*s) : std::string("no snapshot"));
      return none;
    }
    return std::get<core::json::Value>(*s);
  }
};

// Follows a whole run: setup swaps the floor's material, snapshot accepts the untouched corridor,
// and cleanup puts the first handle back and removes the resource.
TEST(WarmCorridor, BuildsOnTheDemoFloorAndTheSnapshotVerifiesIt) {
  CorridorWorld lab;
  setup(lab.w);
  const auto& fixture = lab.w.resource<Fixture>();
  EXPECT_EQ(fixture.boxes.size(), 3u);
  EXPECT_EQ(fixture.torches.size(), 10u);
  EXPECT_EQ(lab.w.get<render::MeshMaterial3d<>>(lab.floor)->handle, fixture.warm_floor_material);
  const auto* warm = lab.w.resource<asset::Assets<render::StandardMaterial>>().get(fixture.warm_floor_material);
  EXPECT_FLOAT_EQ(warm->reflectance, 0.18f);
  const auto taken = snapshot(lab.w);
  const auto& snap = lab.good(taken);
  EXPECT_EQ(snap.find("verified")->as_bool(), true);
  EXPECT_EQ(snap.find("actors")->as_array()->size(), 2u);
  EXPECT_TRUE(snap.find("projectiles")->as_array()->empty());
  EXPECT_EQ(snap.find("torches")->as_array()->size(), 10u);
  // Read from the spawned light component, so this ties the report to torch_light's intensity.
  EXPECT_EQ(*(*snap.find("torches")->as_array())[0].find("lumens")->as_f64(), 18000.0);

  cleanup(lab.w);
  EXPECT_FALSE(lab.w.contains_resource<Fixture>());
  EXPECT_EQ(lab.w.get<render::MeshMaterial3d<>>(lab.floor)->handle, lab.demo_material);
}

// setup is not called here: the knob is tested before the fixture is looked up, so the result is
// no value and not a missing-fixture message.
TEST(WarmCorridor, WithoutTheFlagThereIsNoSnapshot) {
  CorridorWorld lab(Vars{{"BRINDLEMAR_LAB_NAMED_SHOT_DIR", "/x"}});
  EXPECT_FALSE(snapshot(lab.w));
}

// Each case breaks one thing in a corridor that would otherwise pass, so the message has to come
// from the check it names.
TEST(WarmCorridor, TheSnapshotRefusesWhatBreaksTheFixtureOrEntersIt) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture; they reach the fixture through the
    // world they are given.
    void (*spoil)(CorridorWorld&);
    std::string failure;
  };
  const Case cases[] = {
      {"a projectile through the ceiling",
       [](CorridorWorld& l) { l.w.spawn(sim::Projectile{}, at(10, 5.6f, 0)); },
       "actual projectile clips warm cross-section"},
      {"a second camera", [](CorridorWorld& l) { l.w.spawn(PlayerCamera{}, scene::GlobalTransform{}); },
       "one real lab camera"},
      {"the camera at the wall",
       [](CorridorWorld& l) { l.w.insert(l.camera, scene::GlobalTransform::from(at(0, 2, 5.96f))); },
       "warm camera clipped/outside interior"},
      {"a body outside", [](CorridorWorld& l) { l.w.spawn(sim::Player{}, at(0, 0.43f, 0)); },
       "warm fixture body outside reserved interior"},
      {"a piece with health",
       [](CorridorWorld& l) { l.w.insert(l.w.resource<Fixture>().boxes[0].entity, sim::Health{1, 1}); },
       "a warm corridor piece must be neither a player nor carry health"},
  };
  // Builds a new world for every case, so one case's fault cannot trigger an earlier check in the
  // next.
  for (const Case& c : cases) {
    CorridorWorld lab;
    setup(lab.w);
    // Must follow setup, because some faults need the fixture's entities to exist.
    c.spoil(lab);
    const auto snap = snapshot(lab.w);
    // Asserts instead of expecting, since the next line dereferences the snapshot.
    ASSERT_TRUE(snap) << c.name;
    EXPECT_EQ(failure(*snap), c.failure) << c.name;
  }
  // A moved piece and a repainted floor name what differs.
  CorridorWorld moved;
  setup(moved.w);
  // A shift of 0.001 is enough, because the snapshot compares positions without tolerance.
  moved.w.get_mut<scene::Transform>(moved.w.resource<Fixture>().torches[3].entity)->translation.y += 0.001f;
  EXPECT_NE(failure(*snapshot(moved.w))->find("torch"), std::string::npos);
  CorridorWorld painted;
  setup(painted.w);
  // Puts the original material back behind the fixture's back, so the floor's handle no longer
  // matches the stored one.
  painted.w.insert(painted.floor, render::MeshMaterial3d<>{painted.demo_material});
  EXPECT_NE(failure(*snapshot(painted.w))->find("floor material"), std::string::npos);
}

// Covers setup's refusals in the order it makes them: the map, the named capture, then the floor
// count.
TEST(WarmCorridor, SetUpStopsOffTheDemoArenaOrWithoutItsFloor) {
  CatchStops stops;
  // Returns an empty string when setup runs through, which matches none of the expected messages
  // and so fails the test.
  const auto stopped = [](CorridorWorld& lab) -> std::string {
    try {
      setup(lab.w);
    } catch (const Stopped& s) {
      return s.message;
    }
    return "";
  };
  // Its floor would qualify, so only the map's id can cause the refusal.
  CorridorWorld keep({{"BRINDLEMAR_LAB_WARM_CORRIDOR", "1"}}, sim::MapId::VezuviroKeep);
  EXPECT_EQ(stopped(keep), "warm corridor is Demo-only");
  CorridorWorld unadmitted;
  unadmitted.w.remove_resource<spell_lab::NamedSpellCapture>();
  EXPECT_EQ(stopped(unadmitted), "named fixture must already be admitted");
  CorridorWorld twice;
  // Shares the first floor's mesh handle and transform, so both match and the count is 2.
  twice.w.spawn(*twice.w.get<render::Mesh3d>(twice.floor), render::MeshMaterial3d<>{twice.demo_material}, at(0, -0.1f, 0));
  EXPECT_NE(stopped(twice).find("exact original procedural Demo floor required"), std::string::npos);
  CorridorWorld moved;
  // Here the only floor no longer matches and the count is 0; the message starts the same way as
  // for two floors.
  moved.w.insert(moved.floor, at(0.00001f, -0.1f, 0));
  EXPECT_NE(stopped(moved).find("exact original procedural Demo floor required"), std::string::npos);
}

// An empty message stands for a request that was let through. The empty directory value is
// accepted because the knob is set, whatever its text.
TEST(WarmCorridor, TheRequestNeedsAnOrdinaryNamedCapture) {
  CatchStops stops;
  struct Case {
    const char* name;
    // False leaves SpellLabConfig out of the world altogether, which is different from a default
    // one with every option off.
    bool lab;
    SpellLabConfig config;
    Vars env;
    bool refused;
  };
  SpellLabConfig wall;
  wall.wall = true;
  const Case cases[] = {
      {"named capture", true, {}, {{"BRINDLEMAR_LAB_NAMED_SHOT_DIR", "/x"}}, false},
      {"an empty directory value", true, {}, {{"BRINDLEMAR_LAB_NAMED_SHOT_DIR", ""}}, false},
      {"no directory", true, {}, {}, true},
      {"with the wall review", true, wall, {{"BRINDLEMAR_LAB_NAMED_SHOT_DIR", "/x"}}, true},
      {"no spell lab", false, {}, {{"BRINDLEMAR_LAB_NAMED_SHOT_DIR", "/x"}}, true},
  };
  for (const Case& c : cases) {
    ecs::World w;
    w.insert_resource(Env(c.env));
    if (c.lab) w.insert_resource(c.config);
    std::string message;
    try {
      validate_request(w);
    } catch (const Stopped& s) {
      message = s.message;
    }
    EXPECT_EQ(message, c.refused ? kValidateRefusal : "") << c.name;
  }
}

}  // namespace
}  // namespace brindlemar::client::warm_corridor
