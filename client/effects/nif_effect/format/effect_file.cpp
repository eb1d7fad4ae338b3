// The JSON forms of the top-level record, flipbooks, the child placement and the top-level meshes.
#include "client/effects/nif_effect/format/schema.hpp"

namespace brindlemar::client::nif_effect::format::detail {

namespace {

// The blend is optional, not defaulted, so that a frame without one can be told apart and take the
// flipbook's.
constexpr Field<FrameDef> kFrameDefFields[] = {
    required<&FrameDef::texture>("texture"),
    required<&FrameDef::half_size>("half_size"),
    required<&FrameDef::start>("start"),
    required<&FrameDef::end>("end"),
    optional<&FrameDef::blend>("blend"),
};

// Missing keys keep the member initialisers: additive blend and frames that face the camera.
constexpr Field<FlipbookFile> kFlipbookFileFields[] = {
    required<&FlipbookFile::frames>("frames"),
    defaulted<&FlipbookFile::blend>("blend"),
    defaulted<&FlipbookFile::billboard>("billboard"),
};

// All keys are required, so even motion and spread values of 0 must be written out. Which values
// are supported is decided later by the effect build.
constexpr Field<ChildPlacement> kChildPlacementFields[] = {
    required<&ChildPlacement::source_spell>("source_spell"),
    required<&ChildPlacement::source_type>("source_type"),
    required<&ChildPlacement::coordinate_policy>("coordinate_policy"),
    required<&ChildPlacement::cast_distance>("cast_distance"),
    required<&ChildPlacement::elevation>("elevation"),
    required<&ChildPlacement::tall>("tall"),
    required<&ChildPlacement::num_projectiles>("num_projectiles"),
    required<&ChildPlacement::side_by_side>("side_by_side"),
    required<&ChildPlacement::velocity>("velocity"),
    required<&ChildPlacement::z_velocity>("z_velocity"),
    required<&ChildPlacement::gravity>("gravity"),
    required<&ChildPlacement::acceleration>("acceleration"),
    required<&ChildPlacement::cast_angle>("cast_angle"),
    required<&ChildPlacement::horizontal_spread>("horizontal_spread"),
    required<&ChildPlacement::vertical_spread>("vertical_spread"),
};

// units_per_metre is the one required key. A file holding nothing else reads as a looping effect
// with heading (1, 0, 0), up (0, 0, 1), no systems and an empty list of source meshes.
constexpr Field<EffectFile> kEffectFileFields[] = {
    required<&EffectFile::units_per_metre>("units_per_metre"),
    optional<&EffectFile::child_placement>("child_placement"),
    defaulted<&EffectFile::heading>("heading"),
    defaulted<&EffectFile::up>("up"),
    optional<&EffectFile::texture>("texture"),
    defaulted<&EffectFile::systems>("systems"),
    defaulted<&EffectFile::meshes>("meshes"),
    defaulted<&EffectFile::one_shot>("one_shot"),
    optional<&EffectFile::duration>("duration"),
    optional<&EffectFile::flipbook>("flipbook"),
    optional<&EffectFile::scene>("scene"),
    defaulted<&EffectFile::hold>("hold"),
};

}  // namespace

bool read(Reader& r, Ref v, FrameDef& out) {
  return read_record(r, v, out, Schema<FrameDef>{"FrameDef", kFrameDefFields});
}

bool read(Reader& r, Ref v, FlipbookFile& out) {
  return read_record(r, v, out, Schema<FlipbookFile>{"FlipbookFile", kFlipbookFileFields});
}

bool read(Reader& r, Ref v, ChildPlacement& out) {
  return read_record(r, v, out, Schema<ChildPlacement>{"ChildPlacement", kChildPlacementFields});
}

// Untagged: source meshes first, plane meshes second; one message when neither fits, whatever
// went wrong inside.
bool read(Reader& r, Ref v, TopMeshes& out) {
  // Each attempt reads into its own local list, so out changes only once a whole list has been
  // read. Source meshes go first, which is why an empty list, fitting both kinds, ends up as
  // source meshes.
  std::vector<MeshDef> sources;
  if (read(r, v, sources)) {
    out = std::move(sources);
    return true;
  }
  // The failure of the first attempt has to be dropped, or it would outlive a successful read as
  // plane meshes.
  r.forget_failure();
  std::vector<PlaneDef> planes;
  if (read(r, v, planes)) {
    out = std::move(planes);
    return true;
  }
  r.forget_failure();
  // Reports the offset of the whole meshes value, not that of the element that failed inside it.
  return r.fail(v.offset(), "data did not match any variant of untagged enum TopMeshes");
}

// Nested values such as the flipbook and the meshes are read by the overloads for their member
// types, and a failure in one of them fails the whole file.
bool read(Reader& r, Ref v, EffectFile& out) {
  return read_record(r, v, out, Schema<EffectFile>{"EffectFile", kEffectFileFields});
}

}  // namespace brindlemar::client::nif_effect::format::detail
