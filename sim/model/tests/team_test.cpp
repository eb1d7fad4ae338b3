#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

#include "sim/model/team.hpp"

using namespace brindlemar::sim;

TEST(TeamForms, NamesRoundTripAndAreExact) {
  for (Team t : kTeams) {
    EXPECT_EQ(team_from_name(name_of(t)), t);
    EXPECT_EQ(nlohmann::json(t), nlohmann::json(std::string(name_of(t))));
    EXPECT_EQ(fmt::format("{}", t), name_of(t));
  }
  for (ClassKind c : kClassKinds) {
    EXPECT_EQ(class_kind_from_name(name_of(c)), c);
    EXPECT_EQ(nlohmann::json(c).dump(), "\"" + std::string(name_of(c)) + "\"");
  }
  EXPECT_EQ(team_from_name("red"), std::nullopt);
  EXPECT_EQ(class_kind_from_name("Wizard "), std::nullopt);
}

TEST(TeamForms, WireDecoding) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<Team> team;
    std::optional<ClassKind> kind;
    WireError team_error;
    WireError kind_error;
  };
  const Case cases[] = {
      {{0x00}, Team::Red, ClassKind::Wizard, WireError::None, WireError::None},
      {{0x02}, Team::Yellow, ClassKind::Eldritch, WireError::None, WireError::None},
      {{0x03}, std::nullopt, ClassKind::Healer, WireError::InvalidTag, WireError::None},
      {{0x04}, std::nullopt, std::nullopt, WireError::InvalidTag, WireError::InvalidTag},
      {{}, std::nullopt, std::nullopt, WireError::Truncated, WireError::Truncated},
      {{0x81}, std::nullopt, std::nullopt, WireError::Truncated, WireError::Truncated},
      // Non-minimal but within five bytes: still tag 1.
      {{0x81, 0x80, 0x80, 0x80, 0x00}, Team::Blue, ClassKind::Psionic, WireError::None, WireError::None},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, std::nullopt, std::nullopt, WireError::Overflow, WireError::Overflow},
      // Above 32 bits in five bytes.
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, std::nullopt, std::nullopt, WireError::Overflow, WireError::Overflow},
  };
  for (const auto& c : cases) {
    WireReader a(c.bytes);
    EXPECT_EQ(decode_team(a), c.team);
    EXPECT_EQ(a.error(), c.team_error);
    WireReader b(c.bytes);
    EXPECT_EQ(decode_class_kind(b), c.kind);
    EXPECT_EQ(b.error(), c.kind_error);
  }
}

TEST(TeamForms, EncodeIsTheTag) {
  std::vector<std::uint8_t> out;
  encode(out, Team::Yellow);
  encode(out, ClassKind::Healer);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x02, 0x03}));
  WireReader in(out);
  EXPECT_EQ(decode_team(in), Team::Yellow);
  EXPECT_EQ(decode_class_kind(in), ClassKind::Healer);
  EXPECT_TRUE(in.at_end());
}
