#include "tools/gen_art/avatars.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include <glm/gtc/matrix_transform.hpp>

#include "tools/gen_art/catalogue.hpp"
#include "tools/gen_art/gltf_builder.hpp"
#include "tools/gen_art/image.hpp"
#include "tools/gen_art/palette.hpp"

namespace brindlemar::gen_art {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kSampleRate = 20.0f;  // keys per second of every clip

// ---------------------------------------------------------------------------------------------
// Rig

enum J { Pelvis, Spine, Neck, Head, LUpperArm, LForearm, LHand, RUpperArm, RForearm, RHand,
         LThigh, LShin, LFoot, RThigh, RShin, RFoot, kJoints };
constexpr int kParent[kJoints] = {-1, Pelvis, Spine, Neck, Spine, LUpperArm, LForearm, Spine, RUpperArm, RForearm,
                                  Pelvis, LThigh, LShin, Pelvis, RThigh, RShin};

struct JointNames {
  std::array<const char*, kJoints> names;
  // Extra named nodes that sit exactly on a joint, so both families' lookups find it.
  std::vector<std::pair<int, const char*>> aliases;
};

const JointNames kFigureNames{{"pelvis", "spine", "neck", "head", "Bip01 L UpperArm", "Bip01 L Forearm", "L_hand",
                               "Bip01 R UpperArm", "Bip01 R Forearm", "R_hand", "L_thigh", "L_shin", "L_foot",
                               "R_thigh", "R_shin", "R_foot"},
                              {{LHand, "Bip01 L Hand"}, {RHand, "Bip01 R Hand"}}};
const JointNames kClassNames{{"Bip01 Pelvis", "Bip01 Spine", "Bip01 Neck", "Bip01 Head", "L_upper_arm", "L_forearm",
                              "L_hand", "R_upper_arm", "R_forearm", "R_hand", "Bip01 L Thigh", "Bip01 L Calf",
                              "Bip01 L Foot", "Bip01 R Thigh", "Bip01 R Calf", "Bip01 R Foot"},
                             {{LHand, "Bip01 L Finger0"}, {RHand, "Bip01 R Finger0"}}};

// Body proportions; s scales every height (the model's origin is between its feet, +Y up, facing -Z).
struct Build {
  float s = 1.0f;
  float shoulder_x = 0.29f;
  float hip_x = 0.12f;
  float chest = 0.25f;  // half width of the chest
  float waist = 0.2f;
};

using Bind = std::array<glm::vec3, kJoints>;

Bind bind_positions(const Build& b) {
  const float s = b.s, sx = b.shoulder_x, hx = b.hip_x;
  Bind p{};
  p[Pelvis] = {0, 1.05f * s, 0};
  p[Spine] = {0, 1.28f * s, 0};
  p[Neck] = {0, 1.74f * s, 0};
  p[Head] = {0, 1.84f * s, 0};
  p[LUpperArm] = {-sx, 1.70f * s, 0};
  p[LForearm] = {-sx, 1.42f * s, 0};
  p[LHand] = {-sx, 1.14f * s, 0};
  p[LThigh] = {-hx, 0.98f * s, 0};
  p[LShin] = {-hx, 0.54f * s, 0};
  p[LFoot] = {-hx, 0.10f * s, 0};
  for (int l : {LUpperArm, LForearm, LHand, LThigh, LShin, LFoot}) p[l + 3] = {-p[l].x, p[l].y, p[l].z};
  return p;
}

// ---------------------------------------------------------------------------------------------
// Body parts: pieces sorted into surface slots. Figures map slots to cells of one texture atlas;
// class models map them to materials.

enum Slot { Cloth, Trim, Skin, Face, Hair, Leather, Metal, Trousers, Glow, Dark, kSlots };

UvRect atlas_cell(Slot s) {
  static constexpr int kCell[kSlots][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 2}, {1, 2}};
  const float u = static_cast<float>(kCell[s][0]) * 0.25f, v = static_cast<float>(kCell[s][1]) * 0.25f;
  constexpr float kInset = 2.0f / 128.0f;
  return {u + kInset, v + kInset, u + 0.25f - kInset, v + 0.25f - kInset};
}

struct Kit {
  std::array<Mesh, kSlots> meshes;

  void add(Slot slot, int joint, const Mesh& piece, const glm::mat4& m = glm::mat4(1.0f)) {
    Mesh& dst = meshes[slot];
    const std::size_t first = dst.vertex_count();
    dst.append(piece, m);
    dst.bind(static_cast<std::uint8_t>(joint), first);
  }
  void box(Slot slot, int joint, glm::vec3 lo, glm::vec3 hi, std::optional<Slot> front = {}) {
    FaceUvs f = FaceUvs::all(atlas_cell(slot));
    if (front) f.front(atlas_cell(*front));
    add(slot, joint, gen_art::box(lo, hi, f));
  }
  // A frustum between two heights, centred on (x, z).
  void taper(Slot slot, int joint, glm::vec3 bottom, glm::vec2 bottom_half, glm::vec3 top, glm::vec2 top_half) {
    add(slot, joint, hexahedron(bottom, bottom_half, top, top_half, FaceUvs::all(atlas_cell(slot))));
  }
};

enum class Headwear { None, Short, Long, Hood, Beard };
enum class Legwear { Trousers, Robe, Skirt };

struct Style {
  Build build;
  Headwear hair = Headwear::Short;
  Legwear legs = Legwear::Trousers;
  float hem = 0.3f;           // lowest point of a robe or skirt, unscaled height
  bool bell_sleeves = false;  // forearms widen towards the hands
  bool pauldrons = false;
};

void build_body(Kit& k, const Style& st, const Bind& p) {
  const float s = st.build.s;
  const Build& b = st.build;
  // Hips and torso.
  k.box(st.legs == Legwear::Trousers ? Trousers : Cloth, Pelvis, {-b.waist - 0.02f, 0.92f * s, -0.13f},
        {b.waist + 0.02f, 1.16f * s, 0.13f});
  k.taper(Cloth, Spine, {0, 1.14f * s, 0}, {b.waist, 0.13f}, {0, 1.74f * s, 0}, {b.chest, 0.15f});
  k.box(Leather, Spine, {-b.waist - 0.02f, 1.12f * s, -0.145f}, {b.waist + 0.02f, 1.2f * s, 0.145f});
  k.box(Metal, Spine, {-0.04f, 1.13f * s, -0.16f}, {0.04f, 1.19f * s, -0.14f});  // buckle
  // Neck and head, the face on the front.
  k.box(Skin, Neck, {-0.06f, 1.72f * s, -0.06f}, {0.06f, 1.88f * s, 0.06f});
  k.box(Skin, Head, {-0.13f, 1.86f * s, -0.15f}, {0.13f, 2.16f * s, 0.13f}, Face);
  // Arms.
  for (int side = 0; side < 2; ++side) {
    const int up = side ? RUpperArm : LUpperArm, fore = up + 1, hand = up + 2;
    const float x = p[up].x;
    k.box(Cloth, up, {x - 0.07f, 1.40f * s, -0.075f}, {x + 0.07f, 1.76f * s, 0.075f});
    if (st.bell_sleeves)
      k.taper(Cloth, fore, {x, 1.16f * s, 0}, {0.1f, 0.1f}, {x, 1.43f * s, 0}, {0.068f, 0.07f});
    else
      k.box(Cloth, fore, {x - 0.062f, 1.15f * s, -0.065f}, {x + 0.062f, 1.43f * s, 0.065f});
    k.box(Trim, fore, {x - 0.07f, 1.15f * s, -0.072f}, {x + 0.07f, 1.2f * s, 0.072f});
    k.box(Skin, hand, {x - 0.05f, 0.97f * s, -0.06f}, {x + 0.05f, 1.15f * s, 0.05f});
    if (st.pauldrons) {
      const float out = side ? 1.0f : -1.0f;
      k.taper(Metal, up, {x + out * 0.01f, 1.62f * s, 0}, {0.12f, 0.12f}, {x + out * 0.01f, 1.82f * s, 0}, {0.07f, 0.09f});
    }
  }
  // Legs.
  for (int side = 0; side < 2; ++side) {
    const int thigh = side ? RThigh : LThigh, shin = thigh + 1, foot = thigh + 2;
    const float x = p[thigh].x;
    const Slot legs = st.legs == Legwear::Trousers ? Trousers : Dark;
    k.box(legs, thigh, {x - 0.09f, 0.54f * s, -0.095f}, {x + 0.09f, 1.0f * s, 0.095f});
    k.box(legs, shin, {x - 0.075f, 0.3f * s, -0.08f}, {x + 0.075f, 0.56f * s, 0.08f});
    k.box(Leather, shin, {x - 0.085f, 0.1f * s, -0.09f}, {x + 0.085f, 0.34f * s, 0.09f});  // boot
    k.box(Leather, foot, {x - 0.08f, 0.0f, -0.24f}, {x + 0.08f, 0.13f * s, 0.09f});
  }
  // Robe or skirt, hanging from the hips.
  if (st.legs != Legwear::Trousers) {
    const float hem = st.hem * s;
    const glm::vec2 top{b.waist + 0.03f, 0.15f};
    const glm::vec2 bottom = st.legs == Legwear::Robe ? glm::vec2{0.36f, 0.26f} : glm::vec2{0.3f, 0.21f};
    k.taper(Cloth, Pelvis, {0, hem + 0.06f * s, 0}, bottom, {0, 1.06f * s, 0}, top);
    k.taper(Trim, Pelvis, {0, hem, 0}, bottom + glm::vec2(0.01f), {0, hem + 0.07f * s, 0}, bottom * 0.985f);
  }
  // Hair and headwear.
  switch (st.hair) {
    case Headwear::Short:
      k.box(Hair, Head, {-0.145f, 2.1f * s, -0.165f}, {0.145f, 2.21f * s, 0.145f});
      k.box(Hair, Head, {-0.145f, 1.92f * s, 0.09f}, {0.145f, 2.12f * s, 0.15f});
      break;
    case Headwear::Long:
      k.box(Hair, Head, {-0.15f, 2.09f * s, -0.165f}, {0.15f, 2.22f * s, 0.15f});
      k.taper(Hair, Head, {0, 1.5f * s, 0.15f}, {0.16f, 0.05f}, {0, 2.12f * s, 0.12f}, {0.15f, 0.045f});
      k.box(Hair, Head, {-0.16f, 1.8f * s, -0.08f}, {-0.13f, 2.12f * s, 0.14f});
      k.box(Hair, Head, {0.13f, 1.8f * s, -0.08f}, {0.16f, 2.12f * s, 0.14f});
      break;
    case Headwear::Hood:
      k.box(Cloth, Head, {-0.17f, 2.14f * s, -0.17f}, {0.17f, 2.26f * s, 0.18f});
      k.box(Cloth, Head, {-0.17f, 1.78f * s, 0.12f}, {0.17f, 2.2f * s, 0.2f});
      k.box(Cloth, Head, {-0.17f, 1.82f * s, -0.16f}, {-0.135f, 2.2f * s, 0.14f});
      k.box(Cloth, Head, {0.135f, 1.82f * s, -0.16f}, {0.17f, 2.2f * s, 0.14f});
      break;
    case Headwear::Beard:
      k.box(Hair, Head, {-0.145f, 1.95f * s, 0.09f}, {0.145f, 2.12f * s, 0.15f});
      k.taper(Hair, Head, {0, 1.58f * s, -0.16f}, {0.05f, 0.03f}, {0, 1.92f * s, -0.11f}, {0.12f, 0.05f});
      break;
    case Headwear::None:
      break;
  }
}

// Eyes as geometry, for models without a face texture.
void add_eyes(Kit& k, float s, Slot slot) {
  for (float x : {-0.06f, 0.06f}) k.box(slot, Head, {x - 0.025f, 2.0f * s, -0.165f}, {x + 0.025f, 2.035f * s, -0.145f});
}

// ---------------------------------------------------------------------------------------------
// Poses and clips

struct Pose {
  std::array<glm::vec3, kJoints> r{};  // local Euler rotations in degrees
  glm::vec3 lift{0.0f};                // added to the pelvis position
};

float smooth(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

Pose blend(const Pose& a, const Pose& b, float t) {
  Pose o;
  for (int j = 0; j < kJoints; ++j) o.r[static_cast<std::size_t>(j)] = glm::mix(a.r[static_cast<std::size_t>(j)], b.r[static_cast<std::size_t>(j)], t);
  o.lift = glm::mix(a.lift, b.lift, t);
  return o;
}

Pose idle(float ph) {
  Pose p;
  p.r[Spine].x = -1.0f + 1.5f * std::sin(ph);
  p.r[Head].x = 2.0f * std::sin(ph + 1.0f);
  p.r[LUpperArm].z = -7.0f + 1.5f * std::sin(ph);
  p.r[RUpperArm].z = 7.0f - 1.5f * std::sin(ph);
  p.r[LForearm].x = p.r[RForearm].x = 12.0f;
  p.r[LThigh].z = -3.0f;
  p.r[RThigh].z = 3.0f;
  p.r[LFoot].z = 3.0f;
  p.r[RFoot].z = -3.0f;
  p.lift.y = 0.006f * std::sin(ph);
  return p;
}

Pose gait(float ph, float amp, float knee, float arm, float elbow, float lean, float bob) {
  Pose p;
  const float sn = std::sin(ph), cs = std::cos(ph);
  p.r[LThigh].x = amp * sn;
  p.r[RThigh].x = -amp * sn;
  p.r[LShin].x = -(6.0f + knee * std::max(0.0f, cs));
  p.r[RShin].x = -(6.0f + knee * std::max(0.0f, -cs));
  p.r[LFoot].x = -0.5f * (p.r[LThigh].x + p.r[LShin].x);
  p.r[RFoot].x = -0.5f * (p.r[RThigh].x + p.r[RShin].x);
  p.r[LUpperArm] = {-arm * sn, 0.0f, -5.0f};
  p.r[RUpperArm] = {arm * sn, 0.0f, 5.0f};
  p.r[LForearm].x = p.r[RForearm].x = elbow;
  p.r[Pelvis].y = 6.0f * sn * amp / 28.0f;
  p.r[Spine] = {lean, -5.0f * sn * amp / 28.0f, 0.0f};
  p.lift.y = bob * std::cos(2.0f * ph) - bob;
  return p;
}

Pose walk(float ph) { return gait(ph, 28.0f, 40.0f, 24.0f, 16.0f, -4.0f, 0.025f); }
Pose run(float ph) { return gait(ph, 46.0f, 80.0f, 42.0f, 80.0f, -14.0f, 0.05f); }
Pose walk_back(float ph) {
  Pose p = gait(-ph, 24.0f, 34.0f, 16.0f, 16.0f, 4.0f, 0.02f);
  return p;
}

Pose strafe(float ph, float dir) {
  Pose p;
  const float out = std::max(0.0f, std::sin(ph)), in = std::max(0.0f, -std::sin(ph));
  const int lead = dir > 0.0f ? RThigh : LThigh, trail = dir > 0.0f ? LThigh : RThigh;
  p.r[static_cast<std::size_t>(lead)] = {10.0f * out, 0.0f, dir * 24.0f * out};
  p.r[static_cast<std::size_t>(lead + 1)].x = -28.0f * out;
  p.r[static_cast<std::size_t>(trail)] = {10.0f * in, 0.0f, dir * 16.0f * in};
  p.r[static_cast<std::size_t>(trail + 1)].x = -28.0f * in;
  p.r[Spine].z = -dir * 4.0f;
  p.r[LUpperArm].z = -12.0f;
  p.r[RUpperArm].z = 12.0f;
  p.r[LForearm].x = p.r[RForearm].x = 15.0f;
  p.lift.y = 0.02f * std::cos(2.0f * ph) - 0.02f;
  return p;
}

// Arms raised: overhead for a standing cast, straight ahead while moving.
void cast_arms(Pose& p, float k, bool overhead) {
  Pose target = p;
  if (overhead) {
    target.r[LUpperArm] = {155.0f, 0.0f, -18.0f};
    target.r[RUpperArm] = {155.0f, 0.0f, 18.0f};
    target.r[LForearm].x = target.r[RForearm].x = 15.0f;
    target.r[LHand].x = target.r[RHand].x = 20.0f;
    target.r[Spine].x = p.r[Spine].x + 6.0f;
    target.r[Head].x = 10.0f;
  } else {
    target.r[LUpperArm] = {82.0f, 0.0f, -8.0f};
    target.r[RUpperArm] = {82.0f, 0.0f, 8.0f};
    target.r[LForearm].x = target.r[RForearm].x = 10.0f;
    target.r[LHand].x = target.r[RHand].x = 0.0f;
  }
  p = blend(p, target, k);
}

Pose turn(float t, float T, float dir) {
  Pose p = idle(0.0f);
  const float b = std::sin(kPi * std::clamp(t / T, 0.0f, 1.0f));
  p.r[Pelvis].y = dir * 10.0f * b;
  p.r[Spine].y = dir * 22.0f * b;
  p.r[Head].y = dir * 14.0f * b;
  const int step = dir > 0.0f ? LThigh : RThigh;
  p.r[static_cast<std::size_t>(step)].x = 26.0f * b;
  p.r[static_cast<std::size_t>(step + 1)].x = -42.0f * b;
  p.r[LUpperArm].x = -dir * 16.0f * b;
  p.r[RUpperArm].x = -dir * 16.0f * b;
  return p;
}

Pose airborne(float t) {
  Pose p;
  const float k = smooth(0.0f, 0.25f, t);
  p.r[LThigh].x = 58.0f * k;
  p.r[RThigh].x = 34.0f * k;
  p.r[LShin].x = -95.0f * k;
  p.r[RShin].x = -65.0f * k;
  p.r[LUpperArm] = {25.0f * k, 0.0f, -45.0f * k};
  p.r[RUpperArm] = {25.0f * k, 0.0f, 45.0f * k};
  p.r[LForearm].x = p.r[RForearm].x = 20.0f * k;
  p.r[Spine].x = -6.0f * k;
  return p;
}

// Buckles, falls backwards and ends lying on its back with the arms out.
Pose death(float t, float pelvis_height) {
  Pose p;
  const float a = smooth(0.0f, 0.35f, t), b = smooth(0.3f, 0.95f, t), c = smooth(0.95f, 1.3f, t);
  p.r[Pelvis].x = 90.0f * b;
  p.lift.y = glm::mix(-0.3f * a, 0.17f - pelvis_height, b);
  p.lift.z = 0.15f * b;
  for (int thigh : {LThigh, RThigh}) {
    p.r[static_cast<std::size_t>(thigh)].x = 50.0f * a * (1.0f - b);
    p.r[static_cast<std::size_t>(thigh + 1)].x = -90.0f * a * (1.0f - b) - 6.0f * b;
  }
  p.r[LThigh].z = -8.0f * c;
  p.r[RThigh].z = 8.0f * c;
  p.r[Spine].x = -15.0f * a * (1.0f - b);
  p.r[Head].x = -20.0f * a * (1.0f - b);
  p.r[Head].y = 25.0f * c;
  p.r[LUpperArm] = {20.0f * (1.0f - b), 0.0f, -75.0f * b};
  p.r[RUpperArm] = {20.0f * (1.0f - b), 0.0f, 75.0f * b};
  p.r[LForearm].x = p.r[RForearm].x = 20.0f;
  return p;
}

Pose channel(float ph) {
  Pose p;
  p.r[Spine].x = -10.0f;
  p.r[Head].x = -8.0f;
  p.r[LUpperArm] = {65.0f + 3.0f * std::sin(ph), 0.0f, -10.0f};
  p.r[RUpperArm] = {65.0f + 3.0f * std::sin(ph + 0.5f), 0.0f, 10.0f};
  p.r[LForearm].x = p.r[RForearm].x = 15.0f;
  p.r[LHand].x = p.r[RHand].x = -25.0f;
  for (int thigh : {LThigh, RThigh}) {
    p.r[static_cast<std::size_t>(thigh)].x = 15.0f;
    p.r[static_cast<std::size_t>(thigh + 1)].x = -30.0f;
    p.r[static_cast<std::size_t>(thigh + 2)].x = 15.0f;
  }
  p.lift.y = -0.06f + 0.01f * std::sin(ph);
  return p;
}

struct Clip {
  const char* name;
  float duration;
  std::function<Pose(float t)> pose;
};

float cycle(float t, float T) { return 2.0f * kPi * t / T; }

// The standing cast raises the arms early: the figure set plays it at a fifth of real speed and
// leaves it after the 5/6 s cast pose, so only its first sixth of a second is normally seen.
float cast_weight(float t, float rise, float hold_end, float end) {
  return smooth(0.0f, rise, t) * (1.0f - smooth(hold_end, end, t));
}

// A staff in the right hand is raised upright with the arms instead of turning upside down.
std::vector<Clip> class_clips(bool staff) {
  return {
      {"Idle", 2.0f, [](float t) { return idle(cycle(t, 2.0f)); }},
      {"Walk", 1.0f, [](float t) { return walk(cycle(t, 1.0f)); }},
      {"Cast", 0.8f,
       [staff](float t) {
         Pose p = idle(0.0f);
         const float k = cast_weight(t, 0.15f, 0.55f, 0.8f);
         cast_arms(p, k, true);
         if (staff) p.r[RHand].x = glm::mix(p.r[RHand].x, -150.0f, k);
         return p;
       }},
  };
}

std::vector<Clip> figure_clips(float pelvis_height) {
  auto moving_cast = [](std::function<Pose(float)> f) {
    return [f](float t) {
      Pose p = f(t);
      cast_arms(p, 1.0f, false);
      return p;
    };
  };
  auto walk_f = [](float t) { return walk(cycle(t, 1.0f)); };
  auto back_f = [](float t) { return walk_back(cycle(t, 2.0f)); };
  auto left_f = [](float t) { return strafe(cycle(t, 1.6f), -1.0f); };
  auto right_f = [](float t) { return strafe(cycle(t, 1.6f), 1.0f); };
  auto turn_f = [](float dir) { return [dir](float t) { return turn(t, 0.4f, dir); }; };
  return {
      {"Idle", 0.8f, [](float t) { return idle(cycle(t, 0.8f)); }},
      {"Walk", 1.0f, walk_f},
      {"Cast", 0.6f,
       [](float t) {
         Pose p = idle(0.0f);
         cast_arms(p, cast_weight(t, 0.08f, 0.42f, 0.6f), true);
         return p;
       }},
      {"Run", 0.7f, [](float t) { return run(cycle(t, 0.7f)); }},
      {"WalkBack", 2.0f, back_f},
      {"StrafeLeft", 1.6f, left_f},
      {"StrafeRight", 1.6f, right_f},
      {"WalkCast", 1.0f, moving_cast(walk_f)},
      {"WalkBackCast", 2.0f, moving_cast(back_f)},
      {"StrafeLeftCast", 1.6f, moving_cast(left_f)},
      {"StrafeRightCast", 1.6f, moving_cast(right_f)},
      {"TurnLeft", 0.4f, turn_f(1.0f)},
      {"TurnRight", 0.4f, turn_f(-1.0f)},
      {"TurnLeftCast", 0.4f, moving_cast(turn_f(1.0f))},
      {"TurnRightCast", 0.4f, moving_cast(turn_f(-1.0f))},
      {"Airborne", 0.5f, [](float t) { return airborne(t); }},
      {"Death", 1.4f, [pelvis_height](float t) { return death(t, pelvis_height); }},
      {"Channel", 0.8f, [](float t) { return channel(cycle(t, 0.8f)); }},
  };
}

glm::quat euler(glm::vec3 deg) { return glm::normalize(glm::quat(glm::radians(deg))); }

// ---------------------------------------------------------------------------------------------
// Assembly

struct Rigged {
  std::string name;
  const JointNames* names;
  Bind bind;
  std::vector<Clip> clips;
};

// Writes the armature under one root node, the skinned body mesh beside it, and the clips.
void assemble(GltfBuilder& g, const Rigged& r, int mesh) {
  const int root = g.node({.name = r.name});
  std::array<int, kJoints> nodes{};
  for (int j = 0; j < kJoints; ++j) {
    const glm::vec3 local = kParent[j] < 0 ? r.bind[static_cast<std::size_t>(j)]
                                           : r.bind[static_cast<std::size_t>(j)] - r.bind[static_cast<std::size_t>(kParent[j])];
    nodes[static_cast<std::size_t>(j)] = g.node({.name = r.names->names[static_cast<std::size_t>(j)], .translation = local});
    g.add_child(kParent[j] < 0 ? root : nodes[static_cast<std::size_t>(kParent[j])], nodes[static_cast<std::size_t>(j)]);
  }
  for (const auto& [joint, alias] : r.names->aliases)
    g.add_child(nodes[static_cast<std::size_t>(joint)], g.node({.name = alias}));
  std::vector<glm::mat4> ibm;
  for (int j = 0; j < kJoints; ++j) ibm.push_back(glm::translate(glm::mat4(1.0f), -r.bind[static_cast<std::size_t>(j)]));
  const int skin = g.skin(r.name + "_rig", {nodes.begin(), nodes.end()}, ibm, nodes[Pelvis]);
  g.add_child(root, g.node({.name = r.name + "_body", .mesh = mesh, .skin = skin}));
  g.scene(r.name, {root});

  for (const Clip& c : r.clips) {
    const int n = static_cast<int>(std::ceil(c.duration * kSampleRate)) + 1;
    std::vector<float> times;
    std::vector<Pose> poses;
    for (int i = 0; i < n; ++i) {
      const float t = c.duration * static_cast<float>(i) / static_cast<float>(n - 1);
      times.push_back(t);
      poses.push_back(c.pose(t));
    }
    // Every joint is keyed in every clip so no pose leaks from the previous clip; a joint that
    // holds still gets just its first and last key.
    const std::vector<float> ends = {times.front(), times.back()};
    std::vector<Channel> channels;
    for (int j = 0; j < kJoints; ++j) {
      Channel ch{.node = nodes[static_cast<std::size_t>(j)], .path = Channel::Path::Rotation, .times = times};
      for (const Pose& p : poses) ch.rotations.push_back(euler(p.r[static_cast<std::size_t>(j)]));
      if (std::all_of(ch.rotations.begin(), ch.rotations.end(), [&](const glm::quat& q) { return q == ch.rotations[0]; })) {
        ch.times = ends;
        ch.rotations = {ch.rotations.front(), ch.rotations.back()};
      }
      channels.push_back(std::move(ch));
    }
    Channel lift{.node = nodes[Pelvis], .path = Channel::Path::Translation, .times = times};
    for (const Pose& p : poses) lift.translations.push_back(r.bind[Pelvis] + p.lift);
    if (std::all_of(lift.translations.begin(), lift.translations.end(),
                    [&](const glm::vec3& v) { return v == lift.translations[0]; })) {
      lift.times = ends;
      lift.translations = {lift.translations.front(), lift.translations.back()};
    }
    channels.push_back(std::move(lift));
    g.animation(c.name, channels);
  }
}

// ---------------------------------------------------------------------------------------------
// Figures: one textured body material, shown through emission so team skins can replace it.

struct FigureLook {
  const char* name;
  Style style;
  Rgba skin, hair, legs;
};

std::vector<FigureLook> figure_looks() {
  return {
      {"robe", {.build = {1.0f, 0.29f, 0.12f, 0.24f, 0.2f}, .hair = Headwear::Hood, .legs = Legwear::Robe, .hem = 0.34f,
                .bell_sleeves = true},
       rgb(0.86f, 0.66f, 0.52f), rgb(0.55f, 0.52f, 0.5f), rgb(0.22f, 0.2f, 0.24f)},
      {"mal2", {.build = {1.0f, 0.31f, 0.12f, 0.27f, 0.21f}, .hair = Headwear::Short, .legs = Legwear::Trousers,
                .pauldrons = true},
       rgb(0.78f, 0.58f, 0.44f), rgb(0.2f, 0.14f, 0.1f), rgb(0.25f, 0.22f, 0.2f)},
      {"fem1", {.build = {0.95f, 0.255f, 0.11f, 0.22f, 0.17f}, .hair = Headwear::Long, .legs = Legwear::Skirt, .hem = 0.62f},
       rgb(0.9f, 0.72f, 0.6f), rgb(0.55f, 0.25f, 0.12f), rgb(0.2f, 0.18f, 0.22f)},
  };
}

void paint_cell(Image& img, Slot slot, const std::function<Rgba(int x, int y)>& f) {
  const int cx = static_cast<int>(atlas_cell(slot).u0 * 4.0f) * 32, cy = static_cast<int>(atlas_cell(slot).v0 * 4.0f) * 32;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) img.set(cx + x, cy + y, f(x, y));
}

Image paint_body(const FigureLook& look, Rgba team) {
  Image img(128, 128, rgb(0.5f, 0.5f, 0.5f));
  const Rgba dark_team = shade(team, 0.55f), gold = rgb(0.95f, 0.76f, 0.3f);
  paint_cell(img, Cloth, [&](int x, int y) {
    const float fold = (x % 8 == 0) ? 0.8f : (x % 8 == 1 ? 0.9f : 1.0f);
    return shade(team, fold * (0.94f + 0.08f * hash_noise(x, y, 1)));
  });
  paint_cell(img, Trim, [&](int x, int y) {
    (void)x;
    return (y >= 13 && y < 19) ? gold : dark_team;
  });
  paint_cell(img, Skin, [&](int x, int y) { return shade(look.skin, 0.97f + 0.05f * hash_noise(x, y, 2)); });
  paint_cell(img, Face, [&](int x, int y) {
    const Rgba eye_white = rgb(0.95f, 0.95f, 0.95f), pupil = rgb(0.08f, 0.08f, 0.12f);
    if (y < 5) return look.hair;  // fringe
    if (y >= 9 && y < 11 && ((x >= 6 && x < 13) || (x >= 19 && x < 26))) return shade(look.hair, 0.8f);  // brows
    if (y >= 12 && y < 16 && ((x >= 7 && x < 13) || (x >= 19 && x < 25)))
      return ((x >= 9 && x < 12) || (x >= 20 && x < 23)) ? pupil : eye_white;
    if (y >= 17 && y < 21 && x >= 15 && x < 17) return shade(look.skin, 0.85f);                    // nose
    if (y >= 23 && y < 25 && x >= 11 && x < 21) return rgb(0.55f, 0.25f, 0.22f);                   // mouth
    return look.skin;
  });
  paint_cell(img, Hair, [&](int x, int y) { return shade(look.hair, (x % 4 == 0 ? 0.8f : 1.0f) + 0.1f * hash_noise(x, y, 3)); });
  paint_cell(img, Leather, [&](int x, int y) {
    const Rgba l = rgb(0.35f, 0.22f, 0.13f);
    return (y % 10 == 4 && x % 3 != 0) ? shade(l, 1.4f) : shade(l, 0.95f + 0.1f * hash_noise(x, y, 4));
  });
  paint_cell(img, Metal, [&](int x, int y) {
    (void)x;
    return shade(gold, 0.75f + 0.35f * (1.0f - static_cast<float>(y) / 32.0f));
  });
  paint_cell(img, Trousers, [&](int x, int y) { return shade(look.legs, 0.95f + 0.1f * hash_noise(x, y, 5)); });
  paint_cell(img, Glow, [&](int, int) { return rgb(0.7f, 0.95f, 1.0f); });
  paint_cell(img, Dark, [&](int x, int y) { return shade(look.legs, 0.7f + 0.1f * hash_noise(x, y, 6)); });
  return img;
}

// The lit layer under the emission: the red body in grey, so light shapes the figure without
// tinting the team colour that the emissive skin carries.
Image shading_layer(const Image& body) {
  Image g = body;
  for (std::size_t i = 0; i < g.pixels.size(); i += 4) {
    const float l = 0.3f * g.pixels[i] + 0.59f * g.pixels[i + 1] + 0.11f * g.pixels[i + 2];
    const auto v = static_cast<std::uint8_t>(std::lround(std::clamp(l, 0.0f, 255.0f)));
    g.pixels[i] = g.pixels[i + 1] = g.pixels[i + 2] = v;
  }
  return g;
}

std::vector<std::uint8_t> figure_glb(const FigureLook& look) {
  Kit k;
  const Bind bind = bind_positions(look.style.build);
  build_body(k, look.style, bind);
  Mesh body;
  for (const Mesh& m : k.meshes) body.append(m);
  GltfBuilder g;
  const Image red = paint_body(look, srgb8(kTeamRed));
  const int emissive = g.texture(g.image_png(std::string(look.name) + "_body", encode_png(red)));
  const int lit = g.texture(g.image_png(std::string(look.name) + "_shading", encode_png(shading_layer(red))));
  const int material = g.material({.name = "Body",
                                   .base = {0.5f, 0.5f, 0.5f, 1.0f},
                                   .emissive = {0.8f, 0.8f, 0.8f},
                                   .roughness = 0.85f,
                                   .base_texture = lit,
                                   .emissive_texture = emissive});
  const int mesh = g.mesh(std::string(look.name) + "_body", {{&body, material}}, true);
  assemble(g, {look.name, &kFigureNames, bind, figure_clips(bind[Pelvis].y)}, mesh);
  return g.glb();
}

// ---------------------------------------------------------------------------------------------
// Class models: team cloth is a TEAM_ material that the match tints; the rest keep their colours.

struct ClassLook {
  const char* name;
  Style style;
  glm::vec3 glow;  // linear emissive of the class accent
  glm::vec3 hair;
  std::function<void(Kit&, const Bind&, float s)> extras;
};

void staff(Kit& k, const Bind& p, float top) {
  const float x = p[RHand].x;
  k.add(Leather, RHand, strut({x, 0.25f, -0.06f}, {x, top, -0.06f}, 0.03f, 0.025f));
}

std::vector<ClassLook> class_looks() {
  return {
      {"wizard",
       {.build = {1.0f, 0.29f, 0.12f, 0.24f, 0.2f}, .hair = Headwear::Beard, .legs = Legwear::Robe, .hem = 0.3f,
        .bell_sleeves = true},
       {1.0f, 0.45f, 0.08f},
       {0.8f, 0.8f, 0.78f},
       [](Kit& k, const Bind& p, float s) {
         k.add(Cloth, Head, prism(8, 0.27f, 0.25f, 0.04f), trs({0, 2.12f * s, 0}));
         k.add(Cloth, Head, prism(8, 0.16f, 0.0f, 0.55f), trs({0, 2.15f * s, 0.02f}, {12.0f, 0, 0}));
         k.add(Trim, Head, prism(8, 0.165f, 0.15f, 0.06f), trs({0, 2.15f * s, 0.0f}));
         staff(k, p, 2.0f * s);
         k.add(Glow, RHand, icosphere(0.09f, 1), trs({p[RHand].x, 2.06f * s, -0.06f}));
       }},
      {"psionic",
       {.build = {1.02f, 0.27f, 0.11f, 0.22f, 0.17f}, .hair = Headwear::None, .legs = Legwear::Trousers},
       {0.55f, 0.2f, 1.0f},
       {0.1f, 0.08f, 0.1f},
       [](Kit& k, const Bind&, float s) {
         k.add(Glow, Head, ring(20, 0.21f, 0.025f, 0.012f), trs({0, 2.34f * s, 0.02f}, {-10.0f, 0, 0}));
         k.add(Glow, Head, box({-0.025f, 2.07f * s, -0.17f}, {0.025f, 2.11f * s, -0.145f}));
         k.add(Trim, Neck, prism(8, 0.12f, 0.14f, 0.12f), trs({0, 1.7f * s, 0.0f}));
         k.add(Cloth, Pelvis, box({-0.13f, 0.62f * s, -0.16f}, {0.13f, 1.1f * s, -0.13f}));  // tabard
         k.add(Trim, Pelvis, box({-0.135f, 0.6f * s, -0.17f}, {0.135f, 0.66f * s, -0.125f}));
       }},
      {"eldritch",
       {.build = {1.0f, 0.31f, 0.12f, 0.26f, 0.2f}, .hair = Headwear::Hood, .legs = Legwear::Robe, .hem = 0.36f,
        .pauldrons = true},
       {0.35f, 1.0f, 0.3f},
       {0.1f, 0.1f, 0.1f},
       [](Kit& k, const Bind& p, float s) {
         for (float side : {-1.0f, 1.0f}) {
           const glm::vec3 root{side * 0.13f, 2.18f * s, 0.0f}, bend{side * 0.24f, 2.3f * s, 0.04f};
           k.add(Dark, Head, strut(root, bend, 0.04f, 0.03f));
           k.add(Dark, Head, strut(bend, {side * 0.26f, 2.48f * s, 0.1f}, 0.03f, 0.0f));
           const int up = side < 0.0f ? LUpperArm : RUpperArm;
           k.add(Dark, up, prism(4, 0.05f, 0.0f, 0.2f), trs({p[up].x + side * 0.04f, 1.8f * s, 0.0f}, {0, 0, -side * 20.0f}));
         }
       }},
      {"healer",
       {.build = {0.98f, 0.28f, 0.12f, 0.24f, 0.2f}, .hair = Headwear::Short, .legs = Legwear::Robe, .hem = 0.28f,
        .bell_sleeves = true},
       {1.0f, 0.85f, 0.45f},
       {0.35f, 0.22f, 0.1f},
       [](Kit& k, const Bind& p, float s) {
         k.taper(Cloth, Head, {0, 2.12f * s, 0}, {0.14f, 0.13f}, {0, 2.44f * s, 0}, {0.06f, 0.05f});
         k.taper(Trim, Head, {0, 2.11f * s, 0}, {0.145f, 0.135f}, {0, 2.17f * s, 0}, {0.14f, 0.13f});
         k.box(Glow, Spine, {-0.03f, 1.36f * s, -0.17f}, {0.03f, 1.6f * s, -0.14f});
         k.box(Glow, Spine, {-0.1f, 1.45f * s, -0.17f}, {0.1f, 1.51f * s, -0.14f});
         staff(k, p, 2.05f * s);
         k.add(Trim, RHand, ring(14, 0.12f, 0.018f, 0.018f), trs({p[RHand].x, 2.16f * s, -0.06f}, {90.0f, 0, 0}));
         k.add(Glow, RHand, icosphere(0.05f, 1), trs({p[RHand].x, 2.16f * s, -0.06f}));
       }},
  };
}

std::vector<std::uint8_t> class_glb(const ClassLook& look) {
  Kit k;
  const Bind bind = bind_positions(look.style.build);
  build_body(k, look.style, bind);
  add_eyes(k, look.style.build.s, look.name == std::string("eldritch") ? Glow : Dark);
  look.extras(k, bind, look.style.build.s);
  k.meshes[Skin].append(k.meshes[Face]);  // no face texture here: the face slot is plain skin

  GltfBuilder g;
  const glm::vec3 skin = srgb_to_linear({0.82f, 0.62f, 0.48f});
  const std::array<MaterialDesc, kSlots> mats = {{
      {.name = "TEAM_Cloth", .base = {0.75f, 0.75f, 0.75f, 1.0f}, .emissive = {0.12f, 0.12f, 0.12f}},
      {.name = "Trim", .base = glm::vec4(srgb_to_linear({0.9f, 0.7f, 0.25f}), 1.0f), .metallic = 0.7f, .roughness = 0.4f},
      {.name = "Skin", .base = glm::vec4(skin, 1.0f), .roughness = 0.7f},
      {.name = "Face", .base = glm::vec4(skin, 1.0f)},
      {.name = "Hair", .base = glm::vec4(look.hair, 1.0f), .roughness = 0.9f},
      {.name = "Leather", .base = glm::vec4(srgb_to_linear({0.36f, 0.22f, 0.12f}), 1.0f), .roughness = 0.9f},
      {.name = "Metal", .base = glm::vec4(srgb_to_linear({0.9f, 0.7f, 0.25f}), 1.0f), .metallic = 0.7f, .roughness = 0.4f},
      {.name = "Trousers", .base = glm::vec4(srgb_to_linear({0.2f, 0.18f, 0.24f}), 1.0f)},
      {.name = "Glow", .base = glm::vec4(look.glow, 1.0f), .emissive = look.glow},
      {.name = "Dark", .base = glm::vec4(srgb_to_linear({0.08f, 0.07f, 0.09f}), 1.0f)},
  }};
  std::vector<std::pair<const Mesh*, int>> prims;
  for (int s = 0; s < kSlots; ++s) {
    if (s == Face || s == Metal) continue;
    const Mesh* m = &k.meshes[static_cast<std::size_t>(s)];
    if (s == Trim) k.meshes[Trim].append(k.meshes[Metal]);
    if (m->empty()) continue;
    prims.push_back({m, g.material(mats[static_cast<std::size_t>(s)])});
  }
  const int mesh = g.mesh(std::string(look.name) + "_body", prims, true);
  const bool staff = look.name == std::string("wizard") || look.name == std::string("healer");
  assemble(g, {look.name, &kClassNames, bind, class_clips(staff)}, mesh);
  return g.glb();
}

}  // namespace

void add_avatars(std::vector<OutputFile>& out) {
  for (const ClassLook& c : class_looks())
    out.push_back({Tree::Assets, std::string("models/classes/") + c.name + ".glb", class_glb(c)});
  for (const FigureLook& f : figure_looks()) {
    out.push_back({Tree::Assets, std::string("models/figures/") + f.name + ".glb", figure_glb(f)});
    out.push_back({Tree::Assets, std::string("models/figures/") + f.name + "_body_blue.png",
                   encode_png(paint_body(f, srgb8(kTeamBlue)))});
    out.push_back({Tree::Assets, std::string("models/figures/") + f.name + "_body_yellow.png",
                   encode_png(paint_body(f, srgb8(kTeamYellow)))});
  }
}

}  // namespace brindlemar::gen_art
