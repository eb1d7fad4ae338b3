// The clip table against a developer tree, and the loader's refusals.
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <mutex>

#include "client/audio/tests/audio_app.hpp"
#include "client/audio/audio_loader/validated_loader.hpp"

namespace brindlemar::client {
namespace {

using namespace audio_fixture;
using audio::AudioAssets;
using engine::audio::AudioPlayer;

// Where each warning about a developer-tree clip was written, as "file:line".
class ClipWarningSites final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> sites() {
    // The base sink holds this same mutex while it calls sink_it_, so the copy cannot meet a
    // warning being added from another thread.
    std::lock_guard lock(mutex_);
    return sites_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& m) override {
    // The filter goes by level and path, not by wording, so a warning about the same clip from any
    // other layer is collected too.
    if (m.level != spdlog::level::warn || std::string_view(m.payload.data(), m.payload.size()).find("dev://audio/") ==
                                              std::string_view::npos)
      return;
    // A message logged without a source location carries a null filename, which must not reach the
    // formatter.
    sites_.push_back(fmt::format("{}:{}", m.source.filename ? m.source.filename : "", m.source.line));
  }
  void flush_() override {}

 private:
  std::vector<std::string> sites_;
};

TEST(ClipTable, FallbacksAreFollowedOnceAndTheSummaryNamesThem) {
  DevTree tree;
  // The only file is one that male_death1 reaches in a single step. What female_death1 falls back
  // to has no file of its own, so that name stays unresolved.
  tree.write("death.wav", tone());
  // The capture has to exist before audio_app, since the summary line is logged while the app is
  // built.
  test_support::LogCapture log;
  auto app = audio_app(&tree);
  const auto& assets = app->world().resource<AudioAssets>();

  EXPECT_TRUE(assets.get("male_death1"));
  // The path names the file that was really found, not the clip that was asked for.
  EXPECT_EQ(assets.paths.at("male_death1"), "dev://audio/death.wav");
  // A clip found through its fallback is resolved but not authored; rune sounds depend on that
  // difference.
  EXPECT_FALSE(assets.authored.contains("male_death1"));
  EXPECT_FALSE(assets.get("female_death1")) << "a fallback's own fallback is not followed";
  EXPECT_FALSE(assets.paths.contains("female_death1"));

  const auto lines = test_support::logged(log, "info", "audio:");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("audio: 1/16 clips resolved (via dev fallback: male_death1; missing, will stay "
                                   "silent: damage_taken, female_death1,"))
      << lines[0];
}

TEST(ClipTable, OggBeforeWavAndTheFirstRowOfANameDecides) {
  DevTree tree;
  tree.write("prayer.wav", tone());
  tree.write("prayer.ogg", tone(::audio_test::Container::OggVorbis));
  tree.write("bias_success.wav", tone());
  data::GameContent content;
  // "prayer" is already a fixed row of the table, so this spell adds a second row of the same name
  // with another fallback.
  content.classes.push_back({.kind = sim::ClassKind::Healer,
                             .spells = {sounding_spell("prayer", std::nullopt, std::nullopt),
                                        sounding_spell(std::nullopt, std::nullopt, "missing_bounce")}});
  const auto table = audio::clip_table(content);
  // 16 fixed rows plus one for each spell sound that is set: "prayer" at index 16 and
  // "missing_bounce" at 17. Unset sounds add no row, and duplicates are kept.
  ASSERT_EQ(table.size(), 18u);
  EXPECT_EQ(table[16], (audio::ClipEntry{"prayer", "cast_firebolt"}));

  auto app = audio_app(&tree, content);
  const auto& assets = app->world().resource<AudioAssets>();
  // Both files exist under the one name, so this shows which extension is tried first.
  EXPECT_EQ(assets.paths.at("prayer"), "dev://audio/prayer.ogg");
  EXPECT_FALSE(assets.get("missing_bounce"));
  // "prayer" missing would still have fallen back to bias_success, not cast_firebolt.
  DevTree only_fallback;
  only_fallback.write("bias_success.wav", tone());
  auto other = audio_app(&only_fallback, content);
  EXPECT_EQ(other->world().resource<AudioAssets>().paths.at("prayer"), "dev://audio/bias_success.wav");
}

TEST(ClipTable, SpellClipFallsBackToTheGivenName) {
  DevTree tree;
  tree.write("cast_firebolt.wav", tone());
  auto app = audio_app(&tree);
  const auto& assets = app->world().resource<AudioAssets>();
  const auto generic = assets.get("cast_firebolt");
  ASSERT_TRUE(generic);
  // "cast_ice" has no row in the table at all, and a spell without a sound name takes the same way
  // to the second argument.
  EXPECT_EQ(assets.spell_clip(std::string("cast_ice"), "cast_firebolt"), generic);
  EXPECT_EQ(assets.spell_clip(std::nullopt, "cast_firebolt"), generic);
  // When the given name is unresolved as well the result is empty; no further clip is tried.
  EXPECT_FALSE(assets.spell_clip(std::string("cast_ice"), "impact_hit"));
}

TEST(ClipTable, EveryClipFoundIsOneLine) {
  DevTree tree;
  // Empty content leaves just the 16 fixed rows, and each gets a file under its own name, so no
  // fallback is needed and the summary takes its short form.
  for (const auto& entry : audio::clip_table({})) tree.write(entry.name + ".wav", tone());
  test_support::LogCapture log;
  auto app = audio_app(&tree);
  EXPECT_EQ(test_support::logged(log, "info", "audio:"),
            std::vector<std::string>{"audio: all 16 clips found in dev-assets/audio"});
}

TEST(ClipTable, WithoutATreeEverythingIsSilent) {
  test_support::LogCapture log;
  // A null tree leaves DevAssets empty. The clip map then stays empty, but the summary is still
  // logged once.
  auto app = audio_app(nullptr);
  EXPECT_TRUE(app->world().resource<AudioAssets>().clips.empty());
  const auto lines = test_support::logged(log, "info", "audio:");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("audio: 0/16 clips resolved (via dev fallback: none; missing")) << lines[0];
}

// Bytes decide the format; files no decoder opens are refused, and their players vanish unplayed.
TEST(ValidatedLoader, RefusedFilesWarnAndTheirPlayersVanish) {
  // The search below starts at byte 12, behind the RIFF tag, the size and the WAVE tag, where the
  // chunks begin.
  auto no_fmt = tone();
  // Rename the "fmt " chunk so the WAV has none.
  for (std::size_t i = 12; i + 4 <= no_fmt.size(); ++i)
    if (std::memcmp(&no_fmt[i], "fmt ", 4) == 0) {
      // Four bytes replace four, so every chunk size and offset still holds and only the format
      // chunk is gone.
      std::memcpy(&no_fmt[i], "junk", 4);
      break;
    }
  auto not_vorbis = tone(::audio_test::Container::OggVorbis);
  for (std::size_t i = 0; i + 6 <= not_vorbis.size(); ++i)
    if (std::memcmp(&not_vorbis[i], "vorbis", 6) == 0) {
      // Only the first match is changed. It lies in the identification header, by which a decoder
      // recognises a Vorbis stream.
      std::memcpy(&not_vorbis[i], "Vxrbis", 6);
      break;
    }
  // The file name up to its dot is the clip name, and `loads` decides both whether a warning is
  // expected and whether the player survives.
  struct Case {
    const char* file;
    engine::audio::Bytes bytes;
    bool loads;
  };
  const Case cases[] = {
      {"victory.ogg", tone(), true},  // WAV bytes under an ogg name
      {"defeat.wav", {}, false},
      {"prayer.wav", no_fmt, false},
      {"no_cast.ogg", not_vorbis, false},
  };
  DevTree tree;
  for (const Case& c : cases) tree.write(c.file, c.bytes);
  const auto sites = std::make_shared<ClipWarningSites>();
  test_support::LogCapture log(sites);
  auto app = audio_app(&tree);
  const auto& assets = app->world().resource<AudioAssets>();
  std::vector<engine::ecs::Entity> players;
  for (const Case& c : cases) {
    const std::string name = std::string(c.file).substr(0, std::string(c.file).find('.'));
    ASSERT_TRUE(assets.get(name)) << name << " counts as resolved before it loads";
    // The players are spawned before their files are loaded, so each one is waiting when its clip
    // is accepted or refused.
    players.push_back(app->world().spawn(AudioPlayer{*assets.get(name)}, audio::one_shot(1.0f)));
  }
  settle(*app);
  // The loads are applied in the frame settle runs; a second frame lets systems that ran earlier
  // in that one act on the result.
  app->update();
  const auto warned = test_support::logged(log, "warning", "audio clip ");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const bool warned_here = std::ranges::any_of(warned, [&](const std::string& w) {
      return w.find(std::string("dev://audio/") + cases[i].file) != std::string::npos;
    });
    // Checked in both directions: a refused file must be named in a warning, and a file that loads
    // must not be.
    EXPECT_EQ(warned_here, !cases[i].loads) << cases[i].file;
    EXPECT_EQ(app->world().exists(players[i]), cases[i].loads) << cases[i].file;
  }
  for (const std::string& w : warned) EXPECT_NE(w.find(" skipped: not decodable ("), std::string::npos) << w;
  // One warning per refused file, the loader's own, from where it is written: a layer forwarding
  // warnings sends one event per fault.
  const auto where = sites->sites();
  // `warned` counts lines that begin with the loader's wording, while `where` counts every warning
  // naming a clip of the tree. A second report of one fault in other words would make `where`
  // longer.
  EXPECT_EQ(where.size(), warned.size());
  // The line number after the colon is left open, so edits to the loader do not break the test.
  for (const std::string& site : where)
    EXPECT_TRUE(site.starts_with("client/audio/audio_loader/validated_loader.cpp:")) << site;
}

TEST(ValidatedLoader, APlayerWaitsForItsClip) {
  DevTree tree;
  tree.write("victory.wav", tone());
  auto app = audio_app(&tree);
  const auto clip = *app->world().resource<AudioAssets>().get("victory");
  // A looping player does not end by itself, so if it is gone below, that was not because its clip
  // had finished.
  const auto player = app->world().spawn(AudioPlayer{clip}, audio::looping(1.0f));
  settle(*app);
  app->update();
  EXPECT_TRUE(app->world().exists(player));
  EXPECT_TRUE(app->world().get<engine::audio::AudioSink>(player)) << "started once loaded";
}

}  // namespace
}  // namespace brindlemar::client
