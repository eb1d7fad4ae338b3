// Blends, texture application and addressing, samplers, source materials, environment maps and
// lights.
#include "client/effects/nif_effect/format/materials.hpp"

#include "client/effects/nif_effect/format/tests/rows.hpp"

namespace brindlemar::client::nif_effect::format {
namespace {

using testing::check_rows;
using testing::Row;

TEST(MaterialRecords, UnitEnumsByNameOrSingleKeyObject) {
  // A name may stand alone or as the key of an object with one key and the value null; both give
  // the same enumerator.
  const Row<Blend> blends[] = {
      {R"("additive")", Blend::Additive},
      {R"("alpha")", Blend::Alpha},
      {R"({"multiply":null})", Blend::Multiply},
      {R"("opaque")", {}, "unknown variant `opaque`, expected one of `additive`, `alpha`, `multiply` at line 1 column 1"},
  };
  check_rows(blends);
  // Names are compared with case. An unknown name in the object form is reported at the key,
  // column 2, not at the brace. "multiply" belongs to Blend and is refused here.
  const Row<CueBlend> cue_blends[] = {
      {R"("opaque")", CueBlend::Opaque},
      {R"({"opaque":null})", CueBlend::Opaque},
      {R"("multiply")", {}, "unknown variant `multiply`, expected one of `additive`, `alpha`, `opaque` at line 1 column 1"},
      {R"("Opaque")", {}, "unknown variant `Opaque`, expected one of `additive`, `alpha`, `opaque` at line 1 column 1"},
      {R"({"Opaque":null})", {}, "unknown variant `Opaque`, expected one of `additive`, `alpha`, `opaque` at line 1 column 2"},
  };
  check_rows(cue_blends);
  // With two names the message reads "expected `a` or `b`"; with three or more it becomes
  // "expected one of".
  const Row<CueApply> applies[] = {
      {R"("replace")", CueApply::Replace},
      {R"("Modulate")", {}, "unknown variant `Modulate`, expected `modulate` or `replace` at line 1 column 1"},
  };
  check_rows(applies);
  // An empty object fails the rule of a single key just as one with two keys does, and is reported
  // at its brace.
  const Row<CueAddress> addresses[] = {
      {R"("u_clamp")", CueAddress::UClamp},
      {R"({"wrap":null})", CueAddress::Wrap},
      {R"("Wrap")", {}, "unknown variant `Wrap`, expected one of `clamp`, `wrap`, `u_clamp`, `v_clamp` at line 1 column 1"},
      {R"(1)", {}, "invalid type: integer `1`, expected enum CueAddress at line 1 column 1"},
      {R"({})", {}, "invalid value: map, expected map with a single key at line 1 column 1"},
  };
  check_rows(addresses);
}

// Stricter than records such as TimeDef, which skip a key they do not know. A key added to this
// record in the files must be known to the reader first.
TEST(MaterialRecords, SourceSamplerRefusesUnknownKeys) {
  // The reader checks that filter is a u32 and no more, so 7 passes at this stage. The unknown key
  // is reported at the key itself, column 30, and a surplus array element at the element, column
  // 11. Both members are required in either form.
  const Row<SourceSampler> rows[] = {
      {R"({"filter":1,"address":"wrap"})", SourceSampler{1, CueAddress::Wrap}},
      {R"([2,"v_clamp"])", SourceSampler{2, CueAddress::VClamp}},
      {R"({"filter":7,"address":"clamp"})", SourceSampler{7, CueAddress::Clamp}},  // refused later
      {R"({"filter":1,"address":"wrap","mip":0})", {},
       "unknown field `mip`, expected `filter` or `address` at line 1 column 30"},
      {R"([2])", {}, "invalid length 1, expected struct SourceSampler with 2 elements at line 1 column 1"},
      {R"([2,"wrap",0])", {}, "invalid length 3, expected struct SourceSampler with 2 elements at line 1 column 11"},
      {R"({"filter":-1,"address":"wrap"})", {}, "invalid value: integer `-1`, expected u32 at line 1 column 11"},
      {R"({"filter":1.5,"address":"wrap"})", {}, "invalid type: floating point `1.5`, expected u32 at line 1 column 11"},
      {R"({"filter":4294967296,"address":"wrap"})", {},
       "invalid value: integer `4294967296`, expected u32 at line 1 column 11"},
      {R"({"filter":0})", {}, "missing field `address` at line 1 column 1"},
  };
  check_rows(rows);
}

TEST(MaterialRecords, LightsMaterialsAndEnvironmentMaps) {
  const EntityLight light{3, 40, {255, 128, 0}};
  // The colour components are whole numbers from 0 to 255: 256 is out of range and 1.5 is the
  // wrong type, both at column 37. Distance takes 40 and 40.0 alike. A fourth component is
  // reported where it stands, column 43, and an unknown key is ignored.
  const Row<EntityLight> lights[] = {
      {R"({"intensity":3,"distance":40,"rgb":[255,128,0]})", light},
      {R"([3,40.0,[255,128,0]])", light},
      {R"({"intensity":3,"distance":40,"rgb":[255,128,0],"note":"x"})", light},
      {R"({"intensity":3,"distance":40,"rgb":[256,0,0]})", {},
       "invalid value: integer `256`, expected u8 at line 1 column 37"},
      {R"({"intensity":3,"distance":40,"rgb":[1.5,0,0]})", {},
       "invalid type: floating point `1.5`, expected u8 at line 1 column 37"},
      {R"({"intensity":3,"distance":40,"rgb":[1,2,3,4]})", {},
       "invalid length 4, expected an array of length 3 at line 1 column 43"},
  };
  check_rows(lights);

  // The fractions used in this test, such as 0.5 and 0.25, are exact in binary, so comparing
  // floats for equality holds.
  const LitDef plain{.diffuse = {1, 0.5f, 0}};
  // The two members after diffuse may be dropped, but they treat null differently: entity_light is
  // optional and takes it as absent, while diffuse_keys is a list and refuses it. The long row
  // mixes the forms: an object may hold records written as arrays.
  const Row<LitDef> lits[] = {
      {R"({"diffuse":[1,0.5,0]})", plain},
      {R"([[1,0.5,0]])", plain},
      {R"({"diffuse":[1,0.5,0],"extra":[1,2]})", plain},
      {R"({"diffuse":[1,0.5,0],"entity_light":null})", plain},
      {R"({"diffuse":[1,0.5,0],"diffuse_keys":[[0,[1,1,1],[0,0,0],[0,0,0]]],"entity_light":[1,2,[3,4,5]]})",
       LitDef{.diffuse = {1, 0.5f, 0},
              .diffuse_keys = {Key{0, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}}},
              .entity_light = EntityLight{1, 2, {3, 4, 5}}}},
      {R"({"diffuse":[1,0.5,0],"diffuse_keys":null})", {},
       "invalid type: null, expected a sequence at line 1 column 37"},
      {R"([])", {}, "invalid length 0, expected struct LitDef with 3 elements at line 1 column 1"},
  };
  check_rows(lits);

  // In [[0,1,2]] the outer brackets are the record and the inner ones its single member.
  const Row<EnvMapDef> envmaps[] = {
      {R"({"bound_centre":[0,1,2]})", EnvMapDef{{0, 1, 2}}},
      {R"([[0,1,2]])", EnvMapDef{{0, 1, 2}}},
      {R"({})", {}, "missing field `bound_centre` at line 1 column 1"},
  };
  check_rows(envmaps);
  // A vector that is too short is reported at its own bracket, column 12, not at the record.
  const Row<SourceMaterial> materials[] = {
      {R"({"diffuse":[0.25,0.5,1]})", SourceMaterial{{0.25f, 0.5f, 1}}},
      {R"({"diffuse":[0.25,0.5]})", {}, "invalid length 2, expected an array of length 3 at line 1 column 12"},
  };
  check_rows(materials);
}

}  // namespace
}  // namespace brindlemar::client::nif_effect::format
