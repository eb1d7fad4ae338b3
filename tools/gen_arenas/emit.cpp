#include "tools/gen_arenas/emit.hpp"

#include <fmt/format.h>

#include <map>

namespace gen {

namespace {

using Profile = std::array<std::int16_t, 128>;

std::string header(const Arena& a) {
  return fmt::format(
      "// {} terrain, written by tools/gen_arenas (brindlemar-gen-arenas). Do not edit by hand:\n"
      "// change the generator and run it again.\n"
      "#include \"sim/map/arenas/terrain_data.hpp\"\n\n"
      "namespace brindlemar::sim::arenas {{\n"
      "namespace {{\n\n",
      a.title);
}

std::string rows(const Canvas& c) {
  std::string out = "constexpr std::string_view kRows[] = {\n";
  for (int r = 0; r < c.h; ++r)
    out += fmt::format("    \"{}\",\n", std::string_view(&c.tiles[static_cast<std::size_t>(r) * c.w], c.w));
  return out + "};\n\n";
}

// Items joined into lines of at most ~110 characters.
std::string wrapped(const std::vector<std::string>& items) {
  std::string out, line = "   ";
  for (const std::string& item : items) {
    if (line.size() + item.size() + 2 > 110) {
      out += line + "\n";
      line = "   ";
    }
    line += " " + item + ",";
  }
  if (line.size() > 3) out += line + "\n";
  return out;
}

std::string height_body(const Arena& a) {
  const Canvas& c = a.canvas;
  std::map<Profile, int> ids;
  std::vector<Profile> order;
  auto profile_id = [&](const Profile& p) {
    auto [it, fresh] = ids.try_emplace(p, static_cast<int>(order.size()));
    if (fresh) order.push_back(p);
    return it->second;
  };
  profile_id(Profile{});

  std::vector<std::array<std::int16_t, 3>> records;
  for (int r = 0; r < c.h; ++r) {
    for (int k = 0; k < c.w; ++k) {
      if (!c.open(k, r)) {
        records.push_back({0, kOpen, 0});
        continue;
      }
      std::int16_t f = kOpen, ceil = -32768;
      bool any_open = false, any_closed = false;
      for (int i = 0; i < 64; ++i) {
        const Column& col = c.col(8 * k + i % 8, 8 * r + i / 8);
        check(col.n == 1, fmt::format("{}: tile ({}, {}) needs exactly one interval per sub-cell", a.title, k, r));
        f = std::min(f, col.iv[0].floor);
        (col.iv[0].top == kOpen ? any_open : any_closed) = true;
        if (col.iv[0].top != kOpen) ceil = std::max(ceil, col.iv[0].top);
      }
      check(!(any_open && any_closed), fmt::format("{}: tile ({}, {}) mixes open sky and ceilings", a.title, k, r));
      Profile p{};
      for (int i = 0; i < 64; ++i) {
        const Iv iv = c.col(8 * k + i % 8, 8 * r + i / 8).iv[0];
        p[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(iv.floor - f);
        if (any_closed) p[static_cast<std::size_t>(64 + i)] = static_cast<std::int16_t>(ceil - iv.top);
      }
      records.push_back({f, any_closed ? ceil : kOpen, static_cast<std::int16_t>(profile_id(p))});
    }
  }

  std::vector<std::string> runs;
  for (std::size_t i = 0; i < records.size();) {
    std::size_t j = i;
    while (j < records.size() && records[j] == records[i] && j - i < 65535) ++j;
    runs.push_back(fmt::format("{{{}, {{{}, {}, {}}}}}", j - i, records[i][0], records[i][1], records[i][2]));
    i = j;
  }
  std::string out = "constexpr HeightRun kHeightRuns[] = {\n" + wrapped(runs) + "};\n\n";
  out += "constexpr ProfileEntry kProfiles[] = {\n";
  for (std::size_t id = 0; id < order.size(); ++id) {
    const Profile& p = order[id];
    if (p == Profile{}) {
      out += fmt::format("    {{{}, {{}}}},\n", id);
      continue;
    }
    out += fmt::format("    {{{}, {{\n", id);
    for (int line = 0; line < 8; ++line) {
      out += "        ";
      for (int i = 0; i < 16; ++i) out += fmt::format("{}{}", p[static_cast<std::size_t>(line * 16 + i)], i == 15 ? ",\n" : ", ");
    }
    out += "    }},\n";
  }
  out += "};\n\n}  // namespace\n\n";
  out += fmt::format("const HeightTerrain& {}() {{\n  static constexpr HeightTerrain terrain{{kRows, kHeightRuns, kProfiles}};\n"
                     "  return terrain;\n}}\n",
                     a.accessor);
  return out;
}

}  // namespace

SolidIndex::SolidIndex(const Arena& a) : w(a.canvas.w) {
  buttress.assign(static_cast<std::size_t>(a.canvas.w) * a.canvas.h, nullptr);
  diagonal.assign(buttress.size(), nullptr);
  for (const auto& batch : a.batches)
    for (const Buttress& b : batch) buttress[static_cast<std::size_t>(b.row) * w + b.col] = &b;
  for (const Diagonal& d : a.diagonals) diagonal[static_cast<std::size_t>(d.row) * w + d.col] = &d;
}

std::vector<Iv> pre_batch_list(const Arena& a, const SolidIndex& solids, int sx, int sz) {
  const int col = sx / 8, row = sz / 8;
  const std::vector<Iv> final_list = a.canvas.col(sx, sz).list();
  if (const Diagonal* d = solids.diagonal_on(col, row)) {
    check(final_list == std::vector<Iv>{kDiagonalBand}, "diagonal tile holds the diagonal band");
    return diagonal_open(d->kind, sz % 8, sx % 8) ? final_list : std::vector<Iv>{};
  }
  if (const Buttress* b = solids.buttress_on(col, row)) return buttress_sampled(final_list, *b, a.canvas.sub_x(sx), a.canvas.sub_z(sz));
  return final_list;
}

namespace {

std::string column_body(const Arena& a) {
  const Canvas& c = a.canvas;
  const bool glacier = a.format == Format::Glacier;
  const SolidIndex solids(a);
  std::map<std::vector<Iv>, int> ids;
  std::vector<std::vector<Iv>> order;
  auto list_id = [&](const std::vector<Iv>& l) {
    auto [it, fresh] = ids.try_emplace(l, static_cast<int>(order.size()));
    if (fresh) order.push_back(l);
    return it->second;
  };
  list_id({});

  struct Run {
    std::uint32_t start;
    std::uint32_t count;
    int list;
  };
  std::vector<Run> runs;
  for (int z = 0; z < c.h * 8; ++z) {
    for (int x = 0; x < c.w * 8; ++x) {
      if (!c.open(x / 8, z / 8)) continue;
      const int id = list_id(glacier ? pre_batch_list(a, solids, x, z) : c.col(x, z).list());
      const auto packed = static_cast<std::uint32_t>(x) | (static_cast<std::uint32_t>(z) << 10);
      if (!runs.empty() && runs.back().list == id && runs.back().start + runs.back().count == packed &&
          runs.back().count < 65535)
        ++runs.back().count;
      else
        runs.push_back(Run{packed, 1, id});
    }
  }

  std::array<std::vector<std::string>, 4> batches;
  for (std::size_t b = 0; b < 4; ++b) {
    for (const Buttress& bt : a.batches[b]) {
      std::string cols;
      for (int i = 0; i < 128; ++i) {
        const int sx = 8 * bt.col + i % 8, sz = 8 * bt.row + (i % 64) / 8;
        const int id = list_id(i < 64 ? pre_batch_list(a, solids, sx, sz) : c.col(sx, sz).list());
        cols += fmt::format("{}{}", i % 32 == 0 ? "\n        " : " ", id) + (i < 127 ? "," : "");
      }
      batches[b].push_back(fmt::format("    {{{{{}, {}}}, {}, {{{}}}}},\n", bt.col, bt.row, h32(bt.base), cols));
    }
  }

  std::vector<std::string> intervals, starts{"0"};
  std::size_t total = 0;
  for (const auto& l : order) {
    for (const Iv& iv : l) intervals.push_back(fmt::format("{{{}, {}}}", iv.floor, iv.top));
    total += l.size();
    starts.push_back(std::to_string(total));
  }
  std::vector<std::string> run_items;
  for (const Run& r : runs) run_items.push_back(fmt::format("{{{}, {}, {}}}", r.start, r.count, r.list));

  std::string out = "constexpr ColumnInterval kIntervals[] = {\n" + wrapped(intervals) + "};\n\n";
  out += "constexpr std::uint32_t kListStarts[] = {\n" + wrapped(starts) + "};\n\n";
  out += "constexpr OpenColumnRun kRuns[] = {\n" + wrapped(run_items) + "};\n\n";
  if (!glacier) {
    out += "}  // namespace\n\n";
    out += fmt::format("const ColumnTerrain& {}() {{\n  static constexpr ColumnTerrain terrain{{kRows, {{kIntervals, kListStarts}}, kRuns}};\n"
                       "  return terrain;\n}}\n",
                       a.accessor);
    return out;
  }
  for (std::size_t b = 0; b < 4; ++b) {
    out += fmt::format("constexpr ButtressRecord kBatch{}[] = {{\n", b);
    for (const std::string& s : batches[b]) out += s;
    out += "};\n\n";
  }
  std::vector<std::string> diag;
  for (const Diagonal& d : a.diagonals) diag.push_back(fmt::format("{{{}, {}, {}}}", d.col, d.row, d.kind));
  out += "constexpr DiagonalCell kDiagonals[] = {\n" + wrapped(diag) + "};\n\n}  // namespace\n\n";
  out += fmt::format(
      "const GlacierTerrain& {}() {{\n"
      "  static constexpr GlacierTerrain terrain{{\n"
      "      {{kRows, {{kIntervals, kListStarts}}, kRuns}},\n"
      "      {{kBatch0, kBatch1, kBatch2, kBatch3}},\n"
      "      kDiagonals,\n"
      "  }};\n"
      "  return terrain;\n}}\n",
      a.accessor);
  return out;
}

}  // namespace

std::string emit(const Arena& a) {
  std::string out = header(a) + rows(a.canvas);
  out += a.format == Format::Heights ? height_body(a) : column_body(a);
  return out + "\n}  // namespace brindlemar::sim::arenas\n";
}

}  // namespace gen
