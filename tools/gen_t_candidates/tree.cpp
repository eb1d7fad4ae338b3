#include "tools/gen_t_candidates/tree.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "client/dev/terrain/t_map_review/admission.hpp"
#include "client/dev/terrain/t_map_review/checks.hpp"
#include "client/dev/terrain/t_map_review/grid.hpp"
#include "client/dev/terrain/t_map_review/material02.hpp"
#include "client/dev/terrain/t_map_review/model.hpp"
#include "core/file.hpp"
#include "core/json.hpp"
#include "tools/gen_t_candidates/layout.hpp"
#include "tools/gen_t_candidates/site_props.hpp"
#include "tools/gen_t_candidates/stages.hpp"
#include "tools/gen_t_candidates/writer.hpp"

namespace brindlemar::gen_t_candidates {

namespace fs = std::filesystem;
namespace tr = client::t_map_review;
using core::json::Object;
using core::json::Value;

namespace {

// These paths serve twice: generate stores the files under them, and add_candidate uses them to
// look up digests and as keys in a receipt's inputs.
constexpr std::string_view kSurfaceManifest = "dev-assets/staging/t-map-surfaces/material-02/manifest.json";
constexpr std::string_view kMaterialBuilder = "tools/build_t_map_material_candidate.sh";
constexpr std::string_view kRoleClassifier = "tools/audit_t_map_material_roles.sh";
constexpr std::string_view kMaterial02Note = "docs/blender-t-map-material02.md";


}  // namespace

// Gives one readable line followed by 4096 pseudo-random bytes. The bytes depend only on the seed,
// so equal arguments give an equal digest on every run.
Blob stand_in(const std::string& name, std::uint32_t seed) {
  std::string out = fmt::format("stand-in for {}; the candidate review only digests it\n", name);
  // The shifts and xors below keep a zero state at zero forever, so the seed must differ from this
  // constant. The seeds passed in this code are small numbers such as 11 or 27.
  std::uint32_t x = 2463534242u ^ seed;
  for (int i = 0; i < 4096; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out.push_back(static_cast<char>(x & 0xff));
  }
  return bytes(out);
}

// Both arguments become part of the script text, so rewording a description changes the script's
// digest and with it the manifests, receipts and pins that record it.
Blob script_stand_in(std::string_view name, std::string_view does) {
  return bytes(fmt::format("#!/bin/sh\n# {}: {}\n# Stand-in kept so the candidate digests name a real file.\nexit 0\n", name, does));
}

Blob doc_stand_in(std::string_view path) {
  return bytes(fmt::format("# {}\n\nStand-in for a note of the candidate pipeline; the review only digests it.\n", path));
}

Value hashes_json(const tr::Hashes& h) {
  Object o;
  for (const auto& [k, v] : h) o.set(k, v);
  return o;
}

namespace {

struct Candidate {
  tr::CandidateDescriptor d;
  std::uint32_t seed;
};

// Stores one candidate's files in dependency order: sources, audit, flat model, snapshot,
// manifest, textured model and classifier report. Its receipt stays unfinished under a pending
// path, because it needs the digest of a manifest that lists both candidates' images. Those images
// are added to surfaces, which the caller shares between calls.
StageBase add_candidate(Writer& w, const Candidate& c, const std::string& power_source, Object& surfaces) {
  const tr::CandidateDescriptor& d = c.d;
  const std::string word(tr::map_word(d));
  const std::string grids = fmt::format("Thornwick/Content/Grids/{}/", d.grid_folder);
  tr::Hashes sources;
  // The right side of the assignment is evaluated before the new key is inserted, so the size
  // counts only earlier files. Seed 11 therefore gives the five files 11, 12, 13, 14 and 15.
  for (const char* name : {"GRID.DAT", "WORLD.DAT", "GEOMETRY.DAT", "NIFS/NIFS.DAT", "MISC.DAT"})
    sources[name] = w.put(grids + name, stand_in(fmt::format("{} {}", d.grid_folder, name), c.seed + sources.size()));
  // The flat candidate's manifest lists four sources, without MISC.DAT, while the classifier
  // report and the receipt list all five.
  const tr::Hashes flat_sources{{"GRID.DAT", sources["GRID.DAT"]},
                                {"WORLD.DAT", sources["WORLD.DAT"]},
                                {"GEOMETRY.DAT", sources["GEOMETRY.DAT"]},
                                {"NIFS/NIFS.DAT", sources["NIFS/NIFS.DAT"]}};

  // s refers into layout, so the digests and sites filled in below change the same snapshot that
  // is written out later.
  Layout layout = lay_out(d);
  tr::Snapshot& s = layout.snapshot;
  const std::string reports = "dev-assets/reports/";
  const std::string folder = fmt::format("dev-assets/generated/t-map-candidates/{}/", d.id);
  const std::string audit = w.repo(reports + std::string(d.id) + "-audit.json",
                                   bytes(json_text(Object{{"candidate", d.id},
                                                          {"domain", core::json::Array{Value(128), Value(128)}},
                                                          {"explicit_columns", layout.explicit_columns},
                                                          {"empty_columns", layout.empty_columns},
                                                          {"profiles", s.profiles.size()}})));
  const std::string route = w.repo(reports + std::string(d.id) + "-route-input.txt",
                                   bytes(fmt::format("route input of {}: spawn to spawn through every pool\n", d.id)));
  // Both digests have to be set before the snapshot is serialised, since the snapshot's own digest
  // is taken from that text.
  s.audit_sha256 = audit;
  s.runtime_graph_block_sha256 = tr::digest(*tr::power_block(power_source, d.map));

  // The candidate's grid as the client will decode it, so the models show exactly what is played.
  auto decoded = tr::decode_grid(s);
  // A layout that fails to decode, or fails one of the two checks below, aborts the whole
  // generation with an exception, so no partial tree is returned.
  if (!decoded) throw std::runtime_error(decoded.error().joined());
  sim::MapDef map = sim::map_def(d.map);
  if (auto r = tr::install_sites(s, decoded->grid, map); !r) throw std::runtime_error(r.error().joined());
  if (auto r = tr::validate_dressing(s.lifts, decoded->grid, d.map); !r) throw std::runtime_error(r.error().joined());
  // The meshes are built from map, so the decoded grid has to replace the one from the map
  // definition first.
  map.grid = decoded->grid;
  const TerrainMeshes meshes = terrain_meshes(map);

  const std::string model_path = fmt::format("dev-assets/maps/{}/{}.glb", d.grid_folder, d.id);
  Blob flat = flat_glb(meshes, std::string(d.id));
  // The size is read before the blob is moved into the writer, as the manifest still needs it
  // afterwards.
  const std::uint64_t model_bytes = flat.size();
  const std::string model_sha = w.repo(model_path, std::move(flat));
  const std::string shell = w.repo(reports + std::string(d.id) + "-shell.json",
                                   bytes(json_text(Object{{"domain_audit_sha256", audit},
                                                          {"model_sha256", model_sha},
                                                          {"total_triangles", meshes.total()},
                                                          {"review_section_source_cells", nullptr},
                                                          {"cutaway_perimeter_walls_omitted", false}})));
  // Insertion order fixes the field order of the text, and the trailing newline is part of what
  // gets digested.
  const std::string snapshot_sha =
      w.repo(folder + "snapshot.json", bytes(core::json::write(tr::snapshot_json(s), {.insertion_order = true}) + "\n"));
  const std::string terrain_sha = w.repo(
      folder + std::string(tr::kTerrainSource),
      bytes(fmt::format("// Generated terrain summary of {}: {} explicit sub-columns ({} empty) in {} profiles, {} runs.\n"
                        "// The layered grid itself is snapshot.json beside this file.\n",
                        d.id, layout.explicit_columns, layout.empty_columns, s.profiles.size(), s.column_runs.size())));
  // These scripts were stored by generate before this function ran, so their digests are looked up
  // here and not computed from new content.
  tr::Hashes helpers;
  for (std::string_view h : tr::kHelperScripts) helpers[std::string(h)] = w.sha(std::string(h));
  // Ties the flat candidate together: its scripts, audit, route, sources, snapshot, terrain
  // summary and model all appear by digest. It must therefore be stored after them, and before its
  // own digest is taken for the receipt's inputs.
  Object manifest{{"exporter_sha256", w.sha(std::string(tr::kExporterScript))},
                  {"builder_sha256", w.sha(std::string(tr::kAuditScript))},
                  {"audit_sha256", audit},
                  {"route_fixture_sha256", route},
                  {"source_sha256", hashes_json(flat_sources)},
                  {"helper_sha256", hashes_json(helpers)},
                  {"output_sha256", Object{{"snapshot_json", snapshot_sha}, {"terrain_rs", terrain_sha}}},
                  {"model", Object{{"path", model_path},
                                   {"status", tr::kModelStatus},
                                   {"sha256", model_sha},
                                   {"export_report_sha256", shell},
                                   {"bytes", model_bytes},
                                   {"triangles", meshes.total()}}},
                  {"team_order", core::json::Array{Value("chaos"), Value("order"), Value("balance")}},
                  {"source_nexus_ids", core::json::Array{Value(2), Value(1), Value(0)}},
                  {"quarter_columns", layout.explicit_columns},
                  {"empty_overrides", layout.empty_columns},
                  {"profiles", s.profiles.size()},
                  {"runs", s.column_runs.size()},
                  {"visual_acceptance", false},
                  {"runtime_registered", false},
                  {"runtime_acceptance", false}};
  w.repo(folder + "manifest.json", bytes(json_text(manifest)));

  // Material-02: the same geometry with textured role materials.
  const std::array<Blob, 9> images = surface_images(c.seed);
  tr::Hashes inputs;
  // Images are ordered by group, then by kind. Index 5, for example, is group 1 and kind 2.
  for (std::size_t i = 0; i < 9; ++i) {
    const std::string path = fmt::format("dev-assets/staging/t-map-surfaces/material-02/{}/{}-{}.png", word,
                                         kGroups[i / 3], kImageKinds[i % 3]);
    inputs[path] = w.repo(path, images[i]);
    // The key is the path from the map word onwards, which keeps the two candidates' images apart
    // in the shared object. This relies on the word not occurring earlier in the path.
    surfaces.set(path.substr(path.find(word)), inputs[path]);
  }
  const std::string material_model = fmt::format("dev-assets/maps/{}/t-{}-material-02.glb", d.grid_folder, word);
  const std::string blend = fmt::format("dev-assets/blender/t-{}-material-02.blend", word);
  const std::string material_sha = w.repo(material_model, material02_glb(meshes, fmt::format("t-{}-material-02", word), images));
  const std::string blend_sha =
      w.repo(blend, bytes(fmt::format("stand-in scene file of t-{}-material-02; the review only digests it\n", word)));
  const Value triangle_counts =
      Object{{"ground", meshes.triangles[0]}, {"walls", meshes.triangles[1]}, {"tops", meshes.triangles[2]}};
  // The classifier's fingerprint of the flat model's quads in geometry order.
  const std::string quads = tr::digest(model_sha + ":ordered-quads");
  const std::string report_path = fmt::format("dev-assets/reports/t-{}-material-role-candidates.json", word);
  // The quad fingerprint recorded here derives from the flat model's digest plus a fixed suffix,
  // so it changes whenever the model's bytes do. The receipt repeats it as its classification
  // digest.
  const std::string report_sha =
      w.repo(report_path, bytes(json_text(Object{{"source_sha256", hashes_json(sources)},
                                                 {"schema", "BRINDLEMAR_T_MATERIAL_ROLE_AUDIT_V1"},
                                                 {"name", word},
                                                 {"audit_sha256", audit},
                                                 {"fixture_sha256", route},
                                                 {"helper_sha256", hashes_json(helpers)},
                                                 {"classifier_sha256", w.sha(std::string(kRoleClassifier))},
                                                 {"geometry_ordered_quad_sha256", quads},
                                                 {"sites_and_graph_sha256", tr::digest(tr::sites_and_graph_text(s))},
                                                 {"unchanged_source_triangle_counts", triangle_counts}})));
  // The rest of the inputs were stored earlier, here or in generate, so only their digests are
  // fetched.
  for (const std::string& path :
       {std::string(kRoleClassifier), reports + std::string(d.id) + "-audit.json",
        reports + std::string(d.id) + "-route-input.txt", model_path, reports + std::string(d.id) + "-shell.json",
        folder + "snapshot.json", folder + "manifest.json", folder + std::string(tr::kTerrainSource),
        std::string(tr::kExporterScript), std::string(tr::kAuditScript), std::string(tr::kPowerLinksSource),
        std::string(kMaterial02Note)})
    inputs[path] = w.sha(path);
  for (std::string_view h : tr::kHelperScripts) inputs[std::string(h)] = w.sha(std::string(h));
  inputs[report_path] = report_sha;
  // The shared surface manifest is written after both candidates; its digest is filled in then.
  inputs[std::string(kSurfaceManifest)] = "";
  // The total is 9 images, 12 listed paths, the report, the surface manifest and the helper
  // scripts, which leaves room for exactly 3 helpers. The empty manifest entry already counts.
  // Adding or dropping an input means changing this number.
  if (inputs.size() != 26) throw std::runtime_error(fmt::format("material-02 inputs: {} entries", inputs.size()));

  // Two fields wait for the surface manifest's digest: its entry in the inputs and the required
  // manifest digest. generate has to fill both.
  Object receipt{{"schema", "BRINDLEMAR_T_MATERIAL_CANDIDATE_V1"},
                 {"map", word},
                 {"stage", "material-02"},
                 {"surface_manifest_path", kSurfaceManifest},
                 {"runtime_registered", false},
                 {"runtime_acceptance", false},
                 {"visual_acceptance", false},
                 {"builder_sha256", w.sha(std::string(kMaterialBuilder))},
                 {"inputs_sha256", hashes_json(inputs)},
                 {"outputs_sha256", Object{{material_model, material_sha}, {blend, blend_sha}}},
                 {"required_surface_manifest_sha256", ""},
                 {"required_classifier_report_sha256", report_sha},
                 {"source_sha256", hashes_json(sources)},
                 {"classification_sha256", quads},
                 {"evidence", Object{{"oriented_geometry_and_normals_exact", true},
                                     {"assignments_exact", true},
                                     {"world_uv_and_tangent_basis_verified", true},
                                     {"flat_pbr_exact", true},
                                     {"triangle_counts", triangle_counts}}},
                 {"material_budget", tr::material02_budget()}};
  // Kept as JSON until the surface manifest's digest is known.
  w.put("pending/" + word, bytes(core::json::write(receipt)));
  // The last member stays empty until generate moves the completed receipt into it.
  return StageBase{d, meshes, images, {}};
}

}  // namespace

// The order of the steps matters: scripts and notes first, then both candidates, the surface
// manifest, the receipts, the later stages and finally the pin header. Output depends on the power
// links source, so a change there changes digests too.
Tree generate(const fs::path& source) {
  Tree tree;
  Writer w(tree);
  std::string error;
  const auto power = core::read_file(source / tr::kPowerLinksSource, error);
  if (!power) throw std::runtime_error(fmt::format("{}: {}", (source / tr::kPowerLinksSource).string(), error));
  w.repo(std::string(tr::kPowerLinksSource), bytes(*power));
  w.repo(std::string(tr::kExporterScript), script_stand_in("export_t_map_candidate", "exports a layered terrain candidate"));
  w.repo(std::string(tr::kAuditScript), script_stand_in("audit_t_map_layers", "audits a candidate's layered sub-columns"));
  w.repo(std::string(kMaterialBuilder), script_stand_in("build_t_map_material_candidate", "re-materials a candidate model"));
  w.repo(std::string(kRoleClassifier), script_stand_in("audit_t_map_material_roles", "classifies a candidate's surface roles"));
  for (std::string_view h : tr::kHelperScripts) w.repo(std::string(h), script_stand_in(h, "terrain helper"));
  w.repo(std::string(kMaterial02Note), doc_stand_in(kMaterial02Note));
  // The target is made absolute because a relative symlink would be resolved from the link's own
  // directory, not from the working directory.
  tree.links["repo/assets"] = fs::absolute(source / "assets");

  // The descriptors are built from an empty pin table, since the real pins are a result of this
  // run.
  const tr::PinTable none{};
  // The seeds are far enough apart that the source files do not share any: 11 to 15 for the first
  // candidate, 23 to 27 for the second.
  const Candidate candidates[] = {{tr::temple_descriptor(none), 11}, {tr::ruins_descriptor(none), 23}};
  Object surfaces;
  std::vector<StageBase> bases;
  // Both candidates must be added before the surface manifest is written, because it lists the
  // images of both.
  for (const Candidate& c : candidates) bases.push_back(add_candidate(w, c, *power, surfaces));
  const std::string surface_sha = w.repo(std::string(kSurfaceManifest),
                                         bytes(json_text(Object{{"stage", "material-02"}, {"images", surfaces}})));
  std::map<std::string, std::array<std::string, 3>> pins;
  // The index links three things: candidates, bases and the slot in the pin table. Index 0 is
  // temple and 1 is ruins, so reordering the candidates would mix up their pins.
  for (std::size_t i = 0; i < 2; ++i) {
    const Candidate& c = candidates[i];
    const std::string word(tr::map_word(c.d));
    auto receipt = *core::json::read(text(tree.files.at("pending/" + word))).value;
    // Removing the pending entry keeps the unfinished receipt out of the tree that write_tree
    // saves.
    tree.files.erase("pending/" + word);
    // Both places get the same digest, and this has to happen before the receipt is itself
    // digested and pinned.
    receipt["required_surface_manifest_sha256"] = surface_sha;
    receipt["inputs_sha256"][kSurfaceManifest] = surface_sha;
    const std::string receipt_sha =
        w.repo(fmt::format("dev-assets/reports/t-{}-material-02.json", word), bytes(json_text(receipt)));
    const std::string grids = fmt::format("Thornwick/Content/Grids/{}/", c.d.grid_folder);
    pins[word] = {tr::digest(text(tree.files.at(grids + "GRID.DAT"))), tr::digest(text(tree.files.at(grids + "WORLD.DAT"))),
                  receipt_sha};
    (i == 0 ? tree.table.temple : tree.table.ruins) =
        tr::CandidatePins{w.keep(pins[word][0]), w.keep(pins[word][1]), w.keep(receipt_sha)};
    // The receipt is moved only after it has been stored and digested, and the stage functions
    // below receive it through the base.
    bases[i].material02 = std::move(receipt);
  }
  add_temple_stages(w, bases[0]);
  add_ruins_stages(w, bases[1]);
  tree.table.site_props_sha256 = add_site_props(w);
  // The header is rendered from the table, so it comes after the last table entry, the site props
  // digest, has been set.
  tree.pins_header = pins_header(tree.table);
  tree.pins = std::move(pins);
  return tree;
}

// Returns false with a message in error when the output path exists or a step fails. Files written
// before a failure stay on disk, so the next attempt needs that directory removed or another path.
bool write_tree(const Tree& tree, const fs::path& out, std::string& error) {
  std::error_code ec;
  if (fs::exists(out, ec)) {
    error = fmt::format("{} already exists", out.string());
    return false;
  }
  for (const auto& [path, content] : tree.files) {
    const fs::path file = out / path;
    // Directories that already exist are not an error here, so files can share a parent.
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
      error = fmt::format("{}: {}", file.parent_path().string(), ec.message());
      return false;
    }
    if (!core::write_file_atomically(file, text(content), error)) return false;
  }
  // Creating a symlink does not create its parent directory, so links come after the files, whose
  // loop makes the directories.
  for (const auto& [path, target] : tree.links) {
    fs::create_directory_symlink(target, out / path, ec);
    if (ec) {
      error = fmt::format("{}: {}", (out / path).string(), ec.message());
      return false;
    }
  }
  return true;
}

}  // namespace brindlemar::gen_t_candidates
