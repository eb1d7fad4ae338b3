#pragma once
// Geometry and key helpers for authored morph cues, in source units (z up). Every generated number
// is rounded to a multiple of 1/4096, so that a last-bit difference in the platform's sine and
// cosine cannot change the files.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/effects/nif_effect/format/build.hpp"
#include "client/effects/nif_effect/format/morph.hpp"

namespace brindlemar::tools::gen_effects {

namespace format = client::nif_effect::format;
using format::Vec2;
using format::Vec3;

float snap(double v);

struct Geometry {
  std::vector<Vec3> positions;
  std::vector<Vec2> uvs;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

// A circle of `segments` vertices around the z axis at a height.
struct Circle {
  double radius = 1.0;
  double height = 0.0;
};

// The band between two circles (inner first): u runs `u_turns` times around, v from inner (0) to
// outer (1).
Geometry band(std::uint32_t segments, Circle inner, Circle outer, double u_turns = 1.0);

// `count` vertical ribbons spaced around the z axis at `radius`, each `rows` vertex pairs from the
// top (z = 0) down to -length, `width` wide; u across, v down.
Geometry ribbons(std::uint32_t count, std::uint32_t rows, double radius, double width, double length);

// One offset per vertex from its position and index.
std::vector<Vec3> offsets(const Geometry& g, const std::function<Vec3(const Vec3&, std::size_t)>& of);

// A mesh of the geometry with the given morph targets (offsets): normals from the faces, the base
// as every raw target's start, and a plain additive, modulated, unlit look to adjust.
format::MeshDef morph_mesh(std::uint64_t shape, const Geometry& g, const std::vector<std::vector<Vec3>>& targets,
                           std::string texture);

// A rotation key turning `degrees` about z.
format::RotationKey turn(double time, double degrees);

}  // namespace brindlemar::tools::gen_effects
