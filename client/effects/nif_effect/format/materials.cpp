// The JSON forms of blends, texture application and addressing, samplers, source materials,
// environment maps and lights.
#include "client/effects/nif_effect/format/schema.hpp"

namespace brindlemar::client::nif_effect::format::detail {

namespace {

// A word's position is its enum value, so the order must follow the enumerators. "multiply" is 2,
// the same index at which the particle and quad material tables hold their multiply mode.
constexpr std::string_view kBlendWords[] = {"additive", "alpha", "multiply"};
// Shares its first two words with the table above but ends in "opaque", so "multiply" is refused
// for a CueBlend and "opaque" for a Blend.
constexpr std::string_view kCueBlendWords[] = {"additive", "alpha", "opaque"};
constexpr std::string_view kCueApplyWords[] = {"modulate", "replace"};
constexpr std::string_view kCueAddressWords[] = {"clamp", "wrap", "u_clamp", "v_clamp"};

constexpr Field<SourceSampler> kSourceSamplerFields[] = {
    required<&SourceSampler::filter>("filter"),
    required<&SourceSampler::address>("address"),
};

constexpr Field<SourceMaterial> kSourceMaterialFields[] = {
    required<&SourceMaterial::diffuse>("diffuse"),
};

constexpr Field<EnvMapDef> kEnvMapDefFields[] = {
    required<&EnvMapDef::bound_centre>("bound_centre"),
};

// An entity light is complete or an error: leaving out intensity, distance or rgb fails the read
// of the record around it too.
constexpr Field<EntityLight> kEntityLightFields[] = {
    required<&EntityLight::intensity>("intensity"),
    required<&EntityLight::distance>("distance"),
    required<&EntityLight::rgb>("rgb"),
};

// Only the diffuse colour must be given. A missing entity_light stays empty, which keeps "no
// light" distinct from a light of intensity 0.
constexpr Field<LitDef> kLitDefFields[] = {
    required<&LitDef::diffuse>("diffuse"),
    defaulted<&LitDef::diffuse_keys>("diffuse_keys"),
    optional<&LitDef::entity_light>("entity_light"),
};

}  // namespace

bool read(Reader& r, Ref v, Blend& out) { return read_enum(r, v, "Blend", kBlendWords, out); }

bool read(Reader& r, Ref v, CueBlend& out) {
  return read_enum(r, v, "CueBlend", kCueBlendWords, out);
}

bool read(Reader& r, Ref v, CueApply& out) {
  return read_enum(r, v, "CueApply", kCueApplyWords, out);
}

bool read(Reader& r, Ref v, CueAddress& out) {
  return read_enum(r, v, "CueAddress", kCueAddressWords, out);
}

// The trailing true in the schema turns on the refusal; the other schemas here leave it out, so a
// misspelt optional key in them goes unnoticed.
bool read(Reader& r, Ref v, SourceSampler& out) {
  // One of the two records that refuse unknown keys.
  return read_record(r, v, out,
                     Schema<SourceSampler>{"SourceSampler", kSourceSamplerFields, true});
}

bool read(Reader& r, Ref v, SourceMaterial& out) {
  return read_record(r, v, out, Schema<SourceMaterial>{"SourceMaterial", kSourceMaterialFields});
}

bool read(Reader& r, Ref v, EnvMapDef& out) {
  return read_record(r, v, out, Schema<EnvMapDef>{"EnvMapDef", kEnvMapDefFields});
}

bool read(Reader& r, Ref v, EntityLight& out) {
  return read_record(r, v, out, Schema<EntityLight>{"EntityLight", kEntityLightFields});
}

// A misspelt "diffuse_keys" therefore reads as a missing one, while a misspelt "diffuse" fails
// because that key is required.
bool read(Reader& r, Ref v, LitDef& out) {
  return read_record(r, v, out, Schema<LitDef>{"LitDef", kLitDefFields});
}

}  // namespace brindlemar::client::nif_effect::format::detail
