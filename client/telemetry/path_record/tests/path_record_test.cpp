// Path recording: ids, the one-second cadence after a stall, what a sample carries, and the button,
// the caption and the match's start and end in a running app.
#include <gtest/gtest.h>

#include <memory>

#include "client/telemetry/path_record/plugin.hpp"
#include "client/telemetry/path_record/recording.hpp"
#include "client/telemetry/path_record/systems.hpp"
#include "client/testing/flow_app.hpp"
#include "core/json.hpp"
#include "engine/ecs/hierarchy.hpp"

namespace brindlemar::client::path_record {
namespace {

using namespace engine;
using namespace std::chrono_literals;
namespace eui = engine::ui;
using test_support::FlowApp;
using test_support::FlowOptions;
using test_support::LogCapture;

// Owns a copy of the kind, since the view passed to send need not outlive the call.
struct Sent {
  std::string kind;
  core::json::Value fields;
};

// Telemetry that keeps what it is given, with a wall clock that ticks one nanosecond a call.
struct Capture {
  // Shared, because the telemetry functions are copied into the app while the test goes on reading
  // the same list.
  std::shared_ptr<std::vector<Sent>> sent = std::make_shared<std::vector<Sent>>();
  // A fixed start makes the ids predictable: the first recording is rec-abc0, the second rec-abc1.
  std::shared_ptr<std::int64_t> wall = std::make_shared<std::int64_t>(0xabc0);
  PathTelemetry telemetry(bool active = true) const {
    // Events are kept even when active is false; that flag changes only what the start line in the
    // log says.
    return {[s = sent](std::string_view kind, core::json::Value fields) { s->push_back({std::string(kind), std::move(fields)}); },
            [active] { return active; },
            [w = wall] { return std::chrono::system_clock::time_point(std::chrono::nanoseconds((*w)++)); }};
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const Sent& s : *sent) out.push_back(s.kind);
    return out;
  }
};

// The written text lists members in name order, not in the order they were set, and the expected
// strings below follow that.
std::string json(const core::json::Value& v) { return core::json::write(v); }

TEST(PathRecord, IdsAreTheWallClockInHexAndZeroBeforeTheEpoch) {
  using Clock = std::chrono::system_clock;
  // A value of full width, to show that no digits are lost.
  EXPECT_EQ(recording_id_at(Clock::time_point(std::chrono::nanoseconds(0x18f3a2b4c5d6e7f8))), "rec-18f3a2b4c5d6e7f8");
  EXPECT_EQ(recording_id_at(Clock::time_point(std::chrono::nanoseconds(10))), "rec-a");
  EXPECT_EQ(recording_id_at(Clock::time_point(std::chrono::nanoseconds(0))), "rec-0");
  EXPECT_EQ(recording_id_at(Clock::time_point(-5s)), "rec-0");
}

TEST(PathRecord, OneSamplePerSecondAndAfterAStallOneThenOnePerSecondFromThere) {
  Capture c;
  PathRecording rec;
  EXPECT_FALSE(rec.sample_due(0s)) << "idle";
  rec.start(200ms, c.telemetry());
  struct Step {
    std::chrono::milliseconds now;
    bool due;
  };
  // 2300 is late by less than a second, so the next is due at 3200 and 3100 is too early. 6300 is
  // over a second past that, so the cadence restarts and 7300 is the next one due, not 6400.
  const Step steps[] = {{200ms, true},  {700ms, false}, {1199ms, false}, {1200ms, true}, {2300ms, true},
                        {3100ms, false}, {6300ms, true}, {6400ms, false}, {7299ms, false}, {7300ms, true}};
  for (const Step& s : steps) EXPECT_EQ(rec.sample_due(s.now), s.due) << s.now.count();
}

TEST(PathRecord, ASampleCarriesTheCellOnlyOnTheGrid) {
  std::vector<std::string_view> rows(4, "....");
  // Four by four tiles of 2 units from (-10, 20): x runs from -10 up to but not including -2, z
  // from 20 up to 28.
  const sim::TileGrid grid = sim::TileGrid::from_rows(rows, -10.0f, 20.0f);
  struct Case {
    engine::Vec3 at;
    const sim::TileGrid* grid;
    std::string cells;  // the tail of the JSON, after "z"
  };
  // The offsets sit on tile edges: 3.9 halves to 1.95 and gives column 1, 7.9 gives column 3, and
  // 8.0 gives 4, which is off the grid.
  const Case cases[] = {
      {{-10.0f + 3.9f, 0, 20.0f}, &grid, R"("cell_x":1,"cell_z":0,)"},  // column 1
      {{-10.0f + 7.9f, 0, 27.9f}, &grid, R"("cell_x":3,"cell_z":3,)"},
      {{-10.0f + 8.0f, 0, 21.0f}, &grid, ""},  // one past the last column
      {{-10.1f, 0, 21.0f}, &grid, ""},
      {{0, 0, 0}, nullptr, ""},
  };
  for (const Case& c : cases) {
    PathSample s{.map = "VadarovoTemple", .position = c.at, .team = sim::Team::Blue, .grid = c.grid};
    const std::string text = json(sample_fields("rec-1", 4, s));
    EXPECT_EQ(text.find("cell"), c.cells.empty() ? std::string::npos : text.find("cell")) << text;
    if (!c.cells.empty()) {
      EXPECT_NE(text.find(c.cells), std::string::npos) << text;
    }
  }
  // NaN and infinity have no JSON form and are written as null, so an odd position does not spoil
  // the event.
  PathSample odd{.position = {std::nanf(""), 1.5f, 0.0f}, .yaw = INFINITY, .life = "ghost"};
  EXPECT_EQ(json(sample_fields("rec-2", 0, odd)),
            R"({"life":"ghost","map":"","match_elapsed_s":0.0,"pitch":0.0,"recording_id":"rec-2","sample_index":0,)"
            R"("team":"","x":null,"y":1.5,"yaw":null,"z":0.0})");
  // Exactly zero already counts as run out.
  const float remaining[] = {2.0f, 0.0f, -0.5f};
  EXPECT_EQ(life_of(nullptr), "alive");
  EXPECT_EQ(life_of(&remaining[0]), "dead");
  EXPECT_EQ(life_of(&remaining[1]), "ghost");
  EXPECT_EQ(life_of(&remaining[2]), "ghost");
}

// An app with one local player, one record button and a captured sender. Frames last 250 ms, so
// four of them make the second between samples.
struct Recorded {
  Capture capture;
  FlowApp app{FlowOptions{.first = AppState::Menu, .frame_ns = 250'000'000}};
  ecs::Entity button;
  ecs::Entity caption;

  explicit Recorded(bool from_env, bool telemetry_active = true) {
    // Has to be inserted before the plugin is added, which then keeps it instead of the
    // process-wide sender.
    app.app().insert_resource(capture.telemetry(telemetry_active));
    app.app().init_resource<LookState>();
    sim::MapDef map;
    map.id = sim::MapId::VezuviroKeep;
    std::vector<std::string_view> rows(4, "....");
    map.grid = sim::TileGrid::from_rows(rows, 0.0f, 0.0f);
    app.app().insert_resource(std::move(map));
    app.add(PathRecordPlugin{.record_path = from_env});
    // With the grid's origin at zero, x 3 and z 5 halve to 1.5 and 2.5, hence cell 1, 2 in the
    // samples.
    app.w().spawn(LocalPlayer{}, sim::Team::Red, scene::GlobalTransform::from(scene::Transform::from_xyz(3, 1, 5)));
    button = app.w().spawn(eui::Interaction::None, ui::UiAction::of(ui::UiAction::Kind::RecordPath));
    caption = app.w().spawn(eui::Text{"Record Path"});
    app.w().add_child(button, caption);
  }
  // The single frame applies the new state and also runs its first update, so with the knob set
  // both the start event and the first sample are out on return.
  void enter() {
    app.w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
    app.frame();
  }
  void leave() {
    app.w().resource_mut<app::NextState<AppState>>()->set(AppState::Menu);
    app.frame();
  }
  // Pressed for one frame only, then set back to None so that the next press is a change again.
  void press() {
    *app.w().get_mut<eui::Interaction>(button) = eui::Interaction::Pressed;
    app.frame();
    *app.w().get_mut<eui::Interaction>(button) = eui::Interaction::None;
  }
  std::string text() { return app.w().get<eui::Text>(caption)->value; }
  std::vector<Sent>& sent() { return *capture.sent; }
};

TEST(PathRecord, TwoPressesSendAStartTheSamplesAndAStopCountingThem) {
  LogCapture log;
  Recorded r(false);
  r.enter();
  r.app.frame(3);
  EXPECT_TRUE(r.sent().empty());
  r.press();
  // The first sample goes out in the same frame as the start.
  ASSERT_EQ(r.capture.kinds(), (std::vector<std::string>{"path_record_start", "path_sample"}));
  EXPECT_EQ(r.text(), "Stop Record");
  EXPECT_EQ(json(r.sent()[0].fields), R"({"recording_id":"rec-abc0"})");
  EXPECT_EQ(json(r.sent()[1].fields),
            R"({"cell_x":1,"cell_z":2,"life":"alive","map":"VezuviroKeep","match_elapsed_s":0.0,"pitch":0.0,)"
            R"("recording_id":"rec-abc0","sample_index":0,"team":"Red","x":3.0,"y":1.0,"yaw":0.0,"z":5.0})");
  EXPECT_EQ(test_support::logged(log, "info", "path record"),
            std::vector<std::string>{"path record: started rec-abc0 (telemetry on)"});
  // Eight frames bring the samples with index 1 and 2. The press comes a frame later, at 2.25 s,
  // before a fourth is due, which makes five events with the start and the stop.
  r.app.frame(8);  // two more seconds
  r.press();
  ASSERT_EQ(r.sent().size(), 5u);
  EXPECT_EQ(r.sent()[3].fields.find("sample_index")->as_u64(), 2u);
  EXPECT_EQ(r.sent()[4].kind, "path_record_stop");
  EXPECT_EQ(json(r.sent()[4].fields), R"({"recording_id":"rec-abc0","samples":3})");
  EXPECT_EQ(r.text(), "Record Path");
  r.app.frame(8);
  // Leaving the match while idle must not send a second stop.
  r.leave();
  EXPECT_EQ(r.sent().size(), 5u) << "nothing more once stopped";
}

TEST(PathRecord, TheKnobRecordsEveryMatchFromItsStartToItsEnd) {
  LogCapture log;
  Recorded r(true, false);
  r.app.frame(2);
  EXPECT_TRUE(r.sent().empty()) << "not in the menus";
  r.enter();
  // Only 750 ms pass here, so the recording holds the sample sent on entering and no other.
  r.app.frame(3);
  r.leave();
  ASSERT_FALSE(r.sent().empty());
  EXPECT_EQ(r.sent().front().kind, "path_record_start");
  EXPECT_EQ(r.sent().back().kind, "path_record_stop");
  const auto first = json(r.sent().back().fields);
  r.enter();
  r.app.frame();
  r.leave();
  // The captured wall clock has moved on by one, so the second match cannot reuse the first id.
  EXPECT_EQ(json(r.sent().back().fields).find("rec-abc0"), std::string::npos) << "a fresh id: " << first;
  EXPECT_EQ(test_support::logged(log, "info", "path record").front(),
            "path record: started rec-abc0 (telemetry off: nothing is sent)");
  // Without the one local player a due sample is skipped, and the count does not move.
  r.enter();
  // Taken after entering, so the start and the first sample are already counted.
  const auto before = r.sent().size();
  r.app.w().despawn(*ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(r.app.w()).single());
  // Two samples fall due in these two seconds and both are skipped, leaving the stop as the one
  // further event.
  r.app.frame(8);
  r.leave();
  EXPECT_EQ(r.sent().size(), before + 1);
  EXPECT_EQ(r.sent().back().fields.find("samples")->as_u64(), 1u) << "the one sent on entering";
}

TEST(PathRecord, ARespawnTimerThatRanOutButIsStillThereReadsGhost) {
  Recorded r(true);
  const auto me = *ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(r.app.w()).single();
  // The timer is at zero but the component is still attached, which tells a ghost from a living
  // player.
  r.app.w().insert(me, sim::Respawning{0.0f});
  r.enter();
  ASSERT_EQ(r.sent().size(), 2u);
  EXPECT_EQ(*r.sent()[1].fields.find("life")->as_string(), "ghost");
}

TEST(PathRecord, EndingTheProgramInAMatchClosesTheRecording) {
  Recorded r(true);
  r.enter();
  // No state change is requested, so the exit hook of the match does not run and the stop has to
  // come from the exit message.
  r.app.w().write_message(app::AppExit::success());
  r.app.frame();
  ASSERT_TRUE(r.app.app().exit_requested());
  EXPECT_EQ(r.sent().back().kind, "path_record_stop");
  // The closing frame comes 250 ms after the first sample, too soon for a second one.
  EXPECT_EQ(r.capture.kinds().size(), 3u) << "start, one sample, stop";
}

}  // namespace
}  // namespace brindlemar::client::path_record
