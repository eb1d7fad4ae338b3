// The pip mesh and mask contracts: a sound row and mask pass, and each broken rule gives its message.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client/dev/runes/rune_pips/contracts.hpp"
#include "client/dev/runes/rune_pips/tests/fixtures.hpp"

namespace brindlemar::client::rune_pips {
namespace {

using namespace engine;
using render::Image;
using render::Mesh;

// Each case damages a fresh 2-pip row and compares the whole message, so a change of wording in
// the contract fails here too. Where a change breaks several rules, the expected message tells
// which one is reported first.
TEST(PipMeshContract, FollowsItsRulesInOrder) {
  struct Case {
    const char* what;
    std::function<void(Mesh&)> change;
    std::uint8_t repeats;
    std::optional<std::string> message;
  };
  // A pip is 1/16 wide, so the fixture measures 0.125 and fails the 3-pip width of 0.1875. Several
  // changes are built to get past the earlier checks: the pulled-in corner leaves vertex 2 at +X,
  // so the bounds still fit. The doubled UV corner keeps the endpoints 0..2 and 0..1, and the
  // mirrored U keeps all four UV corners but runs against X.
  const Case cases[] = {
      {"the sound 2-pip row", [](Mesh&) {}, 2, std::nullopt},
      {"checked for 3 pips", [](Mesh&) {}, 3, "Pip row must be centered XZ with dimensions [0.1875, 0, 0.0625]"},
      {"no positions", [](Mesh& m) { m.positions.clear(); }, 2, "Pip mesh has no positions"},
      {"no UVs", [](Mesh& m) { m.uv0.clear(); }, 2, "Pip mesh has no UVs"},
      {"no index list", [](Mesh& m) { m.indices.clear(); }, 2, "Pip row requires four vertices and two triangles"},
      {"a strip", [](Mesh& m) { m.topology = render::PrimitiveTopology::TriangleStrip; }, 2,
       "Pip row requires four vertices and two triangles"},
      {"a NaN", [](Mesh& m) { m.positions[1].y = NAN; }, 2, "Nonfinite pip vertex"},
      {"a corner pulled in", [](Mesh& m) { m.positions[1].x = 0.03f; }, 2, "Pip vertices must be the four planar rectangle corners"},
      {"two equal corners", [](Mesh& m) { m.positions[3] = m.positions[2]; }, 2, "Pip rectangle has duplicate corners"},
      {"no normals", [](Mesh& m) { m.normals.clear(); }, 2, "Pip mesh has no normals"},
      {"a tilted normal", [](Mesh& m) { m.normals[0] = Vec3(0, 0.9f, 0.1f); }, 2, "Pip normals must face +Y"},
      {"an index past the corners", [](Mesh& m) { m.indices[5] = 4; }, 2, "Pip triangle index is outside its four vertices"},
      {"wound clockwise", [](Mesh& m) { std::swap(m.indices[1], m.indices[2]); std::swap(m.indices[4], m.indices[5]); }, 2,
       "Pip winding must face +Y"},
      {"only three vertices", [](Mesh& m) { m.indices = {0, 2, 1, 0, 2, 1}; }, 2, "Pip triangles do not cover the rectangle once"},
      {"U past the count", [](Mesh& m) { m.uv0[1].x = 3.0f; }, 2, "Pip U endpoints do not repeat the selected count"},
      {"V past one", [](Mesh& m) { m.uv0[2].y = 2.0f; }, 2, "Pip V endpoints must span 0..1"},
      {"a UV corner twice", [](Mesh& m) { m.uv0[3] = m.uv0[2]; }, 2, "Pip UV corners are incomplete"},
      {"U mirrored", [](Mesh& m) { for (Vec2& uv : m.uv0) uv.x = 2.0f - uv.x; }, 2,
       "Pip UV repeats must follow X without folds; V must follow Z"},
  };
  for (const Case& c : cases) {
    // A new mesh for each case keeps one change from reaching the next.
    Mesh mesh = fixtures::pip_row(2);
    c.change(mesh);
    EXPECT_EQ(mesh_contract(mesh, c.repeats), c.message) << c.what;
  }
}

TEST(PipMeshContract, TrianglesMustShareTheDiagonal) {
  // Two upward triangles of the right area whose shared pair is an edge, not the diagonal.
  Mesh mesh = fixtures::pip_row(1);
  // Corners: 0 (-x,-z) 1 (+x,-z) 2 (+x,+z) 3 (-x,+z).
  mesh.indices = {0, 3, 1, 1, 3, 2};
  // These are the same corners that pip_row(1) gives, with 1/32 = 0.03125. The fixture's own
  // triangles share 0-2, so together with this case both diagonals are shown to be accepted.
  mesh.positions = {Vec3(-0.03125f, 0, -0.03125f), Vec3(0.03125f, 0, -0.03125f), Vec3(0.03125f, 0, 0.03125f),
                    Vec3(-0.03125f, 0, 0.03125f)};
  EXPECT_EQ(mesh_contract(mesh, 1), std::nullopt) << "0-3-1 and 1-3-2 share the 1-3 diagonal";
  // Each triangle faces up and covers half the square, and all four vertices are used, yet the two
  // overlap and leave the quarter towards +X bare. Only the shared-diagonal rule catches this.
  mesh.indices = {0, 3, 1, 0, 3, 2};
  EXPECT_EQ(mesh_contract(mesh, 1), "Pip triangles must share the rectangle diagonal") << "they share the 0-3 edge";
}

// The flag given to the contract is independent of the mask, so a white mask can be checked
// against the second candidate's bounds. It fails there because its RGB range is 255..255, not
// 112..255.
TEST(PipMaskContract, FollowsItsRulesInOrder) {
  struct Case {
    const char* what;
    std::function<void(Image&)> change;
    bool second;
    std::optional<std::string> message;
  };
  // Points at the four bytes of one pixel. The row length of 128 is fixed, so it must not be used
  // on the 256-square mask.
  const auto px = [](Image& i, int x, int y) { return &i.data[(std::size_t(y) * 128 + std::size_t(x)) * 4]; };
  // The limits are tested on both sides. Fixture alpha is a remainder of 185, so it ends at 184
  // and a single 185 is too much. The right border starts at column 128 - 8 = 120: alpha 1 fails
  // there and passes in column 119. Cutting the data to 100 bytes leaves width and height at 128,
  // which need 65536 bytes.
  const Case cases[] = {
      {"white, alpha 0..184, clear frame", [](Image&) {}, false, std::nullopt},
      {"the same for the second candidate", [](Image&) {}, true, "rune-pips-02 requires texture RGB bounds 112..255"},
      {"256 square", [](Image& i) { i = fixtures::pip_mask(false, 256); }, false, "Pip mask must be 128 by 128"},
      {"the default sampler", [](Image& i) { i.sampler.descriptor.reset(); }, false, "Pip mask requires an explicit repeat sampler"},
      {"clamped", [](Image& i) { i.sampler.descriptor->address_v = render::AddressMode::ClampToEdge; }, false,
       "Pip sampler must preserve repeat U/V and linear filtering"},
      {"nearest", [](Image& i) { i.sampler.descriptor->min_filter = render::FilterMode::Nearest; }, false,
       "Pip sampler must preserve repeat U/V and linear filtering"},
      {"short of pixels", [](Image& i) { i.data.resize(100); }, false, "Pip mask requires readable 128-square RGBA pixels"},
      {"alpha up to 185", [&](Image& i) { px(i, 64, 64)[3] = 185; }, false,
       "Pip mask alpha must preserve original candidate bounds 0..184"},
      {"a tinted pixel", [&](Image& i) { px(i, 64, 64)[2] = 254; }, false, "Pip texture must preserve a neutral monochrome mask"},
      {"black transparent pixels", [&](Image& i) {
         // The pixels stay neutral grey, so the monochrome rule still passes. The RGB bounds
         // become 0..255, which shows that fully transparent pixels count towards them.
         for (std::size_t k = 0; k < i.data.size(); k += 4)
           if (i.data[k + 3] == 0) i.data[k] = i.data[k + 1] = i.data[k + 2] = 0;
       }, false, "rune-pips-01 requires texture RGB bounds 255..255"},
      {"alpha in column 120", [&](Image& i) { px(i, 120, 64)[3] = 1; }, false, "Pip mask requires its 8-pixel transparent border"},
      {"alpha in column 119", [&](Image& i) { px(i, 119, 64)[3] = 1; }, false, std::nullopt},
      {"the second candidate's grey", [](Image& i) { i = fixtures::pip_mask(true); }, true, std::nullopt},
  };
  for (const Case& c : cases) {
    Image mask = fixtures::pip_mask(false);
    c.change(mask);
    EXPECT_EQ(image_contract(mask, c.second), c.message) << c.what;
  }
}

}  // namespace
}  // namespace brindlemar::client::rune_pips
