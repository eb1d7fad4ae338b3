// Preparing a morph cue from an effect file: role and lifetime, textures, and the cue it builds.
#include "client/effects/nif_effect/source_morph.hpp"

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "client/effects/nif_morph/testing/fixtures.hpp"
#include "cmake/test_support/log_capture.hpp"

namespace brindlemar::client::nif_effect {
namespace {

namespace fs = std::filesystem;
using format::EffectFile;
using format::EffectRole;
using format::MeshDef;

// A folder with "band.png" (4 x 4 RGBA) and "grey.png" (a grey PNG), removed at the end.
class Folder {
 public:
  // The process id in the name keeps test processes that run at the same time from sharing a
  // folder and deleting each other's textures.
  Folder() : path_(fs::temp_directory_path() / ("source_morph_test_" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
    // One buffer of 64 equal bytes serves both images. The RGBA one uses all of it, at 16 bytes a
    // row, and the grey one only the first 16 bytes, at 4 a row.
    const std::vector<std::uint8_t> pixels(4 * 4 * 4, 200);
    stbi_write_png((path_ / "band.png").c_str(), 4, 4, 4, pixels.data(), 16);
    stbi_write_png((path_ / "grey.png").c_str(), 4, 4, 1, pixels.data(), 4);
  }
  ~Folder() { fs::remove_all(path_); }
  // No file is ever written at this path. The tests pass a parsed EffectFile directly, and the
  // path serves to find the textures beside it and to name the effect in warnings.
  fs::path effect() const { return path_ / "fx.json"; }

 private:
  fs::path path_;
};

// A file that is admitted unchanged as a Death cue: one-shot, with a positive lifetime and two
// meshes. Each refusal case starts from it and alters only what it is about, so keep it valid.
EffectFile cue_file() {
  EffectFile file;
  file.units_per_metre = 50.0f;
  file.heading = {0, 1, 0};
  file.one_shot = true;
  file.duration = 1.5f;
  file.meshes =
      std::vector<MeshDef>{nif_morph::testing::band({.nodes = 2, .shape = 7}), nif_morph::testing::band({.shape = 8})};
  return file;
}

TEST(SourceMorph, BuildsOneSharedCueAndEmptiesTheFilesMeshes) {
  Folder folder;
  EffectFile file = cue_file();
  // Copied before the call, because preparing moves the meshes out of the file and nothing would
  // be left to compare with.
  const auto meshes = std::get<std::vector<MeshDef>>(file.meshes);
  test_support::LogCapture warnings;
  const auto cue = prepare_source_morph(file, EffectRole::Death, folder.effect(), "smite", "class look");
  ASSERT_TRUE(cue) << cue.error().text;
  EXPECT_TRUE(warnings.lines().empty());
  // The first star opens the result and the second follows the pointer to the cue it holds.
  const nif_morph::MorphCue& c = **cue;
  EXPECT_EQ(c.file.schema, "brindlemar.nif-morph-candidate.v2");
  EXPECT_TRUE(c.file.systems.empty());
  EXPECT_TRUE(c.file.one_shot);
  EXPECT_EQ(c.file.meshes, meshes);
  EXPECT_EQ(c.file.units_per_metre, 50.0f);
  EXPECT_EQ(c.file.heading, (format::Vec3{0, 1, 0}));
  EXPECT_EQ(c.file.up, (format::Vec3{0, 0, 1}));
  // One decoded texture for each of the two meshes, while the upload list stays empty, so
  // preparing reads pixels but uploads no images.
  ASSERT_EQ(c.source_textures.size(), 2u);
  EXPECT_EQ(c.source_textures[0].width, 4u);
  EXPECT_TRUE(c.uploads.images.empty());
  // The list is still there but empty, so the caller cannot build the same meshes a second time
  // from the file.
  EXPECT_TRUE(std::get<std::vector<MeshDef>>(file.meshes).empty());
}

TEST(SourceMorph, RefusalsAndWhoWarns) {
  Folder folder;
  const std::string path = folder.effect().string();
  struct Case {
    const char* what;
    EffectRole role;
    std::function<void(EffectFile&)> change;
    std::optional<std::string> text;  // none: admitted
    // True if the call itself must log the refusal, exactly once. False if it must stay silent and
    // only return the text, leaving any message to the caller.
    bool warned;
  };
  const Case cases[] = {
      {"one-shot projectile", EffectRole::Projectile, [](EffectFile&) {},
       "morph projectiles must follow and cues must be one-shots", true},
      {"looping cue", EffectRole::Death, [](EffectFile& f) { f.one_shot = false; },
       "morph projectiles must follow and cues must be one-shots", true},
      {"following projectile needs no lifetime", EffectRole::Projectile,
       [](EffectFile& f) {
         // A projectile has to follow, so one_shot goes off, and the duration is dropped too in
         // order to show that this role is admitted without a lifetime.
         f.one_shot = false;
         f.duration.reset();
       },
       std::nullopt, false},
      {"no duration, systems or flipbook", EffectRole::Overlay, [](EffectFile& f) { f.duration.reset(); },
       "morph cue needs a positive child lifetime", true},
      {"NaN duration", EffectRole::Overlay, [](EffectFile& f) { f.duration = std::nanf(""); },
       "morph cue needs a positive child lifetime", true},
      {"lifetime from a particle system", EffectRole::Overlay,
       [](EffectFile& f) {
         // With no duration in the file, the lifetime has to come from the system's 0.5 s particle
         // life, which is enough for the cue to be admitted.
         f.duration.reset();
         f.systems.emplace_back().params.life = 0.5f;
         f.systems.back().params.emit_stop = -1.0f;
       },
       std::nullopt, false},
      {"empty chain", EffectRole::Death,
       [](EffectFile& f) { std::get<std::vector<MeshDef>>(f.meshes)[1].parent_controllers.nodes.clear(); },
       "requires an explicit continuous source parent chain", false},
      {"missing texture", EffectRole::Death,
       [](EffectFile& f) { std::get<std::vector<MeshDef>>(f.meshes)[1].texture = "missing.png"; },
       "No such file or directory", false},
      {"grey texture", EffectRole::Death,
       [](EffectFile& f) { std::get<std::vector<MeshDef>>(f.meshes)[0].texture = "grey.png"; },
       "requires a single-level 2D RGBA8 source texture", false},
  };
  for (const Case& c : cases) {
    // A fresh file for each case, since an admitted case empties the meshes and a change would
    // otherwise carry over into the next one.
    EffectFile file = cue_file();
    c.change(file);
    test_support::LogCapture warnings;
    const auto cue = prepare_source_morph(file, c.role, folder.effect(), "smite", "class look");
    // A case without an expected text must succeed and one with a text must fail. The check is
    // fatal because the lines below read the error.
    ASSERT_EQ(cue.ok(), !c.text) << c.what;
    if (cue) continue;
    EXPECT_EQ(cue.error().text, *c.text) << c.what;
    EXPECT_EQ(cue.error().warned, c.warned) << c.what;
    const auto lines = warnings.lines();
    if (c.warned) {
      ASSERT_EQ(lines.size(), 1u) << c.what;
      // The logged line is the level prefix followed by exactly what load_warning returns for the
      // same path, spell and fallback look.
      EXPECT_EQ(lines[0], "|warning|" + load_warning(folder.effect(), *c.text, "smite", "class look")) << c.what;
    } else {
      EXPECT_TRUE(lines.empty()) << c.what;
    }
  }
  // The loop above uses load_warning to build its own expectation, so it cannot notice a change in
  // wording. This check pins the wording itself.
  EXPECT_EQ(load_warning("/a/fx.json", "invalid source basis", "smite", "class look"),
            "nif_effect: /a/fx.json: invalid source basis; smite keeps its class look");
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
