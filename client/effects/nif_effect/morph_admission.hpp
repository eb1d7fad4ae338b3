#pragma once
// The narrow, fully traced subset of source morph meshes that morph cues play: the source basis of
// the file and every mesh's morph, geometry, texture and depth modes, material tracks and chain of
// source nodes. The first broken rule is the refusal.
#include <string>

#include "client/effects/nif_effect/format/effect_file.hpp"
#include "engine/base/result.hpp"

namespace brindlemar::client::nif_effect {

inline constexpr std::size_t kMaxMorphTargets = 64;
inline constexpr const char* kParentChainSchema = "nif23.parent-chain.v1";

// Checks the file's basis and its source meshes, in mesh order.
engine::Result<void, std::string> admit_source_meshes(const format::EffectFile& file);

}  // namespace brindlemar::client::nif_effect
