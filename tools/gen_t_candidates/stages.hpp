#pragma once
// The material stages built on material-02: their models, staged surfaces, reports, stand-ins for
// the pipeline's scripts and documents, and receipts, each pinned in the tree's table.
#include <array>
#include <string>

#include "client/dev/terrain/t_map_review/review.hpp"
#include "core/json.hpp"
#include "tools/gen_t_candidates/models.hpp"
#include "tools/gen_t_candidates/writer.hpp"

namespace brindlemar::gen_t_candidates {

struct StageBase {
  client::t_map_review::CandidateDescriptor d;
  TerrainMeshes meshes;
  std::array<Blob, 9> images;
  core::json::Value material02;  // the receipt as written
};

void add_temple_stages(Writer& w, const StageBase& base);
void add_ruins_stages(Writer& w, const StageBase& base);

// The client's pin header for the whole table.
std::string pins_header(const client::t_map_review::PinTable& table);

// Shared by the stage writers.
core::json::Value points_json(const std::vector<glm::vec3>& points);
core::json::Value vec_json(glm::vec3 v);
// Faces of a primitive facing `up` (both triangles), nearest to `centre` across the ground plane.
std::vector<Face> pick_faces(const gen_art::Mesh& mesh, std::size_t count, glm::vec2 centre, int facing);
std::vector<std::size_t> indices_of(const std::vector<Face>& faces);
double area_of(const std::vector<Face>& faces);

}  // namespace brindlemar::gen_t_candidates
