#pragma once
// The developer tools of the program: every review run, the spell lab and the terrain candidates,
// checked and installed at the places of start-up and assembly that `DevTools` names, in one order
// (install.cpp). Each run is switched on by its own option or variable and adds nothing without it.
#include <optional>
#include <string>
#include <string_view>

#include "client/base/dev_tools.hpp"
#include "client/dev/harness/diagnostics_reviews/knobs.hpp"
#include "client/dev/harness/duel_cover_review/gate.hpp"
#include "client/dev/harness/overhead_review.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/dev/terrain/terrain_gates.hpp"

namespace brindlemar::client::dev {

// Review runs take screenshots of exactly 1280 by 720 pixels.
bool is_review_window(const Args& args, const Env& env);

// What the terrain gates load and compare against; tests hand in their own.
struct TerrainReviewSeams {
  TMapLoad load = load_t_map_candidate;
  SitePropsPins site_pins = kSitePropsPins;
};

class Tools final : public DevTools {
 public:
  Tools() = default;
  explicit Tools(TerrainReviewSeams terrain) : terrain_(std::move(terrain)) {}

  // The duel cover review the start-up gate admitted; tests may place one themselves.
  std::optional<DuelCoverRequest> duel_cover;

  Startup<> start(const Args& args, const Env& env, const std::filesystem::path& asset_root) override;
  std::optional<std::string> unchecked_model(std::string_view path) const override;
  bool review_window(const Args& args, const Env& env) const override { return is_review_window(args, env); }
  std::optional<sim::MapId> arena() const override;
  Startup<> check(DevCheck at, const DevCheckInput& input) override;
  bool set_up_match(engine::app::App& app) override;
  Startup<> install(DevStep at, engine::app::App& app) override;

 private:
  TerrainReviewSeams terrain_;
  // What the checks decided, for the installs.
  Args args_;
  Env env_;
  std::optional<std::filesystem::path> duel_menu_review_;
  diagnostics::ReviewKnobs diagnostics_;
  std::optional<Overhead> overhead_;
  std::optional<SpellLabConfig> lab_;
  TerrainReviewPlan terrain_plan_;
};

}  // namespace brindlemar::client::dev
