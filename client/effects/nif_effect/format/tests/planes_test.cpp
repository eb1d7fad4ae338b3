// Plane meshes: their node, their board and the mesh keys beside their own.
#include "client/effects/nif_effect/format/planes.hpp"

#include "client/effects/nif_effect/format/tests/rows.hpp"
#include "client/effects/nif_effect/format/tests/snippets.hpp"

namespace brindlemar::client::nif_effect::format {
namespace {

using testing::check_rows;
using testing::Row;
using testing::kI4;
using testing::plane_keys;
using testing::plane_node_json;

// scale_keys and visibility stay empty, as their defaults. The scale of 2 differs from 1, so a
// scale that was not read would be less likely to pass unseen.
PlaneNode base_node() {
  return PlaneNode{.to_effect = kIdentity4, .local = kIdentity4, .scale = 2, .time = TimeDef{.begin = 0, .end = 1}};
}

// The mesh members not named here keep the defaults of CloneMeshDef, so this record has to change
// together with plane_keys(), whose text it must equal.
PlaneDef base_plane() {
  return PlaneDef{.node = base_node(),
                  .board = PlaneBoard{1},
                  .to_board = kIdentity4,
                  .mesh = CloneMeshDef{.apply = CueApply::Replace, .emissive = {1, 1, 1}, .alpha = 1}};
}

TEST(PlaneRecords, PlaneNodeAndBoard) {
  PlaneNode keyed = base_node();
  // Matches [0,[1],[0],[0]] in the JSON: a time followed by three lists of numbers.
  keyed.scale_keys = {Key{0, {1}, {0}, {0}}};
  keyed.visibility = {{0.5f, false}};
  // The array order is to_effect, local, scale, scale_keys, time, visibility. With three values
  // given, scale_keys is filled by its default and the first gap that counts is time at index 4,
  // hence "invalid length 4".
  const Row<PlaneNode> nodes[] = {
      {plane_node_json(), base_node()},
      {"[" + std::string(kI4) + "," + std::string(kI4) + R"(,2,[[0,[1],[0],[0]]],[0,1],[[0.5,false]]])", keyed},
      // scale_keys has a default, but time after it must be there.
      {"[" + std::string(kI4) + "," + std::string(kI4) + ",2]", {},
       "invalid length 4, expected struct PlaneNode with 6 elements at line 1 column 1"},
      {R"({"to_effect":)" + std::string(kI4) + R"(,"local":)" + std::string(kI4) + R"(,"scale":2})", {},
       "missing field `time` at line 1 column 1"},
  };
  check_rows(nodes);
  // The mode is required and is stored as read: 1 and 3 both come through unchanged.
  const Row<PlaneBoard> boards[] = {
      {R"({"mode":1})", PlaneBoard{1}},
      {R"([3])", PlaneBoard{3}},
      {R"({})", {}, "missing field `mode` at line 1 column 1"},
  };
  check_rows(boards);
}

// The mesh keys are written at the same level as the plane's own, with no "mesh" object around
// them. Members spread like this are matched by name, so the record has no array form and a
// sequence is refused.
TEST(PlaneRecords, PlaneDefHoldsTheMeshKeysBesideItsOwn) {
  PlaneDef faded = base_plane();
  faded.alpha_keys = {Key{0, {1}, {0}, {0}}};
  faded.alpha_time = TimeDef{.begin = 0, .end = 1};
  // The two rows with a missing key cut it out along with its comma: 19 characters for the board,
  // 14 for the empty vertices. The position comes from a second call to plane_keys() and holds
  // because both calls give the same text. A missing mesh key is reported against PlaneDef's own
  // object, at column 1.
  const Row<PlaneDef> rows[] = {
      {"{" + plane_keys() + "}", base_plane()},
      // The billboard mode lives in the board; a "mode" beside the mesh keys is an unknown key.
      {"{" + plane_keys() + R"(,"mode":2})", base_plane()},
      {"{" + plane_keys() + R"(,"alpha_keys":[[0,[1],[0],[0]]],"alpha_time":[0,1]})", faded},
      {"{" + plane_keys().replace(plane_keys().find(R"("board":{"mode":1},)"), 19, "") + "}", {},
       "missing field `board` at line 1 column 1"},
      {"{" + plane_keys().replace(plane_keys().find(R"("vertices":[],)"), 14, "") + "}", {},
       "missing field `vertices` at line 1 column 1"},
      {"[" + plane_node_json() + "]", {}, "invalid type: sequence, expected struct PlaneDef at line 1 column 1"},
  };
  check_rows(rows);
}

}  // namespace
}  // namespace brindlemar::client::nif_effect::format
