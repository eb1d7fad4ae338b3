#pragma once
// How long a one-shot effect plays when nothing else ends it.
#include <optional>

#include "client/effects/nif_effect/format/effect_file.hpp"

namespace brindlemar::client::nif_effect {

// Its duration, else the longest particle life plus emission stop and the latest flipbook frame end
// (at least 0; a NaN never wins).
double child_lifetime(const format::EffectFile& file);

// The built effect's lifetime: present only for a one-shot effect that does not hold; a length that
// is not finite gives 0, a negative one 0.
std::optional<float> natural_lifetime(const format::EffectFile& file);

}  // namespace brindlemar::client::nif_effect
