// brindlemar-ui-demo: builds a mock menu screen with the interface layer, runs a few frames with the
// pointer over one button, and writes the resulting draw list (as text) and its software
// rasterisation (as PNG) for a large and a small window.
//
//   brindlemar-ui-demo --out /tmp/ui
#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <filesystem>
#include <vector>
#include <string>

#include "engine/app/app.hpp"
#include "engine/base/file_write.hpp"
#include "engine/base/log.hpp"
#include "engine/render/plugin.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/ui/raster.hpp"
#include "engine/window/window.hpp"
#include "engine/ui/ui.hpp"
#include "tools/common/command_line.hpp"

namespace {

using namespace engine;
using namespace engine::ui;
using ecs::Entity;

const Color kButton = Color::srgb(0.157f, 0.129f, 0.278f);
const Color kHover = Color::srgb(0.227f, 0.184f, 0.388f);
const Color kPressed = Color::srgb(0.114f, 0.094f, 0.208f);
const Color kBorder = Color::srgb(0.42f, 0.31f, 0.733f);
const Color kPanel = Color::srgb(0.086f, 0.071f, 0.169f);
const Color kLight = Color::srgb(0.957f, 0.937f, 1.0f);
const Color kMuted = Color::srgb(0.769f, 0.745f, 0.847f);
const Color kGold = Color::srgb(0.847f, 0.635f, 0.29f);

// The size the menu is laid out for; fit_canvas divides the window by it to find the scale.
constexpr Vec2 kDesign(800.0f, 640.0f);

// Empty tags that mark single entities: MenuCanvas the node fit_canvas resizes, HoverTarget the
// button render_menu puts the pointer on.
struct MenuCanvas {};
struct HoverTarget {};

// The canvas keeps the 800x640 design inside the window: shrunk below it, centred, never enlarged.
void fit_canvas(ecs::Query<Node&, UiTransform&, ecs::With<MenuCanvas>> canvases, ecs::Res<UiWindow> window,
                ecs::Res<UiScale> scale) {
  // Dividing by the interface scale turns the window size into the units that px() values are laid
  // out in.
  const Vec2 w = window->logical_size() / scale->effective();
  // At an effective scale of 1, a 320x240 window gives min(0.4, 0.375) = 0.375, and 1280x720 gives
  // min(1.6, 1.125), cut to 1. The tiny lower bound keeps s above zero for an empty window, since
  // s is a divisor below.
  const float s = std::clamp(std::min(w.x / kDesign.x, w.y / kDesign.y), 1.1920929e-7f, 1.0f);
  for (auto [node, transform] : canvases) {
    // The node is made larger by as much as the transform shrinks it: 240 / 0.375 = 640, the full
    // design height, which scaled by 0.375 fills the window's 240 again.
    const Val width = px(w.x / s), height = px(w.y / s);
    // Compared through read() first, so that the node is written only when its size really
    // differs.
    if (node.read().width != width || node.read().height != height) {
      node->width = width;
      node->height = height;
    }
    // Moves the centre of the enlarged node onto the centre of the window. At 320x240 the vertical
    // shift is 0.5 * (240 - 640) = -200; when s is 1 both shifts are 0.
    transform.set_if_neq(UiTransform{Val2{px(0.5f * (w.x - w.x / s)), px(0.5f * (w.y - w.y / s))}, Vec2(s), Rot2{}});
  }
}

// The Changed filter limits the work to buttons whose interaction state changed. The border is
// dimmed only in the None state, so a hovered and a pressed button share the full border and
// differ in background.
void style_buttons(ecs::Query<const Interaction&, BackgroundColor&, BorderColor&, ecs::Changed<Interaction>> buttons) {
  for (auto [state, background, border] : buttons) {
    background = BackgroundColor{state == Interaction::Pressed ? kPressed : state == Interaction::Hovered ? kHover
                                                                                                          : kButton};
    border = BorderColor::all(kBorder.with_alpha(state == Interaction::None ? 0.55f : 1.0f));
  }
}

// The common start for vertical stacks. It returns a plain value, so callers adjust fields before
// spawning; card() and the score list replace the centred alignment with Stretch.
Node column(float gap) {
  Node n;
  n.flex_direction = FlexDirection::Column;
  n.align_items = AlignItems::Center;
  n.row_gap = px(gap);
  return n;
}

// Text is an entity of its own under parent, so a label on a button is the button's child. The
// string and node are taken by value and moved into the new entity.
Entity text(ecs::World& w, Entity parent, std::string value, float size, Color color, Node node = {},
            FontFace face = FontFace::Sans) {
  const Entity e = w.spawn(std::move(node), Text{std::move(value)}, TextFont{face, size}, TextColor{color});
  w.add_child(parent, e);
  return e;
}

Entity child(ecs::World& w, Entity parent, Node node) {
  const Entity e = w.spawn(std::move(node));
  w.add_child(parent, e);
  return e;
}

// The colours set here are those style_buttons gives the None state, so a button looks the same
// before and after its first restyling. Change the two together.
Entity accent_button(ecs::World& w, Entity parent, const std::string& label, Color color) {
  Node n;
  n.width = px(280);
  n.padding = UiRect::axes(px(28), px(14));
  n.border = UiRect::all(px(2));
  n.justify_content = JustifyContent::Center;
  n.align_items = AlignItems::Center;
  const Entity b = w.spawn(n, Button{}, BackgroundColor{kButton}, BorderColor::all(kBorder.with_alpha(0.55f)),
                           BorderRadius::all(px(6)));
  w.add_child(parent, b);
  text(w, b, label, 22, color);
  return b;
}

// Stretch replaces the centring from column(), so the card's contents take its full inner width
// and text starts at the left edge.
Entity card(ecs::World& w, Entity parent, float width) {
  Node n = column(8);
  n.align_items = AlignItems::Stretch;
  n.width = px(width);
  n.padding = UiRect::all(px(12));
  n.border = UiRect::all(px(1));
  const Entity c = w.spawn(n, BackgroundColor{kButton}, BorderColor::all(kBorder.with_alpha(0.55f)),
                           BorderRadius::all(px(8)));
  w.add_child(parent, c);
  return c;
}

// Spawns the whole screen from the root down, with fixed contents, so that runs can be compared.
// The root covers the window and carries the background; the canvas below it holds everything that
// scales.
void build_menu(ecs::World& w) {
  Node root_node;
  root_node.position_type = PositionType::Absolute;
  root_node.width = percent(100);
  root_node.height = percent(100);
  const Entity root = w.spawn(root_node, BackgroundColor{kPanel});

  Node canvas_node = column(10);
  // The canvas is pinned to the top left corner because the shift in fit_canvas is worked out from
  // there. Its width and height are left unset here; that system fills them in.
  canvas_node.position_type = PositionType::Absolute;
  canvas_node.left = px(0);
  canvas_node.top = px(0);
  canvas_node.justify_content = JustifyContent::Center;
  const Entity canvas = w.spawn(canvas_node, UiTransform{}, MenuCanvas{});
  w.add_child(root, canvas);

  const Entity title = text(w, canvas, "BRINDLEMAR", 96, kLight);
  w.insert(title, TextShadow{Vec2(4, 4), Color::srgba(0, 0, 0, 0.85f)});
  text(w, canvas, "Three storms.  One arena.", 24, kGold);
  Node sep;
  sep.width = px(240);
  sep.height = px(2);
  sep.margin = UiRect::vertical(px(6));
  w.add_child(canvas, w.spawn(sep, BackgroundColor{kBorder.with_alpha(0.7f)}));

  Node crests;
  crests.column_gap = px(22);
  crests.margin = UiRect::bottom_only(px(18));
  const Entity row = child(w, canvas, crests);
  for (Color c : {Color::srgb(0.878f, 0.282f, 0.31f), Color::srgb(0.29f, 0.498f, 0.878f),
                  Color::srgb(0.91f, 0.784f, 0.29f)}) {
    Node d;
    d.width = px(14);
    d.height = px(14);
    // The angle is an eighth of a full turn, 45 degrees, which stands the squares on a corner as
    // diamonds.
    w.add_child(row, w.spawn(d, BackgroundColor{c}, UiTransform::from_rotation(Rot2::radians(0.7853982f))));
  }

  Node body;
  body.column_gap = px(24);
  body.align_items = AlignItems::Start;
  const Entity content = child(w, canvas, body);

  const Entity buttons = child(w, content, column(14));
  accent_button(w, buttons, "Start Demo", kLight);
  const Entity online = accent_button(w, buttons, "Play Online", kGold);
  // render_menu looks for this tag to place the pointer, so moving it to another button changes
  // which one is drawn hovered.
  w.insert(online, HoverTarget{});
  const Entity solo = accent_button(w, buttons, "Solo", kLight);
  w.insert(solo, Outline{px(2), px(1), kGold});
  accent_button(w, buttons, "Duel (online)", kLight);
  accent_button(w, buttons, "Quit", kLight);

  const Entity right = child(w, content, column(12));
  const Entity about = card(w, right, 420);
  text(w, about, "ABOUT", 20, kLight);
  text(w, about,
       "Three storms gather over the arena. Bias the nodes to your team, guard your nexus, and read the runes "
       "before they read you. Spells unlock as you level \u2014 from the first spark at level 1 to the full "
       "spellbook at level 25 \u00B7 temperatures \u22124\u00B0 and falling.",
       15, kMuted, Node{});

  const Entity results = card(w, right, 420);
  Node header;
  header.display = Display::Grid;
  // The name column gets two shares of the free width and the others one each, after the gaps are
  // taken off.
  header.grid_template_columns = {GridTrack::fr(2), GridTrack::fr(1), GridTrack::fr(1)};
  header.column_gap = px(8);
  const Entity head = child(w, results, header);
  for (const char* h : {"Name", "Class", "Kills"}) text(w, head, h, 12, kMuted);

  Node list = column(0);
  list.align_items = AlignItems::Stretch;
  // Ten rows with 14 px text and 6 px of vertical padding need about 200 px, so they overflow this
  // height. Together with the starting scroll offset of 14, that makes the output show rows cut at
  // the edge of the list.
  list.height = px(110);
  list.overflow = Overflow::scroll_y();
  const Entity scroller = w.spawn(list, ScrollPosition{Vec2(0, 14)}, BackgroundColor{kPanel});
  w.add_child(results, scroller);
  const char* classes[] = {"Wizard", "Psionic", "Eldritch", "Healer"};
  for (int i = 0; i < 10; ++i) {
    Node r;
    r.padding = UiRect::axes(px(6), px(3));
    // Without this the layout could squeeze the rows into the fixed height, leaving nothing to
    // clip or scroll.
    r.flex_shrink = 0;
    const Entity line = w.spawn(r, BackgroundColor{i % 2 ? kButton : kPanel});
    w.add_child(scroller, line);
    // The fields are padded to 18, 10 and 6 characters, which line up as columns only in a
    // monospaced face. The kills come from a formula, not from chance: rows 0, 1 and 2 show 0, 7
    // and 1.
    text(w, line, fmt::format("{:<18}{:<10}{:>6}", fmt::format("Player {}", i + 1), classes[i % 4], (i * 7) % 13),
         14, kLight, Node{}, FontFace::Mono);
  }

  Node footer;
  // Absolute positioning takes the footer out of the canvas's column, so it stays at the bottom
  // and does not shift the centred content.
  footer.position_type = PositionType::Absolute;
  footer.bottom = px(18);
  footer.width = percent(100);
  footer.justify_content = JustifyContent::Center;
  const Entity foot = w.spawn(footer, Pickable::ignore());
  w.add_child(canvas, foot);
  text(w, foot, "WASD walk \u00B7 Shift run \u00B7 Mouse look \u00B7 LMB cast \u00B7 1-9 switch spells \u00B7 E bias nodes",
       14, kLight.with_alpha(0.55f));
}

std::string draw_list_text(const render::Draw2dList& list) {
  std::string out;
  // Indexed by the numeric value of the item's kind, so the order must match that enum, and a new
  // kind needs an entry here.
  const char* kinds[] = {"box", "image", "glyph"};
  for (const auto& it : list.items) {
    // One line per item with a fixed number of decimals, which lets two dumps be compared line by
    // line.
    out += fmt::format(
        "{:5} {:5} z={:<4} min=({:.2f}, {:.2f}) size=({:.2f}, {:.2f}) m=[{:.4f} {:.4f} {:.4f} {:.4f}] "
        "t=({:.2f}, {:.2f}) color=({:.3f}, {:.3f}, {:.3f}, {:.3f}) clip=({:.1f}, {:.1f}, {:.1f}, {:.1f})\n",
        it.order, kinds[static_cast<int>(it.kind)], it.z, it.min.x, it.min.y, it.size.x, it.size.y,
        it.transform.m[0][0], it.transform.m[0][1], it.transform.m[1][0], it.transform.m[1][1], it.transform.t.x,
        it.transform.t.y, it.color.r, it.color.g, it.color.b, it.color.a, it.clip.x, it.clip.y, it.clip.z,
        it.clip.w);
  }
  return out;
}

// Builds a new app for each size, so no layout or pointer state carries over between pictures. It
// returns false at the first output that fails, leaving later ones unwritten.
bool render_menu(UVec2 size, const std::filesystem::path& dir, bool gl) {
  app::App app;
  // Only the --gl run opens a window and adds the renderer; otherwise the interface layer works
  // from the UiWindow resource inserted below, and the picture comes from the software rasteriser.
  if (gl) {
    window::Window win;
    win.resolution = window::WindowResolution(size.x, size.y);
    win.min_size = UVec2(1);
    app.add_plugins(window::WindowPlugin{win, window::WindowBackend::Sdl}, scene::TransformPlugin{},
                    render::RenderPlugin{});
  }
  app.add_plugins(UiLayerPlugin{});
  app.insert_resource(UiWindow{size, 1.0f});
  // Time advances by a fixed step per update instead of following the clock, which keeps runs
  // repeatable.
  app.insert_resource(app::TimeUpdateStrategy::manual(16'666'667));
  app.add_systems(app::Update, fit_canvas, style_buttons);
  build_menu(app.world());
  // One frame has to run first: the button has no position to aim at until layout has been
  // computed.
  app.update();
  // Hover one button, as a pointer would.
  auto& w = app.world();
  for (Entity e : ecs::query<Entity, ecs::With<HoverTarget>>(w)) {
    // The centre is optional; if the node has none, no pointer is placed and the button is drawn
    // in its idle colours.
    if (const auto centre = node_center(w, e)) inject_cursor(w, *centre);
  }
  // Further frames let the pointer become an Interaction, style_buttons react to it, and the new
  // colours reach the draw list.
  for (int i = 0; i < 3; ++i) app.update();

  // Gives names such as ui-demo-1280x720.draw.txt. The tool failure tests plant a directory under
  // exactly that name, so a change here has to be made there too.
  const auto stem = fmt::format("ui-demo-{}x{}", size.x, size.y);
  if (gl) {
    // The same screen drawn by the renderer, for comparison with the software picture.
    const auto png = (dir / (stem + "-gl.png")).string();
    bool done = false;
    const Entity shot = w.spawn(render::Screenshot::primary_window());
    ecs::observe(w, shot, render::save_to_disk(png));
    ecs::observe(w, shot, [&done](ecs::Trigger<render::ScreenshotCaptured>) { done = true; });
    // The capture arrives during a later frame, so the app keeps updating until the observer sets
    // the flag, for ten frames at most.
    for (int i = 0; i < 10 && !done; ++i) app.update();
    const auto& writer = w.resource<render::ScreenshotWriter>();
    // A capture that has arrived is not yet a saved file. Waiting for the writer comes before
    // asking for its failures, or one from a save still under way would be missed.
    writer.wait_idle();
    if (!done) {
      ENGINE_ERROR("ui-demo: no screenshot arrived");
      return false;
    }
    if (const auto failures = writer.take_failures(); !failures.empty()) {
      for (const auto& f : failures) ENGINE_ERROR("ui-demo: {}", f);
      return false;
    }
    spdlog::info("ui-demo: wrote {}", png);
  }
  const auto& list = w.resource<render::Draw2dList>();
  if (const auto written = write_file_atomically(dir / (stem + ".draw.txt"), draw_list_text(list)); !written) {
    ENGINE_ERROR("ui-demo: {}", written.error().text);
    return false;
  }
  // Reads the same list that was just written as text, so the dump and the picture describe the
  // same frame.
  const RgbaImage img = rasterize(list, w.resource<asset::Assets<render::Image>>(), size);
  const auto png = (dir / (stem + ".png")).string();
  // Drawn over an opaque clear, every pixel is opaque: the RGB file loses nothing.
  if (const auto written = render::write_png_rgb8(png, img.width, img.height, img.pixels); !written) {
    ENGINE_ERROR("ui-demo: {}", written.error().text);
    return false;
  }
  spdlog::info("ui-demo: wrote {} ({} draw items)", png, list.items.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Lays out a mock menu with the interface layer and rasterises it to PNG files"};
  std::string out = ".";
  bool gl = false;
  cli.add_option("--out", out, "Directory for the PNG and draw-list files");
  cli.add_flag("--gl", gl, "also draw the screen with the renderer (needs an OpenGL 4.5 context)");
  // A returned value means the program should end now with that status; an empty one means the
  // options were read and the run goes on.
  if (const auto stop = brindlemar::tools::parse_command_line(cli, argc, argv)) return *stop;
  // With an error code the call reports failure without throwing, and a folder that already exists
  // is not an error.
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    ENGINE_ERROR("ui-demo: cannot make the folder {}: {}", out, ec.message());
    return 1;
  }
  bool ok = true;
  // render_menu stands to the left of && so that it runs for the second size even when the first
  // has failed. With the operands swapped, a false ok would skip it.
  for (UVec2 size : {UVec2(1280, 720), UVec2(320, 240)}) ok = render_menu(size, out, gl) && ok;
  return ok ? 0 : 1;
}
