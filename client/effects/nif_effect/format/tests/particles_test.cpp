// Particle systems and the records only they use.
#include "client/effects/nif_effect/format/particles.hpp"

#include "client/effects/nif_effect/format/tests/rows.hpp"
#include "client/effects/nif_effect/format/tests/snippets.hpp"

namespace brindlemar::client::nif_effect::format {
namespace {

using testing::check_rows;
using testing::Row;
using testing::kI4;
using testing::kParamsArray;
using testing::system_keys;

// Expected value for kParamsArray. dir_mode and emit_axis are left to the defaults in Params, so a
// change of those defaults shows up in the rows that compare with this record. Designated
// initialisers have to follow the order of declaration in Params.
Params base_params() {
  return Params{.size = 1, .speed = 2, .speed_var = 0.5f, .life = 1, .rate = 10, .emit_stop = -1};
}

// Wraps system_keys() in braces and puts more straight after it, so a non-empty more has to begin
// with its own comma. Text in more starts at column 194 of the result, which is why the error
// columns in the rows below sit just past that; a change to the length of system_keys() moves
// them.
std::string system_object(std::string_view more = "") {
  return "{" + system_keys() + std::string(more) + "}";
}

// The first n values of the array form (n up to 11).
std::string leading_values(std::size_t n) {
  // The order here is the order the array form is read in: the null stands for nif_block, 10 for
  // max_particles, then world_space, use_total, params and system_to_effect. The three empty lists
  // only hold places, so that emissive and alpha land at positions ten and eleven.
  const std::string values[] = {"null", "10", "false", "true", std::string(kParamsArray), std::string(kI4),
                                "[]",   "[]", "[]",    "[1,1,1]", "1"};
  // The bracket is left open so that a caller can add further values or close it. For n = 2 the
  // result is [null,10 and the caller supplies the "]".
  std::string out = "[";
  // The comma goes before each value but the first, so nothing has to be trimmed before a caller
  // appends. An n above 11 would index past the end of values.
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + values[i];
  return out;
}

// The record that the seven required keys read as. world_space, nif_block, the lists, texture and
// draws are not set here, so the comparison also checks the defaults that SystemDef gives them.
SystemDef base_system() {
  return SystemDef{.max_particles = 10,
                   .use_total = true,
                   .params = base_params(),
                   .system_to_effect = kIdentity4,
                   .emissive = {1, 1, 1},
                   .alpha = 1};
}

// Covers both spellings of a system, object and array, and the point at which each kind of error
// is placed. Each variant record differs from base in one member, so a failing row points at the
// key that was read wrongly.
TEST(ParticleRecords, SystemDefForms) {
  const SystemDef base = base_system();
  SystemDef from_block = base;
  from_block.nif_block = 12;
  SystemDef tinted = base;
  tinted.colour_over_life = {{0.5f, {1, 0, 0}}};
  SystemDef empty = base;
  // Zero particles is a value the reader accepts. Its row swaps the first key by cutting 19
  // characters from system_keys(), the length of "max_particles":10, with its comma, because
  // appending a second max_particles would be a duplicate.
  empty.max_particles = 0;
  SystemDef meshes = base;
  meshes.draws = Draws::Meshes;

  // A wrong value is reported at its first character, a duplicate at the opening quote of the
  // second key, a missing key at the start of the object. A short array reports the index of the
  // first required value it lacks: ten values give length 10, as alpha is the eleventh. Too long
  // an array is reported at the first extra value, here the 28th at column 199. A bad value is met
  // while reading, so world_space:null is reported before the keys still missing.
  const Row<SystemDef> rows[] = {
      // Only the seven required keys: particles, the effect's texture, additive, no time, no lists.
      {system_object(), base},
      {leading_values(11) + "]", base},
      {leading_values(10) + "]", {}, "invalid length 10, expected struct SystemDef with 27 elements at line 1 column 1"},
      // nif_block may be left off; max_particles may not.
      {"[]", {}, "invalid length 1, expected struct SystemDef with 27 elements at line 1 column 1"},
      {leading_values(11) + ",[],[],null,\"particles\",null,null,null,null,[],null,null,null,[],null,null,null,7]",
       {}, "invalid length 28, expected struct SystemDef with 27 elements at line 1 column 199"},
      {system_object(R"(,"nif_block":null)"), base},
      {system_object(R"(,"nif_block":12)"), from_block},
      {system_object(R"(,"nif_block":-1)"), {}, "invalid value: integer `-1`, expected u64 at line 1 column 207"},
      {system_object(R"(,"nif_block":2.5)"), {}, "invalid type: floating point `2.5`, expected u64 at line 1 column 207"},
      {system_object(R"(,"nif_block":"12")"), {}, "invalid type: string \"12\", expected u64 at line 1 column 207"},
      {R"({"max_particles":0,)" + system_keys().substr(19) + "}", empty},
      {system_object(R"(,"gravity":null)"), {}, "invalid type: null, expected a sequence at line 1 column 205"},
      {system_object(R"(,"colour_over_life":[[0.5,[1,0,0]]])"), tinted},
      {system_object(R"(,"colour_over_life":[{"fraction":0.5,"colour":[1,0,0]}])"), {},
       "invalid type: map, expected a tuple of size 2 at line 1 column 215"},
      {system_object(R"(,"draws":"meshes","clones":[])"), meshes},  // refused later, when built
      {system_object(R"(,"draws":"sprites")"), {},
       "unknown variant `sprites`, expected one of `particles`, `instances`, `nothing`, `meshes` at line 1 column 203"},
      {system_object(R"(,"world_space":null)"), {}, "duplicate field `world_space` at line 1 column 195"},
      {R"({"max_particles":10,"world_space":null})", {},
       "invalid type: null, expected a boolean at line 1 column 35"},
      {system_object(R"(,"extra":{"nested":[1,{"deep":null}]},"billboard":null,"spin":null,"lit":null)"), base},
      {R"({"max_particles":10,"world_space":false,"use_total":true,"params":)" + std::string(kParamsArray) +
           R"(,"system_to_effect":)" + std::string(kI4) + "}",
       {}, "missing field `emissive` at line 1 column 1"},
      {R"(true)", {}, "invalid type: boolean `true`, expected struct SystemDef at line 1 column 1"},
  };
  check_rows(rows);
}

// The key has three distinct outcomes: left out gives Inherit, null gives None, and a string gives
// Named. Null is therefore not the same as absent here, unlike nif_block, where both read as the
// base record.
TEST(ParticleRecords, SystemTextureIsAbsentNullOrNamed) {
  const Row<SystemDef> rows[] = {
      {system_object(), base_system()},
      {system_object(R"(,"texture":null)"), [] {
         SystemDef s = base_system();
         // None carries an empty name, and the comparison covers both members, so the name has to
         // be empty as well.
         s.texture = {SystemTexture::Source::None, ""};
         return s;
       }()},
      {system_object(R"(,"texture":"spark.png")"), [] {
         SystemDef s = base_system();
         s.texture = {SystemTexture::Source::Named, "spark.png"};
         return s;
       }()},
      {system_object(R"(,"texture":3)"), {}, "invalid type: integer `3`, expected a string at line 1 column 205"},
  };
  check_rows(rows);
  // The first row only shows that an absent key equals the default of SystemDef; this line fixes
  // what that default is.
  EXPECT_EQ(base_system().texture.source, SystemTexture::Source::Inherit);
}

// Sixteen values are required and the last two, dir_mode and emit_axis, have defaults. An array of
// 15 therefore fails for want of spin_axis_fixed, while kParamsArray reads without the last two.
TEST(ParticleRecords, Params) {
  Params axis = base_params();
  // Both members differ from their defaults, so the object row proves that the keys are read and
  // not merely skipped as unknown.
  axis.dir_mode = 0;
  axis.emit_axis = {0, 0, 1};
  // Integer members refuse a number written with a fraction, even a whole one: 3.0 in the dir_mode
  // place is an error at column 38, while float members take plain integers such as 1.
  const Row<Params> rows[] = {
      {std::string(kParamsArray), base_params()},  // dir_mode 3, emit_axis (0, 0, 0)
      {R"({"size":1,"speed":2,"speed_var":0.5,"life":1,"rate":10,"width":0,"length":0,"phi":0,)"
       R"("spread_phi":0,"theta":0,"spread_theta":0,"preroll":0,"emit_stop":-1,"grow":0,"fade":0,)"
       R"("spin_axis_fixed":0,"dir_mode":0,"emit_axis":[0,0,1]})",
       axis},
      // rate is required even when the system emits by total.
      {R"({"size":1,"speed":2,"speed_var":0.5,"life":1,"width":0,"length":0,"phi":0,)"
       R"("spread_phi":0,"theta":0,"spread_theta":0,"preroll":0,"emit_stop":-1,"grow":0,"fade":0,)"
       R"("spin_axis_fixed":0})",
       {}, "missing field `rate` at line 1 column 1"},
      {"[1,2,0.5,1,10,0,0,0,0,0,0,0,-1,0,0]", {},
       "invalid length 15, expected struct Params with 18 elements at line 1 column 1"},
      {"[1,2,0.5,1,10,0,0,0,0,0,0,0,-1,0,0,0,3.0]", {},
       "invalid type: floating point `3.0`, expected i32 at line 1 column 38"},
  };
  check_rows(rows);
}

TEST(ParticleRecords, ForcesCollidersAndSpin) {
  // A type of 7 is accepted, so the reader checks only that the number is an unsigned integer. For
  // the vectors, too few numbers are reported at the opening bracket (column 10) and too many at
  // the first extra number (column 17).
  const Row<GravityDef> gravity[] = {
      {R"({"type":7,"decay":0,"force":2,"position":[0,0,0],"direction":[0,0,1]})",
       GravityDef{7, 0, 2, {0, 0, 0}, {0, 0, 1}}},
      {R"([1,0.5,2,[1,2,3],[0,0,0]])", GravityDef{1, 0.5f, 2, {1, 2, 3}, {0, 0, 0}}},
      {R"([1,0.5,2,[1,2,3]])", {}, "invalid length 4, expected struct GravityDef with 5 elements at line 1 column 1"},
      {R"({"type":-1,"decay":0,"force":2,"position":[0,0,0],"direction":[0,0,1]})", {},
       "invalid value: integer `-1`, expected u32 at line 1 column 9"},
      {R"({"decay":0,"force":2,"position":[0,0,0],"direction":[0,0,1]})", {}, "missing field `type` at line 1 column 1"},
      {R"([1,0.5,2,[1,2],[0,0,0]])", {}, "invalid length 2, expected an array of length 3 at line 1 column 10"},
      {R"([1,0.5,2,[1,2,3,4],[0,0,0]])", {}, "invalid length 4, expected an array of length 3 at line 1 column 17"},
  };
  // A fatal mismatch leaves check_rows at the first bad row, not the whole test, so the bomb,
  // collider and spin rows still run.
  check_rows(gravity);
  // decay_type is read as an unsigned integer, so 1.5 is refused, while float members such as
  // decay take 0.5. The last value, direction, has no default: seven values are one too few.
  const Row<BombDef> bombs[] = {
      {R"([1,0.5,3,0.25,2,0,[0,0,0],[0,1,0]])", BombDef{1, 0.5f, 3, 0.25f, 2, 0, {0, 0, 0}, {0, 1, 0}}},
      {R"([1,0.5,3,0.25,2,0,[0,0,0]])", {}, "invalid length 7, expected struct BombDef with 8 elements at line 1 column 1"},
      {R"({"decay":1,"duration":0,"delta_v":3,"start":0,"decay_type":1.5,"symmetry":0,"position":[0,0,0],"direction":[0,1,0]})",
       {}, "invalid type: floating point `1.5`, expected u32 at line 1 column 60"},
  };
  check_rows(bombs);
  // The object row and the short array agree on the order centre, radius, bounce; with two values
  // it is bounce that is lacking.
  const Row<ColliderDef> colliders[] = {
      {R"({"centre":[0,0,1],"radius":2,"bounce":0.5})", ColliderDef{{0, 0, 1}, 2, 0.5f}},
      {R"([[0,0,1],2])", {}, "invalid length 2, expected struct ColliderDef with 3 elements at line 1 column 1"},
  };
  check_rows(colliders);
  const Row<SpinDef> spins[] = {
      {R"({"time":0,"var":0.5,"axis":[0,0,1]})", SpinDef{0, 0.5f, {0, 0, 1}}},
      {R"({"time":1,"var":0})", {}, "missing field `axis` at line 1 column 1"},
      {R"([1,0])", {}, "invalid length 2, expected struct SpinDef with 3 elements at line 1 column 1"},
  };
  check_rows(spins);
}

TEST(ParticleRecords, RespawnAndInstanceLooks) {
  // blend is optional in both forms and stays nullopt when left out, which keeps "not given" apart
  // from any named blend. The texture is required, but half_size is what ["ring.png"] lacks, hence
  // length 1.
  const Row<InstanceDef> instances[] = {
      {R"(["ring.png",0.5])", InstanceDef{"ring.png", 0.5f, std::nullopt}},
      {R"({"texture":"ring.png","half_size":0.5,"blend":"alpha"})", InstanceDef{"ring.png", 0.5f, Blend::Alpha}},
      {R"(["ring.png"])", {}, "invalid length 1, expected struct InstanceDef with 3 elements at line 1 column 1"},
      {R"({"half_size":0.5})", {}, "missing field `texture` at line 1 column 1"},
  };
  check_rows(instances);
  // Leaving queue out gives an empty list, but null is refused because a list key has no null
  // form. The entries use the same array form as the instances above, including the optional third
  // value.
  const Row<SpawnOnDeath> respawns[] = {
      {R"({"generations":2})", SpawnOnDeath{2, {}}},
      {R"([1,[["a.png",1],["b.png",2,"multiply"]]])",
       SpawnOnDeath{1, {InstanceDef{"a.png", 1, std::nullopt}, InstanceDef{"b.png", 2, Blend::Multiply}}}},
      {R"({"generations":-2})", {}, "invalid value: integer `-2`, expected u32 at line 1 column 16"},
      {R"({"generations":1,"queue":null})", {}, "invalid type: null, expected a sequence at line 1 column 26"},
  };
  check_rows(respawns);
}

// These names are capitalised, unlike the lower-case words that the draws key takes in JSON, so
// the two spellings cannot stand in for each other.
TEST(ParticleRecords, DrawsDisplayNames) {
  const std::pair<Draws, std::string_view> names[] = {
      {Draws::Particles, "Particles"},
      {Draws::Instances, "Instances"},
      {Draws::Nothing, "Nothing"},
      {Draws::Meshes, "Meshes"},
  };
  for (const auto& [draws, name] : names) EXPECT_EQ(display_name(draws), name);
}

}  // namespace
}  // namespace brindlemar::client::nif_effect::format
