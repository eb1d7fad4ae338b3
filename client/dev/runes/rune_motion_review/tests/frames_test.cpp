// The rune motion review's frame record: its first record, the active entries and their children,
// the frame-card materials, the source clean-up flag and what it adds to the tracked lists.
#include <gtest/gtest.h>

#include <limits>

#include "client/camera/camera.hpp"
#include "client/dev/runes/rune_motion_review/frames.hpp"
#include "client/dev/runes/rune_motion_review/review.hpp"
#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/render/camera.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "sim/runes.hpp"

namespace brindlemar::client::rune_motion_review {
namespace {

using namespace engine;
using ecs::Entity;
namespace json = core::json;
namespace rtv = rune_trigger_visuals;

// Checks the JSON record that frame_snapshot makes of a world and a Review. Each test spawns its
// entities into a Scene, calls record() and reads single keys back through at(). The Review is
// shared by all records of one Scene, so what a record adds to the tracked lists is still there at
// the next one. Taking a record does not append it to review.frames; a test that needs a second
// frame pushes the first one itself.
struct Scene {
  ecs::World w;
  // The references are initialised from w in member order, so w has to stay declared above them.
  asset::Assets<render::Mesh>& meshes = w.insert_resource(asset::Assets<render::Mesh>{});
  asset::Assets<render::StandardMaterial>& materials = w.insert_resource(asset::Assets<render::StandardMaterial>{});
  Review review;
  Scene() {
    w.insert_resource(asset::Assets<render::Image>{});
    w.insert_resource(app::FrameCount{41});
    w.insert_resource(app::Time<app::Virtual>{});
  }
  // Each call adds a material of its own, so two visuals never share one and a material can be
  // traced back to its visual.
  Entity visual(rtv::RuneTriggerEnvelope envelope = rtv::RuneTriggerEnvelope::SoftFade, float age = 0.1f) {
    return w.spawn(rtv::RuneTriggerVisual{.material = materials.add({}), .age = age, .envelope = envelope},
                   scene::GlobalTransform{});
  }
  // Both clocks get the same reading here; a test that needs them apart calls frame_snapshot with
  // its own Now.
  json::Value record(double now = 5.0) { return frame_snapshot(w, review, Now::real_only(now)); }
};

// Returns a reference into v, so a temporary record may only be read within the same full
// expression. A missing key is reported as a non-fatal failure and reads as null, which lets the
// remaining checks run.
const json::Value& at(const json::Value& v, std::string_view key) {
  const json::Value* found = v.find(key);
  if (!found) ADD_FAILURE() << "no key " << key;
  // Static, because the reference returned for a missing key must outlive the call.
  static const json::Value kNull;
  return found ? *found : kNull;
}

TEST(RuneMotionFrameRecord, TheFirstRecordOfAnEmptyScene) {
  Scene s;
  const json::Value r = s.record(5.0);
  EXPECT_EQ(*at(r, "request_id").as_u64(), 0u);
  EXPECT_EQ(*at(r, "name").as_string(), "frame-000");
  EXPECT_EQ(*at(r, "elapsed").as_f64(), 0.0) << "no trigger seen yet";
  EXPECT_EQ(*at(r, "real_seconds").as_f64(), 5.0);
  EXPECT_EQ(*at(r, "request_frame").as_u64(), 41u);
  EXPECT_EQ(json::write(at(r, "active")), "[]");
  EXPECT_EQ(json::write(at(r, "materials")), "[]");
  EXPECT_TRUE(at(r, "camera").is_null());
  EXPECT_EQ(*at(r, "source_cleanup_verified").as_bool(), false) << "nothing tracked yet";
  std::vector<std::string> keys;
  for (const auto& [k, v] : *r.as_object()) keys.push_back(k);
  // The record lists its keys in ascending order, and there are exactly 13; a new key needs the
  // count below changed too.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.size(), 13u);

  // With the trigger at 4.5 and the next record at 5.25, elapsed is 5.25 - 4.5 = 0.75. The pushed
  // frame moves the id and the name on to 1.
  s.review.trigger_started_at = 4.5;
  s.review.frames.push_back(r);
  const json::Value next = s.record(5.25);
  EXPECT_EQ(*at(next, "request_id").as_u64(), 1u);
  EXPECT_EQ(*at(next, "name").as_string(), "frame-001");
  EXPECT_EQ(*at(next, "elapsed").as_f64(), 0.75);

  // Under the capture clock "elapsed" is read on the trigger's clock, "real_seconds" stays real.
  const json::Value stepped = frame_snapshot(s.w, s.review, Now{31.0, 5.0});
  // 5.0 - 4.5 = 0.5 from the trigger's clock; the real reading of 31.0 would have given 26.5.
  EXPECT_EQ(*at(stepped, "elapsed").as_f64(), 0.5);
  EXPECT_EQ(*at(stepped, "real_seconds").as_f64(), 31.0);
}

TEST(RuneMotionFrameRecord, ActiveEntriesAndTheirChildren) {
  Scene s;
  const Entity soft = s.visual();
  // A NaN age has no JSON number, so it has to come out as null.
  const Entity legacy = s.visual(rtv::RuneTriggerEnvelope::Legacy, std::numeric_limits<float>::quiet_NaN());
  render::Mesh card;
  // The dimensions are the extent of the positions on each axis: 0.5 - (-0.5) = 1.0 in x, 1.25 in
  // y and 0 in z.
  card.positions = {Vec3(-0.5f, 0.0f, 0.0f), Vec3(0.5f, 1.25f, 0.0f)};
  const auto mesh = s.meshes.add(std::move(card));
  const Entity hidden = s.w.spawn(render::Mesh3d{mesh}, scene::Visibility::Hidden, scene::GlobalTransform{},
                                  ecs::Name{"RuneExplosionTrigger_Frame_00"}, ecs::ChildOf{soft});
  // This child has a visibility but neither mesh, name nor global transform, so each of those keys
  // must be null rather than absent.
  s.w.spawn(scene::Visibility::Inherited, ecs::ChildOf{soft});
  s.w.spawn(render::Mesh3d{s.meshes.add(render::Mesh{})}, ecs::ChildOf{soft});

  const json::Value r = s.record();
  const json::Array& active = *at(r, "active").as_array();
  ASSERT_EQ(active.size(), 2u);
  // The order of the two entries is not part of the contract, so each is recognised by its entity
  // bits.
  for (const json::Value& entry : active) {
    const bool is_soft = *at(entry, "entity").as_u64() == soft.to_bits();
    EXPECT_EQ(*at(entry, "envelope").as_string(), is_soft ? "soft_fade" : "legacy");
    if (!is_soft) {
      EXPECT_EQ(*at(entry, "entity").as_u64(), legacy.to_bits());
      EXPECT_TRUE(at(entry, "age").is_null()) << "a non-finite age";
      EXPECT_EQ(json::write(at(entry, "children")), "[]");
      continue;
    }
    EXPECT_TRUE(at(entry, "parent").is_null());
    EXPECT_FALSE(at(entry, "material_state").is_null());
    const json::Array& children = *at(entry, "children").as_array();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(*at(children[0], "entity").as_u64(), hidden.to_bits()) << "in child order";
    EXPECT_EQ(json::write(at(children[0], "dimensions")), "[1.0,1.25,0.0]");
    EXPECT_EQ(*at(children[0], "visible").as_bool(), false);
    EXPECT_EQ(*at(children[0], "name").as_string(), "RuneExplosionTrigger_Frame_00");
    EXPECT_FALSE(at(children[0], "position").is_null());
    EXPECT_EQ(*at(children[1], "visible").as_bool(), true);
    EXPECT_TRUE(at(children[1], "dimensions").is_null()) << "no mesh";
    EXPECT_TRUE(at(children[1], "position").is_null()) << "no global transform";
    EXPECT_TRUE(at(children[1], "name").is_null());
    // Inherited counts as visible on the child before, while a child with no Visibility component
    // at all counts as not visible.
    EXPECT_EQ(*at(children[2], "visible").as_bool(), false) << "no visibility setting";
    EXPECT_TRUE(at(children[2], "dimensions").is_null()) << "a mesh without positions";
    EXPECT_EQ(*at(children[2], "transform_space").as_string(), "world");
  }
}

TEST(RuneMotionFrameRecord, FrameCardMaterialsAreListedOnceAndRemovedOnesLeftOut) {
  Scene s;
  const Entity v = s.visual();
  const auto shared = s.materials.add({});
  // All nine cards hold the same handle. The visual's own material is not on a card, so it does
  // not count towards the list either.
  for (int i = 0; i < 9; ++i)
    s.w.spawn(scene::MeshMaterial3d{shared}, ecs::Name{"RuneExplosionTrigger_Frame_0" + std::to_string(i)},
              ecs::ChildOf{v});
  // These two materials would raise the count to 2 or 3 if the name were matched by a shorter
  // prefix.
  s.w.spawn(scene::MeshMaterial3d{s.materials.add({})}, ecs::Name{"RuneExplosionTrigger_Frame"});
  s.w.spawn(scene::MeshMaterial3d{s.materials.add({})}, ecs::Name{"RuneExplosionTrigger_Review"});
  EXPECT_EQ(at(s.record(), "materials").as_array()->size(), 1u) << "nine cards, one material; no card without the underscore";

  // The entities keep their handles after the assets are gone. The list then drops the card
  // material, while the active entry stays and only its material_state turns null.
  s.materials.remove(shared.id());
  s.materials.remove(s.w.get<rtv::RuneTriggerVisual>(v)->material.id());
  const json::Value r = s.record();
  EXPECT_EQ(json::write(at(r, "materials")), "[]");
  EXPECT_TRUE(at((*at(r, "active").as_array())[0], "material_state").is_null());
}

TEST(RuneMotionFrameRecord, TheTriggerTreesAndMaterialsAreTrackedOnce) {
  Scene s;
  const Entity v = s.visual();
  const Entity card = s.w.spawn(ecs::ChildOf{v});
  // The second record sees the same visual, child and material again and must add none of them
  // twice.
  s.record();
  s.record();
  // The visual comes before its child, and the general list holds the same entities in the same
  // order.
  EXPECT_EQ(s.review.tracked_trigger_entities, (std::vector<Entity>{v, card}));
  EXPECT_EQ(s.review.tracked_entities, s.review.tracked_trigger_entities);
  ASSERT_EQ(s.review.tracked_trigger_materials.size(), 1u);
  EXPECT_EQ(s.review.tracked_trigger_materials[0].id(), s.w.get<rtv::RuneTriggerVisual>(v)->material.id());
  EXPECT_TRUE(s.review.tracked_source_entities.empty()) << "the source trees are the glyph check's";
}

TEST(RuneMotionFrameRecord, SourceCleanupNeedsTheTrackedTreesGoneAndNoRuneOrGlyphLeft) {
  struct Case {
    const char* what;
    bool tracked_alive, second_rune, stray_glyph, verified;
  };
  const Case cases[] = {
      {"all gone", false, false, false, true},
      {"the tracked rune still lies", true, false, false, false},
      {"a second rune still lies in overlap", false, true, false, false},
      {"a glyph without its rune", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    const Entity rune = s.w.spawn(sim::PlacedRune{});
    // Tracked by hand, since taking a record leaves the source list alone.
    s.review.tracked_source_entities = {rune};
    // Despawned before the record is taken, so the list then holds an entity that no longer
    // exists, which is what counts as gone.
    if (!c.tracked_alive) s.w.despawn(rune);
    if (c.second_rune) s.w.spawn(sim::PlacedRune{});
    if (c.stray_glyph) s.w.spawn(rune_visuals::RuneGlyph{});
    const json::Value r = s.record();
    EXPECT_EQ(*at(r, "source_cleanup_verified").as_bool(), c.verified);
    // The count covers every placed rune, tracked or not. In the stray glyph case it is 0 and the
    // clean-up is still not verified, so the number alone does not decide the flag.
    EXPECT_EQ(*at(r, "source_runes").as_u64(), (c.tracked_alive ? 1u : 0u) + (c.second_rune ? 1u : 0u));
  }
}

// Only the second camera is both active and a PlayerCamera: the one at (9, 9, 9) is inactive and
// the one at (5, 5, 5) lacks the marker. The rotation is written x, y, z, w, so no rotation ends
// in 1.
TEST(RuneMotionFrameRecord, TheCameraIsTheFirstActivePlayerCamera) {
  Scene s;
  s.w.spawn(render::Camera{.is_active = false}, scene::GlobalTransform::from(scene::Transform::from_xyz(9, 9, 9)), PlayerCamera{});
  s.w.spawn(render::Camera{}, scene::GlobalTransform::from(scene::Transform::from_xyz(1, 2, 3)), PlayerCamera{});
  s.w.spawn(render::Camera{}, scene::GlobalTransform::from(scene::Transform::from_xyz(5, 5, 5)));
  EXPECT_EQ(json::write(at(s.record(), "camera")), R"({"position":[1.0,2.0,3.0],"rotation":[0.0,0.0,0.0,1.0]})");
}

}  // namespace
}  // namespace brindlemar::client::rune_motion_review
