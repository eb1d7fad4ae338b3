// A capture is refused unless the window and the camera draw exactly 1280 x 720 at scale 1, the game
// is not paused for a live shot, and every shape of the cue is a live drawn mesh: a picture taken
// otherwise would not show what the record says.
#include "client/dev/effects/nif_morph_review/capture.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <memory>

#include "client/camera/camera.hpp"
#include "client/dev/effects/nif_morph_review/camera.hpp"
#include "client/effects/nif_morph/diagnostics.hpp"
#include "client/flow/pause.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/evidence/window_facts.hpp"
#include "engine/app/time.hpp"
#include "engine/base/log.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client::nif_morph_review {

using namespace engine;
namespace json = core::json;

namespace {

// These names appear only in the recorded lines and refusals. Changing one alters the text of the
// record, not which component or step is used.
constexpr const char* kMeshInstance = "Mesh3d";
constexpr const char* kViewVisibility = "ViewVisibility";
constexpr const char* kVisibilityStep = "CheckVisibility";
constexpr const char* kVisibleList = "VisibleEntities::meshes";

struct PrimaryWindowRow {
  using Fields = ecs::Fields<const window::Window&>;
  const window::Window& window;
};

// Transform and visible list are pointers so that a camera lacking either still yields a row. The
// request can then record a null transform, or refuse with a reason, instead of reporting that no
// camera exists.
struct CameraRow {
  using Fields = ecs::Fields<ecs::Entity, const render::Camera&, const scene::GlobalTransform*,
                             const render::VisibleEntities*>;
  ecs::Entity entity;
  const render::Camera& camera;
  const scene::GlobalTransform* transform;
  const render::VisibleEntities* visible;
};

std::uint32_t frame_of(const ecs::World& w) { return w.resource<app::FrameCount>().value; }

// Sets the failure and records the same text with frame and phase. The text is copied into the
// failure first, since the record then takes it by move.
void viewport_rejected(Review& r, const ecs::World& w, std::string_view phase, std::string error) {
  r.failure = error;
  r.record(json::Object{{"error", std::move(error)}, {"event", "capture-viewport-rejected"}, {"frame", frame_of(w)},
                        {"phase", phase}});
}

// The rows of the view-visibility object, or the refusal.
std::variant<json::Array, std::string> shape_rows(const ecs::World& w, const json::Value& cue, const CameraRow& cam) {
  json::Array rows;
  // The shot after cleanup has no cue, and an empty list is the right answer for it.
  if (cue.is_null()) return rows;
  const auto* shapes_value = cue.find("shapes");
  const auto* shapes = shapes_value ? shapes_value->as_array() : nullptr;
  if (!shapes) return std::string("capture cue lacks shape inventory");
  for (const auto& shape : *shapes) {
    const auto* bits_value = shape.find("entity_bits");
    // The id must be an unsigned number with a non-zero low half, tested before decoding, as for
    // the cue's own ids.
    if (!bits_value || bits_value->kind() != json::Value::Kind::Unsigned || (*bits_value->as_u64() & 0xffffffffu) == 0)
      return std::string("capture shape has invalid entity ID");
    const auto e = ecs::Entity::from_bits(*bits_value->as_u64());
    if (!w.exists(e) || !w.get<render::Mesh3d>(e))
      return fmt::format("capture shape {} has no live {}", e, kMeshInstance);
    const auto* view = w.get<scene::ViewVisibility>(e);
    if (!view) return fmt::format("capture shape lacks {}", kViewVisibility);
    const auto* source = shape.find("source_shape");
    // The two flags answer different questions: the first holds for any view, the second needs the
    // player's camera to be active and to list this shape. A shape seen by another view alone has
    // true and false here; neither flag refuses the capture.
    rows.push_back(json::Object{
        {"any_view_visible", view->visible},
        {"entity_bits", *bits_value},
        {"source_shape", source ? *source : json::Value(nullptr)},
        {"visible_in_player_camera", cam.camera.is_active && cam.visible && cam.visible->contains(e)},
    });
  }
  return rows;
}

// Saves the delivered image as RGB8 PNG on the screenshot writer; failures are only logged, and
// the observation finds them as a missing or broken file.
auto save(std::filesystem::path path) {
  return [path = std::move(path)](ecs::Trigger<render::ScreenshotCaptured> t, ecs::Res<render::ScreenshotWriter> writer) {
    // The job runs on the writer and may outlast the trigger, so it shares ownership of its own
    // copy of the image.
    auto image = std::make_shared<render::Image>(t->image);
    writer->submit([path, image] {
      // Four bytes per pixel are expected, 3,686,400 for 1280 x 720. The first factor is widened
      // so that the product is formed in size_t.
      if (image->data.size() != static_cast<std::size_t>(image->width) * image->height * 4) {
        ENGINE_ERROR("morph screenshot conversion: {} bytes for {}x{} RGBA", image->data.size(), image->width,
                     image->height);
        return;
      }
      if (path.extension() != ".png") {
        ENGINE_ERROR("morph screenshot: unsupported image extension {}", path.extension().string());
        return;
      }
      if (auto saved = render::write_png_rgb8(path, image->width, image->height, image->data, render::kPngLevelFast);
          !saved)
        ENGINE_ERROR("morph screenshot: {}", saved.error().text);
    });
  };
}

// Index and phase are fixed when the shot is requested, while pause, focus and frame are read at
// delivery, so a pause that begins between the two is noticed. The review is looked up again
// because it may be gone by then.
auto on_delivered(std::uint64_t index, bool live) {
  return [index, live](ecs::Trigger<render::ScreenshotCaptured> t, ecs::World& w) {
    auto* r = w.resource_ptr<Review>();
    if (!r) return;
    Delivery d{.index = index,
               .live = live,
               .width = t->width(),
               .height = t->height(),
               .paused = w.resource<Paused>().value,
               .frame = frame_of(w),
               .screenshot_entity = t->entity.to_bits()};
    std::size_t windows = 0;
    for (auto row : ecs::query<PrimaryWindowRow, ecs::With<window::PrimaryWindow>>(w)) {
      d.window_focused = row.window.focused;
      ++windows;
    }
    // With two primary windows the loop would leave the focus of whichever came last, so the value
    // is dropped.
    if (windows != 1) d.window_focused.reset();
    note_delivery(*r, d);
  };
}

}  // namespace

// The line is recorded even when a check fails, so the record keeps the size and pause state that
// were delivered.
void note_delivery(Review& r, const Delivery& d) {
  // A failed insert means that this index has been delivered before.
  if (!r.callback_indices.insert(d.index).second) r.failure = "duplicate screenshot callback";
  // Pausing counts against live shots only; the shot after cleanup may be delivered under a pause.
  if (d.live && d.paused) r.failure = "live morph capture callback observed a pause overlay";
  if (d.width != 1280 || d.height != 720)
    r.failure = fmt::format("review screenshot is {}x{}, expected 1280x720", d.width, d.height);
  r.record(json::Object{
      {"callback_frame", d.frame},
      {"event", "capture-callback"},
      {"height", d.height},
      {"index", d.index},
      {"paused_at_callback", d.paused},
      {"screenshot_entity", d.screenshot_entity},
      {"width", d.width},
      {"window_focused_at_callback", d.window_focused ? json::Value(*d.window_focused) : json::Value(nullptr)},
  });
}

// Each check that fails sets the failure and returns before anything is spawned or added to the
// captures. The number of captures therefore stays the count of shots requested, and the next
// index has no gap.
void request(ecs::World& w, Review& r, std::string_view phase, std::optional<double> age, json::Value cue) {
  const bool live = phase == "live";
  std::size_t windows = 0;
  const window::Window* win = nullptr;
  for (auto row : ecs::query<PrimaryWindowRow, ecs::With<window::PrimaryWindow>>(w)) {
    win = &row.window;
    ++windows;
  }
  if (windows != 1) return viewport_rejected(r, w, phase, "review window: " + review::count_error(windows, "primary window"));
  std::size_t cameras = 0;
  std::optional<CameraRow> camera;
  for (auto row : ecs::query<CameraRow, ecs::With<PlayerCamera>>(w)) {
    // The row holds a reference and cannot be assigned, so it is constructed anew in the optional.
    camera.emplace(row);
    ++cameras;
  }
  if (cameras != 1)
    return viewport_rejected(r, w, phase, "review camera: " + review::count_error(cameras, "first-person camera"));
  const review::WindowFacts facts = review::window_facts(*win, camera->camera);
  json::Value window_value = review::window_object(facts);
  if (!review::viewport_settled(facts))
    return viewport_rejected(r, w, phase, "review viewport not settled at 1280x720: " + review::json_line(window_value));
  const bool paused = w.resource<Paused>().value;
  if (live && paused) {
    r.failure = "live morph capture has a pause overlay";
    r.record(json::Object{{"event", "capture-paused-rejected"}, {"frame", frame_of(w)}, {"paused", true},
                          {"phase", phase}, {"window", std::move(window_value)}});
    return;
  }
  // Without a pose the camera has not been moved beside the cue, so a live oblique shot would show
  // the wrong view. The shot after cleanup does not need one.
  if (live && r.view == "oblique" && !r.oblique_pose) {
    r.failure = "oblique camera did not observe actual placed source cue";
    return;
  }
  if (!camera->visible) {
    r.failure = "capture camera visibility unavailable: the first-person camera has no VisibleEntities";
    return;
  }
  auto rows = shape_rows(w, cue, *camera);
  if (auto* refused = std::get_if<std::string>(&rows)) {
    r.failure = *refused;
    return;
  }
  // The count of earlier requests is this shot's index. It names the file, appears in the request
  // line and comes back in the callback, which ties the three together.
  const std::size_t index = r.captures.size();
  const auto path = shot_path(r.shot_dir, index);
  const ecs::Entity shot = w.spawn(render::Screenshot::primary_window());
  json::Value camera_value = nullptr;
  if (camera->transform)
    camera_value = json::Object{{"entity", camera->entity.to_bits()},
                                {"world_matrix", review::matrix_value(camera->transform->matrix)}};
  json::Value actual = nullptr;
  // The age is copied out here because the cue is moved into the line below. A null cue leaves it
  // null.
  if (const auto* elapsed = cue.is_null() ? nullptr : cue.find("elapsed_seconds")) actual = *elapsed;
  // Requested and actual age are both kept, since a shot is taken on the first suitable frame at
  // or after the requested age: a request for 0.10 may be met at 0.11.
  json::Object line{
      {"actual_source_age", std::move(actual)},
      {"camera", std::move(camera_value)},
      {"capture_view_visibility",
       json::Object{{"camera_active", camera->camera.is_active},
                    {"camera_entity_bits", camera->entity.to_bits()},
                    {"sampling", fmt::format("after {}", kVisibilityStep)},
                    {"scope", fmt::format("CPU camera {} membership; not GPU pixel/occlusion evidence", kVisibleList)},
                    {"shapes", std::get<json::Array>(std::move(rows))}}},
      {"cue", std::move(cue)},
      {"diagnostics", nif_morph::diagnostics(w)},
      {"event", "capture-request"},
      {"frame", frame_of(w)},
      {"index", index},
      {"path", path.string()},
      {"paused", paused},
      {"phase", phase},
      {"real_seconds", w.resource<app::Time<app::Real>>().elapsed_secs_f64() - r.started_real},
      {"requested_source_age", age ? json::Value(*age) : json::Value(nullptr)},
      {"review_camera",
       json::Object{{"config", camera_config()},
                    {"observation", r.camera_observation ? *r.camera_observation : json::Value(nullptr)},
                    {"policy", r.view}}},
      {"screenshot_entity", shot.to_bits()},
      {"source_match", false},
      {"visual_acceptance", false},
      {"window", std::move(window_value)},
  };
  r.record(line);
  // The recorded line is also kept here; its place in the list is what advances the next index.
  r.captures.push_back(std::move(line));
  // Two observers watch the same screenshot entity: one hands the image to the writer, the other
  // checks and records the delivery. A delivery can thus be recorded before its file exists.
  ecs::observe(w, shot, save(path));
  ecs::observe(w, shot, on_delivered(index, live));
}

}  // namespace brindlemar::client::nif_morph_review
