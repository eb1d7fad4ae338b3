// Where the rune presentation runs in the assembled program's frame (only in the rune reviews' runs),
// and what its scene-ready observers touch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "client/hud/rune_feedback/notice.hpp"
#include "client/dev/runes/rune_pips/pips.hpp"
#include "client/dev/runes/rune_trigger_visuals/candidate.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"
#include "client/app/assembly.hpp"
#include "client/testing/support.hpp"
#include "engine/ecs/query.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;

// The index of the first system whose name contains `part`.
std::size_t at(const std::vector<std::string>& order, std::string_view part) {
  // Matches part of a name, so the argument must be specific enough for its first hit to be the
  // intended system. A missing system fails here and returns order.size(); as the later of two
  // systems that value would still satisfy EXPECT_LT, so this check is the one that reports it.
  const auto it = std::find_if(order.begin(), order.end(), [&](const std::string& s) { return s.find(part) != std::string::npos; });
  EXPECT_NE(it, order.end()) << "no system " << part;
  return static_cast<std::size_t>(it - order.begin());
}

// Unlike at(), this records no failure when nothing matches, which makes it usable for asserting
// absence.
bool holds(const std::vector<std::string>& order, std::string_view part) {
  return std::any_of(order.begin(), order.end(), [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

// Builds the program twice, first without arguments, where no rune review system may appear in
// either schedule, then with the review's arguments, where the order is compared pair by pair.
TEST(RuneSchedule, TheRuneSystemsRunInTheirOrderInTheReviewsRunOnly) {
  // The empty Vars stand in for the process environment, so variables set on the machine cannot
  // switch a review on.
  auto plain = build_app(test_support::args_of({}), test_support::headless_defaults(), std::nullopt,
                         Env(test_support::Vars{}), *developer_tools());
  ASSERT_TRUE(plain) << plain.error().message;
  for (const auto& order : {(*plain)->schedule(app::Update).order(), (*plain)->schedule(app::PostUpdate).order()})
    for (const char* part : {"rune_visuals::", "rune_pips::", "rune_trigger_visuals::"})
      EXPECT_FALSE(holds(order, part)) << part << " in a run that reviews no rune";

  // The process id in the folder name keeps test processes running at the same time out of each
  // other's output.
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("rune-schedule-" + std::to_string(::getpid()));
  std::filesystem::remove_all(out);
  auto built = build_app(test_support::args_of({"--rune-review", "rune-fidelity-02", "--rune-review-output", out.string()}),
                         test_support::headless_defaults(), std::nullopt, Env(test_support::Vars{}), *developer_tools());
  // Removed before the result is asserted, so a failed build does not leave the folder behind.
  std::filesystem::remove_all(out);
  ASSERT_TRUE(built) << built.error().message;
  app::App& game = **built;
  const auto update = game.schedule(app::Update).order();
  // Only relative positions are compared; other systems may be added between these without
  // breaking the test.
  EXPECT_LT(at(update, "attach_glyphs"), at(update, "validate_glyphs"));
  EXPECT_LT(at(update, "rune_pips::attach"), at(update, "rune_pips::validate"));
  EXPECT_LT(at(update, "rune_pips::validate"), at(update, "rune_pips::cleanup"));
  EXPECT_LT(at(update, "rune_trigger_visuals::preload"), at(update, "rune_trigger_visuals::validate"));
  EXPECT_LT(at(update, "rune_trigger_visuals::validate"), at(update, "rune_trigger_visuals::dispatch"));
  EXPECT_LT(at(update, "rune_trigger_visuals::dispatch"), at(update, "rune_trigger_visuals::animate"));

  const auto post = game.schedule(app::PostUpdate).order();
  // Both notice systems have to come before visibility propagation and text shaping, or their
  // changes would be picked up only a frame later.
  for (const char* notice : {"rune_feedback::update_notice", "rune_feedback::resize_canvas"}) {
    EXPECT_LT(at(post, notice), at(post, "propagate_visibility")) << notice;
    EXPECT_LT(at(post, notice), at(post, "ui::shape_texts")) << notice;
  }
  // A transform written after propagation would reach the global transforms one frame late.
  EXPECT_LT(at(post, "rune_trigger_visuals::billboard"), at(post, "propagate_transforms"));
}

// Uses a plain world with no plugins and raises the ready event by hand, so the observers are
// tested alone. They may set a flag that is present but must not add one to an entity without it.
TEST(RuneSchedule, SceneReadyObserversSetOnlyFlagsThatExist) {
  ecs::World world;
  const auto ready = [&](ecs::Entity e) { world.trigger_targets(scene::SceneInstanceReady{}, e); };
  const ecs::Entity bare = world.spawn();
  const ecs::Entity flag_only = world.spawn(rune_visuals::SceneReady{});
  const ecs::Entity glyph = world.spawn(rune_visuals::RuneGlyph{}, rune_visuals::SceneReady{});
  const ecs::Entity pip = world.spawn(rune_pips::SceneReady{});
  const ecs::Entity staging = world.spawn(rune_trigger_visuals::StagingReady{});
  // The bare entity gets all three observers, which checks that each of them copes with an entity
  // lacking its component.
  for (ecs::Entity e : {bare, flag_only, glyph}) ecs::observe(world, e, rune_visuals::scene_ready);
  for (ecs::Entity e : {bare, pip}) ecs::observe(world, e, rune_pips::scene_ready);
  for (ecs::Entity e : {bare, staging}) ecs::observe(world, e, rune_trigger_visuals::staging_ready);
  for (ecs::Entity e : {bare, flag_only, glyph, pip, staging}) ready(e);
  EXPECT_FALSE(world.has<rune_visuals::SceneReady>(bare));
  EXPECT_FALSE(world.has<rune_pips::SceneReady>(bare));
  EXPECT_FALSE(world.has<rune_trigger_visuals::StagingReady>(bare));
  // rune_visuals::scene_ready needs RuneGlyph as well as the flag, so a lone flag stays false
  // although its observer ran.
  EXPECT_FALSE(world.get<rune_visuals::SceneReady>(flag_only)->value) << "a glyph flag needs its glyph";
  EXPECT_TRUE(world.get<rune_visuals::SceneReady>(glyph)->value);
  EXPECT_TRUE(world.get<rune_pips::SceneReady>(pip)->value);
  EXPECT_TRUE(world.get<rune_trigger_visuals::StagingReady>(staging)->value);
}

}  // namespace
}  // namespace brindlemar::client
