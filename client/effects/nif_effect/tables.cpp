/*
 * Ties spell and status ids, runes, classes and teams to effect files and colours through fixed
 * tables, and turns those tables into lists of files to load; no file is opened here. The
 * constexpr arrays are handed out as spans, and the overlay and rune tables as references to
 * function-local statics built on first call, so no setup call is needed. load_groups walks the
 * tables and gives labelled entries with "{team}" expanded by team_paths, while table_paths walks
 * the same tables and gives the paths as written. Both take overlay files from overlay_paths, so a
 * new overlay row reaches both. Ids and paths are views of string literals, so the views in the
 * results stay valid after the calls.
 */
#include "client/effects/nif_effect/tables.hpp"

#include <fmt/format.h>

namespace brindlemar::client::nif_effect {

namespace {

using sim::ClassKind;
using sim::Team;

// Columns are spell, flight, death and bounce; an empty column means the spell has no such effect.
// "{team}" may stand in the flight and death columns, because load_groups expands those two, but
// not in the bounce column, which it copies as written. Row order is load order.
constexpr EffectPaths kProjectiles[] = {
    {"fire_orb_i", "effects/fire_orb_i.json", "effects/fire_orb_i_death.json", "effects/fire_orb_i_bounce.json"},
    {"reflective_ice_i", {}, "effects/reflective_ice_i_death.json", "effects/reflective_ice_i_bounce.json"},
    {"ice_axe", {}, "effects/ice_axe_death.json", {}},
    {"ice_shards_i", "effects/ice_shards.json", "effects/ice_axe_death.json", {}},
    {"ice_shards_ii", "effects/ice_shards.json", "effects/ice_axe_death.json", {}},
    {"ice_javelin", "effects/candidates/lsribolt.json", "effects/ice_axe_death.json", {}},
    {"firebolt", "effects/firebolt.json", "effects/fire_orb_i_bounce.json", {}},
    {"flame_arrow", "effects/candidates/flame_arrow_fspear.json", "effects/fire_orb_i_bounce.json", {}},
    {"fire_orb_ii", "effects/fire_orb_ii.json", "effects/fx129_lgfexplo.json", "effects/fire_orb_i_bounce.json"},
    {"fireball", "effects/fireball.json", "effects/fx129_lgfexplo.json", {}},
    {"light_eruption_i", "effects/light_eruption_i.json", "effects/fx137_lehit.json", {}},
    {"light_eruption_ii", "effects/light_eruption_ii.json", "effects/fx137_lehit.json", {}},
    {"whirlwind_i", "effects/whirlwind_i.json", "effects/candidates/wndring.json", {}},
    {"tornado", "effects/whirlwind_i.json", "effects/candidates/wndring.json", {}},
    {"photonic_burst", "effects/photonic_burst.json", "effects/fx142_shkbltdy.json", {}},
    {"photonic_burst_ii", "effects/photonic_burst.json", "effects/standin_img149_shkbltdy.json", {}},
    {"greater_photonic_burst", "effects/photonic_burst.json", "effects/standin_img150_shkbltdy.json", {}},
    {"arcane_ray", "effects/photonic_burst.json", "effects/standin_img150_shkbltdy.json", {}},
    {"arcane_star", "effects/arcane_star_{team}.json", "effects/fx257_wephit0_{team}.json", {}},
    {"void_spike", "effects/void_spike_{team}.json", "effects/fx257_wephit0_{team}.json", {}},
    {"arcane_axe", "effects/arcane_axe_{team}.json", "effects/fx259_wephit_{team}.json", {}},
    {"arcane_hammer", "effects/arcane_hammer_{team}.json", "effects/fx259_wephit_{team}.json", {}},
    {"arcane_mace", "effects/arcane_mace_{team}.json", "effects/fx258_wephit2_{team}.json", {}},
    {"arcane_greataxe", "effects/arcane_greataxe_{team}.json", "effects/fx258_wephit2_{team}.json", {}},
    {"flare", "effects/flare.json", "effects/fx145_flarehit.json", {}},
    {"lesser_sunfires", "effects/standin_img122_sunfir.json", "effects/fx147_sunfirht.json", {}},
    {"sunfires", "effects/sunfires.json", "effects/fx147_sunfirht.json", {}},
    {"flame_nova", "effects/standin_img140_grtfball.json", "effects/standin_img146_lgfexplo.json", {}},
    {"sunfires_ii", "effects/standin_img123_sunfir.json", "effects/standin_img147_sunfirht.json", {}},
    {"greater_sunfires", "effects/standin_img123_sunfir.json", "effects/standin_img148_sunfirht.json", {}},
    {"void_bolt", "effects/standin_img134_lsrfball.json", "effects/standin_img130_lgfexplo.json", {}},
    {"utter_void", "effects/standin_img159_grtfball.json", "effects/standin_img160_lgfexplo.json", {}},
    {"smite", "effects/wound1.json", "effects/candidates/fx080_wound1h.json", {}},
    {"minor_wounding", "effects/wound1.json", "effects/candidates/fx080_wound1h.json", {}},
    {"wounding", "effects/wound1.json", "effects/candidates/fx080_wound1h.json", {}},
    {"searing_light", "effects/wound1.json", "effects/candidates/fx080_wound1h.json", {}},
    {"clerical_wrath", "effects/standin_img145_wound1.json", "effects/candidates/fx080_wound1h.json", {}},
    {"clerical_wrath_ii", "effects/standin_img145_wound1.json", "effects/candidates/fx080_wound1h.json", {}},
    {"clerical_wrath_iii", "effects/standin_img145_wound1.json", "effects/candidates/fx080_wound1h.json", {}},
    {"judgement", "effects/standin_img145_wound1.json", "effects/candidates/fx080_wound1h.json", {}},
    {"minor_turbulence", "effects/minturbu.json", "effects/candidates/fx082_wndspls2.json", {}},
    {"turbulence", "effects/minturbu.json", "effects/candidates/fx082_wndspls2.json", {}},
    {"lesser_turbulence", "effects/lsrturbu.json", "effects/candidates/fx078_wndsplsh.json", {}},
};
// Adding or removing a row stops the build until this number is changed too. It counts rows only
// and does not look at the ids.
static_assert(std::size(kProjectiles) == 43);

// Each of these spells also has a row in kProjectiles, so load_groups gives it two groups with the
// same label, one for the projectile roles and one for the rider.
constexpr SpellPath kRiders[] = {
    {"photonic_burst", "effects/fx143_shkbltdy.json"},
    {"photonic_burst_ii", "effects/fx143_shkbltdy.json"},
    {"greater_photonic_burst", "effects/fx143_shkbltdy.json"},
    {"arcane_ray", "effects/fx143_shkbltdy.json"},
};

// Both files are also the death effect of the same spell in kProjectiles. They are listed again
// because an entry is loaded for a role, and here the role is PierceHit instead of Death.
constexpr SpellPath kPierceHits[] = {
    {"ice_javelin", "effects/ice_axe_death.json"},
    {"flame_arrow", "effects/fire_orb_i_bounce.json"},
};

// Bytes are in red, green, blue order, while packed() puts red in the lowest byte: the Wizard row
// {0xff, 0x80, 0x28} becomes 0x2880ff.
constexpr CastTint kCastTints[] = {
    {ClassKind::Wizard, {0xff, 0x80, 0x28}},
    {ClassKind::Eldritch, {0xff, 0xff, 0xff}},
    {ClassKind::Psionic, {0xcc, 0x28, 0xff}},
    {ClassKind::Healer, {0x28, 0xff, 0x28}},
};

// White, red, yellow, blue and dark grey. The entries carry no key, so a reader of fixture_tints
// can tell them apart only by position; keep the order when editing.
constexpr Rgb kFixtureTints[] = {{0xff, 0xff, 0xff}, {0xff, 0x00, 0x00}, {0xff, 0xff, 0x00}, {0x00, 0x00, 0xff},
                                 {0x40, 0x40, 0x40}};

// The three team variants come in the same red, yellow, blue order that team_paths uses; the last
// row, with std::nullopt, belongs to no team.
constexpr PlaneVariant kPlaneVariants[] = {
    {"_red", Team::Red}, {"_yellow", Team::Yellow}, {"_blue", Team::Blue}, {"", std::nullopt}};

// Indexed by the numeric value of EffectRole in fallback(), so the texts must stay in the order of
// the enumerators, and a new role needs its text at the matching place.
constexpr std::string_view kFallbacks[] = {
    "model", "death model", "bounce model", "procedural cast flash", "no status overlay", "hit model",
    "no pierce hit child", "no node, nexus or bias effect"};

// The columns of one overlay row, in table order.
OverlayRow row(std::vector<std::string_view> names, std::optional<OverlayFx> status, std::uint8_t kind,
               std::optional<OverlayFx> hit, std::uint32_t duration_ms, std::uint32_t repeat_ms, std::uint8_t group,
               bool on_spell) {
  // The initialiser is positional and follows the member order of OverlayRow, where status and
  // kind come before names, unlike the parameters. Several neighbouring members are plain
  // integers, so a swapped pair would still compile; change the struct and this line together.
  return OverlayRow{status, kind, std::move(names), hit, duration_ms, repeat_ms, group, on_spell};
}

// An elemental shield row: status eshld1h and hit eshld1, both with the element's texture.
OverlayRow shield(std::string_view name, std::string_view status, std::uint32_t status_ms, std::string_view hit,
                  std::uint32_t duration_ms) {
  // The status effect uses mode 2 and the caller's time, and the hit effect is fixed at 3000 ms in
  // mode 0. All shields get group 4, kind 1 and no repeat. For resist_light that means a 3000 ms
  // status effect within a duration of 3600000 ms, one hour; the armor rows pass 420000 ms, seven
  // minutes.
  return row({name}, OverlayFx{status, status_ms, 0, 2}, 1, OverlayFx{hit, 3000, 0, 0}, duration_ms, 0, 4, false);
}

}  // namespace

// These accessors return views of the static arrays above, so nothing is copied and a span stays
// valid for the whole run.
std::span<const EffectPaths> projectile_effects() { return kProjectiles; }
std::span<const SpellPath> rider_effects() { return kRiders; }
std::span<const SpellPath> pierce_hit_effects() { return kPierceHits; }
std::span<const CastTint> cast_tints() { return kCastTints; }
std::span<const Rgb> fixture_tints() { return kFixtureTints; }
std::span<const PlaneVariant> plane_variants() { return kPlaneVariants; }

// Rows are built once and never change afterwards, so a pointer to a row, such as
// StatusOverlay::row, stays valid. Ids in one row share all its settings. Rows of kind 2 leave the
// status effect empty; the rows of kind 0 and 1 all have one. Example: flame_arrow has
// burning.json for 1000 ms at attach code 4 as status, fire_orb_i_bounce.json for 500 ms in mode 1
// as hit, then duration 2000, repeat 2000 and group 30. Related rows share a group number, as the
// bleeding rows do with 5.
const std::vector<OverlayRow>& effect_overlays() {
  static const std::vector<OverlayRow> rows = {
      row({"flame_arrow"}, OverlayFx{"effects/burning.json", 1000, 4, 0}, 0,
          OverlayFx{"effects/fire_orb_i_bounce.json", 500, 0, 1}, 2000, 2000, 30, true),
      row({"fireball", "flame_nova"}, OverlayFx{"effects/burning.json", 1000, 4, 0}, 1, {}, 4000, 1000, 30, true),
      row({"cramp", "fracture", "lesser_paralyze"}, OverlayFx{"effects/crampe.json", 1000, 12, 2}, 1,
          OverlayFx{"effects/cramph.json", 2000, 12, 2}, 6000, 1000, 11, false),
      row({"lesser_bleeding"}, OverlayFx{"effects/bleed1e.json", 1000, 0, 1}, 1,
          OverlayFx{"effects/bleed1h.json", 1500, 0, 1}, 6000, 2000, 5, false),
      row({"bleeding_rune"}, OverlayFx{"effects/bleed1e.json", 1000, 0, 1}, 1,
          OverlayFx{"effects/bleed1h.json", 1500, 0, 1}, 6000, 2000, 5, false),
      row({"minor_bleeding"}, OverlayFx{"effects/bleed2e.json", 1000, 0, 1}, 1,
          OverlayFx{"effects/bleed2h.json", 2000, 0, 1}, 6000, 2000, 5, false),
      row({"bleeding", "major_bleeding"}, OverlayFx{"effects/bleed2h.json", 1000, 0, 1}, 1,
          OverlayFx{"effects/bleed3h.json", 2000, 0, 1}, 6000, 2000, 5, false),
      row({"burning_rune"}, OverlayFx{"effects/burning.json", 1000, 4, 0}, 0,
          OverlayFx{"effects/fire_orb_i_bounce.json", 500, 0, 1}, 8000, 2000, 30, true),
      row({"blind_i"}, OverlayFx{"effects/mindshk.json", 2000, 4, 0}, 1,
          OverlayFx{"effects/standin_blind.json", 2000, 4, 0}, 10000, 2000, 29, false),
      row({"blind_ii", "blind_iii"}, OverlayFx{"effects/standin_blind.json", 2000, 4, 0}, 1,
          OverlayFx{"effects/standin_blind.json", 2000, 4, 0}, 10000, 2000, 29, false),
      row({"ward", "umbral_shell"}, OverlayFx{"effects/standin_arcane_shield.json", 2000, 0, 2}, 1,
          OverlayFx{"effects/standin_arcane_shield.json", 3000, 65, 0}, 3600000, 0, 35, false),
      row({"mind_lance", "synaptic_burst", "mind_shear", "pain_rune", "pain_rune_ii", "pain_rune_iii", "pain_rune_iv",
           "pain_rune_v"},
          {}, 2, OverlayFx{"effects/mindshr.json", 2000, 4, 0}, 1000, 1000, 0, true),
      row({"psi_drain"}, {}, 2, OverlayFx{"effects/mindshk.json", 2000, 4, 0}, 1000, 0, 0, true),
      row({"psi_dart"}, {}, 2, OverlayFx{"effects/mindter.json", 2000, 4, 0}, 2000, 2000, 0, true),
      row({"heal_i"}, {}, 2, OverlayFx{"effects/heal1.json", 1500, 3, 0}, 2000, 0, 15, true),
      row({"heal_ii"}, {}, 2, OverlayFx{"effects/heal2.json", 2000, 0, 0}, 3000, 0, 15, true),
      row({"renewal"}, {}, 2, OverlayFx{"effects/heal3.json", 2500, 0, 0}, 4000, 0, 15, true),
      row({"mend"}, {}, 2, OverlayFx{"effects/heal3.json", 4000, 0, 0}, 4000, 0, 15, true),
      row({"bless_i", "bless_ii", "bless_iii", "bulwark"}, {}, 2, OverlayFx{"effects/bless1.json", 2500, 0, 1},
          3600000, 0, 27, true),
      row({"haste_i", "haste_ii", "haste_iii"}, {}, 2, OverlayFx{"effects/haste.json", 2000, 0, 0}, 10000, 0, 16,
          false),
      row({"quicken", "quicken_ii"}, {}, 2, OverlayFx{"effects/haste.json", 2000, 0, 0}, 30000, 0, 16, false),
      row({"air_walk", "air_run"}, {}, 2, OverlayFx{"effects/haste.json", 2000, 0, 0}, 10000, 0, 32, false),
      row({"minor_levitate", "levitate"}, {}, 2, OverlayFx{"effects/levitate.json", 2000, 65, 0}, 6000, 0, 8, false),
      row({"prayer_i", "prayer_ii", "prayer_iii", "circle_of_mercy"}, {}, 2,
          OverlayFx{"effects/prayer.json", 2000, 1, 1}, 3600000, 0, 26, true),
      row({"leaping_i", "leaping_ii", "greater_leaping"}, {}, 2, OverlayFx{"effects/leap1.json", 2000, 65, 0}, 300000,
          0, 7, false),
      row({"cerebral_veil"}, {}, 2, OverlayFx{"effects/shadow.json", 2000, 0, 0}, 300000, 0, 12, false),
      row({"transfer_i"}, {}, 2, OverlayFx{"effects/transfer.json", 2000, 0, 1}, 1000, 0, 21, true),
      row({"transfer_ii"}, {}, 2, OverlayFx{"effects/receive.json", 2500, 0, 1}, 1000, 0, 21, true),
      row({"transfer_iii"}, {}, 2, OverlayFx{"effects/transfer.json", 2000, 0, 1}, 1000, 0, 21, true),
      row({"transfer_iv"}, {}, 2, OverlayFx{"effects/transfer.json", 2000, 0, 1}, 1000, 0, 21, true),
      shield("resist_heat", "effects/eshld1h.json#eheat.png", 2000, "effects/eshld1.json#eheat.png", 3600000),
      shield("resist_light", "effects/eshld1h.json#elight.png", 3000, "effects/eshld1.json#elight.png", 3600000),
      shield("resist_cold", "effects/eshld1h.json#ecold.png", 2000, "effects/eshld1.json#ecold.png", 3600000),
      shield("heat_shield", "effects/eshld1h.json#eheat.png", 2000, "effects/eshld1.json#eheat.png", 3600000),
      shield("light_shield", "effects/eshld1h.json#elight.png", 3000, "effects/eshld1.json#elight.png", 3600000),
      shield("cold_shield", "effects/eshld1h.json#ecold.png", 2000, "effects/eshld1.json#ecold.png", 3600000),
      shield("heat_armor", "effects/eshld1h.json#eheat.png", 2000, "effects/eshld1.json#eheat.png", 420000),
      shield("light_armor", "effects/eshld1h.json#elight.png", 3000, "effects/eshld1.json#elight.png", 420000),
      shield("cold_armor", "effects/eshld1h.json#ecold.png", 2000, "effects/eshld1.json#ecold.png", 420000),
  };
  return rows;
}

// The transfer spells are in effect_overlays as well, with group 21 and mostly another file; the
// rows here all use receive.json and group 0. A spell id alone therefore does not pick a row: the
// caller must choose the table first.
const std::vector<OverlayRow>& receive_overlays() {
  static const std::vector<OverlayRow> rows = [] {
    std::vector<OverlayRow> out;
    // The rows differ only in their id. The hit effect has 2500 ms although the row's duration is
    // 1000 ms, the same pairing transfer_ii has in effect_overlays.
    for (std::string_view name : {"transfer_i", "transfer_ii", "transfer_iii", "transfer_iv"})
      out.push_back(row({name}, {}, 2, OverlayFx{"effects/receive.json", 2500, 0, 1}, 1000, 0, 0, true));
    return out;
  }();
  return rows;
}

// The plane is only the stem of a file name: rune_plane_path joins it with a suffix from
// plane_variants, so 11 planes and 4 variants give 44 possible paths. One plane can serve several
// rune numbers, as rexplo1 does with five.
const std::vector<RunePlaneRow>& rune_planes() {
  static const std::vector<RunePlaneRow> rows = {
      {"curse", {278}},       {"rexplo1", {277, 239, 291, 93, 94}},
      {"rpain1", {266, 284, 230}}, {"rpain2", {274, 272}},
      {"rpain3", {279}},      {"rbleed1", {271}},
      {"rburn1", {282}},      {"rhalt1", {267}},
      {"rtwirl1", {269}},     {"rfatig1", {275}},
      {"rpara2", {280, 8}},
  };
  return rows;
}

// There is no range check, so the role must be one that kFallbacks has a text for.
std::string_view fallback(EffectRole role) { return kFallbacks[static_cast<std::size_t>(role)]; }

std::vector<TeamPath> team_paths(std::optional<std::string_view> path) {
  constexpr std::string_view kPlaceholder = "{team}";
  // A missing path still yields one element, not an empty list, so load_groups keeps an entry for
  // the role: ice_axe has no flight path and gets a Projectile entry without a path.
  if (!path) return {TeamPath{}};
  if (path->find(kPlaceholder) == std::string_view::npos) return {TeamPath{std::string(*path), std::nullopt}};
  std::vector<TeamPath> out;
  // Only the first element names std::pair; the type of the list is deduced from it and the braced
  // ones convert to it. It makes word a const char pointer, hence the string_view around it when
  // its length is needed.
  for (const auto& [word, team] : {std::pair{"red", Team::Red}, {"yellow", Team::Yellow}, {"blue", Team::Blue}}) {
    std::string expanded(*path);
    // The search resumes behind the inserted word, so replaced text is not scanned again. In
    // "effects/arcane_star_{team}.json" the placeholder is at 20; after "red" goes in, the next
    // search starts at 23, finds nothing and the loop ends.
    for (std::size_t at = expanded.find(kPlaceholder); at != std::string::npos;
         at = expanded.find(kPlaceholder, at + std::string_view(word).size()))
      expanded.replace(at, kPlaceholder.size(), word);
    out.push_back({std::move(expanded), team});
  }
  return out;
}

// Having a row is not enough: ice_axe and reflective_ice_i are in the table without a flight path
// and give false, as does an unknown id. The id must match exactly.
bool promotes_projectile(std::string_view spell) {
  for (const EffectPaths& r : kProjectiles)
    if (r.spell == spell && r.flight) return true;
  return false;
}

namespace {

// The hit path, then the status path, of every row of both overlay tables.
std::vector<std::string_view> overlay_paths() {
  // An effect a row lacks is skipped and repeats are kept. The list begins with
  // fire_orb_i_bounce.json and burning.json from flame_arrow, then burning.json again from the
  // fireball row, which has no hit effect.
  std::vector<std::string_view> out;
  for (const auto* table : {&effect_overlays(), &receive_overlays()})
    for (const OverlayRow& r : *table)
      for (const auto* fx : {&r.hit, &r.status})
        if (*fx) out.push_back((*fx)->path);
  return out;
}

}  // namespace

// Labels are not unique, so groups must not be keyed by them. The tables give 43 projectile, 4
// rider and 2 pierce-hit groups, then one each for the cast and the fixtures, 51 before the
// overlays.
std::vector<LoadGroup> load_groups(bool review) {
  std::vector<LoadGroup> groups;
  for (const EffectPaths& r : kProjectiles) {
    LoadGroup g{r.spell, {}};
    // The list returned by team_paths is a temporary that lives until the loop ends, so its
    // strings can be moved out. A "{team}" path adds three entries: arcane_star gets three for
    // flight, three for death and one for bounce, seven in all.
    for (auto& [path, team] : team_paths(r.flight)) g.entries.push_back({std::move(path), EffectRole::Projectile, team});
    for (auto& [path, team] : team_paths(r.death)) g.entries.push_back({std::move(path), EffectRole::Death, team});
    // The bounce entry is added even when the row has none, so every projectile group ends with a
    // Bounce entry, with or without a path.
    g.entries.push_back({r.bounce ? std::optional<std::string>(*r.bounce) : std::nullopt, EffectRole::Bounce, {}});
    groups.push_back(std::move(g));
  }
  for (const SpellPath& r : kRiders) groups.push_back({r.spell, {{std::string(r.path), EffectRole::Rider, {}}}});
  for (const SpellPath& r : kPierceHits)
    groups.push_back({r.spell, {{std::string(r.path), EffectRole::PierceHit, {}}}});
  groups.push_back({"every spell", {{std::string(kCastFile), EffectRole::Cast, {}}}});
  LoadGroup fixtures{"nodes and biasing", {}};
  for (std::string_view path : kFixtureFiles) fixtures.entries.push_back({std::string(path), EffectRole::Fixture, {}});
  groups.push_back(std::move(fixtures));
  const std::vector<std::string_view> overlays = overlay_paths();
  // The first pass takes the paths outside kCandidates and the second those inside it; without
  // review the loop stops before the second, which drops them. The flag affects overlays only:
  // candidate paths in kProjectiles, such as the flight of ice_javelin, are listed either way.
  // Each occurrence of an overlay path becomes a group of its own, labelled with the path.
  for (const bool candidates : {false, true}) {
    if (candidates && !review) break;
    for (std::string_view path : overlays)
      if (path.starts_with(kCandidates) == candidates)
        groups.push_back({path, {{std::string(path), EffectRole::Overlay, {}}}});
  }
  return groups;
}

// Differs from load_groups in that empty columns are left out and "{team}" is not expanded, so
// arcane_star gives two paths here against seven entries there. Overlay paths stay in table order
// with candidates not moved to the end.
std::vector<TablePath> table_paths() {
  std::vector<TablePath> out;
  for (const EffectPaths& r : kProjectiles)
    for (const auto& [path, role] : {std::pair{r.flight, EffectRole::Projectile}, {r.death, EffectRole::Death},
                                     {r.bounce, EffectRole::Bounce}})
      if (path) out.push_back({*path, role});
  for (const SpellPath& r : kRiders) out.push_back({r.path, EffectRole::Rider});
  for (const SpellPath& r : kPierceHits) out.push_back({r.path, EffectRole::PierceHit});
  out.push_back({kCastFile, EffectRole::Cast});
  for (std::string_view path : kFixtureFiles) out.push_back({path, EffectRole::Fixture});
  for (std::string_view path : overlay_paths()) out.push_back({path, EffectRole::Overlay});
  return out;
}

// Only formats the name, without checking that the plane is in rune_planes or that the file
// exists. Plane "curse" with suffix "_red" gives "effects/curse_rune_red.json"; the suffix brings
// its own underscore.
std::string rune_plane_path(std::string_view plane, std::string_view suffix) {
  return fmt::format("effects/{}_rune{}.json", plane, suffix);
}

}  // namespace brindlemar::client::nif_effect
