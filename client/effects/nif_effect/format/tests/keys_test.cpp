// Time windows and key records: both JSON forms, defaults, and the errors of each.
#include "client/effects/nif_effect/format/keys.hpp"

#include "client/effects/nif_effect/format/tests/rows.hpp"

namespace brindlemar::client::nif_effect::format {
namespace {

using testing::check_rows;
using testing::Row;

TEST(KeyRecords, TimeDef) {
  // Gives just the two required members; frequency, cycle and the rest stay at their defaults,
  // which the short rows must reproduce.
  const TimeDef window{.begin = 0, .end = 2};
  // An unknown key is skipped without looking inside, so the repeated "b" within the comment
  // passes, but "note" twice in the record itself is a duplicate. An array that is too long is
  // reported at its first surplus element, column 18, and one that is too short at its opening
  // bracket. For cycle, {"loop":1} is faulted at the 1, column 36, while two keys fault the
  // object, column 28.
  const Row<TimeDef> rows[] = {
      {R"({"begin":0,"end":2})", window},
      {R"([0,2])", window},
      {R"([0,2,0.5,-1,"loop"])", TimeDef{0, 2, 0.5f, -1, Cycle::Loop}},
      {R"({"begin":0,"end":2,"cycle":{"loop":null}})", TimeDef{.begin = 0, .end = 2, .cycle = Cycle::Loop}},
      {R"({"end":2,"begin":0,"comment":{"a":[1,{"b":1,"b":2}]}})", window},
      {R"([0])", {}, "invalid length 1, expected struct TimeDef with 5 elements at line 1 column 1"},
      {R"([0,2,1,0,"clamp",5])", {},
       "invalid length 6, expected struct TimeDef with 5 elements at line 1 column 18"},
      {R"({"end":2})", {}, "missing field `begin` at line 1 column 1"},
      {R"({"begin":0,"end":2,"begin":1})", {}, "duplicate field `begin` at line 1 column 20"},
      {R"({"begin":0,"end":2,"note":1,"note":2})", {}, "duplicate field `note` at line 1 column 29"},
      {R"({"begin":0,"end":2,"frequency":null})", {},
       "invalid type: null, expected f32 at line 1 column 32"},
      {R"({"begin":0,"end":2,"cycle":"Loop"})", {},
       "unknown variant `Loop`, expected `clamp` or `loop` at line 1 column 28"},
      {R"({"begin":0,"end":2,"cycle":"reverse"})", {},
       "unknown variant `reverse`, expected `clamp` or `loop` at line 1 column 28"},
      {R"({"begin":0,"end":2,"cycle":{"loop":1}})", {},
       "invalid type: integer `1`, expected unit variant at line 1 column 36"},
      {R"({"begin":0,"end":2,"cycle":{"loop":null,"clamp":null}})", {},
       "invalid value: map, expected map with a single key at line 1 column 28"},
      {R"({"begin":0,"end":2,"cycle":1})", {},
       "invalid type: integer `1`, expected enum Cycle at line 1 column 28"},
      {R"("0 to 2")", {}, "invalid type: string \"0 to 2\", expected struct TimeDef at line 1 column 1"},
  };
  check_rows(rows);
}

TEST(KeyRecords, Key) {
  const Key key{.time = 2, .value = {1}, .tangent_in = {0}, .tangent_out = {0.5f}};
  // Value and tangents are lists of free length, so empty ones read too, but a bare number or null
  // is not taken as a list. Time accepts 2 and 2.0 alike; a number written as a string is not
  // converted.
  const Row<Key> rows[] = {
      {R"({"time":2,"value":[1],"tangent_in":[0],"tangent_out":[0.5]})", key},
      {R"([2.0,[1],[0],[0.5]])", key},
      {R"({"time":0,"value":[],"tangent_in":[],"tangent_out":[]})", Key{}},
      {R"({"time":0,"value":[1],"tangent_in":[0]})", {}, "missing field `tangent_out` at line 1 column 1"},
      {R"({"time":"0","value":[1],"tangent_in":[0],"tangent_out":[0]})", {},
       "invalid type: string \"0\", expected f32 at line 1 column 9"},
      {R"({"time":0,"value":1,"tangent_in":[0],"tangent_out":[0]})", {},
       "invalid type: integer `1`, expected a sequence at line 1 column 19"},
      {R"({"time":0,"value":null,"tangent_in":[0],"tangent_out":[0]})", {},
       "invalid type: null, expected a sequence at line 1 column 19"},
  };
  check_rows(rows);
}

TEST(KeyRecords, QuatKey) {
  // Four components are required. With three the error is placed at the opening bracket, column
  // 18; with five, at the fifth number, column 27. The values are not checked for unit length
  // here.
  const Row<QuatKey> rows[] = {
      {R"({"time":1,"quat":[1,0,0,0]})", QuatKey{1, {1, 0, 0, 0}}},
      {R"([1,[0.5,0.5,0.5,0.5]])", QuatKey{1, {0.5f, 0.5f, 0.5f, 0.5f}}},
      {R"({"time":1,"quat":[1,0,0]})", {},
       "invalid length 3, expected an array of length 4 at line 1 column 18"},
      {R"({"time":1,"quat":[1,0,0,0,0]})", {},
       "invalid length 5, expected an array of length 4 at line 1 column 27"},
  };
  check_rows(rows);
}

TEST(KeyRecords, PositionKey) {
  // Members after v are optional, and c2 can be given while tout is null. In the array form they
  // go by position, so the third element is tout. 16777217 is 2^24 + 1, which a 32-bit float would
  // round to 16777216. The message for [0] counts all five members although three are enough.
  const Row<PositionKey> rows[] = {
      {R"({"time":0.25,"v":[1,2,3]})", PositionKey{.time = 0.25, .v = {1, 2, 3}}},
      {R"({"time":0,"v":[1,2,3],"tout":null,"c2":[0,1,0]})",
       PositionKey{.v = {1, 2, 3}, .c2 = DVec3{0, 1, 0}}},
      {R"([0,[1,2,3],[1,1,1]])", PositionKey{.v = {1, 2, 3}, .tout = DVec3{1, 1, 1}}},
      // Doubles keep what a 32-bit float would lose.
      {R"({"time":0.1,"v":[16777217,0,0]})", PositionKey{.time = 0.1, .v = {16777217.0, 0, 0}}},
      {R"([0])", {}, "invalid length 1, expected struct PositionKey with 5 elements at line 1 column 1"},
  };
  check_rows(rows);
}

TEST(KeyRecords, RotationKey) {
  const RotationKey plain{.time = 1, .q = {1, 0, 0, 0}};
  // In the object form a and b may be left out. In the array form mode and spins come after them,
  // so nulls must hold their places. Whole numbers must be written as such: 2.0 is refused for
  // mode. The large values are one past the limits: u32 ends at 4294967295 and i32 at 2147483647,
  // and spins may be negative, as the -2 shows.
  const Row<RotationKey> rows[] = {
      {R"({"time":1,"q":[1,0,0,0],"mode":0,"spins":0})", plain},
      {R"({"time":1,"q":[1,0,0,0],"a":null,"mode":0,"spins":0})", plain},
      {R"([1,[1,0,0,0],null,null,0,0])", plain},
      {R"([1,[1,0,0,0],[0,1,0,0],null,3,-2])",
       RotationKey{.time = 1, .q = {1, 0, 0, 0}, .a = DQuat{0, 1, 0, 0}, .mode = 3, .spins = -2}},
      // a and b must be there in the array form, even as null.
      {R"([1,[1,0,0,0]])", {}, "invalid length 2, expected struct RotationKey with 6 elements at line 1 column 1"},
      {R"({"time":1,"q":[1,0,0,0],"mode":-1,"spins":0})", {},
       "invalid value: integer `-1`, expected u32 at line 1 column 32"},
      {R"({"time":1,"q":[1,0,0,0],"mode":1.5,"spins":0})", {},
       "invalid type: floating point `1.5`, expected u32 at line 1 column 32"},
      {R"({"time":1,"q":[1,0,0,0],"mode":2.0,"spins":0})", {},
       "invalid type: floating point `2.0`, expected u32 at line 1 column 32"},
      {R"({"time":1,"q":[1,0,0,0],"mode":0,"spins":2147483648})", {},
       "invalid value: integer `2147483648`, expected i32 at line 1 column 42"},
      {R"({"time":1,"q":[1,0,0,0],"mode":4294967296,"spins":0})", {},
       "invalid value: integer `4294967296`, expected u32 at line 1 column 32"},
  };
  check_rows(rows);
}

TEST(KeyRecords, VisibilityKeyAndStep) {
  // Takes both JSON forms. The number 1 does not stand for true.
  const Row<VisibilityKey> keys[] = {
      {R"({"time":0.5,"visible":true})", VisibilityKey{0.5, true}},
      {R"([0.5,false])", VisibilityKey{0.5, false}},
      {R"({"time":0.5,"visible":1})", {}, "invalid type: integer `1`, expected a boolean at line 1 column 23"},
  };
  check_rows(keys);
  // The step is a pair and not a named record: the object form is refused and the messages speak
  // of a tuple. Order counts, so [true,0.5] fails at its first element, column 2. A third element
  // is reported where it stands, column 11.
  const Row<VisibilityStep> steps[] = {
      {R"([0.5,true])", VisibilityStep{0.5f, true}},
      {R"({"time":0.5,"visible":true})", {}, "invalid type: map, expected a tuple of size 2 at line 1 column 1"},
      {R"([0.5])", {}, "invalid length 1, expected a tuple of size 2 at line 1 column 1"},
      {R"([0.5,true,1])", {}, "invalid length 3, expected a tuple of size 2 at line 1 column 11"},
      {R"([true,0.5])", {}, "invalid type: boolean `true`, expected f32 at line 1 column 2"},
  };
  check_rows(steps);
}

}  // namespace
}  // namespace brindlemar::client::nif_effect::format
