// The authored look table: its shape, the rows that share a look, and the values other visuals rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/effects/vfx/spell_looks.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::render::Color;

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
  const auto bits = [](const SpellLook& l) {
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
  return bits(x) == bits(y);
}

TEST(SpellLooks, NamesAreUniqueAndTheClassDefaultsNameTheirRows) {
  std::set<std::string_view> names;
  for (const SpellLook& look : SPELL_LOOKS) EXPECT_TRUE(names.insert(look.name).second) << look.name;
  EXPECT_EQ(names.size(), kSpellLookCount);
  struct Case {
    sim::ClassKind class_kind;
    std::string_view name;
  };
  for (const Case& c : {Case{sim::ClassKind::Wizard, "firebolt"}, Case{sim::ClassKind::Psionic, "mind_lance"},
                        Case{sim::ClassKind::Eldritch, "void_bolt"}, Case{sim::ClassKind::Healer, "smite"}})
    EXPECT_EQ(SPELL_LOOKS[class_default_look(c.class_kind)].name, c.name);
}

TEST(SpellLooks, RowsAreFoundByTheExactId) {
  EXPECT_EQ(look_index_of("firebolt"), 0u);
  EXPECT_EQ(look_index_of("smite"), 18u);
  EXPECT_EQ(look_index_of("dismiss_wall"), 105u);
  for (std::string_view other : {"Firebolt", "firebolt ", "fire", ""}) EXPECT_FALSE(look_index_of(other)) << other;
}

TEST(SpellLooks, SharedRowsDifferOnlyInScaleAndTheRestAreDistinct) {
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
  std::map<std::string_view, std::size_t> group_of;
  for (std::size_t g = 0; g < shared.size(); ++g)
    for (std::string_view n : shared[g]) group_of[n] = g;
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < kSpellLookCount; ++i) {
    bool first = true;
    for (std::size_t j = 0; j < i; ++j) {
      const SpellLook& a = SPELL_LOOKS[i];
      const SpellLook& b = SPELL_LOOKS[j];
      const bool together = group_of.contains(a.name) && group_of.contains(b.name) &&
                            group_of[a.name] == group_of[b.name];
      EXPECT_EQ(same_look(a, b), together) << a.name << " and " << b.name;
      if (together) first = false;
    }
    distinct += first;
  }
  EXPECT_EQ(distinct, 71u);
}

TEST(SpellLooks, TrailStylesSparksAndDarkBodiesAreWhereTheTableHasThem) {
  std::map<std::uint32_t, int> styles;
  for (const SpellLook& look : SPELL_LOOKS) ++styles[look.trail_style];
  EXPECT_EQ(styles, (std::map<std::uint32_t, int>{{1, 48}, {2, 11}, {3, 40}, {4, 7}}));

  struct Sparks {
    std::string_view name;
    std::uint32_t count;
    float radius, orbit_speed, size;
  };
  const std::vector<Sparks> sparks = {{"flame_nova", 3, 0.55f, 7, 0.16f},    {"synaptic_burst", 4, 0.42f, 11, 0.1f},
                                      {"curse", 3, 0.5f, 4, 0.13f},          {"utter_void", 3, 0.7f, 5, 0.15f},
                                      {"mend", 2, 0.35f, 3, 0.08f},          {"bulwark", 4, 0.5f, 2.5f, 0.1f},
                                      {"circle_of_mercy", 5, 0.65f, 3.5f, 0.12f}};
  for (const SpellLook& look : SPELL_LOOKS) {
    const auto it = std::find_if(sparks.begin(), sparks.end(), [&](const Sparks& s) { return s.name == look.name; });
    const Sparks want = it != sparks.end() ? *it : Sparks{look.name, 0, 0, 0, 0};
    EXPECT_EQ(look.spark_count, want.count) << look.name;
    EXPECT_EQ(look.spark_radius, want.radius) << look.name;
    EXPECT_EQ(look.spark_orbit_speed, want.orbit_speed) << look.name;
    EXPECT_EQ(look.spark_size, want.size) << look.name;
    if (look.dark) {
      EXPECT_EQ(look.dark_colour.space, Color::Space::Srgba) << look.name;
      EXPECT_LE(std::max({look.dark_colour.r, look.dark_colour.g, look.dark_colour.b}), 0.06f) << look.name;
    } else {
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
  for (const Case& c : {Case{"firebolt", 110000}, Case{"ward", 45000}, Case{"void_bolt", 90000},
                        Case{"heal_i", 120000}, Case{"ice_shards_i", 110000}, Case{"arcane_star", 90000},
                        Case{"arcane_greataxe", 90000}, Case{"flame_nova", 220000}, Case{"synaptic_burst", 150000},
                        Case{"utter_void", 150000}, Case{"bulwark", 60000}, Case{"mind_lance", 110000},
                        Case{"umbral_shell", 110000}})
    EXPECT_EQ(named(c.name).bolt_light_intensity, c.intensity) << c.name;
}

TEST(SpellLooks, FullySpecifiedRowsKeepTheirValues) {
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
  EXPECT_EQ(ice.impact_colour, fire.impact_colour);
  const SpellLook& heal = named("heal_i");
  EXPECT_EQ(heal.light_colour, Color::srgba(0.2f, 1, 0.5f, 1));
  EXPECT_EQ(heal.impact_speed.min, 3.0f);
  EXPECT_EQ(heal.impact_speed.max, 8.0f);
  EXPECT_EQ(heal.impact_gravity, 6.0f);
  const SpellLook& star = named("arcane_star");
  EXPECT_TRUE(star.dark);
  EXPECT_EQ(star.family, SpellFamily::Physical);
  EXPECT_EQ(star.bolt_core_width, 1.5f);
  EXPECT_EQ(named("ward").bolt_core_width, 1.05f);
  EXPECT_EQ(named("void_bolt").trail_rate, 46.0f);
}

}  // namespace
}  // namespace brindlemar::client::vfx
