// The top-level record, flipbooks, the child placement and the two kinds of top-level meshes; and
// whole effect files read from the fixtures.
#include "client/effects/nif_effect/format/effect_file.hpp"

#include "client/effects/nif_effect/format/read_effect.hpp"
#include "client/effects/nif_effect/format/tests/rows.hpp"
#include "client/effects/nif_effect/format/tests/snippets.hpp"

namespace brindlemar::client::nif_effect::format {
namespace {

using testing::check_rows;
using testing::fixture_text;
using testing::plane_keys;
using testing::read_ok;
using testing::Row;
using testing::source_mesh_keys;

// Sets the one member that a file must give and leaves the rest at the struct's defaults, which
// makes it the expected result for a minimal file.
EffectFile with_scale(float units_per_metre) { return EffectFile{.units_per_metre = units_per_metre}; }

TEST(EffectFileRecords, TopLevelKeys) {
  EffectFile one_shot = with_scale(1);
  one_shot.one_shot = true;
  one_shot.duration = 2;
  one_shot.texture = "a.png";
  // Unknown keys are passed over whatever they hold. For optional members null means absent, but
  // one_shot is a plain boolean with a default, so leaving it out is fine and null is an error. In
  // the array form trailing elements may be dropped: [2.5] reads with one element of twelve, and
  // [] fails because the scale is required.
  const Row<EffectFile> rows[] = {
      // A complete file: no systems, no meshes, heading x, up z, not one-shot, nothing optional.
      {R"({"units_per_metre":1})", with_scale(1)},
      {R"([2.5])", with_scale(2.5f)},
      {R"({"units_per_metre":2.5})", with_scale(2.5f)},
      {R"({"units_per_metre":1,"source":"a.nif","notes":{"any":[1,2]}})", with_scale(1)},
      {R"({"units_per_metre":1,"duration":null,"flipbook":null,"scene":null,"child_placement":null,"texture":null})",
       with_scale(1)},
      {R"({"units_per_metre":1,"one_shot":true,"duration":2,"texture":"a.png"})", one_shot},
      {R"({"units_per_metre":1,"one_shot":null})", {}, "invalid type: null, expected a boolean at line 1 column 33"},
      {R"({"one_shot":true})", {}, "missing field `units_per_metre` at line 1 column 1"},
      {R"({"units_per_metre":1,"heading":[1,0]})", {},
       "invalid length 2, expected an array of length 3 at line 1 column 32"},
      {R"({"units_per_metre":1,"scene":{}})", {}, "missing field `nodes` at line 1 column 30"},
      {R"([])", {}, "invalid length 0, expected struct EffectFile with 12 elements at line 1 column 1"},
      {R"(1)", {}, "invalid type: integer `1`, expected struct EffectFile at line 1 column 1"},
  };
  check_rows(rows);
  // The rows compare against with_scale, which carries the struct's own defaults, so these two
  // checks pin what those defaults are.
  EXPECT_EQ(with_scale(1).heading, (Vec3{1, 0, 0}));
  EXPECT_EQ(with_scale(1).up, (Vec3{0, 0, 1}));
}

TEST(EffectFileRecords, FlipbookAndFrames) {
  // No blend is given here. The second row expects this same frame inside a multiply flipbook, so
  // the reader leaves the member empty and does not copy the flipbook's blend into it.
  const FrameDef frame{"f.png", 8, 0, 0.5f, std::nullopt};
  // A missing member is reported at the start of the record that lacks it: the frame without an
  // end is named at column 12, its opening brace, not at the end of the text. A bad value is named
  // at the value, column 73 for "opaque".
  const Row<FlipbookFile> rows[] = {
      // Additive, facing the camera; a frame without a blend takes the flipbook's.
      {R"({"frames":[{"texture":"f.png","half_size":8,"start":0,"end":0.5}]})",
       FlipbookFile{{frame}, Blend::Additive, true}},
      {R"([[["f.png",8,0,0.5]],"multiply",false])", FlipbookFile{{frame}, Blend::Multiply, false}},
      {R"({"frames":[{"texture":"f.png","half_size":8,"start":0,"end":0.5,"blend":"opaque"}]})", {},
       "unknown variant `opaque`, expected one of `additive`, `alpha`, `multiply` at line 1 column 73"},
      {R"({"frames":[{"texture":"f.png","half_size":8,"start":0}]})", {},
       "missing field `end` at line 1 column 12"},
      {R"({"blend":"alpha"})", {}, "missing field `frames` at line 1 column 1"},
  };
  check_rows(rows);
}

TEST(EffectFileRecords, ChildPlacement) {
  // Holds every member but vertical_spread, and no braces, so that a row can add that member,
  // leave it out or repeat another.
  const std::string keys =
      R"("source_spell":117,"source_type":1,"coordinate_policy":"continuous_sim_base","cast_distance":64,)"
      R"("elevation":0,"tall":96,"num_projectiles":2,"side_by_side":0,"velocity":0,"z_velocity":0,)"
      R"("gravity":0,"acceleration":0,"cast_angle":0,"horizontal_spread":0)";
  // The members left out here must equal the zeros in the JSON text, so the first row also depends
  // on their defaults.
  const ChildPlacement placement{.source_spell = 117,
                                 .source_type = 1,
                                 .coordinate_policy = "continuous_sim_base",
                                 .cast_distance = 64,
                                 .tall = 96,
                                 .num_projectiles = 2};  // reads; refused when built
  // The duplicate is refused before its value is read: 65536 does not fit a u16, yet the message
  // is about the repeated key. The two range rows lack most members and still report the range,
  // since values are checked as they are met and missing members once the object ends.
  const Row<ChildPlacement> rows[] = {
      {"{" + keys + R"(,"vertical_spread":0})", placement},
      {"{" + keys + "}", {}, "missing field `vertical_spread` at line 1 column 1"},
      {"{" + keys + R"(,"vertical_spread":0,"source_spell":65536})", {}, "duplicate field `source_spell` at line 1 column 273"},
      {R"({"source_spell":65536})", {}, "invalid value: integer `65536`, expected u16 at line 1 column 17"},
      {R"({"source_type":256})", {}, "invalid value: integer `256`, expected u8 at line 1 column 16"},
  };
  check_rows(rows);
}

TEST(EffectFileRecords, TopMeshesAreSourceMeshesFirstThenPlanes) {
  const std::string mesh = "{" + source_mesh_keys() + "}";
  const std::string plane = "{" + plane_keys() + "}";
  // The 19 is the length of "board":{"mode":1}, with its comma. The search must match the
  // snippet's text exactly; if that text changes, find gives npos and replace throws
  // std::out_of_range.
  const std::string no_board = "{" + plane_keys().replace(plane_keys().find(R"("board":{"mode":1},)"), 19, "") + "}";
  // Cuts the text where the morph begins, which also drops whatever follows it. If the key were
  // not found, substr would return the whole text and the mesh would be complete again.
  const std::string no_morph = "{" + source_mesh_keys().substr(0, source_mesh_keys().find(R"(,"morph":)")) + "}";
  // Swaps the 10 characters of "nodes":[] for one node that is complete but for the extra key
  // "note". Parent nodes refuse unknown keys, so the error two levels down must make the whole
  // mesh fail to match.
  const std::string odd_parent = "{" + source_mesh_keys().replace(source_mesh_keys().find(R"("nodes":[])"), 10,
      R"("nodes":[{"id":1,"name":"n","source_type":"NiNode","translation":[0,0,0],)"
      R"("rotation":[[1,0,0],[0,1,0],[0,0,1]],"scale":1,"app_culled":false,"visibility_keys":[],"note":1}])") + "}";
  // The text before the list is 30 characters long, so the value of "meshes" starts at column 31,
  // the place that kNoMatch names.
  const auto file = [](const std::string& meshes) { return R"({"units_per_metre":1,"meshes":)" + meshes + "}"; };
  // One message serves for all the failing cases. Errors met while trying either kind are dropped,
  // and the place is the start of the list, not the element at fault.
  constexpr std::string_view kNoMatch =
      "data did not match any variant of untagged enum TopMeshes at line 1 column 31";

  struct Case {
    std::string meshes;  // the value of "meshes"; empty: the key is left out
    std::size_t sources = 0, planes = 0;
    bool reads = true;
  };
  // A list matches a kind only if all its elements do, so one bad plane or a mix of kinds fails
  // the whole list. An extra key directly in a source mesh is allowed.
  const Case cases[] = {
      {"", 0, 0},
      {"[]", 0, 0},  // an empty list is the first kind
      {"[" + mesh + "]", 1, 0},
      {"[" + mesh + "," + mesh + "]", 2, 0},
      {"[" + plane + "," + plane + "]", 0, 2},
      {"[" + mesh.substr(0, mesh.size() - 1) + R"(,"comment":"x"})" + "]", 1, 0},
      {"null", 0, 0, false},
      {"{}", 0, 0, false},
      {"[1,2]", 0, 0, false},
      {"[" + plane + "," + no_board + "]", 0, 0, false},  // not a message about `board`
      {"[" + mesh + "," + no_morph + "]", 0, 0, false},   // not a message about `morph`
      {"[" + mesh + "," + plane + "]", 0, 0, false},      // one list, one kind
      {"[" + odd_parent + "]", 0, 0, false},               // a parent node with an unknown key
  };
  for (const Case& c : cases) {
    // Adds the case's text to a failure message, since all cases share the same checks.
    SCOPED_TRACE(c.meshes);
    // An empty string here stands for a file without the key, which must read; it is not pasted in
    // as the value, which would be broken JSON.
    const auto read = parse_effect(c.meshes.empty() ? std::string(R"({"units_per_metre":1})") : file(c.meshes));
    if (!c.reads) {
      ASSERT_FALSE(read);
      // Compares the whole text, which proves that no message about an inner member such as
      // `board` gets through.
      EXPECT_EQ(read.error().text, kNoMatch);
      continue;
    }
    ASSERT_TRUE(read) << read.error().text;
    // Cases with both counts at zero take the else branch, so a missing key and an empty list are
    // both checked to hold the source mesh kind.
    if (c.planes > 0) {
      // Checked before std::get, which would throw std::bad_variant_access on the other kind and
      // end the test without a clear message.
      ASSERT_TRUE(std::holds_alternative<std::vector<PlaneDef>>(read->meshes));
      EXPECT_EQ(std::get<std::vector<PlaneDef>>(read->meshes).size(), c.planes);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::vector<MeshDef>>(read->meshes));
      EXPECT_EQ(std::get<std::vector<MeshDef>>(read->meshes).size(), c.sources);
    }
  }
}

TEST(EffectFileRecords, ParseErrorsNameTheirPlace) {
  const Row<EffectFile> rows[] = {
      {R"({"units_per_metre":1} x)", {}, "trailing characters at line 1 column 23"},
      {"{\"units_per_metre\":1}\n\n", with_scale(1)},
      {"{\n  \"units_per_metre\": 1,\n  \"systems\": [\n    {\"max_particles\": -3}\n  ]\n}", {},
       "invalid value: integer `-3`, expected u64 at line 4 column 23"},
      {"{\"units_per_metre\":1,\n\"one_shot\":true,\n\"one_shot\":false}", {},
       "duplicate field `one_shot` at line 3 column 1"},
      {R"({"units_per_metre":1,)", {}, "EOF while parsing an object at line 1 column 22"},
      {"", {}, "EOF while parsing a value at line 1 column 1"},
  };
  check_rows(rows);
}

TEST(EffectFileRecords, FixturesRead) {
  // Reads each fixture once on its own first, so that a file that no longer parses is named before
  // the detailed checks below.
  const char* names[] = {"minimal.json", "projectile.json", "scene.json", "morph.json", "planes.json",
                         "placement.json"};
  for (const char* name : names) {
    const auto read = parse_effect(fixture_text(name));
    // EXPECT rather than ASSERT lets the loop go on to the other fixtures. The conditional keeps
    // error() from being asked for when the read succeeded.
    EXPECT_TRUE(read) << name << ": " << (read ? "" : read.error().text);
  }

  const EffectFile projectile = read_ok<EffectFile>(fixture_text("projectile.json"));
  // Must stop the test on a wrong count, because the lines below index systems 0 to 2 without a
  // bounds check.
  ASSERT_EQ(projectile.systems.size(), 3u);
  // Differs from the default heading of {1, 0, 0}, so it shows that the value came from the file.
  EXPECT_EQ(projectile.heading, (Vec3{0, 1, 0}));
  EXPECT_EQ(projectile.systems[0].nif_block, 4u);
  // The three systems cover the three sources a texture can have: inherited, none, and named with
  // a file.
  EXPECT_EQ(projectile.systems[0].texture.source, SystemTexture::Source::Inherit);
  EXPECT_EQ(projectile.systems[0].colour_over_life.at(1), (LifeColour{1, {1, 0.2f, 0}}));
  EXPECT_EQ(projectile.systems[1].texture.source, SystemTexture::Source::None);
  EXPECT_EQ(projectile.systems[2].texture, (SystemTexture{SystemTexture::Source::Named, "ring.png"}));
  EXPECT_EQ(projectile.systems[2].spawn_on_death->queue.at(0).texture, "ring2.png");
  ASSERT_TRUE(projectile.flipbook);
  // This frame carries its own blend, the counterpart of the frames above that leave it empty.
  EXPECT_EQ(projectile.flipbook->frames.at(1).blend, Blend::Alpha);

  const EffectFile scene = read_ok<EffectFile>(fixture_text("scene.json"));
  ASSERT_TRUE(scene.scene);
  ASSERT_EQ(scene.scene->nodes.size(), 3u);
  EXPECT_EQ(scene.scene->nodes[1].parent, 0u);
  EXPECT_EQ(scene.scene->nodes[2].scale_keys.size(), 1u);
  EXPECT_EQ(scene.scene->meshes.at(0).mesh.sampler, (SourceSampler{2, CueAddress::Wrap}));
  const SystemDef& moving = scene.systems.at(0);
  // The order matters: node is tested before it is followed to the path, and the ASSERT guards the
  // dereference on the next line.
  ASSERT_TRUE(moving.node && moving.node->node.path);
  EXPECT_EQ(moving.node->node.path->axis, 2u);
  EXPECT_EQ(moving.params.emit_axis, (Vec3{0, 0, 1}));
  EXPECT_TRUE(moving.clones.at(0).meshes.at(0).billboard);
  EXPECT_EQ(scene.systems.at(1).lit->diffuse, (Vec3{0.5f, 0.5f, 0.5f}));

  const EffectFile morph = read_ok<EffectFile>(fixture_text("morph.json"));
  // Also checks the kind: std::get throws if the list was read as planes.
  const auto& sources = std::get<std::vector<MeshDef>>(morph.meshes);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].address, CueAddress::UClamp);
  const ParentNode& spin = sources[0].parent_controllers.nodes.at(1);
  EXPECT_EQ(spin.rotation_keys->keys.at(1).a, (DQuat{0, 0, 0, 1}));
  // A key without an outgoing tangent keeps the member empty and does not get a zero vector.
  EXPECT_EQ(spin.position_keys->keys.at(1).tout, std::nullopt);
  EXPECT_EQ(spin.visibility_keys.at(1), (VisibilityKey{1.5, false}));

  const EffectFile planes = read_ok<EffectFile>(fixture_text("planes.json"));
  // The counterpart of the morph fixture: here the list has to fall through to the second kind.
  EXPECT_EQ(std::get<std::vector<PlaneDef>>(planes.meshes).at(0).board.mode, 1u);

  const EffectFile placed = read_ok<EffectFile>(fixture_text("placement.json"));
  ASSERT_TRUE(placed.child_placement);
  EXPECT_EQ(placed.child_placement->coordinate_policy, "continuous_sim_base");
  EXPECT_EQ(placed.flipbook->frames.at(1).blend, Blend::Multiply);
  EXPECT_TRUE(placed.one_shot);
}

}  // namespace
}  // namespace brindlemar::client::nif_effect::format
