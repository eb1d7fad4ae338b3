// Grid decoding, standing support and site installation on small crafted snapshots.
#include <gtest/gtest.h>

#include "client/dev/terrain/t_map_review/grid.hpp"

namespace brindlemar::client::t_map_review {
namespace {

// Two open tiles side by side, each sub-column free from height 0 up to the sky.
Snapshot two_tiles() {
  // The tests in this file start from this snapshot or a changed copy of it, apart from the
  // interval flood. It is valid as it stands, so a refusal can be put down to the one thing a test
  // changed.
  Snapshot s;
  s.schema = "BRINDLEMAR_T_LAYER_CANDIDATE_V1";
  s.width = 2;
  s.height = 1;
  s.origin = {0.0f, 0.0f};
  s.rows = {".."};
  s.heights = {{0, 0}, {0, 0}};
  // Profile 0 is the empty interval list and stands for solid. Profile 1 has a single interval
  // that is free from 0 up to the open top.
  s.profiles = {{}, {{0, sim::kOpenTop}}};
  // A run is start, count and profile index. Two tiles of 64 sub-columns give indices 0 to 127,
  // and the second run starts exactly where the first one ends.
  s.column_runs = {{0, 64, 1}, {64, 64, 1}};
  return s;
}

// Each case changes one part of the snapshot and expects an exact refusal text or, with an empty
// message, a decoded grid. Many sit on an edge: a second run from 63 overlaps by one sub-column,
// and a width of 129 must be refused for its dimensions before the two-character rows are held
// against it.
TEST(DecodeGrid, RefusesWhatTheGridWouldHaveToInvent) {
  const std::string run = "Malformed/duplicate/out-of-range quarter-column run";
  struct Case {
    const char* name;
    void (*mutate)(Snapshot&);
    std::string message;  // empty: decodes
  } cases[] = {
      {"touching runs", [](Snapshot&) {}, ""},
      {"overlapping runs", [](Snapshot& s) { s.column_runs = {{0, 64, 1}, {63, 65, 1}}; }, run},
      {"count 0", [](Snapshot& s) { s.column_runs.insert(s.column_runs.begin(), {0, 0, 1}); }, run},
      {"count 65536", [](Snapshot& s) { s.column_runs = {{0, 65536, 1}}; }, run},
      {"past the end", [](Snapshot& s) { s.column_runs = {{0, 64, 1}, {64, 65, 1}}; }, run},
      {"unknown profile", [](Snapshot& s) { s.column_runs[1][2] = 2; }, run},
      {"63 of 64 sub-columns", [](Snapshot& s) { s.column_runs[1][1] = 63; },
       "Missing explicit quarter overrides would invent legacy fallback air"},
      {"closed tile", [](Snapshot& s) { s.rows = {".#"}; }, "Quarter override on a closed coarse tile"},
      {"touching intervals", [](Snapshot& s) { s.profiles.push_back({{0, 4}, {4, 8}}); },
       "Invalid, overlapping or touching free intervals"},
      {"separated intervals", [](Snapshot& s) { s.profiles.push_back({{0, 4}, {5, 8}}); }, ""},
      {"solid profile 0 missing", [](Snapshot& s) { s.profiles[0] = {{0, 1}}; }, "Missing explicit solid profile"},
      {"width 129", [](Snapshot& s) { s.width = 129; }, "Invalid candidate schema/grid dimensions/origin"},
      {"infinite origin", [](Snapshot& s) { s.origin[0] = INFINITY; }, "Invalid candidate schema/grid dimensions/origin"},
      {"short row", [](Snapshot& s) { s.rows = {"."}; }, "Malformed candidate masks"},
      {"unknown tile", [](Snapshot& s) { s.rows = {".x"}; }, "Malformed candidate masks"},
      {"heights [3, 2]", [](Snapshot& s) { s.heights[0] = {3, 2}; }, "Malformed candidate coarse heights"},
      {"duplicate lift", [](Snapshot& s) { s.lifts = {{1, 0}, {1, 0}}; }, "Malformed/duplicate levitator tile"},
      {"lift outside", [](Snapshot& s) { s.lifts = {{2, 0}}; }, "Malformed/duplicate levitator tile"},
  };
  for (const Case& c : cases) {
    // A fresh snapshot for each case keeps one mutation from reaching the next.
    Snapshot s = two_tiles();
    c.mutate(s);
    const auto r = decode_grid(s);
    if (c.message.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().joined();
      EXPECT_EQ(r->explicit_columns, 128u) << c.name;
    } else {
      // This has to stop the test on success, because the next line reads an error that would not
      // be there.
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().message, c.message) << c.name;
    }
  }
}

TEST(DecodeGrid, CountsAndAClosedGrid) {
  Snapshot s = two_tiles();
  // Sub-columns 0 to 7 take the solid profile and count as both explicit and empty. The second run
  // covers 8 to 127, which brings the explicit count to 128.
  s.column_runs = {{0, 8, 0}, {8, 120, 1}};
  s.lifts = {{1, 0}};
  const auto r = decode_grid(s);
  ASSERT_TRUE(r.ok()) << r.error().joined();
  EXPECT_EQ(r->explicit_columns, 128u);
  EXPECT_EQ(r->empty_columns, 8u);
  EXPECT_TRUE(r->grid.in_levitator(engine::Vec3{3.0f, 1.0f, 1.0f}));

  Snapshot closed = two_tiles();
  closed.rows = {"##"};
  // The runs must go when the tiles close, since a run over a closed tile is refused. With none
  // left, both counts are 0.
  closed.column_runs.clear();
  const auto none = decode_grid(closed);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->explicit_columns, 0u);
  EXPECT_EQ(none->empty_columns, 0u);
}

// A crafted snapshot whose every sub-column names a profile of 128 intervals would need gigabytes.
TEST(DecodeGrid, RefusesAnIntervalFloodBeforeAllocating) {
  Snapshot s;
  s.schema = "BRINDLEMAR_T_LAYER_CANDIDATE_V1";
  s.width = s.height = 128;
  s.rows.assign(128, std::string(128, '.'));
  s.heights.assign(128 * 128, Interval16{0, 0});
  std::vector<Interval16> many;
  // Gaps of two units keep the 128 intervals valid, from 0 to 2 up to 508 to 510, so the profile
  // itself gives no reason to refuse.
  for (std::int16_t i = 0; i < 128; ++i) many.push_back({static_cast<std::int16_t>(4 * i), static_cast<std::int16_t>(4 * i + 2)});
  s.profiles = {{}, many};
  // A count of 65536 is refused, so the 1048576 sub-columns are split into 16 runs of 65535 and a
  // last one of 16. Expanded, they would come to 134217728 intervals.
  for (std::uint32_t start = 0; start < 128u * 128 * 64; start += 65535)
    s.column_runs.push_back({start, std::min<std::uint32_t>(65535, 128u * 128 * 64 - start), 1});
  const auto r = decode_grid(s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Malformed/duplicate/out-of-range quarter-column run");
}

TEST(Supported, StandingHeightAndHeadroom) {
  Snapshot s = two_tiles();
  s.profiles.push_back({{0, 64}});  // a two-unit-high room
  s.profiles.push_back({{0, 63}});  // one texel short
  // Sub-columns are numbered row by row across both tiles, 16 to a row. The first row is therefore
  // profile 2 over the left tile and profile 3 over the right one, and the other seven rows are
  // open.
  s.column_runs = {{0, 8, 2}, {8, 8, 3}, {16, 112, 1}};
  const auto grid = decode_grid(s);
  ASSERT_TRUE(grid.ok()) << grid.error().joined();
  struct Case {
    engine::Vec3 site;
    std::string message;
  } cases[] = {
      {{1.0f, 1.00005f, 1.0f}, ""},
      {{1.0f, 1.0002f, 1.0f}, "Site is not standing on candidate support with full avatar headroom"},
      {{1.0f, -0.5f, 1.0f}, "Site origin is nonfinite or inside solid terrain"},
      {{1.0f, NAN, 1.0f}, "Site origin is nonfinite or inside solid terrain"},
      {{9.0f, 1.0f, 1.0f}, "Site origin is nonfinite or inside solid terrain"},
      {{1.0f, 1.0f, 0.5f}, ""},
      {{3.0f, 1.0f, 0.5f}, "Site is not standing on candidate support with full avatar headroom"},
  };
  // A site stands at 1.0 above the floor at 0. Being 0.00005 too high still passes, while 0.0002
  // does not. At z 0.5 the avatar reaches under the first row, where the 64-texel room on the left
  // fits it and the 63-texel one on the right does not.
  for (const Case& c : cases) {
    const auto r = supported(grid->grid, c.site);
    if (c.message.empty())
      EXPECT_TRUE(r.ok()) << r.error().joined();
    else
      EXPECT_EQ(r.ok() ? std::string("ok") : r.error().message, c.message) << c.site.x << " " << c.site.y;
  }
}

}  // namespace
}  // namespace brindlemar::client::t_map_review
