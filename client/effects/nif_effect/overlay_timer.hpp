#pragma once
// The timer of an overlay effect worn by an actor: a timed overlay counts down; a lasting one never
// ends by time and outlives its effect's own lifetime.
namespace brindlemar::client::nif_effect {

struct OverlayTimer {
  bool timed = true;
  float remaining = 0;  // seconds; read only when timed
};

}  // namespace brindlemar::client::nif_effect
