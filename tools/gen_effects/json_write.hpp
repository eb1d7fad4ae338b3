#pragma once
// Effect file records as JSON values, in the forms the effect file reader accepts: objects by key,
// optional values left out when absent, material keys in the array form.
#include "client/nif_effect/format/effect_file.hpp"
#include "core/json.hpp"

namespace brindlemar::tools::gen_effects {

namespace format = client::nif_effect::format;

core::json::Value to_json(const format::MorphTime& time);
core::json::Value to_json(const format::MorphKey& key);
core::json::Value to_json(const format::MorphDef& morph);
core::json::Value to_json(const format::MaterialKey& key);
core::json::Value to_json(const format::RotationKey& key);
core::json::Value to_json(const format::PositionKey& key);
core::json::Value to_json(const format::ParentNode& node);
core::json::Value to_json(const format::ParentChain& chain);
core::json::Value to_json(const format::MeshDef& mesh);
// The top-level keys the generated files use: units, frame, one-shot, duration and source meshes.
core::json::Value to_json(const format::EffectFile& file);

}  // namespace brindlemar::tools::gen_effects
