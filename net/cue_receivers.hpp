#pragma once
// The server's cues become the local messages offline play writes (SpellCast, SpellHit,
// BiasOutcome...) or, for rune cues, rune cap notices and deaths, local messages of their own type.
// Rune cues and notices are taken once each: a receipt on the link keeps the highest id accepted.
#include <cstdint>
#include <optional>

#include "engine/ecs/ecs.hpp"
#include "engine/netcode/link_entity.hpp"
#include "net/session_messages.hpp"
#include "net/spell_cue.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::net {

// On a connected client link: the highest rune cue id, and rune cap notice id, accepted.
struct RuneCueReceipt {
  std::uint64_t id = 0;
};
struct RuneCapReceipt {
  std::uint64_t id = 0;
};


struct RuneCueLink {
  using Fields = engine::ecs::Fields<engine::netcode::MessageReceiver<RuneTriggerCue>&, RuneCueReceipt&>;
  engine::ecs::Mut<engine::netcode::MessageReceiver<RuneTriggerCue>> receiver;
  engine::ecs::Mut<RuneCueReceipt> receipt;
};
struct RuneCapLink {
  using Fields = engine::ecs::Fields<engine::netcode::MessageReceiver<RuneCapNotice>&, RuneCapReceipt&>;
  engine::ecs::Mut<engine::netcode::MessageReceiver<RuneCapNotice>> receiver;
  engine::ecs::Mut<RuneCapReceipt> receipt;
};

template <typename T>
using ConnectedReceivers =
    engine::ecs::Query<engine::netcode::MessageReceiver<T>&, engine::ecs::With<engine::netcode::ClientMarker>,
                       engine::ecs::With<engine::netcode::Connected>>;

// The local messages a spell cue can become, one writer each.
struct CombatWriters {
  using Fields = engine::ecs::Fields<
      engine::ecs::MessageWriter<sim::SpellCast>, engine::ecs::MessageWriter<sim::SpellBounce>,
      engine::ecs::MessageWriter<sim::SpellEnded>, engine::ecs::MessageWriter<sim::SpellHit>,
      engine::ecs::MessageWriter<sim::ProjectileDeathCue>, engine::ecs::MessageWriter<sim::BeamCast>,
      engine::ecs::MessageWriter<sim::HealingApplied>, engine::ecs::MessageWriter<sim::BuffApplied>,
      engine::ecs::MessageWriter<sim::BiasOutcome>, engine::ecs::MessageWriter<sim::PoolBiasOutcome>>;
  engine::ecs::MessageWriter<sim::SpellCast> cast;
  engine::ecs::MessageWriter<sim::SpellBounce> bounce;
  engine::ecs::MessageWriter<sim::SpellEnded> ended;
  engine::ecs::MessageWriter<sim::SpellHit> hit;
  engine::ecs::MessageWriter<sim::ProjectileDeathCue> projectile_death;
  engine::ecs::MessageWriter<sim::BeamCast> beam;
  engine::ecs::MessageWriter<sim::HealingApplied> healing;
  engine::ecs::MessageWriter<sim::BuffApplied> buff;
  engine::ecs::MessageWriter<sim::BiasOutcome> node_bias;
  engine::ecs::MessageWriter<sim::PoolBiasOutcome> pool_bias;

  void write(CombatMessage message);
};

// Per-frame update, on every client link that is connected.
void receive_rune_cues(
    engine::ecs::Query<RuneCueLink, engine::ecs::With<engine::netcode::ClientMarker>, engine::ecs::With<engine::netcode::Connected>> links,
    engine::ecs::MessageWriter<RuneTriggerCue> out);
void receive_rune_cap_notices(
    engine::ecs::Query<RuneCapLink, engine::ecs::With<engine::netcode::ClientMarker>, engine::ecs::With<engine::netcode::Connected>> links,
    engine::ecs::MessageWriter<RuneCapNotice> out);
void receive_spell_cues(ConnectedReceivers<SpellCue> links, CombatWriters out);
void receive_player_deaths(ConnectedReceivers<PlayerDeathCue> links, engine::ecs::MessageWriter<PlayerDeathCue> out);

struct SnapshotLink {
  using Fields = engine::ecs::Fields<engine::netcode::MessageReceiver<MatchStateMsg>*,
                                     engine::netcode::MessageReceiver<DuelPhaseMsg>*>;
  engine::ecs::Mut<engine::netcode::MessageReceiver<MatchStateMsg>> match;
  engine::ecs::Mut<engine::netcode::MessageReceiver<DuelPhaseMsg>> duel;
};

// Post-update: match and duel snapshots nobody mirrored this frame are dropped; the next one
// carries the whole state again.
void drop_unread_match_snapshots(engine::ecs::Query<SnapshotLink, engine::ecs::With<engine::netcode::ClientMarker>> links);

// Observers of a link's drop: the old session's rune cues and notices go, with their receipts.
template <typename T>
using ClientLinkOf =
    engine::ecs::Query<engine::netcode::MessageReceiver<T>*, engine::ecs::With<engine::netcode::ClientMarker>>;
void clear_rune_cue_session(engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Disconnected> trigger,
                            ClientLinkOf<RuneTriggerCue> links,
                            std::optional<engine::ecs::ResMut<engine::ecs::Messages<RuneTriggerCue>>> pending,
                            engine::ecs::Commands commands);
void clear_rune_cap_session(engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Disconnected> trigger,
                            ClientLinkOf<RuneCapNotice> links,
                            std::optional<engine::ecs::ResMut<engine::ecs::Messages<RuneCapNotice>>> pending,
                            engine::ecs::Commands commands);

}  // namespace brindlemar::net
