#include "core/text_fmt.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kNaND = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfD = std::numeric_limits<double>::infinity();

enum class Team { Red, Blue, Yellow };
enum class ClassKind { Healer, Runemage };

struct Ended {
  std::optional<Team> winner;
};
struct Paused {};
struct Shot {
  std::string name;
  float at;
  std::vector<int> marks;
};

}  // namespace

// How other modules join the debug forms: enums print their variant name, structs use DebugStruct.
template <>
struct fmt::formatter<Team> : core::DebugFormatter {
  auto format(Team t, fmt::format_context& ctx) const {
    constexpr std::string_view names[] = {"Red", "Blue", "Yellow"};
    return fmt::format_to(ctx.out(), "{}", names[static_cast<int>(t)]);
  }
};
template <>
struct fmt::formatter<ClassKind> : core::DebugFormatter {
  auto format(ClassKind k, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "{}", k == ClassKind::Healer ? "Healer" : "Runemage");
  }
};
template <>
struct fmt::formatter<Ended> : core::DebugFormatter {
  auto format(const Ended& e, fmt::format_context& ctx) const {
    return core::DebugStruct(ctx.out(), "Ended").field("winner", e.winner).finish();
  }
};
template <>
struct fmt::formatter<Paused> : core::DebugFormatter {
  auto format(const Paused&, fmt::format_context& ctx) const {
    return core::DebugStruct(ctx.out(), "Paused").finish();
  }
};
template <>
struct fmt::formatter<Shot> : core::DebugFormatter {
  auto format(const Shot& s, fmt::format_context& ctx) const {
    return core::DebugStruct(ctx.out(), "Shot")
        .field("name", s.name)
        .field("at", s.at)
        .field("marks", s.marks)
        .finish();
  }
};

namespace {

TEST(ToShortest, StdToCharsVerbatim) {
  EXPECT_EQ(core::to_shortest(0.1f), "0.1");
  EXPECT_EQ(core::to_shortest(0.1), "0.1");
  EXPECT_EQ(core::to_shortest(static_cast<double>(0.2f)), "0.20000000298023224");
  EXPECT_EQ(core::to_shortest(16777216.0f), "16777216");
  EXPECT_EQ(core::to_shortest(1e16), "1e+16");
  EXPECT_EQ(core::to_shortest(-0.0), "-0");
  EXPECT_EQ(core::to_shortest(kInf), "inf");
  EXPECT_EQ(core::to_shortest(-kInfD), "-inf");
  EXPECT_EQ(core::to_shortest(3.4028235e38f), "3.4028235e+38");
}

TEST(JsonFloat, EvidenceForm) {
  struct Case {
    double v;
    std::string_view text;
  };
  const Case cases[] = {
      {640.0, "640.0"},
      {-30.0, "-30.0"},
      {0.5, "0.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123456.789, "123456.789"},
      {100000.0, "100000.0"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {-2e20, "-2e20"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {kNaND, "null"},
      {kInfD, "null"},
      {-kInfD, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::json_float(c.v), c.text) << c.text;
  // f32 is widened before printing.
  EXPECT_EQ(core::json_float(0.2f), "0.20000000298023224");
  EXPECT_EQ(core::json_float(640.0f), "640.0");
  EXPECT_EQ(core::json_float(kNaN), "null");
  EXPECT_EQ(core::json_float(-kInf), "null");
}

TEST(Display, TemplateAndLogForm) {
  struct Case {
    float v;
    std::string_view text;
  };
  const Case cases[] = {
      {-30.0f, "-30"},       {0.5f, "0.5"},     {0.1f, "0.1"},      {90.0f, "90"},
      {0.0f, "0"},           {-0.0f, "-0"},     {1e20f, "100000000000000000000"},
      {1e-7f, "0.0000001"},  {2.6844664f, "2.6844664"}, {kNaN, "NaN"}, {kInf, "inf"},
      {-kInf, "-inf"},       {16777216.0f, "16777216"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt::format("{}", core::display(c.v)), c.text) << c.text;
  EXPECT_EQ(fmt::format("{}", core::display(0.1)), "0.1");
  EXPECT_EQ(fmt::format("{}", core::display(static_cast<double>(0.1f))), "0.10000000149011612");
  EXPECT_EQ(fmt::format("{}", core::display(1e300)), "1" + std::string(300, '0'));
  EXPECT_EQ(fmt::format("{}", core::display(-kNaND)), "NaN");
  EXPECT_EQ(fmt::format("match clock shortened to {} s", core::display(90.0f)),
            "match clock shortened to 90 s");
}

TEST(Display, FixedDecimalsRoundFromTheExactValue) {
  struct Case {
    double v;
    int precision;
    std::string_view text;
  };
  const Case cases[] = {
      {1.5, 1, "1.5"},     {0.0, 1, "0.0"},     {0.0, 2, "0.00"},      {2.5, 0, "2"},
      {3.5, 0, "4"},       {0.125, 2, "0.12"},  {0.375, 2, "0.38"},    {1.005, 2, "1.00"},
      {-0.04, 1, "-0.0"},  {12.34567, 4, "12.3457"}, {kNaND, 2, "NaN"}, {-kInfD, 1, "-inf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fmt::format(fmt::runtime(fmt::format("{{:.{}}}", c.precision)), core::display(c.v)), c.text)
        << c.v << " ." << c.precision;
  EXPECT_EQ(fmt::format("{:.1}/s", core::display(1.5f)), "1.5/s");
  // f32 rounds from its own exact value: 0.15f is 0.1500000059604644775390625.
  EXPECT_EQ(fmt::format("{:.1}", core::display(0.15f)), "0.2");
  EXPECT_EQ(fmt::format("{:.1}", core::display(0.15)), "0.1");
}

TEST(Debug, ScalarsAndStrings) {
  struct Case {
    std::string got;
    std::string_view want;
  };
  const Case cases[] = {
      {fmt::format("{}", core::debug(1.0f)), "1.0"},
      {fmt::format("{}", core::debug(0.1f)), "0.1"},
      {fmt::format("{}", core::debug(-0.0)), "-0.0"},
      {fmt::format("{}", core::debug(-30.0)), "-30.0"},
      {fmt::format("{}", core::debug(1e16)), "1e16"},
      {fmt::format("{}", core::debug(kNaN)), "NaN"},
      {fmt::format("{}", core::debug(-kInf)), "-inf"},
      {fmt::format("{}", core::debug(std::uint64_t{18446744073709551615u})), "18446744073709551615"},
      {fmt::format("{}", core::debug(-7)), "-7"},
      {fmt::format("{}", core::debug(true)), "true"},
      {fmt::format("{}", core::debug("plain")), "\"plain\""},
      {fmt::format("{}", core::debug(std::string("a\"b\\c"))), R"("a\"b\\c")"},
      {fmt::format("{}", core::debug(std::string("\n\t\r", 3) + std::string(1, '\0'))),
       R"("\n\t\r\0")"},
      {fmt::format("{}", core::debug(std::string_view("\x1b\x7f"))), R"("\u{1b}\u{7f}")"},
      {fmt::format("{}", core::debug(std::string_view("\xC2\x85"))), R"("\u{85}")"},
      {fmt::format("{}", core::debug(std::string_view("\xC3\xA9t\xC3\xA9"))), "\"\xC3\xA9t\xC3\xA9\""},
      {fmt::format("{}", core::debug(std::string_view("a\xFF" "b\xE2\x82"))), R"("a\xffb\xe2\x82")"},
      {fmt::format("{}", core::debug('a')), "'a'"},
      {fmt::format("{}", core::debug('\'')), R"('\'')"},
      {fmt::format("{}", core::debug('"')), "'\"'"},
      {fmt::format("{}", core::debug('\n')), R"('\n')"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Debug, CompositesAndOwnTypes) {
  struct Case {
    std::string got;
    std::string_view want;
  };
  const std::vector<std::tuple<Team, ClassKind>> roster{{Team::Red, ClassKind::Healer},
                                                        {Team::Blue, ClassKind::Runemage}};
  const Case cases[] = {
      {fmt::format("{}", core::debug(std::optional<int>(3))), "Some(3)"},
      {fmt::format("{}", core::debug(std::optional<float>())), "None"},
      {fmt::format("{}", core::debug(std::nullopt)), "None"},
      {fmt::format("{}", core::debug(std::optional<Team>(Team::Blue))), "Some(Blue)"},
      {fmt::format("{}", core::debug(std::vector<int>{1, 2})), "[1, 2]"},
      {fmt::format("{}", core::debug(std::vector<int>{})), "[]"},
      {fmt::format("{}", core::debug(std::array<float, 2>{1.0f, 0.5f})), "[1.0, 0.5]"},
      {fmt::format("{}", core::debug(std::vector<std::string>{"a", "b"})), R"(["a", "b"])"},
      {fmt::format("{}", core::debug(std::tuple{Team::Red, ClassKind::Healer})), "(Red, Healer)"},
      {fmt::format("{}", core::debug(std::pair{1, 2.0})), "(1, 2.0)"},
      {fmt::format("{}", core::debug(std::tuple{1})), "(1,)"},
      {fmt::format("{}", core::debug(roster)), "[(Red, Healer), (Blue, Runemage)]"},
      {fmt::format("{}", core::debug(engine::Vec3(1.0f, 2.0f, 3.0f))), "Vec3(1.0, 2.0, 3.0)"},
      {fmt::format("{}", core::debug(engine::Vec2(0.5f, -0.0f))), "Vec2(0.5, -0.0)"},
      {fmt::format("{}", core::debug(engine::IVec2(1, -2))), "IVec2(1, -2)"},
      {fmt::format("{}", core::debug(engine::Quat(1.0f, 0.0f, 0.0f, 0.0f))),
       "Quat(0.0, 0.0, 0.0, 1.0)"},
      {fmt::format("{}", core::debug(std::optional<engine::Vec3>(engine::Vec3(kNaN)))),
       "Some(Vec3(NaN, NaN, NaN))"},
      {fmt::format("{}", core::debug(Ended{Team::Yellow})), "Ended { winner: Some(Yellow) }"},
      {fmt::format("{}", core::debug(Ended{})), "Ended { winner: None }"},
      {fmt::format("{}", core::debug(Paused{})), "Paused"},
      {fmt::format("{}", Shot{"top", 2.5f, {1, 2}}), R"(Shot { name: "top", at: 2.5, marks: [1, 2] })"},
      {fmt::format("{}", core::debug(std::vector<Ended>{{Team::Red}})), "[Ended { winner: Some(Red) }]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Debug, FormatSpecsAreChecked) {
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:>5}"), core::debug(1)), fmt::format_error);
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:>5}"), core::display(1.0f)), fmt::format_error);
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:.}"), core::display(1.0f)), fmt::format_error);
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:.2f}"), core::display(1.0f)), fmt::format_error);
}

}  // namespace
