// The JSON forms of source morph meshes and the records below them.
#include "client/effects/nif_effect/format/schema.hpp"

namespace brindlemar::client::nif_effect::format::detail {

namespace {

// Turns the JSON of a source morph mesh into a MeshDef. Each record has a constexpr table that
// ties a JSON key to a member, and a read overload that hands its table to read_record; a mesh
// reaches its morph, keys, tangents and parent nodes through those overloads. Only Tangent has no
// table, since its form depends on the value found. Renaming a member means changing its pointer
// here, while changing a quoted key changes the file format. Counts and ranges are not compared in
// these tables.
constexpr Field<MorphTime> kMorphTimeFields[] = {
    required<&MorphTime::head>("head"),
    required<&MorphTime::cycle>("cycle"),
    required<&MorphTime::frequency>("frequency"),
    required<&MorphTime::phase>("phase"),
    required<&MorphTime::begin>("begin"),
    required<&MorphTime::end>("end"),
};

// w, v and target may be left out because a key need not use all three. They are plain members, so
// after reading, a missing v or target looks the same as a written 0.
constexpr Field<MorphKey> kMorphKeyFields[] = {
    required<&MorphKey::time>("time"),
    defaulted<&MorphKey::w>("w"),
    defaulted<&MorphKey::v>("v"),
    defaulted<&MorphKey::target>("target"),
    required<&MorphKey::tin>("tin"),
    required<&MorphKey::tout>("tout"),
};

constexpr Field<MorphDef> kMorphDefFields[] = {
    required<&MorphDef::time>("time"),
    required<&MorphDef::key_type>("key_type"),
    required<&MorphDef::base>("base"),
    required<&MorphDef::targets>("targets"),
    required<&MorphDef::raw_targets>("raw_targets"),
    required<&MorphDef::initial>("initial"),
    required<&MorphDef::normal_policy>("normal_policy"),
    required<&MorphDef::keys>("keys"),
};

// Serves both colour and opacity tracks, so value and the tangents are lists of free length: [1,
// 0, 0] suits a colour key and [0.5] an opacity key. Nothing here ties the length to the track.
constexpr Field<MaterialKey> kMaterialKeyFields[] = {
    required<&MaterialKey::time>("time"),
    required<&MaterialKey::value>("value"),
    required<&MaterialKey::tangent_in>("tangent_in"),
    required<&MaterialKey::tangent_out>("tangent_out"),
};

constexpr Field<ParentPosition> kParentPositionFields[] = {
    required<&ParentPosition::key_type>("key_type"),
    required<&ParentPosition::keys>("keys"),
};

constexpr Field<ParentRotation> kParentRotationFields[] = {
    required<&ParentRotation::key_type>("key_type"),
    required<&ParentRotation::keys>("keys"),
};

// The tracks and their time are separate optional keys, so a node with position_keys but no time
// still fits this table. visibility_keys is required, so a node without such a track has to write
// an empty list.
constexpr Field<ParentNode> kParentNodeFields[] = {
    required<&ParentNode::id>("id"),
    required<&ParentNode::name>("name"),
    required<&ParentNode::source_type>("source_type"),
    required<&ParentNode::translation>("translation"),
    required<&ParentNode::rotation>("rotation"),
    required<&ParentNode::scale>("scale"),
    required<&ParentNode::app_culled>("app_culled"),
    optional<&ParentNode::time>("time"),
    optional<&ParentNode::rotation_keys>("rotation_keys"),
    optional<&ParentNode::position_keys>("position_keys"),
    required<&ParentNode::visibility_keys>("visibility_keys"),
};

constexpr Field<ParentChain> kParentChainFields[] = {
    required<&ParentChain::schema>("schema"),
    required<&ParentChain::nodes>("nodes"),
};

// The two track times can be null because a mesh without alpha_keys or colour_keys has nothing to
// time and uses the fixed alpha or emissive instead. The table does not enforce the reverse, that
// keys come with a time.
constexpr Field<MeshDef> kMeshDefFields[] = {
    required<&MeshDef::shape>("shape"),
    required<&MeshDef::vertices>("vertices"),
    required<&MeshDef::normals>("normals"),
    required<&MeshDef::uvs>("uvs"),
    required<&MeshDef::triangles>("triangles"),
    required<&MeshDef::texture>("texture"),
    required<&MeshDef::blend>("blend"),
    required<&MeshDef::apply>("apply"),
    required<&MeshDef::address>("address"),
    required<&MeshDef::source_filter>("source_filter"),
    required<&MeshDef::source_vertex_colour_mode>("source_vertex_colour_mode"),
    required<&MeshDef::source_zbuffer_flags>("source_zbuffer_flags"),
    required<&MeshDef::emissive>("emissive"),
    required<&MeshDef::alpha>("alpha"),
    required<&MeshDef::alpha_keys>("alpha_keys"),
    nullable<&MeshDef::alpha_time>("alpha_time"),
    required<&MeshDef::colour_keys>("colour_keys"),
    nullable<&MeshDef::colour_time>("colour_time"),
    required<&MeshDef::parent_controllers>("parent_controllers"),
    required<&MeshDef::morph>("morph"),
    optional<&MeshDef::envmap>("envmap"),
    optional<&MeshDef::source_material>("source_material"),
    optional<&MeshDef::entity_light>("entity_light"),
};

}  // namespace

bool read(Reader& r, Ref v, MorphTime& out) {
  return read_record(r, v, out, Schema<MorphTime>{"MorphTime", kMorphTimeFields});
}

// Untagged: a number is the single form, else a list of numbers; the attempt's own error is
// dropped for the one message.
bool read(Reader& r, Ref v, Tangent& out) {
  // A number is tried first and stored as the double alternative, so 0.5 stays a single tangent
  // while [0.5] becomes a list of one. Code that reads the variant has to handle both.
  if (const auto single = v.as_f64()) {
    out = *single;
    return true;
  }
  // Read into a local list, so out keeps its old value when an element fails.
  std::vector<double> list;
  if (read(r, v, list)) {
    out = std::move(list);
    return true;
  }
  // The old failure must go before the new one is recorded; the other way round would drop the
  // message meant for the caller. The offset is that of the whole tangent, so a bad second element
  // in [1, "x"] is reported at the bracket.
  r.forget_failure();
  return r.fail(v.offset(), "data did not match any variant of untagged enum Tangent");
}

bool read(Reader& r, Ref v, MorphKey& out) {
  return read_record(r, v, out, Schema<MorphKey>{"MorphKey", kMorphKeyFields});
}

bool read(Reader& r, Ref v, MorphDef& out) {
  return read_record(r, v, out, Schema<MorphDef>{"MorphDef", kMorphDefFields});
}

bool read(Reader& r, Ref v, MaterialKey& out) {
  return read_record(r, v, out, Schema<MaterialKey>{"MaterialKey", kMaterialKeyFields});
}

bool read(Reader& r, Ref v, ParentPosition& out) {
  return read_record(r, v, out, Schema<ParentPosition>{"ParentPosition", kParentPositionFields});
}

bool read(Reader& r, Ref v, ParentRotation& out) {
  return read_record(r, v, out, Schema<ParentRotation>{"ParentRotation", kParentRotationFields});
}

bool read(Reader& r, Ref v, ParentNode& out) {
  // One of the two records that refuse unknown keys.
  return read_record(r, v, out, Schema<ParentNode>{"ParentNode", kParentNodeFields, true});
}

bool read(Reader& r, Ref v, ParentChain& out) {
  return read_record(r, v, out, Schema<ParentChain>{"ParentChain", kParentChainFields});
}

// Unknown keys are not refused here, unlike in ParentNode, so a misspelt optional key such as
// "envmap" reads as an absent one.
bool read(Reader& r, Ref v, MeshDef& out) {
  return read_record(r, v, out, Schema<MeshDef>{"MeshDef", kMeshDefFields});
}

}  // namespace brindlemar::client::nif_effect::format::detail
