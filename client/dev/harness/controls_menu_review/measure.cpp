/*
 * Measures one region of the laid-out interface and returns a JSON record of what is there and
 * what is wrong with it. renderer_bounds finds the region's root, takes the window as the outer
 * limit, checks the root's direct children as rows, then walks all descendants for buttons, glyphs
 * and labels. There are two kinds of failure: a missing entity or component ends the measurement
 * with an error, while a bad position, size or label is added to the problems and the walk goes
 * on. Rectangles are compared in physical window pixels. It has to run after layout and visibility
 * propagation, since it only reads their results.
 */
#include "client/dev/harness/controls_menu_review/measure.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "client/hud/crosshair_style.hpp"
#include "client/screens/menu/actions.hpp"
#include "client/screens/menu/settings_panel.hpp"
#include "client/camera/mouse_sensitivity.hpp"
#include "client/voice/controls.hpp"
#include "core/text_fmt.hpp"
#include "core/text_num.hpp"
#include "core/utf8.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client::controls_menu_review {

using namespace engine;
namespace json = core::json;
namespace eui = engine::ui;
using ecs::Entity;

namespace {

// Slack in physical pixels, granted at each edge: an outer edge at 100 accepts an inner one at
// 102.
constexpr float kTolerance = 2.0f;
// The controls card is found by this title, compared whole, so the menu's wording must match it
// exactly. The keyboard hint below is only searched for inside a longer text.
constexpr const char* kSensitivityTitle = "Mouse sensitivity X (left/right)";
constexpr const char* kKeyboardHint = "[ / ] adjusts";

// What each region expects and which of the measurement's rules apply to it.
struct RegionRules {
  // The three counts are exact; one too many is as much a problem as one too few.
  std::size_t buttons;
  std::size_t first_role_texts;   // sensitivity values, or the duel address
  std::size_t second_role_texts;  // the keyboard hint, or the duel hint
  bool font_policy;
  bool labels;
};

RegionRules rules_of(Region r) {
  switch (r) {
    // The card's eleven controls plus the crosshair colour and the three voice buttons.
    case Region::ControlsCard: return {15, 2, 1, true, true};
    case Region::ControlsRow: return {2, 0, 0, true, true};
    // The duel card is checked by its marker components and not by wording. Its address is free
    // text, so neither the font rule nor the label comparison applies.
    case Region::DuelCard: return {4, 1, 1, false, false};
  }
  return {};
}

std::string debug_text(std::string_view text) {
  std::string out;
  core::append_debug_string(out, text);
  return out;
}

// A node without the component counts as hidden.
bool visible(ecs::World& world, Entity e) {
  const auto* v = world.get<scene::InheritedVisibility>(e);
  return v && v->visible;
}

const eui::Text* text_of(ecs::World& world, Entity e) { return world.get<eui::Text>(e); }

std::optional<Entity> parent_of(ecs::World& world, Entity e) {
  if (const auto* p = world.get<ecs::ChildOf>(e)) return p->parent;
  return std::nullopt;
}

// Null means the node has no Children component. The pointer leads into that component, so the
// hierarchy must stay unchanged while it is in use.
const std::vector<Entity>* children_of(ecs::World& world, Entity e) {
  const auto* c = world.get<ecs::Children>(e);
  return c ? &c->list : nullptr;
}

// Content rectangle: the centred size less border and padding (and the scrollbar on the max side).
Rect content_rect(const eui::ComputedNode& node, const eui::UiGlobalTransform& transform) {
  // Node-local coordinates have their origin at the node's centre. A node 200 wide with a border
  // of 1 and padding of 10 on each side has content from -89 to 89; a scrollbar of 8 brings the
  // upper end to 81.
  const Vec2 half = node.size * 0.5f;
  Rect r{-half + node.border.min_inset + node.padding.min_inset,
         half - node.border.max_inset - node.padding.max_inset - node.scrollbar_size};
  return transformed_rect(transform.affine, r);
}

bool finite(const Rect& r) {
  return std::isfinite(r.min.x) && std::isfinite(r.min.y) && std::isfinite(r.max.x) && std::isfinite(r.max.y);
}

// The comparison is strict and has no tolerance. Rows from 0 to 40 and from 40 to 80 only touch
// and do not overlap, and a rectangle without width or height overlaps nothing.
bool overlaps(const Rect& a, const Rect& b) {
  return std::min(a.max.x, b.max.x) > std::max(a.min.x, b.min.x) &&
         std::min(a.max.y, b.max.y) > std::max(a.min.y, b.min.y);
}

json::Value pair(float a, float b) { return json::Array{json::Value(a), json::Value(b)}; }

std::size_t non_white_space_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    // The decoder moves the position forward itself, which is why the loop has no step of its own.
    const auto cp = core::decode_utf8(text, pos);
    if (!cp || !core::is_white_space(*cp)) ++n;  // an invalid sequence is drawn as a replacement glyph
  }
  return n;
}

Result<Entity, std::string> region_root(ecs::World& world, Region region) {
  switch (region) {
    case Region::ControlsCard: {
      auto label = visible_text(world, kSensitivityTitle);
      if (!label) return fail(label.error());
      // The label's direct parent is taken as the card. A wrapper node put between them in the
      // menu would become the measured root instead; the same holds for the Controls button and
      // its row.
      const auto parent = parent_of(world, *label);
      if (!parent) return fail(std::string("sensitivity label has no card"));
      return *parent;
    }
    case Region::ControlsRow: {
      auto button = existing_button(world, "Controls");
      if (!button) return fail(button.error());
      const auto parent = parent_of(world, *button);
      if (!parent) return fail(std::string("Controls button has no row"));
      return *parent;
    }
    case Region::DuelCard: break;
  }
  // The duel card is looked up after the window, so only the canvas is checked here.
  return Entity::PLACEHOLDER;
}

}  // namespace

// Gives the upright box around the four transformed corners, since a rotation turns the rectangle
// off the axes: a square from -1 to 1 turned by 45 degrees reaches about 1.41 each way.
Rect transformed_rect(const eui::Affine2& transform, const Rect& rect) {
  const Vec2 corners[4] = {rect.min, {rect.max.x, rect.min.y}, rect.max, {rect.min.x, rect.max.y}};
  // Starting inside out lets the first corner set every edge. NaN coordinates never win a
  // comparison, so an axis with nothing else keeps its infinities and the box fails the finite
  // check in contained.
  Rect out{Vec2(std::numeric_limits<float>::infinity()), Vec2(-std::numeric_limits<float>::infinity())};
  for (const Vec2& c : corners) {
    const Vec2 p = transform.apply(c);
    out.min = {std::min(out.min.x, p.x), std::min(out.min.y, p.y)};
    out.max = {std::max(out.max.x, p.x), std::max(out.max.y, p.y)};
  }
  return out;
}

// The inner rectangle must be finite, so a box that no point ever filled is outside everything.
bool contained(const Rect& outer, const Rect& inner) {
  return finite(inner) && inner.min.x >= outer.min.x - kTolerance && inner.min.y >= outer.min.y - kTolerance &&
         inner.max.x <= outer.max.x + kTolerance && inner.max.y <= outer.max.y + kTolerance;
}

json::Value rect_value(const Rect& r) {
  return json::Object{{"max", pair(r.max.x, r.max.y)}, {"min", pair(r.min.x, r.min.y)}};
}

Result<Rect, std::string> physical_node_rect(ecs::World& world, Entity node) {
  const auto* computed = world.get<eui::ComputedNode>(node);
  if (!computed) return fail(std::string("no ComputedNode"));
  const auto* transform = world.get<eui::UiGlobalTransform>(node);
  if (!transform) return fail(std::string("no UiGlobalTransform"));
  const Vec2 half = computed->size * 0.5f;
  // The size is laid around the origin because the global transform places the node's centre in
  // the window.
  return transformed_rect(transform->affine, Rect{-half, half});
}

Result<Entity, std::string> visible_text(ecs::World& world, std::string_view text) {
  std::vector<Entity> found;
  for (auto [e, t] : ecs::query<Entity, const eui::Text&>(world))
    if (t.value == text && visible(world, e)) found.push_back(e);
  // Hidden texts are skipped, so the same words on another screen do no harm. Two visible matches
  // are an error, because picking one could measure the wrong node.
  if (found.size() != 1) return fail(fmt::format("expected one visible {}; found {}", debug_text(text), found.size()));
  return found.front();
}

Result<Entity, std::string> existing_button(ecs::World& world, std::string_view label) {
  auto text = visible_text(world, label);
  if (!text) return fail(text.error());
  const auto parent = parent_of(world, *text);
  if (!parent) return fail(std::string("button label has no parent"));
  // The label must be a direct child of the button; a text nested deeper is refused.
  if (!world.exists(*parent) || !world.get<eui::Button>(*parent))
    return fail(std::string("label does not belong to existing Button"));
  return *parent;
}

// Works on bytes, so a character outside ASCII fails through its UTF-8 bytes, which are all above
// 127. The cast keeps those bytes from turning negative where char is signed. An empty text
// passes.
bool reviewed_label_supported(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\n' || (c >= 32 && c <= 126);
  });
}

std::vector<std::string> expected_card_labels(ecs::World& world) {
  // The plus and minus buttons appear twice, and the duplicates matter: the comparison later is of
  // whole sorted lists, so a missing second button is noticed.
  std::vector<std::string> labels{"+", "+", "-", "-", "Back", "Reset to 1.00x"};
  for (auto& t : mouse_sensitivity_menu::sensitivity_toggle_labels(world.resource<MouseSensitivity>()))
    labels.push_back(std::move(t));
  // Crosshair and voice resources may be absent, and their defaults then supply the labels. The
  // sensitivity resource has no such fallback and must exist.
  const auto* crosshair = world.resource_ptr<CrosshairStyle>();
  labels.push_back(mouse_sensitivity_menu::crosshair_button_label(crosshair ? *crosshair : CrosshairStyle{}));
  const auto* settings = world.resource_ptr<voice::VoiceSettings>();
  const auto* state = world.resource_ptr<voice::VoiceState>();
  const voice::VoiceSettings voice_settings = settings ? *settings : voice::VoiceSettings{};
  // Without a voice state no key is being rebound, so the label takes its ordinary form.
  labels.push_back(voice::ptt_label(voice_settings, state && state->rebinding));
  labels.push_back(voice::toggle_label(voice_settings));
  labels.push_back(voice::mic_label(voice_settings));
  // Sorted in the same way as the collected labels, so the order in which the tree is walked plays
  // no part.
  std::sort(labels.begin(), labels.end());
  return labels;
}

Result<json::Value, std::string> renderer_bounds(ecs::World& world, Region region) {
  const RegionRules rules = rules_of(region);
  // Read for every region, so the resource must exist even when the duel card is measured.
  const auto& sensitivity = world.resource<MouseSensitivity>();

  // 1. The region's root (the duel card's canvas first; its card once the window is known).
  std::optional<Entity> duel_canvas;
  Entity root = Entity::PLACEHOLDER;
  if (region == Region::DuelCard) {
    std::vector<Entity> canvases;
    for (const Entity e : ecs::query<Entity, ecs::With<DuelMenuCanvas>>(world)) canvases.push_back(e);
    if (canvases.size() != 1)
      return fail(fmt::format("duel canvas: {}", canvases.empty() ? "no entity matches the query"
                                                                    : "more than one entity matches the query"));
    duel_canvas = canvases.front();
  } else {
    auto found = region_root(world, region);
    if (!found) return fail(found.error());
    root = *found;
  }

  // 2. The window.
  std::vector<const window::Window*> windows;
  for (const window::Window& win : ecs::query<const window::Window&, ecs::With<window::PrimaryWindow>>(world))
    windows.push_back(&win);
  if (windows.size() != 1)
    return fail(fmt::format("primary window: {}", windows.empty() ? "no entity matches the query"
                                                                  : "more than one entity matches the query"));
  // Physical pixels are the unit of the computed nodes too, so the two can be compared without
  // scaling.
  const float W = static_cast<float>(windows.front()->resolution.physical_width);
  const float H = static_cast<float>(windows.front()->resolution.physical_height);
  if (duel_canvas) {
    const auto* kids = world.exists(*duel_canvas) ? children_of(world, *duel_canvas) : nullptr;
    if (!kids || kids->empty()) return fail(std::string("missing card"));
    // The card is the canvas's first child. Another child placed before it would be measured in
    // its stead.
    root = kids->front();
  }

  // 3. The camera: the interface is drawn over the whole primary window, so its size is the target's.
  const auto* target = world.resource_ptr<eui::UiTargetInfo>();
  if (!target) return fail(std::string("no resolved UI camera"));
  // A smaller viewport would move the interface's origin or size away from the window's, and the
  // node rectangles could no longer be held against it.
  if (static_cast<float>(target->physical_size.x) != W || static_cast<float>(target->physical_size.y) != H)
    return fail(std::string("fixture requires the actual full-window UI viewport"));

  // 4. The root.
  std::vector<std::string> problems;
  auto root_rect = physical_node_rect(world, root);
  if (!root_rect) return fail(root_rect.error());
  // The rectangle above succeeded, which proves that both components exist, so these pointers need
  // no check. The rows and descendants below rely on the same step.
  const auto& root_node = *world.get<eui::ComputedNode>(root);
  const Rect root_content = content_rect(root_node, *world.get<eui::UiGlobalTransform>(root));
  const Rect window_rect{{std::min(0.0f, W), std::min(0.0f, H)}, {std::max(0.0f, W), std::max(0.0f, H)}};
  // Written as a negated comparison so that a NaN size is also reported.
  if (!(root_node.size.x > 0.0f) || !(root_node.size.y > 0.0f) || !visible(world, root))
    problems.push_back("unresolved/hidden card");
  if (!contained(window_rect, *root_rect)) problems.push_back("card outside physical window");

  // 5. Rows.
  const auto* root_children = children_of(world, root);
  if (!root_children) return fail(std::string("empty card"));
  json::Array rows;
  std::vector<Rect> row_rects;
  for (const Entity child : *root_children) {
    auto rect = physical_node_rect(world, child);
    if (!rect) return fail(rect.error());
    const auto& node = *world.get<eui::ComputedNode>(child);
    const bool empty = !(std::min(node.size.x, node.size.y) > 0.0f);
    // A row that is empty or hidden is still measured and recorded, so the record shows its
    // numbers beside the problem.
    if (empty || !visible(world, child)) problems.push_back(fmt::format("unresolved/hidden node {}", child));
    if (!contained(root_content, *rect)) problems.push_back(fmt::format("card child {} outside content", child));
    // Each row is held against all earlier ones, so a clashing pair is reported once, at the later
    // row. Three rows that all overlap give three problems.
    for (const Rect& earlier : row_rects)
      if (overlaps(earlier, *rect)) problems.push_back(fmt::format("overlapping card rows at {}", child));
    row_rects.push_back(*rect);
    const auto* text = text_of(world, child);
    rows.push_back(json::Object{{"button", world.get<eui::Button>(child) != nullptr},
                                {"computed_content_size", pair(node.content_size.x, node.content_size.y)},
                                {"computed_size", pair(node.size.x, node.size.y)},
                                {"empty", empty},
                                {"entity", child.to_bits()},
                                {"inherited_visible", visible(world, child)},
                                {"rect", rect_value(*rect)},
                                {"text", text ? json::Value(text->value) : json::Value(nullptr)}});
  }

  // 6. Every descendant, depth first, last child first.
  const std::string x_label = mouse_sensitivity_menu::factor_text(sensitivity.x);
  const std::string y_label = mouse_sensitivity_menu::factor_text(sensitivity.y);
  std::vector<std::string> labels;
  std::size_t buttons = 0, first_role = 0, second_role = 0;
  json::Array texts;
  // The stack starts with the root's children, so the root itself is never counted. The rows come
  // by a second time, and a hidden one is reported both as a row and as a descendant.
  std::vector<Entity> work(root_children->begin(), root_children->end());
  while (!work.empty()) {
    const Entity e = work.back();
    work.pop_back();
    auto rect = physical_node_rect(world, e);
    if (!rect) return fail(rect.error());
    const auto& node = *world.get<eui::ComputedNode>(e);
    if (!(node.size.x > 0.0f) || !(node.size.y > 0.0f) || !visible(world, e))
      problems.push_back(fmt::format("unresolved/hidden descendant {}", e));
    const auto* kids = children_of(world, e);
    if (world.get<eui::Button>(e)) {
      // Only texts directly under the button are collected, the same depth that existing_button
      // demands of a label.
      if (rules.labels && kids)
        for (const Entity c : *kids)
          if (const auto* t = text_of(world, c)) labels.push_back(t->value);
      ++buttons;
      // A button is held against the window only, while the glyphs below must also fit the card's
      // content.
      if (!contained(window_rect, *rect)) problems.push_back(fmt::format("interactive button {} outside window", e));
    }
    if (const auto* text = text_of(world, e)) {
      const bool supported = reviewed_label_supported(text->value);
      if (rules.font_policy && !supported)
        problems.push_back(fmt::format("reviewed label outside printable ASCII/newline font policy at {}", e));
      const auto* layout = world.get<eui::TextLayoutInfo>(e);
      if (!layout) return fail(std::string("missing text layout readback"));
      // A text without glyphs ends the measurement, so an empty text does too. The scales must
      // agree exactly, with an inverse of 0.5 needing a layout scale of 2; otherwise the text was
      // laid out for a different scale than its node.
      if (layout->glyphs.empty() || !std::isfinite(layout->size.x) || !std::isfinite(layout->size.y) ||
          !(node.inverse_scale_factor > 0.0f) || layout->scale_factor != 1.0f / node.inverse_scale_factor)
        return fail(fmt::format("unresolved text {}", e));
      const auto& transform = *world.get<eui::UiGlobalTransform>(e);
      Rect glyphs{Vec2(std::numeric_limits<float>::infinity()), Vec2(-std::numeric_limits<float>::infinity())};
      for (const auto& g : layout->glyphs) {
        const Vec2 quad = Vec2(g.atlas_max) - Vec2(g.atlas_min);
        // Glyph positions count from the node's top left corner and the transform expects its
        // centre. In a node 100 wide, a glyph at 10 lies at -40.
        const Vec2 centre = g.position - node.size * 0.5f;
        const Rect r = transformed_rect(transform.affine, Rect{centre - quad * 0.5f, centre + quad * 0.5f});
        glyphs.min = {std::min(glyphs.min.x, r.min.x), std::min(glyphs.min.y, r.min.y)};
        glyphs.max = {std::max(glyphs.max.x, r.max.x), std::max(glyphs.max.y, r.max.y)};
      }
      // White space need not have glyphs, so the count is a lower bound: "ab c" needs at least
      // three.
      const bool incomplete = layout->glyphs.size() < non_white_space_count(text->value);
      // A clip component may hold no rectangle, which means nothing is cut. Otherwise x and y are
      // its minimum and z and w its maximum.
      if (const auto* clip = world.get<eui::CalculatedClip>(e); clip && clip->clip) {
        const Rect c{{clip->clip->x, clip->clip->y}, {clip->clip->z, clip->clip->w}};
        if (!contained(c, glyphs)) problems.push_back(fmt::format("glyphs clipped by inherited clip at {}", e));
      }
      const Rect text_content = content_rect(node, transform);
      const Vec2 content_size = node.size - node.border.sum() - node.padding.sum();
      // The glyphs must fit the text's own content, the card's content and the window. The layout
      // size is checked apart from them and is logical, so it is divided by the inverse scale
      // first: 50 at 0.5 is 100 physical pixels.
      const bool fits = contained(text_content, glyphs) && contained(root_content, glyphs) &&
                        contained(window_rect, glyphs) && !incomplete &&
                        layout->size.x / node.inverse_scale_factor <= content_size.x + kTolerance &&
                        layout->size.y / node.inverse_scale_factor <= content_size.y + kTolerance;
      if (!fits) problems.push_back(fmt::format("text overflow/clipping/incomplete glyph coverage at {}", e));
      const bool duel = region == Region::DuelCard;
      const bool first = duel ? world.get<DuelAddressText>(e) != nullptr
                              : text->value == x_label || text->value == y_label;
      // Excluding the first role gives a text one role at most, so it cannot fill both counts.
      const bool second = !first && (duel ? world.get<DuelHintText>(e) != nullptr
                                          : text->value.find(kKeyboardHint) != std::string::npos);
      const char* role = first ? (duel ? "address" : "sensitivity") : second ? (duel ? "hint" : "keyboard_hint") : "label";
      first_role += first ? 1 : 0;
      second_role += second ? 1 : 0;
      json::Object entry{{"content_rect", rect_value(text_content)},
                         {"entity", e.to_bits()},
                         {"glyph_count", layout->glyphs.size()},
                         {"glyph_quad_units", "physical before UiGlobalTransform"},
                         {"glyph_rect", rect_value(glyphs)},
                         {"inverse_scale_factor", node.inverse_scale_factor},
                         {"layout_scale_factor", layout->scale_factor},
                         {"layout_size_logical", pair(layout->size.x, layout->size.y)},
                         {"missing_nonspace_byte_indices", incomplete},
                         {"node_rect", rect_value(*rect)},
                         {"role", role},
                         {"text", text->value}};
      // The two font entries appear only where the rule applies, so their absence means that the
      // text was not checked for it.
      if (rules.font_policy) {
        entry.set("font_text_policy", "printable ASCII plus newline");
        entry.set("supported_font_text", supported);
      }
      texts.push_back(std::move(entry));
    }
    if (kids) work.insert(work.end(), kids->begin(), kids->end());
  }

  // 7. Labels.
  std::sort(labels.begin(), labels.end());
  // The lists must be equal in full, so an extra button label is as wrong as a missing one. The
  // controls card's expectation follows the current settings, while the row's two labels are
  // fixed.
  if (rules.labels) {
    const std::vector<std::string> expected =
        region == Region::ControlsCard ? expected_card_labels(world) : std::vector<std::string>{"Controls", "Quit"};
    if (labels != expected) problems.push_back("unexpected button labels/actions in reviewed region");
  }
  // 8. Roles.
  if (buttons != rules.buttons || first_role != rules.first_role_texts || second_role != rules.second_role_texts)
    problems.push_back("missing expected visible interactive/text roles");

  // 9. The record.
  json::Array problem_values(problems.begin(), problems.end());
  // The measurement passes only with an empty problem list. The caller may still add problems to
  // the record, and must then clear the passed entry itself, as the duel review does for a wrong
  // window size.
  json::Object record{{"buttons", buttons},
                      {"card", rect_value(*root_rect)},
                      {"card_content", rect_value(root_content)},
                      {"coordinate_basis", "ComputedNode physical pixels; UiGlobalTransform corners; full-window camera"},
                      {"passed", problems.empty()},
                      {"physical_window", pair(W, H)},
                      {"problems", std::move(problem_values)},
                      {"rows", std::move(rows)},
                      {"sampling", "after UiSystems::PostLayout and visibility propagation, same atlas glyph quads as UI extraction"},
                      {"texts", std::move(texts)},
                      {"tolerance_physical_pixels", kTolerance}};
  if (rules.labels) record.set("button_labels", json::Array(labels.begin(), labels.end()));
  return json::Value(std::move(record));
}

}  // namespace brindlemar::client::controls_menu_review
