#pragma once
// The program's vocabulary of which spell, status, rune or fixture uses which effect file: the
// static tables the effect library loads at start, the order it walks them in, and the lookups the
// spell lab asks of them. Paths are relative to the asset root; "{team}" stands for a team name.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/effects/nif_effect/format/read_effect.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::nif_effect {

using format::EffectRole;

// A colour as red, green and blue bytes.
using Rgb = std::array<std::uint8_t, 3>;
// The colour as tint_cast takes it: red in bits 0 to 7, green 8 to 15, blue 16 to 23.
constexpr std::uint32_t packed(Rgb c) { return c[0] | (std::uint32_t{c[1]} << 8) | (std::uint32_t{c[2]} << 16); }

// One row of the projectile effect table.
struct EffectPaths {
  std::string_view spell;
  std::optional<std::string_view> flight;
  std::optional<std::string_view> death;
  std::optional<std::string_view> bounce;
};

// A spell and the one effect a single-path table gives it.
struct SpellPath {
  std::string_view spell;
  std::string_view path;
};

// One effect of an overlay row: shown for `ms`, attached by body code, in a runtime mode.
struct OverlayFx {
  std::string_view path;  // may end in "#texture"
  std::uint32_t ms = 0;
  std::uint8_t attach = 0;
  std::uint8_t mode = 0;
};

// A row of the effect overlay and receive overlay tables.
struct OverlayRow {
  std::optional<OverlayFx> status;
  std::uint8_t kind = 0;  // 2: only a hit effect
  std::vector<std::string_view> names;  // spell or status ids
  std::optional<OverlayFx> hit;
  std::uint32_t duration_ms = 0;
  std::uint32_t repeat_ms = 0;
  std::uint8_t group = 0;
  bool on_spell = false;
};

struct RunePlaneRow {
  std::string_view plane;
  std::vector<std::uint16_t> runes;
};

struct CastTint {
  sim::ClassKind class_kind;
  Rgb colour;
};

// One team variant of a rune plane file: "_red" Red, "_yellow" Yellow, "_blue" Blue, "" none.
struct PlaneVariant {
  std::string_view suffix;
  std::optional<sim::Team> team;
};

inline constexpr std::string_view kCastFile = "effects/cast.json";
inline constexpr std::string_view kBiasFile = "effects/bias.json";
inline constexpr std::array<std::string_view, 3> kFixtureFiles = {"effects/node.json", "effects/nexus.json",
                                                                   kBiasFile};
inline constexpr std::string_view kCandidates = "effects/candidates/";

std::span<const EffectPaths> projectile_effects();
std::span<const SpellPath> rider_effects();
std::span<const SpellPath> pierce_hit_effects();
const std::vector<OverlayRow>& effect_overlays();
const std::vector<OverlayRow>& receive_overlays();
const std::vector<RunePlaneRow>& rune_planes();
std::span<const CastTint> cast_tints();
std::span<const Rgb> fixture_tints();
std::span<const PlaneVariant> plane_variants();

// What the game keeps when an effect of the role cannot be loaded: "model", "death model", ...
std::string_view fallback(EffectRole role);

// A path of a table and the team it stands for.
struct TeamPath {
  std::optional<std::string> path;
  std::optional<sim::Team> team;
};
// No path: one pair without either. A path with "{team}": red, yellow and blue in that order, every
// placeholder replaced. Any other path: itself without a team.
std::vector<TeamPath> team_paths(std::optional<std::string_view> path);

// True when a row of the projectile effect table has this spell and a flight path.
bool promotes_projectile(std::string_view spell);

// One file to load, for a role, standing for a team or none.
struct LoadEntry {
  std::optional<std::string> path;
  EffectRole role;
  std::optional<sim::Team> team;
};
// Entries under the label the warnings print (a spell id, "every spell", "nodes and biasing", a path).
struct LoadGroup {
  std::string_view label;
  std::vector<LoadEntry> entries;
};
// Every group the library loads, in its order: projectiles, riders, pierce hits, the cast, the
// fixtures, then the overlays (paths under effects/candidates/ only after all others, and only when
// `review` is on). Rune planes are not among them.
std::vector<LoadGroup> load_groups(bool review);

// A path as a table writes it ("{team}" and "#texture" included) and the role it is loaded for.
struct TablePath {
  std::string_view path;
  EffectRole role;
};
// Every path of the projectile, rider, pierce-hit, cast, fixture and overlay tables, in load order,
// candidates included and repeats kept; rune planes apart.
std::vector<TablePath> table_paths();

// "effects/{plane}_rune{suffix}.json".
std::string rune_plane_path(std::string_view plane, std::string_view suffix);

}  // namespace brindlemar::client::nif_effect
