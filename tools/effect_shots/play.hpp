#pragma once
// One library effect played by the effect runtime itself (the effect plugin's chain, as in a match)
// on the lit stage, with a screenshot at each given age. A flight rides on a carrier moving along
// +x; anything else stands still. Between shots the renderer's own counters tell how many meshes and
// images were uploaded.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brindlemar::tools::effect_shots {

struct PlayOptions {
  std::filesystem::path assets;
  std::filesystem::path out;
  std::string effect;        // the effect's label on the contact sheet: "fire_orb_i.json", "node.json ffffff"
  std::vector<double> ages;  // seconds since the instance was spawned, ascending
  std::uint32_t width = 640;
  std::uint32_t height = 480;
  float distance = 3.2f;  // metres from the camera to the effect, on the level
  // Any upload between two shots at or after this age fails the run: the effect is held to be still.
  std::optional<double> still_from;
};

// The exit status: 0 when every picture was saved (and the still check held), 1 on a failure, 2
// without an OpenGL context.
int run_play(const PlayOptions& options);

}  // namespace brindlemar::tools::effect_shots
