// Interface layer costs: a relayout of a HUD-sized tree, a frame where nothing changed, text shaping,
// and many small rotated nodes whose transforms change every frame.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/app/app.hpp"
#include "engine/ui/ui.hpp"

using namespace engine;
using namespace engine::ui;
using ecs::Entity;

namespace {

struct Bench {
  app::App app;
  Bench() {
    app.add_plugins(UiLayerPlugin{});
    app.insert_resource(UiWindow{{1280, 720}, 1.0f});
    app.insert_resource(app::TimeUpdateStrategy::manual(16'666'667));
  }
  ecs::World& w() { return app.world(); }
};

// Regions of stat rows, each row a label, a track and a fill with a value text: about 300 nodes.
Entity build_hud(ecs::World& w) {
  Node root;
  root.position_type = PositionType::Absolute;
  root.width = percent(100);
  root.height = percent(100);
  const Entity canvas = w.spawn(root);
  Entity last_fill;
  for (int region = 0; region < 6; ++region) {
    Node r;
    r.position_type = PositionType::Absolute;
    r.left = px(12.0f + 200.0f * static_cast<float>(region));
    r.top = px(12);
    r.width = px(190);
    r.flex_direction = FlexDirection::Column;
    r.row_gap = px(5);
    const Entity reg = w.spawn(r);
    w.add_child(canvas, reg);
    for (int row = 0; row < 12; ++row) {
      Node line;
      line.width = percent(100);
      line.align_items = AlignItems::Center;
      line.column_gap = px(5);
      const Entity l = w.spawn(line);
      w.add_child(reg, l);
      Node label;
      label.width = px(32);
      label.flex_shrink = 0;
      const Entity t = w.spawn(label, Text{"HP"}, TextFont{FontFace::Sans, 14});
      w.add_child(l, t);
      Node track;
      track.height = px(18);
      track.min_width = px(0);
      track.flex_grow = 1;
      track.justify_content = JustifyContent::Center;
      track.align_items = AlignItems::Center;
      const Entity tr = w.spawn(track, BackgroundColor{Color::srgba(0, 0, 0, 0.6f)});
      w.add_child(l, tr);
      Node fill;
      fill.position_type = PositionType::Absolute;
      fill.left = px(0);
      fill.top = px(0);
      fill.width = percent(70);
      fill.height = percent(100);
      last_fill = w.spawn(fill, BackgroundColor{Color::srgb(0.35f, 0.88f, 0.52f)});
      w.add_child(tr, last_fill);
      const Entity value = w.spawn(Node{}, Text{std::to_string(row * 7) + " / 150"}, TextFont{FontFace::Sans, 13});
      w.add_child(tr, value);
    }
  }
  return last_fill;
}

void BM_RelayoutHudTree(benchmark::State& state) {
  Bench b;
  const Entity fill = build_hud(b.w());
  b.app.update();
  float p = 0;
  for (auto _ : state) {
    p = p > 99 ? 0 : p + 1;
    b.w().get_mut<Node>(fill)->width = percent(p);
    b.app.update();
  }
  state.counters["nodes"] = static_cast<double>(b.w().count<Node>());
  const auto& stats = b.w().resource<UiLayoutStats>();
  state.counters["solves/layout"] =
      static_cast<double>(stats.node_solves) / static_cast<double>(std::max<std::uint64_t>(1, stats.roots_laid_out));
}
BENCHMARK(BM_RelayoutHudTree)->Unit(benchmark::kMicrosecond);

void BM_QuietFrameWithHudTree(benchmark::State& state) {
  Bench b;
  build_hud(b.w());
  b.app.update();
  for (auto _ : state) b.app.update();
}
BENCHMARK(BM_QuietFrameWithHudTree)->Unit(benchmark::kMicrosecond);

void BM_ShapeAndWrapParagraph(benchmark::State& state) {
  FontSystem fonts;
  const std::string text =
      "Three storms gather over the arena. Bias the nodes to your team, guard your nexus, and read the runes "
      "before they read you. Spells unlock as you level, from the first spark to the full spellbook.";
  for (auto _ : state) {
    const TextMeasure m = shape_text(fonts, text, FontFace::Sans, 16, LineBreak::WordBoundary);
    benchmark::DoNotOptimize(measure_text(m, 300));
  }
}
BENCHMARK(BM_ShapeAndWrapParagraph)->Unit(benchmark::kMicrosecond);

// The tactical map's strokes: hundreds of 1 px rectangles turned every frame.
void BM_RotateFiveHundredStrokes(benchmark::State& state) {
  Bench b;
  Node root;
  root.position_type = PositionType::Absolute;
  root.width = px(400);
  root.height = px(400);
  const Entity canvas = b.w().spawn(root);
  std::vector<Entity> strokes;
  for (int i = 0; i < 500; ++i) {
    Node s;
    s.position_type = PositionType::Absolute;
    s.left = px(static_cast<float>(i % 20) * 20);
    s.top = px(static_cast<float>(i / 20) * 16);
    s.width = px(12);
    s.height = px(1);
    const Entity e = b.w().spawn(s, BackgroundColor{Color::white()});
    b.w().add_child(canvas, e);
    strokes.push_back(e);
  }
  b.app.update();
  float angle = 0;
  for (auto _ : state) {
    angle += 0.01f;
    for (Entity e : strokes) b.w().get_mut<UiTransform>(e)->rotation = Rot2::radians(angle);
    b.app.update();
  }
}
BENCHMARK(BM_RotateFiveHundredStrokes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
