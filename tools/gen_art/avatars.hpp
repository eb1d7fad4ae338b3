#pragma once
// Avatar models: the four class models (3 clips) and the three figure models (18 clips) on one
// 16-joint blocky rig, plus the figures' team body skins.

#include <array>
#include <string>
#include <vector>

namespace brindlemar::gen_art {

inline constexpr std::array<const char*, 3> kClassClipNames = {"Idle", "Walk", "Cast"};
inline constexpr std::array<const char*, 18> kFigureClipNames = {
    "Idle",         "Walk",        "Cast",           "Run",           "WalkBack",       "StrafeLeft",
    "StrafeRight",  "WalkCast",    "WalkBackCast",   "StrafeLeftCast", "StrafeRightCast", "TurnLeft",
    "TurnRight",    "TurnLeftCast", "TurnRightCast", "Airborne",      "Death",          "Channel"};

inline constexpr std::array<const char*, 4> kClassModels = {"wizard", "psionic", "eldritch", "healer"};
inline constexpr std::array<const char*, 3> kFigureModels = {"robe", "mal2", "fem1"};
inline constexpr std::array<const char*, 2> kSkinTeams = {"blue", "yellow"};

// The bone names each family answers to: the body points of effect overlays and the arm bones of
// the avatar review.
inline constexpr std::array<const char*, 13> kFigureBoneNames = {
    "pelvis", "head", "L_shin", "L_hand", "R_hand", "L_foot", "R_foot",
    "Bip01 L UpperArm", "Bip01 L Forearm", "Bip01 L Hand", "Bip01 R UpperArm", "Bip01 R Forearm", "Bip01 R Hand"};
inline constexpr std::array<const char*, 14> kClassBoneNames = {
    "Bip01 Neck", "Bip01 Head", "Bip01 L Calf", "Bip01 L Finger0", "Bip01 R Finger0", "Bip01 L Foot", "Bip01 R Foot",
    "Bip01 Pelvis", "L_upper_arm", "L_forearm", "L_hand", "R_upper_arm", "R_forearm", "R_hand"};

}  // namespace brindlemar::gen_art
