// The checks on a glTF file's bytes before the parser: strict base64, the GLB container, nesting,
// and the name a buffer file is checked by, which must be the one the parser asks for.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "engine/scene/gltf_container.hpp"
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

// Asked of the parser itself: a decoding of our own that drifted from its would check one file and
// let it open another.
TEST(GltfPreflight, ABufferFileIsCheckedByTheNameTheParserAsksFor) {
  const std::string uris[] = {"tri+angle.bin", "tri%2Bangle%20data.bin", "a%2f..%2Fb.bin", "%E2%82%AC.bin",
                              "%zz.bin",       "a%2x.bin",               "%%41.bin",       "end%4",
                              "end%41"};
  for (const std::string& uri : uris) {
    std::vector<std::string> asked;
    tinygltf::FsCallbacks fs{
        [](const std::string& name, void* user) {
          static_cast<std::vector<std::string>*>(user)->push_back(name);
          return false;
        },
        [](const std::string& path, void*) { return path; },
        [](std::vector<unsigned char>*, std::string*, const std::string&, void*) { return false; },
        [](std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }, &asked};
    tinygltf::TinyGLTF parser;
    parser.SetFsCallbacks(fs);
    tinygltf::Model model;
    std::string error, warning;
    const std::string json =
        nlohmann::json{{"asset", {{"version", "2.0"}}}, {"buffers", {{{"byteLength", 1}, {"uri", uri}}}}}.dump();
    parser.LoadASCIIFromString(&model, &error, &warning, json.data(), static_cast<unsigned>(json.size()), "");
    ASSERT_FALSE(asked.empty()) << uri;
    EXPECT_EQ(asked.front(), gltf_buffer_file_name(uri)) << uri;
  }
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

// After the JSON: at most one BIN chunk, right after it; chunks of other kinds are skipped; none may
// run past the end. Written again around new JSON, a GLB keeps its other chunks as they were.
TEST(GltfPreflight, TheChunksAfterTheJsonAndTheContainerWrittenAgain) {
  const std::string json = R"({"asset":{"version":"2.0"}} )";  // 28 bytes, a whole number of words
  constexpr std::uint32_t kBin = 0x004E4942, kOther = 0x54584554;
  struct Chunk {
    std::uint32_t type;
    std::string data;
    std::uint32_t claimed = 0;  // a length other than the data's
  };
  const auto glb = [&](const std::vector<Chunk>& chunks) {
    std::string body;
    const auto u32 = [](std::string& out, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    for (const Chunk& c : chunks) {
      u32(body, c.claimed ? c.claimed : static_cast<std::uint32_t>(c.data.size()));
      u32(body, c.type);
      body += c.data;
    }
    std::string out = "glTF";
    u32(out, 2);
    u32(out, static_cast<std::uint32_t>(20 + json.size() + body.size()));
    u32(out, static_cast<std::uint32_t>(json.size()));
    out += "JSON" + json + body;
    return out;
  };
  const auto view = [](const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  struct Case {
    const char* what;
    std::vector<Chunk> chunks;
    std::string refusal;  // empty: the JSON is found
    std::size_t cut = 0;  // bytes left off the end
  };
  const Case cases[] = {
      {"no BIN", {}, ""},
      {"one BIN", {{kBin, "abcd"}}, ""},
      {"a BIN and a chunk of an extension", {{kBin, "abcd"}, {kOther, "wxyz"}}, ""},
      {"two BIN chunks", {{kBin, "abcd"}, {kBin, "efgh"}}, "GLB chunk 2 is a second BIN chunk; a GLB holds at most one"},
      {"a BIN after another chunk", {{kOther, "wxyz"}, {kBin, "abcd"}},
       "GLB chunk 2 is BIN, but the BIN chunk must come right after the JSON"},
      {"a second JSON chunk", {{0x4E4F534A, "{}  "}}, "GLB chunk 1 is a second JSON chunk; a GLB holds one"},
      {"a chunk longer than the file", {{kBin, "abcd", 400}}, "GLB chunk 1 (at byte 48) runs past the end of the file"},
      {"a chunk header cut short", {{kBin, "abcd"}, {kOther, ""}}, "GLB chunk 2 (at byte 60) runs past the end of the file",
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = glb(c.chunks);
    bytes.resize(bytes.size() - c.cut);
    for (int i = 0; i < 4; ++i)  // the header's length is the file's, whatever its chunks claim
      bytes[8 + static_cast<std::size_t>(i)] = static_cast<char>(bytes.size() >> (8 * i) & 0xFF);
    const auto got = gltf_json_text(view(bytes));
    if (!c.refusal.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(got));
      EXPECT_EQ(std::get<std::string>(got), c.refusal);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<std::optional<std::string_view>>(got));
    EXPECT_EQ(std::get<std::optional<std::string_view>>(got), std::optional<std::string_view>(json));
    // Around JSON of another length, padded with spaces to whole words: the same chunks follow.
    const std::string again = glb_with_json(view(bytes), R"({"asset":{"version":"2.0"},"x":1})");
    const auto read = gltf_json_text(view(again));
    ASSERT_TRUE(std::holds_alternative<std::optional<std::string_view>>(read));
    EXPECT_EQ(std::get<std::optional<std::string_view>>(read), std::optional<std::string_view>(R"({"asset":{"version":"2.0"},"x":1}   )"));
    EXPECT_EQ(again.substr(again.size() - (bytes.size() - 48)), bytes.substr(48));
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
