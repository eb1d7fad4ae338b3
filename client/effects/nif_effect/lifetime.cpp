/*
 * Derives an effect's playing time from its file, with natural_lifetime adding the one-shot and
 * hold conditions to child_lifetime.
 */
#include "client/effects/nif_effect/lifetime.hpp"

#include <cmath>

#include "core/num.hpp"

namespace brindlemar::client::nif_effect {

double child_lifetime(const format::EffectFile& file) {
  // Returned as written, even if negative; only natural_lifetime clamps it.
  if (file.duration) return static_cast<double>(*file.duration);
  float longest = 0.0f;
  for (const format::SystemDef& system : file.systems)
    longest = core::max_num(longest, system.params.life + core::max_num(system.params.emit_stop, 0.0f));
  // With life 2, emission stop 0.5 and a last frame ending at 3, the result is 3.
  if (file.flipbook)
    for (const format::FrameDef& frame : file.flipbook->frames) longest = core::max_num(longest, frame.end);
  return static_cast<double>(longest);
}

std::optional<float> natural_lifetime(const format::EffectFile& file) {
  if (!file.one_shot || file.hold) return std::nullopt;
  const auto value = static_cast<float>(child_lifetime(file));
  return std::isfinite(value) ? core::max_num(value, 0.0f) : 0.0f;
}

}  // namespace brindlemar::client::nif_effect
