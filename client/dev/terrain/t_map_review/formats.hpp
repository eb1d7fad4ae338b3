#pragma once
// The exporter's two documents of a candidate: the manifest (what the candidate was built from,
// unknown members ignored) and the snapshot (the layered grid, sites and power graph, strict).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "client/base/startup_error.hpp"
#include "client/dev/terrain/t_map_review/checks.hpp"
#include "core/json.hpp"

namespace brindlemar::client::t_map_review {

struct ModelFingerprint {
  std::string path;
  std::string status;
  std::string sha256;
  std::string export_report_sha256;
  std::uint64_t bytes = 0;
  std::uint64_t triangles = 0;
};

struct Manifest {
  std::string exporter_sha256;
  std::string builder_sha256;
  std::string audit_sha256;
  std::string route_fixture_sha256;
  Hashes source_sha256;
  Hashes helper_sha256;
  Hashes output_sha256;
  ModelFingerprint model;
  std::array<std::string, 3> team_order;
  std::array<std::uint8_t, 3> source_nexus_ids{};
  std::uint64_t quarter_columns = 0;
  std::uint64_t empty_overrides = 0;
  std::uint64_t profiles = 0;
  std::uint64_t runs = 0;
  bool visual_acceptance = false;
  bool runtime_registered = false;
  bool runtime_acceptance = false;
};

using Interval16 = std::array<std::int16_t, 2>;
using Vec3f = std::array<float, 3>;
using Link5 = std::array<std::int16_t, 5>;

struct SnapshotPool {
  std::uint8_t id = 0;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  std::int16_t power = 0;
};

struct SnapshotPoolLink {
  std::uint8_t id = 0;
  Link5 links{};
};

struct Snapshot {
  std::string schema;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::array<float, 2> origin{};
  std::vector<std::string> rows;
  std::vector<Interval16> heights;                // [low, high]
  std::vector<std::vector<Interval16>> profiles;  // [bottom, top] free intervals
  std::vector<std::array<std::uint32_t, 3>> column_runs;  // [start, count, profile]
  std::vector<std::array<std::int32_t, 2>> lifts;
  std::array<Vec3f, 3> spawns{};
  std::array<Vec3f, 3> nexuses{};
  std::vector<SnapshotPool> pools;
  std::array<Link5, 3> nexus_links{};
  std::vector<SnapshotPoolLink> pool_links;
  std::array<std::string, 3> team_order;
  std::array<std::uint8_t, 3> source_nexus_ids{};
  std::string audit_sha256;
  std::string runtime_graph_block_sha256;
};

// One JSON object and only white space after it; the error names what was wrong.
Startup<Manifest> parse_manifest(std::string_view text);
Startup<Snapshot> parse_snapshot(std::string_view text);

// The snapshot's JSON form, as the exporter writes it (members in declared order).
core::json::Value snapshot_json(const Snapshot& s);
// The compact, byte-ordered JSON of the sites and power graph whose digest the role audit records.
std::string sites_and_graph_text(const Snapshot& s);

}  // namespace brindlemar::client::t_map_review
