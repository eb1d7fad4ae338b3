// The JSON the live rune review writes beside its captures: key order, nulls, alpha bounds and the
// rows each snapshot lists.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "client/camera/camera.hpp"
#include "client/dev/runes/rune_review/json_forms.hpp"
#include "client/dev/runes/rune_review/snapshot.hpp"
#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client::rune_review {
namespace {

namespace json = core::json;
using namespace engine;
using ecs::Entity;
namespace rtv = rune_trigger_visuals;

// Keys come out sorted by their bytes, not in the order of the fields: damage is written before
// owner although the struct has owner first. A value that is not set is written as null, and its
// key stays.
TEST(RuneReviewJson, PlacedRuneAndCueFormsAreByteOrdered) {
  const Entity owner = Entity::from_bits(Entity{3, 1}.to_bits());
  const std::string rune = json::write(placed_rune_json(sim::PlacedRune{.owner = owner, .damage = 25.0f, .reference_spell = 278, .spell = 6}));
  // Doubled braces are fmt's way to write a literal brace. The single pair takes the owner, which
  // the JSON holds as the number from to_bits.
  EXPECT_EQ(rune, fmt::format(R"({{"damage":25.0,"effect":null,"element":0,"owner":{},"reference_spell":278,"spell":6}})",
                              owner.to_bits()));
  EXPECT_EQ(json::write(placed_rune_json(sim::PlacedRune{.owner = owner})).find("\"reference_spell\":null") != std::string::npos, true);
  EXPECT_EQ(json::write(cue_json({std::nullopt, Vec3(1.0f, 0.5f, -2.0f), 278})),
            R"({"network_event_id":null,"position":[1.0,0.5,-2.0],"reference_spell":278})");
  // An effect becomes an object with one key, the name of its kind, around that kind's fields.
  EXPECT_EQ(json::write(rune_effect_json(sim::RuneEffect(sim::rune_payload::Halt{6.25f}))), R"({"Halt":{"speed":6.25}})");
}

TEST(RuneReviewJson, TheLedgerKeepsItsKeysInByteOrder) {
  rtv::RuneTriggerVisualReview ledger;
  ledger.ready = true;
  ledger.errors = {"x"};
  const rtv::TriggerCueKey cue{7, Vec3(0.0f), 278};
  ledger.spawned = {cue};
  // The age is a float widened to a double when written. The float nearest to 0.9 therefore
  // appears as 0.8999999761581421, while the 0.25 of the sample below is exact and stays short.
  ledger.cleaned = {{cue, "lifetime", 0.9f}};
  ledger.samples = {{cue, 2, 9, 0.25f}};
  const std::string text = json::write(ledger_json(ledger));
  EXPECT_TRUE(text.starts_with(R"({"cleaned":[{"age":0.8999999761581421,"cue":{"network_event_id":7,)")) << text;
  EXPECT_NE(text.find(R"("samples":[{"age":0.25,"cue":)"), std::string::npos);
  EXPECT_NE(text.find(R"("frame":2,"visible_frames":9)"), std::string::npos);
}

// The world comes first because both references are bound to its resources as the members are
// initialised in order.
struct Store {
  ecs::World w;
  asset::Assets<render::StandardMaterial>& materials = w.insert_resource(asset::Assets<render::StandardMaterial>{});
  asset::Assets<render::Image>& images = w.insert_resource(asset::Assets<render::Image>{});
  // The size is 2 by 2 unless given and is not checked against the data, so a test can pass fewer
  // bytes than the 16 that four pixels need.
  asset::Handle<render::StandardMaterial> with_image(std::vector<std::uint8_t> data, std::uint32_t width = 2,
                                                     std::uint32_t height = 2) {
    render::Image image;
    image.width = width;
    image.height = height;
    image.data = std::move(data);
    render::StandardMaterial m;
    m.base_color_texture = images.add(std::move(image));
    m.alpha_mode = render::AlphaMode::mask(0.25f);
    return materials.add(std::move(m));
  }
};

// Alpha is the fourth byte of each pixel. The first row has alphas 0, 40, 255 and 90, hence
// [0,255]; the second holds only two of its four pixels and is still scanned. Three bytes make no
// whole pixel, so the mode decides: Unscanned leaves the starting values 255 and 0 as they are,
// Zero gives [0,0]. Without data the bounds are null.
TEST(RuneReviewJson, MaterialRecordAlphaBounds) {
  struct Case {
    std::vector<std::uint8_t> data;
    ShortImage short_image;
    std::string bounds;
  };
  const Case cases[] = {
      {{1, 1, 1, 0, 1, 1, 1, 40, 1, 1, 1, 255, 1, 1, 1, 90}, ShortImage::Unscanned, "[0,255]"},
      {{255, 255, 255, 255, 0, 0, 0, 0}, ShortImage::Unscanned, "[0,255]"},
      {{1, 2, 3}, ShortImage::Unscanned, "[255,0]"},
      {{1, 2, 3}, ShortImage::Zero, "[0,0]"},
      {{}, ShortImage::Unscanned, "null"},
  };
  for (const Case& c : cases) {
    Store s;
    const auto record = material_record(s.w, s.with_image(c.data), c.short_image);
    ASSERT_TRUE(record);
    EXPECT_EQ(json::write(*record->find("texture_alpha_bounds")), c.bounds);
    EXPECT_EQ(json::write(*record->find("texture_size")), "[2,2]") << "the size stays without pixel data";
    EXPECT_EQ(*record->find("alpha_mode")->as_string(), "Mask(0.25)");
  }
  Store s;
  auto gone = s.with_image({});
  // The handle is still held but its material has left the store, so there is no record at all
  // instead of one full of nulls.
  s.materials.remove(gone.id());
  EXPECT_FALSE(material_record(s.w, gone));
}

TEST(RuneReviewSnapshot, RowsAndNullsOfACaptureBeforeTheTrigger) {
  Store s;
  s.w.insert_resource(asset::Assets<render::Mesh>{});
  s.w.insert_resource(app::Time<app::Real>{});
  const Entity rune = s.w.spawn(sim::PlacedRune{.reference_spell = 278, .spell = 6}, scene::Transform{});
  const Entity glyph = s.w.spawn(rune_visuals::RuneGlyph{278, "explosion", "rune-fidelity-02", sim::Team::Red},
                                 scene::Transform{}, ecs::ChildOf{rune});
  const auto shared = s.with_image({0, 0, 0, 10});
  s.w.spawn(scene::MeshMaterial3d{shared}, ecs::ChildOf{glyph});
  s.w.spawn(scene::MeshMaterial3d{shared}, ecs::ChildOf{glyph});
  // This glyph has no parent, so it gets no row of its own, yet its child below still counts as
  // glyph material. Two children of the first glyph and one of this make the three rows.
  const Entity orphan = s.w.spawn(rune_visuals::RuneGlyph{}, scene::Transform{});
  s.w.spawn(scene::MeshMaterial3d{shared}, ecs::ChildOf{orphan});
  // Uses the same material as the glyph children but is listed under "checker", which is why the
  // materials stay at three.
  s.w.spawn(scene::MeshMaterial3d{shared}, scene::Transform{}, CheckerMaterial{true});
  s.w.spawn(scene::Transform::from_xyz(1, 2, 3), PlayerCamera{});
  Review review;
  review.target = s.w.spawn_empty();
  // The review keeps the id of an entity that no longer exists, which is a different case from
  // having no target. The position must come out as null for it.
  s.w.despawn(*review.target);
  // JSON has no way to write NaN, so a number that is not finite has to become null.
  review.target_hp_at_trigger = std::numeric_limits<float>::quiet_NaN();
  const json::Value shot = snapshot(s.w, review, "placed-dark-near");
  // Dereferences the result of find, so each key asked for must exist; a list with nothing in it
  // is written as an empty array and not left out.
  const auto size_of = [&](std::string_view key) { return shot.find(key)->as_array()->size(); };
  EXPECT_EQ(size_of("glyphs"), 1u) << "a glyph without a parent is not listed";
  EXPECT_EQ(size_of("materials"), 3u) << "shared materials give one row per entity, the orphan's children too";
  EXPECT_EQ(size_of("runes"), 1u);
  EXPECT_EQ(size_of("checker"), 1u);
  EXPECT_EQ(size_of("cameras"), 1u);
  EXPECT_EQ(size_of("triggers"), 0u);
  const json::Value& g = (*shot.find("glyphs")->as_array())[0];
  EXPECT_EQ(*g.find("ready")->as_bool(), false);
  // A glyph that is not ready keeps this key with null in it, so a reader must not take it for a
  // count of zero.
  EXPECT_TRUE(g.find("mesh_count")->is_null());
  EXPECT_TRUE(shot.find("target_position")->is_null()) << "a despawned target";
  EXPECT_TRUE(shot.find("target_hp_at_trigger")->is_null());
  EXPECT_TRUE(shot.find("trigger_visual")->is_null());
  EXPECT_TRUE(shot.find("pip_visual")->is_null());
  // The layout and the candidate are written from the review's defaults even though no pip review
  // is on and pip_visual is null.
  EXPECT_EQ(*shot.find("pip_layout")->as_string(), "source");
  EXPECT_EQ(*shot.find("pip_candidate")->as_string(), "rune-pips-01");
  const std::string text = json::write(shot);
  EXPECT_TRUE(text.starts_with(R"({"cameras":)")) << text.substr(0, 40);
}

TEST(RuneReviewSnapshot, TriggerSnapshotListsLiveVisualsAndFrameMaterialsOnce) {
  Store s;
  auto& meshes = s.w.insert_resource(asset::Assets<render::Mesh>{});
  s.w.insert_resource(rtv::RuneTriggerVisualReview{});
  render::Mesh card;
  // Two opposite corners are enough for the dimensions: x from -0.5 to 0.5 and y from 0 to 1 give
  // 1.0 each, and a flat card gives 0.0 in z.
  card.positions = {Vec3(-0.5f, 0.0f, 0.0f), Vec3(0.5f, 1.0f, 0.0f)};
  const auto mesh = meshes.add(std::move(card));
  const auto material = s.with_image({1, 1, 1, 3});
  // An infinite age is written as null, and as the visual has no parent that field is null too.
  const Entity visual = s.w.spawn(rtv::RuneTriggerVisual{.age = std::numeric_limits<float>::infinity()}, scene::Transform{});
  // Hidden is reported as not visible, while Inherited on the next card counts as visible.
  s.w.spawn(render::Mesh3d{mesh}, scene::MeshMaterial3d{material}, ecs::Name{"RuneExplosionTrigger_Frame_00"},
            scene::Visibility::Hidden, ecs::ChildOf{visual});
  s.w.spawn(render::Mesh3d{mesh}, scene::MeshMaterial3d{material}, ecs::Name{"RuneExplosionTrigger_Frame_01"},
            scene::Visibility::Inherited, ecs::ChildOf{visual});
  s.w.spawn(render::Mesh3d{mesh}, ecs::Name{"no material"}, ecs::ChildOf{visual});
  // Has a material of its own, so a looser name match would show up as a second material record.
  s.w.spawn(scene::MeshMaterial3d{s.with_image({})}, ecs::Name{"RuneExplosionTrigger_Frame"});
  const json::Value snap = trigger_snapshot(s.w);
  const json::Array& active = *snap.find("active")->as_array();
  ASSERT_EQ(active.size(), 1u);
  EXPECT_TRUE(active[0].find("age")->is_null());
  EXPECT_TRUE(active[0].find("parent")->is_null());
  const json::Array& frames = *active[0].find("frames")->as_array();
  ASSERT_EQ(frames.size(), 2u) << "a card without a material is left out";
  EXPECT_EQ(*frames[0].find("visible")->as_bool(), false);
  EXPECT_EQ(*frames[1].find("visible")->as_bool(), true);
  EXPECT_EQ(json::write(*frames[0].find("dimensions")), "[1.0,1.0,0.0]");
  // Unlike the glyph materials of snapshot(), which give one row per entity, the two cards that
  // share a material give one record here.
  EXPECT_EQ(snap.find("materials")->as_array()->size(), 1u) << "one record for the shared material; no prefix match without the underscore";
  std::vector<std::string> keys;
  for (const auto& [k, v] : *snap.as_object()) keys.push_back(k);
  // Sorted before comparing, so this checks only which keys exist; that "active" is written first
  // is checked on the text below.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"active", "cleaned", "errors", "materials", "ready", "samples", "spawned"}));
  EXPECT_TRUE(json::write(snap).starts_with(R"({"active":[{"age":null,"cue":)"));
}

}  // namespace
}  // namespace brindlemar::client::rune_review
