#include <gtest/gtest.h>

#include "engine/asset/path.hpp"

using engine::asset::AssetPath;

TEST(AssetPath, DisplayFormsAreByteExact) {
  struct Case {
    const char* text;
    const char* source;
    const char* path;
    const char* label;
    const char* shown;
  };
  const Case cases[] = {
      {"models/spells/small_flame_puff.glb#Scene0", "", "models/spells/small_flame_puff.glb", "Scene0",
       "models/spells/small_flame_puff.glb#Scene0"},
      {"dev://maps/grid01/t-temple-material-07.glb#Scene0", "dev", "maps/grid01/t-temple-material-07.glb", "Scene0",
       "dev://maps/grid01/t-temple-material-07.glb#Scene0"},
      {"textures/arena_ground.png", "", "textures/arena_ground.png", "", "textures/arena_ground.png"},
      {"x.glb#Mesh0/Primitive1", "", "x.glb", "Mesh0/Primitive1", "x.glb#Mesh0/Primitive1"},
      {"models//a/./b.png", "", "models/a/b.png", "", "models/a/b.png"},
      {"models/../textures/a.png", "", "textures/a.png", "", "textures/a.png"},
      {"x.glb#", "", "x.glb", "", "x.glb#"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto p = AssetPath::parse(c.text);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->source(), c.source);
    EXPECT_EQ(p->path(), c.path);
    EXPECT_EQ(p->label(), c.label);
    EXPECT_EQ(p->to_string(), c.shown);
  }
}

TEST(AssetPath, RefusesPathsThatLeaveTheirSource) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"../secret.glb", "escapes its source root"},
      {"dev://../x.png", "escapes its source root"},
      {"a/../../b.png", "escapes its source root"},
      {"/etc/passwd", "is absolute"},
      {"dev:///etc/passwd", "is absolute"},
      {"#Scene0", "empty asset path"},
      {"./", "names no file"},
      {"bad name://x.png", "bad asset source name"},
      {"://x.png", "bad asset source name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(AssetPath::parse(c.text, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(AssetPath, ExtensionsAndRelativeResolution) {
  EXPECT_EQ(AssetPath::parse("a/B.GLB#Scene0")->extension(), "glb");
  EXPECT_EQ(AssetPath::parse("a.b/noext")->extension(), "");
  EXPECT_EQ(engine::asset::percent_decode("tex%20a%2Fb%zz%4"), "tex a/b%zz%4");

  const auto gltf = *AssetPath::parse("dev://models/set/x.gltf");
  struct Case {
    const char* relative;
    const char* shown;  // nullptr: refused
  };
  const Case cases[] = {
      {"tex a.png", "dev://models/set/tex a.png"},
      {"./sub/../b.png", "dev://models/set/b.png"},
      {"../textures/a.png", "dev://models/textures/a.png"},
      {"../../../a.png", nullptr},
      {"/abs.png", nullptr},
      {"b.glb#Texture0", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    const auto r = gltf.resolve_relative(c.relative);
    if (c.shown) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->to_string(), c.shown);
    } else {
      EXPECT_FALSE(r);
    }
  }
}
