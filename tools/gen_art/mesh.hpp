#pragma once
// Flat-shaded triangle meshes built from convex pieces. Every piece is oriented outward and
// carries one skin joint, so a rigid part of a rig is a piece bound to its bone.

#include <array>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

namespace brindlemar::gen_art {

// A texture rectangle in UV space (v grows downward, as glTF reads images).
struct UvRect {
  float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
};

struct Mesh {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec2> uvs;
  std::vector<std::uint8_t> joints;  // one joint per vertex (weight 1)
  std::vector<std::uint32_t> indices;

  std::size_t vertex_count() const { return positions.size(); }
  bool empty() const { return indices.empty(); }

  // One triangle; its winding is flipped if needed so its normal points away from `inside`.
  void triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 inside, glm::vec2 ua = {}, glm::vec2 ub = {},
                glm::vec2 uc = {});
  // A planar quad a-b-c-d (in order around it), wound so its normal points away from `inside`.
  void quad_outward(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec3 inside, UvRect uv = {});
  // A quad given as seen from outside: bottom-left, bottom-right, top-right, top-left.
  void quad(glm::vec3 bl, glm::vec3 br, glm::vec3 tr, glm::vec3 tl, UvRect uv = {});
  // Appends another mesh, joints included, transformed by m (normals by its inverse transpose).
  void append(const Mesh& other, const glm::mat4& m = glm::mat4(1.0f));
  // Binds every vertex added from `first` on to the joint.
  void bind(std::uint8_t joint, std::size_t first = 0);

  std::uint8_t current_joint = 0;  // joint given to vertices as they are added
};

// Per-face UV rectangles of a hexahedron: front (-Z), back (+Z), right (+X), left (-X), top, bottom.
struct FaceUvs {
  std::array<UvRect, 6> face{};
  static FaceUvs all(UvRect r) {
    FaceUvs f;
    f.face.fill(r);
    return f;
  }
  FaceUvs& front(UvRect r) {
    face[0] = r;
    return *this;
  }
};

// A box whose bottom (y0) and top (y1) rectangles may differ in size and centre.
Mesh hexahedron(glm::vec3 bottom_centre, glm::vec2 bottom_half, glm::vec3 top_centre, glm::vec2 top_half,
                const FaceUvs& uvs = FaceUvs::all({}));
Mesh box(glm::vec3 min, glm::vec3 max, const FaceUvs& uvs = FaceUvs::all({}));
// A prism or frustum along +Y from y = 0 to y = height with n sides; r0 at the bottom, r1 at the top.
Mesh prism(int sides, float r0, float r1, float height, UvRect uv = {}, float phase = 0.0f);
// A double pyramid (bipyramid) along +Y: tips at 0 and height, widest ring of radius r at `waist`.
Mesh bipyramid(int sides, float r, float height, float waist, UvRect uv = {});
Mesh icosphere(float radius, int subdivisions, UvRect uv = {});
// A ring of n convex segments around +Y: radius R, square-ish tube of half width w and half height h.
Mesh ring(int segments, float radius, float half_width, float half_height, UvRect uv = {});
// A flat n-pointed star in the XY plane facing both ways (thickness t along Z).
Mesh star(int points, float outer, float inner, float thickness, UvRect uv = {});

// Transforms: T * R * S.
glm::mat4 trs(glm::vec3 t, glm::vec3 euler_deg = {}, glm::vec3 s = {1, 1, 1});
// The rotation that turns +Y onto the direction d.
glm::mat4 align_y(glm::vec3 d);
// A piece from a to b: a prism of the given radii whose axis runs from a to b.
Mesh strut(glm::vec3 a, glm::vec3 b, float r0, float r1, int sides = 6);

}  // namespace brindlemar::gen_art
