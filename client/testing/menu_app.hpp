#pragma once
// The main menu in a headless app: the interface, menu and pause plugins, a content file of our own
// and helpers that find what is shown.
#include <string>

#include "client/base/content.hpp"
#include "client/screens/menu/actions.hpp"
#include "client/screens/menu/duel.hpp"
#include "client/screens/menu/plugin.hpp"
#include "client/flow/pause.hpp"
#include "client/testing/flow_app.hpp"
#include "client/screens/ui/plugin.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client::test_support {

// Three classes with names of their own; no Eldritch.
inline LoadedContent menu_content() {
  LoadedContent c;
  c.content.classes.push_back({sim::ClassKind::Wizard, "Flame Wizard", 1.0f, {}});
  c.content.classes.push_back({sim::ClassKind::Psionic, "Mind Psionic", 1.0f, {}});
  c.content.classes.push_back({sim::ClassKind::Healer, "Field Healer", 1.0f, {}});
  return c;
}

struct MenuApp {
  FlowApp app;

  // `resolver` answers the duel screen's Connect (none: the session's own, on a thread).
  explicit MenuApp(engine::UVec2 window = {1280, 720}, std::optional<menu::ServerResolver> resolver = std::nullopt)
      : app(FlowOptions{.first = AppState::Intro, .window = window}) {
    app.w().insert_resource(menu_content());
    if (resolver) app.w().insert_resource(std::move(*resolver));
    app.add(UiPlugin{}).add(MenuPlugin{}).add(PausePlugin{});
    go(AppState::Menu);
  }
  void go(AppState s) {
    app.w().resource_mut<engine::app::NextState<AppState>>()->set(s);
    app.frame(2);
  }
  MenuScreen screen() { return app.w().resource<MenuScreen>(); }
  void set_screen(MenuScreen s) {
    app.w().resource_mut<MenuScreen>() = s;
    app.frame();
  }
  bool visible(engine::ecs::Entity e) {
    const auto* v = app.w().get<engine::scene::InheritedVisibility>(e);
    return v && v->visible;
  }
  // The panels shown, by their screen.
  std::vector<MenuScreen> shown_panels() {
    std::vector<MenuScreen> out;
    for (auto [e, panel] : engine::ecs::query<engine::ecs::Entity, const MenuPanel&>(app.w()))
      if (visible(e)) out.push_back(panel.screen);
    return out;
  }
  bool footer_shown() {
    auto f = engine::ecs::query<engine::ecs::Entity, engine::ecs::With<MenuFooter>>(app.w()).single();
    return f && visible(*f);
  }
  // The text of the one visible text carrying `Marker`.
  template <typename Marker>
  std::string text() {
    for (auto [e, t] : engine::ecs::query<engine::ecs::Entity, const engine::ui::Text&, engine::ecs::With<Marker>>(app.w()))
      if (visible(e)) return t.value;
    return "<none>";
  }
  // The visible button carrying `action`.
  template <typename Action>
  engine::ecs::Entity button_with(Action action) {
    for (auto [e, a] : engine::ecs::query<engine::ecs::Entity, const Action&>(app.w()))
      if (a == action && visible(e)) return e;
    return engine::ecs::Entity::PLACEHOLDER;
  }
  template <typename Action>
  void press(Action action) {
    const auto b = button_with(action);
    ASSERT_FALSE(b.is_placeholder()) << "no visible button for the action";
    app.press_button(b);
  }
};

}  // namespace brindlemar::client::test_support
