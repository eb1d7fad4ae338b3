/*
 * Plays the accepted template once for each matching rune trigger. dispatch turns messages into a
 * root entity with nine child cards, animate picks the card and opacity from the visual's age, and
 * billboard turns the roots with the camera. Each visual owns a copy of the template material
 * because its fade is written into that material's alpha. Whichever system despawns a root,
 * animate at the end of life or clear_on_exit on leaving the game, therefore also removes the
 * material.
 */
#include "client/dev/runes/rune_trigger_visuals/playback.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/ecs/hierarchy.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client::rune_trigger_visuals {

using namespace engine;
using ecs::Entity;

namespace {

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

std::size_t frame_at(float age) {
  // Ten frames a second: age 0.25 gives 2.5 and so frame 2. The cap holds the last card, index 8,
  // and callers pass ages of zero or more.
  return static_cast<std::size_t>(std::min(std::floor(static_cast<double>(age) * 10.0), 8.0));
}

}  // namespace

bool explosion_family(std::uint16_t reference_spell) {
  switch (reference_spell) {
    case 93: case 94: case 239: case 277: case 278: case 291: return true;
    default: return false;
  }
}

float envelope_opacity(RuneTriggerEnvelope envelope, float age) {
  // std::clamp would pass a NaN through, so an unusable age is made invisible first.
  if (!std::isfinite(age)) return 0.0f;
  if (envelope == RuneTriggerEnvelope::Legacy) return 1.0f;
  // Full opacity up to 0.6 s, then a smoothstep down to zero at 0.9 s. At 0.75 s t is 0.5 and the
  // result is 1 - 0.25 * 2 = 0.5.
  const float t = std::clamp((age - 0.6f) / (0.9f - 0.6f), 0.0f, 1.0f);
  return 1.0f - t * t * (3.0f - 2.0f * t);
}

void dispatch(ecs::Commands commands, std::optional<ecs::Res<app::State<AppState>>> state,
              ecs::Res<app::Time<>> time, TriggerSources sources,
              std::optional<ecs::ResMut<RuneTriggerVisualReview>> ledger,
              std::optional<ecs::Res<RuneTriggerEnvelope>> envelope, std::optional<ecs::ResMut<Materials>> materials) {
  // Messages are discarded while nothing can be shown, so that old triggers do not play on the
  // next entry into the game.
  if (!state || (*state)->current != AppState::InGame || !ledger) {
    sources.local.clear();
    sources.server.clear();
    return;
  }
  std::vector<TriggerCueKey> keys;
  // With a connected link only server cues count, otherwise only local triggers. Clearing the
  // other reader keeps one rune from showing twice and leaves no backlog for when the link state
  // changes.
  if (!sources.links.is_empty()) {
    sources.local.clear();
    for (const net::RuneTriggerCue& c : sources.server.read()) keys.push_back({c.id, c.position, c.spell});
  } else {
    sources.server.clear();
    for (const sim::RuneTriggered& t : sources.local.read())
      if (t.reference_spell) keys.push_back({std::nullopt, t.position, *t.reference_spell});
  }
  RuneTriggerVisualReview& book = **ledger;
  const RuneTriggerEnvelope shape = envelope ? **envelope : RuneTriggerEnvelope::SoftFade;
  for (const TriggerCueKey& key : keys) {
    if (!explosion_family(key.reference_spell)) continue;
    // Offline keys carry no id and pass this test; only an id that is present and zero is refused.
    if (!finite(key.position) || key.network_event_id == std::optional<std::uint64_t>(0)) {
      book.errors.push_back("Invalid Explosion Rune presentation cue");
      continue;
    }
    // The trigger is dropped, not queued. Since any error in the ledger also stops preload and
    // validate, a trigger that comes too early ends the loading of the candidate as well.
    if (!book.template_ || !book.ready) {
      book.errors.push_back("Explosion Rune triggered before candidate preload; event dropped without delayed restart");
      continue;
    }
    if (!materials) {
      book.errors.push_back("Explosion Rune material assets missing");
      continue;
    }
    const render::StandardMaterial* model = (*materials)->get(book.template_->material);
    if (!model) {
      book.errors.push_back("Explosion Rune template material missing");
      continue;
    }
    const float base_alpha = model->base_color.a;
    // The explicit copy is complete before add runs, because model points into the same store that
    // is about to grow.
    auto own = (*materials)->add(render::StandardMaterial(*model));
    book.spawned.push_back(key);
    const TriggerTemplate& shapes = *book.template_;
    commands
        .spawn(RuneTriggerVisual{key, own, 0, time->elapsed_secs_f64(), 0.0f, 1.0f, base_alpha, shape},
               scene::Transform::from_translation(key.position), scene::Visibility::Inherited,
               ecs::Name{"RuneExplosionTrigger_Review"})
        .with_children([&](ecs::ChildSpawner& root) {
          // All cards share this visual's material, so one alpha write fades whichever card is
          // showing. Card 0 starts visible, so the visual does not depend on animate for its first
          // picture.
          for (std::size_t i = 0; i < 9; ++i)
            root.spawn(TriggerFrame{i}, render::Mesh3d{shapes.meshes[i]}, scene::MeshMaterial3d{own},
                       scene::Transform{}, i == 0 ? scene::Visibility::Inherited : scene::Visibility::Hidden,
                       render::NotShadowCaster{}, render::NotShadowReceiver{},
                       ecs::Name{fmt::format("RuneExplosionTrigger_Frame_{:02}", i)});
        });
    // animate records only changes of frame, so the opening frame has to be logged here.
    book.samples.push_back({key, 0, 1, 0.0f});
  }
}

void animate(ecs::Commands commands, ecs::Res<app::Time<>> time, ecs::Query<VisualRoot> visuals,
             ecs::Query<FrameCard> cards, std::optional<ecs::ResMut<RuneTriggerVisualReview>> ledger,
             std::optional<ecs::ResMut<Materials>> materials) {
  const double now = time->elapsed_secs_f64();
  for (auto v : visuals) {
    RuneTriggerVisual& visual = *v.visual;
    // The age comes from the clock, not from a running sum, and is held at zero if the clock lies
    // before the spawn time.
    const float age = static_cast<float>(std::max(now - visual.spawned_at, 0.0));
    visual.age = age;
    if (age >= kLifetime) {
      if (ledger) (*ledger)->cleaned.push_back({visual.cue, "lifetime", age});
      if (materials) (*materials)->remove(visual.material.id());
      commands.entity(v.entity).despawn();
      continue;
    }
    const std::size_t previous = visual.frame;
    // Deriving the frame from age lets a slow update skip cards: going from 0.05 s to 0.34 s moves
    // from frame 0 straight to 3 and logs one sample.
    visual.frame = frame_at(age);
    visual.opacity = envelope_opacity(visual.envelope, age);
    if (materials) {
      // The alpha is rebuilt from the stored base each time. Multiplying the current value instead
      // would compound the fade.
      if (render::StandardMaterial* m = (*materials)->get_mut(visual.material))
        m->base_color.a = visual.base_alpha * visual.opacity;
      else if (ledger)
        (*ledger)->errors.push_back("Explosion Rune instance material disappeared");
    }
    std::size_t shown = 0;
    if (v.children)
      for (Entity c : *v.children)
        if (auto card = cards.get(c)) {
          const bool on = card->frame.index == visual.frame;
          // Writes only on a difference, so cards that stay hidden are not marked as changed on
          // every update.
          card->visibility.set_if_neq(on ? scene::Visibility::Inherited : scene::Visibility::Hidden);
          shown += on;
        }
    if (visual.frame != previous && ledger) (*ledger)->samples.push_back({visual.cue, visual.frame, shown, age});
  }
}

void billboard(ecs::Query<CameraRow, ecs::With<PlayerCamera>> cameras, ecs::Query<Placement> placements,
               ecs::Query<scene::Transform&, ecs::With<RuneTriggerVisual>> roots) {
  std::optional<Entity> eye;
  for (auto c : cameras)
    if (c.camera.is_active) {
      eye = c.entity;
      break;
    }
  if (!eye) return;
  // The camera's world rotation, composed from its ancestors.
  Quat rotation(1, 0, 0, 0);
  // Local rotations are multiplied from the camera upwards, each parent on the left, so this
  // update's values are used before transform propagation has run. A node without a transform
  // leaves all roots as they are.
  for (std::optional<Entity> node = eye; node;) {
    auto at = placements.get(*node);
    if (!at || !at->transform) return;
    rotation = at->transform->rotation * rotation;
    node = at->parent ? std::optional(at->parent->parent) : std::nullopt;
  }
  // dispatch spawns the roots without a parent, so the camera's world rotation can be written as
  // their local one.
  for (auto root : roots) {
    if (root.read().rotation == rotation) continue;
    root->rotation = rotation;
  }
}

void clear_on_exit(ecs::Commands commands, ecs::Query<LiveVisual> visuals,
                   ecs::Query<Entity, ecs::With<TriggerStaging>> staging,
                   std::optional<ecs::ResMut<RuneTriggerVisualReview>> ledger,
                   std::optional<ecs::ResMut<Materials>> materials) {
  for (LiveVisual row : visuals) {
    if (ledger) (*ledger)->cleaned.push_back({row.visual.cue, "state_exit", row.visual.age});
    if (materials) (*materials)->remove(row.visual.material.id());
    commands.entity(row.entity).despawn();
  }
  for (Entity root : staging) commands.entity(root).despawn();
  // Lets preload ask again on the next entry. The template, ready and errors stay, so an accepted
  // candidate is not loaded twice.
  if (ledger) (*ledger)->requested = false;
}

}  // namespace brindlemar::client::rune_trigger_visuals
