#pragma once
// Reading generated map models back as world triangles, and finding the faces over a point.

#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace tinygltf {
class Model;
}

namespace brindlemar::gen_art::test {

struct Triangle {
  glm::vec3 a, b, c;
  std::string material;
};

// The triangles of the mesh nodes in the model's scene, in world space; `keep`, when given,
// picks the nodes by name.
std::vector<Triangle> world_triangles(const tinygltf::Model& model,
                                      const std::function<bool(const std::string&)>& keep = {});

// Where a vertical line meets a face: the height and whether the face looks up.
struct VerticalHit {
  float y;
  bool up;
  const Triangle* triangle;
};

class TriangleIndex {
 public:
  explicit TriangleIndex(std::vector<Triangle> triangles, float cell = 2.0f);
  std::vector<VerticalHit> vertical(float x, float z) const;
  const std::vector<Triangle>& triangles() const { return triangles_; }

 private:
  std::vector<Triangle> triangles_;
  float cell_;
  glm::vec2 lo_{0.0f};
  int nx_ = 0, nz_ = 0;
  std::vector<std::vector<std::uint32_t>> buckets_;
};

}  // namespace brindlemar::gen_art::test
