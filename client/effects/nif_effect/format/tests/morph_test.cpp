// Source morph meshes and the records below them.
#include "client/effects/nif_effect/format/morph.hpp"

#include "client/effects/nif_effect/format/tests/rows.hpp"
#include "client/effects/nif_effect/format/tests/snippets.hpp"

namespace brindlemar::client::nif_effect::format {
namespace {

using testing::check_rows;
using testing::read_ok;
using testing::Row;
using testing::kMorphTime;
using testing::morph_json;
using testing::source_mesh_keys;

// Left without its closing brace so that rows can append members. It is 152 characters long, so
// after a comma the next key starts at column 154, the place that two error rows name. The row
// that replaces the visibility keys also relies on their being last.
constexpr std::string_view kParentNode =
    R"({"id":1,"name":"Bip","source_type":"NiNode","translation":[0,0,0],)"
    R"("rotation":[[1,0,0],[0,1,0],[0,0,1]],"scale":1,"app_culled":false,"visibility_keys":[])";

// The extra text must begin with a comma, as it follows the last member of the snippet directly.
std::string mesh_object(std::string_view more = "") { return "{" + source_mesh_keys() + std::string(more) + "}"; }

TEST(MorphRecords, TangentIsANumberOrAListOfNumbers) {
  // A whole number is stored as a double. A list may have any length, also none. Since either
  // shape is allowed, a bad element inside a list is reported as no match for the whole value, at
  // column 1 and not at the element.
  const Row<Tangent> rows[] = {
      {"0.5", Tangent{0.5}},
      {"2", Tangent{2.0}},
      {"[0,1,0]", Tangent{std::vector<double>{0, 1, 0}}},
      {"[]", Tangent{std::vector<double>{}}},
      {R"("0.5")", {}, "data did not match any variant of untagged enum Tangent at line 1 column 1"},
      {R"([0,"1"])", {}, "data did not match any variant of untagged enum Tangent at line 1 column 1"},
      {"null", {}, "data did not match any variant of untagged enum Tangent at line 1 column 1"},
  };
  check_rows(rows);
}

TEST(MorphRecords, MorphKeyTimeAndMaterialKey) {
  // The object form may leave out the members between time and tin, but both tangents are
  // required. A tangent of the wrong shape is reported at its own start, column 19. The array form
  // gives everything in order: time, value list, two numbers, then the two tangents.
  const Row<MorphKey> keys[] = {
      {R"({"time":0.5,"tin":0.5,"tout":[0,1,0]})",
       MorphKey{.time = 0.5, .tin = 0.5, .tout = std::vector<double>{0, 1, 0}}},
      {R"([1,[0.25,0.75],2,3,0,0])", MorphKey{1, {0.25, 0.75}, 2, 3, 0.0, 0.0}},
      {R"({"time":0.5,"tin":"flat","tout":0})", {},
       "data did not match any variant of untagged enum Tangent at line 1 column 19"},
      {R"({"time":0.5,"tin":0})", {}, "missing field `tout` at line 1 column 1"},
      {R"({"time":0.5,"target":-1,"tin":0,"tout":0})", {},
       "invalid value: integer `-1`, expected u64 at line 1 column 22"},
  };
  check_rows(keys);
  // The cycle is a number here, not one of the names that TimeDef takes, and the array form
  // follows the order head, cycle, frequency, phase, begin, end.
  const Row<MorphTime> times[] = {
      {std::string(kMorphTime), MorphTime{0, 2, 1, 0, 0, 1}},
      {"[1,0,0.5,0.25,0,2]", MorphTime{1, 0, 0.5, 0.25, 0, 2}},
      {R"({"head":0,"cycle":2,"frequency":1,"phase":0,"begin":0})", {}, "missing field `end` at line 1 column 1"},
  };
  check_rows(times);
  // Has the same member names as Key. The array with three elements lacks the outgoing tangent,
  // which has no default.
  const Row<MaterialKey> material[] = {
      {R"({"time":0,"value":[0.5],"tangent_in":[0],"tangent_out":[0]})", MaterialKey{0, {0.5}, {0}, {0}}},
      {R"([0,[1,1,1],[0,0,0]])", {}, "invalid length 3, expected struct MaterialKey with 4 elements at line 1 column 1"},
  };
  check_rows(material);
}

TEST(MorphRecords, ParentNodeRefusesUnknownKeys) {
  // The members not set here must default to what the snippet spells out: zero translation, not
  // culled, no visibility keys.
  const ParentNode node{.id = 1,
                        .name = "Bip",
                        .source_type = "NiNode",
                        .rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
                        .scale = 1};
  ParentNode animated = node;
  animated.time = MorphTime{0, 2, 1, 0, 0, 1};
  animated.position_keys = ParentPosition{1, {PositionKey{.time = 0, .v = {1, 2, 3}}}};
  animated.visibility_keys = {{0.0, true}};
  // The 20 cut from the end is the length of "visibility_keys":[], leaving the comma before it.
  // The row then gives that key again with a value; without the cut it would be a duplicate. A
  // null for time or for either set of keys equals leaving it out. An unknown key is an error
  // here, and a repeated known key is reported as a duplicate.
  const Row<ParentNode> rows[] = {
      {std::string(kParentNode) + "}", node},
      {std::string(kParentNode) + R"(,"time":null,"rotation_keys":null,"position_keys":null})", node},
      {std::string(kParentNode.substr(0, kParentNode.size() - 20)) + R"("time":)" + std::string(kMorphTime) +
           R"(,"position_keys":{"key_type":1,"keys":[[0,[1,2,3]]]},"visibility_keys":[[0,true]]})",
       animated},
      {std::string(kParentNode) + R"(,"comment":"x"})", {},
       "unknown field `comment`, expected one of `id`, `name`, `source_type`, `translation`, `rotation`, "
       "`scale`, `app_culled`, `time`, `rotation_keys`, `position_keys`, `visibility_keys` at line 1 column 154"},
      {std::string(kParentNode) + R"(,"scale":2})", {}, "duplicate field `scale` at line 1 column 154"},
      {R"({"id":1})", {}, "missing field `name` at line 1 column 1"},
  };
  check_rows(rows);

  // The schema text is read as it is and not compared with a known name, so "v1" passes too. The
  // strictness of the nodes holds inside a chain: 24 characters stand before the node, which moves
  // column 154 to 178.
  const Row<ParentChain> chains[] = {
      {R"({"schema":"nif23.parent-chain.v1","nodes":[]})", ParentChain{"nif23.parent-chain.v1", {}}},
      {R"(["v1",[)" + std::string(kParentNode) + "}]]", ParentChain{"v1", {node}}},
      {R"({"schema":"v1","nodes":[)" + std::string(kParentNode) + R"(,"note":1}]})", {},
       "unknown field `note`, expected one of `id`, `name`, `source_type`, `translation`, `rotation`, "
       "`scale`, `app_culled`, `time`, `rotation_keys`, `position_keys`, `visibility_keys` at line 1 column 178"},
  };
  check_rows(chains);
}

TEST(MorphRecords, MeshDef) {
  // Taken from the JSON and not built by hand. The checks that follow pin its content, because the
  // rows below use it as their expected value and would otherwise compare one read with another.
  const MeshDef base = read_ok<MeshDef>(mesh_object());
  EXPECT_EQ(base.shape, 3u);
  EXPECT_EQ(base.address, CueAddress::Wrap);
  EXPECT_EQ(base.source_zbuffer_flags, (std::array<std::uint8_t, 2>{1, 0}));
  EXPECT_EQ(base.parent_controllers.schema, "nif23.parent-chain.v1");
  EXPECT_EQ(base.morph.raw_targets.size(), 1u);
  EXPECT_EQ(base.morph.keys.at(0).tin, Tangent{0.0});
  // None of the five optional members is in the snippet, so all must be empty.
  EXPECT_FALSE(base.alpha_time || base.colour_time || base.envmap || base.source_material || base.entity_light);

  // Changes just what its row changes in the text, so the comparison also shows that the other
  // members are untouched.
  MeshDef lit = base;
  lit.source_material = SourceMaterial{{1, 1, 1}};
  lit.entity_light = EntityLight{1, 2, {3, 4, 5}};
  lit.blend = CueBlend::Opaque;
  MeshDef shape0 = base;
  shape0.shape = 0;

  // The numbers passed to replace are the lengths of the text taken out: 9 for "shape":3, 18 for
  // "blend":"additive", 12 for flags":[1,0] and 16 for "alpha_keys":[], with its comma. They must
  // change along with the snippet, and so must columns 159 and 282. Unlike a parent node, a mesh
  // accepts an unknown key.
  const Row<MeshDef> rows[] = {
      {mesh_object(R"(,"alpha_time":null,"colour_time":null,"envmap":null,"source_material":null,"entity_light":null)"),
       base},
      {mesh_object(R"(,"comment":"kept out")"), base},
      {"{" + source_mesh_keys().replace(0, 9, R"("shape":0)") + "}", shape0},
      {"{" + source_mesh_keys().replace(source_mesh_keys().find(R"("blend":"additive")"), 18, R"("blend":{"opaque":null})") +
           R"(,"source_material":{"diffuse":[1,1,1]},"entity_light":[1,2,[3,4,5]]})",
       lit},
      {"{" + source_mesh_keys().replace(0, 9, R"("shape":-1)") + "}", {},
       "invalid value: integer `-1`, expected u64 at line 1 column 10"},
      {"{" + source_mesh_keys().replace(source_mesh_keys().find(R"("blend":"additive")"), 18, R"("blend":"Additive")") + "}", {},
       "unknown variant `Additive`, expected one of `additive`, `alpha`, `opaque` at line 1 column 159"},
      {"{" + source_mesh_keys().replace(source_mesh_keys().find("flags\":[1,0]"), 12, "flags\":[1,0,1]") + "}", {},
       "invalid length 3, expected an array of length 2 at line 1 column 282"},
      {"{" + source_mesh_keys().replace(source_mesh_keys().find(R"("alpha_keys":[],)"), 16, "") + "}", {},
       "missing field `alpha_keys` at line 1 column 1"},
  };
  check_rows(rows);
}

TEST(MorphRecords, MeshDefArrayFormNeedsEverythingUpToTheMorph) {
  // The same mesh in the object form, so the rows prove that both forms give an equal record.
  const MeshDef base = read_ok<MeshDef>(mesh_object());
  // Holds the first 15 of the 23 elements, up to and including the alpha keys. The values have to
  // repeat those of source_mesh_keys for the comparison with base to hold.
  const std::string head =
      R"([3,[[0,0,0],[1,0,0],[0,1,0]],[[0,0,1],[0,0,1],[0,0,1]],[[0,0],[1,0],[0,1]],[[0,1,2]],"a.png",)"
      R"("additive","modulate","wrap",1,5,[1,0],[1,1,1],1,[])";
  // Four elements, the last being the morph. With the null that the rows put in between, the array
  // comes to 20, the shortest form shown to read.
  const std::string tail =
      R"(,[],null,{"schema":"nif23.parent-chain.v1","nodes":[]},)" + morph_json();
  // The three elements after the morph may be dropped or given as null, making 20 or 23. A 24th is
  // refused and reported where it stands; its column, 505, depends on the length of morph_json.
  // Stopping after 15 fails even though the next element would be null.
  const Row<MeshDef> rows[] = {
      {head + ",null" + tail + "]", base},
      {head + ",null" + tail + ",null,null,null]", base},
      // The timing of the alpha keys must be there, as null.
      {head + "]", {}, "invalid length 15, expected struct MeshDef with 23 elements at line 1 column 1"},
      {head + ",null" + tail + ",null,null,null,null]", {},
       "invalid length 24, expected struct MeshDef with 23 elements at line 1 column 505"},
  };
  check_rows(rows);
}

}  // namespace
}  // namespace brindlemar::client::nif_effect::format
