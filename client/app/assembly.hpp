#pragma once
// App assembly: the whole client in one pass before the first frame, in a fixed order. Later steps
// rely on earlier ones (the choices from options replace the defaults match set-up gave them; the
// top-level state exists before the plugins that run systems in it).
#include <filesystem>
#include <memory>
#include <optional>

#include "client/base/env.hpp"
#include "client/base/options.hpp"
#include "client/app/run_modes.hpp"
#include "client/base/startup_error.hpp"
#include "client/dev/terrain/terrain_gates.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client {

// What the terrain review gates load and compare against; tests hand in their own.
struct TerrainReviewSeams {
  TMapLoad load = load_t_map_candidate;
  SitePropsPins site_pins = kSitePropsPins;
};

Startup<std::unique_ptr<engine::app::App>> build_app(Args args, engine::app::PluginGroupBuilder defaults,
                                                     std::optional<std::filesystem::path> dev_root,
                                                     std::optional<DuelCoverRequest> duel_cover, const Env& env,
                                                     const TerrainReviewSeams& terrain = {});

}  // namespace brindlemar::client
