/*
 * Turns held and pressed keys, mouse buttons and the look into the intent components of the local
 * player. write_intents first asks InputGate whether input is closed and, if so, clears the
 * intents; otherwise it settles the selected slot and then fills movement, cast and capture from
 * it. SelectedSpell carries the slot between frames, and a latch local to the system remembers a
 * held fire button. initialize_spell_selection sets the first slot once and marks the player as
 * done.
 */
#include "client/camera/intents.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "sim/map/arena_traits.hpp"

namespace brindlemar::client {

using namespace engine;
using window::KeyCode;
using window::MouseButton;

namespace {

// The position in this array is the slot's offset within the page, so Digit0 is the tenth slot and
// Equal the twelfth.
constexpr std::array<KeyCode, kSpellPageSize> kSlotKeys = {
    KeyCode::Digit1, KeyCode::Digit2, KeyCode::Digit3, KeyCode::Digit4, KeyCode::Digit5, KeyCode::Digit6,
    KeyCode::Digit7, KeyCode::Digit8, KeyCode::Digit9, KeyCode::Digit0, KeyCode::Minus,  KeyCode::Equal};

// Without a book nothing counts as unusable, so a player who has none can still ask to fire; with
// one, a slot past its end is unusable.
bool unusable(const sim::SpellBook* book, std::size_t slot) {
  if (!book) return false;
  return slot >= book->spells.size() || book->spells[slot].delivery.is<sim::SpellDelivery::Unavailable>();
}

// The first slot in [from, to) that is not retired.
std::optional<std::size_t> first_kept(const LoadedContent* content, const sim::ClassKind* kind, std::size_t from,
                                      std::size_t to) {
  for (std::size_t s = from; s < to; ++s)
    if (!is_retired_slot(content, kind, s)) return s;
  return std::nullopt;
}

// Works in three steps on one slot number: leave a retired slot, turn the page, then apply the
// slot keys. Page turning comes before the slot keys, so both pressed in one frame pick from the
// new page.
void select_from_book(const window::ButtonInput<KeyCode>& keys, const LoadedContent* content,
                      const sim::ClassKind* kind, std::size_t n, bool retired_before, std::size_t& selected) {
  const auto page_start = [&] { return selected / kSpellPageSize * kSpellPageSize; };
  // A retired selection moves to the first kept slot of its own page, or failing that of the whole
  // book; if there is none it stays.
  if (retired_before) {
    const std::size_t first = page_start();
    if (auto s = first_kept(content, kind, first, std::min(n, first + kSpellPageSize))) selected = *s;
    else if (auto any = first_kept(content, kind, 0, n)) selected = *any;
  }
  const bool next = keys.just_pressed(KeyCode::PageDown);
  if (next || keys.just_pressed(KeyCode::PageUp)) {
    // Rounds up, so 30 spells make 3 pages. PageDown from page 2 wraps to 0, and PageUp from page
    // 0 gives (3 + 0 - 1) % 3 = 2, starting at slot 24. Adding the page count first keeps the
    // unsigned subtraction from wrapping, and an empty book skips the modulo by zero.
    const std::size_t pages = (n + kSpellPageSize - 1) / kSpellPageSize;
    const std::size_t page = selected / kSpellPageSize;
    std::size_t start = 0;
    if (pages > 0) start = (next ? (page + 1) % pages : (pages + page - 1) % pages) * kSpellPageSize;
    if (content && kind) {
      if (auto s = first_kept(content, kind, start, std::min(n, start + kSpellPageSize))) selected = *s;
      else if (auto any = first_kept(content, kind, 0, n)) selected = *any;
      else selected = start;
    } else {
      selected = start;
    }
  }
  const std::size_t start = page_start();
  for (std::size_t i = 0; i < kSlotKeys.size(); ++i) {
    if (!keys.just_pressed(kSlotKeys[i])) continue;
    const std::size_t slot = start + i;
    if (slot < n && !is_retired_slot(content, kind, slot)) selected = slot;
  }
}

}  // namespace

// The slot indexes the class definition's spell list, while write_intents uses the same number for
// the player's book, so both lists must share one order.
bool is_retired_slot(const LoadedContent* content, const sim::ClassKind* class_kind, std::size_t slot) {
  if (!content || !class_kind) return false;
  const data::ClassDef* def = content->content.find_class(*class_kind);
  if (!def || slot >= def->spells.size()) return false;
  return def->spells[slot].availability.is(data::SpellAvailability::Kind::RetiredClassAlias);
}

// Warmup and Countdown block by merely existing; Paused and MatchState must also say so by their
// value.
bool InputGate::blocked() const {
  return countdown.has_value() || warmup.has_value() || (paused && (*paused)->value) ||
         (match && (*match)->ended());
}

namespace camera {

void write_intents(ecs::Res<window::ButtonInput<KeyCode>> keys, ecs::Res<window::ButtonInput<MouseButton>> buttons,
                   ecs::Res<LookState> look, InputGate gate, std::optional<ecs::Res<sim::MapDef>> map,
                   std::optional<ecs::Res<LoadedContent>> content, ecs::ResMut<SelectedSpell> selected,
                   ecs::Local<bool> fire_latch, ecs::Query<LocalIntents, ecs::With<LocalPlayer>> local) {
  const bool blocked = gate.blocked();
  const bool fire_pressed = buttons->just_pressed(MouseButton::Left);
  bool& latch = *fire_latch;
  // The latch starts only with a press made while input is open and ends on release or a block. A
  // button held through a pause therefore does not fire afterwards until it is pressed again.
  latch = !blocked && buttons->pressed(MouseButton::Left) && (latch || fire_pressed);

  // At yaw 0, W gives (0, 0, -1) and D gives (1, 0, 0). Opposite keys cancel, and two adjacent
  // keys give a length of about 1.41, as nothing is normalized here.
  const float s = std::sin(look->yaw), c = std::cos(look->yaw);
  Vec3 wish(0.0f);
  if (keys->pressed(KeyCode::KeyW)) wish += Vec3(-s, 0.0f, -c);
  if (keys->pressed(KeyCode::KeyS)) wish += Vec3(s, 0.0f, c);
  if (keys->pressed(KeyCode::KeyD)) wish += Vec3(c, 0.0f, -s);
  if (keys->pressed(KeyCode::KeyA)) wish += Vec3(-c, 0.0f, s);
  const Quat view = glm::angleAxis(look->yaw, Vec3(0, 1, 0)) * glm::angleAxis(look->pitch, Vec3(1, 0, 0));
  const Vec3 aim = view * Vec3(0.0f, 0.0f, -1.0f);
  const LoadedContent* loaded = content ? &**content : nullptr;
  const sim::MapDef* arena = map ? &**map : nullptr;

  for (auto p : local) {
    if (blocked) {
      // The cast and capture requests must be cleared as well, since a request set earlier would
      // otherwise stay set through the block.
      p.move.set_if_neq(sim::MoveIntent{});
      if (p.cast) p.cast->fire = false;
      if (p.bias) p.bias->request = false;
      if (p.channel) *p.channel = sim::BiasChannel{};
      continue;
    }
    const bool retired_before = is_retired_slot(loaded, p.class_kind, selected->value);
    if (p.book) {
      // Selection works on a copy, so the resource is written only when the slot really changes.
      std::size_t slot = selected->value;
      select_from_book(*keys, loaded, p.class_kind, p.book->spells.size(), retired_before, slot);
      if (slot != selected->value) selected->value = slot;
    }
    const std::size_t slot = selected->value;

    sim::MoveIntent& move = *p.move;
    move.wish_dir = wish;
    move.yaw = look->yaw;
    move.pitch = look->pitch;
    move.jump = keys->pressed(KeyCode::Space);
    move.run = keys->any_pressed(KeyCode::ShiftLeft, KeyCode::ShiftRight);
    move.descend = keys->any_pressed(KeyCode::ControlLeft, KeyCode::ControlRight);

    if (p.cast) {
      sim::CastIntent& cast = *p.cast;
      // A frame that began on a retired slot does not fire even if the selection has just moved,
      // so the click is not spent on the replacement. Slots above 255 do not fit the intent's
      // byte. With no press and no ready latch, fire keeps its earlier value.
      if (retired_before || is_retired_slot(loaded, p.class_kind, slot) || slot > 255 || unusable(p.book, slot))
        cast.fire = false;
      else if (fire_pressed)
        cast.fire = true;
      else if (latch && (!p.cooldown || p.cooldown->seconds <= kHeldFireCooldown))
        cast.fire = true;
      cast.aim = aim;
      cast.slot = static_cast<std::uint8_t>(std::min<std::size_t>(slot, 255));
    }
    if (p.bias) {
      const bool held = keys->pressed(KeyCode::KeyE);
      // On a channel map a request, once made, stays set after the key is released; elsewhere it
      // follows the key.
      p.bias->request = sim::is_channel_map(arena) ? (p.bias->request || held) : held;
    }
  }
}

void initialize_spell_selection(
    std::optional<ecs::Res<SpellSlotPreset>> preset, ecs::ResMut<SelectedSpell> selected,
    ecs::Query<ecs::Entity, const sim::SpellBook&, ecs::With<LocalPlayer>, ecs::Without<SpellSelectionInitialized>>
        fresh,
    ecs::Commands commands) {
  const auto one = fresh.single();
  if (!one) return;
  const auto [player, book] = *one;
  // An empty book returns before the marker is inserted, so the choice is tried again once spells
  // are there.
  if (book.spells.empty()) return;
  if (!preset && selected->value == 0) {
    const auto castable = std::find_if(book.spells.begin(), book.spells.end(), [](const sim::EquippedSpell& s) {
      return !s.delivery.is<sim::SpellDelivery::Unavailable>();
    });
    // If the first two spells are unavailable this picks slot 2; if all are, it stays at 0.
    selected->value = castable == book.spells.end() ? 0 : static_cast<std::size_t>(castable - book.spells.begin());
  }
  commands.entity(player).insert(SpellSelectionInitialized{});
}

}  // namespace camera

}  // namespace brindlemar::client
