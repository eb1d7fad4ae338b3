/*
 * Stages the scene for the review and moves it along, one frame at a time. prepare takes the
 * Review out of the world, runs prepare_step on it unless it is finished, and puts it back.
 * prepare_step builds the fixture once, then notes failures, shifts the caster, verifies the
 * glyphs, moves the target aside and poses the camera. These steps are gated by the review's flags
 * and by its counts of casts and triggers, which this code only reads. Once the glyphs are
 * verified, capture_before_trigger can engage the capture clock, and now() then switches the
 * trigger time to the virtual clock.
 */
#include "client/dev/runes/rune_motion_review/prepare.hpp"

#include <algorithm>
#include <cmath>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/base/content.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/evidence/capture_clock.hpp"
#include "client/dev/runes/rune_motion_review/frames.hpp"
#include "client/dev/runes/rune_motion_review/review.hpp"
#include "client/dev/runes/rune_review/json_forms.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/primitives.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/level.hpp"
#include "sim/runes.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::rune_motion_review {

using namespace engine;
using ecs::Entity;
using render::Color;
using render::StandardMaterial;
namespace json = core::json;

namespace {

// The point the camera circles and looks at. Its z of 1 is midway between the caster at z = 3 and
// the target at z = -1.
const Vec3 kPivot{0.0f, 0.35f, 1.0f};
// Indexed by the floor's level: the first two are the dark half's pair, the last two the light
// half's.
constexpr float kGreys[] = {0.025f, 0.08f, 0.65f, 0.9f};

// Falls back to 8 when no content is loaded or it has no Wizard class.
float wizard_regen(const ecs::World& world) {
  if (const auto* loaded = world.resource_ptr<LoadedContent>())
    for (const auto& c : loaded->content.classes)
      if (c.kind == sim::ClassKind::Wizard) return c.power_regen;
  return 8.0f;
}

// `now` is on the real clock. Setting fixture_started_at at the end is what stops prepare_step
// from building a second fixture.
void build_fixture(ecs::World& world, Review& review, Entity player, double now) {
  const sim::Attributes attributes{{70, 50, 70, 50, 50, 70, 50}};
  const sim::PoolMaxima pools = attributes.pools(sim::ClassKind::Wizard, 25);
  auto& meshes = world.resource<asset::Assets<render::Mesh>>();
  auto& materials = world.resource<asset::Assets<StandardMaterial>>();
  StandardMaterial blue;
  blue.base_color = Color::srgba(0.29f, 0.498f, 0.878f, 1.0f);
  const auto capsule = meshes.add(render::capsule(0.3f, 0.6f, 32, 16));
  const auto look = materials.add(std::move(blue));
  const Entity target = world.spawn(
      sim::Player{}, sim::Team::Blue, sim::ClassKind::Wizard, sim::Level{25}, sim::Health{pools.health, pools.health},
      sim::Power{pools.power, pools.power, wizard_regen(world)}, sim::Fatigue{100.0f}, sim::StatusEffects{},
      sim::MoveIntent{}, sim::MoveConfig{}, sim::Velocity{}, sim::Xp{sim::min_xp_for_level(25)}, sim::Score{},
      sim::LastCombat{7.0f}, scene::Transform::from_xyz(0.0f, 1.0f, -1.0f), scene::Visibility::Inherited,
      app::StateScoped<AppState>{AppState::InGame});
  // The capsule is a child of the target, so moving the target's transform later carries the
  // visible body along.
  world.spawn(render::Mesh3d{capsule}, scene::MeshMaterial3d{look}, scene::Transform{}, scene::Visibility::Inherited,
              ecs::ChildOf{target});

  // With two runes the caster starts at x = -0.18 and prepare_step moves it to 0.18 after the
  // first cast, which puts the two casting spots 0.36 apart.
  const float x = review.rune_count == 2 ? -0.18f : 0.0f;
  if (auto t = world.get_mut<scene::Transform>(player)) *t = scene::Transform::from_xyz(x, 1.0f, 3.0f);
  world.insert_resource(SelectedSpell{kSlot});
  // The review chooses the slot; the first-castable default must not replace it.
  world.insert(player, SpellSelectionInitialized{});

  const auto plane = meshes.add(render::plane(Vec2(0.125f, 0.125f)));
  asset::Handle<StandardMaterial> greys[4];
  for (int k = 0; k < 4; ++k) {
    StandardMaterial m;
    m.base_color = Color::srgba(kGreys[k], kGreys[k], kGreys[k], 1.0f);
    // Unlit, so the lights in the scene do not change the four greys.
    m.unlit = true;
    greys[k] = materials.add(std::move(m));
  }
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      // The first term picks the dark or light half by i, the second alternates within it. Tile
      // (0, 0) gets level 1, grey 0.08; (7, 0) gets 0, grey 0.025; (8, 0) gets 3, grey 0.9. Tile
      // centres run from -1.875 to 1.875 in x and from -0.875 to 2.875 in z, so the floor is
      // centred below kPivot.
      const int level = 2 * (i >= 8 ? 1 : 0) + ((i + j) % 2 == 0 ? 1 : 0);
      world.spawn(render::Mesh3d{plane}, scene::MeshMaterial3d{greys[level]},
                  scene::Transform::from_xyz(-1.875f + 0.25f * static_cast<float>(i), 0.004f,
                                             -0.875f + 0.25f * static_cast<float>(j)),
                  scene::Visibility::Inherited, app::StateScoped<AppState>{AppState::InGame});
    }
  review.fixture_started_at = now;
  review.player = player;
  review.target = target;
}

// "[\"a\", \"b\"]": each text quoted and escaped.
std::string list_form(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ", ";
    out += json::write(json::Value(texts[i]));
  }
  return out + "]";
}

// Checks that each ready glyph hangs from a rune cast by the review's player, and records and
// tracks those runes.
void verify_glyphs(ecs::World& world, Review& review) {
  struct Ready {
    Entity glyph, parent;
    std::size_t mesh_count;
  };
  std::vector<Ready> ready;
  for (auto [e, glyph, marker, parent] :
       ecs::query<Entity, const rune_visuals::RuneGlyph&, const rune_visuals::RuneGlyphReady&, const ecs::ChildOf&>(world))
    ready.push_back({e, parent.parent, marker.mesh_count});
  // Any other count leaves glyphs_verified false, so prepare_step tries again next frame.
  if (ready.size() != review.rune_count) return;
  for (const Ready& r : ready) {
    const auto& glyph = *world.get<rune_visuals::RuneGlyph>(r.glyph);
    const auto* rune = world.get<sim::PlacedRune>(r.parent);
    const bool descends = glyph.candidate == "rune-fidelity-02" && glyph.reference_spell == kReferenceSpell && rune &&
                          review.player && rune->owner == *review.player && rune->reference_spell == kReferenceSpell;
    // A mismatch does not stop the loop: the remaining glyphs are still recorded and
    // glyphs_verified still turns true, so the outcome is carried by `failure` alone.
    if (!descends) review.failure = "Ready glyph does not descend from the actual Rune cast";
    const auto* at = world.get<scene::Transform>(r.parent);
    review.placed.push_back(json::Object{{"entity", rune_review::entity_json(r.parent)},
                                         {"glyph", rune_review::entity_json(r.glyph)},
                                         {"mesh_count", r.mesh_count},
                                         {"position", at ? rune_review::vec_json(at->translation) : json::Value()},
                                         {"reference_spell", kReferenceSpell}});
    // Tracking starts at the rune, not the glyph, so the rune itself must also be gone before
    // frame_snapshot reports the sources as cleaned up.
    track_tree(world, r.parent, review.tracked_entities);
    track_tree(world, r.parent, review.tracked_source_entities);
  }
  review.glyphs_verified = true;
}

}  // namespace

Vec3 orbit_eye(double t) {
  const double clamped = std::clamp(t, 0.0, 1.1);
  // Sweeps from -15 to 15 degrees over 1.1 seconds. At t = 0.55 the angle is 0 and the eye is
  // kPivot + (1.5, 1.85, 2.5) = (1.5, 2.2, 3.5). The offset is turned about the vertical axis, so
  // height and distance stay constant.
  const double theta = (clamped * 30.0 / 1.1 - 15.0) * 3.14159265358979323846 / 180.0;
  const Vec3 offset(static_cast<float>(1.5 * std::cos(theta) + 2.5 * std::sin(theta)), 1.85f,
                    static_cast<float>(2.5 * std::cos(theta) - 1.5 * std::sin(theta)));
  return kPivot + offset;
}

void prepare_step(ecs::World& world, Review& review, const Now& now) {
  if (!review.fixture_started_at) {
    // Takes the first local player. While there is none, fixture_started_at stays empty and the
    // search is repeated next frame.
    for (Entity e : ecs::query<Entity, ecs::With<LocalPlayer>>(world)) {
      build_fixture(world, review, e, now.real);
      break;
    }
  }
  // The checks from here on overwrite `failure`, so the last one to fire in a frame gives the
  // text: a ledger error replaces a glyph error, which replaces the deadline. The deadline counts
  // from the start of the app, not of the fixture.
  if (now.real > kDeadlineSeconds) review.failure = "35-second native review deadline exceeded";
  for (const auto& error : ecs::query<const rune_visuals::RuneGlyphError&>(world)) {
    review.failure = error.text;
    break;
  }
  if (const auto* ledger = world.resource_ptr<rune_trigger_visuals::RuneTriggerVisualReview>();
      ledger && !ledger->errors.empty())
    review.failure = "Trigger runtime errors: " + list_form(ledger->errors);
  // Holds from the first recorded cast until a second is fired. It may run on several frames,
  // which is harmless because it sets a fixed x instead of adding to it.
  if (review.rune_count == 2 && review.casts.size() == 1 && review.casts_fired == 1 && review.player)
    if (auto t = world.get_mut<scene::Transform>(*review.player)) t->translation.x = 0.18f;
  if (!review.glyphs_verified && review.casts.size() == review.rune_count) verify_glyphs(world, review);
  // Waits for as many triggers as runes, so the target is not taken away before the last contact.
  // The flag makes the move happen once.
  if (!review.actor_cleared_after_contact && review.triggers.size() == review.rune_count && review.target) {
    if (auto t = world.get_mut<scene::Transform>(*review.target)) t->translation.x = 4.0f;
    review.actor_cleared_after_contact = true;
  }
  // Before the trigger t is 0, which holds the camera at the start of its arc.
  const double t = review.trigger_started_at ? now.trigger - *review.trigger_started_at : 0.0;
  const scene::Transform pose = scene::Transform::from_translation(orbit_eye(t)).looking_at(kPivot);
  for (auto camera : ecs::query<scene::Transform&, ecs::With<PlayerCamera>>(world)) *camera = pose;
}

Now now(const ecs::World& world) {
  const double real = world.resource<app::Time<app::Real>>().elapsed_secs_f64();
  const auto* capture = world.resource_ptr<review::CaptureClock>();
  // A capture clock that is present but not yet engaged counts as absent: both readings are then
  // the real clock.
  if (!capture || !capture->engaged) return Now::real_only(real);
  return Now{real, world.resource<app::Time<app::Virtual>>().elapsed_secs_f64()};
}

void prepare(ecs::World& world) {
  // Taken out so that the step can change the review and the world side by side. Code run within
  // the step finds no Review in the world, and a finished review is still put back.
  auto taken = world.remove_resource<Review>();
  if (!taken) return;
  if (!taken->finished) prepare_step(world, *taken, now(world));
  world.insert_resource(std::move(*taken));
}

void capture_before_trigger(ecs::World& world) {
  const auto* review = world.resource_ptr<Review>();
  auto* request = world.resource_ptr<review::CaptureClock>();
  // Needs the Review to be in the world, so this cannot do its work from inside prepare_step.
  // Without a CaptureClock resource the run stays on the real clock.
  if (!review || review->finished || !review->glyphs_verified || !request) return;
  review::engage_capture(world.resource<app::Time<app::Virtual>>(), *request, world.resource<app::FrameCount>().value);
}

}  // namespace brindlemar::client::rune_motion_review
