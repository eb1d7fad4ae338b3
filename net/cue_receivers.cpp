/*
 * Drains the netcode receivers on client links into local message writers, so game code reads cues
 * as ordinary local messages. Rune cues and cap notices pass a check against the link's receipt
 * first; spell cues are converted and routed by type, and deaths are forwarded as they come. When
 * a link gains Disconnected, the clearing observers wipe what the old session left behind, receipt
 * included. Match and duel snapshots are not forwarded here, just emptied out if still unread.
 */
#include "net/cue_receivers.hpp"

namespace brindlemar::net {

namespace {

using engine::ecs::World;
using engine::netcode::ClientMarker;
using engine::netcode::MessageReceiver;

// The receiver in this query is optional, so a client link without one still passes the contains
// check and gets its pending messages cleared and its receipt removed. Other entities are left
// alone. If the receipt outlived the session, a later one on the same link would have its ids
// refused up to the old maximum.
template <typename Message, typename Receipt>
void clear_session(engine::ecs::Entity link, ClientLinkOf<Message> links,
                   std::optional<engine::ecs::ResMut<engine::ecs::Messages<Message>>> pending,
                   engine::ecs::Commands& commands) {
  if (!links.contains(link)) return;
  if (pending) (*pending)->clear();
  if (auto receiver = links.get(link)) receiver->messages.clear();
  commands.entity(link).remove<Receipt>();
}

}  // namespace

void CombatWriters::write(CombatMessage message) {
  // The variant is taken by value so its payload can be moved into the writer. The final else has
  // no type test: an alternative added to CombatMessage without its own branch lands on pool_bias.
  std::visit(
      [this](auto&& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, sim::SpellCast>) cast.write(std::move(m));
        else if constexpr (std::is_same_v<M, sim::SpellBounce>) bounce.write(std::move(m));
        else if constexpr (std::is_same_v<M, sim::SpellEnded>) ended.write(std::move(m));
        else if constexpr (std::is_same_v<M, sim::SpellHit>) hit.write(std::move(m));
        else if constexpr (std::is_same_v<M, sim::ProjectileDeathCue>) projectile_death.write(std::move(m));
        else if constexpr (std::is_same_v<M, sim::BeamCast>) beam.write(std::move(m));
        else if constexpr (std::is_same_v<M, sim::HealingApplied>) healing.write(std::move(m));
        else if constexpr (std::is_same_v<M, sim::BuffApplied>) buff.write(std::move(m));
        else if constexpr (std::is_same_v<M, sim::BiasOutcome>) node_bias.write(std::move(m));
        else pool_bias.write(std::move(m));
      },
      std::move(message));
}

void receive_rune_cues(
    engine::ecs::Query<RuneCueLink, engine::ecs::With<ClientMarker>, engine::ecs::With<engine::netcode::Connected>> links,
    engine::ecs::MessageWriter<RuneTriggerCue> out) {
  for (auto link : links) {
    // Reading through the bypass keeps the receipt unmarked on frames that accept nothing;
    // set_changed below marks it when an id is stored.
    auto& receipt = link.receipt.bypass_change_detection();
    link.receiver->drain([&](RuneTriggerCue& cue) {
      // Ids must rise strictly. With the receipt at 7, arrivals 8, 8, 6, 9 let through 8 and 9; an
      // id of 0 fails against a fresh receipt.
      if (!cue.is_valid() || cue.id <= receipt.id) return;
      receipt.id = cue.id;
      link.receipt.set_changed();
      out.write(cue);
    });
  }
}

void receive_rune_cap_notices(
    engine::ecs::Query<RuneCapLink, engine::ecs::With<ClientMarker>, engine::ecs::With<engine::netcode::Connected>> links,
    engine::ecs::MessageWriter<RuneCapNotice> out) {
  for (auto link : links) {
    auto& receipt = link.receipt.bypass_change_detection();
    link.receiver->drain([&](RuneCapNotice& notice) {
      // The limit must lie in 1 to 9. A rejected notice leaves the receipt untouched, so a bad one
      // with a high id cannot block later good ones.
      if (notice.id == 0 || notice.rune_limit < 1 || notice.rune_limit > 9 || notice.id <= receipt.id) return;
      receipt.id = notice.id;
      link.receipt.set_changed();
      out.write(notice);
    });
  }
}

void receive_spell_cues(ConnectedReceivers<SpellCue> links, CombatWriters out) {
  for (auto receiver : links) receiver->drain([&](const SpellCue& cue) { out.write(local_message(cue)); });
}

void receive_player_deaths(ConnectedReceivers<PlayerDeathCue> links, engine::ecs::MessageWriter<PlayerDeathCue> out) {
  for (auto receiver : links) receiver->drain([&](PlayerDeathCue& cue) { out.write(cue); });
}

void drop_unread_match_snapshots(engine::ecs::Query<SnapshotLink, engine::ecs::With<ClientMarker>> links) {
  // Both receivers are optional on a link, hence the separate null checks. Run this after the
  // systems that read snapshots, or they find nothing.
  for (auto link : links) {
    if (link.match) link.match->messages.clear();
    if (link.duel) link.duel->messages.clear();
  }
}

void clear_rune_cue_session(engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Disconnected> trigger,
                            ClientLinkOf<RuneTriggerCue> links,
                            std::optional<engine::ecs::ResMut<engine::ecs::Messages<RuneTriggerCue>>> pending,
                            engine::ecs::Commands commands) {
  clear_session<RuneTriggerCue, RuneCueReceipt>(trigger.entity(), links, std::move(pending), commands);
}

void clear_rune_cap_session(engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Disconnected> trigger,
                            ClientLinkOf<RuneCapNotice> links,
                            std::optional<engine::ecs::ResMut<engine::ecs::Messages<RuneCapNotice>>> pending,
                            engine::ecs::Commands commands) {
  clear_session<RuneCapNotice, RuneCapReceipt>(trigger.entity(), links, std::move(pending), commands);
}

}  // namespace brindlemar::net
