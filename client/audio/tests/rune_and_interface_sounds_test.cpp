// Rune sounds with their review receipts; button, lobby cue and lobby music sounds.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "client/audio/interface_sounds.hpp"
#include "client/audio/rune_sounds.hpp"
#include "client/audio/tests/audio_world.hpp"
#include "engine/ui/interaction.hpp"

namespace brindlemar::client {
namespace {

using namespace audio_fixture;
using engine::Vec3;
using ::testing::ElementsAre;
using ::testing::IsEmpty;


// The other fields keep their defaults, so a trigger made here carries just the spell reference
// and the place.
sim::RuneTriggered fired(std::uint16_t reference, Vec3 at) {
  sim::RuneTriggered t;
  t.reference_spell = reference;
  t.position = at;
  return t;
}

// Rune sounds stay on their entity until they end, so they are counted rather than collected.
std::size_t rune_sounds_playing(AudioWorld& world) {
  return engine::ecs::query<const audio::RuneSound&>(world.w()).count();
}

TEST(RuneSounds, AuthoredClipsWithinTwentyUnits) {
  AudioWorld world;
  struct Case {
    Vec3 at;
    bool heard;
  };
  // The third place is 15 across and 15 up, about 21.2 away in a straight line. It is silent, so
  // height counts here, unlike for bounces and screams.
  for (const Case& c : {Case{Vec3(19, 0, 0), true}, Case{Vec3(21, 0, 0), false}, Case{Vec3(15, 15, 0), false}}) {
    world.send(fired(7, c.at));
    world.step();
    EXPECT_EQ(rune_sounds_playing(world), c.heard ? 1u : 0u) << c.at.x << "," << c.at.y;
    // step() leaves rune sounds alone, so they are removed here to keep one case out of the next
    // one's count.
    for (auto [e, sound] : engine::ecs::query<engine::ecs::Entity, const audio::RuneSound&>(world.w()))
      world.w().despawn(e);
  }
  world.send(sim::RuneTriggered{});  // no rune spell id
  world.step();
  EXPECT_EQ(rune_sounds_playing(world), 0u);
}

TEST(RuneSounds, TheReviewSeesQueuedThenStartedAndMissingAuthoredClips) {
  AudioWorld world;
  // The review is an optional resource, and receipts are kept only where a test inserts it.
  world.w().insert_resource(audio::RuneAudioReview{});
  world.send(fired(7, Vec3(3, 0, 0)));
  world.step();
  // This refers to the resource itself, so the checks after later frames see the receipts those
  // frames add.
  const auto& review = world.w().resource<audio::RuneAudioReview>();
  ASSERT_EQ(review.queued.size(), 1u);
  EXPECT_EQ(review.queued[0].reference_spell, 7);
  EXPECT_EQ(review.queued[0].clip, "rune_burn");
  EXPECT_EQ(review.queued[0].resolved_path, "dev://audio/rune_burn.wav");
  EXPECT_FLOAT_EQ(review.queued[0].volume, 0.35f);
  // The trigger came from the local rules, which give it no network event id.
  EXPECT_FALSE(review.queued[0].network_event_id);
  EXPECT_THAT(review.started, IsEmpty()) << "the sink is made after the rune systems ran";
  world.step();
  // The receipt travels on the sound's entity and is recorded when its sink appears, one frame
  // after queueing, with every field unchanged.
  EXPECT_EQ(review.started, review.queued);
  EXPECT_THAT(review.problems, IsEmpty());

  // "rune_bare" has no file of its own: the generic hit clip it resolved to does not count.
  world.send(fired(8, Vec3(3, 0, 0)));
  world.step();
  // The one receipt is still that of rune 7; rune 8 was reported as a problem instead of being
  // queued.
  EXPECT_EQ(review.queued.size(), 1u);
  EXPECT_THAT(review.problems, ElementsAre("Rune 8 authored clip rune_bare is missing; no generic fallback"));
}

TEST(RuneSounds, OnlineTheServersCueIsHeardOnce) {
  AudioWorld world;
  world.w().insert_resource(audio::RuneAudioReview{});
  // An entity with both components is what the rune system takes for a live link, so from here on
  // server cues count and local triggers do not.
  world.w().spawn(engine::netcode::ClientMarker{}, engine::netcode::Connected{});
  world.send(fired(7, Vec3(3, 0, 0)));
  world.send(net::RuneTriggerCue{.id = 41, .spell = 7, .position = Vec3(3, 0, 0)});
  world.step();
  const auto& review = world.w().resource<audio::RuneAudioReview>();
  // The same firing arrives as a local message and as a cue. Counting both would queue two
  // receipts, and the id 41 shows that the cue was the one taken.
  ASSERT_EQ(review.queued.size(), 1u);
  EXPECT_EQ(review.queued[0].network_event_id, std::optional<std::uint64_t>(41));
}

TEST(ButtonSounds, HoversOnlyWhenTheCursorMoved) {
  AudioWorld world;
  const auto button = world.w().spawn(engine::ui::Button{}, engine::ui::Interaction::None);
  // Lets the button be seen at rest first, so that what follows is a change of its state.
  world.step();
  world.w().get_mut<engine::ui::Interaction>(button).set_if_neq(engine::ui::Interaction::Hovered);
  EXPECT_THAT(world.step(), IsEmpty()) << "the menu moved under a resting cursor";
  // Back to rest, since a button that is already hovered would not change again and the next hover
  // would go unnoticed.
  world.w().get_mut<engine::ui::Interaction>(button).set_if_neq(engine::ui::Interaction::None);
  world.step();
  // Sent in the same frame as the hover, which is what tells a moved cursor from a moved menu.
  world.send(engine::window::CursorMoved{});
  world.w().get_mut<engine::ui::Interaction>(button).set_if_neq(engine::ui::Interaction::Hovered);
  EXPECT_THAT(world.step(), ElementsAre(Sound("low_volume_menu_click", 0.4f)));
  // A press sounds without a cursor message of its own.
  world.w().get_mut<engine::ui::Interaction>(button).set_if_neq(engine::ui::Interaction::Pressed);
  EXPECT_THAT(world.step(), ElementsAre(Sound("menu_click", 0.8f)));
  // The four kinds are heard in the order they were sent, each with its own clip at the same
  // volume.
  for (std::uint8_t kind : {0, 1, 2, 3}) world.send(LobbyCue{kind});
  EXPECT_THAT(world.step(), ElementsAre(Sound("livegiving_success", 0.6f), Sound("low_volume_menu_click", 0.6f),
                                        Sound("menu_click", 0.6f), Sound("prayer", 0.6f)));
}

TEST(LobbyMusic, CarriesOnBetweenLobbyAndLoadingAndRestartsAfterResults) {
  struct Case {
    std::vector<std::uint8_t> screens;
    std::vector<std::string> music_after_each;  // clip of the music entity, "" for none
    std::size_t started;
  };
  // Screens 1 and 2 share one music entity, screen 3 has its own, and screen 0 has none. Going 1,
  // 3, 1 therefore makes three: lobby, results, and lobby anew.
  const Case cases[] = {
      {{1, 2, 1, 2}, {"lobby_music", "lobby_music", "lobby_music", "lobby_music"}, 1},
      {{1, 3, 1}, {"lobby_music", "results_music", "lobby_music"}, 3},
      {{3, 0}, {"results_music", ""}, 1},
  };
  for (const Case& c : cases) {
    AudioWorld world;
    // Entities are collected, not clips: the same clip on a new entity is music that began again,
    // while the same entity means it carried on.
    std::set<engine::ecs::Entity> started;
    for (std::size_t i = 0; i < c.screens.size(); ++i) {
      world.w().insert_resource(LobbyScreen{c.screens[i]});
      world.app().update();
      std::string clip;
      for (auto [e, player] :
           engine::ecs::query<engine::ecs::Entity, const engine::audio::AudioPlayer&, engine::ecs::With<audio::LobbyMusic>>(
               world.w())) {
        clip = world.clip_name(player.source);
        started.insert(e);
      }
      EXPECT_EQ(clip, c.music_after_each[i]) << "screen " << int(c.screens[i]) << " at " << i;
    }
    EXPECT_EQ(started.size(), c.started);
  }
}

}  // namespace
}  // namespace brindlemar::client
