// The checks on a glTF file's bytes before the parser: strict base64, the GLB container, nesting.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/scene/gltf_preflight.hpp"

using namespace engine;
using namespace engine::scene;

TEST(GltfPreflight, Base64IsStrictButPaddingIsOptional) {
  struct Case {
    std::string text;
    std::optional<std::size_t> fault;
  };
  const Case cases[] = {
      {"", std::nullopt},           {"QUJD", std::nullopt},     {"QUI=", std::nullopt},  {"QQ==", std::nullopt},
      {"QUI", std::nullopt},        {"QQ", std::nullopt},       {"QUJDR", 5},            // a lone last character
      {"QQ===", 2},                 {"QUI=QUI=", 4},            {"QUJD!", 4},            {"QU JD", 2},
      {"QUJD\n", 4},                {"QQ=", 2},  // padded, yet not whole groups of four
      {"-_-_", 0},  // the URL-safe alphabet is not base64
  };
  for (const Case& c : cases) EXPECT_EQ(base64_fault(c.text), c.fault) << '"' << c.text << '"';
}

TEST(GltfPreflight, OutsideTextIsCutNeverInsideACharacter) {
  EXPECT_EQ(clipped("short", 80), "short");
  EXPECT_EQ(clipped(std::string(100, 'a'), 10), std::string(10, 'a') + "… (100 bytes)");
  // "é" is two bytes; a cut at 1 would split it.
  EXPECT_EQ(clipped("\xC3\xA9xyz", 1), "… (5 bytes)");
}

TEST(GltfPreflight, TheJsonOfAGlbAndItsContainerVersion) {
  const std::string json = R"({"asset":{"version":"2.0"}})";
  const auto glb = [&](std::uint32_t version, std::uint32_t json_length, std::uint32_t format) {
    std::string out = "glTF";
    const auto u32 = [&](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    u32(version);
    u32(static_cast<std::uint32_t>(20 + json.size()));
    u32(json_length);
    u32(format);
    return out + json;
  };
  const auto view = [](const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  const auto n = static_cast<std::uint32_t>(json.size());
  constexpr std::uint32_t kJson = 0x4E4F534A;
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> text;  // the JSON found
    std::string refusal;
  };
  const Case cases[] = {
      {"a .gltf is all JSON", json, json, ""},
      {"a GLB's JSON chunk", glb(2, n, kJson), json, ""},
      {"container version 1", glb(1, n, kJson), std::nullopt, "GLB container version 1; only version 2 is read"},
      {"a JSON chunk past the end", glb(2, n + 4, kJson), std::nullopt, ""},
      {"a first chunk that is not JSON", glb(2, n, 0x004E4942), std::nullopt, ""},
      {"too short for a header", "glTF\x02", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = gltf_json_text(view(c.bytes));
    if (!c.refusal.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(got));
      EXPECT_EQ(std::get<std::string>(got), c.refusal);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<std::optional<std::string_view>>(got));
    const auto& text = std::get<std::optional<std::string_view>>(got);
    EXPECT_EQ(text.has_value(), c.text.has_value());
    if (text && c.text) EXPECT_EQ(*text, *c.text);
  }
}

TEST(GltfPreflight, NestingCountsBracketsOutsideStringsOnly) {
  const auto file = *asset::AssetPath::parse("models/a.gltf");
  const std::string deep_in_string = R"({"asset":{"version":"2.0"},"extras":")" + std::string(500, '[') + R"("})";
  const std::string escaped_quote = R"({"asset":{"version":"2.0"},"extras":"\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})";
  EXPECT_EQ(gltf_preflight(deep_in_string, file), std::nullopt);
  EXPECT_EQ(gltf_preflight(escaped_quote, file), std::nullopt);
  const std::string objects = R"({"asset":{"version":"2.0"},"extras":)" + [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += R"({"a":)";
    s += "1";
    for (int i = 0; i < 200; ++i) s += "}";
    return s;
  }() + "}";
  const auto why = gltf_preflight(objects, file);
  ASSERT_TRUE(why);
  EXPECT_NE(why->find("nests deeper than 128 levels"), std::string::npos) << *why;
}
