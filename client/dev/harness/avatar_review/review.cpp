/*
 * Freezes every loaded avatar at one chosen time of each of three clips, checks the evaluated pose
 * and saves a screenshot per phase. Each post-update, prepare injects the pose before animation
 * evaluation and capture inspects it afterwards, requesting a picture on the second evaluated
 * frame. The screenshot's observer writes the PNG, reads it back and raises saved_callbacks in the
 * Driver, which is what moves prepare on to the next phase. Once three pictures are accepted,
 * capture waits briefly and ends the process; a failure on the way ends it with status 1.
 */
#include "client/dev/harness/avatar_review/review.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/dev/avatar_lab/avatar_lab.hpp"
#include "client/avatars/avatars.hpp"
#include "client/camera/camera.hpp"
#include "client/base/match_choices.hpp"
#include "client/camera/mouse_look.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "core/knobs.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/server.hpp"
#include "engine/base/log.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/observer.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/scene/animation.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::avatar_review {

using namespace engine;
namespace json = core::json;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kClaim = "loaded/evaluated presentation poses; not gameplay animation timing";

double real_now(const ecs::World& w) { return w.resource<app::Time<app::Real>>().elapsed_secs_f64(); }

// Each byte is widened before the shift, since a plain byte would become a signed int and could
// overflow at 24 bits. The bytes 00 00 05 00 give 1280. The caller must make sure that four bytes
// exist at `at`.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}
bool type_is(std::span<const std::uint8_t> b, std::size_t at, std::string_view type) {
  return std::memcmp(b.data() + at, type.data(), 4) == 0;
}

void exit_failed(ecs::MessageWriter<app::AppExit> exit) { exit.write(app::AppExit::error(1)); }

// Runs `fn` with the driver taken out of the world, so the callback never sees it half-changed.
template <typename F>
void with_driver(ecs::World& w, F&& fn) {
  // An early return inside `fn` leaves only the callback, so the driver is still put back. Until
  // then a lookup of Driver in the world finds nothing, and the callback must use its argument
  // instead.
  auto driver = w.remove_resource<Driver>();
  if (!driver) return;
  fn(*driver);
  w.insert_resource(std::move(*driver));
}

void inject(ecs::World& w, const Driver& d, const LoadedSubject& s) {
  auto player = w.get_mut<scene::AnimationPlayer>(s.player);
  auto transitions = w.get_mut<scene::AnimationTransitions>(s.player);
  // A subject whose player is gone is skipped without an error here; describe_pose later finds no
  // active animation and fails the run.
  if (!player || !transitions) return;
  // Whatever was playing or fading is dropped, so that the pose comes from one clip alone.
  // describe_pose insists on exactly one active animation.
  player->stop_all();
  *transitions = scene::AnimationTransitions{};
  scene::ActiveAnimation& a = transitions->play(*player, s.node, std::chrono::seconds(0));
  // A clip of 2 seconds at fraction 0.5 would be held at 1 second. describe_pose repeats this
  // product and compares with ==, so both expressions must stay the same.
  a.seek_to(s.durations[d.clip_index] * kFractions[d.clip_index]);
  // Without the pause, evaluation would move the time on and the pose would no longer match.
  a.pause();
  if (auto avatar = w.get_mut<AnimatedAvatar>(s.player)) {
    avatar->clip = d.clip_index;
    avatar->cast_timer = 0.0f;
  }
}

json::Value global_json(const scene::GlobalTransform& g) { return transform_json(g.to_transform()); }

// The pose entry of one subject, or the failure reason.
std::variant<json::Value, std::string> describe_pose(ecs::World& w, const Driver& d, const LoadedSubject& s) {
  const auto* player = w.get<scene::AnimationPlayer>(s.player);
  const scene::ActiveAnimation* a = player ? player->animation(s.node) : nullptr;
  if (!a) return std::string("selected animation did not remain active");
  const float duration = s.durations[d.clip_index];
  // Exact equality is meant: the time was set, not accumulated, so a difference shows that
  // something else moved the animation. The finite and positive tests reject a clip whose duration
  // cannot give a meaningful pose.
  if (!a->is_paused() || player->active_animations().size() != 1 || !std::isfinite(duration) || !(duration > 0.0f) ||
      a->seek_time() != duration * kFractions[d.clip_index])
    return std::string("evaluated animation differs from injected pose");

  const std::string_view model = avatars::model_path(s.class_kind);
  const auto names = arm_bones(avatars::is_figure_path(model));
  // Marks names already found, so a second node with the same name cannot stand in for a missing
  // bone.
  std::array<bool, 6> used{};
  json::Array bones;
  for (ecs::Entity e : descendants(w, s.scene)) {
    const ecs::Name* name = w.get<ecs::Name>(e);
    if (!name) continue;
    for (std::size_t j = 0; j < names.size(); ++j) {
      if (used[j] || name->str() != names[j]) continue;
      used[j] = true;
      const auto* local = w.get<scene::Transform>(e);
      const auto* global = w.get<scene::GlobalTransform>(e);
      // A bone that lacks either transform is marked as used but adds no entry, so the count below
      // stays under six and the pose is refused.
      if (local && global)
        bones.emplace_back(json::Object{{"local", transform_json(*local)}, {"name", name->str()}, {"world", global_json(*global)}});
      break;
    }
  }
  if (bones.size() < 6) return std::string("missing evaluated arm/hand bone transforms");

  const auto* owner = w.get<scene::Transform>(s.owner);
  const auto* scene_local = w.get<scene::Transform>(s.scene);
  const auto* scene_world = w.get<scene::GlobalTransform>(s.scene);
  return json::Value(json::Object{
      {"actual_seek_seconds", a->seek_time()},
      {"arm_bones", std::move(bones)},
      {"class", sim::name_of(s.class_kind)},
      {"clip_duration_seconds", duration},
      {"clip_index", d.clip_index},
      {"graph_node", s.node},
      {"loaded_clip_names", json::Array{s.clip_names[0], s.clip_names[1], s.clip_names[2]}},
      {"model", model},
      {"owner", owner ? transform_json(*owner) : json::Value(nullptr)},
      {"paused", true},
      {"scene_local", scene_local ? transform_json(*scene_local) : json::Value(nullptr)},
      {"scene_world", scene_world ? global_json(*scene_world) : json::Value(nullptr)},
  });
}

struct HeldPlayer {
  using Fields = ecs::Fields<scene::Transform&, sim::Velocity&>;
  ecs::Mut<scene::Transform> transform;
  ecs::Mut<sim::Velocity> velocity;
};

// Sets the view and the player's place anew in each frame, so that input or movement cannot shift
// the framing between phases. The player part is skipped unless exactly one local player matches.
void hold_camera(ecs::ResMut<LookState> look, ecs::Query<HeldPlayer, ecs::With<LocalPlayer>> local) {
  look->yaw = 0.0f;
  look->pitch = -0.05f;
  if (auto player = local.single()) {
    player->transform->translation = Vec3(0.0f, 1.0f, 6.0f);
    player->velocity->value = Vec3(0.0f);
  }
}

}  // namespace

// The two kinds of model name their bones differently. describe_pose compares whole names, so
// spelling and case must match the model's nodes.
std::array<std::string_view, 6> arm_bones(bool figure) {
  if (figure)
    return {"Bip01 L UpperArm", "Bip01 L Forearm", "Bip01 L Hand", "Bip01 R UpperArm", "Bip01 R Forearm", "Bip01 R Hand"};
  return {"L_upper_arm", "L_forearm", "L_hand", "R_upper_arm", "R_forearm", "R_hand"};
}

EventsFile& EventsFile::operator=(EventsFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    // The source is left with -1, so its destructor does not close the descriptor that now belongs
    // here. The self check above keeps an assignment to itself from closing its own file.
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

EventsFile::~EventsFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The line and its newline go out in a single write. A partial write is reported as an error and
// not continued, and the caller treats it as failed evidence.
std::optional<std::string> EventsFile::write_line(std::string_view text) {
  if (fd_ < 0) return std::string("events log is not open");
  const std::string line = std::string(text) + "\n";
  const ssize_t n = ::write(fd_, line.data(), line.size());
  if (n < 0) return std::string(std::strerror(errno));
  if (static_cast<std::size_t>(n) != line.size()) return std::string("short write");
  return std::nullopt;
}

void Driver::record(const json::Value& line) {
  const std::string text = json::write(line);
  spdlog::info("avatar review: {}", text);
  // Only the flag is set here. Calling fail would recurse, since fail itself records an event;
  // prepare or capture turns the flag into an exit.
  if (auto error = events.write_line(text)) {
    ENGINE_ERROR("avatar review evidence write: {}", *error);
    failed = true;
  }
}

// Walks the chunk structure and compares the size in the header with the expected one. It neither
// decodes pixels nor computes checksums.
bool png_valid(std::span<const std::uint8_t> b, std::uint32_t width, std::uint32_t height) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr std::uint8_t kIend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  const std::size_t size = b.size();
  // 57 bytes are the signature (8), the header chunk (25), and an empty data chunk and the end
  // chunk (12 each). This also covers the fixed offsets read below.
  if (size < 57 || width == 0 || height == 0) return false;
  if (std::memcmp(b.data(), kSignature, 8) != 0) return false;
  if (be32(b, 8) != 13 || !type_is(b, 12, "IHDR") || be32(b, 16) != width || be32(b, 20) != height) return false;
  bool data = false;
  // The first chunk after the header starts at 8 + 25 = 33. At the top of each round at least 8
  // bytes remain, enough for a length and a type.
  std::size_t at = 33;
  for (;;) {
    const std::uint64_t n = be32(b, at);
    // A chunk is its data plus 12 bytes for length, type and checksum: 100 data bytes at 33 lead
    // to 145. The sum is 64 bits wide, so a huge length cannot wrap round and pass the size test.
    const std::uint64_t next = at + 12 + n;
    if (next > size) return false;
    if (type_is(b, at + 4, "IDAT") && n > 0) data = true;
    if (type_is(b, at + 4, "IHDR")) return false;
    // The end chunk must be empty, come after some image data and close the file exactly, so
    // trailing bytes are refused.
    if (type_is(b, at + 4, "IEND"))
      return n == 0 && data && next == size && std::memcmp(b.data() + size - 12, kIend, 12) == 0;
    // Keeps the next round's reads in range, and also rejects a file that stops without an end
    // chunk.
    if (size - next < 8) return false;
    at = static_cast<std::size_t>(next);
  }
}

// With `finished` set, prepare and capture return at once in later frames, so the failure is
// logged and the exit sent only once.
void fail(ecs::World& w, Driver& d, std::string_view reason) {
  d.failed = true;
  d.finished = true;
  d.record(json::Object{{"event", "fail"}, {"reason", reason}});
  w.write_message(app::AppExit::error(1));
}

void accept_screenshot(Driver& d, const fs::path& path, std::size_t clip_index, std::uint32_t width,
                       std::uint32_t height) {
  bool valid = false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    d.failed = true;
  } else {
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    valid = !in.bad() && png_valid(bytes, width, height);
  }
  // The count of accepted pictures is also the next expected phase. The picture of clip 1 counts
  // only while the count is 1; a repeated callback for clip 0 would then fail the run.
  if (valid && d.saved_callbacks == clip_index) ++d.saved_callbacks;
  else d.failed = true;  // invalid, unreadable, or out of phase order
  // Recorded for rejected pictures too, with the count left unchanged. The clamp keeps the phase
  // name lookup at index 2 or below.
  d.record(json::Object{{"dimensions", json::Array{width, height}},
                        {"event", "screenshot_saved_callback"},
                        {"path", path.string()},
                        {"phase", kPhaseNames[std::min<std::size_t>(clip_index, 2)]},
                        {"saved_callbacks", d.saved_callbacks},
                        {"valid_png", valid}});
}

void prepare(ecs::World& w) {
  with_driver(w, [&](Driver& d) {
    if (d.finished) return;
    const double now = real_now(w);
    if (!d.started_at) d.started_at = now;
    if (!w.contains_resource<AvatarLab>()) return fail(w, d, "BRINDLEMAR_AVATAR_REVIEW_DIR requires --avatar-lab");
    const double since = now - *d.started_at;
    // Three limits in real seconds: 45 in all, 30 to become ready and 15 from then on. Ready at 20
    // means the run must end by 35. A failure flagged by the screenshot callback also becomes an
    // exit here.
    if (d.failed || since > 45.0 || (!d.ready_at && since > 30.0) || (d.ready_at && now - *d.ready_at > 15.0))
      return fail(w, d, "evidence failure or real-time review timeout");
    // Cleared before the early returns, so capture ignores a frame in which no pose was injected.
    d.applied = false;
    if (w.resource<app::State<AppState>>().current != AppState::InGame) return;
    // An accepted picture moves the phase on: one saved with clip 0 gives clip 1 and a fresh frame
    // count. At three saved the index stays at 2, so the last pose is held and the per-clip arrays
    // are not overrun.
    if (d.saved_callbacks <= 2 && d.clip_index < d.saved_callbacks) {
      d.clip_index = d.saved_callbacks;
      d.evaluated_frames = 0;
    }
    const Loaded subjects = loaded(w, d.models, d.clip_index);
    if (const auto* broken = std::get_if<Broken>(&subjects)) return fail(w, d, broken->reason);
    const auto* ready = std::get_if<std::vector<LoadedSubject>>(&subjects);
    // Neither broken nor ready means still loading: wait, and start counting evaluated frames
    // again.
    if (!ready) {
      d.evaluated_frames = 0;
      return;
    }
    if (!d.ready_at) {
      d.ready_at = now;
      d.record(json::Object{{"camera_injection", true},
                            {"claim", kClaim},
                            {"classes", 4},
                            {"event", "ready"},
                            {"fractions", json::Array{kFractions[0], kFractions[1], kFractions[2]}},
                            {"presentation_phase_injection", true}});
    }
    // Repeated in every frame, ahead of evaluation, so that changes made to the animation since
    // the last frame do not survive.
    for (const LoadedSubject& s : *ready) inject(w, d, s);
    d.applied = true;
  });
}

void capture(ecs::World& w) {
  with_driver(w, [&](Driver& d) {
    if (d.finished) return;
    const double now = real_now(w);
    if (d.saved_callbacks == 3) {
      // The wait runs from the last request, not from the last accepted picture.
      if (d.last_request_at && now - *d.last_request_at >= 2.0) {
        d.record(json::Object{{"event", "complete"},
                              {"requested", d.requested},
                              {"saved_callbacks", d.saved_callbacks},
                              {"success", !d.failed}});
        d.finished = true;
        w.write_message(d.failed ? app::AppExit::error(1) : app::AppExit::success());
      }
      return;
    }
    // A clip index below `requested` means that this phase's picture is already on its way. After
    // the first request, clip 0 is below 1, and capture idles until the callback lets prepare move
    // on.
    if (!d.applied || d.clip_index < d.requested) return;
    d.evaluated_frames = static_cast<std::uint8_t>(d.evaluated_frames + 1);
    // The first evaluated frame of a phase is let pass, and the picture is requested on the
    // second.
    if (d.evaluated_frames < 2) return;
    const Loaded subjects = loaded(w, d.models, d.clip_index);
    if (const auto* broken = std::get_if<Broken>(&subjects)) return fail(w, d, broken->reason);
    const auto* ready = std::get_if<std::vector<LoadedSubject>>(&subjects);
    if (!ready) {
      d.evaluated_frames = 0;
      return;
    }
    json::Array poses;
    for (const LoadedSubject& s : *ready) {
      auto pose = describe_pose(w, d, s);
      if (const auto* why = std::get_if<std::string>(&pose)) return fail(w, d, *why);
      poses.push_back(std::move(std::get<json::Value>(pose)));
    }
    auto cameras = ecs::query<const scene::GlobalTransform&, ecs::With<PlayerCamera>>(w);
    if (cameras.count() != 1) return fail(w, d, "expected one actual player camera");
    const json::Value camera = global_json(*cameras.begin());
    const fs::path path = d.dir / kShotFiles[d.clip_index];
    d.record(json::Object{{"actual_camera", camera},
                          {"evaluated_frames", d.evaluated_frames},
                          {"event", "capture_requested"},
                          {"path", path.string()},
                          {"phase", kPhaseNames[d.clip_index]},
                          {"poses", std::move(poses)},
                          {"presentation_phase_injection", true},
                          {"real_seconds", now}});
    // The poses are logged before the picture is requested, so a failed write ends the run without
    // a screenshot that has no record.
    if (d.failed) return fail(w, d, "capture metadata write failed");
    ++d.requested;
    d.last_request_at = now;
    const ecs::Entity request = w.spawn(render::Screenshot::primary_window());
    // The observer runs after this function has returned, so path and clip are copied. The copied
    // clip also lets accept_screenshot notice a picture that arrives out of order.
    ecs::observe(w, request, [path, clip = d.clip_index](ecs::Trigger<render::ScreenshotCaptured> shot, ecs::World& world) {
      // Saved here, before the check reads it back: the fast level keeps the frame short.
      if (auto saved = render::write_png_rgb8(path, shot->width(), shot->height(), shot->image.data, render::kPngLevelFast);
          !saved)
        ENGINE_ERROR("avatar review screenshot: {}", saved.error().text);
      if (auto* driver = world.resource_ptr<Driver>()) accept_screenshot(*driver, path, clip, shot->width(), shot->height());
    });
  });
}

void install(app::App& app) {
  const auto raw = core::process_value(core::Knob::AvatarReviewDir);
  if (!raw) return;
  const fs::path dir(*raw);
  std::optional<std::string> error = review::make_fresh_dir(dir);
  int fd = -1;
  if (!error) {
    // O_EXCL refuses a log that already exists, so the events of two runs cannot mix in one file.
    fd = ::open((dir / review::kEventsLog).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) error = std::strerror(errno);
  }
  if (error) {
    ENGINE_ERROR("avatar review needs a fresh evidence directory: Err({:?})", *error);
    // Without a usable directory no driver is created; the start-up system ends the process with
    // status 1.
    app.add_systems(app::Startup, app::system(exit_failed).in_set(ClientSet::DevTools));
    return;
  }
  ecs::World& w = app.world();
  Driver driver;
  driver.dir = dir;
  // The driver takes over the descriptor and closes it when destroyed.
  driver.events = EventsFile(fd);
  const auto& server = w.resource<asset::AssetServer>();
  for (sim::ClassKind c : sim::kClassKinds)
    driver.models[static_cast<std::size_t>(c)] = server.load<scene::Gltf>(avatars::model_path(c));
  w.insert_resource(std::move(driver));
  w.insert_resource(avatars::GalleryPosedFromOutside{});
  // Placed after the lab's set-up and mouse look, whose values it overwrites, and before the
  // camera sync, so the held view takes effect in the same frame.
  app.add_systems(app::Update, app::system(hold_camera).in_set(ClientSet::Camera)
                                   .after(avatar_lab::setup_avatar_lab)
                                   .after(camera::mouse_look)
                                   .before(camera::sync_camera)
                                   .run_if(app::in_state(AppState::InGame)));
  // Has to come before evaluation, or the injected pose would not be evaluated until a frame
  // later.
  app.add_systems(app::PostUpdate,
                  app::system(prepare).in_set(ClientSet::Avatars).before(scene::AnimationSystems::Evaluate));
  // Has to come after propagation too, since the world transforms it logs must belong to the pose
  // just evaluated.
  app.add_systems(app::PostUpdate, app::system(capture).in_set(ClientSet::DevCaptures)
                                       .after(scene::AnimationSystems::Evaluate)
                                       .after(scene::TransformSystems::Propagate));
}

}  // namespace brindlemar::client::avatar_review
