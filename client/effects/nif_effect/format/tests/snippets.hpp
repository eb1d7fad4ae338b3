#pragma once
// JSON pieces that several record families' tests build on; the expected error columns depend on
// them, so they are written once.
#include <string>
#include <string_view>

namespace brindlemar::client::nif_effect::format::testing {

inline constexpr std::string_view kI3 = "[[1,0,0],[0,1,0],[0,0,1]]";
inline constexpr std::string_view kI4 = "[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]";
inline constexpr std::string_view kTriangle = "[[0,0,0],[1,0,0],[0,1,0]]";
inline constexpr std::string_view kMorphTime =
    R"({"head":0,"cycle":2,"frequency":1,"phase":0,"begin":0,"end":1})";
inline constexpr std::string_view kParamsArray = "[1,2,0.5,1,10,0,0,0,0,0,0,0,-1,0,0,0]";

// The seven required keys of a particle system, as an object's members.
inline std::string system_keys() {
  return R"("max_particles":10,"world_space":false,"use_total":true,"params":)" + std::string(kParamsArray) +
         R"(,"system_to_effect":)" + std::string(kI4) + R"(,"emissive":[1,1,1],"alpha":1)";
}

inline std::string morph_json() {
  return R"({"time":)" + std::string(kMorphTime) + R"(,"key_type":6,"base":)" + std::string(kTriangle) +
         R"(,"targets":[],"raw_targets":[)" + std::string(kTriangle) + R"(],"initial":)" + std::string(kTriangle) +
         R"(,"normal_policy":"unlit_only_no_envmap","keys":[{"time":0,"tin":0,"tout":0}]})";
}

// Every required key of a source mesh, as an object's members, the morph last.
inline std::string source_mesh_keys() {
  return R"("shape":3,"vertices":)" + std::string(kTriangle) +
         R"(,"normals":[[0,0,1],[0,0,1],[0,0,1]],"uvs":[[0,0],[1,0],[0,1]],"triangles":[[0,1,2]],)"
         R"("texture":"a.png","blend":"additive","apply":"modulate","address":"wrap","source_filter":1,)"
         R"("source_vertex_colour_mode":5,"source_zbuffer_flags":[1,0],"emissive":[1,1,1],"alpha":1,)"
         R"("alpha_keys":[],"colour_keys":[],"parent_controllers":{"schema":"nif23.parent-chain.v1","nodes":[]},)"
         R"("morph":)" + morph_json();
}

inline std::string plane_node_json() {
  return R"({"to_effect":)" + std::string(kI4) + R"(,"local":)" + std::string(kI4) +
         R"(,"scale":2,"time":{"begin":0,"end":1}})";
}

// A plane's own required keys and its mesh's, as an object's members.
inline std::string plane_keys() {
  return R"("node":)" + plane_node_json() + R"(,"board":{"mode":1},"to_board":)" + std::string(kI4) +
         R"(,"vertices":[],"triangles":[],"blend":"additive","apply":"replace","emissive":[1,1,1],"alpha":1)";
}

}  // namespace brindlemar::client::nif_effect::format::testing
