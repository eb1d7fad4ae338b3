/*
 * Decides whether a material-02 receipt describes the flat candidate already at hand, and if so
 * returns the scene address of its textured model. validate_material02 works from the receipt
 * outwards: its identity and flags, the digests of the files it lists, the classifier report, the
 * manifest and snapshot of the flat candidate, and last the model itself. Digests recorded in one
 * place are compared with those in another, so the documents must agree with each other as well as
 * with the files. The first mismatch ends the run with a StartupError, and the small JSON helpers
 * treat an absent key as a failed test.
 */
#include "client/dev/terrain/t_map_review/material02.hpp"

#include <fmt/format.h>

#include "client/dev/terrain/t_map_review/admission.hpp"
#include "client/dev/terrain/t_map_review/checks.hpp"
#include "client/dev/terrain/t_map_review/model.hpp"

namespace brindlemar::client::t_map_review {

using core::json::Value;

// The receipt's material_budget is compared with this object as a whole. The three flat and three
// textured materials make up the six that material_model_budget expects in the model, and the nine
// images match its image count.
Value material02_budget() {
  return core::json::Object{{"mesh", 3},
                            {"flat_fallback_materials", 3},
                            {"textured_role_materials", 3},
                            {"embedded_images", 9},
                            {"decoded_images_with_mips_bytes", 12582900}};
}

namespace {

// True only for an explicit JSON false. A missing key or a value of another type does not count,
// so a receipt cannot pass by leaving a flag out.
bool is_false(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  return v && v->as_bool() == std::optional<bool>(false);
}

// Takes a pointer so that a missing parent object can be handed in directly; null gives false.
bool is_true(const Value* object, std::string_view key) {
  const Value* v = object ? object->find(key) : nullptr;
  return v && v->as_bool() == std::optional<bool>(true);
}

// Returns a reference, so the fallback has to be static: a local null would be gone by the time
// the caller compares it.
const Value& member(const Value& object, std::string_view key) {
  static const Value null;
  const Value* v = object.find(key);
  return v ? *v : null;
}

bool string_equals(const Value& object, std::string_view key, std::string_view expected) {
  const Value* v = object.find(key);
  return v && v->as_string() && *v->as_string() == expected;
}

}  // namespace

Startup<std::string> validate_material02(const std::filesystem::path& repo, const CandidateDescriptor& d,
                                         const Manifest& manifest, const Snapshot& snapshot, const Value& receipt) {
  const std::string_view map = map_word(d);
  const std::string report_path = fmt::format("dev-assets/reports/t-{}-material-role-candidates.json", map);
  const std::string model_path = fmt::format("dev-assets/maps/{}/t-{}-material-02.glb", d.grid_folder, map);
  const std::string blend_path = fmt::format("dev-assets/blender/t-{}-material-02.blend", map);
  const std::string surface_manifest = "dev-assets/staging/t-map-surfaces/material-02/manifest.json";
  // The builder is checked against a digest of its own in the receipt, while the classifier has to
  // appear among the receipt's inputs.
  const std::string builder = fmt::format("tools/build_t_map_material_candidate{}", kScriptExt);
  const std::string classifier = fmt::format("tools/audit_t_map_material_roles{}", kScriptExt);

  if (!receipt.as_object() || !string_equals(receipt, "schema", "BRINDLEMAR_T_MATERIAL_CANDIDATE_V1") ||
      !string_equals(receipt, "map", map) || !string_equals(receipt, "stage", "material-02") ||
      !string_equals(receipt, "surface_manifest_path", surface_manifest))
    return StartupError("Wrong material02 receipt identity");
  if (!is_false(receipt, "runtime_registered") || !is_false(receipt, "runtime_acceptance") ||
      !is_false(receipt, "visual_acceptance"))
    return StartupError("Material02 receipt must declare no promotion/acceptance");
  auto builder_sha = json_str(receipt, "builder_sha256");
  if (!builder_sha) return builder_sha.error();
  if (auto r = repo_file(repo, builder, *builder_sha); !r) return r.error();
  auto inputs = json_hashes(receipt.find("inputs_sha256"));
  if (!inputs) return inputs.error();
  auto outputs = json_hashes(receipt.find("outputs_sha256"));
  if (!outputs) return outputs.error();
  // With exactly two outputs and both paths present, no other output can be listed. This also
  // guarantees that looking up model_path with at() further down finds an entry.
  if (inputs->size() != 26 || outputs->size() != 2 || !outputs->contains(model_path) || !outputs->contains(blend_path))
    return StartupError("Incomplete/noncanonical material02 dependencies/outputs");
  for (const auto& [path, sha] : *inputs)
    if (auto r = repo_file(repo, path, sha); !r) return r.error();
  // Read whole: the model is read again below.
  for (const auto& [path, sha] : *outputs)
    if (auto r = repo_bytes(repo, path, sha); !r) return r.error();
  // Looks a path up among the inputs, which have all been through repo_file with their recorded
  // digests by now. Comparing a pin with this result therefore ties it to the file in the
  // repository and not just to another line of the receipt.
  const auto input_digest = [&](const std::string& path) -> Startup<std::string> {
    if (!inputs->contains(path)) return StartupError(fmt::format("Missing material dependency {}", path));
    return inputs->at(path);
  };

  // The receipt states the surface manifest's digest twice, once among its inputs and once as a
  // required pin, and the two must agree. The classifier report gets the same treatment before it
  // is parsed.
  auto surface_digest = input_digest(surface_manifest);
  if (!surface_digest) return surface_digest.error();
  auto required_surface = json_str(receipt, "required_surface_manifest_sha256");
  if (!required_surface) return required_surface.error();
  if (*surface_digest != *required_surface) return StartupError("Material required pins differ");
  auto report_digest = input_digest(report_path);
  if (!report_digest) return report_digest.error();
  auto required_report = json_str(receipt, "required_classifier_report_sha256");
  if (!required_report) return required_report.error();
  if (*report_digest != *required_report) return StartupError("Material required pins differ");

  auto report = pinned_json(repo, report_path, *report_digest);
  if (!report) return report.error();
  auto receipt_sources = json_hashes(receipt.find("source_sha256"));
  if (!receipt_sources) return receipt_sources.error();
  auto report_sources = json_hashes(report->find("source_sha256"));
  if (!report_sources) return report_sources.error();
  // Receipt and report must name the same source files with the same digests, so from here on
  // either list can speak for both.
  if (*receipt_sources != *report_sources) return StartupError("Material source differs from flat geometry");
  for (const auto& [name, sha] : manifest.source_sha256)
    if (hash_of(*receipt_sources, name) != sha || !receipt_sources->contains(name))
      return StartupError("Material source differs from flat geometry");
  // The manifest's sources may be fewer than the receipt's, but the receipt's must number five and
  // include MISC.DAT. The at() call below relies on that entry being there.
  if (receipt_sources->size() != 5 || !receipt_sources->contains("MISC.DAT"))
    return StartupError("Material source differs from flat geometry");
  // The source grids are looked up in a folder beside the repository, not inside it, so this check
  // needs that sibling folder to be present.
  const auto source_folder = repo.parent_path() / "Thornwick" / "Content" / "Grids" / d.grid_folder;
  if (auto r = checked_file(source_folder / "MISC.DAT", receipt_sources->at("MISC.DAT")); !r) return r.error();

  const StartupError classifier_differs("Material classifier geometry/source identity differs");
  if (!string_equals(*report, "schema", "BRINDLEMAR_T_MATERIAL_ROLE_AUDIT_V1") || !string_equals(*report, "name", map) ||
      !string_equals(*report, "audit_sha256", manifest.audit_sha256) ||
      !string_equals(*report, "fixture_sha256", manifest.route_fixture_sha256))
    return classifier_differs;
  auto report_helpers = json_hashes(report->find("helper_sha256"));
  if (!report_helpers) return report_helpers.error();
  if (*report_helpers != manifest.helper_sha256) return classifier_differs;
  auto classifier_digest = input_digest(classifier);
  if (!classifier_digest) return classifier_digest.error();
  if (!string_equals(*report, "classifier_sha256", *classifier_digest)) return classifier_differs;
  // The receipt must carry the same ordered-quad digest as the report, which ties the material
  // assignment to the geometry the classifier looked at.
  if (!core::json::equal(member(receipt, "classification_sha256"), member(*report, "geometry_ordered_quad_sha256")))
    return classifier_differs;

  // This digest is computed afresh from the snapshot in memory, so a report made for other sites
  // or another graph is refused even if its files are intact.
  if (!string_equals(*report, "sites_and_graph_sha256", digest(sites_and_graph_text(snapshot))))
    return StartupError("Material classifier sites/graph differ from installed snapshot");

  // The flat candidate's audit, route input, model and shell report must all be inputs of the
  // material build, with the digests the manifest holds. A textured model built from another flat
  // export stops here.
  const std::pair<std::string, std::string_view> paired[] = {
      {fmt::format("dev-assets/reports/{}-audit.json", d.id), manifest.audit_sha256},
      {fmt::format("dev-assets/reports/{}-route-input.txt", d.id), manifest.route_fixture_sha256},
      {manifest.model.path, manifest.model.sha256},
      {fmt::format("dev-assets/reports/{}-shell.json", d.id), manifest.model.export_report_sha256},
  };
  for (const auto& [path, sha] : paired) {
    auto recorded = input_digest(path);
    if (!recorded) return recorded.error();
    if (*recorded != sha) return StartupError("Material/flat paired dependency differs");
  }

  const Value* evidence = receipt.find("evidence");
  for (std::string_view flag : {"oriented_geometry_and_normals_exact", "assignments_exact",
                                "world_uv_and_tangent_basis_verified", "flat_pbr_exact"})
    if (!is_true(evidence, flag)) return StartupError("Missing independently verified material02 evidence");
  // The flag loop has already refused a receipt without evidence, so the pointer is set by the
  // time this line runs.
  if (!core::json::equal(evidence ? member(*evidence, "triangle_counts") : Value(),
                         member(*report, "unchanged_source_triangle_counts")))
    return StartupError("Material/source group counts differ");
  if (!core::json::equal(member(receipt, "material_budget"), material02_budget()))
    return StartupError("Unapproved material02 budget");

  auto model = repo_bytes(repo, model_path, outputs->at(model_path));
  if (!model) return model.error();
  // This has to come before glb_json_chunk, which reads the chunk length and cuts the text without
  // checking the framing. Both model checks get the flat model's triangle count, and the second
  // one requires the textured model to add up to it.
  if (auto r = validate_model(*model, manifest.model.triangles); !r) return r.error();
  auto gltf = core::json::read(glb_json_chunk(*model));
  if (!gltf) return json_error(gltf.error);
  if (auto r = material_model_budget(*gltf.value, manifest.model.triangles); !r) return r.error();
  // Uses the same folder and file name as model_path, so the address refers to the model that was
  // just checked.
  return fmt::format("dev://maps/{}/t-{}-material-02.glb#Scene0", d.grid_folder, map);
}

}  // namespace brindlemar::client::t_map_review
