#pragma once
// Draw sets of ended instances, kept per effect for the next instance of the same loaded effect.
#include <map>
#include <vector>

#include "client/nif_effect/instance.hpp"

namespace brindlemar::client::nif_effect {

inline constexpr std::size_t kPooledSetsPerEffect = 32;

// Resource. Keyed by the shared definition's address; the entry holds the definition so the address
// stays its own while sets wait.
struct NifPool {
  struct Entry {
    EffectHandle effect;
    std::vector<InstanceSet> sets;
  };
  std::map<const EffectDef*, Entry> effects;
};

}  // namespace brindlemar::client::nif_effect
