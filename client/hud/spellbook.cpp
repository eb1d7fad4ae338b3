/*
 * Turns the local player's class, level and selected slot into the spellbook's header and entries.
 * update_spellbook drives it all: without a local player it empties the list, on a new class or
 * page it respawns the entries through spawn_entry, and otherwise it adjusts the nodes already
 * there. Both routes take colours and visibility from the same small functions, so a new entry and
 * an updated one look alike. Each node carries its slot, unlock level or availability as a
 * component, so the update needs no second look at the spell definitions.
 */
#include "client/hud/spellbook.hpp"

#include <fmt/format.h>

#include <numbers>

#include "client/hud/style.hpp"
#include "client/hud/write.hpp"
#include "engine/ui/interaction.hpp"

namespace brindlemar::client::hud {

using namespace engine;
namespace eui = engine::ui;
using eui::percent;
using eui::px;

// Pages are rounded up and are at least 1: 13 spells give (13 + 11) / 12 = 2, and none give 1. The
// selected slot counts from 0, so slot 12 is on page 2.
std::string spellbook_header(std::size_t spells, std::size_t selected, int level) {
  const std::size_t pages = std::max<std::size_t>((spells + kSpellsPerPage - 1) / kSpellsPerPage, 1);
  return fmt::format("Spellbook {}/{} | Lv {}", selected / kSpellsPerPage + 1, pages, level);
}

namespace {

constexpr float kDim = 0.55f;

// The order of the tests matters: an unavailable spell stays dim grey even when selected, while a
// selected spell that is still locked is drawn in full amber, not dimmed.
Color name_colour(const SpellbookName& n, std::size_t selected, int level) {
  if (!n.available) return style::with_alpha(style::kGrey, kDim);
  const bool chosen = n.slot == selected;
  const Color base = chosen ? style::kAmber : style::kGrey;
  return style::with_alpha(base, level < n.unlock_level && !chosen ? kDim : 1.0f);
}
bool key_lit(const SpellbookKey& k, int level) { return k.available && level >= k.unlock_level; }
Color key_colour(const SpellbookKey& k, int level) { return style::with_alpha(style::kGrey, key_lit(k, level) ? 0.7f : 0.0f); }
// Only a level-gated tag can be locked. The "Unavailable" tag isn't gated, so it keeps the dim
// grey at any level.
bool tag_locked(const SpellbookTag& t, int level) { return t.level_gated && level < t.unlock_level; }
Color tag_colour(const SpellbookTag& t, int level) {
  return tag_locked(t, level) ? style::kLockedBrown : style::with_alpha(style::kGrey, kDim);
}
// A gated tag goes away once its level is reached: with unlock level 5 it shows at level 4 and is
// gone at 5. An ungated one always shows.
bool tag_displayed(const SpellbookTag& t, int level) { return !t.level_gated || level < t.unlock_level; }
bool marker_shown(const SpellbookMarker& m, std::size_t selected) { return m.available && m.slot == selected; }
scene::Visibility shown(bool on) { return on ? scene::Visibility::Inherited : scene::Visibility::Hidden; }
// A key drawn clear is hidden too: every text's shadow would still draw it as a dark mark.
scene::Visibility key_shown(const SpellbookKey& k, int level) { return shown(key_lit(k, level)); }

// `slot` is the index among all the class's spells and is compared with the selection; `position`
// is the index within the page and picks the key label, so it must stay below 12.
void spawn_entry(ecs::ChildSpawner& grid, const data::SpellDef& spell, std::uint32_t slot, std::size_t position,
                 std::size_t selected, int level) {
  const bool available = spell.is_available();
  const std::uint8_t unlock = spell.unlock_level;
  const SpellbookName name{slot, unlock, available};
  const SpellbookKey key{available, unlock};
  const SpellbookMarker marker{slot, available};
  eui::Node row;
  // A flex item won't normally shrink below its content's width; a minimum of 0 here and on the
  // inner nodes lets long names wrap instead of pushing the row wider.
  row.min_width = px(0);
  row.align_items = eui::AlignItems::Center;
  row.justify_content = eui::JustifyContent::SpaceBetween;
  row.column_gap = px(8);
  eui::Node left;
  left.min_width = px(0);
  left.flex_grow = 1.0f;
  left.align_items = eui::AlignItems::Center;
  left.column_gap = px(4);
  eui::Node diamond;
  diamond.width = px(7);
  diamond.height = px(7);
  const eui::TextFont font{.font_size = 13.0f};
  const eui::TextLayout wrap{.justify = eui::Justify::Left, .linebreak = eui::LineBreak::WordBoundary};
  grid.spawn(row).with_children([&](ecs::ChildSpawner& r) {
    r.spawn(left).with_children([&](ecs::ChildSpawner& l) {
      // A square turned by 45 degrees makes the diamond. It is spawned for every entry, hidden
      // unless selected, because a change of selection within a page only flips visibility.
      l.spawn(marker, diamond, eui::BackgroundColor{style::kAmber},
              eui::UiTransform::from_rotation(eui::Rot2::radians(std::numbers::pi_v<float> / 4.0f)),
              shown(marker_shown(marker, selected)));
      l.spawn(key, eui::Text{std::string(kKeyLabels[position])}, font, eui::TextColor{key_colour(key, level)},
              key_shown(key, level));
      if (available) {
        l.spawn(name, eui::Text{spell.name}, font, wrap, eui::TextColor{name_colour(name, selected, level)});
      } else {
        // An unavailable spell has its tag under the name, so the two share a column that takes
        // the row's remaining width.
        eui::Node column;
        column.min_width = px(0);
        column.flex_grow = 1.0f;
        column.flex_basis = px(0);
        column.flex_direction = eui::FlexDirection::Column;
        column.align_items = eui::AlignItems::Start;
        eui::Node full;
        full.width = percent(100);
        const SpellbookTag tag{false, unlock};
        l.spawn(column).with_children([&](ecs::ChildSpawner& c) {
          c.spawn(name, full, eui::Text{spell.name}, font, wrap, eui::TextColor{name_colour(name, selected, level)});
          c.spawn(tag, eui::Node{}, eui::Text{"Unavailable"}, font, eui::TextColor{tag_colour(tag, level)});
        });
      }
    });
    if (available) {
      const SpellbookTag tag{true, unlock};
      eui::Node box;
      box.flex_shrink = 0.0f;
      // The tag is spawned even when not displayed, since the update pass changes only its display
      // and never adds nodes. Display::None also takes it out of the layout, so the name gets its
      // space.
      box.display = tag_displayed(tag, level) ? eui::Display::Flex : eui::Display::None;
      r.spawn(tag, box, eui::Text{fmt::format("Lv {}", unlock)}, font, eui::TextColor{tag_colour(tag, level)});
    }
  });
}

}  // namespace

void update_spellbook(ecs::Commands commands, ecs::Res<LoadedContent> content, ecs::Res<SelectedSpell> selected,
                      ecs::Query<LocalBookOwner, ecs::With<LocalPlayer>> local, ecs::Query<SpellbookListRow> list,
                      ecs::Query<eui::Text&, ecs::With<SpellbookHeader>> header, ecs::Query<SpellbookTagNode> tags,
                      ecs::Query<SpellbookMarkerRow> markers,
                      ecs::Query<SpellbookTextRow,
                                 ecs::Or<ecs::With<SpellbookName>, ecs::With<SpellbookKey>, ecs::With<SpellbookTag>>>
                          texts) {
  const auto clear = [&](SpellbookListRow& row) {
    if (row.children)
      for (ecs::Entity child : *row.children) commands.entity(child).despawn();
  };
  auto owner = local.single();
  auto head = header.single();
  auto grid = list.single();
  if (!owner) {
    // Resetting the list to its default makes the next owner's class differ from the stored one,
    // which forces a rebuild. It also keeps this branch from clearing again on later runs.
    if (grid && grid->list.read().class_kind) {
      clear(*grid);
      grid->list.set_if_neq(SpellbookList{});
    }
    if (head) write_text(head, "Spellbook | --");
    return;
  }
  const std::size_t i = selected->value;
  const int level = owner->level.value;
  const data::ClassDef* cls = content->content.find_class(owner->class_kind);
  if (head) write_text(head, spellbook_header(cls ? cls->spells.size() : 0, i, level));
  if (!grid) return;

  const auto page = static_cast<std::uint32_t>(i / kSpellsPerPage);
  const SpellbookList& built = grid->list.read();
  // An unknown class is stored as well, before the return below, so its list is emptied once and
  // not on every run.
  if (built.class_kind != owner->class_kind || built.page != page) {
    grid->list.set_if_neq(SpellbookList{page, owner->class_kind});
    clear(*grid);
    if (!cls) return;
    ecs::ChildSpawner spawner(commands, grid->entity);
    const std::size_t first = std::size_t{page} * kSpellsPerPage;
    // With slot 14 selected the page is 1 and covers slots 12 to 23, cut off at the class's last
    // spell. A page past the end gives an empty loop.
    const std::size_t last = std::min(first + kSpellsPerPage, cls->spells.size());
    for (std::size_t s = first; s < last; ++s) {
      const data::SpellDef& spell = cls->spells[s];
      // A skipped alias still uses up its position, so the spells after it keep the keys that
      // match their slots.
      if (spell.availability.is(data::SpellAvailability::Kind::RetiredClassAlias)) continue;
      spawn_entry(spawner, spell, static_cast<std::uint32_t>(s), s - first, i, level);
    }
    // The new entries were spawned with the current selection and level, so they don't need the
    // pass below.
    return;
  }

  for (SpellbookTagNode t : tags)
    write_display(t.node, tag_displayed(t.tag, level) ? eui::Display::Flex : eui::Display::None);
  for (SpellbookMarkerRow m : markers) m.visibility.set_if_neq(shown(marker_shown(m.marker, i)));
  // The header's text carries none of the three markers, so the filter leaves it out. Only keys
  // have their visibility changed here.
  for (SpellbookTextRow t : texts) {
    if (t.name) write_color(t.color, name_colour(*t.name, i, level));
    else if (t.key) {
      write_color(t.color, key_colour(*t.key, level));
      if (t.visibility) t.visibility.set_if_neq(key_shown(*t.key, level));
    }
    else if (t.tag) write_color(t.color, tag_colour(*t.tag, level));
  }
}

}  // namespace brindlemar::client::hud
