// Reading effect files from disk: the "#" texture suffix, the role check and the failure texts.
#include "client/effects/nif_effect/format/read_effect.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "client/effects/nif_effect/format/tests/rows.hpp"

namespace brindlemar::client::nif_effect::format {
namespace {

namespace fs = std::filesystem;
using testing::fixture_text;

class ReadEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::path(::testing::TempDir()) / (std::string("nif_effect_") + info->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const fs::path& name, std::string_view text) {
    fs::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name, std::ios::binary) << text;
  }

  fs::path root_;
};

// What a read should leave in the textures, or the failure it should give.
struct Case {
  std::string path;
  EffectRole role;
  std::string error;                    // empty: the read succeeds
  std::optional<std::string> texture;   // the override; none: the file's own textures stay
};

TEST_F(ReadEffect, TextureSuffixRoleCheckAndFailures) {
  write("proj.json", fixture_text("projectile.json"));
  write("morph.json", fixture_text("morph.json"));
  write("planes.json", fixture_text("planes.json"));
  write("dir#x/proj.json", fixture_text("projectile.json"));
  write("folder/unused.json", "");
  write("caf\xE9.json", R"({"units_per_metre":1})");
  write("trailing.json", R"({"units_per_metre":1,"one_shot":true} x)");
  write("broken.json", "{\n  \"units_per_metre\": 1,\n  \"hold\": \"yes\"\n}\n");
  write("latin1.json", "{\"units_per_metre\":1,\"texture\":\"caf\xE9.png\"}");

  const Case cases[] = {
      {"proj.json", EffectRole::Projectile, "", std::nullopt},
      {"proj.json#eheat.png", EffectRole::Projectile, "", "eheat.png"},
      {"proj.json#heat#2.png", EffectRole::Projectile, "", "heat#2.png"},  // split at the first "#"
      {"proj.json#", EffectRole::Projectile, "", ""},
      {"dir#x/proj.json", EffectRole::Projectile, "", std::nullopt},  // a "#" in a folder splits nothing
      {"morph.json#m.png", EffectRole::Death, "", "m.png"},
      {"planes.json#p.png", EffectRole::Fixture, "", "p.png"},
      // The role is checked before anything is rewritten.
      {"proj.json#eheat.png", EffectRole::Overlay, "Overlay effect is not one_shot", std::nullopt},
      {"trailing.json", EffectRole::Death, "trailing characters at line 1 column 39", std::nullopt},
      {"broken.json", EffectRole::Projectile, "invalid type: string \"yes\", expected a boolean at line 3 column 11",
       std::nullopt},
      {"missing.json", EffectRole::Projectile, "No such file or directory", std::nullopt},
      {"missing.json#t.png", EffectRole::Projectile, "No such file or directory", std::nullopt},
      {"folder", EffectRole::Projectile, "Is a directory", std::nullopt},
      // The last component "dir#x" names the file "dir" and the texture "x".
      {"dir#x", EffectRole::Projectile, "No such file or directory", std::nullopt},
      {"latin1.json", EffectRole::Projectile, "stream did not contain valid UTF-8", std::nullopt},
      // A file name that is not UTF-8 is used as it stands, "#" and all.
      {"caf\xE9.json#t.png", EffectRole::Projectile, "No such file or directory", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " as " + std::string(name(c.role)));
    const auto read = read_effect(root_ / c.path, c.role);
    if (!c.error.empty()) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().text, c.error);
      continue;
    }
    ASSERT_TRUE(read) << read.error().text;
    const EffectFile& effect = *read;
    if (!c.texture) {
      EXPECT_EQ(effect.texture, "bolt.png");
      EXPECT_EQ(effect.systems.at(0).texture.source, SystemTexture::Source::Inherit);
      EXPECT_EQ(effect.systems.at(1).texture.source, SystemTexture::Source::None);
      continue;
    }
    EXPECT_EQ(effect.texture, *c.texture);
    // Every system's texture, whatever it was: absent, null or a name.
    for (const SystemDef& system : effect.systems)
      EXPECT_EQ(system.texture, (SystemTexture{SystemTexture::Source::Named, *c.texture}));
    if (const auto* sources = std::get_if<std::vector<MeshDef>>(&effect.meshes)) {
      for (const MeshDef& mesh : *sources) EXPECT_EQ(mesh.texture, *c.texture);
    }
    // Flipbook frames, instances and plane meshes keep their own.
    if (effect.flipbook) {
      EXPECT_EQ(effect.flipbook->frames.at(0).texture, "flash0.png");
    }
    if (!effect.systems.empty()) {
      EXPECT_EQ(effect.systems.at(2).spawn_on_death->queue.at(0).texture, "ring2.png");
    }
    if (const auto* planes = std::get_if<std::vector<PlaneDef>>(&effect.meshes)) {
      EXPECT_EQ(planes->at(0).mesh.texture, "rune.png");
    }
  }
}

TEST_F(ReadEffect, EveryRoleButProjectileNeedsAOneShotEffect) {
  write("looping.json", R"({"units_per_metre":1})");
  write("once.json", R"({"units_per_metre":1,"one_shot":true})");
  const std::pair<EffectRole, std::string_view> roles[] = {
      {EffectRole::Projectile, "Projectile"}, {EffectRole::Death, "Death"},     {EffectRole::Bounce, "Bounce"},
      {EffectRole::Cast, "Cast"},             {EffectRole::Overlay, "Overlay"}, {EffectRole::Rider, "Rider"},
      {EffectRole::PierceHit, "PierceHit"},   {EffectRole::Fixture, "Fixture"},
  };
  for (const auto& [role, role_name] : roles) {
    EXPECT_EQ(name(role), role_name);
    EXPECT_TRUE(read_effect(root_ / "once.json", role));
    const auto looping = read_effect(root_ / "looping.json", role);
    if (role == EffectRole::Projectile) {
      EXPECT_TRUE(looping);
    } else {
      ASSERT_FALSE(looping);
      EXPECT_EQ(looping.error().text, std::string(role_name) + " effect is not one_shot");
    }
  }
}

}  // namespace
}  // namespace brindlemar::client::nif_effect::format
