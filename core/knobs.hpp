#pragma once
// The environment knobs: every BRINDLEMAR_ variable the game, its tools and its tests read, one row each
// in knobs.cpp with what it does, how its value parses and what holds without it. Code names a knob by
// its `Knob` here, never by its text, so the table is the whole list and the READMEs are checked against
// it. The grammars of the simple kinds live here too, so a knob reads the same wherever it is read.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace core {

inline constexpr std::string_view kKnobPrefix = "BRINDLEMAR_";

// In the order of the table's rows, by area.
enum class Knob : std::uint8_t {
  // Playing
  Map, WindowSize, Vsync, ExitAfter, MouseSens, Server, Seed, MatchLimitSecs,
  // Deployment: the game server's key, telemetry
  NetKeyFile, ParseableUrl, ParseableUsername, ParseablePassword, ParseableStream, RunLabel, PerfWindowS,
  // Start-up, rendering and logs
  PipelineWarmup, CaptureStep, Countdown, MapMips, FigureAvatars, HitLog, RecordPath, LogSpikes, LogLook, LogProjectileMotion,
  // The scheduled screenshots and the review fixtures of the diagnostics
  Shots, ShotDir, ReviewHold, ReviewLift, ReviewFaceRemote, ReviewPool, ReviewPoolTap, ReviewPoolRequireFull,
  ReviewNexusAttack, ReviewGlacierCorridor, ReviewGhost, ReviewOverhead,
  // The spell lab
  SpellLab, LabSpell, LabLifecycle, LabTrackProjectile, LabWall, LabProtection, LabProtectionShotDir, LabFigure,
  LabTeam, LabDummyDistance, LabDummyHp, LabCastRate, LabVision, LabPitchDeg, LabBuffDummy, LabLocalBleeding,
  LabLocalBleedingShotDir, LabNamedShotDir, LabWarmCorridor, LabOpacityBaseline, LabSoftFade, LabSupportFidelity,
  LabTranslucencyReview, LabTranslucencyShotDir, HealerSightReview, HealerSightMatrix, HealerMatrixShotDir,
  // The spell motion, effect-file and morph reviews
  LabMotionShotDir, LabMotion, LabSunfiresCandidate, LabFirestreakCandidate, LabFirestreakGain,
  LabTerminalLifecycle, NifMorphReview, NifMorphShotDir, NifMorphStop, NifMorphView, NifMorphTarget,
  NifParticleReview, NifParticleShotDir, ArcaneTeamShotDir,
  // The presentation reviews
  FidelityReview, FidelityReviewDir, FidelityReviewOverlays, FidelityUiScale, ReviewDamageFlash,
  DamageFlashShotDir, AvatarReviewDir, ControlsMenuReviewDir, DuelMenuReviewDir, DuelCoverReviewDir,
  DuelCoverDifficulty, DuelCoverPp, LobbyReview, LobbyReviewName, LobbyReviewTeam, SupportCheck, SupportCheckDir,
  PlayScript, PlayScriptDir,
  // The terrain candidate reviews
  TMapCandidate, TMapMaterial, TMapView, TRuinsRouteTrace, TSiteProps, TMapCaptureDir, TMapCapturePreset,
  TFloor53Mips,
  // The test suite
  TestShotDir, TestKeepCaptures,
};

// How a value is read. The simple kinds are read by the functions below; the others by their reader,
// which gives the refusal text.
enum class KnobParse : std::uint8_t {
  Switch,     // on only for exactly "1"
  SwitchOff,  // on unless exactly "0"
  Override,   // "1" forces on, "0" forces off; anything else leaves the reader's own choice
  Presence,   // set at all, whatever its value, empty included
  Text,       // text used as given: a name, an address, a label
  Path,       // a file or folder, its bytes as given
  Choice,     // one of the words `accepts` lists
  Real,       // a decimal number in `range`
  Whole,      // decimal digits in `range`
  Grammar,    // a small language of its own, written out in `accepts`
};

// Who sets it; the README's "Playing" section names every `Player` knob.
enum class KnobUse : std::uint8_t { Player, Deployment, Developer, Review, Test };

// A number's range; a side without a bound takes every value, infinities and NaN included.
struct KnobRange {
  std::optional<double> min;
  bool min_open = false;  // the bound itself is refused
  std::optional<double> max;
  bool max_open = false;
  bool wide = false;  // a Real read as a 64-bit float; otherwise as a 32-bit one
};

struct KnobRow {
  Knob knob{};
  std::string_view name;
  std::string_view what;
  KnobParse parse = KnobParse::Text;
  bool trim = false;  // Unicode white space around the value is dropped before it is read
  KnobRange range{};
  std::string_view accepts;   // the values, as a user writes them
  std::string_view fallback;  // what holds without it (or with a value it ignores)
  KnobUse use = KnobUse::Developer;
};

std::span<const KnobRow> knob_rows();
const KnobRow& knob_row(Knob knob);
inline std::string_view knob_name(Knob knob) { return knob_row(knob).name; }
// The knob of a variable name; none for a name the table does not hold.
std::optional<Knob> find_knob(std::string_view name);

// This process's value of a knob, its bytes whatever they are; none when unset.
std::optional<std::string_view> process_value(Knob knob);
// The same as the environment holds it, a C string; null when unset.
const char* process_c_str(Knob knob);

// A Switch or SwitchOff knob's state for a value (none: unset). Any other kind is a broken invariant.
bool knob_switch(Knob knob, std::optional<std::string_view> value);
// The same, for this process's value.
inline bool process_switch(Knob knob) { return knob_switch(knob, process_value(knob)); }
// An Override knob's say, if its value gives one.
std::optional<bool> knob_override(Knob knob, std::optional<std::string_view> value);
// A Real knob's value when it reads and lies in its range.
std::optional<double> knob_real(Knob knob, std::string_view value);
// A Whole knob's value when it reads ("+" and digits, no overflow) and lies in its range.
std::optional<std::uint64_t> knob_whole(Knob knob, std::string_view value);

}  // namespace core
