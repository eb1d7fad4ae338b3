#include "client/app/frame.hpp"

#include "client/base/app_state.hpp"
#include "client/flow/online_flow.hpp"
#include "engine/app/state.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client {

void configure_frame(engine::app::App& app) {
  using namespace engine::app;
  using S = ClientSet;

  // Startup: the camera before the effects that light and place around it; the overlay; then the line
  // that says how the program was started, once everything it names exists; the tools' own set-up
  // and refusals last.
  app.configure_sets(Startup, sets(S::Camera, S::Effects, S::Diagnostics, S::RunModes, S::DevTools).chain());

  // Before the step: the tools' drivers, which write the ordinary inputs the frame then reads.
  app.configure_sets(PreUpdate, set(S::DevTools));

  // The fixed step is the rules' list (sim/step_order.cpp): the client's tick count and the
  // spellbook's sync come before the rules' first set; the death debris moves with the rules'
  // movement; the local intents go in with the engine's client inputs; the eye's snap expires after
  // the step's frame record, teleports snap after the easing. The tools' fixed-step systems sit where
  // their own edges to the rules' sets put them, and stay outside this chain.
  app.configure_sets(FixedUpdate, sets(S::Diagnostics, S::Match).chain().before(sim::SimSet::Ai));
  app.configure_sets(FixedPreUpdate, set(S::Online));
  app.configure_sets(FixedPostUpdate, set(S::Camera));
  app.configure_sets(FixedLast, set(S::Camera));

  // Update: the local player's look and intents come first, so everything that shows the match this
  // frame sees them; what the match shows (effects, sounds, HUD) follows in that order; the screens
  // and the match's own client-side state come next, then the world's figures; the network's receive
  // (net/, after the voice) lands last, so the session glue reads this frame's packets and the
  // developer tools see the whole frame before they judge it.
  app.configure_sets(Update, sets(S::Desktop,      // the gesture utility is off before a match frame runs
                                  S::RunModes,     // the gallery exists before anything looks at it
                                  S::Camera,       // look and intents, after the body's easing
                                  S::Effects,      // spell visuals, from this frame's look
                                  S::Audio,        // sounds of what the effects show
                                  S::Hud,          // bars, labels, the map and the chat log
                                  S::Diagnostics,  // the overlay reads the frame so far
                                  S::Screens,      // clicks on menus, the lobby and the pause overlay
                                  S::Match,        // warm-up, countdown, arena, offline duel banner
                                  S::Avatars,      // figures face and animate from this frame's state
                                  S::Flow,         // inactivity; the timed exit after a run's deadlines
                                  S::Telemetry,    // perf window, kills, the recorded path
                                  S::Voice,        // push-to-talk, before the network sends
                                  S::HitFeedback,  // after remote players' views are applied
                                  S::Online,       // after the network's receive: lobby flow, session glue
                                  S::DevTools)     // the tools drive and judge the finished frame
                                 .chain());

  // PostUpdate: everything that moves entities comes before the transforms propagate (a pose held
  // before animation, effects, the HUD's overlays before the interface's layout, the tools' poses,
  // the eye); what faces the final camera comes after them; captures come last.
  app.configure_sets(PostUpdate, sets(S::Avatars,      // a pose held before animation evaluates
                                      S::Effects,      // effect library and morphs, before transforms
                                      S::Overlays,     // HUD overlays, before visibility and layout
                                      S::DevTools,     // the tools' poses, cameras and requests
                                      S::Camera,       // the eye follows the interpolated body
                                      S::Facing,       // billboards and sight, after the transforms
                                      S::DevCaptures)  // what the tools capture of the finished frame
                                     .chain());

  // Last: the death sound's cut, the diagnostics' logs of the finished frame, telemetry's last word on
  // an exit, then the tools' logs of how the run ended.
  app.configure_sets(Last, sets(S::Audio, S::Diagnostics, S::Telemetry, S::DevTools).chain());

  // Entering a match: the sounds' tracking and the ambience, the HUD and the pause overlay first; then
  // the match itself (warm-up, the chosen map, teams, the arena, the Nexus visuals and the players, or
  // what a review puts in their place); the view turned to the spawn once the local player exists;
  // the overlays over the HUD; inactivity, telemetry and path recording once the match is known; the
  // voice's speakers; the tools' own arming last.
  app.configure_sets(OnEnter(AppState::InGame), sets(S::Audio, S::Hud, S::Screens, S::Match, S::Camera, S::Overlays,
                                                     S::Flow, S::Telemetry, S::Voice, S::DevTools)
                                                    .chain());

  // Leaving a match: the desktop's guard comes back and the cursor is let go first; what the match
  // showed (effects, its client-side state, the chat) is cleared; inactivity, telemetry and
  // path recording close the match; an online match hangs up; the tools tidy up last.
  app.configure_sets(OnExit(AppState::InGame), sets(S::Desktop, S::Camera, S::Effects, S::Match, S::Hud,
                                                    S::Flow, S::Telemetry, S::Online, S::DevTools)
                                                   .chain());

  // The menu is built before the notice of a match ended for inactivity goes on it; the intro's and
  // the results' schedules hold one phase each.
  app.configure_sets(OnEnter(AppState::Menu), sets(S::Screens, S::Flow).chain());
  app.configure_sets(OnEnter(AppState::Intro), set(S::Screens));
  app.configure_sets(OnExit(AppState::Intro), set(S::Screens));
  app.configure_sets(OnEnter(OnlineFlow::Results), set(S::Desktop));
}

}  // namespace brindlemar::client
