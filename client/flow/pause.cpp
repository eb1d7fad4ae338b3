/*
 * Builds the pause overlay when a match is entered and drives it from two resources, Paused and
 * MenuScreen. reset_pause puts both in their closed state while build_overlay spawns the tree,
 * hidden and scoped to the match. In Update, toggle_on_esc turns Escape into changes of those
 * resources and leaves the tree alone. In PostUpdate, sync_overlay copies the resources into
 * visibility and display, so a change made elsewhere shows in the same way. resize_pause_canvas
 * keeps the root scaled to the window, using the measured height of the content.
 */
#include "client/screens/ui/layout.hpp"
#include "client/base/client_set.hpp"
#include "client/base/stacking.hpp"
#include "client/flow/pause.hpp"

#include "client/screens/menu/settings_panel.hpp"
#include "client/screens/ui/button.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client {

using namespace engine;
namespace eui = engine::ui;

namespace pause {

namespace {

// Compares through read() and takes mutable access only when the value differs, so a frame without
// a change leaves the node unwritten.
void set_display(ecs::Mut<eui::Node> node, eui::Display display) {
  if (node.read().display != display) node->display = display;
}

}  // namespace

// Both resources outlive a match, so without this a match left while paused could hand its open
// overlay or settings page to the next one.
void reset_pause(ecs::ResMut<Paused> paused, ecs::ResMut<MenuScreen> screen) {
  paused->value = false;
  screen = MenuScreen::Main;
}

void build_overlay(ecs::Commands commands) {
  eui::Node canvas;
  canvas.position_type = eui::PositionType::Absolute;
  canvas.left = eui::px(0);
  canvas.top = eui::px(0);

  const eui::Node overlay = centred_column_layer(14);

  eui::Node column;
  column.flex_direction = eui::FlexDirection::Column;
  column.align_items = eui::AlignItems::Center;
  column.row_gap = eui::px(14);

  // A plain node sized by the panel it holds, so the panel's 90 % cap resolves against the panel's own
  // 440 px: here it is 396 px wide at the node's left edge, 22 px left of the centre.
  eui::Node settings;
  // Starts out of the layout, in step with the Main screen that reset_pause sets.
  settings.display = eui::Display::None;

  const auto light = ui::palette::kLightText;
  // The root exists for the whole match, even while nothing of it shows, so it ignores the
  // pointer.
  commands
      .spawn(PauseCanvas{}, canvas, eui::UiTransform{}, eui::Pickable::ignore(),
             app::StateScoped<AppState>{AppState::InGame})
      .with_children([&](ecs::ChildSpawner& root) {
        root.spawn(PauseOverlay{}, overlay, eui::BackgroundColor{render::Color::srgba(0.02f, 0.01f, 0.06f, 0.72f)},
                   eui::GlobalZIndex{stacking::kPause}, scene::Visibility::Hidden)
            .with_children([&](ecs::ChildSpawner& layer) {
              layer.spawn(eui::Text{"PAUSED"}, eui::TextFont{.font_size = 52.0f}, eui::TextColor{light});
              layer.spawn(PauseButtons{}, column).with_children([&](ecs::ChildSpawner& buttons) {
                using Kind = ui::UiAction::Kind;
                ui::spawn_button(buttons, ui::accent_button("Resume", light, ui::UiAction::of(Kind::Resume)));
                ui::spawn_button(buttons, mouse_sensitivity_menu::control_button(
                                              "Settings", SensitivityAction::of(SensitivityAction::Kind::OpenControls),
                                              280.0f));
                ui::spawn_button(buttons, ui::accent_button("Record Path", light, ui::UiAction::of(Kind::RecordPath)));
                ui::spawn_button(buttons,
                                 ui::accent_button("Return to Menu", light, ui::UiAction::of(Kind::ReturnToMenu)));
                ui::spawn_button(buttons, ui::accent_button("Quit", light, ui::UiAction::of(Kind::Quit)));
              });
              // Spawned once beside the buttons. The two swap by display, not visibility, so the
              // one not shown takes no room in the centred layer.
              layer.spawn(PauseSettings{}, settings).with_children(mouse_sensitivity_menu::spawn_panel);
            });
      });
}

void toggle_on_esc(std::optional<ecs::Res<sim::MatchState>> match,
                   ecs::Res<window::ButtonInput<window::KeyCode>> keys, ecs::ResMut<Paused> paused,
                   ecs::ResMut<MenuScreen> screen,
                   ecs::Query<LocalIntents, ecs::With<LocalPlayer>> local) {
  // Comes before the key check so that the end of a match closes the overlay without a key press.
  // With no MatchState the match counts as not ended.
  if (match && (*match)->ended()) {
    if (paused.read().value) paused->value = false;
    return;
  }
  if (!keys->just_pressed(window::KeyCode::Escape)) return;
  // From the settings panel the first Escape only goes back to the buttons and the game stays
  // paused; a second one closes the overlay.
  if (paused.read().value && screen.read() == MenuScreen::Controls) {
    screen = MenuScreen::Main;
    return;
  }
  screen = MenuScreen::Main;
  paused->value = !paused.read().value;
  if (!paused.read().value) return;
  // Opening stops running, casting and channelling at once rather than leaving them as they were.
  for (auto p : local) {
    // A player may lack some of these components, hence the tests. Walk and channel are replaced
    // by defaults, while cast and bias lose only their request flag and keep their other fields.
    if (p.walk) p.walk = sim::MoveIntent{};
    if (p.cast) p.cast->fire = false;
    if (p.bias) p.bias->request = false;
    if (p.channel) p.channel = sim::BiasChannel{};
  }
}

void resize_pause_canvas(ui::PrimaryWindows windows, std::optional<ecs::Res<eui::UiScale>> scale,
                         ui::LaidOutNodes laid_out, ecs::Query<ecs::Entity, ecs::With<PauseOverlay>> overlay,
                         ecs::Query<eui::Node&, eui::UiTransform&, ecs::With<PauseCanvas>> canvas) {
  auto target = canvas.single();
  if (!target) return;
  const auto layer = overlay.single();
  // Measured from a layout already done, so switching to the taller or shorter page reaches the
  // fit afterwards. A 320 by 240 window against the 640 by 480 design gives a scale of 0.5.
  const float content = layer ? ui::children_height(*layer, laid_out) : 0.0f;
  auto& [node, transform] = *target;
  ui::apply_ui_fit(ui::overlay_fit(windows, scale ? &**scale : nullptr, content), node, transform);
}

void sync_overlay(std::optional<ecs::Res<sim::MatchState>> match, ecs::Res<Paused> paused, ecs::Res<MenuScreen> screen,
                  ecs::Query<eui::Node&, ecs::With<PauseButtons>> buttons,
                  ecs::Query<eui::Node&, ecs::With<PauseSettings>> settings,
                  ecs::Query<scene::Visibility&, ecs::With<PauseOverlay>> overlay) {
  const bool on_settings = *screen == MenuScreen::Controls;
  for (auto node : buttons) set_display(node, on_settings ? eui::Display::None : eui::Display::Flex);
  for (auto node : settings) set_display(node, on_settings ? eui::Display::Flex : eui::Display::None);
  if (auto layer = overlay.single()) {
    // The ended test is repeated here because the match may end after toggle_on_esc has run, with
    // Paused still true for that frame.
    const bool shown = paused->value && !(match && (*match)->ended());
    layer.set_if_neq(shown ? scene::Visibility::Visible : scene::Visibility::Hidden);
  }
}

}  // namespace pause

void PausePlugin::build(app::App& app) const {
  app.init_resource<Paused>();
  // The menu owns the screen; the overlay needs it even in a run without the menu.
  app.init_resource<MenuScreen>();
  // These two share no data, so neither has to run first.
  app.add_systems(app::OnEnter(AppState::InGame),
                  app::group(pause::reset_pause, pause::build_overlay).in_set(ClientSet::Screens));
  app.add_systems(app::Update, app::chain(pause::resize_pause_canvas, pause::toggle_on_esc)
                                   .in_set(ClientSet::Screens)
                                   .run_if(app::in_state(AppState::InGame)));
  // Before visibility and the layout's preparation, so a change shows in the frame it happens.
  app.add_systems(app::PostUpdate, app::system(pause::sync_overlay)
                                       .in_set(ClientSet::Overlays)
                                       .before(scene::VisibilitySystems::VisibilityPropagate)
                                       .before(eui::UiSystems::Prepare)
                                       .run_if(app::in_state(AppState::InGame)));
}

}  // namespace brindlemar::client
