/*
 * Declares one overload set, read(Reader&, Ref, T&), in which the type of out picks the reader. A
 * record's table can so call the reader of a record or enumeration nested in it without knowing
 * which family defines it. Because out is a non-const reference, no converted temporary can bind
 * to it, so a mistyped member fails to compile and does not fall to another reader. Results come
 * back through out and the bool, and one Reader is handed down through nested calls.
 */
#pragma once
// The readers of every effect file record and enumeration, so that each family's tables can name
// the others. Each is defined beside its record's table in the family's source file. Internal to
// the format library.
#include <cstddef>
#include <span>

#include "client/effects/nif_effect/format/effect_file.hpp"
#include "client/effects/nif_effect/format/reader.hpp"

namespace brindlemar::client::nif_effect::format::detail {

// keys.cpp
bool read(Reader& r, Ref v, Cycle& out);
bool read(Reader& r, Ref v, TimeDef& out);
bool read(Reader& r, Ref v, Key& out);
bool read(Reader& r, Ref v, QuatKey& out);
bool read(Reader& r, Ref v, PositionKey& out);
bool read(Reader& r, Ref v, RotationKey& out);
bool read(Reader& r, Ref v, VisibilityKey& out);
// Unlike VisibilityKey, this one takes a bare pair such as [0.5,true]; an object with the same two
// names is refused.
bool read(Reader& r, Ref v, VisibilityStep& out);

// materials.cpp
bool read(Reader& r, Ref v, Blend& out);
// A separate enumeration from Blend with a different set of names: "opaque" reads here and
// "multiply" does not, while Blend has it the other way round.
bool read(Reader& r, Ref v, CueBlend& out);
bool read(Reader& r, Ref v, CueApply& out);
bool read(Reader& r, Ref v, CueAddress& out);
bool read(Reader& r, Ref v, SourceSampler& out);
bool read(Reader& r, Ref v, SourceMaterial& out);
bool read(Reader& r, Ref v, EnvMapDef& out);
bool read(Reader& r, Ref v, EntityLight& out);
bool read(Reader& r, Ref v, LitDef& out);

// paths.cpp
bool read(Reader& r, Ref v, BankDef& out);
bool read(Reader& r, Ref v, ConstantVelocityDef& out);
bool read(Reader& r, Ref v, PathDef& out);

// billboards.cpp
bool read(Reader& r, Ref v, BillboardDef& out);
bool read(Reader& r, Ref v, CloneBillboardDef& out);

// scenes.cpp; the two records that others hold side by side also read from a run of members.
bool read(Reader& r, Ref v, CloneMeshDef& out);
bool read(Reader& r, Ref v, CloneSourceDef& out);
bool read(Reader& r, Ref v, SceneNodeDef& out);
bool read(Reader& r, Ref v, SceneMeshDef& out);
bool read(Reader& r, Ref v, SceneFile& out);
bool read(Reader& r, Ref v, MovingNodeDef& out);
bool read_fields(Reader& r, std::size_t at, std::span<const Member> members, CloneMeshDef& out);
bool read_fields(Reader& r, std::size_t at, std::span<const Member> members, SceneNodeDef& out);

// particles.cpp
bool read(Reader& r, Ref v, Params& out);
bool read(Reader& r, Ref v, Draws& out);
bool read(Reader& r, Ref v, GravityDef& out);
bool read(Reader& r, Ref v, BombDef& out);
bool read(Reader& r, Ref v, ColliderDef& out);
bool read(Reader& r, Ref v, InstanceDef& out);
bool read(Reader& r, Ref v, SpawnOnDeath& out);
bool read(Reader& r, Ref v, SpinDef& out);
bool read(Reader& r, Ref v, LifeColour& out);
bool read(Reader& r, Ref v, SystemTexture& out);
bool read(Reader& r, Ref v, SystemDef& out);

// morph.cpp
bool read(Reader& r, Ref v, MorphTime& out);
// Takes either a number or a list of numbers, so a failure is reported for the value as a whole.
bool read(Reader& r, Ref v, Tangent& out);
bool read(Reader& r, Ref v, MorphKey& out);
bool read(Reader& r, Ref v, MorphDef& out);
bool read(Reader& r, Ref v, MaterialKey& out);
bool read(Reader& r, Ref v, ParentPosition& out);
bool read(Reader& r, Ref v, ParentRotation& out);
bool read(Reader& r, Ref v, ParentNode& out);
bool read(Reader& r, Ref v, ParentChain& out);
bool read(Reader& r, Ref v, MeshDef& out);

// planes.cpp
bool read(Reader& r, Ref v, PlaneNode& out);
bool read(Reader& r, Ref v, PlaneBoard& out);
bool read(Reader& r, Ref v, PlaneDef& out);

// effect_file.cpp
bool read(Reader& r, Ref v, FrameDef& out);
bool read(Reader& r, Ref v, FlipbookFile& out);
bool read(Reader& r, Ref v, ChildPlacement& out);
// Tries the list as source meshes first and as planes second, so an empty list comes out as source
// meshes.
bool read(Reader& r, Ref v, TopMeshes& out);
bool read(Reader& r, Ref v, EffectFile& out);

}  // namespace brindlemar::client::nif_effect::format::detail
