#pragma once
// Smooth-shaded pieces for the map fixtures: surfaces of revolution and rounded blobs, with
// vertices shared between faces so foliage and barrels stay small.

#include <vector>

#include <glm/glm.hpp>

#include "tools/gen_art/mesh.hpp"

namespace brindlemar::gen_art::shapes {

// A surface of revolution round the vertical line through `at`: profile points are (radius,
// height) from bottom to top; a last radius above zero is closed by a flat top.
void lathe(Mesh& m, glm::vec3 at, const std::vector<glm::vec2>& profile, int sides, float phase = 0.0f);
// An icosahedron, once subdivided when `fine`, scaled to the radii and turned about +Y.
void blob(Mesh& m, glm::vec3 centre, glm::vec3 radii, float turn = 0.0f, bool fine = false);
// An axis-aligned box with flat faces (no bottom when `open_bottom`).
void block(Mesh& m, glm::vec3 lo, glm::vec3 hi, bool open_bottom = false);

}  // namespace brindlemar::gen_art::shapes
