/*
 * Decides from the arguments and the environment whether a duel cover review runs, then prepares
 * its evidence folder and its match. The gate gives no request when the review directory is unset,
 * an error when the settings conflict, and otherwise a request with the directory, difficulty and
 * PP mode. That request is all the later steps share: one creates the directory with an empty
 * event file, the other configures a two-slot duel and installs the review, which gets the same
 * directory.
 */
#include "client/dev/harness/duel_cover_review/gate.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "client/base/match_choices.hpp"
#include "client/dev/harness/duel_cover_review/review.hpp"
#include "sim/duel.hpp"

namespace brindlemar::client {

namespace fs = std::filesystem;

namespace {

// The knobs a duel cover review run may carry; any other BRINDLEMAR_ variable breaks isolation.
constexpr core::Knob kDuelCoverKnobs[] = {core::Knob::Map, core::Knob::DuelCoverPp, core::Knob::DuelCoverReviewDir,
                                          core::Knob::DuelCoverDifficulty};

// The argument wins over the environment for the map, and with neither set the comparison with
// "duel" fails. Class and level may be left out, but if given they must be wizard and 1.
bool isolated_duel_quickstart(const Args& args, const Env& env) {
  std::optional<std::string_view> map = args.map;
  if (!map) map = env.text(core::Knob::Map);
  if (map != "duel" || !args.quickstart) return false;
  if (args.connect || args.listen || args.avatar_lab || args.glacier_lab || args.keep_lab || args.spell_lab || args.solo)
    return false;
  if (args.class_name && *args.class_name != "wizard") return false;
  if (args.level && *args.level != 1) return false;
  // Variables without the prefix are ignored. One that has it but is not a known knob fails as
  // well, so a misspelled setting cannot slip through.
  for (std::string_view name : env.names()) {
    if (!name.starts_with(core::kKnobPrefix)) continue;
    const auto knob = core::find_knob(name);
    if (!knob || std::find(std::begin(kDuelCoverKnobs), std::end(kDuelCoverKnobs), *knob) == std::end(kDuelCoverKnobs))
      return false;
  }
  return true;
}

// The first promoted model ("*.glb") in the duel folder; an unreadable folder has none.
std::optional<fs::path> promoted_duel_model(const fs::path& asset_root) {
  // With an error code in place of exceptions, a missing folder ends the loop at once and counts
  // as having no model.
  std::error_code ec;
  for (fs::directory_iterator it(asset_root / "models" / "maps" / "duel", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only the text after the last dot counts, and case matters: "a.b.glb" matches, "a.GLB" does
    // not. Directory order is unspecified, so with several models the one named in the error may
    // vary.
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && name.substr(dot + 1) == "glb") return it->path();
  }
  return std::nullopt;
}

}  // namespace

Startup<std::optional<DuelCoverRequest>> duel_cover_gate(const Args& args, const Env& env, const fs::path& asset_root) {
  const auto dir = env.raw(core::Knob::DuelCoverReviewDir);
  if (!dir) {
    // A review setting without the directory is refused, so that it does not quietly start an
    // ordinary game.
    if (env.is_set(core::Knob::DuelCoverDifficulty) || env.is_set(core::Knob::DuelCoverPp))
      return StartupError("Duel cover difficulty requires the explicit review directory");
    return std::optional<DuelCoverRequest>();
  }
  if (!isolated_duel_quickstart(args, env))
    return StartupError(
        "Duel cover review requires isolated --quickstart --map duel, level1 Wizard, no network/lab/input/shot "
        "injectors");

  DuelCoverRequest request;
  request.dir = fs::path(std::string(*dir));
  // Left unset, the difficulty keeps the default of DuelCoverRequest. A given value must match one
  // of the four spellings exactly.
  if (env.is_set(core::Knob::DuelCoverDifficulty)) {
    const auto text = env.text(core::Knob::DuelCoverDifficulty);
    if (text == "very-easy") request.difficulty = sim::Difficulty::VeryEasy;
    else if (text == "easy") request.difficulty = sim::Difficulty::Easy;
    else if (text == "medium") request.difficulty = sim::Difficulty::Medium;
    else if (text == "hard") request.difficulty = sim::Difficulty::Hard;
    else return StartupError("Duel cover difficulty must be very-easy|easy|medium|hard");
  }
  if (env.is_set(core::Knob::DuelCoverPp)) {
    const auto text = env.text(core::Knob::DuelCoverPp);
    // "full" changes nothing and relies on the request's default; only "empty" writes the field.
    if (text == "empty") request.pp_full = false;
    else if (text != "full") return StartupError("Duel cover PP fixture must be full|empty");
  }
  // The shipped tree holds the promoted model, so the review runs from a mirror of it without one.
  if (const auto model = promoted_duel_model(asset_root))
    return StartupError(
        "This bounded review requires the current grid-derived greybox, not an unreviewed promoted Duel GLB",
        {fmt::format("{} is in the asset tree; run the review from a folder whose assets/ leaves the duel's .glb "
                     "models out, such as the build tree's review-cwd/duel-cover "
                     "(client/dev/harness/duel_cover_review/README.md)",
                     model->string())});
  return std::optional<DuelCoverRequest>(std::move(request));
}

Startup<> make_duel_cover_evidence(const DuelCoverRequest& request) {
  // Creates one level only, so the parent must exist. An existing directory is an error too, which
  // keeps a new run from mixing with the evidence of an earlier one.
  if (::mkdir(request.dir.c_str(), 0777) != 0) return StartupError(std::strerror(errno));
  // O_EXCL makes the open fail if the file is already there. It is closed straight away, as the
  // aim is only to have it exist, empty, before the run.
  const int fd = ::open((request.dir / "events.jsonl").c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return StartupError(std::strerror(errno));
  ::close(fd);
  return {};
}

void setup_duel_cover_review(engine::app::App& app, const DuelCoverRequest& request) {
  app.init_resource<ChosenClass>();
  app.init_resource<ChosenLevel>();
  app.insert_resource(ChosenMap{sim::MapId::DuelArena});
  app.insert_resource(request.difficulty);

  // The fixed duel of this review; the duel rules place their own difficulty, so it carries the
  // requested one.
  sim::DuelConfig config;
  // The level and map repeat what the gate demanded of the arguments. Automatic filling is off, so
  // the duel does not add bots of its own to the two slots.
  config.score_limit = 5;
  config.time_limit = 3600.0f;
  config.all_nodes = true;
  config.teams = {sim::Team::Red, sim::Team::Blue};
  config.fill_bots = false;
  config.difficulty = request.difficulty;
  config.map = sim::MapId::DuelArena;
  config.slots = 2;
  config.level = 1;
  sim::setup_duel(app, config);

  duel_cover_review::Review review;
  review.dir = request.dir;
  // The review stores the opposite of the request's flag, so the sense is turned round here.
  review.pp_empty = !request.pp_full;
  duel_cover_review::install(app, std::move(review));
}

}  // namespace brindlemar::client
