// Scene trees, scene meshes, moving nodes and clone meshes, including the records that hold a
// mesh's or a node's keys side by side with their own.
#include "client/effects/nif_effect/format/scenes.hpp"

#include "client/effects/nif_effect/format/tests/rows.hpp"

namespace brindlemar::client::nif_effect::format {
namespace {

using testing::check_rows;
using testing::Row;

// The required keys of a clone mesh, as an object's members.
constexpr std::string_view kMeshKeys =
    R"("vertices":[[0,0,0],[1,0,0],[0,1,0]],"triangles":[[0,1,2]],"blend":"alpha",)"
    R"("apply":"modulate","emissive":[1,0,0],"alpha":1)";

// The record that kMeshKeys reads as; the two have to change together. Members not set here keep
// their defaults, which the first row compares with the keys left out.
CloneMeshDef base_mesh() {
  return CloneMeshDef{.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                      .triangles = {{0, 1, 2}},
                      .blend = MeshBlend::Alpha,
                      .apply = CueApply::Modulate,
                      .emissive = {1, 0, 0},
                      .alpha = 1};
}

// A non-empty more has to start with a comma. kMeshKeys is 122 characters long, so added text
// begins at column 124, and the error columns in the rows below follow from that.
std::string mesh_object(std::string_view more = "") {
  return "{" + std::string(kMeshKeys) + std::string(more) + "}";
}

// Written without braces so that it can stand alone in an object or beside the keys of a record
// that spreads a node's members among its own.
constexpr std::string_view kNodeKeys = R"("translation":[1,2,3],"rotation":[[1,0,0],[0,1,0],[0,0,1]],"scale":1)";

// Parent, block, time, path and the key lists are left to their defaults, the state of a node
// given only its translation, rotation and scale.
SceneNodeDef base_node() {
  return SceneNodeDef{.translation = {1, 2, 3}, .rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, .scale = 1};
}

TEST(SceneRecords, CloneMeshDef) {
  const CloneMeshDef base = base_mesh();
  CloneMeshDef textured = base;
  textured.texture = "spark.png";
  // Equals [2,"wrap"] in the JSON: the sampler is itself a record and may be written as an array
  // inside an object.
  textured.sampler = SourceSampler{2, CueAddress::Wrap};
  textured.uvs = {{0, 0}, {1, 0}, {0, 1}};
  CloneMeshDef boarded = base;
  boarded.billboard = CloneBillboardDef{.to_clone = kIdentity4, .below = kIdentity4, .outer = true};

  // Unknown keys such as comment are skipped, and null for texture, sampler or lit equals leaving
  // it out. In the array form optional values still hold their place: six values report length 7,
  // since the seventh, texture, may be absent and blend at index 7 may not. Blend words are
  // limited to the three listed, so multiply, which an instance accepts, is refused for a mesh.
  const Row<CloneMeshDef> rows[] = {
      {mesh_object(), base},  // to_clone the identity, no normals, uvs, texture, sampler or lit
      {mesh_object(R"(,"comment":"kept out","texture":null,"sampler":null,"lit":null)"), base},
      {mesh_object(R"(,"texture":"spark.png","sampler":[2,"wrap"],"uvs":[[0,0],[1,0],[0,1]])"), textured},
      {mesh_object(R"(,"billboard":{"mode":0,"to_clone":[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]],)"
                   R"("below":[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]],"outer":false})"),
       boarded},
      {R"([[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]],null,[[0,0,0],[1,0,0],[0,1,0]],[],[],[[0,1,2]],)"
       R"(null,"alpha","modulate",[1,0,0],1])",
       base},
      {R"({"vertices":[],"triangles":[[0,1,2.0]],"blend":"alpha","apply":"modulate","emissive":[1,0,0],"alpha":1})",
       {}, "invalid type: floating point `2.0`, expected u32 at line 1 column 34"},
      {R"({"vertices":[],"triangles":[],"blend":"multiply","apply":"modulate","emissive":[1,0,0],"alpha":1})",
       {}, "unknown variant `multiply`, expected one of `additive`, `alpha`, `opaque` at line 1 column 39"},
      {R"({"vertices":[],"triangles":[],"blend":"alpha","apply":"modulate","alpha":1})", {},
       "missing field `emissive` at line 1 column 1"},
      {mesh_object(R"(,"to_clone":[[1,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]])"), {},
       "invalid length 3, expected an array of length 4 at line 1 column 137"},
      {R"([[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]],null,[],[],[],[]])", {},
       "invalid length 7, expected struct CloneMeshDef with 13 elements at line 1 column 1"},
  };
  check_rows(rows);

  // In "[[...]]" the outer bracket is the source record and the inner one its list of meshes. An
  // empty list is valid, a missing one is not.
  const Row<CloneSourceDef> sources[] = {
      {"[[" + mesh_object() + "]]", CloneSourceDef{{base}}},
      {R"({"meshes":[]})", CloneSourceDef{}},
      {R"({})", {}, "missing field `meshes` at line 1 column 1"},
  };
  check_rows(sources);
}

TEST(SceneRecords, SceneNodeDef) {
  const SceneNodeDef base = base_node();
  SceneNodeDef mirrored = base;
  // A negative scale is read as it stands, both as the plain value and inside a key.
  mirrored.scale = -2;
  mirrored.scale_keys = {Key{0, {-2}, {0}, {0}}};
  SceneNodeDef blinking = base;
  // Zero is a real parent here, distinct from the null that root_array writes in the same place.
  blinking.parent = 0;
  blinking.block = 7;
  blinking.visibility = {{0.0f, false}, {0.5f, true}};
  // The two nulls are block and parent, in that order, as the later row starting [7,0 shows. The
  // bracket is left open for the caller to close.
  const std::string root_array = R"([null,null,[1,2,3],[[1,0,0],[0,1,0],[0,0,1]],1)";

  // Parent may be left out of an object, but in an array its place has to be filled, if only with
  // null. The mirrored row spells out its keys because adding a second scale after kNodeKeys is a
  // duplicate, as the row before it shows. Visibility entries are pairs in array form only; the
  // object spelling is refused.
  const Row<SceneNodeDef> rows[] = {
      {"{" + std::string(kNodeKeys) + "}", base},
      {"{" + std::string(kNodeKeys) + R"(,"note":{"x":[1]},"time":null,"path":null})", base},
      {root_array + "]", base},
      {"{" + std::string(kNodeKeys) + R"(,"scale":-2,"scale_keys":[[0,[-2],[0],[0]]]})", {},
       "duplicate field `scale` at line 1 column 71"},
      {R"({"translation":[1,2,3],"rotation":[[1,0,0],[0,1,0],[0,0,1]],"scale":-2,"scale_keys":[[0,[-2],[0],[0]]]})",
       mirrored},
      {"{" + std::string(kNodeKeys) + R"(,"block":7,"parent":0,"visibility":[[0.0,false],[0.5,true]]})", blinking},
      {R"([7,0,[1,2,3],[[1,0,0],[0,1,0],[0,0,1]],1,false,[],[],[],[[0.0,false],[0.5,true]]])", blinking},
      {R"([null,null,[1,2,3],[[1,0,0],[0,1,0],[0,0,1]]])", {},
       "invalid length 4, expected struct SceneNodeDef with 12 elements at line 1 column 1"},
      // The block may be left off, the parent may not.
      {R"([])", {}, "invalid length 1, expected struct SceneNodeDef with 12 elements at line 1 column 1"},
      {"{" + std::string(kNodeKeys) + R"(,"visibility":[{"time":0,"visible":true}]})", {},
       "invalid type: map, expected a tuple of size 2 at line 1 column 85"},
      {"{" + std::string(kNodeKeys) + R"(,"parent":-1})", {},
       "invalid value: integer `-1`, expected u64 at line 1 column 80"},
      {R"({"rotation":[[1,0,0],[0,1,0],[0,0,1]],"scale":1})", {}, "missing field `translation` at line 1 column 1"},
  };
  check_rows(rows);
}

// Own keys and mesh keys share one object and may come in either order. The record has no array
// form, because its mesh members are found by name.
TEST(SceneRecords, SceneMeshHoldsTheMeshKeysBesideItsOwn) {
  SceneMeshDef base{.node = 2, .mesh = base_mesh()};
  SceneMeshDef mapped = base;
  mapped.envmap = EnvMapDef{{0, 0, 1}};
  // The time is accepted without any alpha_keys beside it, so the reader does not tie the two
  // together.
  mapped.alpha_time = TimeDef{.begin = 0, .end = 1};
  // Duplicates are caught in both groups: a second node and a second alpha are each reported at
  // column 134, where the repeated key starts. Missing keys are found in both as well, whether the
  // record's own node or the mesh's vertices.
  const Row<SceneMeshDef> rows[] = {
      {mesh_object(R"(,"node":2)"), base},
      {R"({"node":2,"note":true,)" + std::string(kMeshKeys) + "}", base},
      {mesh_object(R"(,"node":2,"envmap":{"bound_centre":[0,0,1]},"alpha_time":[0,1])"), mapped},
      {mesh_object(), {}, "missing field `node` at line 1 column 1"},
      {R"({"node":2,"triangles":[],"blend":"alpha","apply":"modulate","emissive":[1,0,0],"alpha":1})",
       {}, "missing field `vertices` at line 1 column 1"},
      {mesh_object(R"(,"node":2,"node":3)"), {}, "duplicate field `node` at line 1 column 134"},
      {mesh_object(R"(,"node":2,"alpha":0)"), {}, "duplicate field `alpha` at line 1 column 134"},
      {R"([2])", {}, "invalid type: sequence, expected struct SceneMeshDef at line 1 column 1"},
  };
  check_rows(rows);
}

// Both lists are required, even when empty. With neither present, nodes is the one reported.
TEST(SceneRecords, SceneFile) {
  const SceneFile two{.nodes = {base_node(), base_node()}, .meshes = {}};
  // The array form holds the node list first and the mesh list second, and the nodes inside it may
  // still be objects. The file record itself is not spread into another, so unlike a scene mesh it
  // can be written as an array.
  const Row<SceneFile> rows[] = {
      {R"({"nodes":[],"meshes":[]})", SceneFile{}},
      {"[[{" + std::string(kNodeKeys) + "},{" + std::string(kNodeKeys) + "}],[]]", two},
      {R"({})", {}, "missing field `nodes` at line 1 column 1"},
      {R"([[]])", {}, "invalid length 1, expected struct SceneFile with 2 elements at line 1 column 1"},
  };
  check_rows(rows);
}

// The node's keys lie beside to_effect and below instead of under a "node" key, so this record too
// is read from an object only.
TEST(SceneRecords, MovingNodeHoldsTheNodeKeysBesideItsOwn) {
  // No comma at either end, so the rows can place these members before or after the node's keys.
  constexpr std::string_view kFrames =
      R"("to_effect":[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]],"below":[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]])";
  const MovingNodeDef moving{.to_effect = kIdentity4, .below = kIdentity4, .node = base_node()};
  // The first two rows give the same record with the two groups of keys swapped. A missing key is
  // named whichever group it belongs to: translation from the node, below from the record itself.
  const Row<MovingNodeDef> rows[] = {
      {"{" + std::string(kFrames) + "," + std::string(kNodeKeys) + "}", moving},
      {"{" + std::string(kNodeKeys) + "," + std::string(kFrames) + R"(,"billboard":false})", moving},
      {"{" + std::string(kFrames) + "}", {}, "missing field `translation` at line 1 column 1"},
      {R"({"to_effect":[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]],)" + std::string(kNodeKeys) + "}", {},
       "missing field `below` at line 1 column 1"},
      {R"([[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]])", {},
       "invalid type: sequence, expected struct MovingNodeDef at line 1 column 1"},
  };
  check_rows(rows);
}

}  // namespace
}  // namespace brindlemar::client::nif_effect::format
