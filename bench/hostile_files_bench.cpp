// Files from outside that ask for more than they hold, loaded as the game loads them, once, with the
// outcome and the wall time printed; the peak memory is read from outside. Run by hand, making the
// file first so that its making is not measured:
//   build/default/bench/hostile_files_bench make MODE DIR [amount]
//   /usr/bin/time -v build/default/bench/hostile_files_bench load MODE DIR
// The modes, each a file in DIR loaded through the asset server (`content` through the content
// plugin's reader):
//   image      big.png, a PNG of one flat grey, amount x amount (16384)
//   inflating  inflating.png, a PNG whose header says 1 x 1 while its data inflates to amount MiB (2048)
//   scans      scans.jpg, a 4096 x 4096 grey progressive JPEG of amount AC refinement scans (8,500) and nothing
//              else, each making the decoder walk every block
//   palette    palette.png, amount x 1 (255) whose palette has one entry and whose indices run from 1
//   scanless   scanless.jpg, 92 bytes: a 64 x 64 colour progressive JPEG's tables and frame, and no scan
//   cmyk       cmyk.jpg, a 4096 x 4096 four-component progressive JPEG with amount DC scans of its first
//              component (0: the 95-byte form with no scan)
//   noise      noise.png, an amount x amount (4096) RGBA PNG of noise, deflated as zlib does by default
//   noisejpeg  noise.jpg, the same noise as a JPEG of quality 90
//   materials  many.gltf, amount materials (100,000) that no mesh uses beside one triangle
//   textures   textures.glb, one embedded 4096 x 4096 PNG named by amount textures (40)
//   glb        big.glb, one triangle in a BIN chunk of amount MB (200), nothing the loader rewrites
//   datauri    datauri.gltf, the same with its buffer in a data URI of amount MB (150)
//   accessor   accessor.gltf, a triangle whose skin's inverse bind matrices claim amount MAT4 elements
//              (67,108,864) over a view of one
//   zeros      zeros.gltf, the same without a view, so that the file holds none of them
//   references references.glb, 10 MB of positions in one accessor, named by amount meshes (100)
//   content    content.ron, a content file of amount MB (200) holding one class whose spell list repeats
//   names      names.gltf, one mesh of amount primitives (1,000) sharing a material whose name is 10,000
//              characters, the mesh named by 100 nodes
//   scenes     scenes.gltf, amount scenes (3,000) each listing one node of 10,000 children
//   joints     joints.gltf, amount nodes (10,000) of one mesh, each skinned by one skin whose joints are
//              all of them
//   weights    weights.gltf, one primitive of 35,000 morph targets named by amount nodes (29,000)
//   external   external.gltf, amount materials (24), each drawing a distinct 4096 x 4096 1-bit PNG of
//              its own file (ext<i>.png, about 2 kB) on a primitive of one mesh
#include <fmt/format.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "client/base/content.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/image_loader.hpp"
#include "engine/asset/server.hpp"
#include "engine/scene/gltf.hpp"
#include "telemetry/http.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}

void put_le32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(v >> shift & 0xFF);
}

// One flat colour, written row by row through stb's encoder into memory.
std::string flat_png(int side) {
  std::string out;
  const std::vector<unsigned char> pixels(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0x40);
  stbi_write_png_to_func(
      [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size); },
      &out, side, side, 1, pixels.data(), side);
  return out;
}

void png_chunk(std::string& out, const char* type, const std::string& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = type + data;
  out += typed;
  put_be32(out, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// A 1 x 1 RGBA PNG whose one zlib stream holds `mebibytes` MiB of zeros.
std::string inflating_png(long mebibytes) {
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<Bytef> zeros(1 << 20, 0), out(1 << 16);
  std::string stream;
  for (long i = 0; i <= mebibytes; ++i) {
    const bool last = i == mebibytes;
    z.next_in = zeros.data();
    z.avail_in = last ? 0 : static_cast<uInt>(zeros.size());
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      stream.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string header;
  put_be32(header, 1);
  put_be32(header, 1);
  header += std::string("\x08\x06\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  png_chunk(png, "IHDR", header);
  png_chunk(png, "IDAT", stream);
  png_chunk(png, "IEND", "");
  return png;
}

// A JPEG segment: its marker and its data behind their length.
std::string jpeg_segment(std::uint8_t marker, const std::string& data) {
  std::string out = {'\xFF', static_cast<char>(marker)};
  const std::size_t length = data.size() + 2;
  out += static_cast<char>(length >> 8);
  out += static_cast<char>(length & 0xFF);
  return out + data;
}

// SOI, a quantisation table of ones and a progressive frame of `components` components sampled 1x1.
std::string progressive_jpeg_head(std::uint16_t side, int components) {
  std::string frame = {8, static_cast<char>(side >> 8), static_cast<char>(side & 0xFF), static_cast<char>(side >> 8),
                       static_cast<char>(side & 0xFF), static_cast<char>(components)};
  for (int c = 1; c <= components; ++c) frame += {static_cast<char>(c), 0x11, 0};
  return "\xFF\xD8" + jpeg_segment(0xDB, std::string(1, '\0') + std::string(64, '\1')) + jpeg_segment(0xC2, frame);
}

// Entropy-coded bits, most significant first, with a 0 stuffed behind every 0xFF and the last byte
// padded with ones.
struct JpegBits {
  std::string out;
  unsigned acc = 0;
  int count = 0;
  void put(unsigned value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc = acc << 1 | (value >> i & 1);
      if (++count < 8) continue;
      out += static_cast<char>(acc);
      if (acc == 0xFF) out += '\0';
      acc = 0;
      count = 0;
    }
  }
  std::string finish() {
    while (count) put(1, 1);
    return out;
  }
};

// AC refinement scans only: each is one band of end-of-band runs over all 262,144 blocks, so it holds
// about 35 bytes and still makes the decoder visit every block.
std::string scan_bomb_jpeg(long scans) {
  // Two codes: "0" an end-of-band run of 16384 + 14 bits, "10" one of 8 + 3 bits.
  const std::string table = jpeg_segment(0xC4, std::string("\x10\x01\x01", 3) + std::string(14, '\0') + "\xE0\x30");
  JpegBits bits;
  for (long blocks = 512 * 512; blocks > 0;) {
    const long run = blocks >= 16384 ? std::min(blocks, 32767L) : std::min(blocks, 15L);
    if (run >= 16384) bits.put(0, 1), bits.put(static_cast<unsigned>(run - 16384), 14);
    else bits.put(2, 2), bits.put(static_cast<unsigned>(run - 8), 3);
    blocks -= run;
  }
  const std::string scan = jpeg_segment(0xDA, std::string("\x01\x01\x00\x01\x3F\x10", 6)) + bits.finish();
  std::string out = progressive_jpeg_head(4096, 1) + table;
  for (long i = 0; i < scans; ++i) out += scan;
  return out + "\xFF\xD9";
}

std::string scanless_jpeg() { return progressive_jpeg_head(64, 3) + "\xFF\xD9"; }

// `scans` DC scans of the first component, each sending a difference of 0 for every block.
std::string cmyk_jpeg(long scans) {
  std::string out = progressive_jpeg_head(4096, 4);
  if (scans > 0) {
    out += jpeg_segment(0xC4, std::string("\x00\x01", 2) + std::string(15, '\0') + std::string(1, '\0'));
    JpegBits bits;
    for (long b = 0; b < 512 * 512; ++b) bits.put(0, 1);
    const std::string scan = jpeg_segment(0xDA, std::string("\x01\x01\x00\x00\x00\x00", 6)) + bits.finish();
    for (long i = 0; i < scans; ++i) out += scan;
  }
  return out + "\xFF\xD9";
}

// A PNG of `rows`, filtered, as zlib deflates them by default.
std::string png_of_rows(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour,
                        const std::string& rows, const std::string& palette = "") {
  std::string header;
  put_be32(header, w);
  put_be32(header, h);
  header += {static_cast<char>(depth), static_cast<char>(colour), 0, 0, 0};
  std::vector<Bytef> stream(compressBound(static_cast<uLong>(rows.size())));
  uLongf size = static_cast<uLongf>(stream.size());
  compress2(stream.data(), &size, reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()),
            Z_DEFAULT_COMPRESSION);
  std::string png = "\x89PNG\r\n\x1a\n";
  png_chunk(png, "IHDR", header);
  if (!palette.empty()) png_chunk(png, "PLTE", palette);
  png_chunk(png, "IDAT", std::string(reinterpret_cast<const char*>(stream.data()), size));
  png_chunk(png, "IEND", "");
  return png;
}

std::string one_entry_palette_png(long width) {
  std::string row(1, '\0');
  for (long x = 0; x < width; ++x) row += static_cast<char>((x % 255) + 1);
  return png_of_rows(static_cast<std::uint32_t>(width), 1, 8, 3, row, "\x0A\x14\x1E");
}

// Opaque RGBA noise of seven bits a channel from a fixed xorshift, so that every run makes the same
// file and zlib codes it (full-range noise it would store, which costs nothing to inflate).
std::vector<unsigned char> noise_pixels(int side) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4);
  std::uint32_t x = 2463534242u;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    pixels[i] = i % 4 == 3 ? 0xFF : static_cast<unsigned char>(x >> 25);
  }
  return pixels;
}

std::string noise_png(long side) {
  const auto pixels = noise_pixels(static_cast<int>(side));
  std::string rows;
  const std::size_t stride = static_cast<std::size_t>(side) * 4;
  for (std::size_t at = 0; at < pixels.size(); at += stride)
    rows += '\0' + std::string(reinterpret_cast<const char*>(pixels.data() + at), stride);
  return png_of_rows(static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side), 8, 6, rows);
}

std::string noise_jpeg(long side) {
  const auto pixels = noise_pixels(static_cast<int>(side));
  std::string out;
  stbi_write_jpg_to_func(
      [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size); },
      &out, static_cast<int>(side), static_cast<int>(side), 4, pixels.data(), 90);
  return out;
}

std::string many_materials(long count) {
  std::string materials;
  for (long i = 0; i < count; ++i)
    materials += fmt::format(R"({}{{"name":"M{}","pbrMetallicRoughness":{{"baseColorFactor":[1,0.5,0.25,1]}}}})",
                             i ? "," : "", i);
  // One triangle whose positions are implicit zeros, so the file needs no buffer.
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
         R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
         R"("accessors":[{"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[0,0,0]}],)"
         R"("materials":[)" +
         materials + "]}";
}

// A GLB of `json` and a BIN chunk of `bin`, each padded to whole words.
std::string glb(std::string json, std::string bin) {
  while (json.size() % 4) json += ' ';
  while (bin.size() % 4) bin += '\0';
  std::string out = "glTF";
  put_le32(out, 2);
  put_le32(out, static_cast<std::uint32_t>(28 + json.size() + bin.size()));
  put_le32(out, static_cast<std::uint32_t>(json.size()));
  out += "JSON" + json;
  put_le32(out, static_cast<std::uint32_t>(bin.size()));
  out += std::string("BIN\0", 4) + bin;
  return out;
}

std::string textures_glb(long count) {
  const std::string png = flat_png(4096);
  std::string textures;
  for (long i = 0; i < count; ++i) textures += fmt::format("{}{{\"source\":0}}", i ? "," : "");
  const std::string json = fmt::format(
      R"({{"asset":{{"version":"2.0"}},"buffers":[{{"byteLength":{0}}}],"bufferViews":[{{"buffer":0,"byteLength":{0}}}],)"
      R"("images":[{{"bufferView":0,"mimeType":"image/png"}}],"textures":[{1}]}})",
      png.size(), textures);
  return glb(json, png);
}

// One triangle at the start of a buffer of `bytes` bytes, the rest zeros; no materials and no whole
// number written as 1.0, so the loader has nothing to change in the JSON.
std::string triangle_json(std::size_t bytes, const std::string& uri) {
  return fmt::format(
      R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0}}],)"
      R"("meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}}}}]}}],)"
      R"("buffers":[{{"byteLength":{}{}}}],"bufferViews":[{{"buffer":0,"byteLength":36}}],)"
      R"("accessors":[{{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}}]}})",
      bytes, uri);
}

std::string triangle_buffer(long megabytes) {
  std::string bin(static_cast<std::size_t>(megabytes) * 1'000'000, '\0');
  const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::memcpy(bin.data(), positions, sizeof positions);
  return bin;
}

std::string big_glb(long megabytes) {
  std::string bin = triangle_buffer(megabytes);
  std::string json = triangle_json(bin.size(), "");
  return glb(std::move(json), std::move(bin));
}

std::string data_uri_gltf(long megabytes) {
  const std::string bin = triangle_buffer(megabytes);
  return triangle_json(bin.size(),
                       ",\"uri\":\"data:application/octet-stream;base64," + brindlemar::telemetry::base64(bin) + "\"");
}

// One triangle skinned by one joint, its buffer embedded: 36 bytes of positions and one matrix.
std::string skinned_claiming(long matrices, bool backed) {
  const float floats[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const std::string bin(reinterpret_cast<const char*>(floats), sizeof floats);
  return fmt::format(
      R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],)"
      R"("nodes":[{{"mesh":0,"skin":0,"children":[1]}},{{"name":"Bone"}}],)"
      R"("meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}}}}]}}],"skins":[{{"joints":[1],"inverseBindMatrices":1}}],)"
      R"("buffers":[{{"byteLength":{},"uri":"data:application/octet-stream;base64,{}"}}],)"
      R"("bufferViews":[{{"buffer":0,"byteLength":36}},{{"buffer":0,"byteOffset":36,"byteLength":64}}],)"
      R"("accessors":[{{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}},)"
      R"({{{}"componentType":5126,"count":{},"type":"MAT4"}}]}})",
      bin.size(), brindlemar::telemetry::base64(bin), backed ? R"("bufferView":1,)" : "", matrices);
}

// One accessor of 10 MB of positions (zeros, whole triangles) in a BIN chunk, named by `meshes` meshes.
std::string references_glb(long meshes) {
  constexpr std::size_t kVertices = 833'334;
  std::string list;
  for (long i = 0; i < meshes; ++i)
    list += fmt::format(R"({}{{"primitives":[{{"attributes":{{"POSITION":0}}}}]}})", i ? "," : "");
  const std::string json = fmt::format(
      R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0}}],"meshes":[{}],)"
      R"("buffers":[{{"byteLength":{}}}],"bufferViews":[{{"buffer":0,"byteLength":{}}}],)"
      R"("accessors":[{{"bufferView":0,"componentType":5126,"count":{},"type":"VEC3","min":[0,0,0],"max":[0,0,0]}}]}})",
      list, kVertices * 12, kVertices * 12, kVertices);
  return glb(json, std::string(kVertices * 12, '\0'));
}

// The head of a .gltf whose positions are implicit zeros, so that it needs no buffer: accessor 0 is
// one triangle.
const std::string kZeroTriangle =
    R"("accessors":[{"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[0,0,0]}])";

std::string joined(long count, const std::function<std::string(long)>& item) {
  std::string out;
  for (long i = 0; i < count; ++i) (out += i ? "," : "") += item(i);
  return out;
}

std::string shared_material_name(long primitives) {
  return fmt::format(
      R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[{}]}}],"nodes":[{}],)"
      R"("materials":[{{"name":"{}"}}],"meshes":[{{"primitives":[{}]}}],{}}})",
      joined(100, [](long i) { return std::to_string(i); }), joined(100, [](long) { return R"({"mesh":0})"; }),
      std::string(10'000, 'm'),
      joined(primitives, [](long) { return R"({"attributes":{"POSITION":0},"material":0})"; }), kZeroTriangle);
}

std::string many_scenes(long scenes) {
  constexpr long kChildren = 10'000;
  return fmt::format(R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{}],"nodes":[{{"children":[{}]}},{}]}})",
                     joined(scenes, [](long) { return R"({"nodes":[0]})"; }),
                     joined(kChildren, [](long i) { return std::to_string(i + 1); }),
                     joined(kChildren, [](long) { return "{}"; }));
}

std::string skinned_by_all(long nodes) {
  const auto index = [](long i) { return std::to_string(i); };
  return fmt::format(
      R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],)"
      R"("nodes":[{{"mesh":0,"skin":0,"children":[{}]}},{}],"skins":[{{"joints":[{}]}}],)"
      R"("meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}}}}]}}],{}}})",
      joined(nodes - 1, [](long i) { return std::to_string(i + 1); }),
      joined(nodes - 1, [](long) { return R"({"mesh":0,"skin":0})"; }), joined(nodes, index), kZeroTriangle);
}

std::string morph_weights(long nodes) {
  constexpr long kTargets = 35'000;
  return fmt::format(
      R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[{}]}}],"nodes":[{}],)"
      R"("meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}},"targets":[{}]}}]}}],{}}})",
      joined(nodes, [](long i) { return std::to_string(i); }), joined(nodes, [](long) { return R"({"mesh":0})"; }),
      joined(kTargets, [](long) { return R"({"POSITION":0})"; }), kZeroTriangle);
}

// A 4096 x 4096 grey PNG of one bit a pixel, all black but for `mark` in its first byte, so that no two
// are alike.
std::string one_bit_png(unsigned char mark) {
  constexpr std::uint32_t kSide = 4096;
  std::vector<Bytef> rows(kSide * (1 + kSide / 8), 0);
  rows[1] = mark;
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string stream(size, '\0');
  compress2(reinterpret_cast<Bytef*>(stream.data()), &size, rows.data(), static_cast<uLong>(rows.size()), 9);
  stream.resize(size);
  std::string header;
  put_be32(header, kSide);
  put_be32(header, kSide);
  header += std::string("\x01\x00\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  png_chunk(png, "IHDR", header);
  png_chunk(png, "IDAT", stream);
  png_chunk(png, "IEND", "");
  return png;
}

void write_external_images(const fs::path& file, long images) {
  for (long i = 0; i < images; ++i)
    write(file.parent_path() / fmt::format("ext{}.png", i), one_bit_png(static_cast<unsigned char>(i + 1)));
  const auto material = [](long i) {
    return fmt::format(R"({{"pbrMetallicRoughness":{{"baseColorTexture":{{"index":{}}}}}}})", i);
  };
  const auto primitive = [](long i) { return fmt::format(R"({{"attributes":{{"POSITION":0}},"material":{}}})", i); };
  write(file, fmt::format(
                  R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0}}],)"
                  R"("images":[{}],"textures":[{}],"materials":[{}],"meshes":[{{"primitives":[{}]}}],{}}})",
                  joined(images, [](long i) { return fmt::format(R"({{"uri":"ext{}.png"}})", i); }),
                  joined(images, [](long i) { return fmt::format(R"({{"source":{}}})", i); }), joined(images, material),
                  joined(images, primitive), kZeroTriangle));
}

void write_big_content(const fs::path& file, long megabytes) {
  const std::string spell =
      R"((id: "bolt", name: "Bolt", kind: Projectile, power_cost: 5.0, cast_time: 0.0, cooldown: 1.0, damage: 10.0),)";
  std::string block;
  while (block.size() < (1u << 20)) block += spell;
  std::ofstream out(file, std::ios::binary);
  out << R"((classes: [(kind: Wizard, name: "W", power_regen: 8.0, spells: [)";
  for (long i = 0; i < megabytes; ++i) out << block;
  out << "])])";
}

// Loads `path` below `root` through an asset server with the glTF and image loaders, and says how it ended.
template <typename T>
std::string load_through_server(const fs::path& root, const std::string& path) {
  engine::app::App app;
  app.add_plugins(engine::asset::AssetPlugin{root, 1}, engine::scene::GltfPlugin{});
  auto& server = app.world().resource<engine::asset::AssetServer>();
  const auto handle = server.load<T>(path);
  if (!server.wait_until_idle(std::chrono::minutes(10))) return "still loading after 10 minutes";
  app.update();
  const auto state = server.load_state(handle);
  return state && state->is_failed() ? "refused: " + state->error : "loaded";
}

std::string load_content(const fs::path& root, const std::string& file) {
  return brindlemar::client::load_content(root / file).content.classes.empty() ? "refused (see the log)" : "loaded";
}

struct Mode {
  const char* name;
  const char* file;
  long amount;  // when none is given
  std::function<void(const fs::path& file, long amount)> make;
  std::string (*load)(const fs::path& root, const std::string& file);
};

const std::array<Mode, 21> kModes = {{
    {"image", "big.png", 16384, [](const fs::path& f, long n) { write(f, flat_png(static_cast<int>(n))); },
     load_through_server<engine::render::Image>},
    {"inflating", "inflating.png", 2048, [](const fs::path& f, long n) { write(f, inflating_png(n)); },
     load_through_server<engine::render::Image>},
    {"scans", "scans.jpg", 8500, [](const fs::path& f, long n) { write(f, scan_bomb_jpeg(n)); },
     load_through_server<engine::render::Image>},
    {"palette", "palette.png", 255, [](const fs::path& f, long n) { write(f, one_entry_palette_png(n)); },
     load_through_server<engine::render::Image>},
    {"scanless", "scanless.jpg", 0, [](const fs::path& f, long) { write(f, scanless_jpeg()); },
     load_through_server<engine::render::Image>},
    {"cmyk", "cmyk.jpg", 0, [](const fs::path& f, long n) { write(f, cmyk_jpeg(n)); },
     load_through_server<engine::render::Image>},
    {"noise", "noise.png", 4096, [](const fs::path& f, long n) { write(f, noise_png(n)); },
     load_through_server<engine::render::Image>},
    {"noisejpeg", "noise.jpg", 4096, [](const fs::path& f, long n) { write(f, noise_jpeg(n)); },
     load_through_server<engine::render::Image>},
    {"materials", "many.gltf", 100'000, [](const fs::path& f, long n) { write(f, many_materials(n)); },
     load_through_server<engine::scene::Gltf>},
    {"textures", "textures.glb", 40, [](const fs::path& f, long n) { write(f, textures_glb(n)); },
     load_through_server<engine::scene::Gltf>},
    {"glb", "big.glb", 200, [](const fs::path& f, long n) { write(f, big_glb(n)); },
     load_through_server<engine::scene::Gltf>},
    {"datauri", "datauri.gltf", 150, [](const fs::path& f, long n) { write(f, data_uri_gltf(n)); },
     load_through_server<engine::scene::Gltf>},
    {"accessor", "accessor.gltf", 67'108'864, [](const fs::path& f, long n) { write(f, skinned_claiming(n, true)); },
     load_through_server<engine::scene::Gltf>},
    {"zeros", "zeros.gltf", 67'108'864, [](const fs::path& f, long n) { write(f, skinned_claiming(n, false)); },
     load_through_server<engine::scene::Gltf>},
    {"references", "references.glb", 100, [](const fs::path& f, long n) { write(f, references_glb(n)); },
     load_through_server<engine::scene::Gltf>},
    {"content", "content.ron", 200, write_big_content, load_content},
    {"names", "names.gltf", 1'000, [](const fs::path& f, long n) { write(f, shared_material_name(n)); },
     load_through_server<engine::scene::Gltf>},
    {"scenes", "scenes.gltf", 3'000, [](const fs::path& f, long n) { write(f, many_scenes(n)); },
     load_through_server<engine::scene::Gltf>},
    {"joints", "joints.gltf", 10'000, [](const fs::path& f, long n) { write(f, skinned_by_all(n)); },
     load_through_server<engine::scene::Gltf>},
    {"weights", "weights.gltf", 29'000, [](const fs::path& f, long n) { write(f, morph_weights(n)); },
     load_through_server<engine::scene::Gltf>},
    {"external", "external.gltf", 24, write_external_images, load_through_server<engine::scene::Gltf>},
}};

}  // namespace

int main(int argc, char** argv) {
  const std::string step = argc > 1 ? argv[1] : "", name = argc > 2 ? argv[2] : "";
  const Mode* mode = nullptr;
  for (const Mode& m : kModes)
    if (name == m.name) mode = &m;
  if (argc < 4 || (step != "make" && step != "load") || !mode) {
    std::string names;
    for (const Mode& m : kModes) names += (names.empty() ? "" : "|") + std::string(m.name);
    std::fprintf(stderr, "usage: hostile_files_bench make|load %s DIR [amount]\n", names.c_str());
    return 2;
  }
  const fs::path root = argv[3];
  if (step == "make") {
    fs::create_directories(root);
    mode->make(root / mode->file, argc > 4 ? std::stol(argv[4]) : mode->amount);
    fmt::print("{}: {} bytes\n", (root / mode->file).string(), fs::file_size(root / mode->file));
    return 0;
  }
  const auto start = Clock::now();
  const std::string outcome = mode->load(root, mode->file);
  fmt::print("{} in {:.2f} s\n", outcome.substr(0, 300), std::chrono::duration<double>(Clock::now() - start).count());
  return 0;
}
