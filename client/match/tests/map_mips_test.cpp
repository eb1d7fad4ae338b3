// Mip chains for arena textures: levels and filtering, which images qualify, the switch, and the
// observer's walk over a scene's materials.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/match/map_mips.hpp"
#include "client/testing/support.hpp"
#include "engine/ecs/observer.hpp"

namespace brindlemar::client {
namespace {

using engine::asset::Assets;
using engine::asset::Handle;
using engine::ecs::Entity;
using engine::ecs::World;
using engine::render::FilterMode;
using engine::render::Image;
using engine::render::SamplerDescriptor;
using engine::render::StandardMaterial;
using engine::render::TextureFormat;
using test_support::ScopedEnv;

// Without data the image is filled with 7s at four bytes a pixel, whatever the format. The
// one-channel and float images of the skip test therefore do not have their format's own size, and
// must still be passed over without a warning.
Image image(std::uint32_t w, std::uint32_t h, TextureFormat f, std::vector<std::uint8_t> data = {}) {
  Image img;
  img.width = w;
  img.height = h;
  img.format = f;
  img.data = data.empty() ? std::vector<std::uint8_t>(std::size_t{w} * h * 4, 7) : std::move(data);
  return img;
}

TEST(GenerateMips, LevelsDownToOneByOne) {
  struct Case {
    std::uint32_t w, h;
    std::uint32_t levels;
  };
  // The count is one more than the halvings of the longer side: 1024 takes 10 to reach 1, hence 11
  // levels; 7 goes 7, 3, 1, hence 3.
  for (const Case& c : {Case{1024, 512, 11}, Case{3, 3, 2}, Case{2, 1, 2}, Case{1, 7, 3}, Case{64, 64, 7}}) {
    Image img = image(c.w, c.h, TextureFormat::Rgba8UnormSrgb);
    EXPECT_EQ(map_mips::generate_mips(img), c.levels) << c.w << "x" << c.h;
    EXPECT_EQ(img.mip_level_count, c.levels);
    std::size_t bytes = 0;
    // Each side halves on its own, rounding down, and stops at 1: 1x7 is followed by 1x3 and 1x1,
    // so 7 + 3 + 1 = 11 pixels or 44 bytes.
    for (std::uint32_t i = 0; i < c.levels; ++i) bytes += std::size_t{std::max(1u, c.w >> i)} * std::max(1u, c.h >> i) * 4;
    EXPECT_EQ(img.data.size(), bytes) << c.w << "x" << c.h << ": every level, mip-major";
  }
}

TEST(GenerateMips, BoxFilterInLinearLightForSrgbColour) {
  // Alternating black and white: the linear mean 0.5 comes back as 188 in sRGB, 128 when linear.
  std::vector<std::uint8_t> checker;
  // Alpha takes the same value as the colour, so the two can be compared after filtering.
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t v = (i % 2) ? 255 : 0;
    checker.insert(checker.end(), {v, v, v, v});
  }
  struct Case {
    TextureFormat format;
    std::array<std::uint8_t, 4> want;
  };
  // Alpha is averaged as it stands in both formats: (0 + 255 + 0 + 255) / 4 = 127.5, rounded to
  // 128. Only the colour of the sRGB format goes through linear light, hence 188 beside 128.
  for (const Case& c : {Case{TextureFormat::Rgba8UnormSrgb, {188, 188, 188, 128}},
                        Case{TextureFormat::Rgba8Unorm, {128, 128, 128, 128}}}) {
    Image img = image(2, 2, c.format, checker);
    ASSERT_EQ(map_mips::generate_mips(img), 2u);
    // Level 1 begins after the 2 x 2 x 4 = 16 bytes of level 0.
    EXPECT_EQ(std::vector<std::uint8_t>(img.data.begin() + 16, img.data.end()),
              std::vector<std::uint8_t>(c.want.begin(), c.want.end()));
    EXPECT_EQ(std::vector<std::uint8_t>(img.data.begin(), img.data.begin() + 16), checker) << "level 0 unchanged";
  }
  // 3x3: level 1 is one pixel from the top-left four, the odd edge left out.
  std::vector<std::uint8_t> nine;
  // The top-left four are 10, 20, 30 and 40, with mean 25. The 250s fill the odd column and row
  // and would raise the result if they were sampled.
  for (std::uint8_t v : {10, 20, 250, 30, 40, 250, 250, 250, 250}) nine.insert(nine.end(), {v, v, v, v});
  Image odd = image(3, 3, TextureFormat::Rgba8Unorm, nine);
  ASSERT_EQ(map_mips::generate_mips(odd), 2u);
  // Level 0 takes 3 x 3 x 4 = 36 bytes; the rest is the single pixel of level 1.
  EXPECT_EQ(std::vector<std::uint8_t>(odd.data.begin() + 36, odd.data.end()), (std::vector<std::uint8_t>{25, 25, 25, 25}));
  // 1 wide: the lone column is repeated, so level 1 averages it with itself.
  Image thin = image(1, 2, TextureFormat::Rgba8Unorm, {0, 0, 0, 0, 3, 3, 3, 3});
  ASSERT_EQ(map_mips::generate_mips(thin), 2u);
  // Byte 8 is the first of level 1, after two pixels of four bytes: (0 + 0 + 3 + 3) / 4 = 1.5.
  EXPECT_EQ(thin.data[8], 2) << "1.5 rounds away from zero";
}

TEST(GenerateMips, SkipsWhatDoesNotQualify) {
  Image mipped = image(4, 4, TextureFormat::Rgba8UnormSrgb);
  // Three levels are the full chain of a 4x4 image: 4, 2, 1.
  mipped.mip_level_count = 3;
  Image layered = image(4, 4, TextureFormat::Rgba8UnormSrgb);
  layered.layers = 2;
  // Ten bytes where 4 x 4 pixels of this format need 64.
  Image short_data = image(4, 4, TextureFormat::Rgba8Unorm, std::vector<std::uint8_t>(10, 0));
  struct Case {
    const char* name;
    Image img;
    bool warned;
  };
  Case cases[] = {
      {"already mipped", mipped, false},
      {"one channel", image(4, 4, TextureFormat::R8Unorm), false},
      {"1x1", image(1, 1, TextureFormat::Rgba8UnormSrgb), false},
      {"layered", layered, false},
      {"float", image(4, 4, TextureFormat::Rgba16Float), false},
      {"data of the wrong length", short_data, true},
  };
  // Taken by reference because generate_mips works in place; the copy made beforehand shows that a
  // refused image keeps its data and level count.
  for (Case& c : cases) {
    // A capture of its own for each case, so that a warning counts only for the image that caused
    // it.
    test_support::LogCapture log;
    const Image before = c.img;
    EXPECT_FALSE(map_mips::generate_mips(c.img)) << c.name;
    EXPECT_EQ(c.img.data, before.data) << c.name;
    EXPECT_EQ(c.img.mip_level_count, before.mip_level_count) << c.name;
    EXPECT_EQ(test_support::logged(log, "warning", "map-mips:").size(), c.warned ? 1u : 0u) << c.name;
  }
}

// A marked scene root with meshes over three materials that share one texture, plus the observer.
struct MipScene {
  World w;
  Entity root;
  Handle<Image> shared, nearest, sharp, plain, mipped;

  explicit MipScene(bool marked) {
    w.insert_resource(Assets<Image>{});
    w.insert_resource(Assets<StandardMaterial>{});
    // The observer must be in place before ready() fires the event.
    engine::ecs::add_observer(w, generate_map_scene_mips);
    auto& images = w.resource<Assets<Image>>();
    const auto with_sampler = [](Image img, std::optional<SamplerDescriptor> d) {
      img.sampler.descriptor = d;
      return img;
    };
    // The default descriptor serves as the linear one. The nearest variant differs in its min
    // filter alone, which must be enough to keep anisotropy off.
    SamplerDescriptor linear;
    SamplerDescriptor keen = linear;
    keen.anisotropy_clamp = 16;
    SamplerDescriptor near = linear;
    near.min_filter = FilterMode::Nearest;
    shared = images.add(with_sampler(image(8, 8, TextureFormat::Rgba8UnormSrgb), linear));
    nearest = images.add(with_sampler(image(8, 8, TextureFormat::Rgba8Unorm), near));
    sharp = images.add(with_sampler(image(8, 8, TextureFormat::Rgba8Unorm), keen));
    plain = images.add(image(4, 4, TextureFormat::Rgba8UnormSrgb));  // the renderer's default sampler
    Image done = image(4, 4, TextureFormat::Rgba8UnormSrgb);
    done.mip_level_count = 3;
    mipped = images.add(done);
    auto& materials = w.resource<Assets<StandardMaterial>>();
    StandardMaterial a;
    a.base_color_texture = shared;
    a.normal_map_texture = nearest;
    StandardMaterial b;
    b.emissive_texture = shared;
    b.occlusion_texture = sharp;
    b.metallic_roughness_texture = plain;
    StandardMaterial c;
    c.base_color_texture = mipped;
    root = w.spawn();
    if (marked) w.insert(root, MapSceneMips{});
    // The meshes sit two levels below the root, and each material is used twice. The walk must
    // therefore go past the direct children and must cope with meeting the same texture again.
    for (const auto& m : {materials.add(a), materials.add(b), materials.add(c)}) {
      const Entity node = w.spawn(engine::ecs::ChildOf{root});
      w.spawn(engine::scene::MeshMaterial3d{m}, engine::ecs::ChildOf{node});
      w.spawn(engine::scene::MeshMaterial3d{m}, engine::ecs::ChildOf{node});  // a second mesh, same material
    }
  }
  // The tests read the images right after this call, so the observer's work must be finished when
  // the trigger returns.
  void ready() { w.trigger_targets(engine::scene::SceneInstanceReady{}, root); }
  const Image& get(const Handle<Image>& h) { return *w.resource<Assets<Image>>().get(h); }
};

TEST(GenerateMapSceneMips, EachTextureOnceWithAnisotropyWhereItsSamplerAllows) {
  // Unsets the switch for this test, so that a value in the surrounding environment cannot turn
  // the mips off.
  ScopedEnv off("BRINDLEMAR_MAP_MIPS", std::nullopt);
  MipScene s(true);
  test_support::LogCapture log;
  s.ready();
  // An 8x8 image has four levels: 8, 4, 2, 1.
  EXPECT_EQ(s.get(s.shared).mip_level_count, 4u) << "shared by two materials, mipped once";
  // The linear sampler is raised from a clamp of 1 to 8.
  EXPECT_EQ(s.get(s.shared).sampler.descriptor->anisotropy_clamp, 8);
  EXPECT_EQ(s.get(s.nearest).mip_level_count, 4u);
  EXPECT_EQ(s.get(s.nearest).sampler.descriptor->anisotropy_clamp, 1) << "nearest filtering keeps its clamp";
  EXPECT_EQ(s.get(s.sharp).mip_level_count, 4u);
  EXPECT_EQ(s.get(s.sharp).sampler.descriptor->anisotropy_clamp, 16) << "a sharper clamp stays";
  EXPECT_EQ(s.get(s.plain).mip_level_count, 3u);
  // An image without a sampler descriptor of its own still gets its chain, but its sampler is left
  // as it was.
  EXPECT_TRUE(s.get(s.plain).sampler.is_default());
  const auto said = test_support::logged(log, "info", "map-mips:");
  ASSERT_EQ(said.size(), 1u);
  // The image that came with its levels is the one of five left out; the others add up to 4 + 4 +
  // 4 + 3 = 15. The elapsed time varies, so only the start of the line is compared.
  EXPECT_TRUE(said[0].starts_with("map-mips: scene ready — generated mip chains for 4/5 images (15 total levels) in "))
      << said[0];
}

TEST(GenerateMapSceneMips, TheSwitchAndTheMarker) {
  struct Case {
    std::optional<std::string> value;
    bool marked;
    bool mipped;
  };
  // Only a 0, with or without blanks around it, turns the mips off. Values such as 00, false or an
  // empty text leave them on, and without the marker nothing is mipped even when the switch is
  // unset.
  const Case cases[] = {
      {" 0 ", true, false}, {"0", true, false}, {"00", true, true}, {"false", true, true},
      {"", true, true},     {std::nullopt, true, true}, {std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    ScopedEnv knob("BRINDLEMAR_MAP_MIPS", c.value);
    MipScene s(c.marked);
    test_support::LogCapture log;
    s.ready();
    EXPECT_EQ(s.get(s.shared).mip_level_count > 1, c.mipped) << c.value.value_or("(unset)");
    const auto said = test_support::logged(log, "info", "map-mips: disabled");
    // The notice belongs to a marked scene that is switched off; an unmarked root is passed over
    // in silence.
    EXPECT_EQ(said.size(), c.marked && !c.mipped ? 1u : 0u) << c.value.value_or("(unset)");
    if (!said.empty()) {
      EXPECT_EQ(said[0], "map-mips: disabled via BRINDLEMAR_MAP_MIPS=0; map textures keep their loaded mip count");
    }
  }
}

}  // namespace
}  // namespace brindlemar::client
