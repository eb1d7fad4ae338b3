// System and clone billboards.
#include "client/effects/nif_effect/format/billboards.hpp"

#include "client/effects/nif_effect/format/tests/rows.hpp"
#include "client/effects/nif_effect/format/tests/snippets.hpp"

namespace brindlemar::client::nif_effect::format {
namespace {

using testing::check_rows;
using testing::Row;
using testing::kI4;

// Puts the JSON text kI4 between two pieces, so that the rows need not spell out a matrix. Calls
// can be nested to place two of them.
std::string with_i4(std::string_view before, std::string_view after) {
  return std::string(before) + std::string(kI4) + std::string(after);
}

// The last member, to_effect, may be missing or null with the same result. An array of four
// elements therefore reads, while one of three fails, and the message still names the full count
// of five.
TEST(BillboardRecords, BillboardDef) {
  const BillboardDef mode2{.mode = 2, .pivot = {1, 2, 3}, .scale = 0.5f, .below = kIdentity4};
  BillboardDef placed = mode2;
  placed.to_effect = kIdentity4;
  // Columns point at the offending value: in {"mode":-1 the value starts at column 9. A matrix
  // that is too short is reported at its opening bracket, column 47.
  const Row<BillboardDef> rows[] = {
      {with_i4(R"({"mode":2,"pivot":[1,2,3],"scale":0.5,"below":)", "}"), mode2},
      {with_i4(R"([2,[1,2,3],0.5,)", "]"), mode2},
      {with_i4(R"({"mode":2,"pivot":[1,2,3],"scale":0.5,"below":)", R"(,"to_effect":null})"), mode2},
      {with_i4(R"([2,[1,2,3],0.5,)", "," + std::string(kI4) + "]"), placed},
      {R"([2,[1,2,3],0.5])", {}, "invalid length 3, expected struct BillboardDef with 5 elements at line 1 column 1"},
      {with_i4(R"({"mode":2,"scale":0.5,"below":)", "}"), {}, "missing field `pivot` at line 1 column 1"},
      {with_i4(R"({"mode":-1,"pivot":[1,2,3],"scale":0.5,"below":)", "}"), {},
       "invalid value: integer `-1`, expected u32 at line 1 column 9"},
      {with_i4(R"({"mode":0.5,"pivot":[1,2,3],"scale":0.5,"below":)", "}"), {},
       "invalid type: floating point `0.5`, expected u32 at line 1 column 9"},
      {R"({"mode":2,"pivot":[1,2,3],"scale":0.5,"below":[[1,0,0,0]]})", {},
       "invalid length 1, expected an array of length 4 at line 1 column 47"},
      {R"({"mode":2,"pivot":[1,2,3],"scale":0.5,"below":"identity"})", {},
       "invalid type: string \"identity\", expected an array of length 4 at line 1 column 47"},
  };
  check_rows(rows);
}

TEST(BillboardRecords, CloneBillboardOuterIsAPresenceFlag) {
  const CloneBillboardDef flat{.mode = 0, .to_clone = kIdentity4, .below = kIdentity4};
  CloneBillboardDef nested = flat;
  nested.outer = true;
  // Both texts are left without their closing bracket so that a row can append the last member or
  // close at once. The inner with_i4 writes the second matrix, the outer one the first.
  const std::string object = with_i4(R"({"mode":0,"to_clone":)", with_i4(",\"below\":", ""));
  const std::string array = with_i4("[0,", with_i4(",", ""));
  // Any value but null sets the flag, so false, 0 and {} give outer = true; the content is not
  // looked at. The column in the last row, 124, counts both copies of kI4, and so a change to that
  // text's length moves it.
  const Row<CloneBillboardDef> rows[] = {
      {object + "}", flat},
      {object + R"(,"outer":null})", flat},
      {object + R"(,"outer":false})", nested},
      {object + R"(,"outer":{}})", nested},
      {object + R"(,"outer":[1,{"a":"b"}]})", nested},
      {array + "]", flat},
      {array + ",null]", flat},
      {array + ",0]", nested},
      {with_i4("[0,", "]"), {}, "invalid length 2, expected struct CloneBillboardDef with 4 elements at line 1 column 1"},
      {object + R"(,"outer":1,"outer":2})", {}, "duplicate field `outer` at line 1 column 124"},
  };
  check_rows(rows);
}

}  // namespace
}  // namespace brindlemar::client::nif_effect::format
