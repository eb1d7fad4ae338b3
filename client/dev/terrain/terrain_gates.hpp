#pragma once
// The terrain candidate review at start-up: which candidate of the Temple or the Ruins to load from
// the developer tree, at which material stage, with which diagnostic view, route trace or staged site
// props. Every inconsistent combination refuses start-up; without the variables nothing happens.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/base/env.hpp"
#include "client/base/match_choices.hpp"
#include "client/base/options.hpp"
#include "client/base/startup_error.hpp"
#include "client/dev/terrain/t_map_review/candidate_pins.hpp"
#include "client/dev/terrain/t_map_review/review.hpp"
#include "client/dev/terrain/t_map_review/route_trace.hpp"
#include "client/dev/terrain/t_map_review/spawn_view.hpp"
#include "engine/ecs/system.hpp"
#include "engine/app/app.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {

struct TMapCandidate {
  std::string_view name;
  std::string_view scene;
  std::string_view grid_folder;
  float domain_origin = 0.0f;
  sim::MapId map = sim::MapId::VadarovoTemple;
};

inline constexpr TMapCandidate kTempleCandidate{"t-temple-layered-slopes", "models/maps/vadarovo.glb#Scene0",
                                                "grid01", -128.0f, sim::MapId::VadarovoTemple};
inline constexpr TMapCandidate kRuinsCandidate{"t-ruins-layered-slopes-primary-arches-static-primary",
                                               "models/maps/rorivuzezi.glb#Scene0", "grid02", -132.0f,
                                               sim::MapId::RorivuzeziRuins};

// The loader that admits a candidate at a material stage.
enum class TMapLoader : std::uint8_t {
  Base,            // no material stage
  Material02,      // both arenas
  RuinsMaterial03,
  TempleMaterial04,
  TempleMaterial05,
  TempleMaterial06,
  TempleMaterial07,
  TempleMaterial08,
  TempleMaterial09,
  RuinsMaterial04,
  RuinsSuccessor1,  // the Ruins' material-05
  RuinsSuccessor2,  // the Ruins' material-06
};

// Which loader the arena uses for a material stage (none: no material); none when the arena does
// not take that stage.
std::optional<TMapLoader> t_map_loader(sim::MapId arena, std::optional<std::string_view> material);

// The arena whose staged site props were validated.
struct TSiteReview {
  sim::MapId map = sim::MapId::VadarovoTemple;
};

namespace t_map_review {

// Off without the variable; on for "1" on the Ruins at material-02, -03 or -04; otherwise refused.
Startup<bool> ruins_route_trace_choice(std::string_view candidate, std::optional<std::string_view> material,
                                       std::optional<std::string_view> trace);
// The stage label of the route trace.
Startup<std::string> ruins_route_stage(std::optional<std::string_view> material);

}  // namespace t_map_review

// Loads and checks a candidate from the developer tree.
using TMapLoad = std::function<Startup<TMapReview>(TMapLoader, const TMapCandidate&, const std::filesystem::path&)>;
// The production loader: the candidate's stage from the developer tree, against the pinned digests.
Startup<TMapReview> load_t_map_candidate(TMapLoader loader, const TMapCandidate& candidate,
                                         const std::filesystem::path& dev_root);

// SHA-256 (lower-case hex) of "manifest.json", "t-earthnode-site-02.glb" and "t-nexus-site-02.glb".
using SitePropsPins = std::array<std::string_view, 3>;
// Those the candidate generator writes (tools/gen_t_candidates), pinned with the candidate tree.
inline constexpr SitePropsPins kSitePropsPins = t_map_review::kCandidatePins.site_props_sha256;

// What the two gates admitted.
struct TerrainReviewPlan {
  std::optional<TMapReview> review;
  std::optional<RuinsRouteTrace> route_trace;
  std::optional<SpawnWallView> view;
  std::optional<TSiteReview> site;
};

// Both gates, in order: the candidate gate, then the site props gate. `chosen_map` is the match's
// chosen arena at this point of assembly.
Startup<TerrainReviewPlan> terrain_gates(const Args& args, const Env& env, sim::MapId chosen_map,
                                         const std::optional<std::filesystem::path>& dev_root, const TMapLoad& load,
                                         const SitePropsPins& pins);

namespace t_map_review {
// On entering a match on the candidate's arena, before its scenes are spawned: nothing replaced yet.
void reset_replacements(engine::ecs::Res<ChosenMap> chosen, engine::ecs::ResMut<TMapReview> review);
}  // namespace t_map_review

// Inserts what the gates admitted.
void install_terrain_review(engine::app::App& app, TerrainReviewPlan plan);

}  // namespace brindlemar::client
