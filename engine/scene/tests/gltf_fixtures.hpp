#pragma once
// Small glTF files written by the tests themselves.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace engine::scene::test_support {

std::vector<std::uint8_t> encode_png(int w, int h, const std::vector<std::uint8_t>& rgba);

// Scene "Main": Root { Body (mesh, two primitives: "TEAM_Red_Body", "Trim"), Head (mesh, one
// primitive without material) { Eye (perspective camera, which is not imported) }, Lamp (point
// light) }.
std::string named_scene_glb();

// A matt white floor 8 x 8 at y = 0 facing up (node "Floor") and a node "Lamp" 1 above its centre,
// turned to face down, carrying one KHR_lights_punctual light of `type` ("point", "spot" or
// "directional"; empty: no light) with `intensity`, `range` (0: none), colour (1, 0.5, 0.25) and, for
// a spot, cone angles 0.2 and 0.6.
std::string lamp_glb(const std::string& type, double intensity, double range);

// .gltf text of one empty node, declaring asset `version` and `min_version` (empty: none) and needing
// `required` extensions.
std::string declared_gltf(const std::string& version, const std::string& min_version,
                          const std::vector<std::string>& required);

// One top node "M<i>" per column-major matrix, in order.
std::string matrix_nodes_glb(const std::vector<std::vector<double>>& matrices);

// A two-bone arm: Arm (skinned mesh with one morph target), Shoulder { Elbow at (0, 1, 0) }, and a
// Stand that nothing animates.
// Animation 0 "Raise": Shoulder turns 0 -> 90 degrees about Z over 1 s (linear); Arm's morph weight
// 0 -> 1. Animation 1 "Wave": Elbow turns 90 degrees about Z at 0.5 s (step); Shoulder slides to
// x = 2 over 1 s (cubic spline, flat tangents); Elbow scales 1 -> 2 (linear); Shoulder stays unturned.
std::string arm_glb();

// Scene "Rig": Rig { Bone }, and one animation per (name, duration) in order, each turning Bone
// about Y from its first keyframe at 0 to its last at `duration` (a single keyframe when it is 0).
std::string clips_glb(const std::vector<std::pair<std::string, float>>& clips);

// A textured quad: the 2x2 kPixels PNG embedded, used as base colour through a nearest/clamp sampler
// and as normal map without sampler; material "Quad", unlit, double-sided, blended.
std::string quad_glb();
extern const std::vector<std::uint8_t> kQuadPixels;

// The quad whose material uses the image in all five slots: base colour through texture
// coordinates 0, metallic-roughness, normal, occlusion and emissive through set 1.
std::string quad_glb_with_second_uv_set();

// The same quad as .gltf text whose image is the file `image_uri` beside it.
std::string quad_gltf_with_external_image(const std::string& image_uri);

}  // namespace engine::scene::test_support
