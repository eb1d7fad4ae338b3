// The particle review snapshot and its draw objects on small hand-made worlds: what the runtime holds
// and what each draw entity is bound to, with every missing piece written as null or false.
#include "client/dev/effects/nif_particle_diagnostics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "client/effects/nif_effect/playback.hpp"
#include "core/json.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::nif_effect {
namespace {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace scene = engine::scene;
using core::json::Value;
using engine::Vec3;
using engine::asset::Assets;

constexpr const char* kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Looks up a key that must exist. A missing one fails the test without stopping it and yields a
// shared null, so nested lookups can go on; the static keeps the returned reference valid.
const Value& at(const Value& v, std::string_view key) {
  const Value* found = v.as_object() ? v.as_object()->find(key) : nullptr;
  EXPECT_NE(found, nullptr) << key;
  static const Value null;
  return found ? *found : null;
}
// Indexes without a check, so the value must be an array longer than the index.
const Value& at(const Value& v, std::size_t i) { return (*v.as_array())[i]; }
// Gives a readable placeholder instead of dereferencing a missing string, so a wrong type shows up
// as a plain mismatch.
std::string text(const Value& v) { return v.as_string() ? *v.as_string() : "<not text>"; }

// A world with empty mesh, material and image stores, which the helpers below fill. Handles
// returned by them belong to this world's stores.
struct Fixture {
  ecs::World w;
  Fixture() {
    w.insert_resource(Assets<render::Mesh>{});
    w.insert_resource(Assets<render::StandardMaterial>{});
    w.insert_resource(Assets<render::Image>{});
  }
  Assets<render::Mesh>& meshes() { return w.resource<Assets<render::Mesh>>(); }
  Assets<render::StandardMaterial>& materials() { return w.resource<Assets<render::StandardMaterial>>(); }
  MeshHandle mesh(std::vector<Vec3> positions) {
    render::Mesh m;
    m.positions = std::move(positions);
    return meshes().add(std::move(m));
  }
  // Without an argument the material has no texture. The additive blend is what the draw object
  // later reports as "Add".
  MaterialHandle material(ImageHandle texture = {}) {
    render::StandardMaterial m;
    m.base_color_texture = std::move(texture);
    m.alpha_mode = render::AlphaMode::add();
    return materials().add(std::move(m));
  }
};

format::SystemDef system_def(format::Draws draws, std::uint64_t max_particles = 4) {
  format::SystemDef def;
  def.draws = draws;
  def.max_particles = max_particles;
  return def;
}

// Picks the look variant that goes with the draw kind, so a test's definition and look agree. The
// last return covers a value outside the enumerators.
SystemLook look_for(format::Draws draws) {
  switch (draws) {
    case format::Draws::Particles: return SystemLook{SystemLook::Particles{}};
    case format::Draws::Instances: return SystemLook{SystemLook::Instances{}};
    case format::Draws::Nothing: return SystemLook{SystemLook::Nothing{}};
    case format::Draws::Meshes: return SystemLook{SystemLook::Meshes{}};
  }
  return {};
}

TEST(ParticleDrawObject, BindingsReadinessAndPositionsFromWhatTheEntityCarries) {
  Fixture f;
  NifEffects library;
  // Three separate meshes give three different handles: the library's quad, an empty mesh and a
  // mesh of one vertex. The match on the shared quad therefore depends on the handle and not on
  // the shape.
  library.quad = f.mesh({{0, 0, 0}});
  const MaterialHandle batch = f.material();
  const MeshHandle other = f.mesh({});
  const MeshHandle single = f.mesh({{1, 2, 3}});
  struct Case {
    const char* name;
    format::Draws draws;
    bool batch_material;
    std::optional<MeshHandle> mesh;  // bound to the entity, with a material without texture
    bool bindings_match;
  };
  // A binding matches when the entity carries what its system expects. Bare particles match while
  // the system has no batch material, and stop matching once it has one, since the entity still
  // carries none. A nothing-system draw must use the library's quad.
  const Case cases[] = {
      {"bare particles draw, no batch material", format::Draws::Particles, false, std::nullopt, true},
      {"bare particles draw, a batch material", format::Draws::Particles, true, std::nullopt, false},
      {"nothing-system draw on the shared quad", format::Draws::Nothing, false, library.quad, true},
      {"nothing-system draw on another mesh", format::Draws::Nothing, false, other, false},
      {"clone draw without clone-source pairs", format::Draws::Meshes, false, single, true},
  };
  DrawReader reader(f.w);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemState state;
    if (c.batch_material) state.material = batch;
    const format::SystemDef def = system_def(c.draws);
    const SystemLook look = look_for(c.draws);
    // A case without a mesh gets only the quad marker, with neither mesh nor material; the others
    // get both together, which is why one flag answers for both readiness checks.
    const ecs::Entity e = c.mesh ? f.w.spawn(render::Mesh3d{*c.mesh}, render::MeshMaterial3d<>{f.material()})
                                 : f.w.spawn(NifQuad{});
    const Value d = reader.draw_object(DrawSystem{state, def, look, &library}, 2, e);
    EXPECT_EQ(at(d, "bindings_match").as_bool(), c.bindings_match);
    EXPECT_EQ(at(d, "mesh_ready").as_bool(), c.mesh.has_value());
    EXPECT_EQ(at(d, "material_ready").as_bool(), c.mesh.has_value());
    // True in each case although no image is bound: without a texture there is nothing to wait
    // for.
    EXPECT_EQ(at(d, "image_ready").as_bool(), true);
    EXPECT_EQ(text(at(d, "image")), "None");
    EXPECT_TRUE(at(d, "sampler").is_null());
    EXPECT_TRUE(at(d, "mip_levels").is_null());
    EXPECT_TRUE(at(d, "clone_source_shape_indices").is_null());
    EXPECT_EQ(at(d, "particle_slot").as_u64(), 2u);
    EXPECT_EQ(at(d, "entity").as_u64(), e.to_bits());
    EXPECT_EQ(at(d, "resolved_depth_pipeline_verified").as_bool(), false);
    EXPECT_EQ(at(d, "source_shape_id_available").as_bool(), false);
    if (!c.mesh) {
      EXPECT_EQ(text(at(d, "mesh")), "None");
      EXPECT_EQ(text(at(d, "material")), "None");
      EXPECT_TRUE(at(d, "blend").is_null());
      // Values that come from a mesh, a transform, a visibility or a parent are null rather than
      // zero, so a reader can tell missing from measured.
      for (const char* key : {"vertex_count", "position_samples", "position_sha256", "local_matrix", "world_matrix",
                              "visibility", "inherited_visible", "view_visible", "parent"})
        EXPECT_TRUE(at(d, key).is_null()) << key;
    } else {
      EXPECT_EQ(text(at(d, "blend")), "Add");
    }
  }

  // An empty position list digests the empty input; one vertex is sampled three times.
  const ecs::Entity empty = f.w.spawn(render::Mesh3d{other});
  const ecs::Entity one = f.w.spawn(render::Mesh3d{single});
  SystemState state;
  const format::SystemDef def = system_def(format::Draws::Particles);
  const SystemLook look = look_for(format::Draws::Particles);
  // No library is passed here, which a particles draw accepts.
  const Value e = reader.draw_object(DrawSystem{state, def, look, nullptr}, 0, empty);
  // The mesh exists, so its count is 0 and not null; only the samples are null, as there is no
  // vertex to take them from.
  EXPECT_EQ(at(e, "vertex_count").as_u64(), 0u);
  EXPECT_TRUE(at(e, "position_samples").is_null());
  EXPECT_EQ(text(at(e, "position_sha256")), kEmptySha256);
  const Value o = reader.draw_object(DrawSystem{state, def, look, nullptr}, 0, one);
  ASSERT_EQ(at(o, "position_samples").as_array()->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(at(at(at(o, "position_samples"), i), "index").as_u64(), 0u);
  // A SHA-256 digest written in hexadecimal has 64 characters.
  EXPECT_EQ(text(at(o, "position_sha256")).size(), 64u);
}

TEST(ParticleDrawObject, ATexturedMaterialReportsItsImageAndSampler) {
  Fixture f;
  render::Image image;
  image.width = image.height = 1;
  image.mip_level_count = 3;
  image.data.assign(4, 255);
  // Only the u address mode and the min filter are changed. The other fields keep their defaults,
  // which is why the expected text below still has Linear for mag and mipmap and ClampToEdge for
  // v.
  image.sampler.descriptor = render::SamplerDescriptor{};
  image.sampler.descriptor->address_u = render::AddressMode::Repeat;
  image.sampler.descriptor->min_filter = render::FilterMode::Nearest;
  const ImageHandle texture = f.w.resource<Assets<render::Image>>().add(std::move(image));
  const ecs::Entity e = f.w.spawn(render::Mesh3d{f.mesh({{0, 0, 0}})}, render::MeshMaterial3d<>{f.material(texture)});
  SystemState state;
  const format::SystemDef def = system_def(format::Draws::Particles);
  const SystemLook look = look_for(format::Draws::Particles);
  const Value d = DrawReader(f.w).draw_object(DrawSystem{state, def, look, nullptr}, 0, e);
  // A bound image is written as "Some(...)" around its asset id, where an unbound one is plain
  // "None".
  EXPECT_EQ(text(at(d, "image")), "Some(" + texture.id().to_string() + ")");
  EXPECT_EQ(at(d, "image_ready").as_bool(), true);
  EXPECT_EQ(at(d, "mip_levels").as_u64(), 3u);
  EXPECT_EQ(core::json::write(at(d, "sampler")),
            R"({"kind":"descriptor","lod_max":32.0,"lod_min":0.0,"mag":"Linear","min":"Nearest","mipmap":"Linear","u":"Repeat","v":"ClampToEdge"})");
}

TEST(ParticleSlots, InstanceBatchesFollowGenerationsAndQuadsCountWithinABatch) {
  // Five particles in a system of six slots: the slot list follows the capacity, so the unused
  // sixth slot is there too and holds batch 0, quad 0.
  format::SystemDef def = system_def(format::Draws::Instances, 6);
  SystemLook look{SystemLook::Instances{std::vector<InstanceLook>(3)}};
  SystemState state;
  // With three looks the last batch is 2, so generation 5 is held to batch 2.
  for (std::uint32_t g : {0u, 2u, 1u, 2u, 5u}) state.particles.push_back(Particle{.generation = g});
  const auto slots = slot_draws(state, def, look);
  ASSERT_EQ(slots.size(), 6u);
  // The quad number counts earlier particles of the same batch. Slots 1, 3 and 4 all fall in batch
  // 2 and get quads 0, 1 and 2, while slot 2 is the first in batch 1 and gets 0.
  const std::size_t batches[] = {0, 2, 1, 2, 2, 0}, quads[] = {0, 0, 0, 1, 2, 0};
  for (std::size_t j = 0; j < 6; ++j) {
    EXPECT_EQ(slots[j].batch, batches[j]) << j;
    EXPECT_EQ(slots[j].quad, quads[j]) << j;
  }
  // A single look puts every particle in batch 0 at its own slot.
  look = SystemLook{SystemLook::Instances{std::vector<InstanceLook>(1)}};
  const auto single = slot_draws(state, def, look);
  // Packs both numbers into one check: a batch above 0 would give at least 10, so equality with j
  // below 5 means batch 0 and quad j.
  for (std::size_t j = 0; j < 5; ++j) EXPECT_EQ(single[j].batch * 10 + single[j].quad, j);
}

TEST(ParticleSlots, CloneScaleGrowsAndFadesAndSpinTurnsByTheAppliedAngle) {
  format::SystemDef def;
  def.params.grow = 0.2f;
  def.params.life = 1.0f;
  def.params.fade = 0.25f;
  struct Case {
    float age;
    std::uint32_t generation;
    float scale;
  };
  // Age 0.05 of a 0.2 growth gives 0.25. At age 0.9, 0.1 of life is left out of a 0.25 fade, which
  // gives 0.4. At 0.5 neither applies. The last case has the first one's age but generation 1, and
  // starts at full size, so growth is for generation 0.
  for (const Case& c : {Case{0.05f, 0, 0.25f}, Case{0.9f, 0, 0.4f}, Case{0.5f, 0, 1.0f}, Case{0.05f, 1, 1.0f}}) {
    const engine::Mat4 m = clone_wrapper_matrix(Particle{.position = Vec3(1, 2, 3), .age = c.age, .generation = c.generation}, def);
    EXPECT_NEAR(m[0][0], c.scale, 1e-6f) << c.age;
    // The last column is the particle's position, untouched by the scale.
    EXPECT_EQ(m[3], engine::Vec4(1, 2, 3, 1));
  }
  // A particle that will spawn children on death does not fade.
  def.spawn_on_death = format::SpawnOnDeath{.generations = 1};
  // The same age of 0.9 gave 0.4 above; here the scale stays at 1.
  EXPECT_FLOAT_EQ(clone_wrapper_matrix(Particle{.age = 0.9f}, def)[0][0], 1.0f);
  // A quarter turn about z, applied before the latest step.
  def = {};
  // The particle has been stepped, so the angle used is the previous spin, acos(0) or a quarter
  // turn. The current spin of 3.0 is there to show that it is ignored.
  const Particle spun{.stepped = true, .previous_spin = std::acos(0.0f), .spin = 3.0f, .spin_axis = Vec3(0, 0, 1)};
  const engine::Mat4 r = clone_wrapper_matrix(spun, def);
  // Matrices are indexed by column first, so this says that x turns onto -y, and the next line
  // that y turns onto +x.
  EXPECT_NEAR(r[0][1], -1.0f, 1e-6f);
  EXPECT_NEAR(r[1][0], 1.0f, 1e-6f);
}

TEST(ParticleSlots, QuadMatrixMapsTheUnitCornersOntoTheQuad) {
  // The corners run top right, top left, bottom left, bottom right. The quad is centred on (2, 1,
  // 0) with half sizes of 1, so the unit corner (1, 1) lands on (3, 2).
  const std::vector<Vec3> quad{{3, 2, 0}, {1, 2, 0}, {1, 0, 0}, {3, 0, 0}};
  const auto m = quad_matrix(quad, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(Vec3(*m * engine::Vec4(1, 1, 0, 1)), quad[0]);
  EXPECT_EQ(Vec3(*m * engine::Vec4(-1, 1, 0, 1)), quad[1]);
  EXPECT_EQ(Vec3(*m * engine::Vec4(-1, -1, 0, 1)), quad[2]);
  // Quad 1 would need vertices 4 to 7, and the list ends at 3, so there is no matrix.
  EXPECT_FALSE(quad_matrix(quad, 1));
}

// Adds one effect with a single particles system of eight slots, and a way to spawn instances of
// it. All instances share the same definition pointer, which the library test relies on.
struct SnapshotWorld : Fixture {
  EffectHandle effect;
  SnapshotWorld() {
    auto def = std::make_shared<EffectDef>();
    format::SystemDef particles = system_def(format::Draws::Particles, 8);
    // The loop runs from 1 to 3 and is therefore 2 s long; the clock checks further down rest on
    // these numbers.
    particles.time = format::TimeDef{.begin = 1, .end = 3, .frequency = 1, .phase = 0, .cycle = format::Cycle::Loop};
    def->systems.push_back(particles);
    def->looks.push_back(look_for(format::Draws::Particles));
    def->units_per_metre = 50;
    effect = def;
  }
  ecs::Entity instance(EffectAnchor anchor, float time, std::size_t live = 0) {
    NifEffectInstance in;
    in.effect = effect;
    in.anchor = anchor;
    in.time = time;
    SystemState s;
    std::vector<Vec3> positions;
    // Builds geometry for all eight slots whatever the number of live particles, so a hidden slot
    // is hidden by its particle count and not for want of vertices. Quad q is centred at x = q.
    for (std::size_t q = 0; q < 8; ++q)
      for (Vec3 corner : {Vec3(1, 1, 0), Vec3(-1, 1, 0), Vec3(-1, -1, 0), Vec3(1, -1, 0)})
        positions.push_back(corner + Vec3(static_cast<float>(q), 0, 0));
    // One draw entity serves the whole system, since its eight quads lie in one mesh.
    s.draw_entities.push_back(w.spawn(NifQuad{}, render::Mesh3d{mesh(positions)}));
    for (std::size_t k = 0; k < live; ++k) s.particles.push_back(Particle{.position = Vec3(static_cast<float>(k))});
    in.set.systems.push_back(std::move(s));
    return w.spawn(std::move(in));
  }
};

// This world lacks even the asset stores, so the snapshot must cope with their absence.
TEST(ParticleSnapshot, AnEmptyWorldStillWritesItsConstants) {
  ecs::World w;
  EXPECT_EQ(core::json::write(particle_review_snapshots(w)),
            R"({"instances":[],"mutable_simulation":false,"schema":"brindlemar.nif-particle-snapshot.v1","shared_assets_must_persist":true})");
}

TEST(ParticleSnapshot, AnchorsAndTheFollowedProjectile) {
  SnapshotWorld s;
  const ecs::Entity caster = s.w.spawn();
  const ecs::Entity bolt = s.w.spawn(sim::Projectile{.owner = caster, .spell = 4}, sim::Velocity{Vec3(0, 0, 9)},
                                     scene::Transform::from_xyz(1, 2, 3));
  // Spawned only to be despawned below, after an instance follows it, which leaves that instance
  // with the id of a dead entity.
  const ecs::Entity gone = s.w.spawn(sim::Projectile{});
  const ecs::Entity following = s.instance(EffectAnchor{EffectAnchor::Follow{bolt}}, 0);
  const ecs::Entity orphan = s.instance(EffectAnchor{EffectAnchor::Follow{gone}}, 0);
  const ecs::Entity fixed = s.instance(EffectAnchor{EffectAnchor::Fixed{Vec3(4, 5, 6)}}, 0);
  // Names the live bolt as its parent, yet an attached anchor must not be reported as following
  // it.
  const ecs::Entity attached = s.instance(EffectAnchor{EffectAnchor::Attached{Vec3(0), bolt}}, 0);
  s.w.despawn(gone);

  const Value doc = particle_review_snapshots(s.w);
  // Finds rows by entity, so the checks do not depend on the order of instances. The map points
  // into the document, which must outlive it.
  std::map<std::uint64_t, const Value*> by_entity;
  for (const Value& v : *at(doc, "instances").as_array()) by_entity[*at(v, "entity").as_u64()] = &v;
  ASSERT_EQ(by_entity.size(), 4u);

  const Value& f = *by_entity[following.to_bits()];
  EXPECT_EQ(at(f, "followed_entity").as_u64(), bolt.to_bits());
  EXPECT_EQ(at(f, "projectile_alive").as_bool(), true);
  EXPECT_EQ(at(f, "owner").as_u64(), caster.to_bits());
  EXPECT_EQ(at(f, "slot").as_u64(), 4u);
  EXPECT_EQ(core::json::write(at(f, "world_anchor")), "[1.0,2.0,3.0]");
  EXPECT_EQ(core::json::write(at(f, "velocity")), "[0.0,0.0,9.0]");
  EXPECT_TRUE(at(f, "fixed_at").is_null());

  const Value& o = *by_entity[orphan.to_bits()];
  // The id is still written after the entity is gone; what was read from the projectile itself
  // becomes null.
  EXPECT_EQ(at(o, "followed_entity").as_u64(), gone.to_bits());
  EXPECT_EQ(at(o, "projectile_alive").as_bool(), false);
  for (const char* key : {"owner", "slot", "world_anchor", "velocity"}) EXPECT_TRUE(at(o, key).is_null()) << key;

  const Value& x = *by_entity[fixed.to_bits()];
  EXPECT_EQ(core::json::write(at(x, "fixed_at")), "[4.0,5.0,6.0]");
  EXPECT_TRUE(at(x, "followed_entity").is_null());
  const Value& a = *by_entity[attached.to_bits()];
  EXPECT_TRUE(at(a, "fixed_at").is_null());
  EXPECT_TRUE(at(a, "followed_entity").is_null());
  // The bolt is alive, but the flag speaks of a followed projectile and this anchor follows none.
  EXPECT_EQ(at(a, "projectile_alive").as_bool(), false);
  // No library: its rows are empty lists; no tick inputs: no camera.
  for (const char* key : {"registered_projectile_spells", "projectile_team", "team_death"})
    EXPECT_TRUE(at(a, key).as_array()->empty()) << key;
  EXPECT_TRUE(at(a, "consumed_camera").is_null());
}

TEST(ParticleSnapshot, LibraryRowsNameTheDefinitionByIdentity) {
  SnapshotWorld s;
  s.instance(EffectAnchor{EffectAnchor::Fixed{}}, 0);
  NifEffects library;
  library.projectiles = {{"firebolt", sim::Team::Blue, s.effect},
                         {"firebolt_copy", std::nullopt, std::make_shared<EffectDef>(*s.effect)},
                         {"ice_bolt", std::nullopt, s.effect}};
  library.team_deaths = {{"firebolt", sim::Team::Yellow, s.effect}};
  s.w.insert_resource(std::move(library));
  const Value doc = particle_review_snapshots(s.w);
  const Value& i = at(at(doc, "instances"), 0);
  EXPECT_EQ(core::json::write(at(i, "registered_projectile_spells")), R"(["firebolt","ice_bolt"])");
  // The teams stand in the same order as the spells above, with an empty team written as "None".
  // The longer raw string delimiter is needed because the text itself contains a bracket followed
  // by a quote.
  EXPECT_EQ(core::json::write(at(i, "projectile_team")), R"j(["Some(Blue)","None"])j");
  EXPECT_EQ(core::json::write(at(i, "team_death")), R"(["firebolt:Yellow"])");
}

TEST(ParticleSnapshot, EverySlotOfABatchedSystemIsDescribed) {
  SnapshotWorld s;
  s.w.insert_resource(ParticleTickInputs{core::json::Object{{"camera_present", false}}});
  s.instance(EffectAnchor{EffectAnchor::Fixed{}}, 5.5f, 3);
  const Value doc = particle_review_snapshots(s.w);
  const Value& instance = at(at(doc, "instances"), 0);
  EXPECT_EQ(core::json::write(at(instance, "consumed_camera")), R"({"camera_present":false})");
  const Value& system = at(at(instance, "systems"), 0);
  EXPECT_EQ(text(at(system, "draw_kind")), "Particles");
  // The 5.5 s wrap in the 2 s loop to 1.5, and counting from the beginning at 1 gives 2.5.
  EXPECT_EQ(at(system, "local_time_from_instance").as_f64(), 2.5);
  // Parts follow the three live particles, while draws follow the capacity of eight.
  EXPECT_EQ(at(system, "parts").as_array()->size(), 3u);
  const auto& draws = *at(system, "draws").as_array();
  ASSERT_EQ(draws.size(), 8u);
  const std::uint64_t batch = *at(draws[0], "entity").as_u64();
  for (std::size_t j = 0; j < 8; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(at(draws[j], "particle_slot").as_u64(), j);
    EXPECT_EQ(at(draws[j], "entity").as_u64(), batch);
    // Visibility is told for each slot, not for the entity: all eight rows name the same entity,
    // yet slots 3 to 7 are hidden.
    EXPECT_EQ(text(at(draws[j], "visibility")), j < 3 ? "Visible" : "Hidden");
    if (j < 3) {
      // Quad j sits j units along x: its centre is the matrix's last column.
      const auto& m = *at(draws[j], "world_matrix").as_array();
      EXPECT_EQ(m[12].as_f64(), static_cast<double>(j));
      // The draw entity was spawned without a transform or a parent, so local and world matrices
      // agree.
      EXPECT_EQ(core::json::write(at(draws[j], "local_matrix")), core::json::write(at(draws[j], "world_matrix")));
    } else {
      EXPECT_TRUE(at(draws[j], "world_matrix").is_null());
      EXPECT_TRUE(at(draws[j], "local_matrix").is_null());
    }
  }
  // Before the start of the loop the clock is held at its beginning.
  s.instance(EffectAnchor{EffectAnchor::Fixed{}}, -0.5f);
  const Value later = particle_review_snapshots(s.w);
  // The new instance is read at index 1, after the one spawned first. Its time of -0.5 gives 1,
  // the start of the loop, and does not wrap backwards.
  EXPECT_EQ(at(at(at(at(at(later, "instances"), 1), "systems"), 0), "local_time_from_instance").as_f64(), 1.0);
}

TEST(ParticleSnapshot, ANonFinitePositionIsWrittenAsNull) {
  SnapshotWorld s;
  const ecs::Entity e = s.instance(EffectAnchor{EffectAnchor::Fixed{}}, 0, 1);
  // JSON has no way to write a NaN. Only the bad component turns to null, and its neighbours keep
  // their values.
  s.w.get_mut<NifEffectInstance>(e)->set.systems[0].particles[0].position.y = std::nanf("");
  const Value doc = particle_review_snapshots(s.w);
  const Value& part = at(at(at(at(at(at(doc, "instances"), 0), "systems"), 0), "parts"), 0);
  EXPECT_EQ(core::json::write(at(part, "position")), "[0.0,null,0.0]");
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
