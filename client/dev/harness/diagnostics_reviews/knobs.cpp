/*
 * Reads the review knobs from the environment into ReviewKnobs and refuses values or combinations
 * that cannot run together. It works in two passes over the same struct, and the first must come
 * before the second, which uses the lift flag in its conflict checks. The nexus review has an
 * admission step of its own that also prepares its output directory.
 */
#include "client/dev/harness/diagnostics_reviews/knobs.hpp"

#include <string>
#include <system_error>

#include "client/diagnostics/number_errors.hpp"

namespace brindlemar::client::diagnostics {

namespace fs = std::filesystem;

namespace {

Startup<std::uint8_t> pool_number(std::string_view text) {
  auto pool = parse_u8_reason(text);
  if (!pool) return StartupError("review pool ID must be a u8", {pool.error()});
  return *pool;
}

Startup<NexusKnobs> admit_nexus_review(const Env& env, bool lift) {
  // The conflicts are tested before the file system is touched, so a start refused for them leaves
  // no new directory behind.
  if (env.is_set(core::Knob::Shots)) return StartupError("Nexus attack review owns the existing screenshot schedule");
  if (env.is_set(core::Knob::ExitAfter)) return StartupError("Nexus attack review owns strict bounded exit");
  if (env.is_set(core::Knob::ReviewPool) || env.is_set(core::Knob::ReviewGhost) ||
      env.is_set(core::Knob::ReviewGlacierCorridor) || env.is_set(core::Knob::SpellLab) || lift)
    return StartupError("Nexus attack review requires a separate fixture run");
  const auto dir = env.raw(core::Knob::ShotDir);
  if (!dir) return StartupError("Nexus review requires a fresh BRINDLEMAR_SHOT_DIR");
  const fs::path directory(*dir);
  std::error_code ec;
  // An existing directory is no error here; whether it may be used is decided by the emptiness
  // test below. The error_code overloads turn failures into a refused start instead of an
  // exception.
  fs::create_directories(directory, ec);
  if (ec) return StartupError("Nexus review directory", {ec.message()});
  fs::directory_iterator entries(directory, ec);
  if (ec) return StartupError("Nexus review directory entries", {ec.message()});
  // A directory iterator equal to the default one is at its end, so the directory has no entries.
  if (entries != fs::directory_iterator()) return StartupError("Nexus review directory must be empty");
  return NexusKnobs{directory};
}

}  // namespace

Startup<> read_first_review_knobs(const Env& env, ReviewKnobs& knobs) {
  knobs.lift = env.switch_on(core::Knob::ReviewLift);
  if (const auto text = env.text(core::Knob::ReviewHold)) {
    auto hold = parse_review_hold(*text);
    if (!hold) return hold.error();
    knobs.hold = *hold;
  }
  return {};
}

// Fields are filled as the reading goes on, so after a refusal the struct may be partly set and
// should not be used.
Startup<> read_review_knobs(const Env& env, ReviewKnobs& knobs) {
  knobs.face_remote = env.is_set(core::Knob::ReviewFaceRemote);
  if (const auto text = env.text(core::Knob::ReviewPool)) {
    // Read twice, as the review and its result each take the number.
    auto pool = pool_number(*text);
    if (!pool) return pool.error();
    const bool tap = env.switch_on(core::Knob::ReviewPoolTap);
    auto again = pool_number(*text);
    if (!again) return again.error();
    knobs.pool = PoolKnobs{*pool, tap, env.switch_on(core::Knob::ReviewPoolRequireFull)};
  }
  if (env.switch_on(core::Knob::ReviewNexusAttack)) {
    auto nexus = admit_nexus_review(env, knobs.lift);
    if (!nexus) return nexus.error();
    knobs.nexus = std::move(*nexus);
  }
  if (const auto text = env.text(core::Knob::ReviewGlacierCorridor)) {
    const auto variant = corridor_from_text(*text);
    if (!variant)
      return StartupError(
          "BRINDLEMAR_REVIEW_GLACIER_CORRIDOR must be west, east, west-aperture, east-aperture, buttress, "
          "buttress-pair, buttress-layered, buttress-rotated, diagonal, or diagonal9/10/11/12");
    // The nexus review needs no test here, since its admission has already refused a set corridor
    // knob.
    if (env.text(core::Knob::ReviewPool) || knobs.lift)
      return StartupError("Corridor review cannot be combined with pool or lift review");
    knobs.corridor = *variant;
  }
  return {};
}

}  // namespace brindlemar::client::diagnostics
