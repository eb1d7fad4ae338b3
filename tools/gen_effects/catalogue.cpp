/*
 * Turns the effect library's own tables into finished asset bytes by pairing the paths they name
 * with a hand-kept table of recipes. effect_files expands the library's tables into concrete
 * files, each keeping the pattern it came from; entry_for uses that pattern to find the recipe,
 * and build runs it for the file's team. render_all then turns the records into JSON, adds the
 * textures as PNG and holds everything in memory, and write_all puts the result on disk. Both
 * tables are built on first use and stay constant, so pointers into them remain valid.
 */
#include "tools/gen_effects/catalogue.hpp"

#include <fmt/format.h>

#include <system_error>

#include <algorithm>
#include <array>
#include <set>

#include "client/effects/nif_effect/tables.hpp"
#include "core/json.hpp"
#include "engine/base/fatal.hpp"
#include "engine/base/file_write.hpp"
#include "tools/gen_effects/archetypes.hpp"
#include "tools/gen_effects/morph_cues.hpp"
#include "tools/gen_effects/sprites.hpp"

namespace brindlemar::tools::gen_effects {

namespace nif_effect = client::nif_effect;
using Team = std::optional<sim::Team>;

namespace {

// Palettes of the flight and burst families.
Flight fire(float size, bool sampled = false) {
  // Values are matched to members by position, so the sampled flag comes last and the two flags
  // before it are fixed at true and false. Reordering the members of Flight would silently change
  // what these palettes mean.
  return {hue::kFireCore, hue::kFire, {1.0f, 0.35f, 0.15f}, size, "glow.png", 0.45f, true, false, sampled};
}
Flight frost(float size, std::string head) {
  return {hue::kIceCore, hue::kIce, {0.7f, 0.85f, 1.0f}, size, std::move(head), 0.35f};
}
Flight sun(float size) { return {hue::kLight, hue::kSun, {1.0f, 0.6f, 0.3f}, size, "glow.png", 0.5f, true}; }
Flight shock(float size) { return {hue::kShockCore, hue::kShock, {0.5f, 0.6f, 1.0f}, size, "spark.png", 0.3f}; }
Flight dark(float size) {
  // The three false values are spelled out so that the blend, which comes after them, can be given
  // by position. This is the one flight palette here that names a blend.
  return {hue::kVoid, hue::kVoidDeep, {0.6f, 0.3f, 0.8f}, size, "glow.png", 0.6f, false, false, false,
          format::Blend::Alpha};
}
Flight holy(float size) { return {hue::kHoly, hue::kWrath, {1.0f, 0.8f, 0.5f}, size, "spark.png", 0.4f}; }
Flight gust(float size) { return {hue::kWind, hue::kWindDeep, {0.7f, 0.8f, 0.9f}, size, "streak.png", 0.7f}; }
// The first colour is the team colour lifted toward white: 0.3 + 0.7 * c keeps a channel of 1.0 at
// 1.0 and raises 0.0 to 0.3, so a pure team hue still gets a pale core. The plain team colour
// follows as the second. The optional team goes to hue::team as it is, so that function also
// settles the colour when there is no team.
Flight team_weapon(Team t, std::string head, bool blades) {
  const Vec3 c = hue::team(t);
  return {{0.3f + 0.7f * c[0], 0.3f + 0.7f * c[1], 0.3f + 0.7f * c[2]}, c, {0.7f, 0.7f, 0.7f}, 26.0f, std::move(head),
          0.35f, false, blades};
}

// One switch moves several values together: big gives 40 and 0.9 where the small burst has 22 and
// 0.5, and it also sets all three closing flags. Count and speed are left to the caller.
Burst flames(std::uint64_t count, float speed, bool big) {
  return {hue::kFire, hue::kEmber, count, speed, big ? 40.0f : 22.0f, big ? 0.9f : 0.5f, "glow.png", big, big, big};
}
Burst ice(std::uint64_t count, float speed) {
  return {hue::kIceCore, hue::kFrost, count, speed, 16.0f, 0.55f, "spark.png", true};
}
// Count and speed are fixed at 50 and 180, so the sunburst rows differ just in size and in the
// flash flag.
Burst sunburst(float size, bool flash) {
  return {hue::kLight, hue::kSunDeep, 50, 180.0f, size, 0.6f, "glow.png", true, flash};
}
// The closing flag follows from the count instead of being passed: the rows with 32, 44 and 60 get
// it, the one with 12 does not. Moving a count across 30 therefore changes more than the number of
// particles.
Burst crackle(std::uint64_t count, float speed) {
  return {hue::kShockCore, hue::kShockDeep, count, speed, 14.0f, 0.35f, "spark.png", count > 30};
}
Burst void_burst(std::uint64_t count, bool big) {
  return {hue::kVoid, hue::kVoidDeep, count, big ? 200.0f : 140.0f, big ? 36.0f : 26.0f, 0.8f, "glow.png", true, big,
          true};
}
// Same lift toward white as team_weapon but weaker: 0.15 + 0.85 * c raises a channel of 0.2 to
// 0.32 and leaves 1.0 alone.
Burst team_hit(Team t, std::uint64_t count, std::string sprite) {
  const Vec3 c = hue::team(t);
  return {{0.15f + 0.85f * c[0], 0.15f + 0.85f * c[1], 0.15f + 0.85f * c[2]}, c, count, 160.0f, 20.0f, 0.45f,
          std::move(sprite), true};
}

// Rows that name this are written in the compact array layout; a row that leaves it out takes
// Form::Objects from the default in EffectEntry.
constexpr Form kArrays = Form::Arrays;

}  // namespace

// A row is looked up by its exact pattern, so "{team}" stays literal here and one row serves every
// team's file. The lambdas capture nothing, which lets them convert to the plain function pointer
// in EffectEntry, and rows that do not depend on the team ignore the argument. A row that no
// library table names produces no file, while a table path without a row here fails the check in
// build.
const std::vector<EffectEntry>& catalogue() {
  static const std::vector<EffectEntry> rows = {
      // Projectile flights.
      {"fire_orb_i.json", [](Team) { return flight(fire(35.0f, true)); }},
      {"fire_orb_ii.json", [](Team) { return flight(fire(45.0f, true)); }},
      {"firebolt.json", [](Team) { return flight(fire(22.0f)); }},
      {"candidates/flame_arrow_fspear.json", [](Team) {
         // Takes the fire palette and swaps just the head sprite, so a change to fire carries over
         // to this row as well.
         Flight f = fire(20.0f);
         f.head = "streak.png";
         return flight(f);
       }},
      {"fireball.json", [](Team) { return flight(fire(55.0f)); }},
      {"standin_img140_grtfball.json", [](Team) { return flight(fire(65.0f, true)); }},
      {"ice_shards.json", [](Team) { return flight(frost(16.0f, "spark.png")); }},
      {"candidates/lsribolt.json", [](Team) { return flight(frost(24.0f, "streak.png")); }},
      {"light_eruption_i.json", [](Team) { return flight(sun(30.0f)); }},
      {"light_eruption_ii.json", [](Team) { return flight(sun(40.0f)); }},
      {"flare.json", [](Team) { return flight(sun(28.0f)); }},
      {"standin_img122_sunfir.json", [](Team) { return flight(sun(24.0f)); }},
      {"sunfires.json", [](Team) { return flight(sun(32.0f)); }},
      {"standin_img123_sunfir.json", [](Team) { return flight(sun(38.0f)); }},
      {"whirlwind_i.json", [](Team) { return flight(gust(45.0f)); }},
      {"minturbu.json", [](Team) { return flight(gust(26.0f)); }},
      {"lsrturbu.json", [](Team) { return flight(gust(34.0f)); }},
      {"photonic_burst.json", [](Team) { return flight(shock(28.0f)); }},
      {"standin_img134_lsrfball.json", [](Team) { return flight(dark(34.0f)); }},
      {"standin_img159_grtfball.json", [](Team) { return flight(dark(52.0f)); }},
      {"wound1.json", [](Team) { return flight(holy(24.0f)); }},
      {"standin_img145_wound1.json", [](Team) { return flight(holy(32.0f)); }},
      {"arcane_star_{team}.json", [](Team t) { return flight(team_weapon(t, "spark.png", false)); }},
      {"void_spike_{team}.json", [](Team t) { return flight(team_weapon(t, "streak.png", false)); }},
      {"arcane_axe_{team}.json", [](Team t) { return flight(team_weapon(t, "streak.png", true)); }},
      {"arcane_hammer_{team}.json", [](Team t) { return flight(team_weapon(t, "glow.png", true)); }},
      {"arcane_mace_{team}.json", [](Team t) { return flight(team_weapon(t, "ring.png", true)); }},
      {"arcane_greataxe_{team}.json", [](Team t) { return flight(team_weapon(t, "spark.png", true)); }},
      // Deaths, bounces, riders and pierce hits.
      {"fire_orb_i_death.json", [](Team) { return burst(flames(40, 160.0f, true)); }, kArrays},
      {"fire_orb_i_bounce.json", [](Team) { return burst(flames(18, 110.0f, false)); }, kArrays},
      {"fx129_lgfexplo.json", [](Team) { return burst(flames(64, 240.0f, true)); }, kArrays},
      {"standin_img146_lgfexplo.json", [](Team) { return burst(flames(80, 280.0f, true)); }, kArrays},
      {"reflective_ice_i_death.json", [](Team) { return burst(ice(36, 150.0f)); }, kArrays},
      {"reflective_ice_i_bounce.json", [](Team) { return burst(ice(14, 90.0f)); }, kArrays},
      {"ice_axe_death.json", [](Team) { return burst(ice(24, 120.0f)); }, kArrays},
      {"fx137_lehit.json", [](Team) { return burst(sunburst(26.0f, true)); }},
      {"fx145_flarehit.json", [](Team) { return burst(sunburst(22.0f, true)); }},
      {"fx147_sunfirht.json", [](Team) { return burst(sunburst(24.0f, false)); }},
      {"standin_img147_sunfirht.json", [](Team) { return burst(sunburst(30.0f, false)); }},
      {"standin_img148_sunfirht.json", [](Team) { return burst(sunburst(36.0f, true)); }},
      {"fx142_shkbltdy.json", [](Team) { return burst(crackle(32, 170.0f)); }},
      {"standin_img149_shkbltdy.json", [](Team) { return burst(crackle(44, 200.0f)); }},
      {"standin_img150_shkbltdy.json", [](Team) { return burst(crackle(60, 240.0f)); }},
      {"fx143_shkbltdy.json", [](Team) { return burst(crackle(12, 80.0f)); }},
      {"standin_img130_lgfexplo.json", [](Team) { return burst(void_burst(40, false)); }, kArrays},
      {"standin_img160_lgfexplo.json", [](Team) { return burst(void_burst(70, true)); }, kArrays},
      {"fx257_wephit0_{team}.json", [](Team t) { return burst(team_hit(t, 24, "spark.png")); }},
      {"fx259_wephit_{team}.json", [](Team t) { return burst(team_hit(t, 32, "streak.png")); }},
      {"fx258_wephit2_{team}.json", [](Team t) { return burst(team_hit(t, 44, "glow.png")); }},
      {"candidates/wndring.json", [](Team) { return whirl_ring(); }},
      {"candidates/fx080_wound1h.json", [](Team) { return wound_burst(); }},
      {"candidates/fx082_wndspls2.json", [](Team) { return wind_splash(); }},
      {"candidates/fx078_wndsplsh.json", [](Team) { return wind_curl(); }},
      // Status and hit overlays.
      {"burning.json", [](Team) { return aura({hue::kFire, "glow.png", 14.0f, 160.0f, 45.0f, 30.0f, 16.0f, 0.6f}); }},
      {"crampe.json", [](Team) { return aura({hue::kCramp, "spark.png", 12.0f, 40.0f, 10.0f, 16.0f, 10.0f, 0.8f}); }},
      {"cramph.json", [](Team) { return aura({hue::kCramp, "spark.png", 18.0f, 40.0f, 30.0f, 30.0f, 14.0f, 0.5f}); }},
      {"bleed1e.json", [](Team) {
         // The blend is the ninth value of an aura. Rows that set the flag after it, such as
         // mindshk.json, have to spell out Additive to reach that flag by position.
         return aura({hue::kBlood, "glow.png", 16.0f, 100.0f, -40.0f, 10.0f, 8.0f, 0.8f, format::Blend::Alpha});
       }},
      {"bleed2e.json", [](Team) {
         return aura({hue::kBlood, "glow.png", 20.0f, 100.0f, -50.0f, 18.0f, 10.0f, 0.8f, format::Blend::Alpha});
       }},
      {"bleed1h.json", [](Team) { return bleeding(1, false); }},
      {"bleed2h.json", [](Team) { return bleeding(2, false); }},
      {"bleed3h.json", [](Team) { return bleeding(3, true); }},
      {"mindshk.json", [](Team) { return aura({hue::kMind, "spark.png", 18.0f, 170.0f, 20.0f, 24.0f, 12.0f, 0.8f, format::Blend::Additive, true}); }},
      {"mindshr.json", [](Team) { return aura({hue::kMind, "streak.png", 22.0f, 170.0f, 35.0f, 30.0f, 16.0f, 0.6f}); }},
      {"mindter.json", [](Team) { return aura({hue::kPain, "spark.png", 14.0f, 170.0f, 15.0f, 20.0f, 10.0f, 0.7f}); }},
      {"standin_blind.json", [](Team) {
         return aura({hue::kBlind, "glow.png", 16.0f, 165.0f, 8.0f, 20.0f, 24.0f, 1.2f, format::Blend::Alpha});
       }},
      {"standin_arcane_shield.json", [](Team) { return arcane_shield(); }},
      {"heal1.json", [](Team) { return aura({hue::kHeal, "glow.png", 30.0f, 10.0f, 60.0f, 24.0f, 12.0f, 1.2f}); }},
      {"heal2.json", [](Team) { return aura({hue::kHeal, "glow.png", 40.0f, 10.0f, 70.0f, 36.0f, 14.0f, 1.3f, format::Blend::Additive, true}); }},
      {"heal3.json", [](Team) { return aura({hue::kHeal, "spark.png", 45.0f, 10.0f, 80.0f, 48.0f, 16.0f, 1.4f, format::Blend::Additive, true}); }},
      {"bless1.json", [](Team) { return aura({hue::kBless, "spark.png", 35.0f, 20.0f, 50.0f, 30.0f, 12.0f, 1.4f}); }},
      {"haste.json", [](Team) { return aura({hue::kHaste, "streak.png", 30.0f, 10.0f, 90.0f, 30.0f, 18.0f, 0.5f}); }},
      {"levitate.json", [](Team) { return aura({hue::kAir, "glow.png", 30.0f, 0.0f, -20.0f, 20.0f, 12.0f, 0.8f, format::Blend::Additive, true}); }},
      {"prayer.json", [](Team) { return aura({hue::kLight, "glow.png", 25.0f, 30.0f, 70.0f, 30.0f, 14.0f, 1.6f, format::Blend::Additive, true}); }},
      {"leap1.json", [](Team) { return aura({hue::kLeap, "glow.png", 30.0f, 0.0f, 40.0f, 30.0f, 16.0f, 0.6f}); }},
      {"shadow.json", [](Team) {
         return aura({hue::kShadow, "glow.png", 35.0f, 60.0f, 20.0f, 24.0f, 36.0f, 1.6f, format::Blend::Alpha});
       }},
      {"transfer.json", [](Team) { return aura({hue::kTransfer, "spark.png", 30.0f, 60.0f, 60.0f, 30.0f, 12.0f, 0.8f}); }},
      {"receive.json", [](Team) { return aura({hue::kReceive, "spark.png", 30.0f, 180.0f, -60.0f, 30.0f, 12.0f, 0.8f}); }},
      {"eshld1.json", [](Team) { return element_shield(false); }},
      {"eshld1h.json", [](Team) { return element_shield(true); }},
      // The cast and the fixtures, tinted by the library.
      {"cast.json", [](Team) { return cast_flash(); }},
      {"node.json", [](Team) { return fixture(Fixture::Node); }},
      {"nexus.json", [](Team) { return fixture(Fixture::Nexus); }},
      {"bias.json", [](Team) { return fixture(Fixture::Bias); }},
      // Rune planes, by plane name.
      {"curse", [](Team t) { return rune_plane(5, t); }, kArrays},
      {"rexplo1", [](Team t) { return rune_plane(8, t); }, kArrays},
      {"rpain1", [](Team t) { return rune_plane(3, t); }, kArrays},
      {"rpain2", [](Team t) { return rune_plane(4, t); }, kArrays},
      {"rpain3", [](Team t) { return rune_plane(6, t); }, kArrays},
      {"rbleed1", [](Team t) { return rune_plane(7, t); }, kArrays},
      {"rburn1", [](Team t) { return rune_plane(9, t); }, kArrays},
      {"rhalt1", [](Team t) { return rune_plane(10, t); }, kArrays},
      {"rtwirl1", [](Team t) { return rune_plane(12, t); }, kArrays},
      {"rfatig1", [](Team t) { return rune_plane(11, t); }, kArrays},
      {"rpara2", [](Team t) { return rune_plane(2, t); }, kArrays},
  };
  return rows;
}

namespace {

// TextureEntry holds a pointer to a function without parameters, while glyph_sprite needs a
// number. Making the number a template argument gives each glyph its own function that fits the
// pointer.
template <std::uint32_t Points>
gen_art::Image glyph() {
  return glyph_sprite(Points);
}

}  // namespace

// Unlike the effects, these are not driven by the library's tables: render_all draws every row.
// The glow, streak and spark sprites are listed a second time under candidates/, which gives a
// separate file of the same drawing. The glyphs run from 2 to 12, the same range of numbers the
// catalogue passes to rune_plane.
const std::vector<TextureEntry>& textures() {
  static const std::vector<TextureEntry> images = {
      {"glow.png", glow_sprite},
      {"ring.png", ring_sprite},
      {"streak.png", streak_sprite},
      {"spark.png", spark_sprite},
      {"glyph2.png", glyph<2>},
      {"glyph3.png", glyph<3>},
      {"glyph4.png", glyph<4>},
      {"glyph5.png", glyph<5>},
      {"glyph6.png", glyph<6>},
      {"glyph7.png", glyph<7>},
      {"glyph8.png", glyph<8>},
      {"glyph9.png", glyph<9>},
      {"glyph10.png", glyph<10>},
      {"glyph11.png", glyph<11>},
      {"glyph12.png", glyph<12>},
      {"eheat.png", heat_shield},
      {"elight.png", light_shield},
      {"ecold.png", cold_shield},
      {"bleed.png", bleed_texture},
      {"candidates/glow.png", glow_sprite},
      {"candidates/streak.png", streak_sprite},
      {"candidates/spark.png", spark_sprite},
      {"candidates/wound.png", wound_texture},
      {"candidates/wind_splash.png", wind_splash_texture},
      {"candidates/wind_streak.png", wind_streak_texture},
  };
  return images;
}

namespace {

// "effects/x.json#t.png" -> "x.json".
std::string below_effects(std::string_view path) {
  // Without a '#', find returns npos and substr keeps the whole path, so paths with and without a
  // texture suffix both pass through here.
  path = path.substr(0, path.find('#'));
  constexpr std::string_view kEffects = "effects/";
  // A path that does not start with the folder is kept unchanged, so calling this on an already
  // shortened path does no harm.
  if (path.starts_with(kEffects)) path.remove_prefix(kEffects.size());
  return std::string(path);
}

}  // namespace

// Two sources feed one list: the table paths, expanded by team, and then each rune plane combined
// with each plane variant. Both go through add, so a path named twice yields one file.
std::vector<EffectFileSpec> effect_files() {
  std::vector<EffectFileSpec> out;
  std::set<std::string> seen;
  const auto add = [&](std::string path, format::EffectRole role, Team team, std::string pattern) {
    // The first mention of a path wins, and a later one is dropped together with its role, team
    // and pattern. insert has to copy the path, because the same string is moved into the list
    // right after.
    if (seen.insert(path).second) out.push_back({std::move(path), role, team, std::move(pattern)});
  };
  // The expanded path names the file, but the pattern is taken from the unexpanded t.path, since
  // the catalogue's keys still contain "{team}".
  for (const nif_effect::TablePath& t : nif_effect::table_paths())
    for (const auto& [path, team] : nif_effect::team_paths(t.path)) add(below_effects(*path), t.role, team, below_effects(t.path));
  // Rune planes use the bare plane name as their pattern, such as "curse", so all variants of a
  // plane share one catalogue row and differ in path and team. They are always listed with the
  // Death role.
  for (const nif_effect::RunePlaneRow& row : nif_effect::rune_planes())
    for (const nif_effect::PlaneVariant& v : nif_effect::plane_variants())
      add(below_effects(nif_effect::rune_plane_path(row.plane, v.suffix)), format::EffectRole::Death, v.team,
          std::string(row.plane));
  return out;
}

// A linear search where the first matching row wins, so a second row with the same pattern would
// never be reached. The pointer refers to the static table and must not be freed.
const EffectEntry* entry_for(const EffectFileSpec& file) {
  for (const EffectEntry& e : catalogue())
    if (e.pattern == file.pattern) return &e;
  return nullptr;
}

namespace {

// A pattern needs to pass two tests to get a placement: it must be in the list below, and some
// projectile row must name it as its death effect. All other patterns get none.
std::optional<format::ChildPlacement> child_placement(std::string_view pattern) {
  // The death effects placed by their own child placement: the morph cues whose placement the morph
  // review checks, and the team deaths, which show only with one.
  constexpr std::array<std::string_view, 7> kPlaced = {
      "candidates/wndring.json",    "candidates/fx080_wound1h.json", "candidates/fx082_wndspls2.json",
      "candidates/fx078_wndsplsh.json", "fx257_wephit0_{team}.json", "fx259_wephit_{team}.json",
      "fx258_wephit2_{team}.json"};
  // Tested first, so that other death effects get no placement even though a projectile row names
  // them.
  if (std::find(kPlaced.begin(), kPlaced.end(), pattern) == kPlaced.end()) return std::nullopt;
  const auto rows = nif_effect::projectile_effects();
  // The spell number is the row's index plus one, so a match at index 4 gives source_spell 5. When
  // several projectiles share a death effect, the first of them supplies the number. The order of
  // the library's rows therefore matters to the output.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].death && below_effects(*rows[i].death) == pattern)
      // At the projectile's end, 5/32 back along its heading, like every other death effect.
      return format::ChildPlacement{.source_spell = static_cast<std::uint16_t>(i + 1),
                                    .source_type = 1,
                                    .coordinate_policy = "continuous_sim_base",
                                    .cast_distance = -5.0f,
                                    .num_projectiles = 1};
  // Reached when a listed pattern is no projectile's death effect; the file is then written
  // without a placement.
  return std::nullopt;
}

}  // namespace

// The record depends on the pattern and the team alone; the path and role of the file play no part
// in it.
format::EffectFile build(const EffectFileSpec& file) {
  const EffectEntry* entry = entry_for(file);
  // Tested before the row is used below. The message names the pattern, which is what a new
  // catalogue row has to match.
  ENGINE_CHECK(entry, fmt::format("the effect catalogue has no row for {}", file.pattern));
  format::EffectFile out = entry->build(file.team);
  // Assigned for every file, so a placement set by the row's own builder would be replaced, by
  // nothing when the pattern has none.
  out.child_placement = child_placement(file.pattern);
  return out;
}

// Needs no output folder, as the result stays in memory. The map sorts by path, so the order of
// effect_files does not carry over to the order in which files are written.
std::map<std::string, std::vector<std::uint8_t>> render_all() {
  std::map<std::string, std::vector<std::uint8_t>> out;
  for (const EffectFileSpec& f : effect_files()) {
    // The record does not say how it is to be laid out, so the form is read from the catalogue
    // row.
    core::json::Value doc = to_json(build(f), entry_for(f)->form);
    // Each file names the authored scene it stands in for, as a converted effect does; the reader
    // skips the key, the particle review digests the scene by it.
    doc["source"] = std::filesystem::path(f.path).stem().string() + ".nif";
    // The source set above keeps neither folder nor extension of the path:
    // candidates/lsribolt.json names lsribolt.nif.
    const std::string text = core::json::write(doc) + "\n";
    out[f.path] = std::vector<std::uint8_t>(text.begin(), text.end());
  }
  // Assigning by key means a texture with the same path as an earlier entry would replace it, so
  // paths have to stay distinct across both tables.
  for (const TextureEntry& t : textures()) out[std::string(t.path)] = gen_art::encode_png(t.draw());
  return out;
}

// All bytes are made before the first file is touched, so a failed check in build leaves the
// folder as it was. A failed write ends the loop at once, and files written before it stay in
// place.
engine::Result<std::size_t> write_all(const std::filesystem::path& effects_root) {
  const auto files = render_all();
  for (const auto& [path, bytes] : files) {
    const std::filesystem::path target = effects_root / path;
    std::error_code ec;
    // Repeated for each file because paths can hold a subfolder such as candidates/. The call
    // returns false for a folder that already exists, so success is judged by the error code and
    // not by the return value.
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return engine::Error{"cannot make the folder " + target.parent_path().string() + ": " + ec.message()};
    if (auto written = engine::write_file_atomically(target, bytes); !written) return written.error();
  }
  // Counts effects and textures together.
  return files.size();
}

}  // namespace brindlemar::tools::gen_effects
