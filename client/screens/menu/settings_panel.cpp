/*
 * Builds the settings panel, turns presses on it into new MouseSensitivity and CrosshairStyle
 * values, and writes those values back into its texts and slider fills. The spawn functions put a
 * SensitivityAction on the sensitivity and crosshair buttons and a marker on the texts that
 * change; handle_actions looks for the former, sync_labels for the latter. The plugin chains the
 * two with labels_stale deciding whether the second runs, so a press shows in the same frame. The
 * slider's logarithmic scale is written twice, in apply_action and in fill_share, and the two must
 * stay inverse to each other.
 */
#include "client/screens/menu/settings_panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "client/screens/menu/buttons.hpp"
#include "client/voice/markers.hpp"

namespace brindlemar::client::mouse_sensitivity_menu {

using namespace engine;
namespace eui = engine::ui;
using Kind = SensitivityAction::Kind;

namespace {

float clamp_factor(float v) { return std::clamp(v, kMinSensitivity, kMaxSensitivity); }
const char* on_off(bool on) { return on ? "On" : "Off"; }

// The button starts with an empty label. The marker goes on the label's entity, not the button's,
// because sync_labels writes the Text found beside the marker; its arrival also makes labels_stale
// true, which gets the first text written.
template <typename Marker>
void spawn_switch(ecs::ChildSpawner& parent, Kind kind, Marker marker) {
  auto bundle = control_button("", SensitivityAction::of(kind), 320);
  bundle.look.node.height = eui::px(40);
  bundle.look.font_size = 18;
  const auto made = ui::spawn_button(parent, std::move(bundle));
  parent.commands().entity(made.label).insert(marker);
}

// The voice chat's three buttons; their presses and texts belong to voice chat.
// Two short buttons side by side over the microphone's, whose device names run long: the row fills
// the panel's 402 px of content (440 less padding and border).
void spawn_voice_row(ecs::ChildSpawner& parent) {
  eui::Node row;
  row.width = eui::percent(100);
  row.flex_wrap = eui::FlexWrap::Wrap;
  row.justify_content = eui::JustifyContent::Center;
  row.align_items = eui::AlignItems::Center;
  row.column_gap = eui::px(8);
  row.row_gap = eui::px(8);
  parent.spawn(row).with_children([](ecs::ChildSpawner& r) {
    auto voice_button = [&](voice::VoiceAction action, float width, auto marker) {
      eui::Node node = ui::button_node(eui::px(width), eui::UiRect::all(eui::px(0)));
      node.height = eui::px(40);
      const auto made = ui::spawn_button(
          r, ui::ButtonBundle<voice::VoiceAction>{
                 ui::ButtonLook{node, eui::BorderRadius::all(eui::px(6)), "", 16.0f, ui::palette::kLightText}, action});
      r.commands().entity(made.label).insert(marker);
    };
    // 197 + 8 + 197 = 402, so the first two buttons fill a line exactly and the third wraps below
    // them. A wider button or gap would split the pair.
    voice_button(voice::VoiceAction::RebindKey, 197, voice::PttLabel{});
    voice_button(voice::VoiceAction::ToggleVoice, 197, voice::VoiceToggleLabel{});
    voice_button(voice::VoiceAction::NextMicrophone, 402, voice::MicLabel{});
  });
}

}  // namespace

ui::ButtonBundle<SensitivityAction> control_button(std::string label, SensitivityAction action, float width) {
  eui::Node node = ui::button_node(eui::px(width), eui::UiRect::all(eui::px(0)));
  node.height = eui::px(44);
  return {ui::ButtonLook{node, eui::BorderRadius::all(eui::px(6)), std::move(label), 20.0f, ui::palette::kLightText},
          action};
}

void spawn_slider_row(ecs::ChildSpawner& parent, SensitivityAxis axis, std::string title) {
  menu::spawn_text(parent, std::move(title), 18, ui::palette::kLightText);
  eui::Node row;
  row.height = eui::px(44);
  row.align_items = eui::AlignItems::Center;
  row.column_gap = eui::px(10);
  parent.spawn(row).with_children([&](ecs::ChildSpawner& r) {
    ui::spawn_button(r, control_button("-", SensitivityAction::of(Kind::StepDown, axis), 44));

    eui::Node track;
    track.width = eui::px(160);
    track.height = eui::px(18);
    track.border = eui::UiRect::all(eui::px(2));
    eui::Node fill;
    fill.height = eui::percent(100);
    // A starting width only; sync_labels replaces it with the axis's real share.
    fill.width = eui::percent(50);
    // The track is itself the button, and its RelativeCursorPosition gives handle_actions the
    // pointer's place along it.
    r.spawn(eui::Button{}, track, ui::idle_background(), ui::idle_border(), eui::BorderRadius::all(eui::px(9)),
            eui::RelativeCursorPosition{}, SensitivityAction::of(Kind::Slider, axis))
        .with_children([&](ecs::ChildSpawner& t) {
          // The fill ignores the pointer, so a press on the gold part still reaches the track
          // beneath.
          t.spawn(SliderFill{axis}, fill, eui::BackgroundColor{ui::palette::kGold.with_alpha(0.8f)},
                  eui::Pickable::ignore());
        });

    ui::spawn_button(r, control_button("+", SensitivityAction::of(Kind::StepUp, axis), 44));
    eui::Node value;
    value.width = eui::px(76);
    r.spawn(SensitivityLabel{axis}, value, eui::Text{""}, eui::TextFont{.font_size = 18},
            eui::TextColor{ui::palette::kLightText});
  });
}

// The content width is 440 - 2 * 18 - 2 * 1 = 402 px. The button widths in spawn_voice_row are
// made to that sum, so change them along with the width, padding or border here.
void spawn_panel(ecs::ChildSpawner& parent) {
  eui::Node panel;
  panel.width = eui::px(440);
  panel.max_width = eui::percent(90);
  panel.padding = eui::UiRect::all(eui::px(18));
  panel.border = eui::UiRect::all(eui::px(1));
  panel.flex_direction = eui::FlexDirection::Column;
  panel.align_items = eui::AlignItems::Center;
  panel.row_gap = eui::px(10);
  parent
      .spawn(panel, eui::BackgroundColor{ui::palette::kButtonBackground},
             eui::BorderColor::all(ui::palette::kPanelBorder.with_alpha(ui::palette::kIdleBorderAlpha)))
      .with_children([](ecs::ChildSpawner& p) {
        menu::spawn_text(p, "CONTROLS", 28, ui::palette::kLightText);
        spawn_slider_row(p, SensitivityAxis::X, "Mouse sensitivity X (left/right)");
        spawn_slider_row(p, SensitivityAxis::Y, "Mouse sensitivity Y (up/down)");
        spawn_switch(p, Kind::ToggleLink, LinkLabel{});
        spawn_switch(p, Kind::ToggleTurnLimit, TurnCapLabel{});
        spawn_switch(p, Kind::ToggleSmoothing, SmoothingLabel{});
        spawn_switch(p, Kind::CycleCrosshair, CrosshairLabel{});
        spawn_voice_row(p);
        menu::spawn_text(p, "0.05x-20.00x | Saved automatically\n[ / ] adjusts both during play", 14,
                         ui::palette::kLightText.with_alpha(0.75f))
            .insert(eui::TextLayout{eui::Justify::Center});
        ui::spawn_button(p, control_button("Reset to 1.00x", SensitivityAction::of(Kind::Reset), 280));
        ui::spawn_button(p, ui::accent_button("Back", ui::palette::kLightText,
                                              ui::UiAction::of(ui::UiAction::Kind::BackToMain)));
      });
}

// sync_labels picks these by index, so the order link, turn limit, smoothing must hold.
std::array<std::string, 3> sensitivity_toggle_labels(const MouseSensitivity& s) {
  return {fmt::format("Link X & Y: {}", on_off(s.linked)), fmt::format("Turn limit (original): {}", on_off(s.turn_cap)),
          fmt::format("Mouse smoothing: {}", on_off(s.smoothing))};
}

std::string factor_text(float factor) { return fmt::format("{:.2f}x", factor); }

std::string crosshair_button_label(CrosshairStyle style) {
  return fmt::format("Crosshair colour: {}", crosshair_label(style));
}

// Works on its own copy and touches no resource or file, so the caller can compare the result with
// the old value before storing it. `factor` and `other` refer into that copy.
MouseSensitivity apply_action(MouseSensitivity s, SensitivityAction action, float slider) {
  float& factor = action.axis == SensitivityAxis::X ? s.x : s.y;
  float& other = action.axis == SensitivityAxis::X ? s.y : s.x;
  switch (action.kind) {
    case Kind::StepDown:
    case Kind::StepUp:
    case Kind::Slider: {
      // Steps multiply, so each press changes the factor by the same proportion: 1.00, 1.10, 1.21.
      // The slider gives 0.05 * 400^t: 0.05 at the left edge, 0.05 * 20 = 1.00 in the middle,
      // 20.00 at the right. The 400 is the maximum over the minimum and must follow if either
      // limit changes.
      float v = action.kind == Kind::StepDown ? factor / 1.1f
                : action.kind == Kind::StepUp ? factor * 1.1f
                                              : kMinSensitivity * std::pow(400.0f, std::clamp(slider, 0.0f, 1.0f));
      v = clamp_factor(v);
      factor = v;
      // A linked axis takes the same value, not the same step.
      if (s.linked) other = v;
      break;
    }
    case Kind::ToggleLink:
      // Linking copies X over Y, and Y's former value is lost; unlinking leaves Y as it stands. X
      // is brought into range first, so the copy is in range too.
      s.x = clamp_factor(s.x);
      s.linked = !s.linked;
      if (s.linked) s.y = s.x;
      break;
    case Kind::ToggleTurnLimit: s.turn_cap = !s.turn_cap; break;
    case Kind::ToggleSmoothing: s.smoothing = !s.smoothing; break;
    // Resets the link, turn limit and smoothing along with both factors.
    case Kind::Reset: s = MouseSensitivity{}; break;
    // handle_actions deals with these two before it calls here, so they leave the settings
    // unchanged.
    case Kind::OpenControls:
    case Kind::CycleCrosshair: break;
  }
  return s;
}

float fill_share(float factor) {
  // The inverse of the slider formula in apply_action: a factor of 1.00 gives ln 20 / ln 400 =
  // 0.5, half the track.
  const float share = std::log(factor / kMinSensitivity) / std::log(400.0f);
  // A factor of 0 gives minus infinity and a negative one NaN, which clamp would let through; both
  // show as an empty track.
  return std::isfinite(share) ? std::clamp(share, 0.0f, 1.0f) : 0.0f;
}

void handle_actions(ecs::Query<ecs::Ref<eui::Interaction>, const SensitivityAction&, const eui::RelativeCursorPosition*> buttons,
                    ecs::ResMut<MenuScreen> screen, ecs::ResMut<MouseSensitivity> sensitivity,
                    ecs::ResMut<CrosshairStyle> crosshair) {
  for (auto [interaction, action, cursor] : buttons) {
    if (*interaction != eui::Interaction::Pressed) continue;
    const bool dragging = action.kind == Kind::Slider;
    // A held button stays Pressed frame after frame. Only the frame of the change counts, except
    // for the slider, which follows the pointer while held.
    if (!dragging && !interaction.is_changed()) continue;
    if (action.kind == Kind::OpenControls) {
      if (screen.read() == MenuScreen::Main) screen = MenuScreen::Controls;
      continue;
    }
    // The pause overlay's panel passes this test too, as its settings view is shown on the same
    // MenuScreen value.
    if (screen.read() != MenuScreen::Controls) continue;
    // The crosshair is a resource of its own with its own save, so it never reaches apply_action.
    if (action.kind == Kind::CycleCrosshair) {
      crosshair = next_crosshair(crosshair.read());
      save_crosshair(crosshair.read());
      continue;
    }
    float t = 0.0f;
    if (dragging) {
      // Going on with t at 0 would read as the left edge and drop the factor to its minimum.
      if (!cursor || !cursor->normalized) continue;  // the pointer's place is unknown
      t = cursor->normalized->x;
    }
    const MouseSensitivity next = apply_action(sensitivity.read(), action, t);
    // A slider held still, or "+" pressed at 20.00, ends here: nothing is saved and the labels do
    // not go stale.
    if (next == sensitivity.read()) continue;
    sensitivity = next;
    next.save();
  }
}

// The Added filters cover a panel built while the settings stay the same, whose texts would
// otherwise remain empty.
bool labels_stale(ecs::Res<MouseSensitivity> sensitivity, ecs::Res<CrosshairStyle> crosshair,
                  ecs::Query<ecs::Entity, ecs::Or<ecs::Added<SensitivityLabel>, ecs::Added<LinkLabel>,
                                                  ecs::Added<TurnCapLabel>, ecs::Added<SmoothingLabel>,
                                                  ecs::Added<CrosshairLabel>, ecs::Added<SliderFill>>>
                      fresh) {
  return sensitivity.is_changed() || crosshair.is_changed() || !fresh.is_empty();
}

void sync_labels(ecs::Res<MouseSensitivity> sensitivity, ecs::Res<CrosshairStyle> crosshair,
                 ecs::Query<PanelText, ecs::Or<ecs::With<CrosshairLabel>, ecs::With<SensitivityLabel>, ecs::With<LinkLabel>,
                                    ecs::With<TurnCapLabel>, ecs::With<SmoothingLabel>>>
                     texts,
                 ecs::Query<eui::Node&, const SliderFill&> fills) {
  const MouseSensitivity& s = *sensitivity;
  const auto factor = [&](SensitivityAxis a) { return a == SensitivityAxis::X ? s.x : s.y; };
  const auto toggles = sensitivity_toggle_labels(s);
  for (auto t : texts) {
    std::string want;
    // The last branch tests no marker: the query's filter leaves only SmoothingLabel for it. A new
    // kind of text needs its marker in the filter and a branch above that one.
    if (t.crosshair) want = crosshair_button_label(*crosshair);
    else if (t.factor) want = factor_text(factor(t.factor->axis));
    else if (t.link) want = toggles[0];
    else if (t.turn_limit) want = toggles[1];
    else want = toggles[2];
    t.text.set_if_neq(eui::Text{std::move(want)});
  }
  for (auto [node, fill] : fills) {
    const eui::Val width = eui::percent(100.0f * fill_share(factor(fill.axis)));
    // Compared through read() first, so a fill already at the right width is not written.
    if (!(node.read().width == width)) node->width = width;
  }
}

}  // namespace brindlemar::client::mouse_sensitivity_menu
