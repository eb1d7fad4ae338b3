/*
 * Builds the list of current speakers and mirrors it into a column of UI rows. The roster is first
 * reduced to labels and teams, which are then compared with what was last drawn, so an unchanged
 * list costs no UI work. The remembered entity ties that comparison to one particular column.
 */
#include "client/voice/speaking_hud.hpp"

#include "client/base/app_state.hpp"
#include "client/voice/controls.hpp"
#include "engine/app/state.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client::voice {

using namespace engine;
namespace eui = engine::ui;
using engine::render::Color;

SpeakerList speaking_list(std::span<const RosterPlayer> roster, std::uint64_t local_id, bool transmitting) {
  SpeakerList out;
  for (const auto& p : roster)
    if (p.speaking || (transmitting && p.id == local_id)) out.emplace_back(ascii_label(p.name, 16), p.team);
  return out;
}

Color team_bar_colour(std::optional<std::uint8_t> team) {
  // 255 stands for no team and falls to the default colour, like an unknown tag.
  switch (team.value_or(255)) {
    case 0: return Color::srgba(0.878f, 0.282f, 0.31f, 1.0f);
    case 1: return Color::srgba(0.29f, 0.498f, 0.878f, 1.0f);
    case 2: return Color::srgba(0.91f, 0.784f, 0.29f, 1.0f);
    default: return Color::srgba(0.957f, 0.937f, 1.0f, 1.0f);
  }
}

void spawn_speaking_hud(ecs::Commands cmd) {
  eui::Node node;
  node.position_type = eui::PositionType::Absolute;
  node.left = eui::px(12);
  node.top = eui::percent(30);
  node.flex_direction = eui::FlexDirection::Column;
  node.row_gap = eui::px(4);
  cmd.spawn(SpeakingHud{}, node, eui::Pickable::ignore(), app::StateScoped<AppState>{AppState::InGame});
}

void show_speakers(SpeakerList list, ecs::Query<ecs::Entity, ecs::With<SpeakingHud>>& huds, ShownSpeakers& shown,
                   ecs::Commands& cmd) {
  std::optional<ecs::Entity> hud;
  std::size_t count = 0;
  for (const ecs::Entity e : huds) {
    hud = e;
    ++count;
  }
  // With no column, or several, nothing is drawn and the remembered list stays as it was.
  if (count != 1) return;
  // A column spawned for a later match has no rows. Without this reset, the same speakers as
  // before would compare equal and never be drawn in it.
  if (*hud != shown.hud) {
    shown.hud = *hud;
    shown.list.clear();  // a new list shows nothing yet
  }
  // Labels, teams and order all count, so a speaker who changes team also causes a rebuild.
  if (list == shown.list) return;
  auto parent = cmd.entity(*hud);
  parent.despawn_descendants();
  parent.with_children([&](ecs::ChildSpawner& c) {
    for (const auto& [label, team] : list) {
      eui::Node row;
      row.flex_direction = eui::FlexDirection::Row;
      row.align_items = eui::AlignItems::Center;
      row.padding = eui::UiRect{eui::px(8), eui::px(8), eui::px(3), eui::px(3)};
      row.column_gap = eui::px(6);
      c.spawn(row, eui::BorderRadius::all(eui::px(10)),
              eui::BackgroundColor{Color::srgba(0.086f, 0.071f, 0.169f, 0.7f)}, eui::Pickable::ignore())
          .with_children([&](ecs::ChildSpawner& r) {
            eui::Node bar;
            bar.width = eui::px(7);
            bar.height = eui::px(12);
            r.spawn(bar, eui::BorderRadius::all(eui::px(3.5f)), eui::BackgroundColor{team_bar_colour(team)},
                    eui::Pickable::ignore());
            r.spawn(eui::Text{label}, eui::TextFont{.font_size = 15},
                    eui::TextColor{Color::srgba(0.957f, 0.937f, 1.0f, 1.0f)}, eui::Pickable::ignore());
          });
    }
  });
  // Moved only now, because the row builder above reads the list by reference.
  shown.list = std::move(list);
}

}  // namespace brindlemar::client::voice
