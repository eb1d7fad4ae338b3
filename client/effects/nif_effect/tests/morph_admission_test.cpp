// Admission of source morph meshes: a minimal valid file, and one mutation per rule with its text.
#include "client/effects/nif_effect/morph_admission.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "client/effects/nif_morph/testing/fixtures.hpp"

namespace brindlemar::client::nif_effect {
namespace {

using format::EffectFile;
using format::MeshDef;
namespace testing = nif_morph::testing;

// Runs admit_source_meshes on a table of files, each made by taking the smallest admitted file and
// applying one change. A case names either the exact text the refusal must carry or no text, which
// means the file has to be admitted. The accessors hand out references into the file so that a
// case can edit one field deep in it, and as_value_keys and widen_to change several fields at once
// to keep the rest of the morph consistent. Nothing is shared between cases: the file is rebuilt
// for each one, so their order does not matter.
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();
// Key times, weights, phases, node scales and track values take the double constants; vertices,
// normals, uvs, colours and the file's own scale take the float ones.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One unlit band under a root and a spinning animation node.
EffectFile minimal() {
  EffectFile file;
  file.units_per_metre = 100.0f;
  file.one_shot = true;
  file.duration = 1.0f;
  // The counts here are what the index cases rely on: six vertices, so triangle index 6 is the
  // first one out of range, and two parent nodes, which root and spin below pick by position.
  file.meshes = std::vector<MeshDef>{testing::band({.vertices = 6, .nodes = 2})};
  return file;
}

// std::get throws std::bad_variant_access if meshes holds its other alternative, so this works on
// files that carry a mesh list, as minimal's does. Index 0 is not bounds-checked.
MeshDef& mesh(EffectFile& f) { return std::get<std::vector<MeshDef>>(f.meshes)[0]; }
format::MorphDef& morph(EffectFile& f) { return mesh(f).morph; }
// The plain node of the chain. It has no controllers of its own, which is what the cases that add
// timing or visibility keys to it depend on.
format::ParentNode& root(EffectFile& f) { return mesh(f).parent_controllers.nodes[0]; }
// The animation node: its timing and rotation track are present, so cases may dereference them
// without a check. After a case has cleared the node list, neither this nor root may be called.
format::ParentNode& spin(EffectFile& f) { return mesh(f).parent_controllers.nodes[1]; }

// Switches the morph from weight keys to key type 6. The type and both keys must change together,
// since a key of the other kind is refused as an invalid payload. Key 0 is 0 in time, value and
// target, key 1 is 1 in all three, so times and values both increase.
void as_value_keys(EffectFile& f) {
  auto& m = morph(f);
  m.key_type = 6;
  m.keys = {format::value_key(0.0, 0.0, 0), format::value_key(1.0, 1.0, 1)};
}

// Brings the morph to the given number of targets while keeping its other rules intact, so that
// the target limit is the one thing left to judge. New targets are copies of the first and
// therefore have the right vertex count. For 64 targets it makes 65 raw targets and 65 weights per
// key.
void widen_to(EffectFile& f, std::size_t targets) {
  auto& m = morph(f);
  m.targets.resize(targets, m.targets[0]);
  m.raw_targets.resize(targets + 1, m.raw_targets[0]);
  for (auto& k : m.keys) {
    k.w.resize(targets + 1, 0.0);
    // The tangents of weight keys are lists as long as the weights. std::get throws on a number
    // tangent, so widen_to must not follow as_value_keys unless the tangents are lists.
    std::get<std::vector<double>>(k.tin).resize(targets + 1);
    std::get<std::vector<double>>(k.tout).resize(targets + 1);
  }
}

// Builds the one refusal text that contains numbers. The counts are those of the file after the
// mutation: removing a raw target from the minimal file gives "2 targets and 2 raw targets".
std::string target_count(int targets, int raw) {
  return "invalid morph target count: " + std::to_string(targets) + " targets and " + std::to_string(raw) +
         " raw targets (at most 64 morph targets, one raw target more)";
}

struct Case {
  const char* what;
  // Takes the file by reference and edits it in place. A std::function lets the table hold
  // lambdas, some with captures, next to the plain function as_value_keys.
  std::function<void(EffectFile&)> mutate;
  std::optional<std::string> error;  // none: admitted
};

TEST(MorphAdmission, EveryRuleGivesItsText) {
  // Texts shared by several cases are named once here. They are compared whole, so rewording a
  // message in the admission code means changing it here as well.
  const std::string basis = "invalid source basis", policy = "requires unlit non-environment-mapped morphs",
                    type_head = "untraced morph key type/head", count = "inconsistent vertex count",
                    vertex = "nonfinite vertex", order = "key times must increase", key_time = "nonfinite key time",
                    payload = "invalid tangent/weight payload", envmap = "shape 1 env map without recomputed normals",
                    timing = "unsupported/invalid controller timing", malformed = "shape 1 malformed mesh",
                    material = "nonfinite mesh/material", modes = "unsupported texture/filter/colour/depth mode",
                    chain = "requires an explicit continuous source parent chain",
                    node = "unsupported/nonfinite parent node", controllers = "controllers on non-animation node",
                    quaternion = "unsupported quaternion track",
                    mode0 = "only traced mode-0 quaternion interpolation is supported",
                    tcb = "TCB rotation requires rebuilt SQUAD tangents", squad = "nonfinite SQUAD tangent",
                    position = "unsupported/malformed position track",
                    events = "invalid source visibility event sequence";
  const format::DVec3 zero{0, 0, 0}, one{1, 0, 0};
  // Where a limit is a number, the cases sit right at it: 65 targets are refused and 64 admitted.
  // The empty base is reported with the target count text although its counts, 2 and 3, are in
  // order. The vertex that differs by a single float step shows that mesh vertices are compared
  // exactly, with no tolerance.
  const Case cases[] = {
      {"minimal", [](EffectFile&) {}, std::nullopt},
      {"units per metre 0", [](EffectFile& f) { f.units_per_metre = 0; }, basis},
      {"units per metre NaN", [](EffectFile& f) { f.units_per_metre = kNaNf; }, basis},
      {"zero heading",
       [](EffectFile& f) {
         // A heading of length zero has no direction to build a basis from.
         f.heading = {0, 0, 0};
       },
       basis},
      {"heading along up",
       [](EffectFile& f) {
         // The length is neither zero nor one, so what is refused is the direction: parallel to
         // up, the two vectors span no plane and the third axis is undefined.
         f.heading = {0, 0, -3};
       },
       basis},
      {"unknown normal policy", [](EffectFile& f) { morph(f).normal_policy = "smooth"; }, policy},
      {"key type 4", [](EffectFile& f) { morph(f).key_type = 4; }, type_head},
      {"head 2", [](EffectFile& f) { morph(f).time.head = 2; }, type_head},
      {"empty base", [](EffectFile& f) { morph(f).base.clear(); }, target_count(2, 3)},
      {"raw targets not one more", [](EffectFile& f) { morph(f).raw_targets.pop_back(); }, target_count(2, 2)},
      {"65 targets", [](EffectFile& f) { widen_to(f, 65); }, target_count(65, 66)},
      {"64 targets", [](EffectFile& f) { widen_to(f, 64); }, std::nullopt},
      {"short initial", [](EffectFile& f) { morph(f).initial.pop_back(); }, count},
      {"short target", [](EffectFile& f) { morph(f).targets[1].pop_back(); }, count},
      {"short raw target", [](EffectFile& f) { morph(f).raw_targets[0].pop_back(); }, count},
      {"NaN base", [](EffectFile& f) { morph(f).base[2][1] = kNaNf; }, vertex},
      {"infinite raw target", [](EffectFile& f) { morph(f).raw_targets[2][0][0] = kInff; }, vertex},
      {"equal key times", [](EffectFile& f) { morph(f).keys[1].time = 0.0; }, order},
      {"infinite key time", [](EffectFile& f) { morph(f).keys[1].time = kInf; }, key_time},
      {"number tangent on weight keys", [](EffectFile& f) { morph(f).keys[0].tin = 0.0; }, payload},
      {"short weights", [](EffectFile& f) { morph(f).keys[0].w.pop_back(); }, payload},
      {"NaN weight", [](EffectFile& f) { morph(f).keys[1].w[1] = kNaN; }, payload},
      {"value keys", as_value_keys, std::nullopt},
      {"value key past the raw targets",
       [](EffectFile& f) {
         as_value_keys(f);
         // The minimal morph has three raw targets, indices 0 to 2, so 3 is the first index past
         // them.
         morph(f).keys[1].target = 3;
       },
       payload},
      {"list tangent on value keys",
       [](EffectFile& f) {
         as_value_keys(f);
         // Three entries would match the three raw targets of a weight key, so it is the kind of
         // tangent that is refused here, not its length. It mirrors the case with a number tangent
         // on weight keys.
         morph(f).keys[0].tout = std::vector<double>{0, 0, 0};
       },
       payload},
      {"repeated value",
       [](EffectFile& f) {
         as_value_keys(f);
         // Times still run from 0 to 1, but both keys now have value 0, so the value interval
         // between them is 0. That has its own text, separate from the payload one.
         morph(f).keys[1].v = 0.0;
       },
       "zero type-6 value interval"},
      {"env map on an unlit morph", [](EffectFile& f) { mesh(f).envmap = format::EnvMapDef{}; }, envmap},
      {"recomputed normals without env map", [](EffectFile& f) { morph(f).normal_policy = "recompute_for_envmap"; },
       envmap},
      {"cycle 3", [](EffectFile& f) { morph(f).time.cycle = 3; }, timing},
      {"reversed running range", [](EffectFile& f) { morph(f).time.begin = 2.0; }, timing},
      {"NaN phase", [](EffectFile& f) { morph(f).time.phase = kNaN; }, timing},
      {"vertex off by one bit",
       [](EffectFile& f) { mesh(f).vertices[3][0] = std::nextafter(mesh(f).vertices[3][0], 10.0f); }, malformed},
      {"missing normal", [](EffectFile& f) { mesh(f).normals.pop_back(); }, malformed},
      {"extra uv",
       [](EffectFile& f) {
         // Gives seven uvs for six vertices: a surplus is refused just as the missing normal in
         // the case before it.
         mesh(f).uvs.push_back({0, 0});
       },
       malformed},
      {"no triangles", [](EffectFile& f) { mesh(f).triangles.clear(); }, malformed},
      {"index past the vertices", [](EffectFile& f) { mesh(f).triangles[0][2] = 6; }, malformed},
      {"NaN normal", [](EffectFile& f) { mesh(f).normals[0][2] = kNaNf; }, material},
      {"infinite uv", [](EffectFile& f) { mesh(f).uvs[0][1] = kInff; }, material},
      {"NaN emissive", [](EffectFile& f) { mesh(f).emissive[0] = kNaNf; }, material},
      {"NaN alpha", [](EffectFile& f) { mesh(f).alpha = kNaNf; }, material},
      {"texture in a folder", [](EffectFile& f) { mesh(f).texture = "sub/band.png"; }, modes},
      {"texture with a backslash", [](EffectFile& f) { mesh(f).texture = "sub\\band.png"; }, modes},
      {"upper-case extension", [](EffectFile& f) { mesh(f).texture = "band.PNG"; }, modes},
      {"other extension", [](EffectFile& f) { mesh(f).texture = "band.jpg"; }, modes},
      {"vertex colour mode 3", [](EffectFile& f) { mesh(f).source_vertex_colour_mode = 3; }, modes},
      {"filter 3", [](EffectFile& f) { mesh(f).source_filter = 3; }, modes},
      {"depth flag 2", [](EffectFile& f) { mesh(f).source_zbuffer_flags[1] = 2; }, modes},
      {"alpha keys without timing", [](EffectFile& f) { mesh(f).alpha_time.reset(); },
       "material keys require their controller timing"},
      {"colour key of two",
       [](EffectFile& f) {
         // The first list after the time holds two numbers where a colour needs three.
         mesh(f).colour_keys = {{0.0, {1, 1}, {0, 0}, {0, 0}}};
         // The timing is set so that the case gets past the rule that material keys need their
         // controller timing, which answers with a different text.
         mesh(f).colour_time = format::running(0, 1);
       },
       "malformed material keys"},
      {"other chain schema", [](EffectFile& f) { mesh(f).parent_controllers.schema = "nif23.parent-chain.v2"; }, chain},
      {"empty chain", [](EffectFile& f) { mesh(f).parent_controllers.nodes.clear(); }, chain},
      {"unknown node type", [](EffectFile& f) { root(f).source_type = "NiBillboardNode"; }, node},
      {"NaN node scale", [](EffectFile& f) { spin(f).scale = kNaN; }, node},
      {"node timing cycle 3", [](EffectFile& f) { spin(f).time->cycle = 3; }, timing},
      {"plain node with visibility keys",
       [](EffectFile& f) {
         // The key itself is well formed; it is refused for sitting on a node that is not an
         // animation node.
         root(f).visibility_keys = {{0.0, true}};
       },
       controllers},
      {"plain node with timing", [](EffectFile& f) { root(f).time = format::running(0, 1); }, controllers},
      {"animation node without timing", [](EffectFile& f) { spin(f).time.reset(); },
       "animation node missing source controller timing"},
      {"rotation key type 2", [](EffectFile& f) { spin(f).rotation_keys->key_type = 2; }, quaternion},
      {"no rotation keys", [](EffectFile& f) { spin(f).rotation_keys->keys.clear(); }, quaternion},
      {"rotation keys out of order", [](EffectFile& f) { spin(f).rotation_keys->keys[2].time = 0.5; }, quaternion},
      {"rotation mode 1", [](EffectFile& f) { spin(f).rotation_keys->keys[1].mode = 1; }, mode0},
      {"spinning rotation key", [](EffectFile& f) { spin(f).rotation_keys->keys[0].spins = 1; }, mode0},
      {"NaN quaternion", [](EffectFile& f) { spin(f).rotation_keys->keys[0].q[3] = kNaN; }, mode0},
      {"TCB without tangents", [](EffectFile& f) { spin(f).rotation_keys->key_type = 3; }, tcb},
      {"NaN tangent on linear keys",
       [](EffectFile& f) {
         // The minimal file is admitted without tangents on its rotation keys, so they are
         // optional there. Once given, they must be finite even though this key type does not
         // require them.
         spin(f).rotation_keys->keys[0].a = format::DQuat{kNaN, 0, 0, 0};
       },
       squad},
      {"TCB with tangents",
       [](EffectFile& f) {
         auto& track = *spin(f).rotation_keys;
         track.key_type = 3;
         // Key type 3 needs both tangents on its keys. Each key's own quaternion is used because
         // it is finite and has the right type.
         for (auto& k : track.keys) k.a = k.b = k.q;
       },
       std::nullopt},
      {"position key type 4",
       [zero](EffectFile& f) {
         // The single key is finite and in order, leaving the key type as the fault.
         spin(f).position_keys = format::ParentPosition{4, {{0.0, zero}}};
       },
       position},
      {"cubic key without c3",
       [zero, one](EffectFile& f) {
         // The first key has two of its three coefficients. A cubic segment runs from this key to
         // the next, so all three are needed.
         spin(f).position_keys = format::ParentPosition{2, {{0.0, zero, one, zero}, {1.0, one}}};
       },
       position},
      {"cubic keys, the last without coefficients",
       [zero, one](EffectFile& f) {
         // The last key starts no segment, so it may leave its coefficients out.
         spin(f).position_keys = format::ParentPosition{2, {{0.0, zero, one, zero, zero}, {1.0, one}}};
       },
       std::nullopt},
      {"NaN position",
       [](EffectFile& f) {
         spin(f).position_keys = format::ParentPosition{1, {{0.0, {kNaN, 0, 0}}}};
       },
       position},
      {"visibility keys out of order",
       [](EffectFile& f) {
         // Equal times already break the sequence: event times must strictly increase.
         spin(f).visibility_keys = {{1.0, true}, {1.0, false}};
       },
       events},
  };
  for (const Case& c : cases) {
    // A fresh file for each case keeps one mutation from leaking into the next.
    EffectFile file = minimal();
    c.mutate(file);
    const auto admitted = admit_source_meshes(file);
    // Compares the outcome first. The error is read just when the file was refused, as an admitted
    // result has none to give.
    EXPECT_EQ(admitted.ok(), !c.error) << c.what << (admitted ? "" : ": " + admitted.error());
    // Skips the text when a file was admitted against expectation; that has already failed above,
    // and the loop goes on to the remaining cases.
    if (c.error && !admitted.ok()) {
      EXPECT_EQ(admitted.error(), *c.error) << c.what;
    }
  }
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
