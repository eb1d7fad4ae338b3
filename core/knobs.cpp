/*
 * Holds one constant table row for each environment variable that tunes the program, and turns the
 * text of such a variable into a switch, an override, a real number or a whole number by the rules
 * of its row. The Knob value itself is the index of the row, so the table must keep the order of
 * the enum. Fetching and judging are apart: process_value reads raw text from the environment,
 * while the readers below it take text from wherever the caller got it. A reader first confirms
 * the row's kind, then trims if the row asks, then compares or parses. Nothing is cached.
 */
#include "core/knobs.hpp"

#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>

#include "core/text_num.hpp"
#include "engine/base/fatal.hpp"

namespace core {

namespace {

using K = Knob;
using P = KnobParse;
using U = KnobUse;
// As an open upper bound this means "finite only": v < infinity holds for every finite number and
// fails for infinity itself. Leaving the maximum out would let an infinite value through, so rows
// such as PerfWindowS and LabDummyHp state it although they have no real ceiling.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Paths are taken as given; review folders must be fresh unless the row says otherwise.
constexpr KnobRow kRows[] = {
    // Playing
    {.knob = K::Map, .name = "BRINDLEMAR_MAP", .what = "the arena of a quick-start when --map does not name one",
     .parse = P::Choice,
     .accepts = "demo, keep, temple, ruins, glacier, duel (any letter case; also arena, vezuviro, vadarovo, "
                "rorivuzezi, dider)",
     .fallback = "the demo arena", .use = U::Player},
    {.knob = K::WindowSize, .name = "BRINDLEMAR_WINDOW_SIZE", .what = "the window's size", .parse = P::Grammar,
     .trim = true, .accepts = "WIDTHxHEIGHT, each 1 to 16384", .fallback = "1280x720", .use = U::Player},
    {.knob = K::Vsync, .name = "BRINDLEMAR_VSYNC", .what = "vertical sync; 0 turns it off and draws continuously",
     .parse = P::SwitchOff, .accepts = "0", .fallback = "on", .use = U::Player},
    {.knob = K::ExitAfter, .name = "BRINDLEMAR_EXIT_AFTER", .what = "ends the game after this many seconds",
     .parse = P::Real, .accepts = "seconds", .fallback = "runs until closed", .use = U::Player},
    {.knob = K::MouseSens, .name = "BRINDLEMAR_MOUSE_SENS",
     .what = "the mouse sensitivity of both axes, over the saved one", .parse = P::Grammar,
     .accepts = "a factor, as the sensitivity file writes it", .fallback = "~/.brindlemar/mouse_sensitivity",
     .use = U::Player},
    {.knob = K::Server, .name = "BRINDLEMAR_SERVER",
     .what = "the game server online play dials when --connect names none", .parse = P::Text, .trim = true,
     .accepts = "host:port", .fallback = "localhost:10601", .use = U::Player},
    {.knob = K::Seed, .name = "BRINDLEMAR_SEED", .what = "the match's random seed and the bots' class draw",
     .parse = P::Whole, .trim = true, .accepts = "0 to 18446744073709551615", .fallback = "from the clock",
     .use = U::Developer},
    {.knob = K::MatchLimitSecs, .name = "BRINDLEMAR_MATCH_LIMIT_SECS", .what = "the match clock's limit in seconds",
     .parse = P::Real, .accepts = "seconds", .fallback = "3600", .use = U::Developer},

    // Deployment
    {.knob = K::NetKeyFile, .name = "BRINDLEMAR_NET_KEY_FILE", .what = "the connect-token key file", .parse = P::Path,
     .accepts = "a private regular file: 32 bytes or 64 hex digits (empty counts as unset)",
     .fallback = "~/.brindlemar/net.key", .use = U::Deployment},
    {.knob = K::ParseableUrl, .name = "BRINDLEMAR_PARSEABLE_URL",
     .what = "the telemetry server (from the environment, else the env file)", .parse = P::Text, .trim = true,
     .accepts = "an https URL, or http to a loopback host", .fallback = "no telemetry is sent", .use = U::Deployment},
    {.knob = K::ParseableUsername, .name = "BRINDLEMAR_PARSEABLE_USERNAME", .what = "the telemetry user",
     .parse = P::Text, .trim = true, .fallback = "no telemetry is sent", .use = U::Deployment},
    {.knob = K::ParseablePassword, .name = "BRINDLEMAR_PARSEABLE_PASSWORD", .what = "the telemetry password",
     .parse = P::Text, .trim = true, .fallback = "no telemetry is sent", .use = U::Deployment},
    {.knob = K::ParseableStream, .name = "BRINDLEMAR_PARSEABLE_STREAM", .what = "the telemetry stream",
     .parse = P::Text, .trim = true, .fallback = "the program's own stream", .use = U::Deployment},
    {.knob = K::RunLabel, .name = "BRINDLEMAR_RUN_LABEL", .what = "a label every telemetry event carries",
     .parse = P::Text, .trim = true, .fallback = "none", .use = U::Deployment},
    {.knob = K::PerfWindowS, .name = "BRINDLEMAR_PERF_WINDOW_S", .what = "the length of a telemetry perf window",
     .parse = P::Real, .trim = true,
     .range = {.min = 0.0, .min_open = true, .max = kInf, .max_open = true, .wide = true}, .accepts = "seconds above 0",
     .fallback = "10", .use = U::Deployment},

    // Start-up, rendering and logs
    {.knob = K::PipelineWarmup, .name = "BRINDLEMAR_PIPELINE_WARMUP", .what = "the render warm-up before a match",
     .parse = P::Override, .accepts = "1 or 0", .fallback = "on, except in review runs", .use = U::Developer},
    {.knob = K::CaptureStep, .name = "BRINDLEMAR_CAPTURE_STEP",
     .what = "the capture clock of the spell motion, terminal lifecycle, rune motion and particle reviews: from a "
             "few frames before the cast or trigger, this much game time per rendered frame",
     .parse = P::Choice, .accepts = "1/60 or 1/120", .fallback = "the wall clock",
     .use = U::Review},
    {.knob = K::Countdown, .name = "BRINDLEMAR_COUNTDOWN", .what = "the start countdown of a match",
     .parse = P::Override, .accepts = "1 or 0", .fallback = "on, except in review runs", .use = U::Developer},
    {.knob = K::MapMips, .name = "BRINDLEMAR_MAP_MIPS", .what = "mip chains for the arena textures",
     .parse = P::SwitchOff, .trim = true, .accepts = "0", .fallback = "on", .use = U::Developer},
    {.knob = K::FigureAvatars, .name = "BRINDLEMAR_FIGURE_AVATARS",
     .what = "the figure avatars; 0 shows the class models", .parse = P::SwitchOff, .accepts = "0",
     .fallback = "figures", .use = U::Developer},
    {.knob = K::HitLog, .name = "BRINDLEMAR_HIT_LOG",
     .what = "logs every spell hit and end of the local player's spells", .parse = P::Switch, .fallback = "off",
     .use = U::Developer},
    {.knob = K::RecordPath, .name = "BRINDLEMAR_RECORD_PATH",
     .what = "records the local player's path from the match start", .parse = P::Presence, .fallback = "off",
     .use = U::Developer},
    {.knob = K::LogSpikes, .name = "BRINDLEMAR_LOG_SPIKES", .what = "logs frames longer than this", .parse = P::Grammar,
     .accepts = "milliseconds, a decimal number", .fallback = "off", .use = U::Developer},
    {.knob = K::LogLook, .name = "BRINDLEMAR_LOG_LOOK", .what = "logs the mouse look", .parse = P::Presence,
     .fallback = "off", .use = U::Developer},
    {.knob = K::LogProjectileMotion, .name = "BRINDLEMAR_LOG_PROJECTILE_MOTION", .what = "logs projectile motion",
     .parse = P::Presence, .fallback = "off", .use = U::Developer},

    // Diagnostics
    {.knob = K::Shots, .name = "BRINDLEMAR_SHOTS", .what = "screenshots at these seconds", .parse = P::Grammar,
     .accepts = "seconds separated by commas", .fallback = "none", .use = U::Developer},
    {.knob = K::ShotDir, .name = "BRINDLEMAR_SHOT_DIR",
     .what = "where the scheduled shots, the overhead and Nexus attack reviews write", .parse = P::Path,
     .fallback = "/tmp", .use = U::Developer},
    {.knob = K::ReviewHold, .name = "BRINDLEMAR_REVIEW_HOLD", .what = "holds the local input for a review shot",
     .parse = P::Grammar, .accepts = "parts such as overlay, spin=DEG, wish=X:Z", .fallback = "off", .use = U::Review},
    {.knob = K::ReviewLift, .name = "BRINDLEMAR_REVIEW_LIFT", .what = "the lift review", .parse = P::Switch,
     .fallback = "off", .use = U::Review},
    {.knob = K::ReviewFaceRemote, .name = "BRINDLEMAR_REVIEW_FACE_REMOTE",
     .what = "turns the camera to a remote player", .parse = P::Presence, .fallback = "off", .use = U::Review},
    {.knob = K::ReviewPool, .name = "BRINDLEMAR_REVIEW_POOL", .what = "the pool review on this pool",
     .parse = P::Grammar, .accepts = "a pool id, 0 to 255", .fallback = "off", .use = U::Review},
    {.knob = K::ReviewPoolTap, .name = "BRINDLEMAR_REVIEW_POOL_TAP", .what = "the pool review taps the capture key",
     .parse = P::Switch, .fallback = "held", .use = U::Review},
    {.knob = K::ReviewPoolRequireFull, .name = "BRINDLEMAR_REVIEW_POOL_REQUIRE_FULL",
     .what = "the timed exit fails unless the pool review completed", .parse = P::Switch, .fallback = "off",
     .use = U::Review},
    {.knob = K::ReviewNexusAttack, .name = "BRINDLEMAR_REVIEW_NEXUS_ATTACK", .what = "the Nexus attack review",
     .parse = P::Switch, .fallback = "off", .use = U::Review},
    {.knob = K::ReviewGlacierCorridor, .name = "BRINDLEMAR_REVIEW_GLACIER_CORRIDOR",
     .what = "the glacier corridor review", .parse = P::Choice,
     .accepts = "west, east, west-aperture, east-aperture, buttress, buttress-pair, buttress-layered, "
                "buttress-rotated, diagonal, diagonal9 to diagonal12",
     .fallback = "off", .use = U::Review},
    {.knob = K::ReviewGhost, .name = "BRINDLEMAR_REVIEW_GHOST", .what = "the ghost lifecycle review",
     .parse = P::Choice, .accepts = "nexus, denied", .fallback = "off", .use = U::Review},
    {.knob = K::ReviewOverhead, .name = "BRINDLEMAR_REVIEW_OVERHEAD",
     .what = "the overhead map review from this height", .parse = P::Real, .accepts = "metres", .fallback = "off",
     .use = U::Review},

    // The spell lab
    {.knob = K::SpellLab, .name = "BRINDLEMAR_SPELL_LAB",
     .what = "the spell lab for this class, when --spell-lab is not given", .parse = P::Choice,
     .accepts = "wizard, psionic, eldritch, healer", .fallback = "off", .use = U::Developer},
    {.knob = K::LabSpell, .name = "BRINDLEMAR_LAB_SPELL", .what = "the spell a lab review casts", .parse = P::Text,
     .accepts = "a spell id", .fallback = "the lab's first spell", .use = U::Review},
    {.knob = K::LabLifecycle, .name = "BRINDLEMAR_LAB_LIFECYCLE", .what = "the lab's lifecycle review",
     .parse = P::Switch, .fallback = "off", .use = U::Review},
    {.knob = K::LabTrackProjectile, .name = "BRINDLEMAR_LAB_TRACK_PROJECTILE", .what = "the lab's projectile tracking",
     .parse = P::Switch, .fallback = "off", .use = U::Review},
    {.knob = K::LabWall, .name = "BRINDLEMAR_LAB_WALL", .what = "the lab's wall review", .parse = P::Switch,
     .fallback = "off", .use = U::Review},
    {.knob = K::LabProtection, .name = "BRINDLEMAR_LAB_PROTECTION", .what = "the healer lab's protection review",
     .parse = P::Switch, .fallback = "off", .use = U::Review},
    {.knob = K::LabProtectionShotDir, .name = "BRINDLEMAR_LAB_PROTECTION_SHOT_DIR",
     .what = "where the protection review writes", .parse = P::Path, .fallback = "no shots", .use = U::Review},
    {.knob = K::LabFigure, .name = "BRINDLEMAR_LAB_FIGURE", .what = "the lab's dummy as a figure", .parse = P::Switch,
     .fallback = "off", .use = U::Developer},
    {.knob = K::LabTeam, .name = "BRINDLEMAR_LAB_TEAM", .what = "the lab dummy's team", .parse = P::Choice,
     .accepts = "red, yellow, blue, none", .fallback = "the dummy keeps its team", .use = U::Developer},
    {.knob = K::LabDummyDistance, .name = "BRINDLEMAR_LAB_DUMMY_DISTANCE", .what = "the lab dummy's distance",
     .parse = P::Real, .range = {.min = 1.0, .min_open = true, .max = kInf, .max_open = true},
     .accepts = "units above 1", .fallback = "14", .use = U::Developer},
    {.knob = K::LabDummyHp, .name = "BRINDLEMAR_LAB_DUMMY_HP", .what = "the lifecycle dummy's health", .parse = P::Real,
     .range = {.min = 1.0, .max = kInf, .max_open = true}, .accepts = "1 or more",
     .fallback = "1000 for the lifecycle dummy, else the class's health pool", .use = U::Developer},
    {.knob = K::LabCastRate, .name = "BRINDLEMAR_LAB_CAST_RATE", .what = "the lab's casts per minute",
     .parse = P::Whole, .trim = true, .range = {.min = 1.0, .max = 60.0}, .accepts = "1 to 60",
     .fallback = "the lab's own pace", .use = U::Developer},
    {.knob = K::LabVision, .name = "BRINDLEMAR_LAB_VISION", .what = "a vision effect of this tier on the caster",
     .parse = P::Whole, .range = {.min = 1.0, .max = 3.0}, .accepts = "1 to 3", .fallback = "none",
     .use = U::Developer},
    {.knob = K::LabPitchDeg, .name = "BRINDLEMAR_LAB_PITCH_DEG", .what = "the lab caster's pitch", .parse = P::Real,
     .accepts = "degrees", .fallback = "the lab's aim", .use = U::Developer},
    {.knob = K::LabBuffDummy, .name = "BRINDLEMAR_LAB_BUFF_DUMMY",
     .what = "mirrors the caster's self buffs on the dummy", .parse = P::Switch, .fallback = "off",
     .use = U::Developer},
    {.knob = K::LabLocalBleeding, .name = "BRINDLEMAR_LAB_LOCAL_BLEEDING", .what = "the local bleeding review",
     .parse = P::Switch, .fallback = "off", .use = U::Review},
    {.knob = K::LabLocalBleedingShotDir, .name = "BRINDLEMAR_LAB_LOCAL_BLEEDING_SHOT_DIR",
     .what = "where the local bleeding review writes", .parse = P::Path, .fallback = "no shots", .use = U::Review},
    {.knob = K::LabNamedShotDir, .name = "BRINDLEMAR_LAB_NAMED_SHOT_DIR",
     .what = "the named material capture, written here", .parse = P::Path, .fallback = "off", .use = U::Review},
    {.knob = K::LabWarmCorridor, .name = "BRINDLEMAR_LAB_WARM_CORRIDOR",
     .what = "encloses the named capture in the warm corridor; any other value stops the lab", .parse = P::Switch,
     .fallback = "off", .use = U::Review},
    {.knob = K::LabOpacityBaseline, .name = "BRINDLEMAR_LAB_OPACITY_BASELINE",
     .what = "the named capture with the earlier opacity", .parse = P::Switch, .fallback = "off", .use = U::Review},
    {.knob = K::LabSoftFade, .name = "BRINDLEMAR_LAB_SOFT_FADE", .what = "the soft fade of the support looks",
     .parse = P::Switch, .fallback = "off", .use = U::Review},
    {.knob = K::LabSupportFidelity, .name = "BRINDLEMAR_LAB_SUPPORT_FIDELITY", .what = "the support looks' profile",
     .parse = P::Choice, .accepts = "current, soft, dimmer", .fallback = "current", .use = U::Review},
    {.knob = K::LabTranslucencyReview, .name = "BRINDLEMAR_LAB_TRANSLUCENCY_REVIEW", .what = "the translucency review",
     .parse = P::Choice, .accepts = "crowd, children", .fallback = "off", .use = U::Review},
    {.knob = K::LabTranslucencyShotDir, .name = "BRINDLEMAR_LAB_TRANSLUCENCY_SHOT_DIR",
     .what = "where the translucency review writes", .parse = P::Path, .accepts = "a fresh absolute folder",
     .fallback = "required by the review", .use = U::Review},
    {.knob = K::HealerSightReview, .name = "BRINDLEMAR_HEALER_SIGHT_REVIEW",
     .what = "the healer sight variant of the protection review", .parse = P::Switch, .fallback = "off",
     .use = U::Review},
    {.knob = K::HealerSightMatrix, .name = "BRINDLEMAR_HEALER_SIGHT_MATRIX", .what = "the healer sight matrix review",
     .parse = P::Switch, .fallback = "off", .use = U::Review},
    {.knob = K::HealerMatrixShotDir, .name = "BRINDLEMAR_HEALER_MATRIX_SHOT_DIR",
     .what = "where the healer sight matrix writes", .parse = P::Path, .fallback = "required by the review",
     .use = U::Review},

    // Motion, effect-file and morph reviews
    {.knob = K::LabMotionShotDir, .name = "BRINDLEMAR_LAB_MOTION_SHOT_DIR",
     .what = "the spell motion review, written here", .parse = P::Path, .accepts = "a fresh folder", .fallback = "off",
     .use = U::Review},
    {.knob = K::LabMotion, .name = "BRINDLEMAR_LAB_MOTION", .what = "the spell motion review's motion mode",
     .parse = P::Choice, .accepts = "production, current, proposed, half-speed", .fallback = "current",
     .use = U::Review},
    {.knob = K::LabSunfiresCandidate, .name = "BRINDLEMAR_LAB_SUNFIRES_CANDIDATE",
     .what = "a Sunfires look candidate for the motion review", .parse = P::Text,
     .accepts = "a registered candidate id", .fallback = "the shipped look", .use = U::Review},
    {.knob = K::LabFirestreakCandidate, .name = "BRINDLEMAR_LAB_FIRESTREAK_CANDIDATE",
     .what = "a Firestreak look candidate for the motion review", .parse = P::Text,
     .accepts = "a registered candidate id", .fallback = "the shipped look", .use = U::Review},
    {.knob = K::LabFirestreakGain, .name = "BRINDLEMAR_LAB_FIRESTREAK_GAIN",
     .what = "the gain of the second Firestreak candidate", .parse = P::Choice, .accepts = "1, 2", .fallback = "none",
     .use = U::Review},
    {.knob = K::LabTerminalLifecycle, .name = "BRINDLEMAR_LAB_TERMINAL_LIFECYCLE",
     .what = "the terminal lifecycle variant of the motion review", .parse = P::Choice,
     .accepts = "firebolt-death126, firebolt-death126-soft-fade", .fallback = "off", .use = U::Review},
    {.knob = K::NifMorphReview, .name = "BRINDLEMAR_NIF_MORPH_REVIEW",
     .what = "the morph review; also loads the effect library's review entries", .parse = P::Switch, .fallback = "off",
     .use = U::Review},
    {.knob = K::NifMorphShotDir, .name = "BRINDLEMAR_NIF_MORPH_SHOT_DIR", .what = "where the morph review writes",
     .parse = P::Path, .accepts = "a fresh absolute folder", .fallback = "off", .use = U::Review},
    {.knob = K::NifMorphStop, .name = "BRINDLEMAR_NIF_MORPH_STOP", .what = "how the morph review's cast ends",
     .parse = P::Choice, .accepts = "expiry, interrupted", .fallback = "expiry", .use = U::Review},
    {.knob = K::NifMorphView, .name = "BRINDLEMAR_NIF_MORPH_VIEW", .what = "the morph review's camera",
     .parse = P::Choice, .accepts = "chase, oblique", .fallback = "chase", .use = U::Review},
    {.knob = K::NifMorphTarget, .name = "BRINDLEMAR_NIF_MORPH_TARGET", .what = "the morph review's dummy",
     .parse = P::Choice, .accepts = "shown, hidden", .fallback = "shown", .use = U::Review},
    {.knob = K::NifParticleReview, .name = "BRINDLEMAR_NIF_PARTICLE_REVIEW", .what = "the effect-file particle review",
     .parse = P::Switch, .fallback = "off", .use = U::Review},
    {.knob = K::NifParticleShotDir, .name = "BRINDLEMAR_NIF_PARTICLE_SHOT_DIR",
     .what = "where the particle review writes", .parse = P::Path, .accepts = "a fresh absolute folder",
     .fallback = "off", .use = U::Review},
    {.knob = K::ArcaneTeamShotDir, .name = "BRINDLEMAR_ARCANE_TEAM_SHOT_DIR",
     .what = "the arcane team cue review, written here", .parse = P::Path, .accepts = "a fresh absolute folder",
     .fallback = "off", .use = U::Review},

    // Presentation reviews
    {.knob = K::FidelityReview, .name = "BRINDLEMAR_FIDELITY_REVIEW", .what = "the presentation fidelity review",
     .parse = P::Switch, .fallback = "off", .use = U::Review},
    {.knob = K::FidelityReviewDir, .name = "BRINDLEMAR_FIDELITY_REVIEW_DIR", .what = "where the fidelity review writes",
     .parse = P::Path, .fallback = "$TMPDIR/brindlemar-fidelity-<ns>", .use = U::Review},
    {.knob = K::FidelityReviewOverlays, .name = "BRINDLEMAR_FIDELITY_REVIEW_OVERLAYS",
     .what = "the fidelity review's pause and match-end overlays", .parse = P::Switch, .fallback = "off",
     .use = U::Review},
    {.knob = K::FidelityUiScale, .name = "BRINDLEMAR_FIDELITY_UI_SCALE", .what = "the fidelity review's UI scale",
     .parse = P::Real, .range = {.min = 0.5, .max = 3.0}, .accepts = "0.5 to 3", .fallback = "1", .use = U::Review},
    {.knob = K::ReviewDamageFlash, .name = "BRINDLEMAR_REVIEW_DAMAGE_FLASH", .what = "the damage flash review",
     .parse = P::Choice, .accepts = "bleeding, transfer", .fallback = "off", .use = U::Review},
    {.knob = K::DamageFlashShotDir, .name = "BRINDLEMAR_DAMAGE_FLASH_SHOT_DIR",
     .what = "where the damage flash review writes", .parse = P::Path, .accepts = "an empty folder",
     .fallback = "required by the review", .use = U::Review},
    {.knob = K::AvatarReviewDir, .name = "BRINDLEMAR_AVATAR_REVIEW_DIR", .what = "the avatar review, written here",
     .parse = P::Path, .accepts = "a fresh folder", .fallback = "off", .use = U::Review},
    {.knob = K::ControlsMenuReviewDir, .name = "BRINDLEMAR_CONTROLS_MENU_REVIEW_DIR",
     .what = "the controls menu review, written here", .parse = P::Path, .fallback = "off", .use = U::Review},
    {.knob = K::DuelMenuReviewDir, .name = "BRINDLEMAR_DUEL_MENU_REVIEW_DIR",
     .what = "the duel menu review, written here", .parse = P::Path, .fallback = "off", .use = U::Review},
    {.knob = K::DuelCoverReviewDir, .name = "BRINDLEMAR_DUEL_COVER_REVIEW_DIR",
     .what = "the duel cover review, written here", .parse = P::Path, .fallback = "off", .use = U::Review},
    {.knob = K::DuelCoverDifficulty, .name = "BRINDLEMAR_DUEL_COVER_DIFFICULTY", .what = "the duel cover review's bot",
     .parse = P::Choice, .accepts = "very-easy, easy, medium, hard", .fallback = "the duel's difficulty",
     .use = U::Review},
    {.knob = K::DuelCoverPp, .name = "BRINDLEMAR_DUEL_COVER_PP", .what = "the duel cover bot's starting power",
     .parse = P::Choice, .accepts = "full, empty", .fallback = "full", .use = U::Review},
    {.knob = K::LobbyReview, .name = "BRINDLEMAR_LOBBY_REVIEW", .what = "the lobby review, written here",
     .parse = P::Path, .fallback = "off", .use = U::Review},
    {.knob = K::LobbyReviewName, .name = "BRINDLEMAR_LOBBY_REVIEW_NAME", .what = "the lobby review's player name",
     .parse = P::Text, .fallback = "Reviewer", .use = U::Review},
    {.knob = K::LobbyReviewTeam, .name = "BRINDLEMAR_LOBBY_REVIEW_TEAM", .what = "the lobby review's team",
     .parse = P::Choice, .accepts = "red, blue, yellow", .fallback = "red", .use = U::Review},
    {.knob = K::SupportCheck, .name = "BRINDLEMAR_SUPPORT_CHECK", .what = "the support-spell check", .parse = P::Choice,
     .accepts = "player, bot", .fallback = "off", .use = U::Review},
    {.knob = K::SupportCheckDir, .name = "BRINDLEMAR_SUPPORT_CHECK_DIR", .what = "where the support-spell check writes",
     .parse = P::Path, .accepts = "a fresh absolute folder", .fallback = "required by the check", .use = U::Review},
    {.knob = K::PlayScript, .name = "BRINDLEMAR_PLAY_SCRIPT", .what = "a player's steps the program plays, `;` apart",
     .parse = P::Text, .fallback = "off", .use = U::Review},
    {.knob = K::PlayScriptDir, .name = "BRINDLEMAR_PLAY_SCRIPT_DIR", .what = "where the play script writes",
     .parse = P::Path, .accepts = "a fresh folder", .fallback = "required by the script", .use = U::Review},

    // Terrain candidates
    {.knob = K::TMapCandidate, .name = "BRINDLEMAR_T_MAP_CANDIDATE", .what = "the terrain candidate of a quick-start",
     .parse = P::Choice, .accepts = "temple, ruins", .fallback = "the shipped terrain", .use = U::Review},
    {.knob = K::TMapMaterial, .name = "BRINDLEMAR_T_MAP_MATERIAL", .what = "the terrain candidate's material stage",
     .parse = P::Choice, .accepts = "material-02; material-03 to -06 for Ruins; material-04 to -09 for Temple",
     .fallback = "the candidate's first stage", .use = U::Review},
    {.knob = K::TMapView, .name = "BRINDLEMAR_T_MAP_VIEW", .what = "a named view of the terrain candidate",
     .parse = P::Choice, .accepts = "spawn-wall, spawn-floor, spawn-floor73, ruins-route-east",
     .fallback = "the spawn's own view", .use = U::Review},
    {.knob = K::TRuinsRouteTrace, .name = "BRINDLEMAR_T_RUINS_ROUTE_TRACE",
     .what = "traces the Ruins route; any other value refuses", .parse = P::Switch, .fallback = "off",
     .use = U::Review},
    {.knob = K::TSiteProps, .name = "BRINDLEMAR_T_SITE_PROPS", .what = "the staged site props of the candidate",
     .parse = P::Choice, .accepts = "site-02", .fallback = "the shipped props", .use = U::Review},
    {.knob = K::TMapCaptureDir, .name = "BRINDLEMAR_T_MAP_CAPTURE_DIR", .what = "the terrain captures, written here",
     .parse = P::Path, .accepts = "a new folder", .fallback = "off", .use = U::Review},
    {.knob = K::TMapCapturePreset, .name = "BRINDLEMAR_T_MAP_CAPTURE_PRESET", .what = "the terrain captures' views",
     .parse = P::Choice, .accepts = "ruins-wall8", .fallback = "the buttress set", .use = U::Review},
    {.knob = K::TFloor53Mips, .name = "BRINDLEMAR_T_FLOOR53_MIPS", .what = "the Temple floor mip review",
     .parse = P::Choice, .accepts = "png, mips, mips-aniso8", .fallback = "off", .use = U::Review},

    // Tests
    {.knob = K::TestShotDir, .name = "BRINDLEMAR_TEST_SHOT_DIR",
     .what = "the screenshot tests keep their pictures here", .parse = P::Path, .fallback = "not kept", .use = U::Test},
    {.knob = K::TestKeepCaptures, .name = "BRINDLEMAR_TEST_KEEP_CAPTURES",
     .what = "the terrain review tests copy their captures here", .parse = P::Path, .fallback = "not kept",
     .use = U::Test},
};

// Compares each row's knob with its position and its name with kKnobPrefix. It finds swaps, gaps
// and repeats alike: if the WindowSize and Vsync rows changed places, the row at index 1 would
// carry Vsync, whose value is 2, and the result would be false. It doesn't compare names with one
// another, nor check that the kind, range and texts of a row agree.
constexpr bool rows_follow_knobs() {
  for (std::size_t i = 0; i < std::size(kRows); ++i)
    if (static_cast<std::size_t>(kRows[i].knob) != i || !kRows[i].name.starts_with(kKnobPrefix)) return false;
  // The loop looks only at rows that exist, so a table cut short at its end would still pass it.
  // Comparing the size with the last knob closes that gap. TestKeepCaptures is named here as the
  // last knob: when a knob and its row are added after it, the table is one longer than this line
  // expects, the check fails, and the new last knob has to be named instead.
  return static_cast<std::size_t>(Knob::TestKeepCaptures) + 1 == std::size(kRows);
}
// Runs at compile time, so a misplaced row stops the build instead of giving one knob the rules of
// another. knob_row depends on this, since it indexes without searching or comparing. To add a
// knob in the middle, put the enumerator and the row at the same position in both lists.
static_assert(rows_follow_knobs(), "one row per knob, in the order of the enum");

// Tests a parsed number against the optional bounds of a row; a bound that is absent limits
// nothing, so a row without a range passes any number its parser yields. Only knob_real and
// knob_whole call this, which means a range given to a row of another kind would have no effect
// here.
bool in_range(const KnobRange& r, double v) {
  // The open flag decides whether the bound itself counts. LabDummyDistance has an open minimum of
  // 1, so 1.0 > 1.0 fails and 1 is refused; LabDummyHp has a closed one, so 1.0 >= 1.0 holds and 1
  // is taken. The test is a negated "inside" rather than a plain "outside" because every ordered
  // comparison with NaN is false: written this way NaN is refused wherever a bound exists, while v
  // < *r.min would let it pass.
  if (r.min && !(r.min_open ? v > *r.min : v >= *r.min)) return false;
  // Mirrors the minimum. With the closed maximum of FidelityUiScale, 3.0 passes and 3.5 fails.
  if (r.max && !(r.max_open ? v < *r.max : v <= *r.max)) return false;
  return true;
}

// Applies the row's white space rule ahead of any comparison or parse. The result is a view, not a
// copy, so the text behind it must stay alive while it is used; the readers finish with it before
// they return and hand back plain values.
std::optional<std::string_view> trimmed(const KnobRow& row, std::string_view value) {
  // Both branches meet in an optional, and the readers treat an empty one as no usable value. A
  // row that doesn't trim always yields its text untouched, even when that text is empty, so a
  // stray space there makes "1 " differ from "1".
  return row.trim ? trim_white_space(value) : std::optional(value);
}

// Fetches the row for a reader and insists that it is of a kind the reader understands. Two kinds
// are taken because knob_switch serves both Switch and SwitchOff; a reader with a single kind
// passes it twice.
const KnobRow& row_of(Knob knob, KnobParse a, KnobParse b) {
  const KnobRow& row = knob_row(knob);
  // A mismatch is a mistake in the calling code, not in what the user typed, so it goes to
  // fatal_invariant rather than coming back as an empty result. Calling knob_switch with
  // LabVision, a Whole knob, ends here. So does handing a Text, Path, Choice, Grammar or Presence
  // knob to any reader in this file, as none of them accepts those kinds. The name is copied into
  // a std::string because a view can't be joined to a literal with +.
  if (row.parse != a && row.parse != b) engine::fatal_invariant(std::string(row.name) + " is not read so");
  return row;
}

}  // namespace

// Gives the whole table in enum order, for callers that list or check the knobs. The rows have
// static storage, so the span and the references taken from it stay valid while the program runs.
// The what, accepts, fallback and use entries are there for such callers: no reader here consults
// them, so changing the accepts text doesn't change which values are taken; that takes a change to
// parse, trim or range.
std::span<const KnobRow> knob_rows() { return kRows; }

// Constant time and without a bounds check: the argument must be a real enumerator, not a number
// cast to Knob. The compile-time check on the order guarantees that the row at this index belongs
// to the knob.
const KnobRow& knob_row(Knob knob) { return kRows[static_cast<std::size_t>(knob)]; }

// Goes from a name back to its knob by walking the table, since rows are ordered by enum and not
// by name. The match is exact: the prefix is part of the name and letter case counts, so "VSYNC"
// or "brindlemar_vsync" finds nothing while "BRINDLEMAR_VSYNC" gives Vsync. If two rows ever
// shared a name, the earlier one would win.
std::optional<Knob> find_knob(std::string_view name) {
  for (const KnobRow& row : kRows)
    if (row.name == name) return row.knob;
  // An unknown name is an ordinary outcome, not a fatal one, so the caller decides what a misspelt
  // variable means.
  return std::nullopt;
}

// Returns null when the variable is unset, but a pointer to an empty string when it is set to
// nothing. The memory belongs to the environment: don't free or modify it, and copy the text if it
// has to outlast a later change of the environment. The text is raw, with neither the row's trim
// nor its range applied.
const char* process_c_str(Knob knob) {
  // The names are literals, so each view ends in a terminating zero.
  return std::getenv(knob_name(knob).data());
}

// The same lookup with "unset" as an empty optional, in the form knob_switch and knob_override
// take directly. knob_real and knob_whole need a plain view, so their callers must deal with the
// unset case first. The view borrows the environment's memory just as the pointer does.
std::optional<std::string_view> process_value(Knob knob) {
  // The null test has to come before the view is built, because a string_view made from a null
  // pointer is undefined behaviour. A variable set to nothing passes the test and comes back as a
  // present view of length zero.
  if (const char* value = process_c_str(knob)) return std::string_view(value);
  return std::nullopt;
}

// Reads a switch whose resting state depends on its kind: Switch is off until told "1", SwitchOff
// is on until told "0". Any other text leaves the resting state, so HitLog with "true" stays off
// and Vsync with "false" stays on. A caller that must tell a wrong value from an unset one, as the
// LabWarmCorridor row describes, can't learn it from this result and has to look at the text
// itself.
bool knob_switch(Knob knob, std::optional<std::string_view> value) {
  // The kind is confirmed before the value is looked at, so a wrong knob is caught even on runs
  // where the variable is unset.
  const KnobRow& row = row_of(knob, KnobParse::Switch, KnobParse::SwitchOff);
  // An unset value must not be dereferenced, so it skips trimming and stays empty. Trimming
  // matters for the outcome: MapMips trims, so "0 " turns it off, whereas Vsync doesn't, so the
  // same text leaves it on.
  const auto v = value ? trimmed(row, *value) : std::nullopt;
  // An empty optional equals no text, which is what yields the defaults: for an unset value v ==
  // "1" is false, so a Switch is off, and v != "0" is true, so a SwitchOff is on. Turning the
  // second test into a comparison with "1" would switch those knobs off by default.
  return row.parse == KnobParse::Switch ? v == "1" : v != "0";
}

// Has three outcomes where knob_switch has two: forced on, forced off, or no opinion. The third is
// needed by knobs whose default depends on the run, such as Countdown, which is on except in
// review runs; the caller applies that default when the result is empty. Test for presence before
// using the bool, because an optional holding false is itself true in a condition.
std::optional<bool> knob_override(Knob knob, std::optional<std::string_view> value) {
  const KnobRow& row = row_of(knob, KnobParse::Override, KnobParse::Override);
  const auto v = value ? trimmed(row, *value) : std::nullopt;
  if (v == "1") return true;
  if (v == "0") return false;
  // Unset, empty and unrecognised text all end here, so "yes" counts as no override rather than as
  // on. The Override rows don't ask for trimming, which puts " 1" in this group too.
  return std::nullopt;
}

// Parses a real number and accepts it only inside the row's range. The value is never clamped:
// "3.5" for FidelityUiScale gives an empty result, not 3. Malformed and out-of-range text look the
// same to the caller, who supplies the default, since the row's fallback is only a description.
std::optional<double> knob_real(Knob knob, std::string_view value) {
  const KnobRow& row = row_of(knob, KnobParse::Real, KnobParse::Real);
  const auto v = trimmed(row, value);
  if (!v) return std::nullopt;
  std::optional<double> number;
  // A wide row keeps double precision and range; PerfWindowS is the one that asks for it. The
  // others are parsed as float and then widened, so the result is exactly a float value: "0.1"
  // comes back as about 0.10000000149, not as the double nearest to 0.1. Dropping the float step
  // would change the numbers these knobs deliver.
  if (row.range.wide) number = parse_f64(*v);
  else if (const auto f = parse_f32(*v)) number = static_cast<double>(*f);
  // The range is tested on the number after rounding to float, not on the typed digits. For
  // LabDummyDistance "1.00000001" is nearer to 1 than to the next float, so it becomes 1.0 and
  // fails the open minimum. The test for a number comes first so that a failed parse is never
  // dereferenced.
  if (!number || !in_range(row.range, *number)) return std::nullopt;
  return number;
}

// Parses an unsigned 64-bit number and, like knob_real, refuses instead of clamping. LabCastRate
// runs from 1 to 60 with both ends included, so "60" is taken while "0" and "61" give an empty
// result. Seed has no range, so the whole span of the type is open to it.
std::optional<std::uint64_t> knob_whole(Knob knob, std::string_view value) {
  const KnobRow& row = row_of(knob, KnobParse::Whole, KnobParse::Whole);
  const auto v = trimmed(row, value);
  // Text that trimming rejects and text that doesn't parse both become an empty number, leaving
  // one failure case for the next test.
  const auto number = v ? parse_uint<std::uint64_t>(*v) : std::nullopt;
  // The bounds are doubles, so the number is converted for the comparison alone. A double holds
  // whole numbers exactly only up to 2^53, about 9.0e15; bounds such as 1 to 60 are far below
  // that, but a bound above it would be compared after rounding.
  if (!number || !in_range(row.range, static_cast<double>(*number))) return std::nullopt;
  // Returns the integer as parsed, not the converted double, so a large seed keeps all its digits.
  return number;
}

}  // namespace core
