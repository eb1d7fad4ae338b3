/*
 * Exercises the two ends of a capture: request, which turns a cue and the state of the world into
 * a record plus a Screenshot entity or else a failure text, and note_delivery, which judges the
 * image that comes back. The tables start from a settled ReviewWorld or a good delivery and spoil
 * it case by case, then compare the failure, the stored captures and the events log. Deliveries
 * are built by hand, so no renderer has to run.
 */
#include <gtest/gtest.h>

#include "client/dev/effects/nif_morph_review/capture.hpp"
#include "client/dev/effects/nif_morph_review/tests/fixture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/render_records/components.hpp"

namespace brindlemar::client::nif_morph_review {
namespace {

using namespace engine;
namespace json = core::json;

// The line must hold valid JSON, because the parse result is dereferenced directly.
json::Value line_json(const std::string& line) { return *json::read(line).value; }

std::size_t screenshots(ecs::World& w) { return ecs::query<ecs::Entity, ecs::With<render::Screenshot>>(w).count(); }

std::string event_of(const std::string& line) { return *line_json(line).find("event")->as_string(); }

TEST(NifMorphCapture, EachRefusalSetsItsFailureAndRecord) {
  struct Case {
    const char* name;
    void (*change)(testing::ReviewWorld&);
    const char* phase;
    std::string failure;
    // Empty for a refusal that sets the failure but writes no line to the events log.
    std::optional<std::string> record;
  };
  const std::vector<Case> cases = {
      {"no primary window",
       [](testing::ReviewWorld& t) {
         // The windows are gathered first and despawned afterwards, so the world does not change
         // while the query is still walking it.
         std::vector<ecs::Entity> windows;
         for (auto e : ecs::query<ecs::Entity, ecs::With<window::PrimaryWindow>>(t.w)) windows.push_back(e);
         for (auto e : windows) t.w.despawn(e);
       },
       "live", "review window: no primary window", "capture-viewport-rejected"},
      {"two first-person cameras",
       [](testing::ReviewWorld& t) { t.w.spawn(render::Camera{}, PlayerCamera{}); },
       "live", "review camera: 2 first-person cameras, expected one", "capture-viewport-rejected"},
      {"no scale-factor override",
       [](testing::ReviewWorld& t) {
         // The scale factor still reads 1.0 and the sizes still match after this, so the missing
         // override alone must be enough to refuse the viewport.
         for (auto e : ecs::query<ecs::Entity, ecs::With<window::PrimaryWindow>>(t.w))
           t.w.get_mut<window::Window>(e)->resolution.scale_factor_override.reset();
       },
       "live",
       R"(review viewport not settled at 1280x720: {"base_scale_factor":1.0,"camera_physical_target":[1280,720],)"
       R"("camera_physical_viewport":[0,0,1280,720],"focused":false,"logical":[1280.0,720.0],"physical":[1280,720],)"
       R"("requested_physical":[1280,720],"scale_factor":1.0,"scale_factor_override":null})",
       "capture-viewport-rejected"},
      {"paused live", [](testing::ReviewWorld& t) { t.w.resource<Paused>().value = true; }, "live",
       "live morph capture has a pause overlay", "capture-paused-rejected"},
      {"oblique without a placed pose", [](testing::ReviewWorld& t) { t.review().view = "oblique"; }, "live",
       "oblique camera did not observe actual placed source cue", std::nullopt},
      {"no visible-entity list",
       [](testing::ReviewWorld& t) { t.w.remove<render::VisibleEntities>(t.camera); },
       "live", "capture camera visibility unavailable: the first-person camera has no VisibleEntities", std::nullopt},
  };
  for (const auto& c : cases) {
    testing::ReviewWorld t;
    c.change(t);
    // Here request works on a review that is outside the world; the later tests pass the resource
    // in place, so it has to cope with both.
    Review r = *t.w.remove_resource<Review>();
    // The shapes array is present but empty, so the refusal comes from the changed world and not
    // from the cue.
    request(t.w, r, c.phase, 0.0, json::Object{{"shapes", json::Array{}}});
    EXPECT_EQ(r.failure, c.failure) << c.name;
    EXPECT_TRUE(r.captures.empty()) << c.name;
    EXPECT_EQ(screenshots(t.w), 0u) << c.name;
    t.w.insert_resource(std::move(r));
    const auto lines = t.lines();
    if (c.record) {
      ASSERT_EQ(lines.size(), 1u) << c.name;
      EXPECT_EQ(event_of(lines[0]), *c.record) << c.name;
    } else {
      EXPECT_TRUE(lines.empty()) << c.name;
    }
  }
}

TEST(NifMorphCapture, CueShapesMustBeLiveDrawnMeshes) {
  testing::ReviewWorld t;
  // The three entities separate the two conditions on a shape: drawn has a mesh and a visibility,
  // unseen only the mesh, bare only the visibility.
  const ecs::Entity drawn = t.w.spawn(render::Mesh3d{}, scene::ViewVisibility{true});
  const ecs::Entity unseen = t.w.spawn(render::Mesh3d{});
  const ecs::Entity bare = t.w.spawn(scene::ViewVisibility{});
  const auto cue_of = [](std::vector<json::Value> bits) {
    json::Array shapes;
    for (auto& b : bits) shapes.push_back(json::Object{{"entity_bits", std::move(b)}, {"source_shape", 1}});
    return json::Value(json::Object{{"elapsed_seconds", 0.25}, {"shapes", std::move(shapes)}});
  };
  struct Case {
    const char* name;
    json::Value cue;
    std::optional<std::string> failure;
  };
  // The second cue holds 7 << 32 = 30064771072, whose high half is 7 and low half 0; it must be
  // refused as an ID, not reported as an entity without a mesh.
  const std::vector<Case> cases = {
      {"no shapes key", json::Object{{"elapsed_seconds", 0.25}}, "capture cue lacks shape inventory"},
      {"bits with a zero low half", cue_of({std::uint64_t{7} << 32}), "capture shape has invalid entity ID"},
      {"a shape without a mesh", cue_of({bare.to_bits()}), fmt::format("capture shape {} has no live Mesh3d", bare)},
      {"a shape not yet through visibility", cue_of({unseen.to_bits()}), "capture shape lacks ViewVisibility"},
      {"a drawn shape", cue_of({drawn.to_bits()}), std::nullopt},
  };
  for (const auto& c : cases) {
    Review& r = t.review();
    // The cases share one review, so the text of the previous refusal is cleared; the last case
    // expects no failure at all.
    r.failure.reset();
    request(t.w, r, "live", 0.2, c.cue);
    EXPECT_EQ(r.failure, c.failure) << c.name;
  }
  // Index 0 is the drawn shape's record, since the four refused requests before it must not append
  // a capture.
  const json::Value& record = t.review().captures.at(0);
  // The two flags have different sources: the entity's own ViewVisibility is true, while the
  // fixture camera's VisibleEntities list is empty.
  EXPECT_EQ(review::json_line(*record.find("capture_view_visibility")->find("shapes")),
            fmt::format(R"([{{"any_view_visible":true,"entity_bits":{},"source_shape":1,"visible_in_player_camera":false}}])",
                        drawn.to_bits()));
  // The actual age is the cue's elapsed_seconds, and the requested age is the argument given to
  // request, so this capture is 0.05 s late.
  EXPECT_EQ(review::json_line(*record.find("actual_source_age")), "0.25");
  EXPECT_EQ(review::json_line(*record.find("requested_source_age")), "0.2");
}

TEST(NifMorphCapture, AfterCleanupCaptureWithANullCue) {
  testing::ReviewWorld t;
  // A pause and an oblique view without a placed pose are both refused in the live phase; after
  // cleanup neither may stop the capture.
  t.w.resource<Paused>().value = true;
  t.review().view = "oblique";
  Review& r = t.review();
  request(t.w, r, "after-cleanup", std::nullopt, nullptr);
  ASSERT_FALSE(r.failure) << *r.failure;
  ASSERT_EQ(r.captures.size(), 1u);
  const json::Value& record = r.captures[0];
  EXPECT_EQ(review::json_line(*record.find("capture_view_visibility")->find("shapes")), "[]");
  EXPECT_TRUE(record.find("actual_source_age")->is_null());
  EXPECT_TRUE(record.find("requested_source_age")->is_null());
  EXPECT_TRUE(record.find("cue")->is_null());
  EXPECT_EQ(*record.find("path")->as_string(), (t.dir / "00.png").string());
  const auto lines = t.lines();
  ASSERT_EQ(lines.size(), 1u);
  // Keys are written in alphabetical order, so the start of the line and one neighbouring pair
  // near its end pin the layout without spelling out the camera and window values.
  EXPECT_TRUE(lines[0].starts_with(R"({"actual_source_age":null,"camera":{)")) << lines[0];
  EXPECT_NE(lines[0].find(R"("visual_acceptance":false,"window":{)"), std::string::npos);
  EXPECT_EQ(screenshots(t.w), 1u);
}

TEST(NifMorphCapture, Deliveries) {
  struct Case {
    const char* name;
    std::vector<Delivery> deliveries;
    std::optional<std::string> failure;
    // A set, so two deliveries of index 0 leave one entry; a delivery that fails its checks still
    // counts as received.
    std::set<std::uint64_t> indices;
  };
  const Delivery good{.index = 0, .live = true, .width = 1280, .height = 720};
  const auto with = [&](auto change) {
    Delivery d = good;
    change(d);
    return d;
  };
  // The last case breaks two rules at once, and the size text must win over the pause text. The
  // paused pair differs only in the live flag, which decides whether a pause matters.
  const std::vector<Case> cases = {
      {"one good delivery", {good}, std::nullopt, {0}},
      {"the same index twice", {good, good}, "duplicate screenshot callback", {0}},
      {"a live image while paused", {with([](Delivery& d) { d.paused = true; })},
       "live morph capture callback observed a pause overlay", {0}},
      {"an after-cleanup image while paused", {with([](Delivery& d) { d.paused = true, d.live = false; })},
       std::nullopt, {0}},
      {"2560 x 1440 while paused: the size is the last word",
       {with([](Delivery& d) { d.width = 2560, d.height = 1440, d.paused = true; })},
       "review screenshot is 2560x1440, expected 1280x720", {0}},
  };
  for (const auto& c : cases) {
    testing::ReviewWorld t;
    for (const auto& d : c.deliveries) note_delivery(t.review(), d);
    EXPECT_EQ(t.review().failure, c.failure) << c.name;
    EXPECT_EQ(t.review().callback_indices, c.indices) << c.name;
    EXPECT_EQ(t.lines().size(), c.deliveries.size()) << c.name << ": every delivery is recorded";
  }
}

}  // namespace
}  // namespace brindlemar::client::nif_morph_review
