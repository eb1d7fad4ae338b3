/*
 * Turns the review variables, the quickstart option and the chosen map into a TerrainReviewPlan,
 * and later puts that plan into the app. terrain_gates settles the view, the material stage and
 * the route trace before it calls the loader, since loading is the step that goes to the developer
 * tree; the site props gate then works on the review that came back. The first refusal ends the
 * gates with a StartupError, so a plan is either complete or absent. t_map_loader and
 * load_t_map_candidate are the two halves of the stage choice: one names the loader, the other
 * runs it against the pinned digests. Nothing reaches the app until install_terrain_review takes
 * the plan over.
 */
#include "client/dev/terrain/terrain_gates.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/match/arena/arena_looks.hpp"
#include "client/match/arena/arena_scene.hpp"
#include "client/match/arena/nexus.hpp"
#include "client/match/match_setup.hpp"
#include "client/dev/terrain/t_map_review/admission.hpp"
#include "client/dev/terrain/t_map_review/candidate_pins.hpp"
#include "client/dev/terrain/t_map_review/replacement.hpp"
#include "client/dev/terrain/t_map_review/ruins_material03_04.hpp"
#include "client/dev/terrain/t_map_review/ruins_successor.hpp"
#include "client/dev/terrain/t_map_review/temple_material04.hpp"
#include "client/dev/terrain/t_map_review/temple_material05_07.hpp"
#include "client/dev/terrain/t_map_review/temple_material08_09.hpp"
#include "client/match/team_spawn.hpp"
#include "core/file.hpp"
#include "core/hash.hpp"
#include "engine/app/state.hpp"

namespace brindlemar::client {

namespace fs = std::filesystem;
using sim::MapId;

namespace {

// These texts are constants because terrain_gates gives the same refusal from more than one place:
// once when no candidate is set at all, and again when the candidate or its stage does not fit.
constexpr const char* kRuinsRouteView = "Ruins route view requires explicit Ruins02/03/04 quickstart";
constexpr const char* kTempleViews = "Named T map views require explicit Temple quickstart";
constexpr const char* kRouteTrace = "Ruins route trace requires value1 and explicit Ruins02/03/04 quickstart";

struct NamedViewRule {
  std::string_view name;
  std::array<std::string_view, 7> materials;  // empty entries unused
  NamedView kind;
};
// Temple views and the stages that allow them. The Ruins' own view, ruins-route-east, is not in
// this table; terrain_gates handles it in a separate branch with its own list of stages.
constexpr NamedViewRule kNamedViews[] = {
    {"spawn-wall", {"material-02", "material-04", "material-05", "material-06", "material-07", "material-08", "material-09"}, NamedView::SpawnWall},
    {"spawn-floor", {"material-04", "material-05", "material-06", "material-07", "material-08", "material-09"}, NamedView::SpawnFloor},
    {"spawn-floor73", {"material-08", "material-09"}, NamedView::SpawnFloor73},
};
// Narrower than the list of stages the Ruins can load: material-05 and material-06 are admitted by
// t_map_loader but take neither the route view nor the trace.
constexpr std::array<std::string_view, 3> kRuinsRouteMaterials{"material-02", "material-03", "material-04"};

// No material counts as no match, so the base Ruins candidate has no route view or trace either.
// The first operand also guards the dereference in the second.
bool ruins_route_material(std::optional<std::string_view> material) {
  return material && std::find(kRuinsRouteMaterials.begin(), kRuinsRouteMaterials.end(), *material) !=
                         kRuinsRouteMaterials.end();
}

// A set variable must be valid UTF-8; absent is fine.
Startup<std::optional<std::string_view>> read_var(const Env& env, core::Knob knob) {
  // There are three outcomes to tell apart: an error for text that cannot be read, an empty
  // optional for a variable that is not set, and the text itself. Callers therefore test the
  // result twice, first for the error and then for the value.
  if (!env.is_set(knob)) return std::optional<std::string_view>();
  const auto text = env.text(knob);
  if (!text)
    return StartupError(fmt::format("environment variable was not valid unicode: {}", core::knob_name(knob)));
  return text;
}

// The second gate. It checks the value first, then the admitted review, its arena and the
// developer tree, and reads files only when all of these hold. A wrong value is thus reported even
// when there is no candidate.
Startup<std::optional<TSiteReview>> site_props_gate(const Env& env, const std::optional<TMapReview>& review,
                                                    const std::optional<fs::path>& dev_root, const SitePropsPins& pins) {
  auto props = read_var(env, core::Knob::TSiteProps);
  if (!props) return props.error();
  if (!*props) return std::optional<TSiteReview>();
  if (**props != "site-02") return StartupError("BRINDLEMAR_T_SITE_PROPS must be site-02");
  if (!review) return StartupError("T site review requires a validated BRINDLEMAR_T_MAP_CANDIDATE");
  if (!arena_looks(review->map.id).stages_site_models)
    return StartupError("T site props require the paired Temple or Ruins candidate");
  if (!dev_root) return StartupError("T site review requires local dev-assets");
  const fs::path dir = *dev_root / "staging" / "t-site-props" / "site-02";
  // The order must match SitePropsPins, because file i is compared with pins[i]. Moving a name
  // here without moving its digest would make good files look stale.
  constexpr std::array<std::string_view, 3> kFiles{"manifest.json", "t-earthnode-site-02.glb", "t-nexus-site-02.glb"};
  for (std::size_t i = 0; i < kFiles.size(); ++i) {
    const fs::path file = dir / kFiles[i];
    std::string error;
    const auto bytes = core::read_file(file, error);
    // Any read failure is reported as a missing dependency, with the system's reason attached as
    // the cause. A file that can be read but has another digest is stale instead. The first bad
    // file ends the gate.
    if (!bytes) return StartupError(fmt::format("Missing T site review dependency {}", file.string()), {error});
    if (core::sha256_hex(std::string_view(*bytes)) != pins[i])
      return StartupError(fmt::format("Stale T site review dependency {}", file.string()));
  }
  spdlog::info("T site props: validated site-02 for {}; review only, final rock art remains on hold",
               sim::map_id_name(review->map.id));
  return std::optional<TSiteReview>(TSiteReview{review->map.id});
}

}  // namespace

// A stage number alone does not pick a loader: material-04 means TempleMaterial04 on the Temple
// and RuinsMaterial04 on the Ruins. A stage the arena does not take, such as material-03 on the
// Temple, falls through to the empty result, which the caller has to refuse.
std::optional<TMapLoader> t_map_loader(MapId arena, std::optional<std::string_view> material) {
  if (!material) return TMapLoader::Base;
  const std::string_view m = *material;
  // Tested ahead of the arena branches because both arenas share this loader.
  if (m == "material-02") return TMapLoader::Material02;
  if (arena == MapId::VadarovoTemple) {
    if (m == "material-04") return TMapLoader::TempleMaterial04;
    if (m == "material-05") return TMapLoader::TempleMaterial05;
    if (m == "material-06") return TMapLoader::TempleMaterial06;
    if (m == "material-07") return TMapLoader::TempleMaterial07;
    if (m == "material-08") return TMapLoader::TempleMaterial08;
    if (m == "material-09") return TMapLoader::TempleMaterial09;
  } else if (arena == MapId::RorivuzeziRuins) {
    if (m == "material-03") return TMapLoader::RuinsMaterial03;
    if (m == "material-04") return TMapLoader::RuinsMaterial04;
    if (m == "material-05") return TMapLoader::RuinsSuccessor1;
    if (m == "material-06") return TMapLoader::RuinsSuccessor2;
  }
  return std::nullopt;
}

namespace t_map_review {

Startup<bool> ruins_route_trace_choice(std::string_view candidate, std::optional<std::string_view> material,
                                       std::optional<std::string_view> trace) {
  // Unset is the one way to turn the trace off. Once set, the variable must be "1" on a fitting
  // candidate and stage; "0" is refused as well, not read as off.
  if (!trace) return false;
  if (*trace == "1" && candidate == "ruins" && ruins_route_material(material)) return true;
  return StartupError(kRouteTrace);
}

Startup<std::string> ruins_route_stage(std::optional<std::string_view> material) {
  // Repeats the stage check so that the function holds on its own. In terrain_gates the trace
  // choice has already made this check, so the error cannot come up there.
  if (!ruins_route_material(material)) return StartupError("Ruins trace requires an admitted material02/03/04 stage");
  return std::string(*material);
}

}  // namespace t_map_review

Startup<TMapReview> load_t_map_candidate(TMapLoader loader, const TMapCandidate& candidate, const fs::path& dev_root) {
  namespace tr = t_map_review;
  // Two arenas are told apart here, and a map other than the Temple gets the Ruins descriptor. The
  // loader has to belong to the same arena; terrain_gates ensures this by asking t_map_loader with
  // the candidate's own map.
  const tr::CandidateDescriptor d = candidate.map == MapId::VadarovoTemple ? tr::temple_descriptor(tr::kCandidatePins)
                                                                          : tr::ruins_descriptor(tr::kCandidatePins);
  // The bool passed on selects between two stages of a shared function: false and true are base
  // and material-02 for load_with_material, and the Ruins' material-05 and material-06 for
  // load_ruins_successor. There is no default case, so a compiler can warn when a new loader is
  // not handled.
  switch (loader) {
    case TMapLoader::Base: return tr::load_with_material(d, dev_root, false, tr::kCandidatePins);
    case TMapLoader::Material02: return tr::load_with_material(d, dev_root, true, tr::kCandidatePins);
    case TMapLoader::TempleMaterial04: return tr::load_with_material04(d, dev_root, tr::kCandidatePins);
    case TMapLoader::TempleMaterial05: return tr::load_with_material05(d, dev_root, tr::kCandidatePins);
    case TMapLoader::TempleMaterial06: return tr::load_with_material06(d, dev_root, tr::kCandidatePins);
    case TMapLoader::TempleMaterial07: return tr::load_with_material07(d, dev_root, tr::kCandidatePins);
    case TMapLoader::TempleMaterial08: return tr::load_with_material08(d, dev_root, tr::kCandidatePins);
    case TMapLoader::TempleMaterial09: return tr::load_with_material09(d, dev_root, tr::kCandidatePins);
    case TMapLoader::RuinsMaterial03: return tr::load_with_ruins_material03(d, dev_root, tr::kCandidatePins);
    case TMapLoader::RuinsMaterial04: return tr::load_with_ruins_material04(d, dev_root, tr::kCandidatePins);
    case TMapLoader::RuinsSuccessor1: return tr::load_ruins_successor(d, dev_root, false, tr::kCandidatePins);
    case TMapLoader::RuinsSuccessor2: return tr::load_ruins_successor(d, dev_root, true, tr::kCandidatePins);
  }
  // Reached only with a value outside the enumerators, as a cast could produce.
  return StartupError(fmt::format("T map candidate {}: unknown material stage", candidate.name));
}

Startup<TerrainReviewPlan> terrain_gates(const Args& args, const Env& env, MapId chosen_map,
                                         const std::optional<fs::path>& dev_root, const TMapLoad& load,
                                         const SitePropsPins& pins) {
  TerrainReviewPlan plan;
  // All four variables are read before any combination is judged. Unreadable text in one of them
  // is therefore reported ahead of, say, a material without a candidate.
  auto material = read_var(env, core::Knob::TMapMaterial);
  if (!material) return material.error();
  auto view = read_var(env, core::Knob::TMapView);
  if (!view) return view.error();
  auto trace = read_var(env, core::Knob::TRuinsRouteTrace);
  if (!trace) return trace.error();
  auto candidate_text = read_var(env, core::Knob::TMapCandidate);
  if (!candidate_text) return candidate_text.error();

  // Without a candidate the other three settings would have no effect, so they are refused instead
  // of being ignored. When several are set, the view is reported first, then the material, then
  // the trace.
  if (!*candidate_text) {
    if (*view) return StartupError(**view == "ruins-route-east" ? kRuinsRouteView : kTempleViews);
    if (*material) return StartupError("T material review requires BRINDLEMAR_T_MAP_CANDIDATE");
    if (*trace) return StartupError(kRouteTrace);
  } else {
    const std::string_view text = **candidate_text;
    // The match is exact, including case: "Temple" is refused. These short words are what the
    // variable takes; the candidate's own name is a longer one.
    const TMapCandidate* candidate = text == "temple" ? &kTempleCandidate : text == "ruins" ? &kRuinsCandidate : nullptr;
    if (!candidate) return StartupError("BRINDLEMAR_T_MAP_CANDIDATE must be temple or ruins");
    // Judged before the map, so a run without quickstart gets this message even when its map does
    // not match either.
    if (!args.quickstart) return StartupError("T map candidate requires explicit --quickstart and matching --map");
    if (chosen_map != candidate->map)
      return StartupError(fmt::format("T map candidate {} does not match the selected quickstart map", text));

    std::optional<NamedView> view_kind;
    // An unset view compares unequal to the text and goes on to the branches below. This name is
    // taken first for both candidates, so asking for it on the Temple gives the Ruins message and
    // not the list of Temple views.
    if (*view == "ruins-route-east") {
      if (candidate->map != MapId::RorivuzeziRuins || !ruins_route_material(*material)) return StartupError(kRuinsRouteView);
      view_kind = NamedView::RuinsRouteEast;
    } else if (*view && candidate->map == MapId::VadarovoTemple) {
      // A row counts only when both the name and the stage fit. An unknown name, a missing
      // material and a stage outside the row all leave view_kind empty and share one refusal:
      // spawn-floor73 at material-07 finds its name but not its stage.
      for (const NamedViewRule& v : kNamedViews)
        if (v.name == **view && *material &&
            std::find(v.materials.begin(), v.materials.end(), **material) != v.materials.end())
          view_kind = v.kind;
      if (!view_kind)
        return StartupError(
            "Named T map view requires spawn-wall material02/04/05/06/07/08/09, spawn-floor material04/05/06/07/08/09, "
            "or spawn-floor73 material08/09");
    } else if (*view) {
      return StartupError(kTempleViews);
    }
    const auto loader = t_map_loader(candidate->map, *material);
    // 11 is the length of "material-02" and of the other stage names. Without a material the
    // loader is Base, so an empty loader can only come with a material and is refused here; the
    // dereference of loader further down relies on that.
    if (*material && ((*material)->size() != 11 || !loader))
      return StartupError(
          "BRINDLEMAR_T_MAP_MATERIAL must be material-02, material-03/04/05/06 for Ruins, or "
          "material-04/05/06/07/08/09 for Temple");

    auto route_trace = t_map_review::ruins_route_trace_choice(text, *material, *trace);
    if (!route_trace) return route_trace.error();
    if (!dev_root) return StartupError("T map candidate requires local dev-assets");
    // The last step that can refuse within the candidate gate. By now the combination is known to
    // be consistent and the tree is given, and the loader's own error is passed on unchanged.
    auto review = load(*loader, *candidate, *dev_root);
    if (!review) return review.error();
    spdlog::info("T map candidate: validated {}; local review only, no fidelity acceptance", text);
    plan.review = std::move(*review);
    if (*route_trace) {
      auto stage = t_map_review::ruins_route_stage(*material);
      if (!stage) return stage.error();
      plan.route_trace = RuinsRouteTrace{.stage = std::move(*stage)};
    }
    // Pending from the start, so the view waits for the first match and needs no arming for it.
    if (view_kind) plan.view = SpawnWallView{.pending = true, .view = *view_kind};
  }

  // Runs without a candidate too. The review is then empty, and a set site variable is refused
  // instead of being skipped.
  auto site = site_props_gate(env, plan.review, dev_root, pins);
  if (!site) return site.error();
  plan.site = *site;
  return plan;
}

namespace t_map_review {

void reset_replacements(engine::ecs::Res<ChosenMap> chosen, engine::ecs::ResMut<TMapReview> review) {
  // A match on another arena leaves the count as it stands, since the candidate's terrain plays no
  // part in it.
  if (review.read().map.id == chosen->value) review->replaced = 0;
}

}  // namespace t_map_review

// The parts are independent: each is installed only if the plan has it, and an empty plan leaves
// the app unchanged.
void install_terrain_review(engine::app::App& app, TerrainReviewPlan plan) {
  if (plan.review) {
    // The candidate's arena stands in for the shipped one, and each match on it starts with nothing
    // replaced yet.
    app.insert_resource(ArenaOverride{plan.review->map});
    // The review is moved away here, so its map has to be taken for the override before this line,
    // and plan.review must not be used after it. The site part below is unaffected because it
    // keeps its own map id.
    app.insert_resource(std::move(*plan.review));
    app.add_observer(t_map_review::replace_terrain);
    // The reset has to precede setup_arena: later, it could wipe replacements already counted for
    // the new match, and without it the count of the last match would carry over.
    app.add_systems(engine::app::OnEnter(AppState::InGame),
                    engine::app::system(t_map_review::reset_replacements)
                        .in_set(ClientSet::Match)
                        .before(match_setup::setup_arena));
    // Verification waits for the arena, the nodes and the avatars, so that it judges a match whose
    // set-up systems have all run.
    app.add_systems(engine::app::OnEnter(AppState::InGame),
                    engine::app::system(t_map_review::verify_terrain_replacement)
                        .in_set(ClientSet::Match)
                        .after(match_setup::setup_arena)
                        .after(match_setup::spawn_nodes)
                        .after(match_setup::spawn_avatars));
  }
  if (plan.route_trace) t_map_review::add_ruins_route_trace(app, std::move(*plan.route_trace));
  if (plan.view) t_map_review::add_spawn_wall_view(app, *plan.view);
  if (plan.site) {
    app.insert_resource(*plan.site);
    // These name the two models whose digests the site props gate compared. The nexus comes first
    // and the earth node second, the reverse of the order in the gate's file list.
    app.insert_resource(StagedSiteModels{plan.site->map, "dev://staging/t-site-props/site-02/t-nexus-site-02.glb#Scene0",
                                         "dev://staging/t-site-props/site-02/t-earthnode-site-02.glb#Scene0"});
  }
}

}  // namespace brindlemar::client
