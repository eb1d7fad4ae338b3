// The support-spell check: its settings, which spells it steps through, its timeline and its file
// names, and the events log's lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "client/dev/harness/support_check/check.hpp"
#include "engine/asset/tests/test_dir.hpp"

namespace brindlemar::client::support_check {
namespace {

using engine::asset::test_support::TempDir;

// A null mode means the check is off: read_check succeeds with nothing inside and leaves the
// directory uncreated. With a mode set, it creates the directory itself, and the match on "bot" is
// exact, so "Bot", "1" and even an empty string give the player mode.
TEST(SupportCheckSettings, BotModeOnlyForBotAndAFreshAbsoluteDirectory) {
  TempDir root;
  const std::string fresh = (root.path() / "evidence").string();
  EXPECT_FALSE(*read_check(nullptr, fresh.c_str()));
  EXPECT_FALSE(std::filesystem::exists(fresh));
  struct Case {
    const char* mode;
    bool bot;
  };
  int n = 0;
  // Each case gets its own directory, "evidence0", "evidence1" and so on, because read_check
  // refuses one that already exists.
  for (const Case& c : {Case{"bot", true}, Case{"Bot", false}, Case{"1", false}, Case{"", false}}) {
    const std::string dir = fresh + std::to_string(n++);
    auto check = read_check(c.mode, dir.c_str());
    ASSERT_TRUE(check && *check) << c.mode;
    EXPECT_EQ((*check)->bot, c.bot) << c.mode;
    EXPECT_EQ((*check)->dir, dir);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    ASSERT_EQ((*check)->pending_shots.size(), 1u);
    EXPECT_EQ((*check)->pending_shots[0].label, "baseline");
  }
  EXPECT_EQ(read_check("player", nullptr).error().message, "BRINDLEMAR_SUPPORT_CHECK_DIR");
  EXPECT_EQ(read_check("player", "").error().message, "absolute support check directory");
  EXPECT_EQ(read_check("player", "relative/dir").error().message, "absolute support check directory");
  // The temporary root is already there, so it serves as the used directory; the cause must carry
  // the file system's reason.
  const auto existing = read_check("player", root.path().c_str());
  EXPECT_EQ(existing.error().message, "fresh support check directory");
  ASSERT_EQ(existing.error().causes.size(), 1u);
  EXPECT_NE(existing.error().causes[0].find("exists"), std::string::npos) << existing.error().causes[0];
}

TEST(SupportCheckSteps, AvailableBuffsTransfersAndHealIUpToLevel25InListOrder) {
  data::ClassDef healer;
  const auto spell = [](std::string id, data::SpellKind kind, std::uint8_t level) {
    data::SpellDef s;
    s.id = std::move(id);
    s.kind = kind;
    s.unlock_level = level;
    // The same negative damage on each spell leaves id, kind and level as the only differences the
    // choice can rest on.
    s.damage = -10.0f;
    return s;
  };
  // The bound is inclusive: "share" at 25 stays and "late" at 26 goes. A step's number is the
  // spell's index in this list, counting the skipped ones, so "share" is 4 and not 1.
  healer.spells = {spell("bolt", data::SpellKind::Projectile, 1), spell("heal_i", data::SpellKind::Heal, 1),
                   spell("ward", data::SpellKind::AllyBuff, 5), spell("heal_ii", data::SpellKind::Heal, 9),
                   spell("share", data::SpellKind::Transfer, 25), spell("late", data::SpellKind::AllyBuff, 26)};
  // "ward" carries no effect, so it cannot be cast; "heal_ii" heals but is not "heal_i".
  EXPECT_EQ(support_steps(&healer), (std::vector<Step>{{1, "heal_i"}, {4, "share"}}));
  EXPECT_TRUE(support_steps(nullptr).empty());
}

TEST(SupportCheckTimeline, ThreeStepsCastAt6Point4_10Point9_15Point4AndTimeOutAt8Plus4Point5k) {
  // t is seconds after arrangement; r = t - 4.
  const double casts[] = {6.4, 10.9, 15.4};
  // cast_due takes time since the lead, hence the subtraction, while step_judged takes t itself.
  // Step 1 is due at 6.4 + 4.5 = 10.9 and times out at 8.0 + 4.5 = 12.5.
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_TRUE(cast_due(casts[k] - kStepLead, k)) << k;
    EXPECT_FALSE(cast_due(casts[k] - 0.01 - kStepLead, k)) << k;
    const double timeout = 8.0 + 4.5 * static_cast<double>(k);
    EXPECT_FALSE(step_judged(std::nullopt, timeout - 0.01, k));
    EXPECT_TRUE(step_judged(std::nullopt, timeout, k)) << "a refused cast is judged at its time-out";
    // A landing is judged half a second after it happens, without waiting for the time-out: for
    // step 0, landed at 6.5, judged at 7.0 and not at 6.99.
    EXPECT_FALSE(step_judged(casts[k] + 0.1, casts[k] + 0.59, k));
    EXPECT_TRUE(step_judged(casts[k] + 0.1, casts[k] + 0.6, k));
  }
  EXPECT_EQ(step_shot_name(0, "heal_i"), "00-heal_i.png");
  EXPECT_EQ(step_shot_name(12, "ward"), "12-ward.png");
  EXPECT_EQ(bot_shot_name(0, "baseline"), "bot-00-baseline.png");
  EXPECT_EQ(bot_shot_name(1, "heal_i"), "bot-01-heal_i.png");
  EXPECT_EQ(kBotShotLimit, 8u);
}

TEST(SupportCheckRecord, AppendsCompactLinesInKeyOrderAndLosesLinesItCannotWrite) {
  TempDir dir;
  Check::record(dir.path(), core::json::Object{{"t", 1.5}, {"event", "cast-failed"}, {"caster", "local"}});
  // JSON has no NaN, so the value must turn into null to keep the line readable.
  Check::record(dir.path(), core::json::Object{{"t", std::nan("")}, {"event", "x"}});
  std::ifstream in(dir.path() / "events.jsonl");
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(first, R"({"caster":"local","event":"cast-failed","t":1.5})");
  EXPECT_EQ(second, R"({"event":"x","t":null})");
  Check::record(dir.path() / "missing", core::json::Object{{"event", "lost"}});  // no throw, no file
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace brindlemar::client::support_check
