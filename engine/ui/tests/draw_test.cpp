// What the draw list describes, checked by rasterising it in software and reading pixels back.
#include "engine/ui/raster.hpp"
#include "engine/ui/tests/fixture.hpp"

using namespace ui_test;

namespace {

const Color kRed = Color::srgb(1, 0, 0);
const Color kBlue = Color::srgb(0, 0, 1);
const Color kGreen = Color::srgb(0, 1, 0);
const Color kWhite = Color::white();

Node at(float x, float y, float w, float h) {
  Node n = sized(w, h);
  n.position_type = PositionType::Absolute;
  n.left = px(x);
  n.top = px(y);
  return n;
}

RgbaImage draw(UiApp& t) {
  t.frame();
  return rasterize(t.world().resource<render::Draw2dList>(), t.world().resource<asset::Assets<render::Image>>(),
                   t.world().resource<UiWindow>().physical_size);
}

// The pixel is (close to) the colour; black is the clear colour.
void expect_pixel(const RgbaImage& img, int x, int y, Color want, const char* what) {
  const Vec4 got = img.linear_at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  const Vec4 w = want.to_linear();
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(got[k], w[k], 0.02f) << what << " at (" << x << ", " << y << ") channel " << k;
}

}  // namespace

TEST(UiDraw, BoxesBordersCornersAndOutlinesLandOnTheirPixels) {
  UiApp t({200, 120});
  Node n = at(20, 20, 80, 40);
  n.border = UiRect::all(px(4));
  t.add("box", n, Entity::PLACEHOLDER, BackgroundColor{kRed}, BorderColor::all(kBlue), BorderRadius::all(px(10)),
        Outline{px(2), px(1), kGreen});
  t.add("circle", at(120, 20, 20, 20), Entity::PLACEHOLDER, BackgroundColor{kWhite}, BorderRadius::all(percent(50)));
  t.add("diamond", at(160, 80, 20, 20), Entity::PLACEHOLDER, BackgroundColor{kWhite},
        UiTransform::from_rotation(Rot2::radians(0.7853982f)));
  const RgbaImage img = draw(t);
  const Color black = Color::black();
  struct Probe {
    int x, y;
    Color want;
    const char* what;
  };
  const Probe probes[] = {
      {60, 40, kRed, "background"},         {21, 40, kBlue, "left border"},
      {60, 58, kBlue, "bottom border"},     {28, 22, kBlue, "border along the rounded corner"},
      {17, 40, kGreen, "outline"},          {19, 40, black, "outline offset gap"},
      {130, 30, kWhite, "circle centre"},   {121, 21, black, "circle's square corner"},
      {170 + 12, 90, kWhite, "diamond tip"}, {170 + 8, 90 + 8, black, "diamond's turned-away corner"},
  };
  for (const Probe& p : probes) expect_pixel(img, p.x, p.y, p.want, p.what);
}

TEST(UiDraw, ClipsStackingAndVisibilityDecideWhatShows) {
  UiApp t({200, 100});
  Node clipper = at(0, 0, 50, 50);
  clipper.overflow = Overflow::clip();
  const Entity c = t.add("clipper", clipper);
  t.add("wide", at(0, 0, 100, 20), c, BackgroundColor{kRed});
  // Later siblings draw on top, unless a global order says otherwise.
  t.add("first", at(100, 0, 40, 40), Entity::PLACEHOLDER, BackgroundColor{kBlue}, GlobalZIndex{5});
  t.add("second", at(120, 20, 40, 40), Entity::PLACEHOLDER, BackgroundColor{kGreen});
  t.add("hidden", at(0, 60, 30, 30), Entity::PLACEHOLDER, BackgroundColor{kWhite}, scene::Visibility::Hidden);
  Node gone = at(40, 60, 30, 30);
  gone.display = Display::None;
  t.add("gone", gone, Entity::PLACEHOLDER, BackgroundColor{kWhite});
  const RgbaImage img = draw(t);
  expect_pixel(img, 25, 10, kRed, "inside the clip");
  expect_pixel(img, 75, 10, Color::black(), "clipped away");
  expect_pixel(img, 130, 30, kBlue, "global order over the later sibling");
  expect_pixel(img, 150, 50, kGreen, "the later sibling elsewhere");
  expect_pixel(img, 15, 75, Color::black(), "hidden");
  expect_pixel(img, 55, 75, Color::black(), "display none");
  const auto& items = t.world().resource<render::Draw2dList>().items;
  ASSERT_EQ(items.size(), 3u) << "nothing for the transparent clipper, the hidden and the undisplayed";
  EXPECT_EQ(items.back().z, 5);
  EXPECT_EQ(items[0].clip, Vec4(0, 0, 50, 50));
  // Without its global order the earlier sibling goes back underneath.
  t.world().remove<GlobalZIndex>(t["first"]);
  expect_pixel(draw(t), 130, 30, kGreen, "after the global order is removed");
}

TEST(UiDraw, TextAndTintedImagesShowTheirColours) {
  UiApp t({200, 100});
  const Entity text = t.add("text", at(10, 10, 100, 60));
  t.world().insert(text, Text{"H"});
  t.world().insert(text, TextFont{FontFace::Sans, 60});
  t.world().insert(text, TextColor{kGreen});
  auto& images = t.world().resource<asset::Assets<render::Image>>();
  const auto white = images.add(render::Image::solid(4, 4, 255, 255, 255, 255));
  t.add("image", at(150, 10, 20, 20), Entity::PLACEHOLDER, ImageNode{white, kRed});
  const RgbaImage img = draw(t);
  expect_pixel(img, 160, 20, kRed, "tinted image");
  // The H's left stem: solid green somewhere inside the first glyph's quad.
  const auto& g = t.world().get<TextLayoutInfo>(text)->glyphs.at(0);
  int green = 0;
  for (float y = g.position.y - 0.3f * g.size.y; y < g.position.y + 0.3f * g.size.y; y += 1)
    for (float x = g.position.x - 0.5f * g.size.x; x < g.position.x + 0.5f * g.size.x; x += 1)
      green += img.linear_at(static_cast<std::uint32_t>(10 + x), static_cast<std::uint32_t>(10 + y)).g > 0.95f;
  EXPECT_GT(green, 50);
  expect_pixel(img, 10 + static_cast<int>(g.position.x), 10 + static_cast<int>(g.position.y - 0.3f * g.size.y),
               Color::black(), "between the stems");
}
