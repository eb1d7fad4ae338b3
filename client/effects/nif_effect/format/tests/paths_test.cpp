// Motion paths, their bank and their arc-length table.
#include "client/effects/nif_effect/format/paths.hpp"

#include "client/effects/nif_effect/format/tests/rows.hpp"
#include "client/effects/nif_effect/format/tests/snippets.hpp"

namespace brindlemar::client::nif_effect::format {
namespace {

using testing::check_rows;
using testing::Row;
using testing::kI3;
using testing::kI4;

// The required keys, written as an object's members.
std::string required_keys() {
  // The braces are left to the caller so that more members can follow. Rows add them with a
  // leading comma, and the axis test searches for the exact text "axis":0, so its spelling and its
  // place before another key matter.
  return std::string(R"("time":{"begin":0,"end":1},"rotation":)") + std::string(kI3) +
         R"(,"scale":1,"follow":false,"flip":false,"axis":0,"keys":[],"percent":[])";
}

// The first ten values of the array form.
std::string ten_values() {
  // The array form puts two 4x4 matrices before the time, values that the object form may leave
  // out. The bracket stays open so that the two optional values, bank and constant_velocity, can
  // be added.
  return std::string("[") + std::string(kI4) + "," + std::string(kI4) + ",[0,1]," + std::string(kI3) +
         ",1,false,false,0,[],[]";
}

// follow, flip, axis, the lists and the optional members keep the defaults of PathDef; the rows
// then show that the required keys written with plain values read as the same record.
PathDef base_path() {
  PathDef p;
  p.time = TimeDef{.begin = 0, .end = 1};
  p.rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  p.scale = 1;
  return p;
}

TEST(PathRecords, PathDef) {
  const PathDef base = base_path();
  PathDef banked = base;
  banked.bank = BankDef{0.5f, 2.0f};
  banked.constant_velocity = ConstantVelocityDef{{0, 1.5f, 4}};
  PathDef moved = base;
  // Row 0, column 3 matches the fourth number of the first JSON row, [1,0,0,7], so matrices are
  // read row by row and not transposed.
  moved.to_effect[0][3] = 7;

  // Null and absent mean the same for bank and constant_velocity. The short array is made by
  // cutting the last three characters, the text ,[] of the tenth value, so percent is missing and
  // the length reported is 9. A wrong matrix is reported at the bracket of the inner array at
  // fault, not at the start of the record.
  const Row<PathDef> rows[] = {
      {"{" + required_keys() + "}", base},  // to_effect and below default to the identity
      {"{" + required_keys() + R"(,"bank":null,"constant_velocity":null})", base},
      {ten_values() + "]", base},
      {ten_values() + ",null]", base},
      {ten_values() + ",[0.5,2.0],[[0,1.5,4]]]", banked},
      {"{" + required_keys() + R"(,"bank":{"angle":0.5,"kmax":2},"constant_velocity":{"lengths":[0,1.5,4]}})",
       banked},
      {"{" + required_keys() + R"(,"to_effect":[[1,0,0,7],[0,1,0,0],[0,0,1,0],[0,0,0,1]]})", moved},
      {ten_values().substr(0, ten_values().size() - 3) + "]", {},
       "invalid length 9, expected struct PathDef with 12 elements at line 1 column 1"},
      {"[[[1,0,0,0]]]", {}, "invalid length 1, expected an array of length 4 at line 1 column 2"},
      {"{" + required_keys() + R"(,"keys":[]})", {}, "duplicate field `keys` at line 1 column 136"},
      {"{" + required_keys() + R"(,"to_effect":[[1,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]})", {},
       "invalid length 3, expected an array of length 4 at line 1 column 149"},
  };
  check_rows(rows);
}

TEST(PathRecords, AxisIsAnUnsigned32BitInteger) {
  // The path object with "axis":0 replaced (an empty text leaves the key out).
  const auto with_axis = [](std::string_view axis) {
    std::string keys = required_keys();
    // The trailing comma belongs to the search text, so removing the key leaves no stray comma. If
    // required_keys() no longer held this text, find would give npos and replace would throw
    // std::out_of_range.
    const std::string_view written = R"("axis":0,)";
    // For "5" the text becomes "axis":5, and for an empty axis the key and its comma vanish. The
    // value starts at column 111, the place the error rows expect.
    keys.replace(keys.find(written), written.size(),
                 axis.empty() ? "" : std::string(R"("axis":)") + std::string(axis) + ",");
    return "{" + keys + "}";
  };
  PathDef axis5 = base_path();
  axis5.axis = 5;
  PathDef axis_max = base_path();
  // The largest value that fits in 32 bits, so a narrower or signed member would fail this row.
  axis_max.axis = 4294967295u;
  const Row<PathDef> rows[] = {
      {with_axis("5"), axis5},  // any other value acts as 0
      {with_axis("4294967295"), axis_max},
      {with_axis("-1"), {}, "invalid value: integer `-1`, expected u32 at line 1 column 111"},
      {with_axis("1.0"), {}, "invalid type: floating point `1.0`, expected u32 at line 1 column 111"},
      {with_axis(""), {}, "missing field `axis` at line 1 column 1"},
  };
  check_rows(rows);
}

// The kmax-first row shows that object keys are matched by name, while the array form goes by
// position, angle first.
TEST(PathRecords, BankAndArcLengths) {
  const Row<BankDef> banks[] = {
      {R"([0.5,2.0])", BankDef{0.5f, 2.0f}},
      {R"({"kmax":0,"angle":1})", BankDef{1, 0}},
      {R"([0.5])", {}, "invalid length 1, expected struct BankDef with 2 elements at line 1 column 1"},
  };
  check_rows(banks);
  // The outer bracket is the record and the inner one its only member, so [[0,1.5,4]] is one table
  // of three lengths. An empty table is valid, but [] is a record without its member.
  const Row<ConstantVelocityDef> tables[] = {
      {R"([[0,1.5,4]])", ConstantVelocityDef{{0, 1.5f, 4}}},
      {R"({"lengths":[]})", ConstantVelocityDef{}},
      {R"([])", {}, "invalid length 0, expected struct ConstantVelocityDef with 1 element at line 1 column 1"},
  };
  check_rows(tables);
}

}  // namespace
}  // namespace brindlemar::client::nif_effect::format
