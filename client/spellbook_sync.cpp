/*
 * Rebuilds the spellbook of owners whose class or level changed, then lines up the equipped spell
 * and intended slot of bots that are not casting. The book comes first because the lead slot
 * indexes it.
 */
#include "client/spellbook_sync.hpp"

#include <spdlog/spdlog.h>

#include "data/spellbook.hpp"

namespace brindlemar::client {

void sync_spellbook(engine::ecs::Res<LoadedContent> content, SpellbookOwners owners) {
  const auto& classes = content->content.classes;
  for (auto [class_kind, level, book, bot, casting, equipped, intent] : owners) {
    if (class_kind.is_changed() || level.is_changed()) {
      sim::SpellBook fresh = data::spellbook_for(classes, *class_kind, level->value);
      if (fresh != book.read()) {
        spdlog::info("spellbook: level {} refreshes {} authored slots", level->value, fresh.spells.size());
        book = std::move(fresh);
      }
    }
    if (!bot || casting || !equipped || !intent) continue;
    const std::size_t slot = data::bot_lead_slot(classes, *class_kind, level->value);
    // A lead slot beyond the end of the book leaves the bot's choice as it was.
    if (slot >= book.read().spells.size()) continue;
    equipped.set_if_neq(book.read().spells[slot]);
    if (intent.read().slot != slot) intent->slot = static_cast<std::uint8_t>(slot);
  }
}

}  // namespace brindlemar::client
