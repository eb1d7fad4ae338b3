// The terminal lifecycle on a bare world: one cast, its projectile and end, then the death cue in
// the visual-effect snapshot frame by frame, photographed in its phases and proven gone.
#include <gtest/gtest.h>

#include <functional>

#include "client/dev/effects/spell_motion_review/tests/fixture.hpp"
#include "client/dev/effects/spell_motion_review_terminal/terminal.hpp"
#include "client/effects/vfx_cue_fade/fade.hpp"
#include "client/effects/vfx_cue_fade/ledger.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/render_records/material.hpp"

namespace brindlemar::client::spell_motion_review::terminal {
namespace {

using namespace test_support;

const Vec3 kEnd(12.0f, 1.4f, -3.0f);
// Cue ages are added to this frame time, so live(0.25f) runs its frame at 3.05 s.
constexpr double kEndAt = 2.8;

// Plays one whole review against its own world. Scripts call fly() first, then live() with rising
// ages, then gone(). The last two share the cue entity, and gone() dereferences it, so a cue must
// have been set by then.
struct Lifecycle {
  ReviewWorld rw;
  std::optional<ecs::Entity> cue;
  Vec3 spawn = kEnd;
  bool soft = false;
  // Both handles stay default in a legacy run. In a faded run the cue's row reports the owned one,
  // and the source appears only in the ledger's row.
  vfx::MaterialHandle source, owned;

  explicit Lifecycle(bool soft_fade = false) : soft(soft_fade) {
    Review r;
    r.spell = "firebolt";
    r.provenance = json::Object{{"candidate", nullptr}};
    r.terminal = std::make_shared<Terminal>();
    rw.start(std::move(r));
    if (soft) {
      rw.w.insert_resource(vfx::cue_fade::CueFadeReview{});
      rw.w.insert_resource(vfx::cue_fade::FadeLedger{});
      // Two separate adds give the source and the owned material different handles, so recolouring
      // the owned one leaves the source as it was.
      auto& store = rw.w.insert_resource(asset::Assets<render::StandardMaterial>{});
      source = store.add({});
      owned = store.add({});
    }
  }
  Review& review() { return rw.review(); }

  // The cast at 2.3 s and the end read at 2.8 s; the projectile is gone when its end arrives.
  void fly() {
    rw.cast();
    // Owner and slot match the SpellEnded message below and the caster and slot in cue_row(),
    // which ties the cast, the projectile, the end and the cue together.
    const ecs::Entity p = rw.w.spawn(sim::Projectile{.owner = rw.local, .spell = 1});
    rw.frame(2.3);
    rw.w.despawn(p);
    rw.w.write_message(sim::SpellEnded{.owner = rw.local, .position = kEnd, .spell = 1});
    rw.frame(kEndAt);
  }

  // Builds the snapshot row of a ready cue that lives 0.5 s; at age 0.4 it has 0.1 s left. The cue
  // entity must be set before the call.
  json::Value cue_row(float age) const {
    // One value fills both the spawn and the world position, so the cue reads as stationary even
    // when a script moves its spawn point.
    const json::Value at = json::Array{spawn.x, spawn.y, spawn.z};
    const std::string material = soft ? owned.id().to_string() : std::string("AssetId<StandardMaterial>(1v0)");
    return json::Object{{"caster", rw.local.to_bits()},
                        {"declared_lifetime", 0.5f},
                        {"descendants_truncated", false},
                        {"entity", cue->to_bits()},
                        {"lifetime_remaining", 0.5f - age},
                        {"material_bindings_complete", true},
                        {"materials", json::Array{json::Object{{"available", true}, {"material_asset", material}}}},
                        {"materials_truncated", false},
                        {"mesh_count", 1},
                        {"model_path", kCueModel},
                        {"parent_entity", nullptr},
                        {"ready", true},
                        {"role", "death"},
                        {"scene_ready", true},
                        {"slot", 1},
                        {"spawn_position", at},
                        {"world_position", at}};
  }

  // The ledger's row as the cue fade keeps it at this age.
  void fade_to(float age) {
    auto& ledger = rw.w.resource<vfx::cue_fade::FadeLedger>();
    // The same multiplier goes into the owned material's alpha and into the ledger's row, so the
    // two agree at each age.
    const float m = vfx::cue_fade::fade_multiplier(age, 0.5f);
    auto& store = rw.w.resource<asset::Assets<render::StandardMaterial>>();
    store.get_mut(owned)->base_color = render::Color::linear_rgba(1, 1, 1, m);
    vfx::cue_fade::FadeInstance i{.model_path = kCueModel,
                                  .materials = {{.source_handle = source, .owned_handle = owned,
                                                 .baseline_emissive = Vec4(0, 0, 0, 1),
                                                 .baseline_rgba = render::Color::linear_rgba(1, 1, 1, 1)}},
                                  .entity = *cue, .clock_entity = *cue, .role = "death", .lifetime = 0.5f,
                                  .age = age, .multiplier = m};
    // Replaces the row of the previous frame, so the cue keeps a single active entry however often
    // it fades.
    ledger.active.insert_or_assign(*cue, std::move(i));
  }

  // A frame `age` seconds after the end, with the cue alive and its capture delivered.
  void live(float age) {
    // Only the first call spawns the cue; later ages must show the same entity. Its child gives
    // gone() a hierarchy to take down.
    if (!cue) {
      cue = rw.w.spawn(ecs::Name("death cue"));
      rw.w.spawn(ecs::ChildOf{*cue});
    }
    // Fade and snapshot are set before the frame runs, so that frame meets the state of this age.
    // Delivery follows, so the capture is in hand before the next frame.
    if (soft) fade_to(age);
    rw.snapshot = json::Object{{"scenes", json::Array{cue_row(age)}}, {"scenes_truncated", false}};
    rw.frame(kEndAt + age);
    rw.deliver();
  }
  // A frame `age` seconds after the end, the cue and everything under it gone.
  void gone(double age) {
    // A second gone() finds the cue already despawned and only runs another frame on an empty
    // scene list.
    if (rw.w.exists(*cue)) {
      for (auto child : *rw.w.get<ecs::Children>(*cue)) rw.w.despawn(child);
      rw.w.despawn(*cue);
      if (soft) {
        auto& ledger = rw.w.resource<vfx::cue_fade::FadeLedger>();
        // Extracting the node moves the row out of the active map, so dispose() receives the
        // instance itself and the ledger no longer lists the cue.
        auto node = ledger.active.extract(*cue);
        vfx::cue_fade::dispose(rw.w, ledger, std::move(node.mapped()), "scene-expired");
      }
    }
    rw.snapshot = json::Object{{"scenes", json::Array{}}, {"scenes_truncated", false}};
    rw.frame(kEndAt + age);
    rw.deliver();
  }
};

// One script and the verdict it must reach. A failing case names its message and leaves passed at
// its default; captures counts the frames the review holds, whether it passes or fails.
struct Case {
  const char* name;
  bool soft;
  std::function<void(Lifecycle&)> script;
  std::optional<std::string> failure;
  std::size_t captures;
  bool passed = false;
};

TEST(TerminalLifecycle, RunsEndWithTheirVerdict) {
  const std::vector<Case> cases = {
      {"the legacy cue photographed early, mid and near its end, then after expiry", false,
       [](Lifecycle& l) {
         l.fly();
         for (float age : {0.05f, 0.25f, 0.4f}) l.live(age);
         // Two frames without the cue add just one capture: three live phases and one after expiry
         // make four.
         l.gone(0.52);
         l.gone(0.56);
       },
       std::nullopt, 4, true},
      {"the faded cue photographed in five phases", true,
       [](Lifecycle& l) {
         l.fly();
         // The extra age of 0.485 s, shortly before the 0.5 s lifetime runs out, makes four live
         // phases, five captures with the one after expiry.
         for (float age : {0.05f, 0.25f, 0.4f, 0.485f}) l.live(age);
         l.gone(0.52);
         l.gone(0.56);
       },
       std::nullopt, 5, true},
      {"a cue spawned 1 mm off the end", false,
       [](Lifecycle& l) {
         l.fly();
         l.spawn = kEnd + Vec3(0.001f, 0.0f, 0.0f);
         l.live(0.05f);
       },
       "Death cue path, lifetime, origin or stationary contract disagrees", 0},
      {"a cue not photographed by 0.15 s", false,
       [](Lifecycle& l) {
         l.fly();
         l.live(0.17f);
       },
       "Missed ready terminal phase early", 0},
      {"a cue gone 0.3 s after the end", false,
       [](Lifecycle& l) {
         l.fly();
         l.live(0.05f);
         l.live(0.25f);
         l.gone(0.3);
       },
       "Death cue expired before 3 ready captures", 2},
      {"a faded cue gone after three captures", true,
       [](Lifecycle& l) {
         l.fly();
         // These three ages are enough for the legacy cue but one short here, since the faded run
         // wants four ready captures.
         for (float age : {0.05f, 0.25f, 0.4f}) l.live(age);
         l.gone(0.52);
       },
       "Death cue expired before 4 ready captures", 3},
      {"a cue gone 0.45 s after the end", false,
       [](Lifecycle& l) {
         l.fly();
         for (float age : {0.05f, 0.25f, 0.4f}) l.live(age);
         // All three live captures are in, so the count is met; the run fails because 0.45 s is
         // still inside the 0.5 s lifetime.
         l.gone(0.45);
       },
       "Death cue disappeared prematurely", 3},
      {"a second cast of the slot", false,
       [](Lifecycle& l) {
         l.fly();
         l.live(0.05f);
         l.rw.cast();
         l.live(0.25f);
       },
       "Terminal review requires one cast", 1},
      {"a capture delivered at 2560x1440", false,
       [](Lifecycle& l) {
         l.fly();
         // The cue is set up by hand because live() would deliver its capture at the fixture's
         // default size.
         l.cue = l.rw.w.spawn(ecs::Name("death cue"));
         l.rw.snapshot = json::Object{{"scenes", json::Array{l.cue_row(0.05f)}}, {"scenes_truncated", false}};
         l.rw.frame(kEndAt + 0.05);
         l.rw.deliver(2560, 1440);
         l.rw.frame(kEndAt + 0.1);
       },
       "Terminal capture must be physical1280x720", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lifecycle l(c.soft);
    c.script(l);
    const Review& r = l.review();
    EXPECT_EQ(r.failure, c.failure);
    EXPECT_EQ(r.frames.size(), c.captures);
    ASSERT_TRUE(r.finished);
    const auto exits = l.rw.exits();
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].code, c.passed ? 0 : 1);
    const json::Value summary = l.rw.summary();
    EXPECT_EQ(*summary.find("schema")->as_string(),
              c.soft ? "brindlemar.terminal-lifecycle.v2" : "brindlemar.terminal-lifecycle.v1");
    EXPECT_EQ(summary.find("pass")->as_bool(), c.passed);
    if (c.passed) {
      const auto requests = l.rw.lines("capture-request");
      ASSERT_EQ(requests.size(), c.captures);
      EXPECT_EQ(*requests.back().find("phase")->as_string(), "after-expiry");
      // File names count from 00, so the last of four captures is 03.png and the last of five is
      // 04.png.
      EXPECT_EQ(*requests.back().find("path")->as_string(), (l.rw.dir / (c.soft ? "04.png" : "03.png")).string());
      EXPECT_EQ(summary.find("saved_complete_pngs")->as_u64(), c.captures);
    }
  }
}

}  // namespace
}  // namespace brindlemar::client::spell_motion_review::terminal
