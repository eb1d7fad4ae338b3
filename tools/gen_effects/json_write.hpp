#pragma once
// Effect file records as JSON values, in the forms the effect file reader accepts: objects by key,
// optional values left out when absent, material keys in the array form, other records in the
// form asked for.
#include "client/effects/nif_effect/format/effect_file.hpp"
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
// How records that have both forms are written: by key, or as arrays of their values in
// declaration order (parameters, time windows, keys, flipbook frames).
enum class Form : std::uint8_t { Objects, Arrays };

// A whole effect file; keys at their defaults are left out.
core::json::Value to_json(const format::EffectFile& file, Form form = Form::Objects);

}  // namespace brindlemar::tools::gen_effects
