// The JSON forms of scene trees, moving nodes and clone meshes.
#include "client/effects/nif_effect/format/schema.hpp"

namespace brindlemar::client::nif_effect::format::detail {

namespace {

// Reads scene trees, their meshes, moving nodes and clone meshes from JSON values. Plain records
// take an object or an array, while scene meshes and moving nodes take only an object, which they
// share with an embedded record. For those, the outer record's keys are taken first and the rest
// go to the read_fields overload for the embedded type. Parent order and node indices are not
// checked at this stage.
constexpr Field<CloneMeshDef> kCloneMeshDefFields[] = {
    defaulted<&CloneMeshDef::to_clone>("to_clone"),
    optional<&CloneMeshDef::billboard>("billboard"),
    required<&CloneMeshDef::vertices>("vertices"),
    defaulted<&CloneMeshDef::normals>("normals"),
    defaulted<&CloneMeshDef::uvs>("uvs"),
    required<&CloneMeshDef::triangles>("triangles"),
    optional<&CloneMeshDef::texture>("texture"),
    required<&CloneMeshDef::blend>("blend"),
    required<&CloneMeshDef::apply>("apply"),
    required<&CloneMeshDef::emissive>("emissive"),
    required<&CloneMeshDef::alpha>("alpha"),
    optional<&CloneMeshDef::sampler>("sampler"),
    optional<&CloneMeshDef::lit>("lit"),
};
// The array form holds 11 to 13 values: alpha, at index 10, is the last required key, so ten
// values fail with "invalid length 10" and only sampler and lit can be left off.
constexpr Schema<CloneMeshDef> kCloneMeshDef{"CloneMeshDef", kCloneMeshDefFields};

constexpr Field<CloneSourceDef> kCloneSourceDefFields[] = {
    required<&CloneSourceDef::meshes>("meshes"),
};

// An object may leave out parent for the root, but the array form needs null in its place. The
// last required key is scale at index 4, so an array holds 5 to 12 values.
constexpr Field<SceneNodeDef> kSceneNodeDefFields[] = {
    optional<&SceneNodeDef::block>("block"),
    nullable<&SceneNodeDef::parent>("parent"),
    required<&SceneNodeDef::translation>("translation"),
    required<&SceneNodeDef::rotation>("rotation"),
    required<&SceneNodeDef::scale>("scale"),
    defaulted<&SceneNodeDef::billboard>("billboard"),
    defaulted<&SceneNodeDef::scale_keys>("scale_keys"),
    defaulted<&SceneNodeDef::rotation_keys>("rotation_keys"),
    defaulted<&SceneNodeDef::position_keys>("position_keys"),
    defaulted<&SceneNodeDef::visibility>("visibility"),
    optional<&SceneNodeDef::time>("time"),
    optional<&SceneNodeDef::path>("path"),
};
constexpr Schema<SceneNodeDef> kSceneNodeDef{"SceneNodeDef", kSceneNodeDefFields};

// Own keys only; the mesh's keys stand beside them.
constexpr Field<SceneMeshDef> kSceneMeshDefFields[] = {
    required<&SceneMeshDef::node>("node"),
    defaulted<&SceneMeshDef::colour_keys>("colour_keys"),
    defaulted<&SceneMeshDef::alpha_keys>("alpha_keys"),
    optional<&SceneMeshDef::colour_time>("colour_time"),
    optional<&SceneMeshDef::alpha_time>("alpha_time"),
    optional<&SceneMeshDef::envmap>("envmap"),
};

constexpr Field<SceneFile> kSceneFileFields[] = {
    required<&SceneFile::nodes>("nodes"),
    required<&SceneFile::meshes>("meshes"),
};

// Own keys only; the node's keys stand beside them.
constexpr Field<MovingNodeDef> kMovingNodeDefFields[] = {
    required<&MovingNodeDef::to_effect>("to_effect"),
    required<&MovingNodeDef::below>("below"),
};

}  // namespace

bool read(Reader& r, Ref v, CloneMeshDef& out) { return read_record(r, v, out, kCloneMeshDef); }

// read_flattened calls this with the keys the outer record did not claim. There, at is the outer
// object's start, so a missing "vertices" is reported at that point. The five-argument call below
// picks the template, not this overload.
bool read_fields(Reader& r, std::size_t at, std::span<const Member> members, CloneMeshDef& out) {
  return read_fields(r, at, members, out, kCloneMeshDef);
}

bool read(Reader& r, Ref v, CloneSourceDef& out) {
  return read_record(r, v, out, Schema<CloneSourceDef>{"CloneSourceDef", kCloneSourceDefFields});
}

bool read(Reader& r, Ref v, SceneNodeDef& out) { return read_record(r, v, out, kSceneNodeDef); }

bool read_fields(Reader& r, std::size_t at, std::span<const Member> members, SceneNodeDef& out) {
  return read_fields(r, at, members, out, kSceneNodeDef);
}

// Own key names must stay distinct from the mesh's: a name in both tables would be taken by the
// own table and never reach the mesh.
bool read(Reader& r, Ref v, SceneMeshDef& out) {
  return read_flattened(r, v, out, Schema<SceneMeshDef>{"SceneMeshDef", kSceneMeshDefFields},
                        &SceneMeshDef::mesh);
}

bool read(Reader& r, Ref v, SceneFile& out) {
  return read_record(r, v, out, Schema<SceneFile>{"SceneFile", kSceneFileFields});
}

// Both own keys are required, and a missing one is reported before any of the node's keys is read.
bool read(Reader& r, Ref v, MovingNodeDef& out) {
  return read_flattened(r, v, out, Schema<MovingNodeDef>{"MovingNodeDef", kMovingNodeDefFields},
                        &MovingNodeDef::node);
}

}  // namespace brindlemar::client::nif_effect::format::detail
