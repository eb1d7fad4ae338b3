// The combat log: kept lines, cut length and fade; the sentences from the local player's side; the
// names players go by.
#include <gtest/gtest.h>

#include "client/hud/chat_log/lines.hpp"
#include "client/hud/chat_log/log.hpp"

namespace brindlemar::client {
namespace {

// Checks the limits on the number of lines and their length, in characters and not in bytes.
TEST(ChatLog, KeepsTheNewestThreeCutToFiftyCharacters) {
  ChatLog log;
  for (const char* t : {"one", "two", "three", "four"}) log.push(t);
  // Of the four lines pushed, "one" was the oldest and has been dropped from the back.
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0].text, "four");
  EXPECT_EQ(log.lines[2].text, "two");
  // An empty text must neither add a line nor push out an old one, so the front is still "four".
  log.push("");
  EXPECT_EQ(log.lines[0].text, "four");
  log.push(std::string(60, 'x'));
  EXPECT_EQ(log.lines[0].text, std::string(50, 'x'));
  // Fifty characters of two bytes each are a hundred bytes, never a split character.
  std::string wide;
  // One two-byte UTF-8 character, repeated sixty times to make 120 bytes; a cut by bytes would
  // keep only 25 of them.
  for (int i = 0; i < 60; ++i) wide += "\xC3\xA9";
  log.push(wide);
  EXPECT_EQ(log.lines[0].text.size(), 100u);
}

TEST(ChatLog, LinesFadeInTheirLastHalfSecondAndGo) {
  EXPECT_FLOAT_EQ(line_alpha(5.0f), 1.0f);
  EXPECT_FLOAT_EQ(line_alpha(0.5f), 1.0f);
  EXPECT_FLOAT_EQ(line_alpha(0.25f), 0.5f);
  // Life can fall below zero in a long frame, and the opacity must not become negative with it.
  EXPECT_FLOAT_EQ(line_alpha(-1.0f), 0.0f);
  ChatLog log;
  log.push("old");
  // "old" is down to 1 second here; the next tick takes it to exactly 0, which is enough to remove
  // it. "new" starts at 5 seconds and keeps 4.
  log.tick(4.0f);
  log.push("new");
  log.tick(1.0f);  // the line pushed this frame ages too
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].text, "new");
  EXPECT_FLOAT_EQ(log.lines[0].life, 4.0f);
}

TEST(ChatLog, KillHitAndNexusSentences) {
  // `none` stands for a player whose name could not be found, so the tables can cover the fallback
  // sentences.
  const Name blue = "Blue Wizard", red = "Red Healer", none;
  struct Kill {
    bool victim_local, killer_local, has_killer;
    Name victim, killer;
    std::optional<std::string> line;
  };
  // The rows follow the order of the branches in kill_line: the local victim, the local killer,
  // then deaths among others. The last one has a named killer but no named victim and gives no
  // line.
  const Kill kills[] = {
      {true, false, false, none, none, "You were killed"},
      {true, false, true, none, red, "You were killed by Red Healer"},
      {false, true, true, blue, none, "You killed Blue Wizard"},
      {false, true, true, none, none, "You receive kill experience"},
      {false, false, false, blue, none, "Blue Wizard died"},
      {false, false, true, blue, red, "Blue Wizard was killed by Red Healer"},
      {false, false, true, none, red, std::nullopt},
  };
  for (const Kill& k : kills) EXPECT_EQ(kill_line(k.victim_local, k.killer_local, k.has_killer, k.victim, k.killer), k.line);

  EXPECT_EQ(hit_line(true, true, none, none), "You hit yourself!");
  EXPECT_EQ(hit_line(true, false, none, blue), "You hit Blue Wizard");
  // Without a target name there is nothing to say, whereas an unnamed caster in the next case
  // still gives "You were hit".
  EXPECT_EQ(hit_line(true, false, none, none), std::nullopt);
  EXPECT_EQ(hit_line(false, true, none, none), "You were hit");
  EXPECT_EQ(hit_line(false, true, red, none), "Red Healer hit you");
  EXPECT_EQ(hit_line(false, false, red, blue), std::nullopt);

  // nexus_line is told through a flag whether the actor is local and does not read the entity in
  // the outcome, so a placeholder will do.
  const auto e = engine::ecs::Entity::PLACEHOLDER;
  using sim::Team;
  struct Roll {
    sim::BiasOutcome o;
    Team node;
    bool local;
    Name actor;
    std::optional<Team> mine;
    std::optional<std::string> line;
  };
  // The outcome's values are actor, node id, amount, bias after the roll, success and hostile. The
  // first two rows share a roll that succeeded with amount 0: the actor reads it as a failure and
  // others are told nothing. The rows with Yellow as the reader's team show that a destroyed Blue
  // nexus is told to outsiders but mere damage is not. The last row has no actor name, so even the
  // owning team gets no line.
  const Roll rolls[] = {
      {{e, 1, 0, 100, true, false}, Team::Blue, true, blue, Team::Blue, "You attempt to restore the nexus and fail."},
      {{e, 1, 0, 100, true, false}, Team::Blue, false, blue, Team::Blue, std::nullopt},
      {{e, 1, 0, 60, false, true}, Team::Blue, true, red, Team::Red, "You attempt to destroy the nexus and fail."},
      {{e, 1, 9, 0, true, true}, Team::Blue, true, red, Team::Red, "You destroy the Blue nexus."},
      {{e, 1, 9, 40, true, true}, Team::Blue, true, red, Team::Red, "You damage the Blue nexus."},
      {{e, 0, 9, 100, true, false}, Team::Red, true, red, Team::Red, "You fully restore the nexus towards Red."},
      {{e, 0, 9, 70, true, false}, Team::Red, true, red, Team::Red, "You restore the Red nexus."},
      {{e, 1, 9, 0, true, true}, Team::Blue, false, red, Team::Yellow, "Red Healer destroys the Blue nexus."},
      {{e, 1, 9, 40, true, true}, Team::Blue, false, red, Team::Yellow, std::nullopt},
      {{e, 1, 9, 40, true, true}, Team::Blue, false, red, Team::Blue, "Red Healer damages the Blue nexus."},
      {{e, 1, 9, 90, true, false}, Team::Blue, false, blue, Team::Blue, "Blue Wizard restores the Blue nexus."},
      {{e, 1, 9, 100, true, false}, Team::Blue, false, blue, Team::Red, "Blue Wizard fully restores a nexus to Blue."},
      {{e, 1, 9, 40, true, true}, Team::Blue, false, none, Team::Blue, std::nullopt},
  };
  for (const Roll& r : rolls) EXPECT_EQ(nexus_line(r.o, r.node, r.local, r.actor, r.mine), r.line);
}

TEST(ChatLog, NamesFromTeamAndClass) {
  data::GameContent content;
  // Only Wizard is in the content, so Healer below stands for a class that is known to the
  // simulation but has no definition to take a name from.
  content.classes.push_back(data::ClassDef{sim::ClassKind::Wizard, "Wizard", 1.0f, {}});
  EXPECT_EQ(display_name(sim::Team::Blue, sim::ClassKind::Wizard, content), "Blue Wizard");
  EXPECT_EQ(display_name(sim::Team::Red, sim::ClassKind::Healer, content), "Red player");
  EXPECT_EQ(display_name(std::nullopt, sim::ClassKind::Wizard, content), "Wizard");
  // With neither a team nor a listed class there is nothing to call the player, and the result is
  // empty instead of a made-up name.
  EXPECT_EQ(display_name(std::nullopt, sim::ClassKind::Healer, content), std::nullopt);
  EXPECT_EQ(display_name(sim::Team::Yellow, std::nullopt, content), "Yellow player");
}

}  // namespace
}  // namespace brindlemar::client
