/*
 * Decides whether a generated terrain candidate may stand in for a shipped map, and builds the
 * `TMapReview` that describes the swap. `admit` goes from the manifest through source files,
 * tools, reports, snapshot, power graph and model to the decoded grid, and returns an error at the
 * first mismatch, so later steps can rely on earlier ones. The trust starts from pinned source
 * digests that the manifest has to repeat; the manifest's other digests are then compared with the
 * files on disk. The material step comes last and replaces just the terrain scene.
 */
#include "client/dev/terrain/t_map_review/admission.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <set>

#include "client/dev/terrain/t_map_review/checks.hpp"
#include "client/dev/terrain/t_map_review/grid.hpp"
#include "client/dev/terrain/t_map_review/material02.hpp"
#include "client/dev/terrain/t_map_review/model.hpp"
#include "core/file.hpp"
#include "core/utf8.hpp"

namespace brindlemar::client::t_map_review {

namespace fs = std::filesystem;

// The one origin value serves both axes: `admit` compares it with both parts of the snapshot's
// origin.
CandidateDescriptor temple_descriptor(const PinTable& pins) {
  return {"t-temple-layered-slopes", "grid01", "models/maps/vadarovo.glb#Scene0", pins.temple.grid_sha256,
          pins.temple.world_sha256, -128.0f, sim::MapId::VadarovoTemple};
}

CandidateDescriptor ruins_descriptor(const PinTable& pins) {
  return {"t-ruins-layered-slopes-primary-arches-static-primary", "grid02", "models/maps/rorivuzezi.glb#Scene0",
          pins.ruins.grid_sha256, pins.ruins.world_sha256, -132.0f, sim::MapId::RorivuzeziRuins};
}

std::string_view map_word(const CandidateDescriptor& d) {
  return d.map == sim::MapId::VadarovoTemple ? "temple" : "ruins";
}

// This text is searched for literally, so a change of spacing or name in the source file makes the
// block count as missing.
std::string_view power_block_opening(sim::MapId map) {
  return map == sim::MapId::VadarovoTemple ? "const PoolLinks TEMPLE = {" : "const PoolLinks RUINS = {";
}

// Returns the text from the opening through the first "};" after it, both included. With the
// opening at 100 and the end mark at 140 that is 42 characters. The caller takes a digest of this
// text, so even a change of whitespace inside the block counts as a change.
Startup<std::string> power_block(std::string_view source, sim::MapId map) {
  const auto start = source.find(power_block_opening(map));
  if (start == std::string_view::npos) return StartupError("Missing current T source power graph");
  const auto end = source.find("};", start);
  if (end == std::string_view::npos) return StartupError("Malformed current T source power graph");
  return std::string(source.substr(start, end + 2 - start));
}

namespace {

// `decode_utf8` moves `pos` forward itself, which is why the loop has no step. Empty text is
// valid.
bool valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (!core::decode_utf8(text, pos)) return false;
  return true;
}

std::set<std::string> keys(const Hashes& h) {
  std::set<std::string> out;
  for (const auto& [k, v] : h) out.insert(k);
  return out;
}

// Compares whole sets, so an unexpected extra name fails just as a missing one does.
bool same_keys(const Hashes& h, std::initializer_list<std::string_view> names) {
  return keys(h) == std::set<std::string>(names.begin(), names.end());
}

// Every member names a confined file under `root` whose digest must match.
Startup<void> check_hash_map(const Hashes& hashes, const fs::path& root) {
  for (const auto& [name, sha] : hashes) {
    // Has to come before the join: an absolute name would replace `root` altogether, and one with
    // ".." could lead out of it.
    if (!confined_relative(name)) return StartupError("Candidate dependency must be a confined relative path");
    if (auto r = checked_file(root / name, sha); !r) return r.error();
  }
  return {};
}

// The report's own digest is checked first, then its content must name the same audit, model
// digest and triangle count as the manifest. This ties the export to this candidate and not merely
// to some intact report.
Startup<void> check_export_report(const fs::path& dev_assets, const CandidateDescriptor& d, const Manifest& m) {
  auto bytes = checked_bytes(dev_assets / "reports" / fmt::format("{}-shell.json", d.id), m.model.export_report_sha256);
  if (!bytes) return bytes.error();
  auto parsed = core::json::read(*bytes);
  if (!parsed) return json_error(parsed.error);
  const core::json::Value& report = *parsed.value;
  // Gives null both for an absent key and for a value that is not a string. The condition below
  // tests for null before each dereference, so the order of its terms matters.
  const auto str = [&](std::string_view key) {
    const auto* v = report.find(key);
    return v ? v->as_string() : nullptr;
  };
  const auto* triangles = report.find("total_triangles");
  if (!str("domain_audit_sha256") || *str("domain_audit_sha256") != m.audit_sha256 || !str("model_sha256") ||
      *str("model_sha256") != m.model.sha256 || !triangles || triangles->as_u64() != m.model.triangles)
    return StartupError("Full-model export report does not match the numeric candidate");
  const auto* section = report.find("review_section_source_cells");
  const auto* cutaway = report.find("cutaway_perimeter_walls_omitted");
  // A section passes when absent or null, a cutaway flag when absent or exactly false. A flag that
  // is not a boolean reads as an empty optional, differs from false and is refused.
  if ((section && !section->is_null()) || (cutaway && cutaway->as_bool() != std::optional<bool>(false)))
    return StartupError("Section/cutaway model cannot be a full runtime candidate");
  return {};
}

}  // namespace

Startup<Admitted> admit(const CandidateDescriptor& d, const fs::path& dev_assets, bool material02,
                        const PinTable& pins) {
  const AdmissionReads reads;
  // A bare relative name has no parent path, and a filesystem root is its own parent; both would
  // leave no repository folder to work from.
  if (!dev_assets.has_parent_path() || dev_assets.parent_path() == dev_assets)
    return StartupError("dev-assets has no repository parent");
  const fs::path repo = dev_assets.parent_path();
  const fs::path folder = dev_assets / "generated" / "t-map-candidates" / d.id;

  std::string read_error;
  const auto manifest_text = core::read_file(folder / "manifest.json", read_error);
  if (!manifest_text) return StartupError("Missing paired T candidate manifest", {read_error});
  auto parsed_manifest = parse_manifest(*manifest_text);
  if (!parsed_manifest) return StartupError("Malformed T candidate manifest", {parsed_manifest.error().joined()});
  Manifest manifest = std::move(*parsed_manifest);
  if (manifest.visual_acceptance || manifest.runtime_registered || manifest.runtime_acceptance)
    return StartupError("Expected an unaccepted local-only candidate manifest");
  // The `contains` tests refuse an absent entry whatever `hash_of` gives for it.
  if (hash_of(manifest.source_sha256, "GRID.DAT") != d.grid_sha256 || !manifest.source_sha256.contains("GRID.DAT") ||
      hash_of(manifest.source_sha256, "WORLD.DAT") != d.world_sha256 || !manifest.source_sha256.contains("WORLD.DAT"))
    return StartupError("Candidate references the wrong source map/version");
  // With the name sets fixed here, the loops over the hash maps below cannot pass merely because
  // an entry is absent.
  if (!same_keys(manifest.source_sha256, {"GRID.DAT", "WORLD.DAT", "GEOMETRY.DAT", "NIFS/NIFS.DAT"}) ||
      !same_keys(manifest.helper_sha256, {kHelperScripts[0], kHelperScripts[1], kHelperScripts[2]}) ||
      !same_keys(manifest.output_sha256, {"snapshot_json", "terrain_rs"}))
    return StartupError("Incomplete candidate dependency manifest");
  if (!repo.has_parent_path() || repo.parent_path() == repo)
    return StartupError("repository has no source sibling parent");
  const fs::path source_folder = repo.parent_path() / "Thornwick" / "Content" / "Grids" / d.grid_folder;

  // The grid and world digests already equal the pinned ones, so this ties the files on disk to
  // the pins as well.
  if (auto r = check_hash_map(manifest.source_sha256, source_folder); !r) return r.error();
  if (auto r = check_hash_map(manifest.helper_sha256, repo); !r) return r.error();
  if (auto r = checked_file(repo / kExporterScript, manifest.exporter_sha256); !r) return r.error();
  if (auto r = checked_file(repo / kAuditScript, manifest.builder_sha256); !r) return r.error();
  if (auto r = checked_file(dev_assets / "reports" / fmt::format("{}-audit.json", d.id), manifest.audit_sha256); !r)
    return r.error();
  if (auto r = checked_file(dev_assets / "reports" / fmt::format("{}-route-input.txt", d.id),
                             manifest.route_fixture_sha256);
      !r)
    return r.error();
  if (!manifest.output_sha256.contains("terrain_rs")) return StartupError("Missing terrain fingerprint");
  if (auto r = checked_file(folder / kTerrainSource, hash_of(manifest.output_sha256, "terrain_rs")); !r)
    return r.error();
  if (!manifest.output_sha256.contains("snapshot_json")) return StartupError("Missing snapshot fingerprint");
  // The bytes that were checked are the ones parsed below, so the file is not read a second time
  // in between.
  auto snapshot_bytes = checked_bytes(folder / "snapshot.json", hash_of(manifest.output_sha256, "snapshot_json"));
  if (!snapshot_bytes) return snapshot_bytes.error();
  auto parsed_snapshot = parse_snapshot(*snapshot_bytes);
  if (!parsed_snapshot) return StartupError("Malformed T candidate snapshot", {parsed_snapshot.error().joined()});
  Snapshot snapshot = std::move(*parsed_snapshot);

  // Manifest and snapshot are separate files, so a pair in which each is sound but made for
  // different audits, team orders or nexus ids has to be caught here.
  if (snapshot.audit_sha256 != manifest.audit_sha256 || snapshot.team_order != manifest.team_order ||
      snapshot.source_nexus_ids != manifest.source_nexus_ids)
    return StartupError("Snapshot/manifest identity differs");
  if (snapshot.width != 128 || snapshot.height != 128 || snapshot.origin[0] != d.origin || snapshot.origin[1] != d.origin)
    return StartupError("T candidate is not the full matching source domain");

  const auto links_text = core::read_file(repo / kPowerLinksSource, read_error);
  if (!links_text) return StartupError(fmt::format("{}: {}", (repo / kPowerLinksSource).string(), read_error));
  if (!valid_utf8(*links_text))
    return StartupError(fmt::format("{}: stream did not contain valid UTF-8", (repo / kPowerLinksSource).string()));
  auto block = power_block(*links_text, d.map);
  if (!block) return block.error();
  // The digest is taken from the source as it stands now. An edit inside the map's block therefore
  // refuses the candidate until its snapshot carries the new digest.
  if (digest(*block) != snapshot.runtime_graph_block_sha256)
    return StartupError("Candidate power graph fingerprint is stale");

  const ModelFingerprint& model = manifest.model;
  // The path must equal the one built from the descriptor, for the Temple
  // dev-assets/maps/grid01/t-temple-layered-slopes.glb. That also fixes which file the join with
  // `repo` below opens.
  if (model.path != fmt::format("dev-assets/maps/{}/{}.glb", d.grid_folder, d.id) || model.status != kModelStatus)
    return StartupError("Candidate does not declare the canonical full paired model");
  auto model_bytes = checked_bytes(repo / model.path, model.sha256);
  if (!model_bytes) return model_bytes.error();
  if (model_bytes->size() != model.bytes) return StartupError("Model byte count differs");
  if (auto r = check_export_report(dev_assets, d, manifest); !r) return r.error();
  if (auto r = validate_model(*model_bytes, model.triangles); !r) return r.error();

  auto decoded = decode_grid(snapshot);
  if (!decoded) return decoded.error();
  // The counts come from the decoded grid and the parsed snapshot, so a manifest that states other
  // totals is refused even though every digest matched.
  if (decoded->explicit_columns != manifest.quarter_columns || decoded->empty_columns != manifest.empty_overrides ||
      snapshot.profiles.size() != manifest.profiles || snapshot.column_runs.size() != manifest.runs)
    return StartupError("Snapshot counts differ from its paired manifest");
  sim::MapDef map = sim::map_def(d.map);
  // Sites and dressing are checked against the decoded grid, so both calls must come before the
  // grid is moved into the map.
  if (auto r = install_sites(snapshot, decoded->grid, map); !r) return r.error();
  if (auto r = validate_dressing(snapshot.lifts, decoded->grid, d.map); !r) return r.error();
  map.grid = std::move(decoded->grid);
  // The grid has been moved out by now, but the column counts are separate members and still
  // readable. `model` refers into `manifest`, so this must also stay ahead of the move below.
  spdlog::info("T map candidate: {}, {} explicit columns ({} empty), {} triangles; source sites/graph preserved",
               sim::map_id_name(d.map), decoded->explicit_columns, decoded->empty_columns, model.triangles);

  Admitted out{TMapReview{std::move(map), std::string(d.source_scene),
                          fmt::format("dev://maps/{}/{}.glb#Scene0", d.grid_folder, d.id), 0},
               std::move(manifest), std::move(snapshot)};
  if (!material02) return out;

  const std::string receipt_path = fmt::format("dev-assets/reports/t-{}-material-02.json", map_word(d));
  // The receipt's digest comes from the pin table and not from the manifest, so a candidate cannot
  // vouch for its own material.
  const CandidatePins& pinned = d.map == sim::MapId::VadarovoTemple ? pins.temple : pins.ruins;
  auto receipt = pinned_json(repo, receipt_path, pinned.material02_sha256);
  if (!receipt) return receipt.error();
  // Takes manifest and snapshot from `out`, because the local ones were moved into it.
  auto scene = validate_material02(repo, d, out.manifest, out.snapshot, *receipt);
  if (!scene) return scene.error();
  out.review.terrain_scene = std::move(*scene);
  spdlog::info("T map material02: strict current receipt validated; diagnostic scene only, NO-SHIP");
  return out;
}

Startup<TMapReview> load_with_material(const CandidateDescriptor& d, const fs::path& dev_assets, bool material02,
                                       const PinTable& pins) {
  // Manifest and snapshot serve only the checks and are dropped here; the caller gets the review
  // or the first refusal.
  auto admitted = admit(d, dev_assets, material02, pins);
  if (!admitted) return admitted.error();
  return std::move(admitted->review);
}

}  // namespace brindlemar::client::t_map_review
