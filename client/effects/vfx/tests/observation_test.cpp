// The visual effect observation: the fetch errors, the support context, the bounded scene and
// material inventories, scene timing and support rows, the counts, and the evidence form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/effects/vfx/observation.hpp"
#include "client/effects/vfx/tests/vfx_world.hpp"

namespace brindlemar::client::vfx {
namespace {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace json = core::json;
using ecs::Entity;
using testing::VfxWorld;
using Store = engine::asset::Assets<render::StandardMaterial>;

// Builds small worlds by hand, takes a snapshot and compares its rows, counts and JSON with what
// was put in. ObservedWorld wraps the VfxWorld: scene() spawns an imported scene, put() and
// meshes() fill it, snap() observes it and row() finds its entry. A snapshot shows one moment, so
// the world must be complete before snap() is called. The fetch tests go around snap() because
// they expect the observation to fail.
struct ObservedWorld {
  VfxWorld world;
  ecs::World& w() { return world.w(); }
  Store& store() { return w().resource<Store>(); }

  // A failed snapshot is recorded as a test failure and replaced by an empty one, so the caller
  // can go on without reading a value that is not there.
  VfxSnapshot snap() {
    auto s = snapshot_vfx(w());
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().text);
    return s.ok() ? *s : VfxSnapshot{};
  }

  // The visited count is what the policy claims and is not derived from real meshes, so a test can
  // make the claim and the meshes below the scene disagree.
  Entity scene(std::uint64_t meshes_visited = 0, bool applied = true) {
    return w().spawn(SpellScenePolicy{"small_flame", meshes_visited, SpellFamily::WaterIce, applied, true},
                     engine::scene::SceneRoot{});
  }
  // The fold inserts the components one after the other, from left to right. Inserting a type the
  // entity already has replaces its value.
  template <typename... C>
  void put(Entity e, C&&... components) {
    (w().insert(e, std::forward<C>(components)), ...);
  }
  // Meshes straight under `parent`, each with a material in the store.
  std::vector<Entity> meshes(Entity parent, int n) {
    // The result keeps the spawn order. MaterialInventory relies on this when it removes the
    // material of meshes[1] and then reads materials[1] in the row.
    std::vector<Entity> out;
    for (int i = 0; i < n; ++i)
      out.push_back(w().spawn(render::Mesh3d{}, render::MeshMaterial3d<>{store().add(render::StandardMaterial{})},
                              ecs::ChildOf{parent}));
    return out;
  }
  // The pointer leads into the snapshot that was passed in, so that snapshot must outlive it. An
  // entity without a row is recorded as a failure and gives null.
  const VfxSceneObservation* row(const VfxSnapshot& s, Entity e) {
    for (const auto& r : s.scenes)
      if (r.entity == e) return &r;
    ADD_FAILURE() << "no row for " << e.to_string();
    return nullptr;
  }
};

TEST(VfxObservationFetch, NamesTheMissingPart) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*remove)(ecs::World&);
    const char* part;
  };
  const Case cases[] = {
      {"material cache", [](ecs::World& w) { (void)w.remove_resource<SpellMaterialCache>(); }, "::cache"},
      {"material store", [](ecs::World& w) { (void)w.remove_resource<Store>(); }, "::materials"},
      {"asset server", [](ecs::World& w) { (void)w.remove_resource<engine::asset::AssetServer>(); }, "::server"},
  };
  for (const Case& c : cases) {
    // A new world for each case means that one resource is missing at a time, so the error can be
    // tied to it.
    ObservedWorld o;
    c.remove(o.w());
    const auto got = snapshot_vfx(o.w());
    ASSERT_FALSE(got.ok()) << c.what;
    // The message has to say what went wrong and also name the part, such as "::cache"; one
    // without the other would not tell a reader which resource to add.
    EXPECT_NE(got.error().text.find("Resource does not exist"), std::string::npos) << c.what;
    EXPECT_NE(got.error().text.find(c.part), std::string::npos) << c.what << ": " << got.error().text;
  }
}

TEST(VfxObservationFetch, SystemSkipsWithoutTheCacheAndRunsWithoutVfxAssets) {
  ObservedWorld o;
  (void)o.w().remove_resource<VfxAssets>();
  // Counts how often the body really ran, which tells a skipped system apart from one that ran and
  // found nothing.
  int runs = 0;
  auto sys = ecs::make_system([&runs](VfxObservation obs) {
    ++runs;
    EXPECT_EQ(obs.snapshot().support_fidelity, "current");
  });
  // VfxAssets is optional for the observation: without it the system still runs, and the fidelity
  // falls back to "current".
  EXPECT_TRUE(ecs::run_system_once(o.w(), *sys));
  (void)o.w().remove_resource<SpellMaterialCache>();
  // The cache is required. Without it the call returns false, the body is not entered, so runs
  // stays at 1, and the reason is kept in the system's meta data.
  EXPECT_FALSE(ecs::run_system_once(o.w(), *sys));
  EXPECT_NE(sys->meta().skip_reason.find("::cache"), std::string::npos);
  EXPECT_EQ(runs, 1);
}

TEST(VfxSnapshotSupport, ContextFromVfxAssets) {
  struct Case {
    const char* what;
    std::optional<SupportFidelity> fidelity;  // none: no VfxAssets
    bool soft_glow;
    const char* text;
    float coverage, glow_scale;
    bool review;
  };
  // Without VfxAssets the values must equal those of the current fidelity, 0.35 and 1.0. Soft and
  // dimmer share the coverage of 0.15 but differ in glow scale, 0.5 against 0.4. The review flag
  // is expected in the one case that has a soft-glow image.
  const Case cases[] = {
      {"no VfxAssets", std::nullopt, false, "current", 0.35f, 1.0f, false},
      {"current", SupportFidelity::Current, false, "current", 0.35f, 1.0f, false},
      {"soft with the soft-glow image", SupportFidelity::Soft, true, "soft", 0.15f, 0.5f, true},
      {"dimmer", SupportFidelity::Dimmer, false, "dimmer", 0.15f, 0.4f, false},
  };
  for (const Case& c : cases) {
    ObservedWorld o;
    if (!c.fidelity) {
      (void)o.w().remove_resource<VfxAssets>();
    } else {
      auto& a = o.w().resource<VfxAssets>();
      a.support_fidelity = *c.fidelity;
      // The image is cleared first so that its presence depends on the case and not on what the
      // test world set up.
      a.soft_glow_image.reset();
      // A default handle will do, since the case needs the image to be present and not to be
      // loaded.
      if (c.soft_glow) a.soft_glow_image = ImageHandle{};
    }
    const VfxSnapshot s = o.snap();
    EXPECT_EQ(s.support_fidelity, c.text) << c.what;
    EXPECT_EQ(s.support_coverage, c.coverage) << c.what;
    EXPECT_EQ(s.support_glow_scale, c.glow_scale) << c.what;
    EXPECT_EQ(s.soft_glow_review_enabled, c.review) << c.what;
  }
}

TEST(VfxSnapshotScenes, RowsAreBoundedAndReadinessCounted) {
  ObservedWorld o;
  // The three scenes that are looked up later are spawned before the fillers, so that they are
  // still among the rows once the limit cuts the list.
  const Entity unvisited = o.scene(0, true);
  const Entity ready = o.scene(2, true);
  o.meshes(ready, 2);
  const Entity pending = o.scene(2, false);
  // With the three scenes above this makes 3 + 127 = 130. The total still counts them all, while
  // the row list stops at kObservedSceneRows and sets the truncation flag.
  for (int i = 0; i < 127; ++i) o.scene(1, false);
  const VfxSnapshot s = o.snap();
  EXPECT_EQ(s.imported_scenes, 130u);
  EXPECT_EQ(s.scenes.size(), kObservedSceneRows);
  EXPECT_TRUE(s.scenes_truncated);
  EXPECT_EQ(s.imported_ready, 1u);  // applied with meshes visited

  const auto* u = o.row(s, unvisited);
  ASSERT_TRUE(u);
  // The row calls this scene ready because its policy is applied, yet imported_ready leaves it out
  // because no mesh was visited. The two figures answer different questions.
  EXPECT_TRUE(u->ready);
  EXPECT_EQ(u->mesh_count, 0u);
  EXPECT_TRUE(u->material_bindings_complete);  // nothing expected, nothing found
  const auto* r = o.row(s, ready);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->materials.size(), 2u);
  EXPECT_TRUE(r->material_bindings_complete);
  const auto* p = o.row(s, pending);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->ready);
  EXPECT_FALSE(p->material_bindings_complete);  // 2 visited, none found
}

TEST(VfxSnapshotScenes, MaterialInventory) {
  struct Case {
    const char* what;
    int meshes;             // under one node below the scene
    std::uint64_t visited;  // the policy's count
    bool drop_one;          // one material missing from the store
    int nested;             // extra plain descendants before the meshes
    std::size_t rows;
    bool materials_truncated, descendants_truncated, complete;
  };
  // Bindings are complete when as many materials are found as the policy visited, each of them is
  // in the store, and nothing was cut off. With 40 meshes the counts agree, but the list stops at
  // 32 rows, so the result is still incomplete.
  const Case cases[] = {
      {"all bound", 3, 3, false, 0, 3, false, false, true},
      {"visited count differs", 3, 4, false, 0, 3, false, false, false},
      {"a material not in the store", 3, 3, true, 0, 3, false, false, false},
      {"40 meshes", 40, 40, false, 0, 32, true, false, false},
      {"more than 512 descendants", 2, 2, false, 600, 0, false, true, false},
  };
  for (const Case& c : cases) {
    ObservedWorld o;
    const Entity scene = o.scene(c.visited, true);
    // The node between the scene and its meshes makes the inventory look further down than the
    // direct children.
    Entity parent = o.w().spawn(ecs::ChildOf{scene});
    // These are siblings spawned ahead of the meshes. With 600 of them the walk reaches its limit
    // of 512 before the first mesh, which is why that case expects no rows at all instead of two.
    for (int i = 0; i < c.nested; ++i) o.w().spawn(ecs::ChildOf{parent});
    const auto meshes = o.meshes(parent, c.meshes);
    // The asset leaves the store while the mesh keeps its handle, so the binding is still there
    // but leads to nothing.
    if (c.drop_one) {
      (void)o.store().remove(o.w().get<render::MeshMaterial3d<>>(meshes[1])->handle.id());
    }
    const VfxSnapshot s = o.snap();
    const auto* row = o.row(s, scene);
    ASSERT_TRUE(row) << c.what;
    EXPECT_EQ(row->materials.size(), c.rows) << c.what;
    EXPECT_EQ(row->materials_truncated, c.materials_truncated) << c.what;
    EXPECT_EQ(row->descendants_truncated, c.descendants_truncated) << c.what;
    EXPECT_EQ(row->material_bindings_complete, c.complete) << c.what;
    // The row of the lost material is kept, so the list still has three entries. Its values are
    // empty instead of defaults, and its neighbour is not affected.
    if (c.drop_one) {
      EXPECT_FALSE(row->materials[1].available) << c.what;
      EXPECT_FALSE(row->materials[1].alpha_mode) << c.what;
      EXPECT_FALSE(row->materials[1].base_color_rgba) << c.what;
      EXPECT_TRUE(row->materials[0].available) << c.what;
    }
  }
}

TEST(VfxSnapshotScenes, MaterialRowCarriesTheMaterial) {
  ObservedWorld o;
  const Entity scene = o.scene(1, true);
  render::StandardMaterial m;
  m.base_color = render::Color::srgba(1.0f, 0.5f, 0.0f, 0.25f);
  m.emissive = render::Color::linear_rgba(2, 1, 0, 1);
  // The fraction 0.25 is exact in binary, so the text form and the equality checks below need no
  // tolerance.
  m.alpha_mode = render::AlphaMode::mask(0.25f);
  // Zero is a real value here and must come out as 0, not as a missing one.
  m.reflectance = 0.0f;
  m.unlit = true;
  const MaterialHandle handle = o.store().add(m);
  const Entity mesh = o.w().spawn(render::Mesh3d{}, render::MeshMaterial3d<>{handle},
                                  render::NotShadowCaster{}, ecs::ChildOf{scene});
  const VfxSnapshot s = o.snap();
  const auto& row = o.row(s, scene)->materials.at(0);
  EXPECT_EQ(row.entity, mesh);
  EXPECT_EQ(row.alpha_mode, "Mask(0.25)");
  EXPECT_EQ(row.alpha, 0.25f);
  EXPECT_EQ(row.reflectance, 0.0f);
  EXPECT_EQ(row.unlit, true);
  EXPECT_TRUE(row.not_shadow_caster);
  // The row holds linear values: the sRGB green of 0.5 goes out as about 0.214. The emissive was
  // given in linear form and stays as it is.
  EXPECT_EQ(row.base_color_rgba, m.base_color.to_linear());
  EXPECT_EQ(row.emissive_rgba, (engine::Vec4{2, 1, 0, 1}));
  EXPECT_EQ(row.material_asset, handle.id().to_string());
}

TEST(VfxSnapshotScenes, LifetimeOfOwnOrOfTheLateCueRoot) {
  ObservedWorld o;
  const Entity root = o.w().spawn(sim::Lifetime{0.7f});
  const Entity late = o.scene();
  // This late cue has no Lifetime, so its row takes the 0.7 of the root it hangs under.
  o.put(late, LateCueMotion{"fire_bounce", 1.0f}, ecs::ChildOf{root});
  const Entity own = o.scene();
  // A Lifetime on the scene itself comes before that of the root: 0.2 is reported here, not 0.7.
  o.put(own, sim::Lifetime{0.2f}, LateCueMotion{"fire_bounce", 1.0f}, ecs::ChildOf{root});
  const Entity plain = o.scene();
  o.w().insert(plain, ecs::ChildOf{root});  // not a late cue: its parent's life is not its own
  const VfxSnapshot s = o.snap();
  EXPECT_EQ(o.row(s, late)->lifetime_remaining, 0.7f);
  EXPECT_EQ(o.row(s, own)->lifetime_remaining, 0.2f);
  EXPECT_EQ(o.row(s, plain)->lifetime_remaining, std::nullopt);
  EXPECT_EQ(o.row(s, late)->parent_entity, root);
}

TEST(VfxSnapshotScenes, OriginAndSupportRows) {
  ObservedWorld o;
  const sim::StatusEffect shield{sim::StatusEffect::Shield{40.0f}};
  sim::StatusEffects effects;
  effects.active.push_back({sim::StatusEffect{sim::StatusEffect::Shield{10.0f}}, 9.0f});  // same kind, other payload
  // The match compares the whole effect, payload included. A match by kind alone would stop at the
  // first entry and report 9.0 seconds instead of 4.5.
  effects.active.push_back({shield, 4.5f});
  const Entity player = o.w().spawn(effects);
  const Entity caster = o.w().spawn();

  const Entity support = o.scene();
  // Being a child of the player has two results in the row: the spawn position counts as local to
  // the parent, and the player is given as the target.
  o.put(support, SupportVisual{shield}, ecs::ChildOf{player},
               VfxSceneOrigin{6.0f, "support", caster, {0, 1, 0}, sim::ClassKind::Healer, 3});
  const Entity bounce = o.scene();
  // Without a parent the position is in world space and there is no target. The GlobalTransform is
  // written by hand because no schedule runs here to work it out.
  o.put(bounce, VfxSceneOrigin{std::nullopt, "bounce", caster, {4, 0, 2}, sim::ClassKind::Wizard, 1},
               engine::scene::GlobalTransform::from(engine::scene::Transform::from_xyz(4, 0, 2)));
  // This scene has neither an origin nor a support effect, so its optional fields must stay empty
  // and not take values from the other rows.
  const Entity bare = o.scene();

  const VfxSnapshot s = o.snap();
  // The count goes by SupportVisual, so the bounce and the bare scene are left out.
  EXPECT_EQ(s.support_scenes, 1u);
  const auto* sup = o.row(s, support);
  EXPECT_EQ(sup->spawn_position_space, "parent_local");
  EXPECT_EQ(sup->target, player);
  EXPECT_EQ(sup->role, "support");
  EXPECT_EQ(sup->caster, caster);
  EXPECT_EQ(sup->slot, 3);
  EXPECT_EQ(sup->class_kind, sim::ClassKind::Healer);
  EXPECT_EQ(sup->declared_lifetime, 6.0f);
  EXPECT_EQ(sup->support_effect, shield);
  EXPECT_EQ(sup->support_remaining, 4.5f);

  const auto* b = o.row(s, bounce);
  EXPECT_EQ(b->spawn_position_space, "world");
  EXPECT_EQ(b->target, std::nullopt);
  EXPECT_EQ(b->declared_lifetime, std::nullopt);
  EXPECT_EQ(b->world_position, (engine::Vec3{4, 0, 2}));
  EXPECT_EQ(b->support_effect, std::nullopt);

  const auto* n = o.row(s, bare);
  EXPECT_EQ(n->role, std::nullopt);
  EXPECT_EQ(n->spawn_position_space, std::nullopt);
  EXPECT_EQ(n->parent_entity, std::nullopt);
  EXPECT_EQ(n->model_path, std::nullopt);  // added in code, no path
}

TEST(VfxSnapshotScenes, ModelPathOfALoadedScene) {
  ObservedWorld o;
  const Entity e = o.scene();
  // The test does not wait for the file: the handle knows its path from the request, and that is
  // what the row reports.
  const auto scene = o.w().resource<engine::asset::AssetServer>().load<engine::scene::Scene>(
      "models/spells/arcane_axe.glb#Scene0");
  // Replaces the empty SceneRoot that scene() put there.
  o.w().insert(e, engine::scene::SceneRoot{scene});
  const VfxSnapshot s = o.snap();
  EXPECT_EQ(o.row(s, e)->model_path, "models/spells/arcane_axe.glb#Scene0");
  EXPECT_EQ(o.row(s, e)->model_asset, scene.id().to_string());
}

TEST(VfxSnapshotCounts, MarkersLightsAndMaterials) {
  ObservedWorld o;
  // The material store may already hold assets from the setup, so the material count is checked as
  // a difference from this snapshot.
  const VfxSnapshot before = o.snap();
  EXPECT_EQ(before.point_lights, 0u);  // the pooled lights start hidden

  o.w().spawn(Particle{});
  // A glint is also a particle: it raises both counts, giving 2 particles of which 1 is a glint.
  o.w().spawn(Particle{}, GlintTwinkle{2.0f});
  o.w().spawn(Flash{});
  o.w().spawn(Beam{});
  // Of these three lights the explicitly hidden one is left out, which gives 2.
  o.w().spawn(render::PointLight{}, engine::scene::Visibility::Hidden);
  o.w().spawn(render::PointLight{}, engine::scene::Visibility::Visible);
  o.w().spawn(render::PointLight{});  // no visibility of its own: not hidden
  render::StandardMaterial textured;
  // The handle is made straight from an id and no image is loaded for it: the binding count asks
  // whether the material names a texture.
  textured.base_color_texture = engine::asset::Handle<render::Image>(engine::asset::AssetId<render::Image>{{0, 0}});
  o.w().spawn(SoftGlowBillboard{}, render::MeshMaterial3d<>{o.store().add(textured)});
  o.w().spawn(SoftGlowBillboard{}, render::MeshMaterial3d<>{o.store().add(render::StandardMaterial{})});
  // The glint card is textured too, yet it adds to neither soft-glow count. As it has no Particle,
  // it does not raise the glint count either.
  o.w().spawn(SoftGlowBillboard{}, GlintTwinkle{1.0f}, render::MeshMaterial3d<>{o.store().add(textured)});

  const VfxSnapshot s = o.snap();
  EXPECT_EQ(s.particles, 2u);
  EXPECT_EQ(s.glint_particles, 1u);
  EXPECT_EQ(s.flashes, 1u);
  EXPECT_EQ(s.beams, 1u);
  EXPECT_EQ(s.point_lights, 2u);
  EXPECT_EQ(s.soft_glow_billboards, 2u);  // a glint's card is not a soft glow
  EXPECT_EQ(s.soft_glow_textured_bindings, 1u);
  // Adding the same material value twice makes two assets, so the three cards account for the 3.
  EXPECT_EQ(s.material_assets, before.material_assets + 3);
  EXPECT_EQ(s.material_cache_entries, o.w().resource<SpellMaterialCache>().size());
}

TEST(VfxSnapshotJson, KeysSortedEntitiesInBitsNullsWritten) {
  ObservedWorld o;
  // A reused row gets generation 1, so its bits differ from the row index.
  const Entity gone = o.w().spawn();
  o.w().despawn(gone);
  const Entity scene = o.scene(1, true);
  // The generation check below means something if the freed row was really taken again, so this is
  // asserted first.
  ASSERT_EQ(scene.index, gone.index);
  ASSERT_EQ(scene.generation, 1u);
  o.meshes(scene, 1);
  // The handle of this mesh did not come from the store, so the scene gets a second material row
  // that is not available.
  o.w().spawn(render::Mesh3d{}, render::MeshMaterial3d<>{MaterialHandle{}}, ecs::ChildOf{scene});

  const json::Value v = to_json(o.snap());
  const std::string text = json::write(v);
  // Searching backwards from position 0 can match at the very start and nowhere else, which makes
  // this a test for the prefix.
  EXPECT_EQ(text.rfind("{\"beams\":", 0), 0u) << text.substr(0, 80);
  const std::vector<std::string> top = {"beams", "flashes", "glint_particles", "imported_ready", "imported_scenes",
                                        "material_assets", "material_cache_entries", "particles", "point_lights",
                                        "scenes", "scenes_truncated", "soft_glow_billboards",
                                        "soft_glow_review_enabled", "soft_glow_textured_bindings", "support_coverage",
                                        "support_fidelity", "support_glow_scale", "support_scenes"};
  std::size_t at = 0;
  for (const std::string& key : top) {
    // Each search starts where the key before was found, so a top-level key written too early is
    // passed over. The quotes and the colon keep "particles" from matching inside
    // "glint_particles".
    const std::size_t found = text.find("\"" + key + "\":", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  // The row is a reference into v, which must stay alive while it is read.
  const json::Value& row = v.find("scenes")->as_array()->at(0);
  EXPECT_EQ(row.find("entity")->as_u64(), scene.to_bits());
  // The upper 32 bits hold the generation and the lower 32 the index: index 5 in generation 1
  // would be written as 4294967301.
  EXPECT_EQ(*row.find("entity")->as_u64() >> 32, 1u);
  for (const char* key : {"parent_entity", "role", "caster", "slot", "class", "spawn_position",
                          "spawn_position_space", "declared_lifetime", "target", "model_path",
                          "lifetime_remaining", "support_effect", "support_remaining"}) {
    // A field without a value is still written, as null. A null pointer from find would mean that
    // the key was left out, which is a different result.
    ASSERT_NE(row.find(key), nullptr) << key;
    EXPECT_TRUE(row.find(key)->is_null()) << key;
  }
  EXPECT_EQ(*row.find("family")->as_string(), "WaterIce");
  const json::Array& mats = *row.find("materials")->as_array();
  ASSERT_EQ(mats.size(), 2u);
  EXPECT_EQ(mats[0].find("available")->as_bool(), true);
  EXPECT_EQ(*mats[0].find("alpha_mode")->as_string(), "Opaque");
  EXPECT_TRUE(mats[1].find("alpha")->is_null());
  EXPECT_EQ(mats[1].find("available")->as_bool(), false);
}

TEST(VfxSnapshotJson, SupportEffectInTheSimulationForm) {
  ObservedWorld o;
  // The player has no active effects, so the form must come from the SupportVisual on the scene
  // and not from the player's list.
  const Entity player = o.w().spawn(sim::StatusEffects{});
  const Entity a = o.scene();
  o.put(a, SupportVisual{sim::StatusEffect{sim::StatusEffect::Stun{}}}, ecs::ChildOf{player});
  const Entity b = o.scene();
  o.put(b, SupportVisual{sim::StatusEffect{sim::StatusEffect::Speed{20.0f}}}, ecs::ChildOf{player});
  const json::Value v = to_json(o.snap());
  std::vector<std::string> forms;
  // The comparison below expects the rows in spawn order, the stun before the speed.
  for (const json::Value& row : *v.find("scenes")->as_array()) forms.push_back(json::write(*row.find("support_effect")));
  // An effect without a payload is written as a bare string, one with a payload as an object under
  // its name. The whole number keeps its decimal point, 20.0.
  EXPECT_EQ(forms, (std::vector<std::string>{"\"Stun\"", "{\"Speed\":{\"percent\":20.0}}"}));
}

}  // namespace
}  // namespace brindlemar::client::vfx
