#pragma once
// A small software rasteriser for looking at generated GLBs: it reads the file back with tinygltf,
// poses skins at a clip time and draws lit triangles with a z-buffer.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "tools/gen_art/image.hpp"

namespace tinygltf {
class Model;
}

namespace brindlemar::gen_art {

struct PreviewView {
  int width = 160;
  int height = 200;
  glm::vec3 target{0.0f, 1.1f, 0.0f};
  float yaw_deg = 20.0f;  // 0 looks at the model's front (from -Z)
  float pitch_deg = 12.0f;
  float distance = 5.5f;
  float fov_deg = 35.0f;
  float far_plane = 100.0f;
  // Team tint as the match applies it to TEAM_ materials (sRGB); none keeps authored colours.
  std::optional<glm::vec3> team{};
  // Replaces the emissive texture of material 0, as a team body skin does.
  const Image* body_skin = nullptr;
};

class PreviewModel {
 public:
  explicit PreviewModel(const std::vector<std::uint8_t>& glb);
  ~PreviewModel();
  int animation_count() const;
  std::string animation_name(int i) const;
  float animation_duration(int i) const;
  // World matrices of every node, posed by the animation at the time (animation < 0: rest pose).
  std::vector<glm::mat4> node_globals(int animation, float time) const;
  int find_node(const std::string& name) const;
  // World-space bounds of the rest pose.
  std::pair<glm::vec3, glm::vec3> bounds() const;
  // animation < 0 draws the rest pose.
  Image render(int animation, float time, const PreviewView& view) const;
  // Draws over an image with its depth buffer (camera distances), so several models share a view.
  void draw(Image& img, std::vector<float>& depth, int animation, float time, const PreviewView& view) const;
  static Image backdrop(const PreviewView& view);

 private:
  std::unique_ptr<tinygltf::Model> model_;
  std::vector<Image> images_;
};

// Pastes `tile` into `sheet` at (x, y).
void paste(Image& sheet, const Image& tile, int x, int y);

}  // namespace brindlemar::gen_art
