#pragma once
// Assembles a glTF 2.0 binary (GLB) with tinygltf: one buffer, embedded PNG images, meshes whose
// primitives each carry one material, node hierarchies, skins and sampled animations.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "tools/gen_art/mesh.hpp"

namespace tinygltf {
class Model;
}

namespace brindlemar::gen_art {

struct MaterialDesc {
  std::string name;
  glm::vec4 base{1.0f, 1.0f, 1.0f, 1.0f};  // linear
  glm::vec3 emissive{0.0f};                 // linear, each channel at most 1
  float metallic = 0.0f;
  float roughness = 0.8f;
  int base_texture = -1;
  int emissive_texture = -1;
  int metallic_roughness_texture = -1;  // linear: roughness in green, metal in blue
  int normal_texture = -1;              // linear tangent-space normals
  bool blend = false;
  bool double_sided = false;
  bool unlit = false;  // KHR_materials_unlit
};

struct NodeDesc {
  std::string name;
  glm::vec3 translation{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f};
  int mesh = -1;
  int skin = -1;
};

struct Channel {
  int node = -1;
  enum class Path { Rotation, Translation } path = Path::Rotation;
  std::vector<float> times;
  std::vector<glm::quat> rotations{};     // for Rotation
  std::vector<glm::vec3> translations{};  // for Translation
};

class GltfBuilder {
 public:
  GltfBuilder();
  ~GltfBuilder();
  GltfBuilder(const GltfBuilder&) = delete;
  GltfBuilder& operator=(const GltfBuilder&) = delete;

  int image_png(const std::string& name, const std::vector<std::uint8_t>& png);
  // A texture over the image with linear filtering and repeat wrapping; without mipmaps the
  // minification filter is plain linear.
  int texture(int image, bool mipmaps = true);
  int material(const MaterialDesc& m);
  // One primitive per (mesh, material) pair; empty meshes are skipped. Skinned meshes carry
  // JOINTS_0/WEIGHTS_0 from their per-vertex joints.
  int mesh(const std::string& name, const std::vector<std::pair<const Mesh*, int>>& primitives, bool skinned = false);
  int node(const NodeDesc& n);
  void add_child(int parent, int child);
  // Joints in skin order with their inverse bind matrices.
  int skin(const std::string& name, const std::vector<int>& joints, const std::vector<glm::mat4>& inverse_binds,
           int skeleton);
  void animation(const std::string& name, const std::vector<Channel>& channels);
  void scene(const std::string& name, const std::vector<int>& roots);

  std::vector<std::uint8_t> glb();
  const tinygltf::Model& model() const { return *model_; }

 private:
  int view(const void* data, std::size_t bytes, int target);
  int accessor(int view, int component, int type, std::size_t count, std::vector<double> min = {},
               std::vector<double> max = {});

  tinygltf::Model* model_;
  std::vector<unsigned char> bin_;
};

}  // namespace brindlemar::gen_art
