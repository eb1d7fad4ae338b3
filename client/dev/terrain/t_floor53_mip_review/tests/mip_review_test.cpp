// The floor mip review's checks on hand-made floors, the GPU probe on a hand-filled image registry,
// and the verdict's guards, time-outs and undoing on a bare world.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "client/dev/terrain/t_floor53_mip_review/review.hpp"
#include "client/base/env.hpp"
#include "client/dev/terrain/t_map_review/review.hpp"
#include "client/testing/support.hpp"
#include "core/hash.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/ecs/system.hpp"

namespace brindlemar::client::t_floor53_mip_review {
namespace {

using namespace engine;
using render::Image;
using render::TextureFormat;
using test_support::LogCapture;
using test_support::logged;

// Exercises the cloning checks, the GPU probe, the ready and time-out verdicts, the undoing and
// the pose log without a real renderer. Floor supplies images that pass each source check, and the
// cases spoil one thing at a time. SceneRig triggers prepare_scene by hand, ProbeRig fills the GPU
// registry itself, and VerdictRig sets up a finished selection and plays the render half. Time is
// moved by shifting the start point or the clock resource, so the tests do not wait for real
// seconds to pass.
render::SamplerDescriptor trilinear_repeat() {
  render::SamplerDescriptor d;
  d.address_u = d.address_v = render::AddressMode::Repeat;
  return d;
}

Image texture(std::uint8_t r, std::uint8_t g, std::uint8_t b, TextureFormat format) {
  // Alpha is 255 throughout, as check_source demands of each role.
  Image image = Image::solid(kSide, kSide, r, g, b, 255, format);
  // A little variation, so the chain differs from level zero.
  for (std::size_t i = 0; i < image.data.size(); i += 64) image.data[i] = static_cast<std::uint8_t>(r ^ 1);
  // The fields that trilinear_repeat leaves alone keep the descriptor's defaults, and those have
  // to satisfy check_source too: linear filters, anisotropy 1 and a LOD range that reaches 9.
  image.sampler.descriptor = trilinear_repeat();
  return image;
}

// A material with its three images and matching pins, accepted as built. A test changes one part
// and looks at the reason it gets back.
struct Floor {
  asset::Assets<Image> images;
  render::StandardMaterial material;
  std::array<std::string, 3> pins;

  Floor() {
    const Image base = texture(180, 150, 120, TextureFormat::Rgba8UnormSrgb);
    const Image mr = texture(255, 200, 0, TextureFormat::Rgba8Unorm);
    // (128, 128, 255) is the flat normal: x and y decode to about 0.004 and z to exactly 1.
    const Image normal = texture(128, 128, 255, TextureFormat::Rgba8Unorm);
    // The pins are taken from the untouched images. A later edit through role() therefore fails
    // the hash check unless the test pins the new bytes.
    pins = {core::sha256_hex(base.data), core::sha256_hex(mr.data), core::sha256_hex(normal.data)};
    material.base_color_texture = images.add(base);
    material.metallic_roughness_texture = images.add(mr);
    material.normal_map_texture = images.add(normal);
  }
  // Gives write access to the stored image of a role, in the same order as kRoles.
  Image& role(std::size_t r) {
    const asset::Handle<Image>* slots[] = {&material.base_color_texture, &material.metallic_roughness_texture,
                                            &material.normal_map_texture};
    return *images.get_mut(*slots[r]);
  }
  std::variant<Clones, std::string> clone(MipReviewMode mode) { return build_clones(mode, material, images, pins); }
};

// Turns success into the word "accepted", so that a case table can compare good and bad outcomes
// as plain text.
std::string refusal(const std::variant<Clones, std::string>& got) {
  return std::holds_alternative<std::string>(got) ? std::get<std::string>(got) : "accepted";
}

TEST(FloorClones, EachModeKeepsLevelZeroAndBuildsItsChain) {
  struct Case {
    MipReviewMode mode;
    std::uint64_t levels, bytes;
    bool aniso;
  };
  // Ten levels run from 512 down to 1 texel a side. The byte counts are the exact sums that
  // build_clones insists on.
  for (const Case& c : {Case{MipReviewMode::Png, 1, kLevelZeroBytes, false}, Case{MipReviewMode::Mips, 10, kChainBytes, false},
                        Case{MipReviewMode::MipsAniso8, 10, kChainBytes, true}}) {
    Floor f;
    auto got = f.clone(c.mode);
    ASSERT_TRUE(std::holds_alternative<Clones>(got)) << refusal(got);
    const Clones& clones = std::get<Clones>(got);
    for (std::size_t r = 0; r < 3; ++r) {
      const core::json::Value& entry = clones.source_images[r];
      EXPECT_EQ(*entry.find("role")->as_string(), kRoles[r]);
      EXPECT_EQ(*entry.find("cpu_levels")->as_u64(), c.levels);
      EXPECT_EQ(*entry.find("cpu_bytes")->as_u64(), c.bytes);
      EXPECT_EQ(*entry.find("level_zero_sha256")->as_string(), f.pins[r]);
      // A single-level clone is all level zero, so its two hashes agree; a chain has more bytes
      // behind level zero and must hash differently.
      EXPECT_EQ(*entry.find("chain_sha256")->as_string() == f.pins[r], c.mode == MipReviewMode::Png);
      EXPECT_EQ(clones.images[r].sampler.descriptor->anisotropy_clamp, c.aniso ? 8 : 1);
      // Reads the image back from the store, which shows that cloning worked on a copy.
      EXPECT_EQ(f.role(r).mip_level_count, 1u) << "the source stays as it was";
      EXPECT_EQ(f.role(r).sampler.descriptor->anisotropy_clamp, 1);
    }
    EXPECT_EQ(*clones.source_images[0].find("format")->as_string(), "Rgba8UnormSrgb");
    EXPECT_EQ(*clones.source_images[2].find("format")->as_string(), "Rgba8Unorm");
    // Blue is 255 in every texel, and 255 / 127.5 - 1 is exactly 1, so no tolerance is needed.
    EXPECT_EQ(*clones.normal_bounds.find("minimum_decoded_z")->as_f64(), 1.0);
    // The small x and y of byte 128 make the length about 1.000015, hence the tolerance.
    EXPECT_NEAR(*clones.normal_bounds.find("minimum_decoded_length")->as_f64(), 1.0, 1e-4);
  }
}

TEST(FloorClones, TheSourceChecksRefuseInTheirOrder) {
  struct Case {
    const char* what;
    std::function<void(Floor&)> change;
    std::string message;
  };
  // Several cases break more than one rule, so the message shows which check runs first. The
  // shared image would also have the wrong format for mr, but the collision is found earlier. Blue
  // 127 would fail the normal check, but the hash is compared before it. A LOD clamp of 8.5 falls
  // short of level 9, while address_w is not examined and so is accepted.
  const Case cases[] = {
      {"same image in base and mr", [](Floor& f) { f.material.metallic_roughness_texture = f.material.base_color_texture; },
       "source image role collision"},
      {"an emissive map", [](Floor& f) { f.material.emissive_texture = f.material.base_color_texture; },
       "selected floor unexpectedly has extra texture slots"},
      {"no normal map", [](Floor& f) { f.material.normal_map_texture = {}; }, "missing normal texture"},
      {"a changed mr byte", [](Floor& f) { f.role(1).data[4000] ^= 1; }, "mr level-zero byte hash changed"},
      {"a changed normal byte before the normal check", [](Floor& f) { f.role(2).data[2] = 127; },
       "normal level-zero byte hash changed"},
      {"base says two levels", [](Floor& f) { f.role(0).mip_level_count = 2; }, "base source descriptor changed"},
      {"mr in sRGB", [](Floor& f) { f.role(1).format = TextureFormat::Rgba8UnormSrgb; }, "mr source format changed"},
      {"no CPU pixels", [](Floor& f) { f.role(0).data.clear(); }, "source pixels unavailable; cannot clone safely"},
      {"default sampler", [](Floor& f) { f.role(0).sampler = {}; }, "explicit source sampler required"},
      {"LOD clamp 8.5", [](Floor& f) { f.role(0).sampler.descriptor->lod_max_clamp = 8.5f; },
       "source sampler differs from original trilinear/repeat/anisotropy1"},
      {"anisotropy 16", [](Floor& f) { f.role(1).sampler.descriptor->anisotropy_clamp = 16; },
       "source sampler differs from original trilinear/repeat/anisotropy1"},
      {"w clamped to edge", [](Floor& f) { f.role(2).sampler.descriptor->address_w = render::AddressMode::ClampToEdge; },
       "accepted"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh floor, so that one change cannot leak into the next.
    Floor f;
    c.change(f);
    EXPECT_EQ(refusal(f.clone(MipReviewMode::Mips)), c.message) << c.what;
  }
}

TEST(FloorClones, NonOpaqueAndTiltedNormalsAreRefusedWhenTheirPinsMatch) {
  Floor alpha;
  // Byte 7 is the alpha of the second texel. With the pin renewed below, the hash passes and the
  // opacity scan is reached.
  alpha.role(0).data[7] = 254;
  alpha.pins[0] = core::sha256_hex(alpha.role(0).data);
  EXPECT_EQ(refusal(alpha.clone(MipReviewMode::Png)), "nonopaque source");
  Floor tilted;
  // Byte 2 is the blue of the first texel, and 127 decodes to about -0.004, just past the
  // hemisphere's edge. The base and mr pins stay valid.
  tilted.role(2).data[2] = 127;
  tilted.pins[2] = core::sha256_hex(tilted.role(2).data);
  EXPECT_EQ(refusal(tilted.clone(MipReviewMode::Png)), "normal field may cancel or leave positive-Z hemisphere");
}

TEST(NormalBounds, TexelsAndLengths) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string result;
  };
  // The grey texel has a positive z but almost no length, and blue 127 has a negative z. Alpha 254
  // is refused although the direction is good. Empty input passes the multiple-of-four test and is
  // caught by the untouched minimum, while six bytes leave a remainder of two.
  const Case cases[] = {
      {{128, 128, 255, 255}, R"({"minimum_decoded_length":1.0,"minimum_decoded_z":1.0})"},
      {{128, 128, 128, 255}, "normal field may cancel or leave positive-Z hemisphere"},
      {{128, 128, 127, 255}, "normal field may cancel or leave positive-Z hemisphere"},
      {{128, 128, 255, 254}, "normal field may cancel or leave positive-Z hemisphere"},
      {{}, "empty normal field"},
      {{128, 128, 255, 255, 128, 128}, "incomplete normal RGBA"},
  };
  for (const Case& c : cases) {
    const auto got = normal_bounds(c.bytes);
    const std::string text = std::holds_alternative<std::string>(got) ? std::get<std::string>(got)
                                                                      : core::json::write(std::get<core::json::Value>(got));
    // A leading brace marks a case that must yield bounds; any other text is the exact reason
    // expected.
    if (c.result.starts_with("{")) {
      // 255 decodes to 1.0000000, shown with the float's own digits.
      auto v = core::json::read(text);
      ASSERT_TRUE(v) << text;
      EXPECT_NEAR(*v.value->find("minimum_decoded_z")->as_f64(), 1.0, 1e-6);
    } else {
      EXPECT_EQ(text, c.result);
    }
  }
}

TEST(FloorMipConfigure, RefusalsAndTheirPrecedence) {
  struct Case {
    // An absent value leaves the variable unset, which is different from setting a wrong one: the
    // first is accepted silently, the second refused.
    std::optional<std::string> value;
    std::string material;
    sim::MapId map;
    bool quickstart;
    std::string error;  // empty: switched off, nothing added
  };
  const std::string quickstart_needed = "BRINDLEMAR_T_FLOOR53_MIPS requires validated Temple material-07 quickstart";
  const std::string exact = "BRINDLEMAR_T_FLOOR53_MIPS must be exactly png, mips or mips-aniso8";
  // The misspelt value without quickstart reports the quickstart reason, so that check comes
  // before the spelling. The spelling is exact, with neither other case nor a trailing space
  // allowed. The renderer is asked about last, when all else is right.
  const Case cases[] = {
      {std::nullopt, "material-07", sim::MapId::VadarovoTemple, true, ""},
      {"MIPS", "material-07", sim::MapId::VadarovoTemple, true, exact},
      {"mips-aniso8 ", "material-07", sim::MapId::VadarovoTemple, true, exact},
      {"MIPS", "material-07", sim::MapId::VadarovoTemple, false, quickstart_needed},
      {"mips", "material-06", sim::MapId::VadarovoTemple, true, quickstart_needed},
      {"mips", "material-07", sim::MapId::RorivuzeziRuins, true, quickstart_needed},
      // Headless tests have the null renderer only.
      {"mips", "material-07", sim::MapId::VadarovoTemple, true, "T mip review requires real OpenGL renderer"},
  };
  for (const Case& c : cases) {
    app::App app;
    // The material variable is set in every case, so only the value under test may be absent.
    test_support::Vars vars{{"BRINDLEMAR_T_MAP_MATERIAL", c.material}};
    if (c.value) vars["BRINDLEMAR_T_FLOOR53_MIPS"] = *c.value;
    app.insert_resource(Env(vars));
    TMapReview review;
    review.map.id = c.map;
    app.insert_resource(review);
    const auto got = configure(app, c.quickstart);
    // Success is mapped to the empty string, which is how the table writes the switched-off case.
    EXPECT_EQ(got.ok() ? std::string() : got.error().message, c.error) << c.value.value_or("unset");
    // Neither a refusal nor the switched-off case may leave a Review resource behind.
    EXPECT_FALSE(app.world().contains_resource<Review>());
  }
}

// The observer on a hand-made scene: roots and primitives spawned directly, the ready event
// triggered by hand.
struct SceneRig {
  asset::test_support::TempDir dev;
  app::App app;
  // Refers into app, so it has to be declared after it: members are initialised in declaration
  // order.
  ecs::World& w;
  asset::Handle<scene::Scene> scene;
  asset::Handle<render::StandardMaterial> floor;

  SceneRig() : w(app.world()) {
    asset::register_asset_source(app, "dev", dev.path());
    app.add_plugins(test_support::headless_defaults());
    app.add_observer(prepare_scene);
    Review r;
    r.started = std::chrono::steady_clock::now();
    r.mode = MipReviewMode::Mips;
    // Used only as a source of valid images and pins. The images are added again to the world's
    // own store below, because handles from this local store belong to a store that ends with the
    // constructor.
    Floor f;
    r.pins = f.pins;
    render::StandardMaterial m;
    auto& images = w.resource<asset::Assets<Image>>();
    m.base_color_texture = images.add(f.role(0));
    m.metallic_roughness_texture = images.add(f.role(1));
    m.normal_map_texture = images.add(f.role(2));
    floor = w.resource<asset::Assets<render::StandardMaterial>>().add(m);
    w.insert_resource(std::move(r));
    w.insert_resource(Probe{});
    // No scene file is put in the temporary directory. prepare_scene compares only the path behind
    // the handle, so a requested load is enough.
    scene = w.resource<asset::AssetServer>().load<scene::Scene>(std::string(kScene));
  }
  // Builds a root, one node and the primitives below that node, so the search has to go deeper
  // than the root's direct children.
  ecs::Entity root(const asset::Handle<scene::Scene>& which, int floors) {
    const ecs::Entity r = w.spawn(scene::SceneRoot{which});
    const ecs::Entity node = w.spawn(ecs::ChildOf{r});
    for (int i = 0; i < floors; ++i)
      w.spawn(ecs::ChildOf{node}, scene::GltfMaterialName{std::string(kFloorMaterial)}, scene::MeshMaterial3d{floor});
    // A decoy with the same material handle but another name: the floor must be chosen by its
    // material name, or the count would be one too high.
    w.spawn(ecs::ChildOf{node}, scene::GltfMaterialName{"MAT_other"}, scene::MeshMaterial3d{floor});
    return r;
  }
  void ready(ecs::Entity r) {
    w.trigger_targets(scene::SceneInstanceReady{}, r);
    // Lets the commands queued by the observer take effect before a test reads the new binding.
    w.flush();
  }
  Review& review() { return w.resource<Review>(); }
};

TEST(FloorScene, OneFloorPrimitiveIsBoundToItsClonesAndTheProbeArmed) {
  LogCapture log;
  SceneRig rig;
  const ecs::Entity root = rig.root(rig.scene, 1);
  rig.ready(root);
  // On failure the captured error lines are printed, as they hold the reason the selection was
  // refused.
  ASSERT_TRUE(rig.review().active) << ::testing::PrintToString(logged(log, "error", ""));
  const Active& a = *rig.review().active;
  // The primitive itself must now point at the clone, not merely have a clone recorded in Active.
  EXPECT_EQ(rig.w.get<scene::MeshMaterial3d>(a.primitive)->handle, a.clone_material);
  EXPECT_EQ(rig.w.resource<Probe>().expected_levels, 10u);
  EXPECT_EQ(*rig.w.resource<Probe>().images, a.clone_images);
  EXPECT_EQ(rig.w.resource<asset::Assets<Image>>().get(a.clone_images[1])->mip_level_count, 10u);
  // The rig runs in Mips mode, which leaves anisotropy alone, so the record must say the sampler
  // is unchanged.
  EXPECT_EQ(logged(log, "info", "T floor53 mip review: {\"clone_sampler_changed\":false,").size(), 1u);
  // The same root again is ignored; a second root of the same scene fails the review.
  rig.ready(root);
  EXPECT_FALSE(rig.review().failed);
  // Another instance of the same scene has a different root entity, which is what tells it apart
  // from a repeated event.
  rig.ready(rig.root(rig.scene, 1));
  EXPECT_EQ(logged(log, "error", "T floor53 mip review FAILED: "),
            std::vector<std::string>{"T floor53 mip review FAILED: second selected scene while review active"});
}

TEST(FloorScene, OtherScenesAreIgnoredAndTheFloorMustBeExactlyOnePrimitive) {
  {
    LogCapture log;
    SceneRig rig;
    // Differs from kScene only in its path; the floor primitive below it is as good as the real
    // one.
    const auto other = rig.w.resource<asset::AssetServer>().load<scene::Scene>("dev://maps/grid01/other.glb#Scene0");
    rig.ready(rig.root(other, 1));
    EXPECT_FALSE(rig.review().active);
    // An unrelated scene must be passed over in silence, with neither a ready record nor a
    // failure.
    EXPECT_TRUE(logged(log, "info", "T floor53 mip review").empty());
    EXPECT_TRUE(logged(log, "error", "T floor53 mip review").empty());
  }
  // Two primitives are refused as firmly as none, even though both share one material, because
  // Active can name a single primitive.
  for (const int floors : {0, 2}) {
    LogCapture log;
    SceneRig rig;
    rig.ready(rig.root(rig.scene, floors));
    EXPECT_FALSE(rig.review().active);
    EXPECT_EQ(logged(log, "error", "T floor53 mip review FAILED: "),
              std::vector<std::string>{fmt::format("T floor53 mip review FAILED: expected exactly one floor53 primitive, found {}", floors)});
  }
}

// ---- the probe ----

render::GpuImageInfo gpu_info(std::uint32_t levels, TextureFormat format) {
  render::GpuImageInfo info;
  info.width = info.height = kSide;
  // The probe compares both level counts with the expected one, so they are set together.
  info.mip_levels = info.texture_levels = levels;
  info.format = format;
  // An arbitrary id, which must come back in the verdict as "GlSampler(7)".
  info.sampler_id = 7;
  info.created_with_data = true;
  return info;
}

// Runs the two render systems on a bare world, with the test in the place of the uploader.
struct ProbeRig {
  ecs::World w;
  asset::Assets<Image> store;
  std::array<asset::Handle<Image>, 3> handles;
  std::unique_ptr<ecs::System> extract = ecs::make_system(extract_probe);
  std::unique_ptr<ecs::System> probe = ecs::make_system(probe_gpu);

  explicit ProbeRig(std::uint32_t expected) {
    // Blank images will do, because the probe uses only their ids to look up the registry.
    for (auto& h : handles) h = store.add(Image{});
    Probe p;
    p.images = handles;
    p.expected_levels = expected;
    w.insert_resource(std::move(p));
    w.insert_resource(RenderProbe{});
    w.insert_resource(render::GpuImages{});
  }
  void prepared(std::size_t role, std::uint32_t levels) {
    auto& gpu = w.resource<render::GpuImages>();
    // The registry has its own mutex, taken here as the map behind it is shared.
    std::lock_guard lock(gpu.shared->mutex);
    gpu.shared->images[handles[role].id()] =
        gpu_info(levels, role == 0 ? TextureFormat::Rgba8UnormSrgb : TextureFormat::Rgba8Unorm);
  }
  // The copy has to come first, as in the render schedule; the other way round the probe would see
  // the arming one frame late.
  void frame() {
    ecs::run_system_once(w, *extract);
    ecs::run_system_once(w, *probe);
  }
  // Reads through the main world's Probe, which works because the copy shares its slot. Returns a
  // copy made under the lock, so the caller needs no lock.
  ProbeResult result() {
    auto& slot = *w.resource<Probe>().result;
    std::lock_guard lock(slot.mutex);
    return slot.result;
  }
};

TEST(GpuProbe, WaitsForAllThreeThenWritesOneVerdict) {
  ProbeRig rig(10);
  // Base and mr are in place and the normal is not: the probe must discard the two good entries
  // and write nothing.
  rig.prepared(0, 10);
  rig.prepared(1, 10);
  rig.frame();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rig.result().value)) << "normal not prepared yet";
  rig.prepared(2, 10);
  rig.frame();
  // Kept in a named variable because the entries below refer into it.
  const auto ready = rig.result();
  ASSERT_TRUE(std::holds_alternative<core::json::Array>(ready.value));
  const auto& entries = std::get<core::json::Array>(ready.value);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(*entries[2].find("role")->as_string(), "normal");
  EXPECT_EQ(*entries[0].find("format")->as_string(), "Rgba8UnormSrgb");
  EXPECT_EQ(*entries[1].find("gpu_texture_levels")->as_u64(), 10u);
  EXPECT_EQ(*entries[1].find("gpu_sampler_id")->as_string(), "GlSampler(7)");
  // A verdict stands: a later mismatch does not overwrite it.
  rig.prepared(0, 1);
  rig.frame();
  EXPECT_TRUE(std::holds_alternative<core::json::Array>(rig.result().value));
}

TEST(GpuProbe, TenLevelsInPngModeFailForTheFirstRoleAndNothingHappensUnarmed) {
  // Png mode expects one level. All three images have ten, so the reason must name base, the first
  // in role order.
  ProbeRig rig(1);
  for (std::size_t r = 0; r < 3; ++r) rig.prepared(r, 10);
  rig.frame();
  ASSERT_TRUE(std::holds_alternative<std::string>(rig.result().value));
  EXPECT_EQ(std::get<std::string>(rig.result().value), "GPU descriptor mismatch for base");

  ProbeRig unarmed(10);
  // The images are all present and correct, so the absent handles alone must keep the probe from
  // writing.
  unarmed.w.resource<Probe>().images.reset();
  for (std::size_t r = 0; r < 3; ++r) unarmed.prepared(r, 10);
  unarmed.frame();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(unarmed.result().value));
  // Without a RenderProbe resource the optional parameter is empty, and the system has to return
  // instead of failing.
  ecs::World bare;
  bare.insert_resource(render::GpuImages{});
  auto lone = ecs::make_system(probe_gpu);
  ecs::run_system_once(bare, *lone);  // no copy at all: nothing to do
}

TEST(GpuProbe, ReArmingAfterClearingWritesANewVerdict) {
  ProbeRig rig(10);
  for (std::size_t r = 0; r < 3; ++r) rig.prepared(r, 10);
  rig.frame();
  ASSERT_TRUE(std::holds_alternative<core::json::Array>(rig.result().value));
  // What clear_scene does to the probe, then a new arming with new clones.
  Probe& p = rig.w.resource<Probe>();
  p.images.reset();
  {
    // The lock lives in its own block because probe_gpu takes the same non-recursive mutex during
    // the next frame.
    std::lock_guard lock(p.result->mutex);
    p.result->result = ProbeResult{};
  }
  // This frame copies the absent handles across. With the verdict emptied, stale handles in the
  // copy would match the registry and bring the old verdict back.
  rig.frame();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rig.result().value));
  // New images have new ids, so the entries of the old clones in the registry cannot satisfy the
  // probe.
  for (auto& h : rig.handles) h = rig.store.add(Image{});
  p.images = rig.handles;
  rig.frame();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rig.result().value)) << "the new clones are not on the GPU yet";
  for (std::size_t r = 0; r < 3; ++r) rig.prepared(r, 10);
  rig.frame();
  const ProbeResult verdict = rig.result();
  const auto& entries = std::get<core::json::Array>(verdict.value);
  // The handle text shows that the verdict describes the new clones and not the first set.
  EXPECT_EQ(*entries[0].find("handle")->as_string(), rig.handles[0].id().to_string());
}

// ---- the verdict ----

struct VerdictRig {
  ecs::World w;
  asset::Assets<render::StandardMaterial>* materials;
  asset::Assets<Image>* images;
  ecs::Entity primitive;
  std::unique_ptr<ecs::System> check = ecs::make_system(check_ready);
  std::unique_ptr<ecs::System> clear = ecs::make_system(clear_scene);

  VerdictRig() {
    // check_ready writes AppExit when it fails, so the message type is registered before the first
    // run.
    w.register_message<app::AppExit>();
    sim::MapDef map;
    map.id = sim::MapId::VadarovoTemple;
    w.insert_resource(map);
    // The pointers refer to the stores inside the world, so assets added through them are the ones
    // the systems see.
    materials = &w.insert_resource(asset::Assets<render::StandardMaterial>{});
    images = &w.insert_resource(asset::Assets<Image>{});
    Review r;
    r.started = std::chrono::steady_clock::now();
    r.mode = MipReviewMode::Mips;
    w.insert_resource(std::move(r));
    w.insert_resource(Probe{});
  }
  // A prepared selection: the primitive bound to the clone material, the probe armed.
  void prepare() {
    render::StandardMaterial original;
    original.base_color_texture = images->add(Image{});
    original.metallic_roughness_texture = images->add(Image{});
    original.normal_map_texture = images->add(Image{});
    Active a;
    a.original_material = materials->add(original);
    for (auto& h : a.clone_images) h = images->add(Image{});
    // Only the three texture handles differ from the original, as in the clone that prepare_scene
    // makes.
    render::StandardMaterial clone = original;
    clone.base_color_texture = a.clone_images[0];
    clone.metallic_roughness_texture = a.clone_images[1];
    clone.normal_map_texture = a.clone_images[2];
    a.clone_material = materials->add(clone);
    primitive = w.spawn(scene::MeshMaterial3d{a.clone_material});
    a.primitive = primitive;
    w.resource<Probe>().images = a.clone_images;
    w.resource<Review>().active = std::move(a);
  }
  // Plays the render half, writing under the same lock that probe_gpu uses.
  void publish(ProbeResult result) {
    auto& slot = *w.resource<Probe>().result;
    std::lock_guard lock(slot.mutex);
    slot.result = std::move(result);
  }
  // Moves the start of the wait back instead of sleeping: 19.9 becomes 19,900,000 microseconds
  // before now.
  void started_ago(double seconds) {
    w.resource<Review>().started =
        std::chrono::steady_clock::now() - std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6));
  }
  void frame() { ecs::run_system_once(w, *check); }
  Review& review() { return w.resource<Review>(); }
};

TEST(FloorVerdict, AResultJustInsideTheTimeOutIsAcceptedAndTheTimeOutsNameWhatWasMissing) {
  {
    LogCapture log;
    VerdictRig rig;
    rig.prepare();
    rig.started_ago(19.9);
    // An empty array is enough, because the variant's alternative alone says ready; the entries
    // are evidence for the log.
    rig.publish(ProbeResult{core::json::Array{}});
    rig.frame();
    EXPECT_TRUE(rig.review().gpu_ready);
    EXPECT_FALSE(rig.review().failed);
    EXPECT_EQ(logged(log, "info", "T floor53 mip review: {\"NO_SHIP\":true,\"event\":\"GPU_READY\"").size(), 1u);
  }
  // The same 20-second limit has two reasons, depending on whether a scene was already prepared.
  for (const bool prepared : {false, true}) {
    LogCapture log;
    VerdictRig rig;
    if (prepared) rig.prepare();
    rig.started_ago(19.9);
    rig.frame();
    EXPECT_FALSE(rig.review().failed);
    // 19.9 s must still be waiting and 20.01 s must fail, which pins the limit from both sides.
    rig.started_ago(20.01);
    rig.frame();
    EXPECT_TRUE(rig.review().failed);
    EXPECT_EQ(logged(log, "error", "T floor53 mip review FAILED: "),
              std::vector<std::string>{prepared ? "T floor53 mip review FAILED: timed out awaiting concrete GPU image upload"
                                                : "T floor53 mip review FAILED: timed out awaiting selected "
                                                  "SceneInstanceReady and validated source images"});
    rig.frame();
    EXPECT_EQ(logged(log, "error", "T floor53 mip review FAILED: ").size(), 1u) << "the first failure only";
  }
}

TEST(FloorVerdict, ASwappedMaterialOrTextureAfterGpuReadyFailsOnTheNextFrame) {
  struct Case {
    const char* what;
    std::function<void(VerdictRig&)> change;
    std::string reason;
  };
  // Each change breaks one link the verdict depends on: the primitive's material, the clone
  // material's textures, or the map. Each has its own reason text.
  const Case cases[] = {
      {"another material on the floor",
       [](VerdictRig& r) { r.w.insert(r.primitive, scene::MeshMaterial3d{r.materials->add(render::StandardMaterial{})}); },
       "selected primitive lost cloned material binding"},
      {"one clone texture replaced",
       [](VerdictRig& r) {
         r.materials->get_mut(r.review().active->clone_material)->normal_map_texture = r.images->add(Image{});
       },
       "selected material lost exact three-image binding"},
      {"the map changed", [](VerdictRig& r) { r.w.resource<sim::MapDef>().id = sim::MapId::RorivuzeziRuins; },
       "map changed during isolated review"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    VerdictRig rig;
    rig.prepare();
    rig.publish(ProbeResult{core::json::Array{}});
    rig.frame();
    ASSERT_TRUE(rig.review().gpu_ready);
    // Far beyond the 20-second limit, to show that the limit applies only to the wait for the GPU.
    rig.started_ago(100.0);
    rig.frame();
    EXPECT_FALSE(rig.review().failed) << "nothing times out once GPU-ready";
    // Made after a good frame, so the failure can come only from the check being repeated each
    // frame.
    c.change(rig);
    rig.frame();
    EXPECT_EQ(logged(log, "error", "T floor53 mip review FAILED: "),
              std::vector<std::string>{"T floor53 mip review FAILED: " + c.reason})
        << c.what;
  }
}

TEST(FloorVerdict, LeavingTheGameRestoresTheOriginalAndEmptiesTheProbe) {
  VerdictRig rig;
  rig.prepare();
  // Copied first, because clear_scene empties the selection. The copy also holds strong handles to
  // the clones, so their absence from the stores below has to come from an explicit removal and
  // not from the last handle going away.
  const Active active = *rig.review().active;
  rig.publish(ProbeResult{core::json::Array{}});
  rig.frame();
  rig.started_ago(5.0);
  ecs::run_system_once(rig.w, *rig.clear);
  // The primitive outlives the selection here, so its binding must be put back before the clone
  // material is gone for good.
  EXPECT_EQ(rig.w.get<scene::MeshMaterial3d>(rig.primitive)->handle, active.original_material);
  EXPECT_FALSE(rig.materials->contains(active.clone_material.id()));
  for (const auto& h : active.clone_images) EXPECT_FALSE(rig.images->contains(h.id()));
  // The original belongs to the scene and not to the selection, so it has to survive the clean-up.
  EXPECT_TRUE(rig.materials->contains(active.original_material.id()));
  EXPECT_FALSE(rig.review().active);
  EXPECT_FALSE(rig.review().gpu_ready);
  EXPECT_FALSE(rig.w.resource<Probe>().images);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rig.w.resource<Probe>().result->result.value));
  // The clock restarted: no time-out yet, then the scene time-out 20 s later.
  rig.frame();
  EXPECT_FALSE(rig.review().failed);
  // With no selection any more, the wait that runs out is the one for the scene.
  rig.started_ago(20.5);
  rig.frame();
  EXPECT_TRUE(rig.review().failed);
}

TEST(FloorPoses, SampledEveryTwentiethOfASecondOnlyWhenGpuReadyInGameAndWithACamera) {
  LogCapture log;
  ecs::World w;
  w.insert_resource(app::Time<app::Real>{});
  w.insert_resource(app::State<AppState>{AppState::InGame});
  // Yaw and pitch differ in value and sign, so a mix-up would show in the logged line.
  w.insert_resource(LookState{0.5f, -0.25f});
  Review r;
  r.started = std::chrono::steady_clock::now();
  w.insert_resource(std::move(r));
  w.spawn(window::Window{}, window::PrimaryWindow{});
  w.spawn(LocalPlayer{}, scene::Transform::from_xyz(1, 2, 3));
  const ecs::Entity camera = w.spawn(PlayerCamera{}, scene::GlobalTransform::from(scene::Transform::from_xyz(1, 3, 3)));
  auto sample = ecs::make_system(sample_pose);
  // Sets the clock in nanoseconds, runs the system once and returns the number of pose lines so
  // far, so each expectation below is a running total.
  const auto at = [&](double s) {
    w.resource<app::Time<app::Real>>().elapsed_ns = static_cast<std::uint64_t>(s * 1e9);
    ecs::run_system_once(w, *sample);
    return logged(log, "info", "T floor53 mip review: {\"app_real_seconds\"").size();
  };
  EXPECT_EQ(at(1.0), 0u) << "not GPU-ready";
  w.resource<Review>().gpu_ready = true;
  EXPECT_EQ(at(1.0), 1u);
  // 0.03 s after the first sample is inside the 0.05 s period; 0.06 s after it is outside.
  EXPECT_EQ(at(1.03), 1u);
  EXPECT_EQ(at(1.06), 2u);
  w.remove<PlayerCamera>(camera);
  EXPECT_EQ(at(1.2), 2u) << "no camera, no pose";
  w.insert(camera, PlayerCamera{});
  // The attempt at 1.2 must not use up a period: had it moved the next sample to 1.25, nothing
  // would be logged at 1.21.
  EXPECT_EQ(at(1.21), 3u) << "sampled as soon as the camera is back";
  w.resource<app::State<AppState>>().current = AppState::Menu;
  EXPECT_EQ(at(2.0), 3u);
  w.resource<app::State<AppState>>().current = AppState::InGame;
  // Back in the game and GPU-ready, so the failure flag alone has to stop the sampling.
  w.resource<Review>().failed = true;
  EXPECT_EQ(at(3.0), 3u);
  const std::string line = logged(log, "info", "T floor53 mip review: {\"app_real_seconds\"")[0];
  // Camera and player share x and z but differ in y, 3 against 2, so the two positions cannot be
  // confused. The camera has no rotation, which is the quaternion (0, 0, 0, 1).
  EXPECT_NE(line.find(R"("camera":[1.0,3.0,3.0],"camera_rotation":[0.0,0.0,0.0,1.0],"event":"pose","pitch":-0.25,"player":[1.0,2.0,3.0],)"),
            std::string::npos)
      << line;
}

}  // namespace
}  // namespace brindlemar::client::t_floor53_mip_review
