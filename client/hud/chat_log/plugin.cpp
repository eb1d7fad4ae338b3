/*
 * Wires the combat log into the app: its resources, the death cue message, and the systems that
 * build, fill, draw and remove it. The canvas exists only between entering and leaving the InGame
 * state, and the per-frame systems carry the same condition.
 */
#include "client/hud/chat_log/plugin.hpp"

#include "client/app/frame.hpp"
#include "client/base/app_state.hpp"
#include "client/hud/chat_log/hit_log.hpp"
#include "client/hud/chat_log/lines.hpp"
#include "client/hud/chat_log/view.hpp"
#include "engine/app/state.hpp"
#include "engine/ui/plugin.hpp"

namespace brindlemar::client {

using namespace engine;

namespace {
bool hit_log_on(ecs::Res<HitLogEnabled> enabled) { return enabled->value; }
}  // namespace

void ChatLogPlugin::build(app::App& app) const {
  app.insert_resource(HitLogEnabled{hit_log});
  app.init_resource<ChatLog>();
  // Online deaths arrive as the server's cues; offline nothing writes them, and the log reads them alike.
  app.add_message<net::PlayerDeathCue>();
  app.add_systems(app::OnEnter(AppState::InGame), app::system(build_chat).in_set(ClientSet::Overlays));
  app.add_systems(app::OnExit(AppState::InGame), app::system(clear_chat).in_set(ClientSet::Hud));
  const auto in_game = app::in_state(AppState::InGame);
  // The chain fixes the order in which lines are pushed, so within one frame a nexus line ends up
  // above a kill line, and that above a hit line. Ageing comes after them, so fresh lines lose
  // this frame's time too.
  app.add_systems(app::Update,
                  app::group(app::chain(collect_hit_lines, collect_kill_lines, collect_nexus_lines, tick_chat),
                             app::system(log_hits).run_if(hit_log_on), render_chat)
                      .in_set(ClientSet::Hud)
                      .run_if(in_game));
  app.add_systems(app::PostUpdate, app::system(resize_chat)
                                       .in_set(ClientSet::Overlays)
                                       .before(engine::ui::UiSystems::Prepare)
                                       .run_if(in_game));
}

}  // namespace brindlemar::client
