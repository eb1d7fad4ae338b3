// The authored look table: how a row becomes a look, its shape, the rows that share a look, and the
// values other visuals rely on.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/effects/vfx/look_kinds.hpp"
#include "client/effects/vfx/spell_looks.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::render::Color;

// The reference points into the table itself. An unknown name fails the expectation but falls back
// to row 0, so the test goes on without reading an empty index.
const SpellLook& named(std::string_view name) {
  const auto index = look_index_of(name);
  EXPECT_TRUE(index) << name;
  return SPELL_LOOKS[index.value_or(0)];
}

// Everything but the name and the two scales.
bool same_look(const SpellLook& a, const SpellLook& b) {
  SpellLook x = a;
  SpellLook y = b;
  x.name = y.name = "";
  x.cast_scale = y.cast_scale = 0;
  x.impact_scale = y.impact_scale = 0;
  // Flattens a look into one list of floats so two looks can be compared in a single step. The
  // name and the scales are left out of the list. A new field of SpellLook must be added here as
  // well, or rows that differ only in it would count as the same.
  const auto bits = [](const SpellLook& l) {
    // The colour space goes in ahead of the channels, so an sRGB and a linear colour with equal
    // numbers still compare as different.
    const auto c = [](const Color& k) { return std::vector<float>{static_cast<float>(static_cast<int>(k.space)), k.r, k.g, k.b, k.a}; };
    std::vector<float> v = {static_cast<float>(l.trail_style), l.trail_radius, static_cast<float>(l.particle_row), l.impact_speed.min,
                            l.impact_speed.max, l.impact_life.min, l.impact_life.max, l.bolt_core_width,
                            l.bolt_glow_width, l.bolt_core_length, l.bolt_glow_length, l.flicker_speed,
                            l.bolt_light_intensity, l.trail_rate, l.trail_size, l.trail_life, l.cast_light,
                            l.impact_gravity, l.beam_core_radius, l.beam_glow_radius, static_cast<float>(l.spark_count),
                            l.spark_radius, l.spark_orbit_speed, l.spark_size, static_cast<float>(l.dark), static_cast<float>(static_cast<int>(l.family))};
    for (const Color* k : {&l.core_emissive, &l.glow_colour, &l.cast_colour, &l.impact_colour, &l.burst_colour,
                           &l.fizzle_colour, &l.beam_core_colour, &l.beam_glow_colour, &l.dark_colour,
                           &l.bolt_light_colour, &l.light_colour})
      for (float f : c(*k)) v.push_back(f);
    return v;
  };
  // The comparison is exact with no tolerance, because the looks are table constants and rows that
  // share a look should hold identical values.
  return bits(x) == bits(y);
}

// A field a row names, on its way to the row's look: what the row gave, what the look holds, and what
// the look would hold had the field been dropped (its base's).
using Row = look_kinds::Like<look_kinds::kBolt>;
// The values are kept as text so that fields of different types fit in one array and a failure
// prints something readable.
struct Carried {
  std::string_view field;
  std::string named, held, base;
};
// One overload is needed for each type a field can have, as carry() picks it by the field's type.
// The plain float format writes the shortest text that reads back to the same float, so comparing
// texts is as strict as comparing values.
std::string shown(float v) { return fmt::format("{}", v); }
std::string shown(std::uint32_t v) { return fmt::format("{}", v); }
std::string shown(bool v) { return v ? "true" : "false"; }
std::string shown(std::string_view v) { return fmt::format("\"{}\"", v); }
std::string shown(SpellFamily v) { return std::string(name_of(v)); }
std::string shown(FloatRange v) { return fmt::format("{}..{}", v.min, v.max); }
// The prefix keeps the colour space in the text; without it, a copy that changed the space but
// kept the channels would pass.
std::string shown(const Color& c) {
  return fmt::format("{}({}, {}, {}, {})", c.space == Color::Space::Srgba ? "srgb" : "lin", c.r, c.g, c.b, c.a);
}
// T is deduced from both member pointers and from the value, so all three must agree exactly. That
// is why the cases below write 9u for the unsigned fields and wrap the name in a string_view.
template <typename T>
Carried carry(std::string_view field, T Row::*named, T SpellLook::*held, T value) {
  // A fresh row names nothing, so the one field set next is the only one that can move the look
  // away from its base.
  Row row;
  row.*named = value;
  // This implicit conversion from row to look is the code under test.
  const SpellLook look = row;
  return {field, shown(value), shown(look.*held), shown(look_kinds::kBolt.*held)};
}

// Every field a row can name, named alone: its look holds the row's value, not the base's, and not a
// neighbour's. A copy the conversion drops or crosses shows here whether or not a row names the field.
TEST(SpellLooks, EachFieldARowNamesReachesItsLook) {
  // The four channels differ, so a conversion that swapped two of them would show. The ranges
  // below use v and 2 x v for the same reason, to tell min from max.
  const Color c = look_kinds::lin(0.125f, 0.25f, 0.375f, 0.5f);
  // One number can serve all the float fields because each case names a single field. If the
  // conversion read a neighbour instead, the look would hold the base's value and not 0.375.
  constexpr float v = 0.375f;
  const Carried carried[] = {
      carry("name", &Row::name, &SpellLook::name, std::string_view("named")),
      carry("cast_scale", &Row::cast_scale, &SpellLook::cast_scale, v),
      carry("impact_scale", &Row::impact_scale, &SpellLook::impact_scale, v),
      carry("family", &Row::family, &SpellLook::family, SpellFamily::Void),
      carry("particle_row", &Row::particle_row, &SpellLook::particle_row, 9u),
      carry("dark", &Row::dark, &SpellLook::dark, true),
      carry("trail_style", &Row::trail_style, &SpellLook::trail_style, 9u),
      carry("core_emissive", &Row::core_emissive, &SpellLook::core_emissive, c),
      carry("glow_colour", &Row::glow_colour, &SpellLook::glow_colour, c),
      carry("dark_colour", &Row::dark_colour, &SpellLook::dark_colour, c),
      carry("cast_colour", &Row::cast_colour, &SpellLook::cast_colour, c),
      carry("impact_colour", &Row::impact_colour, &SpellLook::impact_colour, c),
      carry("burst_colour", &Row::burst_colour, &SpellLook::burst_colour, c),
      carry("fizzle_colour", &Row::fizzle_colour, &SpellLook::fizzle_colour, c),
      carry("beam_core_colour", &Row::beam_core_colour, &SpellLook::beam_core_colour, c),
      carry("beam_glow_colour", &Row::beam_glow_colour, &SpellLook::beam_glow_colour, c),
      carry("bolt_light_colour", &Row::bolt_light_colour, &SpellLook::bolt_light_colour, c),
      carry("light_colour", &Row::light_colour, &SpellLook::light_colour, c),
      carry("bolt_light_intensity", &Row::bolt_light_intensity, &SpellLook::bolt_light_intensity, v),
      carry("cast_light", &Row::cast_light, &SpellLook::cast_light, v),
      carry("bolt_core_width", &Row::bolt_core_width, &SpellLook::bolt_core_width, v),
      carry("bolt_glow_width", &Row::bolt_glow_width, &SpellLook::bolt_glow_width, v),
      carry("bolt_core_length", &Row::bolt_core_length, &SpellLook::bolt_core_length, v),
      carry("bolt_glow_length", &Row::bolt_glow_length, &SpellLook::bolt_glow_length, v),
      carry("flicker_speed", &Row::flicker_speed, &SpellLook::flicker_speed, v),
      carry("impact_speed", &Row::impact_speed, &SpellLook::impact_speed, FloatRange{v, 2 * v}),
      carry("impact_life", &Row::impact_life, &SpellLook::impact_life, FloatRange{v, 2 * v}),
      carry("impact_gravity", &Row::impact_gravity, &SpellLook::impact_gravity, v),
      carry("trail_rate", &Row::trail_rate, &SpellLook::trail_rate, v),
      carry("trail_size", &Row::trail_size, &SpellLook::trail_size, v),
      carry("trail_life", &Row::trail_life, &SpellLook::trail_life, v),
      carry("trail_radius", &Row::trail_radius, &SpellLook::trail_radius, v),
      carry("beam_core_radius", &Row::beam_core_radius, &SpellLook::beam_core_radius, v),
      carry("beam_glow_radius", &Row::beam_glow_radius, &SpellLook::beam_glow_radius, v),
      carry("spark_count", &Row::spark_count, &SpellLook::spark_count, 9u),
      carry("spark_radius", &Row::spark_radius, &SpellLook::spark_radius, v),
      carry("spark_orbit_speed", &Row::spark_orbit_speed, &SpellLook::spark_orbit_speed, v),
      carry("spark_size", &Row::spark_size, &SpellLook::spark_size, v),
  };
  for (const Carried& f : carried) {
    // If the value equalled the base's, a dropped copy would go unnoticed. The assertion therefore
    // stops the test, and a change to the base may mean choosing another value here.
    ASSERT_NE(f.named, f.base) << f.field << ": the case must name a value its base does not hold";
    EXPECT_EQ(f.held, f.named) << "the row's " << f.field << " did not reach its look";
  }
}

TEST(SpellLooks, NamesAreUniqueAndTheClassDefaultsNameTheirRows) {
  std::set<std::string_view> names;
  // insert() reports false in its second member when the name is already present, so a duplicate
  // is named at the row that repeats it.
  for (const SpellLook& look : SPELL_LOOKS) EXPECT_TRUE(names.insert(look.name).second) << look.name;
  EXPECT_EQ(names.size(), kSpellLookCount);
  struct Case {
    sim::ClassKind class_kind;
    std::string_view name;
  };
  // class_default_look gives an index into the table. Checking the name found there catches rows
  // that were moved without the defaults following.
  for (const Case& c : {Case{sim::ClassKind::Wizard, "firebolt"}, Case{sim::ClassKind::Psionic, "mind_lance"},
                        Case{sim::ClassKind::Eldritch, "void_bolt"}, Case{sim::ClassKind::Healer, "smite"}})
    EXPECT_EQ(SPELL_LOOKS[class_default_look(c.class_kind)].name, c.name);
}

TEST(SpellLooks, RowsAreFoundByTheExactId) {
  // These positions are pinned, so inserting or reordering rows fails here. Index 105 is the last
  // row of a table of 106.
  EXPECT_EQ(look_index_of("firebolt"), 0u);
  EXPECT_EQ(look_index_of("smite"), 18u);
  EXPECT_EQ(look_index_of("dismiss_wall"), 105u);
  // The lookup does no case folding, trimming or prefix matching, and an empty id finds nothing.
  for (std::string_view other : {"Firebolt", "firebolt ", "fire", ""}) EXPECT_FALSE(look_index_of(other)) << other;
}

TEST(SpellLooks, SharedRowsDifferOnlyInScaleAndTheRestAreDistinct) {
  // Each inner list is a group of rows that must match in everything but name and scales. A row in
  // no group must differ from every other row, so a new row that reuses a look has to be added to
  // a group here.
  const std::vector<std::vector<std::string_view>> shared = {
      {"firebolt", "fire_orb_i"},
      {"mind_lance", "psi_dart"},
      {"smite", "searing_light"},
      {"light_eruption_i", "light_eruption_ii", "flare", "lesser_sunfires", "sunfires", "sunfires_ii"},
      {"arcane_star", "arcane_axe", "arcane_hammer", "arcane_mace", "arcane_greataxe"},
      {"leaping_i", "jump"},
      {"resist_heat", "heat_shield", "heat_armor"},
      {"resist_cold", "cold_shield", "cold_armor"},
      {"resist_light", "light_shield", "light_armor"},
      {"bless_i", "bless_ii", "bless_iii"},
      {"prayer_i", "prayer_ii", "prayer_iii"},
      {"reflective_ice_i", "ice_axe"},
      {"minor_levitate", "levitate"},
      {"cramp", "lesser_bleeding", "minor_bleeding", "bleeding", "major_bleeding", "fracture", "lesser_paralyze"},
      {"blind_i", "blind_ii", "blind_iii"},
      {"photonic_burst", "photonic_burst_ii", "greater_photonic_burst"},
  };
  // Turns the lists around to give each name its group number, so the pair loop can tell quickly
  // whether two rows belong together.
  std::map<std::string_view, std::size_t> group_of;
  for (std::size_t g = 0; g < shared.size(); ++g)
    for (std::string_view n : shared[g]) group_of[n] = g;
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < kSpellLookCount; ++i) {
    bool first = true;
    // Each pair of rows is compared once, the later row against all earlier ones.
    for (std::size_t j = 0; j < i; ++j) {
      const SpellLook& a = SPELL_LOOKS[i];
      const SpellLook& b = SPELL_LOOKS[j];
      // Both names are checked with contains() before indexing. The index operator would insert a
      // missing name with group 0 and so make an ungrouped row a partner of firebolt.
      const bool together = group_of.contains(a.name) && group_of.contains(b.name) &&
                            group_of[a.name] == group_of[b.name];
      // The check works both ways: grouped rows that drift apart fail, and so do separate rows
      // that have become identical.
      EXPECT_EQ(same_look(a, b), together) << a.name << " and " << b.name;
      // An earlier partner means this look has been counted already, so only the first row of each
      // group adds to the total.
      if (together) first = false;
    }
    distinct += first;
  }
  // The 16 groups hold 51 names, so 35 rows repeat an earlier look, and 106 - 35 = 71.
  EXPECT_EQ(distinct, 71u);
}

TEST(SpellLooks, TrailStylesSparksAndDarkBodiesAreWhereTheTableHasThem) {
  std::map<std::uint32_t, int> styles;
  for (const SpellLook& look : SPELL_LOOKS) ++styles[look.trail_style];
  // The counts add up to the table's 106 rows. Whole maps are compared, so a row with a style
  // outside 1 to 4 also fails, as an extra key.
  EXPECT_EQ(styles, (std::map<std::uint32_t, int>{{1, 48}, {2, 11}, {3, 40}, {4, 7}}));

  struct Sparks {
    std::string_view name;
    std::uint32_t count;
    float radius, orbit_speed, size;
  };
  // This is the full list of rows with sparks. A row that gains them must be added here, because
  // the loop expects zero for each name it does not find.
  const std::vector<Sparks> sparks = {{"flame_nova", 3, 0.55f, 7, 0.16f},    {"synaptic_burst", 4, 0.42f, 11, 0.1f},
                                      {"curse", 3, 0.5f, 4, 0.13f},          {"utter_void", 3, 0.7f, 5, 0.15f},
                                      {"mend", 2, 0.35f, 3, 0.08f},          {"bulwark", 4, 0.5f, 2.5f, 0.1f},
                                      {"circle_of_mercy", 5, 0.65f, 3.5f, 0.12f}};
  for (const SpellLook& look : SPELL_LOOKS) {
    const auto it = std::find_if(sparks.begin(), sparks.end(), [&](const Sparks& s) { return s.name == look.name; });
    // An unlisted row must have all four spark values at zero, not just the count, so leftover
    // radii or speeds are caught as well.
    const Sparks want = it != sparks.end() ? *it : Sparks{look.name, 0, 0, 0, 0};
    EXPECT_EQ(look.spark_count, want.count) << look.name;
    EXPECT_EQ(look.spark_radius, want.radius) << look.name;
    EXPECT_EQ(look.spark_orbit_speed, want.orbit_speed) << look.name;
    EXPECT_EQ(look.spark_size, want.size) << look.name;
    if (look.dark) {
      EXPECT_EQ(look.dark_colour.space, Color::Space::Srgba) << look.name;
      // The largest channel decides, so a dark body has to be near black in red, green and blue
      // alike. The void_bolt colour checked after the loop peaks at 0.05, just within the limit.
      EXPECT_LE(std::max({look.dark_colour.r, look.dark_colour.g, look.dark_colour.b}), 0.06f) << look.name;
    } else {
      // Rows without a dark body must keep plain linear black, so a dark colour given without the
      // dark flag fails here.
      EXPECT_EQ(look.dark_colour, Color::linear_rgba(0, 0, 0, 1)) << look.name;
    }
  }
  EXPECT_EQ(named("void_bolt").dark_colour, Color::srgba(0.02f, 0, 0.05f, 1));
}

// The fully specified rows win over the projectile visuals' list of travelling light intensities;
// that list fills the other rows.
TEST(SpellLooks, TravellingLightIntensities) {
  struct Case {
    std::string_view name;
    float intensity;
  };
  // The intensities are whole numbers small enough for a float to hold exactly, so they are
  // compared without a tolerance.
  for (const Case& c : {Case{"firebolt", 110000}, Case{"ward", 45000}, Case{"void_bolt", 90000},
                        Case{"heal_i", 120000}, Case{"ice_shards_i", 110000}, Case{"arcane_star", 90000},
                        Case{"arcane_greataxe", 90000}, Case{"flame_nova", 220000}, Case{"synaptic_burst", 150000},
                        Case{"utter_void", 150000}, Case{"bulwark", 60000}, Case{"mind_lance", 110000},
                        Case{"umbral_shell", 110000}})
    EXPECT_EQ(named(c.name).bolt_light_intensity, c.intensity) << c.name;
}

TEST(SpellLooks, FullySpecifiedRowsKeepTheirValues) {
  // The shared-row test holds fire_orb_i to the same look, so changing one of these values in
  // firebolt alone breaks that test as well as this one.
  const SpellLook& fire = named("firebolt");
  EXPECT_EQ(fire.core_emissive, Color::linear_rgba(28, 11, 2.6f, 1));
  EXPECT_EQ(fire.cast_colour, Color::linear_rgba(6, 3.2f, 1, 0.85f));
  EXPECT_EQ(fire.impact_colour, Color::linear_rgba(7, 3.5f, 1.1f, 0.9f));
  EXPECT_EQ(fire.light_colour, Color::srgba(1, 0.72f, 0.35f, 1));
  EXPECT_EQ(fire.cast_light, 320000.0f);
  EXPECT_EQ(fire.trail_rate, 14.0f);
  const SpellLook& ice = named("ice_shards_i");
  EXPECT_EQ(ice.family, SpellFamily::WaterIce);
  EXPECT_EQ(ice.core_emissive, Color::linear_rgba(1.8f, 7.8f, 12, 1));
  // Only the core differs between the two here: the ice row has a blue core emissive but the same
  // impact colour as firebolt. A change to one row's impact colour must be made to the other or
  // this fails.
  EXPECT_EQ(ice.impact_colour, fire.impact_colour);
  const SpellLook& heal = named("heal_i");
  EXPECT_EQ(heal.light_colour, Color::srgba(0.2f, 1, 0.5f, 1));
  // Both ends of the range are checked, so a swapped or collapsed range of 3 to 8 would show.
  EXPECT_EQ(heal.impact_speed.min, 3.0f);
  EXPECT_EQ(heal.impact_speed.max, 8.0f);
  EXPECT_EQ(heal.impact_gravity, 6.0f);
  const SpellLook& star = named("arcane_star");
  // Being dark, this row also falls under the near-black rule in the sparks and dark bodies test.
  // Its look is shared with the other four arcane weapons, so these values hold for them too.
  EXPECT_TRUE(star.dark);
  EXPECT_EQ(star.family, SpellFamily::Physical);
  EXPECT_EQ(star.bolt_core_width, 1.5f);
  EXPECT_EQ(named("ward").bolt_core_width, 1.05f);
  EXPECT_EQ(named("void_bolt").trail_rate, 46.0f);
}

}  // namespace
}  // namespace brindlemar::client::vfx
