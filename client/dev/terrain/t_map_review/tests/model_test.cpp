// GLB framing and scene shape, the material budget, on crafted documents.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "client/dev/terrain/t_map_review/model.hpp"

namespace brindlemar::client::t_map_review {
namespace {

// Writes the low byte first, as GLB requires whatever the host's byte order; 258 becomes the bytes
// 2, 1, 0, 0.
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Builds a GLB with a single chunk, and lets a test spoil the chunk type or the total length while
// the rest stays consistent. The skew goes into the total length alone, not into the chunk's own
// length.
std::string glb(std::string_view json, std::string_view chunk_type = "JSON", int length_skew = 0) {
  std::string out = "glTF";
  put32(out, 2);
  // The 20 bytes are the 12-byte file header and the 8-byte chunk header. A negative skew wraps in
  // the unsigned sum and still gives the smaller length.
  put32(out, static_cast<std::uint32_t>(20 + json.size() + static_cast<std::size_t>(length_skew)));
  put32(out, static_cast<std::uint32_t>(json.size()));
  out += chunk_type;
  out += json;
  return out;
}

// A fragment without outer braces, so that each case can splice its own keys in after the three
// meshes.
constexpr std::string_view kMeshes = R"("meshes":[{},{},{}])";

// The good document holds an identity rotation and also a bare number among its nodes, which is
// accepted. The triangle limit is tested on both sides, with 499999 passing and 500000 refused,
// and 19 bytes is one short of the two headers. The binary chunk type is given with its length
// because it ends in a zero byte that a plain literal would lose.
TEST(ValidateModel, FramingShapeAndIdentityNodes) {
  const std::string good = glb(fmt::format(R"({{{},"nodes":[{{"rotation":[0,0,0,1]}},3]}})", kMeshes));
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t triangles;
    std::string message;
  } cases[] = {
      {"good", good, 499999, ""},
      {"19 bytes", good.substr(0, 19), 1, "Truncated full GLB"},
      {"length one past", glb(fmt::format(R"({{{},"nodes":[]}})", kMeshes), "JSON", 1), 1, "Invalid full GLB framing"},
      {"binary chunk first", glb(fmt::format(R"({{{},"nodes":[]}})", kMeshes), std::string_view("BIN\0", 4)), 1, "Invalid full GLB framing"},
      {"empty skins", glb(fmt::format(R"({{{},"skins":[],"nodes":[]}})", kMeshes)), 1,
       "Unexpected full candidate mesh contents/budget"},
      {"two meshes", glb(R"({"meshes":[{},{}],"nodes":[]})"), 1, "Unexpected full candidate mesh contents/budget"},
      {"no triangles", good, 0, "Unexpected full candidate mesh contents/budget"},
      {"500000 triangles", good, 500000, "Unexpected full candidate mesh contents/budget"},
      {"no nodes", glb(fmt::format(R"({{{}}})", kMeshes)), 1, "Full GLB lacks nodes"},
      {"empty nodes", glb(fmt::format(R"({{{},"nodes":[]}})", kMeshes)), 1, ""},
      {"rotation 1.0001", glb(fmt::format(R"({{{},"nodes":[{{"rotation":[0,0,0,1.0001]}}]}})", kMeshes)), 1,
       "Full GLB has a nonidentity rotation"},
      {"short translation", glb(fmt::format(R"({{{},"nodes":[{{"translation":[0,0]}}]}})", kMeshes)), 1,
       "Full GLB has a nonidentity translation"},
      {"matrix", glb(fmt::format(R"({{{},"nodes":[{{"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,2]}}]}})", kMeshes)), 1,
       "Full GLB has a nonidentity matrix"},
  };
  for (const Case& c : cases) {
    const auto r = validate_model(c.bytes, c.triangles);
    // Success is turned into an empty string, so one comparison serves both outcomes and an
    // unexpected refusal shows its text.
    EXPECT_EQ(r.ok() ? std::string() : r.error().message, c.message) << c.name;
  }
  // A truncated JSON chunk: the length word claims more than the file holds.
  std::string truncated = good;
  // Byte 12 is the low byte of the chunk length, after the magic, version and total length. It
  // goes from 56 to 57 while the total length still matches the file, so the framing check passes
  // and the chunk check is the one that refuses.
  truncated[12] = static_cast<char>(truncated[12] + 1);
  EXPECT_EQ(validate_model(truncated, 1).error().message, "Truncated full GLB JSON");
}

TEST(MaterialModelBudget, CountsIndexedTriangles) {
  // Puts the primitives into the first of three meshes and returns the refusal text, or an empty
  // string on success. The materials, images and textures are bare numbers, since the accepted
  // case needs just their counts: six, nine and nine.
  const auto budget = [](std::string_view materials, std::string_view primitives, std::string_view accessors,
                         std::uint64_t expected) {
    const std::string text = fmt::format(
        R"({{"meshes":[{{"primitives":[{}]}},{{"primitives":[]}},{{"primitives":[]}}],"materials":[{}],)"
        R"("images":[1,2,3,4,5,6,7,8,9],"textures":[1,2,3,4,5,6,7,8,9],"accessors":[{}]}})",
        primitives, materials, accessors);
    const auto r = material_model_budget(*core::json::read(text).value, expected);
    return r.ok() ? std::string() : r.error().message;
  };
  const std::string six = "1,2,3,4,5,6";
  const std::string scalar = R"({"count":30,"type":"SCALAR"})";
  // Each primitive has 30 indices, so 10 triangles, and the two together give the expected 20. The
  // second one leaves out its mode, which glTF takes as triangles.
  EXPECT_EQ(budget(six, R"({"indices":0,"mode":4},{"indices":0})", scalar, 20), "");  // shared accessor counts twice
  EXPECT_EQ(budget(six, R"({"indices":0})", scalar, 11), "Material02 triangle count differs from flat geometry");
  EXPECT_EQ(budget(six + ",7", R"({"indices":0})", scalar, 10), "Material02 materials count differs");
  // Mode 5 is a triangle strip in glTF, where 30 indices would not mean 10 triangles.
  EXPECT_EQ(budget(six, R"({"indices":0,"mode":5})", scalar, 10), "Nontriangle material primitive");
  EXPECT_EQ(budget(six, R"({"mode":4})", scalar, 10), "Unindexed material primitive");
  // The single accessor has index 0, so index 1 points past the end of the list.
  EXPECT_EQ(budget(six, R"({"indices":1})", scalar, 10), "Missing material index count");
  // The expected total is 0 as well, so the refusal comes from the empty accessor and not from a
  // differing sum.
  EXPECT_EQ(budget(six, R"({"indices":0})", R"({"count":0,"type":"SCALAR"})", 0), "Malformed material triangle count");
  EXPECT_EQ(budget(six, R"({"indices":0})", R"({"count":30,"type":"VEC3"})", 10), "Malformed material triangle count");
}

}  // namespace
}  // namespace brindlemar::client::t_map_review
