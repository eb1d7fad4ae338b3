/*
 * Refreshes each book before it picks a bot's lead spell, so the spell put in hand comes from the
 * book of the current class and level in the same pass.
 */
#include "client/match/spellbook_sync.hpp"

#include <spdlog/spdlog.h>

#include "data/spellbook.hpp"

namespace brindlemar::client {

void sync_spellbook(engine::ecs::Res<LoadedContent> content, SpellbookOwners owners) {
  const auto& classes = content->content.classes;
  for (auto o : owners) {
    if (o.class_kind.is_changed() || o.level.is_changed()) {
      sim::SpellBook fresh = data::spellbook_for(classes, *o.class_kind, o.level->value);
      // A change mark that yields the same spells neither replaces the book nor logs.
      if (fresh != o.book.read()) {
        spdlog::info("spellbook: level {} refreshes {} authored slots", o.level->value, fresh.spells.size());
        o.book = std::move(fresh);
      }
    }
    if (!o.bot || o.casting || !o.equipped || !o.intent) continue;
    const std::size_t slot = data::bot_lead_slot(classes, *o.class_kind, o.level->value);
    // A slot past the end of the book leaves spell and intent as they were.
    if (slot >= o.book.read().spells.size()) continue;
    o.equipped.set_if_neq(o.book.read().spells[slot]);
    if (o.intent.read().slot != slot) o.intent->slot = static_cast<std::uint8_t>(slot);
  }
}

}  // namespace brindlemar::client
