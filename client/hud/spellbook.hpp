/*
 * Declares the spellbook's page size, key labels and header text, the rows its queries yield, and
 * the system that uses them. In each row, Fields lists the components in the order of the members
 * below it. A reference there is required for an entity to match, while a pointer is optional and
 * must be tested before use. Components that may be written arrive as Mut.
 */
#pragma once
// The spellbook panel: one page of twelve of the class's spells with their keys, the selected one
// marked. Entries are spawned only when the class or the page changes; otherwise only recoloured.
#include <array>
#include <optional>
#include <string_view>

#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/hud/components.hpp"
#include "client/camera/intents.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client::hud {

// Must equal the number of key labels, because an entry's position within its page indexes them
// directly.
inline constexpr std::size_t kSpellsPerPage = 12;
// Follows the number row of the keyboard, so position 9 is "0" and position 11 is "=".
inline constexpr std::array<std::string_view, 12> kKeyLabels = {"1", "2", "3", "4", "5", "6",
                                                                "7", "8", "9", "0", "-", "="};

// "Spellbook {page}/{pages} | Lv {level}" for a class of `spells` spells.
std::string spellbook_header(std::size_t spells, std::size_t selected, int level);

// `list` records the class and page that the current entries were built for; `children` is null
// when the list has none.
struct SpellbookListRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, SpellbookList&, const engine::ecs::Children*>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<SpellbookList> list;
  const engine::ecs::Children* children;
};
struct SpellbookTagNode {
  using Fields = engine::ecs::Fields<const SpellbookTag&, engine::ui::Node&>;
  const SpellbookTag& tag;
  engine::ecs::Mut<engine::ui::Node> node;
};
struct SpellbookMarkerRow {
  using Fields = engine::ecs::Fields<const SpellbookMarker&, engine::scene::Visibility&>;
  const SpellbookMarker& marker;
  engine::ecs::Mut<engine::scene::Visibility> visibility;
};
// One row type serves names, keys and tags: the query's filter ensures that at least one of the
// three pointers is set. `visibility` is empty on an entity without that component.
struct SpellbookTextRow {
  using Fields = engine::ecs::Fields<const SpellbookName*, const SpellbookKey*, const SpellbookTag*,
                                     engine::ui::TextColor&, engine::scene::Visibility*>;
  const SpellbookName* name;
  const SpellbookKey* key;
  const SpellbookTag* tag;
  engine::ecs::Mut<engine::ui::TextColor> color;
  engine::ecs::Mut<engine::scene::Visibility> visibility;
};
// Both components are required, so a local player that lacks either counts as no owner and the
// header shows "--".
struct LocalBookOwner {
  using Fields = engine::ecs::Fields<const sim::ClassKind&, const sim::Level&>;
  const sim::ClassKind& class_kind;
  const sim::Level& level;
};

// The owner, list and header are each fetched as a single match. Without a header or a list, that
// part is skipped and the rest still runs.
void update_spellbook(engine::ecs::Commands commands, engine::ecs::Res<LoadedContent> content,
                      engine::ecs::Res<SelectedSpell> selected,
                      engine::ecs::Query<LocalBookOwner, engine::ecs::With<LocalPlayer>> local,
                      engine::ecs::Query<SpellbookListRow> list,
                      engine::ecs::Query<engine::ui::Text&, engine::ecs::With<SpellbookHeader>> header,
                      engine::ecs::Query<SpellbookTagNode> tags, engine::ecs::Query<SpellbookMarkerRow> markers,
                      engine::ecs::Query<SpellbookTextRow, engine::ecs::Or<engine::ecs::With<SpellbookName>,
                                                                           engine::ecs::With<SpellbookKey>,
                                                                           engine::ecs::With<SpellbookTag>>>
                          texts);

}  // namespace brindlemar::client::hud
