// A developer run's art in place of a slot's: which casts, hits and projectiles draw its look, and the
// bolt materials of its row.
#include "client/effects/vfx/overrides.hpp"

#include <gtest/gtest.h>

#include "client/effects/vfx/spell_looks.hpp"

namespace brindlemar::client::vfx {
namespace {

// Checks which look is drawn by comparing addresses: either the copy held by the override or the
// shared table row from spell_look. The fixture holds one override, for the Wizard's slot 3 on the
// firebolt row, and slot_look, visual_look and row_look are each asked about it. They must
// therefore return references into f.art or the table, not to copies.
struct Fixture {
  std::uint32_t row = *look_index_of("firebolt");
  std::uint32_t other = *look_index_of("ice_shards_i");
  ArtOverrides art;
  Fixture() {
    // The override starts as a copy of the table row with one colour changed, so a look with
    // nearly equal values still has an address of its own.
    SpellLook look = spell_look(row);
    look.core_emissive = engine::render::Color::linear_rgba(9, 9, 9, 1);
    art.art.push_back(ArtOverride{.class_kind = sim::ClassKind::Wizard, .slot = 3, .look_row = row, .look = look});
  }
  const SpellLook& drawn() const { return *art.art.front().look; }
};

TEST(ArtOverrides, ACastOrHitDrawsTheOverridesLookOnlyOnItsClassSlotAndRow) {
  const Fixture f;
  struct Case {
    const char* what;
    std::uint32_t index;
    sim::ClassKind class_kind;
    std::uint8_t slot;
    bool overridden;
  };
  const Case cases[] = {
      {"its slot and row", f.row, sim::ClassKind::Wizard, 3, true},
      {"another slot", f.row, sim::ClassKind::Wizard, 2, false},
      {"another class", f.row, sim::ClassKind::Psionic, 3, false},
      {"another row on its slot", f.other, sim::ClassKind::Wizard, 3, false},
  };
  for (const Case& c : cases) {
    const SpellLook& got = slot_look(c.index, c.class_kind, c.slot, &f.art);
    EXPECT_EQ(&got, c.overridden ? &f.drawn() : &spell_look(c.index)) << c.what;
  }
  // Without any overrides the same request falls back to the table.
  EXPECT_EQ(&slot_look(f.row, sim::ClassKind::Wizard, 3, nullptr), &spell_look(f.row));
}

TEST(ArtOverrides, AProjectileFliesTheLookWhenItShowsTheRowByItsOwnModel) {
  const Fixture f;
  EXPECT_EQ(&visual_look(ProjectileVisual{std::string("firebolt"), f.row}, &f.art), &f.drawn());
  // The row is the overridden one, but no model name means that the look is borrowed, so the
  // table's look stays.
  EXPECT_EQ(&visual_look(ProjectileVisual{std::nullopt, f.row}, &f.art), &spell_look(f.row));
  EXPECT_EQ(&visual_look(ProjectileVisual{std::string("ice_shards_i"), f.other}, &f.art), &spell_look(f.other));
  EXPECT_EQ(&visual_look(ProjectileVisual{std::string("firebolt"), f.row}, nullptr), &spell_look(f.row));
}

TEST(ArtOverrides, OnlyTheOverriddenRowGetsTheLooksBoltMaterials) {
  const Fixture f;
  // This lookup gets neither class nor slot, so the row alone decides.
  EXPECT_EQ(&row_look(f.row, f.art.art), &f.drawn());
  EXPECT_EQ(&row_look(f.other, f.art.art), &spell_look(f.other));
  EXPECT_EQ(&row_look(f.row, {}), &spell_look(f.row));
}

}  // namespace
}  // namespace brindlemar::client::vfx
