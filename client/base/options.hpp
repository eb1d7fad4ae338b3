#pragma once
// The command line: every option of the client, parsed once into Args before anything starts.
// What an option does is decided where it is read (assembly, the mode gates, the reviews).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/model/team.hpp"

namespace brindlemar::client {

// Also a resource; the fields are in the order of the help output.
struct Args {
  std::optional<std::string> rune_review;
  std::optional<std::string> rune_review_spell;
  std::optional<std::filesystem::path> rune_review_output;
  bool rune_trigger_review = false;
  bool rune_pip_review = false;
  std::optional<std::string> rune_pip_layout;
  std::optional<std::string> rune_pip_candidate;
  std::optional<std::string> rune_review_team;
  std::optional<std::string> rune_motion_review;
  std::optional<std::filesystem::path> rune_motion_review_output;
  std::string rune_motion_envelope = "soft-fade";
  bool listen = false;
  std::optional<std::string> connect;
  bool quickstart = false;
  bool avatar_lab = false;
  bool glacier_lab = false;
  bool keep_lab = false;
  std::optional<std::string> spell_lab;
  std::optional<std::string> class_name;  // --class
  std::optional<std::uint8_t> level;
  std::optional<std::string> map;
  bool solo = false;
  std::optional<std::string> difficulty;
  std::optional<sim::Team> team;
  std::optional<std::uint8_t> teams;
  std::optional<sim::Team> vs;
  std::optional<std::uint8_t> team_size;
  bool passive_bots = false;

  friend bool operator==(const Args&, const Args&) = default;
};

// The parser stopped the program instead of giving Args: help asked for (status 0, text for
// standard output) or a refused command line (non-zero, text for standard error).
struct ParseStop {
  int status = 0;
  std::string out;
  std::string err;
};

// `arguments` without the program name.
std::variant<Args, ParseStop> parse_args(const std::vector<std::string>& arguments);

// The value parser of --team and --vs: any letter case; the error text names the lower-cased value.
std::variant<sim::Team, std::string> parse_team(std::string_view text);

}  // namespace brindlemar::client
