/*
 * Checks the review's camera and placement helpers: the oblique pose computed from a spell's end,
 * the comparison of a cue with its parent effect, the difference between the chase and oblique
 * views, and the hiding of the target's meshes. The placement tests build a small parent and child
 * world, describe the cue as JSON, and reduce the answer to one string, either the accepted policy
 * or the exact refusal text. Each test makes its own world, so no state passes between them.
 * Because refusals are compared word for word, changing a message means changing the expected text
 * here.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "client/effects/nif_effect/effect_def.hpp"
#include "client/effects/nif_effect/instance.hpp"
#include "client/dev/effects/nif_morph_review/camera.hpp"
#include "client/dev/effects/nif_morph_review/tests/fixture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/render_records/components.hpp"

namespace brindlemar::client::nif_morph_review {
namespace {

using namespace engine;
namespace json = core::json;

// Compares each component separately. Around 10, the largest origin coordinate used here,
// neighbouring floats are about 1e-6 apart, so 1e-5 allows a few rounding steps and no visible
// error.
void expect_near(Vec3 got, Vec3 want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

// The expected camera stands 5 behind the heading, 3 up and 4 to its right. For heading +x that is
// (-5, 3, 4); the default heading is -z, which gives (4, 3, 5).
TEST(NifMorphCamera, ObliquePoseBesideTheOrigin) {
  struct Case {
    const char* name;
    Vec3 velocity;
    Vec3 offset;
    bool fell_back;
  };
  // The last two rows differ in speed and vertical motion but expect the same offset, so only the
  // horizontal direction may count. The first row has no horizontal motion and must report the
  // fallback.
  const std::vector<Case> cases = {
      {"straight up: the default heading", {0.0f, 3.0f, 0.0f}, {4.0f, 3.0f, 5.0f}, true},
      {"along +x", {1.0f, 0.0f, 0.0f}, {-5.0f, 3.0f, 4.0f}, false},
      {"along +x, any speed", {7.0f, -2.0f, 0.0f}, {-5.0f, 3.0f, 4.0f}, false},
  };
  // Away from zero on all axes, so a pose that forgot to add the origin would fail.
  const Vec3 origin(10.0f, 1.0f, -4.0f);
  for (const auto& c : cases) {
    const auto [pose, fell_back] = oblique_camera_pose(origin, c.velocity.x, c.velocity.z);
    expect_near(pose.translation, origin + c.offset, c.name);
    EXPECT_EQ(fell_back, c.fell_back) << c.name;
    // The camera aims 0.2 above the end point, not at the point itself.
    const Vec3 look = glm::normalize(origin + Vec3(0.0f, 0.2f, 0.0f) - pose.translation);
    expect_near(pose.forward(), look, c.name);
    expect_near(pose.scale, Vec3(1.0f), c.name);
  }
}

// A parent effect instance with one cue child, placed as the case says.
struct Placed {
  testing::ReviewWorld world;
  ecs::Entity parent, cue, target;

  // Spawns the parent first and then links the cue under it, because the code under test compares
  // the parent named in the JSON with the real hierarchy. Without a policy the effect has no
  // child_placement at all.
  Placed(nif_effect::EffectAnchor anchor, std::optional<std::string> policy, Vec3 cue_anchor) {
    auto def = std::make_shared<nif_effect::EffectDef>();
    if (policy) def->child_placement = nif_effect::format::ChildPlacement{.coordinate_policy = *policy};
    nif_effect::NifEffectInstance instance;
    instance.anchor = anchor;
    instance.effect = def;
    // The model origin is the anchor's base plus this offset, so a base of (1, 1, 1) expects the
    // cue at (1, 1.5, 1).
    instance.origin = Vec3(0.0f, 0.5f, 0.0f);
    parent = world.w.spawn(std::move(instance), scene::Transform{});
    cue = world.w.spawn(scene::Transform::from_translation(cue_anchor));
    world.w.add_child(parent, cue);
  }

  // The anchor is a parameter and is not read from the cue's transform, so a test can report any
  // position while the entity and parent bits stay valid.
  json::Value cue_json(Vec3 anchor) const {
    return json::Object{{"anchor", json::Array{anchor.x, anchor.y, anchor.z}},
                        {"entity_bits", cue.to_bits()},
                        {"parent_entity_bits", parent.to_bits()}};
  }
};

// Gives one string for both results, so a table can hold either. An accepted cue must carry a
// coordinate_policy string, which is dereferenced unchecked.
std::string outcome(const std::variant<json::Value, std::string>& v) {
  if (const auto* why = std::get_if<std::string>(&v)) return *why;
  return *std::get<json::Value>(v).find("coordinate_policy")->as_string();
}

// Covers both comparisons behind the one refusal text: the base against the spell's end, and the
// cue's anchor against the model origin. A wrong policy name is refused even when both positions
// agree.
TEST(NifMorphCamera, PlacementPoliciesAndLimits) {
  const Vec3 base(1.0f, 1.0f, 1.0f), model = base + Vec3(0.0f, 0.5f, 0.0f);
  // Five times the 2e-5 limit, enough to be refused under continuous_sim_base and ignored when the
  // effect has no policy.
  const Vec3 off(0.0f, 0.0f, 1e-4f);
  // At the world origin the threshold is exactly representable as a distance.
  const Vec3 zero(0.0f), zero_model(0.0f, 0.5f, 0.0f);
  struct Case {
    const char* name;
    std::optional<std::string> policy;
    Vec3 end;
    Vec3 anchor;
    std::string outcome;
    Vec3 at = Vec3(1.0f);
  };
  const std::string mismatch_off =
      "cue base/model origin/policy does not match actual parent/end: base [1, 1, 1] end [1, 1, 1.0001] anchor "
      "[1, 1.5, 1] model [1, 1.5, 1] policy continuous_sim_base";
  // The limit is inclusive: an anchor exactly 2e-5 away passes, and the next float above it,
  // printed as 0.000020000001, is refused.
  const std::vector<Case> cases = {
      {"continuous base at the end", "continuous_sim_base", base, model, "continuous_sim_base"},
      {"continuous base 1e-4 from the end", "continuous_sim_base", base + off, model, mismatch_off},
      {"no policy: the end is not compared", std::nullopt, base + off, model, "none_untraced_overlay"},
      {"anchor exactly 2e-5 from the model origin", "continuous_sim_base", zero, zero_model + Vec3(2e-5f, 0.0f, 0.0f),
       "continuous_sim_base", zero},
      {"anchor just beyond 2e-5", "continuous_sim_base", zero,
       zero_model + Vec3(std::nextafter(2e-5f, 1.0f), 0.0f, 0.0f),
       "cue base/model origin/policy does not match actual parent/end: base [0, 0, 0] end [0, 0, 0] anchor "
       "[0.000020000001, 0.5, 0] model [0, 0.5, 0] policy continuous_sim_base",
       zero},
      {"an unknown policy", "source_launch", base, model,
       "cue base/model origin/policy does not match actual parent/end: base [1, 1, 1] end [1, 1, 1] anchor "
       "[1, 1.5, 1] model [1, 1.5, 1] policy source_launch"},
  };
  // Each row gets a new world whose fixed anchor is c.at, (1, 1, 1) unless the row says otherwise.
  for (const auto& c : cases) {
    Placed p(nif_effect::EffectAnchor{nif_effect::EffectAnchor::Fixed{c.at}}, c.policy, c.anchor);
    EXPECT_EQ(outcome(cue_with_parent_placement(p.world.w, p.cue_json(c.anchor), c.end)), c.outcome) << c.name;
  }
}

TEST(NifMorphCamera, AttachedOverlayAndBrokenLinks) {
  // Attached: the base is the target's translation plus the offset, the end is not compared.
  {
    // The empty anchor is a placeholder: the target must be spawned in this same world before the
    // attached anchor can name it.
    Placed p(nif_effect::EffectAnchor{}, std::nullopt, Vec3(0.0f));
    const ecs::Entity target = p.world.w.spawn(scene::Transform::from_translation(Vec3(5.0f, 0.0f, 2.0f)));
    p.world.w.get_mut<nif_effect::NifEffectInstance>(p.parent)->anchor =
        nif_effect::EffectAnchor{nif_effect::EffectAnchor::Attached{Vec3(0.0f, 1.0f, 0.0f), target}};
    // Target (5, 0, 2) plus offset (0, 1, 0) gives the base (5, 1, 2), and the effect's own 0.5
    // lifts it to (5, 1.5, 2). The cue entity itself sits at zero and is still accepted, so the
    // reported anchor is what gets compared.
    const Vec3 model(5.0f, 1.5f, 2.0f);
    // The end is put far away on purpose; if it were compared, this would be refused.
    auto placed = cue_with_parent_placement(p.world.w, p.cue_json(model), Vec3(100.0f));
    ASSERT_EQ(outcome(placed), "figure_overlay_attached");
    const auto& cue = std::get<json::Value>(placed);
    EXPECT_EQ(review::json_line(*cue.find("event_base")), "[5.0,1.0,2.0]");
    EXPECT_EQ(review::json_line(*cue.find("model_offset")), "[0.0,0.5,0.0]");
    EXPECT_EQ(review::json_line(*cue.find("full_original_child_placement_match")), "false");
  }
  const nif_effect::EffectAnchor fixed{nif_effect::EffectAnchor::Fixed{Vec3(0.0f)}};
  Placed p(fixed, std::nullopt, Vec3(0.0f, 0.5f, 0.0f));
  // A live entity that is not the cue's parent, so that case fails on the hierarchy and not on a
  // dead entity.
  const ecs::Entity stranger = p.world.w.spawn(scene::Transform{});
  struct Case {
    const char* name;
    json::Value cue;
    std::string outcome;
  };
  json::Value no_bits = p.cue_json(Vec3(0.0f));
  no_bits["entity_bits"] = -1;
  json::Value zero_parent = p.cue_json(Vec3(0.0f));
  // 1 << 32 has 1 in the high half and 0 in the low half: a nonzero number that must still be
  // refused as an entity.
  zero_parent["parent_entity_bits"] = std::uint64_t{1} << 32;
  json::Value other_parent = p.cue_json(Vec3(0.0f));
  other_parent["parent_entity_bits"] = stranger.to_bits();
  json::Value parent_as_cue = p.cue_json(Vec3(0.0f));
  parent_as_cue["entity_bits"] = p.parent.to_bits();
  json::Value bad_anchor = p.cue_json(Vec3(0.0f));
  bad_anchor["anchor"] = json::Array{1.0, 2.0};
  const std::vector<Case> cases = {
      {"negative cue bits", no_bits, "missing numeric morph entity"},
      {"parent bits with a zero low half", zero_parent, "missing numeric NIF parent"},
      {"another parent", other_parent, "morph diagnostic parent differs from actual hierarchy"},
      {"an anchor of two numbers", bad_anchor, "invalid actual cue anchor"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(cue_with_parent_placement(p.world.w, c.cue, Vec3(0.0f))), c.outcome) << c.name;
  // Done last, since the cases above need the instance. The parent entity and its link to the cue
  // remain and the anchor is the correct one, which leaves the lost component as the only reason
  // to refuse.
  p.world.w.remove<nif_effect::NifEffectInstance>(p.parent);
  EXPECT_EQ(outcome(cue_with_parent_placement(p.world.w, p.cue_json(Vec3(0.0f, 0.5f, 0.0f)), Vec3(0.0f))),
            "morph parent is not a live NIF instance");
}

// Runs both views over one world and one message. The chase call must leave the cursor at 0, so
// the same end is still unread when the view changes to oblique, and the second call moves the
// cursor to 1.
TEST(NifMorphCamera, ChaseLeavesTheCameraAlone) {
  testing::ReviewWorld world;
  const scene::Transform before = scene::Transform::from_translation(Vec3(1.0f, 2.0f, 3.0f));
  *world.w.get_mut<scene::Transform>(world.camera) = before;
  world.w.resource<ecs::Messages<sim::SpellEnded>>().write(
      sim::SpellEnded{.owner = world.player, .velocity = Vec3(1.0f, 0.0f, 0.0f), .spell = 1});
  review_camera(world.w);
  const Review& r = world.review();
  EXPECT_EQ(world.w.get<scene::Transform>(world.camera)->translation, before.translation);
  EXPECT_FALSE(r.oblique_pose);
  EXPECT_FALSE(r.camera_observation);
  EXPECT_FALSE(r.camera_end);
  EXPECT_EQ(r.camera_cursor, 0u) << "the chase view reads no end";
  world.review().view = "oblique";
  review_camera(world.w);
  EXPECT_EQ(world.review().camera_cursor, 1u);
  EXPECT_TRUE(world.review().camera_end) << "the reviewed slot's end is kept while no cue matches";
}

// Only direct children that have a mesh are hidden. The dummy has a mesh of its own and the
// grandchild has one too, yet both keep their setting.
TEST(NifMorphCamera, HideTargetHidesTheDummysMeshChildrenOnly) {
  testing::ReviewWorld world;
  world.review().target_hidden = true;
  auto& w = world.w;
  const ecs::Entity dummy = w.spawn(spell_lab::TargetDummy{}, render::Mesh3d{}, scene::Visibility::Inherited);
  const ecs::Entity mesh = w.spawn(render::Mesh3d{}, scene::Visibility::Inherited);
  // Has no mesh and starts as Visible, so hiding every child regardless of its components would
  // show up here.
  const ecs::Entity bare = w.spawn(scene::Visibility::Visible);
  const ecs::Entity grandchild = w.spawn(render::Mesh3d{}, scene::Visibility::Inherited);
  w.add_child(dummy, mesh);
  w.add_child(dummy, bare);
  w.add_child(mesh, grandchild);
  hide_target(w);
  EXPECT_EQ(*w.get<scene::Visibility>(mesh), scene::Visibility::Hidden);
  EXPECT_EQ(*w.get<scene::Visibility>(bare), scene::Visibility::Visible);
  EXPECT_EQ(*w.get<scene::Visibility>(grandchild), scene::Visibility::Inherited);
  EXPECT_EQ(*w.get<scene::Visibility>(dummy), scene::Visibility::Inherited);
}

}  // namespace
}  // namespace brindlemar::client::nif_morph_review
