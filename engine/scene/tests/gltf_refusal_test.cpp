// glTF files from outside: what a validator refuses is refused with what is wrong, in short text,
// before anything deep or large reaches the parser; deep hierarchies load in linear time or are
// refused; KHR_texture_transform is drawn as written or refused by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "cmake/test_support/log_capture.hpp"
#include "engine/asset/tests/png_bytes.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/scene/gltf.hpp"
#include "engine/scene/tests/gltf_fixtures.hpp"

using namespace engine;
using namespace engine::scene;
using namespace std::chrono_literals;
using asset::Handle;
using nlohmann::json;
namespace fixtures = engine::scene::test_support;

namespace {

// Each group of three bytes becomes four characters of six bits, highest bits first. A last group
// of one byte ends in "==" and one of two bytes in "=". The 176 bytes of kBufferBytes leave two
// over, so their text is 236 characters ending in one "=". Empty input gives empty text.
std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to an unsigned byte comes before the shift. Where char is signed, a byte of 0x80 or
    // more would otherwise widen with its upper bits set and spoil the other two bytes of the
    // group.
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 2]);
    // Shifts bind tighter than &, so this is (v >> 18) & 63, the top six of the 24 bits.
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// The triangle's buffer, and what its animations and skins read, by buffer view:
//   0 positions (3 VEC3)             1 indices (u16 0 1 2, and one more)
//   2 key times 0, 0.5, 1            3 key times 0, NaN, 1            4 key times 0, 1, 0.5
//   5 translations (3 VEC3)          6 joints (u8 VEC4: 0, 1, 1)       7 weights (3 VEC4 of 1, 0, 0, 0)
const std::string kBufferBytes = [] {
  // The order of the add calls below fixes where each array starts: 0, 36, 44, 56, 68, 80, 116 and
  // 128, ending at 176. triangle() repeats these offsets by hand in its buffer views, so an array
  // that is added, resized or moved needs them changed as well.
  std::string bytes;
  // The parameter is a reference to an array, so sizeof gives the size of the whole array. Handed
  // a pointer, it would append only as many bytes as a pointer has.
  const auto add = [&](const auto& values) { bytes.append(reinterpret_cast<const char*>(values), sizeof values); };
  const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // The fourth index takes the view to 8 bytes. It lets a case raise the accessor's count to 4 and
  // be refused for its topology, not for running past its view, and it keeps the floats that
  // follow on a multiple of 4.
  const std::uint16_t indices[] = {0, 1, 2, 0};
  const float times[] = {0, 0.5f, 1};
  const float nan_times[] = {0, NAN, 1};
  const float falling_times[] = {0, 1, 0.5f};
  const float translations[] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  // Four joint numbers for each of three vertices. Vertices 1 and 2 name joint 1, so a skin
  // listing a single joint is too short for this mesh, which one of the refusals depends on.
  const std::uint8_t joints[] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  const float weights[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  add(positions), add(indices), add(times), add(nan_times), add(falling_times), add(translations), add(joints),
      add(weights);
  return bytes;
}();
// This must stay below kBufferBytes: namespace-scope objects of one source file are initialised in
// the order they are defined, and the text is encoded from the finished bytes.
const std::string kBufferUri = "data:application/octet-stream;base64," + base64(kBufferBytes);

// Every view made here reads buffer 0. A case that adds a second buffer writes its view out in
// full.
json view(int offset, int length) { return {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}}; }

// One triangle: node 0 shows mesh 0, positions in accessor 0, indices in accessor 1, the buffer
// embedded.
json triangle() {
  // In these nested braces, a list whose elements are all pairs starting with a string becomes an
  // object, and any other list becomes an array. So "nodes" with its doubled inner braces is an
  // array of one object. Dropping or adding a pair of braces changes the shape of the JSON without
  // a compile error. The fixture starts with two accessors and eight buffer views, and the helpers
  // below count on those numbers.
  return json{
      {"asset", {{"version", "2.0"}}},
      {"scene", 0},
      {"scenes", {{{"nodes", {0}}}}},
      {"nodes", {{{"name", "Tri"}, {"mesh", 0}}}},
      {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"indices", 1}}}}}}},
      {"buffers", {{{"byteLength", kBufferBytes.size()}, {"uri", kBufferUri}}}},
      {"bufferViews", {view(0, 36), view(36, 8), view(44, 12), view(56, 12), view(68, 12), view(80, 36), view(116, 12),
                       view(128, 48)}},
      {"accessors", {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"},
                      {"min", {0, 0, 0}}, {"max", {1, 1, 0}}},
                     {{"bufferView", 1}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}}}},
  };
}

// A chain of `depth` nodes, each the child of the one before and one unit above it.
std::string chain(std::size_t depth) {
  // The nodes are written as text, one after another, so the time grows in proportion to the
  // depth.
  std::string nodes;
  // A node with a five-digit child index takes 43 characters with its comma, so 48 for each is
  // enough to keep the string from growing again on the way.
  nodes.reserve(depth * 48);
  for (std::size_t i = 0; i < depth; ++i) {
    if (i) nodes += ',';
    // Node 0 is raised by one unit too, so the last node of a chain of `depth` stands at y =
    // depth, not depth - 1.
    nodes += "{\"translation\":[0,1,0]";
    // The last node gets no children, since index `depth` would name a node that does not exist.
    if (i + 1 < depth) nodes += ",\"children\":[" + std::to_string(i + 1) + "]";
    nodes += '}';
  }
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[)" + nodes + "]}";
}

// The triangle animated: node 0 slides along x through accessor 3 at the key times of accessor 2,
// read from buffer view `times`; accessor 3 holds `outputs` translations.
void animate(json& f, int times = 2, int outputs = 3, const char* interpolation = "LINEAR") {
  // The two accessors pushed here must become numbers 2 and 3, which the sampler below names. That
  // holds only for a file that still has the triangle's two accessors. skin() takes the same two
  // numbers, so the two helpers cannot both be applied to one file.
  f["accessors"].push_back({{"bufferView", times}, {"componentType", 5126}, {"count", 3}, {"type", "SCALAR"},
                            {"min", {0}}, {"max", {1}}});
  // View 5 holds three translations, so `outputs` can go up to 3 and still fit. An `outputs` of 2
  // is too few for the three key times, and CUBICSPLINE needs three values for each key time, 9 in
  // all, so 3 is too few there.
  f["accessors"].push_back({{"bufferView", 5}, {"componentType", 5126}, {"count", outputs}, {"type", "VEC3"}});
  f["animations"] = {{{"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}},
                      {"samplers", {{{"input", 2}, {"output", 3}, {"interpolation", interpolation}}}}}};
}

// The triangle skinned by `joints` (node 1, "Bone", is node 0's child): its vertices name joints 0, 1, 1.
void skin(json& f, const json& joints) {
  // Node 1 is named as a child before it is pushed on the next line. The order does not matter for
  // the JSON, but the index is right only while the triangle has its single node.
  f["nodes"][0]["children"] = {1};
  f["nodes"].push_back({{"name", "Bone"}});
  f["accessors"].push_back({{"bufferView", 6}, {"componentType", 5121}, {"count", 3}, {"type", "VEC4"}});
  f["accessors"].push_back({{"bufferView", 7}, {"componentType", 5126}, {"count", 3}, {"type", "VEC4"}});
  // The accessors pushed above are numbers 2 and 3 in a file that had two. The next accessor a
  // case appends is therefore number 4, as in the cases on inverse bind matrices.
  f["meshes"][0]["primitives"][0]["attributes"]["JOINTS_0"] = 2;
  f["meshes"][0]["primitives"][0]["attributes"]["WEIGHTS_0"] = 3;
  // No inverse bind matrices are given here; `binds` replaces this list with skins that name some.
  // `joints` goes in unchecked, so a case can pass a node that is not there or leave out a joint
  // the vertices use.
  f["skins"] = {{{"joints", joints}}};
  f["nodes"][0]["skin"] = 0;
}

// The brackets stand inside at least one object wherever this is used, so the whole file nests
// deeper than `levels`.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// A GLB of `text` and then chunks of the given types, each holding the triangle's buffer.
std::string glb_of(const std::string& text, std::uint32_t version, std::vector<std::uint32_t> chunks = {}) {
  // Chunk lengths in a GLB are multiples of four. The JSON is filled up with spaces, which JSON
  // ignores, and the binary data with zero bytes.
  std::string body = text;
  while (body.size() % 4) body += ' ';
  std::string data = kBufferBytes;
  while (data.size() % 4) data += '\0';
  std::string out = "glTF";
  const auto u32 = [&](std::uint32_t v) {
    // Numbers are written low byte first, as GLB requires, whatever the byte order of the machine
    // running the test.
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
  };
  u32(version);
  // The file's whole length: 12 bytes of header and 8 of the JSON chunk's own header make the 20,
  // then comes the padded JSON, then 8 bytes of header and the data for each further chunk. One
  // BIN chunk of 176 bytes adds 184.
  u32(static_cast<std::uint32_t>(20 + body.size() + chunks.size() * (8 + data.size())));
  u32(static_cast<std::uint32_t>(body.size()));
  out += "JSON";
  out += body;
  for (std::uint32_t type : chunks) {
    u32(static_cast<std::uint32_t>(data.size()));
    u32(type);
    out += data;
  }
  return out;
}

// The triangle whose buffer is the GLB's BIN chunk, changed by `edit`.
std::string glb_triangle(const std::function<void(json&)>& edit = nullptr) {
  // This gives JSON text only; glb_of puts the container round it. Without its uri, buffer 0 is
  // the one glTF reads from the BIN chunk, so the text must be wrapped together with such a chunk
  // to load.
  json f = triangle();
  f["buffers"][0].erase("uri");
  // `edit` runs after the uri is gone, so it sees the file as it will be written and can change
  // the buffer's byteLength against the chunk.
  if (edit) edit(f);
  return f.dump();
}
// Written low byte first, as glb_of writes it, this gives the letters BIN and a zero byte, the
// type glTF gives a binary chunk.
constexpr std::uint32_t kBin = 0x004E4942;

// Each test gets a temporary asset folder and an app that loads from it. A test writes its files
// under `root`, asks server() for them, calls settle() and then reads the load states and the
// asset stores through w().
class GltfRefusals : public ::testing::Test {
 protected:
  void SetUp() override {
    app.add_plugins(asset::AssetPlugin{root.path(), 2}, GltfPlugin{});
    // The clock is set by hand to move 250 ms with each update, so what an update does does not
    // depend on how long the loads took.
    app.insert_resource(app::TimeUpdateStrategy::manual(250'000'000));
  }
  ecs::World& w() { return app.world(); }
  asset::AssetServer& server() { return w().resource<asset::AssetServer>(); }
  // Waits for the loads and lets the app take in what they brought, twice, so that anything the
  // first update starts is waited for and taken in as well. A timeout fails the test but returns
  // from this function only, as gtest's fatal assertions do, so the caller goes on to its own
  // checks.
  void settle() {
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(server().wait_until_idle(30s));
      app.update();
    }
  }
  // Declared before `app`, so the folder is there when the app is set up in it and is destroyed
  // only after the app is gone.
  asset::test_support::TempDir root;
  app::App app;
};

}  // namespace

// Every case is written to a file of its own and all loads are started before the one settle(),
// then each result is judged by its row. The rows share one app, so a file that did harm to the
// loader would also show up in its neighbours.
TEST_F(GltfRefusals, WhatAValidatorRefusesIsRefusedSayingWhatIsWrong) {
  using Edit = std::function<void(json&)>;
  using Holds = std::function<void(const Gltf&)>;
  // A row gives its file as ready text or as an edit of the triangle, and then what is expected: a
  // refusal, a load whose contents `holds` checks, or a load with a failing dependency. An edit
  // changes one thing wherever it can, so that the fault named is the one meant.
  struct Case {
    const char* what;
    // Text that begins with "glTF" is saved as .glb and any other as .gltf. When this is set,
    // `edit` is not run.
    std::string file;    // the text, or empty for the triangle changed by `edit`
    Edit edit;
    // Looked for anywhere in the error, so a row may give only the part that matters. A row with a
    // long message can stop before its end.
    std::string refusal;  // empty: loads
    // Called only for a row with neither a refusal nor a `failed_file`, and only when the asset is
    // found.
    Holds holds = nullptr;  // what a file that loads holds
    // The start of the dependency's error, not of the file's own. It is read only when `refusal`
    // is empty, and such a row expects the file itself to be loaded while its recursive
    // dependencies have failed.
    std::string failed_file = "";  // a file it names that fails its own load, when one does
  };
  // Node 0 of the first scene draws `n` primitives, skinned or not; animation 0 drives `n` curves.
  const auto drawn = [this](std::size_t n, bool skinned = false) -> Holds {
    // The lambda returned keeps its own copies of `n` and `skinned`, because it runs long after
    // this call has ended. An ASSERT inside it returns from the lambda alone, and the loop over
    // the cases goes on.
    return [this, n, skinned](const Gltf& g) {
      const auto* scene = w().resource<asset::Assets<Scene>>().get(g.scenes.at(0));
      ASSERT_TRUE(scene);
      EXPECT_EQ(scene->nodes.at(0).primitives.size(), n);
      EXPECT_EQ(scene->nodes.at(0).skin.has_value(), skinned);
    };
  };
  // A count of 0 is a real expectation: a channel without a target node is left out of the clip
  // while its file still loads.
  const auto curves = [this](std::size_t n) -> Holds {
    return [this, n](const Gltf& g) {
      const auto* clip = w().resource<asset::Assets<AnimationClip>>().get(g.animations.at(0));
      ASSERT_TRUE(clip);
      EXPECT_EQ(clip->curves().size(), n);
    };
  };
  const std::string deep_at_node = R"({"asset":{"version":"2.0"},"nodes":[{"extras":)" + nested(15000) + "}]}";
  const std::string deep_at_top = R"({"asset":{"version":"2.0"},"extras":)" + nested(15000) + "}";
  // The root object is itself one level. 127 levels here therefore make the 128 that are allowed,
  // and 128 make 129, which is refused. These two rows pin the limit from both sides.
  const auto top_extras = [](std::size_t levels) {
    return R"({"asset":{"version":"2.0"},"extras":)" + nested(levels) + "}";
  };
  // The payload ends in a single "=", since 176 bytes leave two in the last group. Taking it off
  // gives 235 characters, whose last group of three still carries both bytes.
  const std::string uri_unpadded = [] {
    std::string u = kBufferUri;
    while (u.back() == '=') u.pop_back();
    return u;
  }();
  // Built from the loader's own constant, so the expected text follows the limit when that is
  // changed.
  const std::string depth_refusal = "levels deep; at most " + std::to_string(kMaxGltfNodeDepth) + " are read";
  const auto png = fixtures::encode_png(2, 2, fixtures::kQuadPixels);
  const std::string png_uri = "data:image/png;base64," + base64(std::string(png.begin(), png.end()));
  // The refusal gives the rows of this 1 x 1 image as 5 bytes, so 5 + 2^20 zeros are exactly 1 MiB
  // more than the image can hold.
  const auto inflating = asset::test_support::png_of({.zeros = 5 + (1 << 20)});
  const std::string inflating_uri =
      "data:image/png;base64," + base64(std::string(inflating.begin(), inflating.end()));
  // A 4096 x 4096 header, with data no decoder gets to.
  const auto big = asset::test_support::png_of({.width = 4096, .height = 4096, .zeros = 1});
  // Each 4096 x 4096 image counts as 64 MiB decoded, at 4 bytes a pixel. Four make the 256 MiB a
  // file may use and a fifth makes the 320.0 MiB that the refusals quote. The size comes from the
  // header, so the budget can be tested with files of a few bytes.
  const std::string big_uri = "data:image/png;base64," + base64(std::string(big.begin(), big.end()));
  // Everything is captured by value, because the edit returned runs in a later loop, after these
  // parameters are gone.
  const auto one_image_many_textures = [](std::string uri, std::vector<json> samplers, std::size_t textures) {
    return [uri, samplers, textures](json& f) {
      f["images"] = {{{"uri", uri}}};
      if (!samplers.empty()) f["samplers"] = samplers;
      f["textures"] = json::array();
      for (std::size_t t = 0; t < textures; ++t) {
        json texture = {{"source", 0}};
        // Samplers are handed out in turn. With none the key is left out altogether, which also
        // keeps the remainder from being taken by zero.
        if (!samplers.empty()) texture["sampler"] = t % samplers.size();
        f["textures"].push_back(texture);
      }
    };
  };
  // No two of these are equal, and the first sets nothing. The same image through five different
  // samplers is counted five times, 5 x 64 = 320 MiB, while forty textures sharing one image and
  // no sampler are counted once.
  const std::vector<json> five_samplers = {json::object(), {{"magFilter", 9728}}, {{"wrapS", 33071}},
                                           {{"wrapT", 33648}}, {{"minFilter", 9728}}};
  // `textures` textures naming image files big0.png to big<files - 1>.png in turn, each a 4096 x 4096
  // header with data no decoder gets to.
  const auto image_files = [](std::size_t files, std::size_t textures) {
    return [=](json& f) {
      f["images"] = json::array();
      for (std::size_t i = 0; i < files; ++i) f["images"].push_back({{"uri", "big" + std::to_string(i) + ".png"}});
      f["textures"] = json::array();
      // With 24 textures and 4 files each file is named six times, yet the four are counted once
      // each and stay at 256 MiB. With 24 files the fifth one, images[4], goes past it.
      for (std::size_t t = 0; t < textures; ++t) f["textures"].push_back({{"source", t % files}});
    };
  };
  // Textures with the same image and sampler must come out as one asset, under the label of the
  // first of them, and not as copies with handles of their own.
  const auto one_texture_asset = [](std::size_t textures) -> Holds {
    return [textures](const Gltf& g) {
      ASSERT_EQ(g.textures.size(), textures);
      for (const auto& t : g.textures) EXPECT_EQ(t, g.textures[0]);
      EXPECT_EQ(g.textures[0].path().substr(g.textures[0].path().find('#')), "#Texture0");
    };
  };
  const std::string bin_glb = glb_of(glb_triangle(), 2, {kBin});
  // Bytes 8 to 11 of a GLB hold the length of the whole file, low byte first. Only they are
  // overwritten, so chunks and real size stay as they were and the header alone disagrees.
  const auto glb_saying = [&](std::size_t length) {
    std::string g = bin_glb;
    for (int i = 0; i < 4; ++i) g[8 + static_cast<std::size_t>(i)] = static_cast<char>(length >> (8 * i) & 0xFF);
    return g;
  };
  const auto length_refusal = [&](std::size_t length) {
    return "the GLB header gives a length of " + std::to_string(length) + " bytes; the file has " +
           std::to_string(bin_glb.size());
  };
  // Replaces one element of an accessor. View 0 has 36 bytes and one position takes 12, so a
  // values offset of 24 is the last that fits: 24 + 12 = 36. Offsets are 64 bits wide so that 2^31
  // and 2^32 + 24 reach the JSON unchanged.
  const auto sparse_at = [](std::uint64_t indices_offset, std::uint64_t values_offset) {
    return json{{"count", 1},
                {"indices", {{"bufferView", 1}, {"componentType", 5123}, {"byteOffset", indices_offset}}},
                {"values", {{"bufferView", 0}, {"byteOffset", values_offset}}}};
  };
  // Accessor 4 of the skinned triangle, `count` MAT4 elements in buffer view `view` (-1: none, zeros),
  // read as each skin's inverse bind matrices in turn.
  const auto binds = [](std::vector<std::uint64_t> counts, int view = -1) {
    // Gives one skin and one accessor for each entry of `counts`. A matrix takes 64 bytes, so 2^16
    // of them are 4 MiB and 2^21 - 2^15 are 126 MiB: each is inside the 128 MiB for zero-filled
    // accessors, and together they make 130.
    return [counts, view](json& f) {
      skin(f, {0, 1});
      // The skin that skin() made is dropped and new ones are listed from 0. Node 0 still names
      // skin 0, which is now the first of these.
      f["skins"] = json::array();
      for (const std::uint64_t count : counts) {
        json accessor = {{"componentType", 5126}, {"count", count}, {"type", "MAT4"}};
        if (view >= 0) accessor["bufferView"] = view;
        // The size is read before the accessor is pushed on the next line, so it is the number
        // that accessor will have: 4 for the first, 5 for the second. Swapping the two lines would
        // name one past it.
        f["skins"].push_back({{"joints", {0, 1}}, {"inverseBindMatrices", f["accessors"].size()}});
        f["accessors"].push_back(accessor);
      }
    };
  };
  // Large enough that 64-byte elements need 2^32 bytes, a product that would come out as 0 in 32
  // bits. At 12 bytes it asks for 805306368 and at 2 bytes for 134217728, the numbers the refusals
  // quote.
  constexpr std::uint64_t kHuge = std::uint64_t{1} << 26;
  // Point primitives naming the triangle's positions and accessor 2 (3: one index more), indices of a
  // buffer of zeros: each primitive reads a 64th of the accessor budget, the indices 4 bytes each.
  const std::size_t point_indices = kMaxGltfAccessorBytes / 64 / 4 - 9;
  // A 64th of the 256 MiB budget is 4194304 bytes, or 1048576 indices of 4 bytes. The three
  // positions a primitive also reads take 36 bytes, the room of 9 indices, which leaves 1048567.
  // The buffer has one byte more, so the accessor that is one index longer still fits and only the
  // budget can refuse it.
  const std::string zeros_uri =
      "data:application/octet-stream;base64," + base64(std::string(point_indices + 1, '\0'));
  // 64 primitives with 1048567 indices each read exactly the budget. With `one_more` the last of
  // them reads one index too many. Spread over 10,000 meshes, the first 64 use it all up, and
  // meshes[64] is refused at its first read, the positions.
  const auto points_naming = [&](std::size_t meshes, std::size_t primitives, bool one_more) {
    return [=](json& f) {
      // This becomes buffer 1, its view number 8 and the two accessors numbers 2 and 3, which
      // holds only for the plain triangle these are appended to.
      f["buffers"].push_back({{"byteLength", point_indices + 1}, {"uri", zeros_uri}});
      f["bufferViews"].push_back({{"buffer", 1}, {"byteLength", point_indices + 1}});
      for (std::size_t count : {point_indices, point_indices + 1})
        f["accessors"].push_back({{"bufferView", 8}, {"componentType", 5121}, {"count", count}, {"type", "SCALAR"}});
      // The primitives are drawn as points, which can have any number of vertices. As a triangle
      // list, 1048567 indices would be refused for being no multiple of 3 before the budget came
      // into it.
      json list = json::array();
      for (std::size_t p = 0; p < primitives; ++p)
        list.push_back({{"attributes", {{"POSITION", 0}}}, {"indices", one_more && p + 1 == primitives ? 3 : 2},
                        {"mode", 0}});
      f["meshes"] = json::array();
      for (std::size_t m = 0; m < meshes; ++m) f["meshes"].push_back({{"primitives", list}});
    };
  };
  // The triangle's mesh of `primitives` primitives, each drawing material 0 named `name`, shown by
  // `nodes` top nodes.
  const auto one_material_on = [](std::size_t primitives, std::size_t nodes, std::string name) {
    // Every primitive reads the same accessors and names material 0, so the name is the only thing
    // here that could be copied many times over.
    return [=](json& f) {
      f["materials"] = {{{"name", name}}};
      f["meshes"][0]["primitives"] = json::array();
      for (std::size_t p = 0; p < primitives; ++p)
        f["meshes"][0]["primitives"].push_back({{"attributes", {{"POSITION", 0}}}, {"indices", 1}, {"material", 0}});
      f["scenes"][0]["nodes"] = json::array();
      for (std::size_t n = 0; n < nodes; ++n) {
        // Node 0 is already in the triangle, so nodes are added from n = 1 on, while all of them
        // go into the scene's list, which was emptied above.
        if (n) f["nodes"].push_back({{"mesh", 0}});
        f["scenes"][0]["nodes"].push_back(n);
      }
    };
  };
  // Every primitive's material name, in the file's meshes, its scene and an instance of it, holds one
  // text: `mesh` primitives in the mesh, `shown` in the scene and on entities.
  const auto one_name_text = [this](std::string name, std::size_t mesh, std::size_t shown) -> Holds {
    // Collects every copy of the name along its way from file to entity and compares them all with
    // the first. With 3 primitives shown by 2 nodes there are 3 in the mesh, 6 in the scene and 6
    // on entities: 3 + 2 * 6 = 15.
    return [=, this](const Gltf& g) {
      ASSERT_EQ(g.meshes.at(0).primitives.size(), mesh);
      const SharedName& first = g.meshes[0].primitives[0].material_name;
      EXPECT_EQ(first, name);
      std::vector<SharedName> names;
      for (const GltfPrimitive& p : g.meshes[0].primitives) names.push_back(p.material_name);
      const auto* scene = w().resource<asset::Assets<Scene>>().get(g.scenes.at(0));
      ASSERT_TRUE(scene);
      for (const SceneNode& node : scene->nodes)
        for (const ScenePrimitive& p : node.primitives) names.push_back(p.material_name);
      // The entities are made only in an update after the SceneRoot is there, so the one below
      // must come before the walk over the descendants.
      const ecs::Entity instance = w().spawn(SceneRoot{g.scenes[0]});
      app.update();
      // Node entities carry no material name, so only those of primitives are added. The count
      // below would show an entity that lacks its name.
      for (ecs::Entity e : w().descendants_depth_first(instance))
        if (const auto* component = w().get<GltfMaterialName>(e)) names.push_back(component->value);
      EXPECT_EQ(names.size(), mesh + 2 * shown);
      // Equal texts are not enough: this compares which text is held, so a name copied on the way
      // fails even though it reads the same.
      for (const SharedName& n : names) EXPECT_TRUE(n.shares_text_with(first));
      // Takes the entities away again, since the cases after this one use the same world.
      w().despawn(instance);
    };
  };
  // Scenes listing node 0 `scenes` times over; node 0 has `children` children, each a node of its own
  // drawing the triangle's mesh when `drawn`, and skinned by all of the nodes when `skinned`.
  const auto scenes_of = [](std::size_t scenes, std::size_t children, bool drawn, bool skinned) {
    // One scene holds children + 1 nodes. With 4,095 undrawn children that is 4096 entities, and
    // 16 scenes reach the 65536 allowed; the seventeenth goes to 65537 at its first node. Every
    // scene lists the same node 0, and it is charged again for each.
    return [=](json& f) {
      json node = drawn ? json{{"mesh", 0}} : json::object();
      if (skinned) node["skin"] = 0;
      f["nodes"][0]["children"] = json::array();
      for (std::size_t c = 1; c <= children; ++c) {
        // Child c is the node pushed on the next line, since the triangle has node 0 only and the
        // rest follow in order.
        f["nodes"][0]["children"].push_back(c);
        f["nodes"].push_back(node);
      }
      // The triangle's node 0 draws a mesh from the start. Without this it would add a primitive
      // entity to every scene and the numbers at the budget would no longer be exact.
      if (!drawn) f["nodes"][0].erase("mesh");
      if (skinned) {
        f["nodes"][0]["skin"] = 0;
        f["skins"] = {{{"joints", f["nodes"][0]["children"]}}};
        // Node 0 goes in front of its children, so all nodes are joints. With 255 children there
        // are 256 joints, held once by each node and once by its primitive: 512 for a node, 131072
        // for a scene. Two scenes make the 262144 allowed, and the first node of the third takes
        // it to 262656.
        f["skins"][0]["joints"].insert(f["skins"][0]["joints"].begin(), 0);
      }
      f["scenes"] = json::array();
      for (std::size_t s = 0; s < scenes; ++s) f["scenes"].push_back({{"nodes", {0}}});
    };
  };
  // `nodes` nodes drawing the triangle's mesh of `targets` morph targets; the mesh and each node may
  // also give weights of their own, however many targets there are.
  const auto morphed = [](std::size_t nodes, std::size_t targets, std::size_t mesh_weights = 0,
                          std::size_t node_weights = 0) {
    // A node and its one primitive each hold the weights, so 512 of them cost 1024 a node. 1,024
    // nodes reach the 1048576 allowed and one more goes to 1049600. The rows on given weights
    // reach the same figure with 0 or 2 targets, through 512 weights on the node or on the mesh.
    return [=](json& f) {
      f["meshes"][0]["primitives"][0]["targets"] = json::array();
      // Every target takes the triangle's own positions as its offsets, so no accessors are added.
      // With no targets the list stays in the file, empty.
      for (std::size_t t = 0; t < targets; ++t) f["meshes"][0]["primitives"][0]["targets"].push_back({{"POSITION", 0}});
      if (mesh_weights) f["meshes"][0]["weights"] = std::vector<double>(mesh_weights, 0.5);
      f["scenes"][0]["nodes"] = json::array();
      for (std::size_t n = 0; n < nodes; ++n) {
        if (n) f["nodes"].push_back({{"mesh", 0}});
        // A count of 0 leaves the key out. nodes[n] is there by now: it is the triangle's own for
        // n = 0 and was pushed just above for any other.
        if (node_weights) f["nodes"][n]["weights"] = std::vector<double>(node_weights, 0.5);
        f["scenes"][0]["nodes"].push_back(n);
      }
    };
  };
  // The triangle's mesh of 255 primitives, shown by node 0 named `name` and by `more` unnamed nodes.
  const auto named_on_primitives = [](std::string name, std::size_t more) {
    // A node and its 255 primitives hold the name 256 times. At 65,536 characters that is
    // 16777216, the whole budget. One further node, unnamed, is called "Node1": 5 characters, 256
    // times, add 1280 and give 16778496.
    return [=](json& f) {
      f["nodes"][0]["name"] = name;
      f["meshes"][0]["primitives"] = json::array();
      for (int p = 0; p < 255; ++p) f["meshes"][0]["primitives"].push_back({{"attributes", {{"POSITION", 0}}}});
      for (std::size_t n = 1; n <= more; ++n) {
        f["nodes"].push_back({{"mesh", 0}});
        f["scenes"][0]["nodes"].push_back(n);
      }
    };
  };
  const auto scenes_loaded = [](std::size_t scenes) -> Holds {
    return [scenes](const Gltf& g) { EXPECT_EQ(g.scenes.size(), scenes); };
  };
  // Without offsets, so that only the count is under test. It is held against the 3 elements of
  // the accessor, not against the views it reads from.
  const auto sparse = [](std::uint64_t count) {
    return json{{"count", count},
                {"indices", {{"bufferView", 1}, {"componentType", 5123}}},
                {"values", {{"bufferView", 0}}}};
  };
  // The expected texts quote indices and totals of the fixtures above, so a change to triangle()
  // or one of its helpers can alter many rows at once. Limits are tested in pairs where possible,
  // one row exactly at the limit and one just past it.
  const Case cases[] = {
      {"the triangle as it is", "", nullptr, ""},
      {"a node's mesh past the meshes", "", [](json& f) { f["nodes"][0]["mesh"] = 5; },
       "nodes[0].mesh: there is no mesh 5; the file has 1"},
      // One past the last, where an off-by-one would let the file read past its list.
      {"a node's mesh equal to the count of meshes", "", [](json& f) { f["nodes"][0]["mesh"] = 1; },
       "nodes[0].mesh: there is no mesh 1; the file has 1"},
      {"an index accessor equal to the count of accessors", "",
       [](json& f) { f["meshes"][0]["primitives"][0]["indices"] = 2; },
       "meshes[0].primitives[0].indices: there is no accessor 2; the file has 2"},
      {"a node's mesh of -1", "", [](json& f) { f["nodes"][0]["mesh"] = -1; }, "nodes[0].mesh: -1 is not an index"},
      {"a node's mesh of -7", "", [](json& f) { f["nodes"][0]["mesh"] = -7; }, "nodes[0].mesh: -7 is not an index"},
      {"a node's mesh as text", "", [](json& f) { f["nodes"][0]["mesh"] = "0"; }, "nodes[0].mesh: \"0\" is not an index"},
      {"a node's mesh of 0.5", "", [](json& f) { f["nodes"][0]["mesh"] = 0.5; }, "nodes[0].mesh: 0.5 is not an index"},
      // JSON writes a whole number as 0.0 too, and glTF takes it; the parser would read no mesh.
      {"a node's mesh of 0.0", "", [](json& f) { f["nodes"][0]["mesh"] = 0.0; }, "", drawn(1)},
      {"an accessor count of 3.0", "", [](json& f) { f["accessors"][0]["count"] = 3.0; }, "", drawn(1)},
      {"an accessor count of 2.5", "", [](json& f) { f["accessors"][0]["count"] = 2.5; },
       "accessors[0].count: 2.5 is not a whole number"},
      {"an index accessor of no indices", "", [](json& f) { f["accessors"][1]["count"] = 0; },
       "meshes[0].primitives[0]: index accessor 1 holds no indices"},
      {"a triangle fan of three indices", "", [](json& f) { f["meshes"][0]["primitives"][0]["mode"] = 6; }, "", drawn(1)},
      {"a triangle fan of one index", "",
       [](json& f) {
         f["meshes"][0]["primitives"][0]["mode"] = 6;
         f["accessors"][1]["count"] = 1;
       },
       "meshes[0].primitives[0]: a triangle fan of 1 vertex; it needs at least 3"},
      {"a triangle list of four indices", "", [](json& f) { f["accessors"][1]["count"] = 4; },
       "meshes[0].primitives[0]: a triangle list of 4 vertices, which is no multiple of 3"},
      {"a primitive mode of 99", "", [](json& f) { f["meshes"][0]["primitives"][0]["mode"] = 99; },
       "meshes[0].primitives[0].mode: 99 is not a topology glTF defines (0 to 6)"},
      {"a light of no known type", "",
       [](json& f) {
         f["extensionsUsed"] = {"KHR_lights_punctual"};
         // Indexing with a key that is missing creates it, so the objects on the way need not be
         // made first.
         f["extensions"]["KHR_lights_punctual"]["lights"] = {{{"type", "laser"}}};
         f["nodes"][0]["extensions"]["KHR_lights_punctual"]["light"] = 0;
       },
       "extensions.KHR_lights_punctual.lights[0].type: \"laser\" is not directional, point or spot"},
      {"a node's light past the lights", "",
       [](json& f) {
         f["extensionsUsed"] = {"KHR_lights_punctual"};
         f["extensions"]["KHR_lights_punctual"]["lights"] = {{{"type", "point"}}};
         f["nodes"][0]["extensions"]["KHR_lights_punctual"]["light"] = 7;
       },
       "nodes[0].extensions.KHR_lights_punctual.light: there is no light 7; the file has 1"},
      {"an alpha mode of no known kind", "",
       [](json& f) {
         f["materials"] = {{{"alphaMode", "SOMETIMES"}}};
         f["meshes"][0]["primitives"][0]["material"] = 0;
       },
       "materials[0].alphaMode: \"SOMETIMES\" is not OPAQUE, MASK or BLEND"},
      {"a texture that is not there", "",
       [](json& f) {
         f["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 5}}}}}}};
         f["meshes"][0]["primitives"][0]["material"] = 0;
       },
       "materials[0].pbrMetallicRoughness.baseColorTexture.index: there is no texture 5; the file has 0"},
      {"a material of metallic 0.25 and roughness 0.75", "",
       [](json& f) {
         f["materials"] = {{{"pbrMetallicRoughness", {{"metallicFactor", 0.25}, {"roughnessFactor", 0.75}}}}};
         f["meshes"][0]["primitives"][0]["material"] = 0;
       },
       "",
       [this](const Gltf& g) {
         // 0.25 and 0.75 have exact values in binary, so the floats can be compared for equality.
         const auto* m = w().resource<asset::Assets<render::StandardMaterial>>().get(g.materials.at(0));
         ASSERT_TRUE(m);
         EXPECT_EQ(m->metallic, 0.25f);
         EXPECT_EQ(m->perceptual_roughness, 0.75f);
       }},
      {"a base colour of three numbers", "",
       [](json& f) {
         f["materials"] = {{{"pbrMetallicRoughness", {{"baseColorFactor", {1, 0.5, 0.25}}}}}};
         f["meshes"][0]["primitives"][0]["material"] = 0;
       },
       "materials[0].pbrMetallicRoughness.baseColorFactor: [1,0.5,0.25] is not 4 numbers"},
      {"a texture reference without its index", "",
       [](json& f) {
         f["materials"] = {{{"normalTexture", {{"texCoord", 0}}}}};
         f["meshes"][0]["primitives"][0]["material"] = 0;
       },
       "materials[0].normalTexture: a texture reference needs its index"},
      {"a texture's sampler that is not there", "",
       [&](json& f) {
         // The image is a good one, so the sampler is the only thing to refuse.
         f["images"] = {{{"uri", png_uri}}};
         f["textures"] = {{{"source", 0}, {"sampler", 9}}};
       },
       "textures[0].sampler: there is no sampler 9; the file has 0"},
      {"an embedded PNG of 1x1 whose data inflates to a MiB", "",
       [&](json& f) {
         f["images"] = {{{"uri", inflating_uri}}};
         f["textures"] = {{{"source", 0}}};
       },
       "texture 0: image is 1x1, whose rows take 5 bytes, but its data inflates to more than that"},
      {"one image named by forty textures", "", one_image_many_textures(png_uri, {}, 40), "", one_texture_asset(40)},
      {"one 4096x4096 image named by forty textures", "", one_image_many_textures(big_uri, {}, 40),
       "texture 0: could not decode image"},
      {"one 4096x4096 image drawn through five samplers", "",
       one_image_many_textures(big_uri, five_samplers, 5),
       "texture 4: images[0] (4096x4096): with it the file's images take 320.0 MiB decoded, more than the 256 MiB one "
       "file's images may take"},
      // Image files of their own count too, each once however many textures name it, read by their headers.
      {"24 image files of 4096x4096", "", image_files(24, 24),
       "texture 4: images[4] (4096x4096, models/big4.png): with it the file's images take 320.0 MiB decoded, more "
       "than the 256 MiB one file's images may take"},
      {"4 image files of 4096x4096 named by 24 textures, at the image budget", "", image_files(4, 24), "", nullptr,
       "models/big0.png: "},
      {"an embedded 4096x4096 image through three samplers and two image files of the same size", "",
       [&](json& f) {
         // The first three samplers count the embedded image three times, 192 MiB. The first file,
         // read by texture 3, takes it to 256, still allowed, and the second, read by texture 4,
         // to 320.
         one_image_many_textures(big_uri, five_samplers, 3)(f);
         f["images"].push_back({{"uri", "big0.png"}});
         f["images"].push_back({{"uri", "big1.png"}});
         f["textures"].push_back({{"source", 1}});
         f["textures"].push_back({{"source", 2}});
       },
       "texture 4: images[2] (4096x4096, models/big1.png): with it the file's images take 320.0 MiB decoded"},
      {"a default scene past the scenes", "", [](json& f) { f["scene"] = 3; }, "scene: there is no scene 3; the file has 1"},
      {"a default scene of -1", "", [](json& f) { f["scene"] = -1; }, "scene: -1 is not an index"},
      {"an animation as glTF writes it", "", [](json& f) { animate(f); }, "", curves(1)},
      {"a channel aimed at no node, which extensions aim", "",
       [](json& f) {
         animate(f);
         f["animations"][0]["channels"][0]["target"].erase("node");
       },
       "", curves(0)},
      {"a channel aimed at node 77", "",
       [](json& f) {
         animate(f);
         // The first channel stays good, so the 1 in channels[1] shows that the walk goes on past
         // the first element and names the right one.
         f["animations"][0]["channels"].push_back({{"sampler", 0}, {"target", {{"node", 77}, {"path", "scale"}}}});
       },
       "animations[0].channels[1].target.node: there is no node 77; the file has 1"},
      {"a channel of sampler 9", "",
       [](json& f) {
         animate(f);
         f["animations"][0]["channels"][0]["sampler"] = 9;
       },
       "animations[0].channels[0].sampler: there is no sampler 9; the animation has 1"},
      {"a key time that is NaN", "", [](json& f) { animate(f, 3); },
       "animations[0].samplers[0].input: key time 1 is nan"},
      {"key times that fall", "", [](json& f) { animate(f, 4); },
       "animations[0].samplers[0].input: key time 2 (0.5) does not come after key time 1 (1)"},
      {"an output too short for its key times", "", [](json& f) { animate(f, 2, 2); },
       "animations[0].samplers[0].output: 2 values for 3 key times; 3 are needed"},
      {"a CUBICSPLINE output of one value per key time", "", [](json& f) { animate(f, 2, 3, "CUBICSPLINE"); },
       "animations[0].samplers[0].output: 3 values for 3 key times; 9 are needed"},
      {"interpolation QUADRATIC", "", [](json& f) { animate(f, 2, 3, "QUADRATIC"); },
       "animations[0].samplers[0].interpolation: \"QUADRATIC\" is not LINEAR, STEP or CUBICSPLINE"},
      {"a skinned triangle", "", [](json& f) { skin(f, {0, 1}); }, "", drawn(1, true)},
      {"a node's skin that is not there", "",
       [](json& f) {
         skin(f, {0, 1});
         f["nodes"][0]["skin"] = 3;
       },
       "nodes[0].skin: there is no skin 3; the file has 1"},
      {"a skin's joint that is not there", "", [](json& f) { skin(f, {0, 4}); },
       "skins[0].joints[1]: there is no node 4; the file has 2"},
      {"a vertex naming a joint its skin lacks", "", [](json& f) { skin(f, {0}); },
       "meshes[0].primitives[0].attributes.JOINTS_0: joint 1, but nodes[0] skins the mesh with skins[0], which has 1 "
       "joints"},
      // Every count is held to its view before anything is allocated for it: the first row asked for 4 GiB.
      {"a skin's inverse bind matrices claiming 2^26 over 48 bytes", "", binds({kHuge}, 7),
       "skin 0: accessor 4: buffer view 7 is too short for its accessor: 67108864 elements of 64 bytes from byte 0 "
       "need 4294967296 bytes; it has 48"},
      {"positions claiming 2^26 over 36 bytes", "", [&](json& f) { f["accessors"][0]["count"] = kHuge; },
       "meshes[0].primitives[0]: accessor 0: buffer view 0 is too short for its accessor: 67108864 elements of 12 "
       "bytes from byte 0 need 805306368 bytes; it has 36"},
      {"indices claiming 2^26 over 8 bytes", "", [&](json& f) { f["accessors"][1]["count"] = kHuge; },
       "meshes[0].primitives[0]: accessor 1: buffer view 1 is too short for its accessor: 67108864 elements of 2 "
       "bytes from byte 0 need 134217728 bytes; it has 8"},
      {"a morph target claiming 2^26 over 36 bytes", "",
       [&](json& f) {
         f["accessors"].push_back({{"bufferView", 5}, {"componentType", 5126}, {"count", kHuge}, {"type", "VEC3"}});
         f["meshes"][0]["primitives"][0]["targets"] = {{{"POSITION", 2}}};
       },
       "meshes[0].primitives[0]: accessor 2: buffer view 5 is too short for its accessor: 67108864 elements of 12 "
       "bytes from byte 0 need 805306368 bytes; it has 36"},
      {"an animation output claiming 2^26 over 36 bytes", "",
       [&](json& f) {
         animate(f);
         // Accessor 3 is the animation's output, the second of the two that animate() pushed.
         f["accessors"][3]["count"] = kHuge;
       },
       "animations[0].samplers[0].output: accessor 3: buffer view 5 is too short for its accessor: 67108864 elements "
       "of 12 bytes from byte 0 need 805306368 bytes; it has 36"},
      // Without a view an accessor is zeros, which no bytes of the file bound; the reads share one budget.
      {"a skin's inverse bind matrices as zeros", "", binds({2}), "", drawn(1, true)},
      {"a skin's 2^26 inverse bind matrices as zeros", "", binds({kHuge}),
       "skin 0: accessor 4: 67108864 elements without a buffer view; with them the file's zero-filled accessors take "
       "4096.0 MiB read, more than the 128 MiB one file's may take"},
      {"two skins' zeros, each inside the budget and together past it", "",
       binds({std::uint64_t{1} << 16, (std::uint64_t{1} << 21) - (std::uint64_t{1} << 15)}),
       "skin 1: accessor 5: 2064384 elements without a buffer view; with them the file's zero-filled accessors take "
       "130.0 MiB read"},
      // Every mesh, skin or channel naming an accessor reads a copy of its own, and every read counts.
      {"64 primitives naming one accessor, at the accessor budget", "", points_naming(1, 64, false), "", drawn(64)},
      {"64 primitives naming one accessor, the last one index past the budget", "", points_naming(1, 64, true),
       "meshes[0].primitives[63]: accessor 3: 1048568 elements read; with them the file's accessors take 256.0 MiB "
       "read, more than the 256 MiB one file's may take"},
      {"10,000 meshes naming one accessor", "", points_naming(10'000, 1, false),
       "meshes[64].primitives[0]: accessor 0: 3 elements read; with them the file's accessors take 256.0 MiB read"},
      // What is the file's once is held once, however many primitives, nodes and entities carry it.
      {"one material's long name on 3 primitives shown by 2 nodes", "", one_material_on(3, 2, std::string(300, 'n')),
       "", one_name_text(std::string(300, 'n'), 3, 6)},
      // What a file's scenes hold is counted, scene by scene, node by node, each copy charged.
      {"16 scenes of a node of 4,095 children, at the entity budget", "", scenes_of(16, 4095, false, false), "",
       scenes_loaded(16)},
      {"17 scenes of a node of 4,095 children", "", scenes_of(17, 4095, false, false),
       "scenes[16]: nodes[0] and its 0 primitives take the file's scenes to 65537 entities, more than the 65536 "
       "one file's scenes may hold"},
      {"two scenes of 256 drawn nodes skinned by all of them, at the joint budget", "", scenes_of(2, 255, true, true),
       "", scenes_loaded(2)},
      {"three scenes of 256 drawn nodes skinned by all of them", "", scenes_of(3, 255, true, true),
       "scenes[2]: nodes[0] and its 1 primitive, each holding the 256 joints of skins[0], take the file's scenes to "
       "262656 joints, more than the 262144 one file's scenes may hold"},
      {"1,024 nodes drawing 512 morph targets, at the weight budget", "", morphed(1024, 512), "", drawn(1)},
      {"1,025 nodes drawing 512 morph targets", "", morphed(1025, 512),
       "scenes[0]: nodes[1024] and its 1 primitive, each holding 512 morph weights, take the file's scenes to "
       "1049600 morph weights, more than the 1048576 one file's scenes may hold"},
      // Weights given beyond the targets are copied as well.
      {"1,025 nodes drawing no targets, each given 512 weights", "", morphed(1025, 0, 0, 512),
       "scenes[0]: nodes[1024] and its 1 primitive, each holding 512 morph weights, take the file's scenes to "
       "1049600 morph weights, more than the 1048576 one file's scenes may hold"},
      {"1,025 nodes drawing 2 targets of a mesh that gives 512 weights", "", morphed(1025, 2, 512, 0),
       "scenes[0]: nodes[1024] and its 1 primitive, each holding 512 morph weights, take the file's scenes to "
       "1049600 morph weights, more than the 1048576 one file's scenes may hold"},
      {"a name of 65,536 characters on a node of 255 primitives, at the name budget", "",
       named_on_primitives(std::string(65536, 'n'), 0), "", drawn(255)},
      {"the same and an unnamed node of the same primitives", "", named_on_primitives(std::string(65536, 'n'), 1),
       "scenes[0]: nodes[1] and its 255 primitives, each holding its name of 5 characters, take the file's scenes to "
       "16778496 name characters, more than the 16777216 one file's scenes may hold"},
      {"extensionsRequired as text", "",
       [](json& f) { f["extensionsRequired"] = "KHR_draco_mesh_compression"; },
       "extensionsRequired: \"KHR_draco_mesh_compression\" is not a list of extension names"},
      {"extensionsRequired as a number", "", [](json& f) { f["extensionsRequired"] = 5; },
       "extensionsRequired: 5 is not a list of extension names"},
      {"a sparse accessor replacing one element", "", [&](json& f) { f["accessors"][0]["sparse"] = sparse(1); }, "",
       drawn(1)},
      {"a sparse count of 1000", "", [&](json& f) { f["accessors"][0]["sparse"] = sparse(1000); },
       "accessors[0].sparse.count: 1000 replaced elements, more than the accessor's 3"},
      {"a sparse count of 2^31", "", [&](json& f) { f["accessors"][0]["sparse"] = sparse(std::uint64_t{1} << 31); },
       "accessors[0].sparse.count: 2147483648 replaced elements, more than the accessor's 3"},
      // The parser keeps these offsets in an int, and would read 2^32 + 24 as 24.
      {"a sparse values offset of 2^32 + 24", "",
       [&](json& f) { f["accessors"][0]["sparse"] = sparse_at(0, (std::uint64_t{1} << 32) + 24); },
       "accessors[0].sparse.values.byteOffset: 4294967320 is more than this loader reads here (at most 2147483647)"},
      {"a sparse indices offset of 2^31", "",
       [&](json& f) { f["accessors"][0]["sparse"] = sparse_at(std::uint64_t{1} << 31, 0); },
       "accessors[0].sparse.indices.byteOffset: 2147483648 is more than this loader reads here"},
      {"a sparse values offset of 2^31 - 1, past its view", "",
       [&](json& f) { f["accessors"][0]["sparse"] = sparse_at(0, 2147483647); },
       "accessor 0: bad sparse data buffer view 0 is too short for its accessor"},
      {"a sparse values offset inside its view", "", [&](json& f) { f["accessors"][0]["sparse"] = sparse_at(0, 24); },
       "", drawn(1)},
      {"a GLB of its JSON, its BIN and a chunk of an extension", glb_of(glb_triangle(), 2, {kBin, 0x54584554}), nullptr,
       "", drawn(1)},
      {"a GLB whose header says 4 bytes more than the file", glb_saying(bin_glb.size() + 4), nullptr,
       length_refusal(bin_glb.size() + 4)},
      {"a GLB whose header says 4 bytes fewer than the file", glb_saying(bin_glb.size() - 4), nullptr,
       length_refusal(bin_glb.size() - 4)},
      // The BIN chunk may hold up to 3 bytes of padding past its buffer; a buffer holds at least one.
      {"a GLB whose buffer is 3 bytes shorter than its BIN chunk",
       glb_of(glb_triangle([](json& f) { f["buffers"][0]["byteLength"] = kBufferBytes.size() - 3; }), 2, {kBin}),
       nullptr, "", drawn(1)},
      {"a GLB whose buffer has a byteLength of 0 beside its BIN chunk",
       glb_of(glb_triangle([](json& f) { f["buffers"][0]["byteLength"] = 0; }), 2, {kBin}), nullptr,
       "buffers[0].byteLength: 0 is less than glTF allows here (at least 1)"},
      {"a GLB whose buffer has a byteLength of 1 beside its BIN chunk",
       glb_of(glb_triangle([](json& f) { f["buffers"][0]["byteLength"] = 1; }), 2, {kBin}), nullptr,
       "accessor 0: buffer view 0 lies beyond its buffer"},
      {"a GLB of two BIN chunks", glb_of(glb_triangle(), 2, {kBin, kBin}), nullptr,
       "GLB chunk 2 is a second BIN chunk; a GLB holds at most one"},
      {"compressed meshes the parser cannot read", "",
       [](json& f) {
         f["extensionsUsed"] = f["extensionsRequired"] = {"KHR_draco_mesh_compression"};
         // The compressed data takes the place of the accessor's own view, so the accessor is left
         // without one, as a file written with this extension may have it.
         f["accessors"][0].erase("bufferView");
         f["meshes"][0]["primitives"][0]["extensions"]["KHR_draco_mesh_compression"] = {
             {"bufferView", 0}, {"attributes", {{"POSITION", 0}}}};
       },
       "the file requires extension KHR_draco_mesh_compression"},
      {"a valid payload followed by garbage", "", [](json& f) { f["buffers"][0]["uri"] = kBufferUri + "!!!!"; },
       "buffer 0: its data URI is not valid base64: `!` at character"},
      {"a bad character inside the payload", "",
       [](json& f) {
         std::string u = kBufferUri;
         // Ten characters from the end is well inside the payload and before its one "=", so the
         // fault lies in the data and not in its padding.
         u[u.size() - 10] = '*';
         f["buffers"][0]["uri"] = u;
       },
       "buffer 0: its data URI is not valid base64: `*`"},
      {"a huge bad payload", "",
       [](json& f) { f["buffers"][0]["uri"] = "data:application/octet-stream;base64," + std::string(1'000'000, '*'); },
       "of 1000000"},
      {"a payload without padding", "", [&](json& f) { f["buffers"][0]["uri"] = uri_unpadded; }, ""},
      {"a data URI that is not base64", "",
       [](json& f) { f["buffers"][0]["uri"] = "data:application/octet-stream,AAAA"; }, "is not base64-encoded"},
      {"an image's bad data URI", "",
       [](json& f) { f["images"] = {{{"uri", "data:image/png;base64,iVBOR*"}}}; },
       "image 0: its data URI is not valid base64"},
      {"a buffer path leaving the root", "", [](json& f) { f["buffers"][0]["uri"] = "../../../outside.bin"; },
       "buffer 0: asset path \"models/../../../outside.bin\" escapes its source root"},
      // A buffer's URI is checked by the name the parser opens, where "+" is a space.
      {"a buffer path with a + leaving the root", "", [](json& f) { f["buffers"][0]["uri"] = "../../a+b.bin"; },
       "buffer 0: asset path \"models/../../a b.bin\" escapes its source root"},
      {"a buffer file whose name holds + and a space, percent-encoded", "",
       [](json& f) { f["buffers"][0]["uri"] = "tri%2Bangle%20data.bin"; }, "", drawn(1)},
      // The name the parser is told is a buffer file is the one it then asks for.
      {"a buffer file whose name holds a space written +", "",
       [](json& f) { f["buffers"][0]["uri"] = "tri%2Bangle+data.bin"; }, "", drawn(1)},
      {"an absolute buffer path", "", [](json& f) { f["buffers"][0]["uri"] = "/etc/hostname"; },
       "buffer 0: asset path \"/etc/hostname\" is absolute"},
      {"a missing buffer file", "", [](json& f) { f["buffers"][0]["uri"] = "gone.bin"; },
       "buffer file \"gone.bin\": No such file or directory"},
      // Named as pictures are, and still the file's buffers; the parser took them for images.
      {"a buffer file named .png", "", [](json& f) { f["buffers"][0]["uri"] = "buffer.png"; }, "", drawn(1)},
      {"a buffer file named .JPG", "", [](json& f) { f["buffers"][0]["uri"] = "buffer.JPG"; }, "", drawn(1)},
      {"a missing buffer file named .png", "", [](json& f) { f["buffers"][0]["uri"] = "gone.png"; },
       "buffer file \"gone.png\": No such file or directory"},
      {"a file that is a buffer and an image", "",
       [&](json& f) {
         // This adds a buffer 1 that no view reads. The texture must still come from the file on
         // its own, as the path checked below shows, and not be taken for part of the buffer.
         f["buffers"].push_back({{"byteLength", png.size()}, {"uri", "quad.png"}});
         f["images"] = {{{"uri", "quad.png"}}};
         f["textures"] = {{{"source", 0}}};
       },
       "", [](const Gltf& g) { EXPECT_EQ(g.textures.at(0).path(), "models/quad.png"); }},
      {"a GLB of container version 1", glb_of(triangle().dump(), 1), nullptr, "GLB container version 1"},
      {"a GLB of container version 2", glb_of(triangle().dump(), 2), nullptr, ""},
      {"extras nested 15,000 deep at a node", deep_at_node, nullptr, "the JSON nests deeper than 128 levels"},
      {"extras nested 15,000 deep at the top", deep_at_top, nullptr, "the JSON nests deeper than 128 levels"},
      {"nesting at the limit", top_extras(127), nullptr, ""},
      {"nesting one past the limit", top_extras(128), nullptr, "the JSON nests deeper than 128 levels"},
      {"a chain of 30,000 nodes", chain(30000), nullptr, depth_refusal},
      {"a chain of 60,000 nodes", chain(60000), nullptr, depth_refusal},
      {"a chain one node past the limit", chain(kMaxGltfNodeDepth + 1), nullptr, depth_refusal},
  };
  // The contents are the triangle's buffer in spite of the name, so the rows that read these files
  // load only if the ending does not decide how they are read.
  root.write("models/buffer.png", kBufferBytes);
  root.write("models/buffer.JPG", kBufferBytes);
  // Two rows reach this one file: "%2B" stands for the plus in both, and the space is written
  // "%20" in one and "+" in the other.
  root.write("models/tri+angle data.bin", kBufferBytes);
  root.write("models/quad.png", std::string(png.begin(), png.end()));
  // As many files as the largest row of image_files names. Their headers must be there to be read
  // when the loads start.
  for (int i = 0; i < 24; ++i)
    root.write("models/big" + std::to_string(i) + ".png", std::string(big.begin(), big.end()));
  ::test_support::LogCapture log;
  // handles[i] belongs to cases[i]. The second loop depends on it, so every case must push exactly
  // one handle.
  std::vector<Handle<Gltf>> handles;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string text = cases[i].file;
    if (text.empty()) {
      // A fresh triangle for each row, so that no edit is carried over to the next one. A row
      // without an edit loads it unchanged.
      json f = triangle();
      if (cases[i].edit) cases[i].edit(f);
      text = f.dump();
    }
    const bool binary = text.starts_with("glTF");
    const std::string path = "models/case" + std::to_string(i) + (binary ? ".glb" : ".gltf");
    // Written before the load is asked for, under a name with the row's number, so no two rows
    // share a path and none gets another's asset.
    root.write(path, text);
    handles.push_back(server().load<Gltf>(path));
  }
  settle();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const auto state = server().load_state(handles[i]);
    ASSERT_TRUE(state);
    // Comes before the plain check for a load, which asks for the dependencies too and would fail
    // on such a row.
    if (c.refusal.empty() && !c.failed_file.empty()) {
      EXPECT_TRUE(state->is_loaded()) << state->error;
      const auto below = server().recursive_dependency_load_state(handles[i]);
      ASSERT_TRUE(below);
      EXPECT_TRUE(below->is_failed());
      EXPECT_TRUE(below->error.starts_with(c.failed_file)) << below->error;
      continue;
    }
    if (c.refusal.empty()) {
      // Includes what the file depends on, so a texture that cannot be read fails the row even
      // when the glTF itself is fine.
      EXPECT_TRUE(server().is_loaded_with_dependencies(handles[i])) << state->error;
      const auto* gltf = w().resource<asset::Assets<Gltf>>().get(handles[i]);
      if (gltf && c.holds) c.holds(*gltf);
      continue;
    }
    EXPECT_TRUE(state->is_failed());
    EXPECT_NE(state->error.find(c.refusal), std::string::npos) << state->error.substr(0, 500);
    // Text from the file must be cut before it is quoted. One row has a payload of 1,000,000 bad
    // characters, and its message has to stay this short as well.
    EXPECT_LT(state->error.size(), 400u);
  }
  for (const std::string& line : log.lines()) EXPECT_LT(line.size(), 2000u) << line.substr(0, 200);
}

// A hierarchy as deep as the loader reads loads, propagates and goes again; what crashed was 30,000
// deep, which is refused above in linear time.
TEST_F(GltfRefusals, AChainAtTheDepthLimitLoadsPropagatesAndDespawns) {
  root.write("models/chain.gltf", chain(kMaxGltfNodeDepth));
  // Asks for the scene by its label, not the whole file; the handle is then that of a Scene and
  // can go straight into a SceneRoot.
  const auto scene = server().load<Scene>("models/chain.gltf#Scene0");
  settle();
  ASSERT_TRUE(server().is_loaded_with_dependencies(scene)) << server().load_state(scene)->error;
  const ecs::Entity instance = w().spawn(SceneRoot{scene});
  // No new file is asked for here. The updates inside are what instance the scene and bring the
  // transforms down the chain.
  settle();
  ASSERT_TRUE(w().has<SceneInstance>(instance));
  const auto all = w().descendants_depth_first(instance);
  // One entity for each node, since the chain draws nothing and the root itself is not counted.
  // Each has a single child, so the last one in depth-first order is also the deepest.
  ASSERT_EQ(all.size(), kMaxGltfNodeDepth);
  // Every node adds one unit, the first included, so the height equals the depth only if the
  // transform went through every link of the chain.
  EXPECT_FLOAT_EQ(w().get<GlobalTransform>(all.back())->translation().y, static_cast<float>(kMaxGltfNodeDepth));
  EXPECT_EQ(w().get<InheritedVisibility>(all.back())->visible, true);
  w().despawn(instance);
  app.update();
  EXPECT_FALSE(w().exists(all.back()));
}

// The same escape gets the same honest message from a buffer and from an image; a model may not name
// a file through a link out of the asset folder, as it may not with "../".
TEST_F(GltfRefusals, PathsAndLinksOutOfTheRootAreRefusedAlike) {
  asset::test_support::TempDir outside;
  // The files behind the links exist, so a refusal cannot come from a missing file.
  outside.write("secret.bin", std::string(44, '\0'));
  const auto png = fixtures::encode_png(2, 2, fixtures::kQuadPixels);
  outside.write("secret.png", std::string(png.begin(), png.end()));
  // Nothing has been written under models yet, and a link cannot be made in a folder that is not
  // there.
  std::filesystem::create_directories(root.path() / "models");
  // Two ways out are covered: a link that is the file itself and, on the next line, a linked
  // folder with ordinary files in it.
  std::filesystem::create_symlink(outside.path() / "secret.bin", root.path() / "models/out.bin");
  std::filesystem::create_symlink(outside.path(), root.path() / "models/outdir");

  const auto with_buffer = [](const std::string& uri) {
    json f = triangle();
    f["buffers"][0]["uri"] = uri;
    return f.dump();
  };
  // The path starts from the model's own folder. The first "../" leaves models and the second
  // leaves the root.
  root.write("models/buffer_escape.gltf", with_buffer("../../outside.bin"));
  root.write("models/image_escape.gltf", fixtures::quad_gltf_with_external_image("../../outside.png"));
  root.write("models/buffer_link.gltf", with_buffer("out.bin"));
  root.write("models/buffer_folder_link.gltf", with_buffer("outdir/secret.bin"));
  root.write("models/image_link.gltf", fixtures::quad_gltf_with_external_image("outdir/secret.png"));
  struct Case {
    const char* path;
    const char* reason;
    bool own;  // the file fails itself; else a dependency does
  };
  // A folder linked in from elsewhere, as a review run's mirrored asset folder: what the game asks
  // for there loads, and a model whose buffers are its own needs nothing outside.
  outside.write("named_scene.glb", fixtures::named_scene_glb());
  const Case cases[] = {
      {"models/buffer_escape.gltf", "asset path \"models/../../outside.bin\" escapes its source root", true},
      {"models/image_escape.gltf", "asset path \"models/../../outside.png\" escapes its source root", true},
      {"models/buffer_link.gltf", "buffer file \"out.bin\": a link leads out of its source root", true},
      {"models/buffer_folder_link.gltf", "buffer file \"outdir/secret.bin\": a link leads out of its source root",
       true},
      {"models/image_link.gltf", "texture 0: models/outdir/secret.png: a link leads out of its source root", true},
  };
  std::vector<Handle<Gltf>> handles;
  for (const Case& c : cases) handles.push_back(server().load<Gltf>(c.path));
  // Here the link is part of the path the caller asks for, not of a name read from inside a model,
  // and the file must load.
  const auto mirrored = server().load<Gltf>("models/outdir/named_scene.glb");
  settle();
  EXPECT_TRUE(server().is_loaded_with_dependencies(mirrored)) << server().load_state(mirrored)->error;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path);
    const auto states = server().load_states(handles[i]);
    ASSERT_TRUE(states);
    // Picks where to look for the error: in the state of the file itself or in that of what it
    // depends on. Reading the wrong one would find no failure at all.
    const auto& failed = cases[i].own ? states->own : states->recursive_dependencies;
    EXPECT_TRUE(failed.is_failed());
    EXPECT_NE(failed.error.find(cases[i].reason), std::string::npos) << failed.error;
  }
}

// KHR_texture_transform: offset, rotation and scale reach the material from whichever texture is the
// first textured slot; where one transform per material cannot draw the file as written, a file
// that requires the extension is refused by name, and one that merely uses it warns.
TEST_F(GltfRefusals, TextureTransformsAreDrawnAsWrittenOrRefused) {
  const auto png = fixtures::encode_png(2, 2, fixtures::kQuadPixels);
  const std::string image_uri = "data:image/png;base64," + base64(std::string(png.begin(), png.end()));
  // Offset and scale are numbers that binary holds exactly and the rotation is not, which is why
  // the checks at the end compare the first two for equality and the rotation as a near match.
  const json turned = {{"offset", {0.5, 0.25}}, {"rotation", 0.392699}, {"scale", {2.0, 3.0}}};
  const json other = {{"offset", {0.0, 0.5}}};
  // An empty transform alone does not say whether the slot has a texture, so a flag beside it
  // does. By default only the base colour is textured, and a row giving just one transform sets
  // that slot.
  struct Slots {
    std::optional<json> base, normal, emissive;  // each slot's transform; absent: a plain texture or none
    bool base_textured = true, normal_textured = false, emissive_textured = false;
  };
  struct Case {
    const char* what;
    // Decides how a transform that cannot be drawn as written ends: in a refusal when set, in a
    // warning on a loaded material when not.
    bool required;
    Slots slots;
    std::string refusal;  // empty: loads with `offset`, `rotation`, `scale`
    Vec2 offset{0.0f};
    float rotation = 0.0f;
    Vec2 scale{1.0f};
    // Null for a row that expects no warning.
    const char* warning = nullptr;
  };
  const Case cases[] = {
      {"base colour turned, required", true, {turned}, "", {0.5f, 0.25f}, 0.392699f, {2.0f, 3.0f}},
      {"base colour and normal turned alike", true, {turned, turned, std::nullopt, true, true}, "", {0.5f, 0.25f},
       0.392699f, {2.0f, 3.0f}},
      {"only the emissive texture, turned", false, {std::nullopt, std::nullopt, turned, false, false, true}, "",
       {0.5f, 0.25f}, 0.392699f, {2.0f, 3.0f}},
      {"normal transformed unlike base colour, required", true, {turned, other, std::nullopt, true, true},
       "materials[0]: its normal texture is transformed unlike its base colour texture"},
      {"normal left plain beside a turned base colour, required", true, {turned, std::nullopt, std::nullopt, true, true},
       "materials[0]: its normal texture is transformed unlike its base colour texture"},
      {"normal transformed unlike base colour, used", false, {turned, other, std::nullopt, true, true}, "",
       {0.5f, 0.25f}, 0.392699f, {2.0f, 3.0f}, "transforms its normal texture unlike its base colour texture"},
      {"moved to the second set, required", true, {json{{"texCoord", 1}}},
       "KHR_texture_transform moves its base colour texture to texture coordinates 1"},
      {"moved to the second set, used", false, {json{{"texCoord", 1}}}, "", Vec2(0.0f), 0.0f, Vec2(1.0f),
       "takes its base colour texture through texture coordinates 1; set 0 is used"},
  };
  ::test_support::LogCapture log;
  std::vector<Handle<render::StandardMaterial>> handles;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    json material = json::object();
    // Every slot takes texture 0, so the slots differ only in their transform. Without one the
    // extension is left out, and nothing is written in its place.
    const auto slot = [&](const std::optional<json>& t) {
      json info = {{"index", 0}};
      if (t) info["extensions"]["KHR_texture_transform"] = *t;
      return info;
    };
    if (c.slots.base_textured) material["pbrMetallicRoughness"]["baseColorTexture"] = slot(c.slots.base);
    if (c.slots.normal_textured) material["normalTexture"] = slot(c.slots.normal);
    if (c.slots.emissive_textured) material["emissiveTexture"] = slot(c.slots.emissive);
    // The file has no nodes, meshes or scenes. The material is asked for by its label and does not
    // need anything to draw it.
    json f = {{"asset", {{"version", "2.0"}}},
              {"extensionsUsed", {"KHR_texture_transform"}},
              {"images", {{{"uri", image_uri}}}},
              {"textures", {{{"source", 0}}}},
              {"materials", {material}}};
    if (c.required) f["extensionsRequired"] = {"KHR_texture_transform"};
    const std::string path = "models/tt" + std::to_string(i) + ".gltf";
    root.write(path, f.dump());
    handles.push_back(server().load<render::StandardMaterial>(path + "#Material0"));
  }
  settle();
  // Taken once all loads have settled, so the warnings of every row are already among the lines.
  const auto lines = log.lines();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const auto state = server().load_state(handles[i]);
    ASSERT_TRUE(state);
    if (!c.refusal.empty()) {
      EXPECT_TRUE(state->is_failed());
      EXPECT_NE(state->error.find(c.refusal), std::string::npos) << state->error;
      continue;
    }
    const auto* m = w().resource<asset::Assets<render::StandardMaterial>>().get(handles[i]);
    ASSERT_TRUE(m) << state->error;
    EXPECT_EQ(m->uv_offset, c.offset);
    EXPECT_FLOAT_EQ(m->uv_rotation, c.rotation);
    EXPECT_EQ(m->uv_scale, c.scale);
    const std::string file = "models/tt" + std::to_string(i) + ".gltf ";
    // The file's name and the warning must stand in the same line, so a row cannot pass on a
    // warning another file gave. The null test comes before the search, which must not be handed a
    // null text.
    const bool warned = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(file) != std::string::npos && c.warning && l.find(c.warning) != std::string::npos;
    });
    EXPECT_EQ(warned, c.warning != nullptr);
  }
}
