// The effect plugin's frame: the runtime's chain in its order, in the effects phase only, before the morph
// cues, the asset events and transform propagation; an effect spawned early in the chain built and
// played in the same frame; a library and a pool inserted beforehand kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/effects/nif_effect/cast_overlays.hpp"
#include "client/effects/nif_effect/instance.hpp"
#include "client/effects/nif_effect/plugin.hpp"
#include "client/effects/nif_effect/pool.hpp"
#include "client/effects/nif_morph/plugin.hpp"
#include "engine/asset/image_loader.hpp"
#include "engine/asset/server.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client::nif_effect {
namespace {

namespace ecs = engine::ecs;

// Holds the app both tests start from, with a headless window and the null renderer so that it
// needs neither a display nor a GPU. The effect and morph plugins are left out on purpose: each
// test adds them itself, which lets a test insert resources before the plugins run.
struct PluginApp {
  PluginApp() {
    engine::window::Window win;
    win.resolution = engine::window::WindowResolution(64, 64);
    app.add_plugins(engine::asset::AssetPlugin{BRINDLEMAR_ASSETS_DIR, 1}, engine::asset::ImageLoaderPlugin{},
                    engine::window::WindowPlugin{win, engine::window::WindowBackend::Headless},
                    engine::scene::TransformPlugin{}, engine::render::RenderPlugin{engine::render::RenderBackend::Null});
    app.init_state(AppState::InGame);
    app.add_message<sim::SpellCast>();
  }
  engine::app::App app;
};

// One line per system in run order, with its named sets.
std::vector<std::string> described_order(engine::app::App& app) {
  std::vector<std::string> lines;
  // describe() returns one text, and splitting it at line ends makes a system's index in the
  // vector its place in the run order. The order checks below compare nothing but these indices.
  std::istringstream in(app.schedule(engine::app::PostUpdate).describe());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(NifEffectPluginSchedule, TwelveSystemsChainedBeforeTheMorphCuesAssetEventsAndPropagation) {
  PluginApp p;
  p.app.add_plugins(NifMorphPlugin{}, NifEffectPlugin{});
  const std::vector<std::string> order = described_order(p.app);
  // Finds the first line that contains the text, so a set label shared by several systems yields
  // the earliest of them. A miss is recorded as a failure without stopping the test and returns
  // order.size(), a position later than that of any system.
  const auto at = [&](std::string_view part) {
    const auto it = std::find_if(order.begin(), order.end(), [&](const std::string& s) { return s.find(part) != std::string::npos; });
    EXPECT_NE(it, order.end()) << "no system " << part;
    return it - order.begin();
  };
  const char* chain[] = {"start_status_overlays", "tick_overlay_timers",  "drive_status_overlays",
                         "spawn_cast_overlays",   "drive_bias_overlays",  "drive_fixtures",
                         "spawn_placed_runes",    "spawn_rune_triggers",  "spawn_nif_quads",
                         "place_on_figure_bones", "tick_nif_effects",     "follow_attached_morphs"};
  // Checking neighbours is enough, because twelve names give eleven pairs and order carries over
  // from pair to pair. A new system in the chain must be entered in this list at its place, or its
  // position goes unchecked.
  for (std::size_t i = 1; i < std::size(chain); ++i) EXPECT_LT(at(chain[i - 1]), at(chain[i])) << chain[i];
  struct Later {
    const char* what;
    const char* line;
  };
  // The last entry matches a set by its printed number, so it depends on how describe() writes
  // that enumerator and must follow if the enumerators are renumbered.
  const Later later[] = {{"the morph cues", "nif_morph::tick"},
                         {"transform propagation", "propagate_transforms"},
                         {"the asset events", "[AssetSystems(1)]"}};  // AssetSystems::Events
  // Only the chain's last system is compared, since the loop above has already put the others
  // ahead of it. As at() returns the first match, being earlier than that line means being earlier
  // than every system of the asset event set.
  for (const Later& l : later) EXPECT_LT(at("follow_attached_morphs"), at(l.line)) << l.what;
  // Ordered by its own edges, in the frame's effects phase and in no set of the morph cues.
  for (const char* system : chain) {
    const std::string& line = order[static_cast<std::size_t>(at(system))];
    EXPECT_NE(line.find("  [ClientSet::Effects]"), std::string::npos) << line;
    EXPECT_EQ(line.find("NifMorphSystems"), std::string::npos) << line;
  }
}

TEST(NifEffectPluginSchedule, KeepsAnEarlierLibraryAndBuildsACastInItsFrame) {
  PluginApp p;
  NifEffects early;
  // A marker entry: its path is no real file and its effect is null, so it can only be found again
  // if the plugin keeps this library instead of putting in its own.
  early.overlays.push_back({"inserted before the plugin", nullptr});
  p.app.insert_resource(std::move(early));
  NifPool parked;
  // The null key marks the pool in the same way, with a single default instance set as its
  // content.
  parked.effects[nullptr] = NifPool::Entry{nullptr, std::vector<InstanceSet>(1)};
  p.app.insert_resource(std::move(parked));
  p.app.add_plugins(NifMorphPlugin{}, NifEffectPlugin{});
  p.app.update();  // start-up loads the shipped library into it
  EXPECT_EQ(p.app.world().resource<NifPool>().effects.count(nullptr), 1u) << "the pool inserted earlier stays";
  const NifEffects& effects = p.app.world().resource<NifEffects>();
  ASSERT_FALSE(effects.overlays.empty());
  EXPECT_EQ(effects.overlays.front().path, "inserted before the plugin");
  // More than one entry, with the marker still in front, shows that loading appended to the
  // existing list and neither replaced nor reordered it.
  EXPECT_GT(effects.overlays.size(), 1u);
  ASSERT_TRUE(effects.cast);

  ecs::World& w = p.app.world();
  const ecs::Entity caster = w.spawn(engine::scene::Transform{}, sim::ClassKind::Healer);
  // Written between two updates, so the second update is the frame that has to read the cast,
  // spawn the overlay and build it.
  w.write_message(sim::SpellCast{caster});
  p.app.update();
  int overlays = 0;
  for (auto [e, of] : ecs::query<ecs::Entity, const CastOverlayOf&>(w)) {
    ++overlays;
    EXPECT_EQ(of.actor, caster);
    // This holds only if an entity spawned early in the chain is already visible to the chain's
    // later systems in the same update. Without that the overlay would appear a frame late.
    EXPECT_TRUE(w.get<NifEffectInstance>(e)->built) << "drawn in the frame it was spawned";
  }
  // The count also guards the loop above, whose checks would pass unnoticed if the query matched
  // nothing.
  EXPECT_EQ(overlays, 1);
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
