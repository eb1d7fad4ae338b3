/*
 * Picks the allies that get a health bar for a living local healer, then brings the bar nodes into
 * line with that choice. Checks on the healer, match, pause, camera and layout come first; when
 * one fails, the display list stays empty but the node update still runs, and that is what hides
 * existing bars. Otherwise candidates go nearest first through state, avatar, range, sight,
 * projection and placement checks, and an accepted bar becomes an obstacle for those behind it.
 * The scratch vectors outlive a run, so they are cleared before being filled.
 */
#include "client/hud/healer_sight/sight.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/hud/healer_sight/bar_layout.hpp"
#include "client/hud/healer_sight/bar_tree.hpp"
#include "client/hud/healer_sight/buffs.hpp"
#include "client/hud/healer_sight/sight_line.hpp"
#include "core/num.hpp"

namespace brindlemar::client::healer_sight {

using namespace engine;
namespace eui = engine::ui;

namespace {

constexpr float kAnchorHeight = 1.35f;
// A scale of (1, 0, 1) gives determinant 0 and is refused, while a uniform scale of 0.01 gives
// 1e-6 and passes.
constexpr float kSmallestDeterminant = 1e-8f;
constexpr float kObstacleAlpha = 0.1f;
constexpr float kBarSpacing = 3.0f;

bool finite(float v) { return std::isfinite(v); }
bool finite(Vec3 v) { return finite(v.x) && finite(v.y) && finite(v.z); }
bool finite(const Mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!finite(m[c][r])) return false;
  return true;
}
// The finite test covers the translation too, which the determinant of the 3x3 part would not see.
bool usable(const Mat4& m) { return finite(m) && std::fabs(glm::determinant(Mat3(m))) >= kSmallestDeterminant; }
bool positive(float v) { return finite(v) && v > 0.0f; }

// Stores this frame's layout context; false when it moved since the last frame, so the interface's
// boxes are a frame behind and no bar may be placed against them.
bool layout_settled(LayoutEpoch& epoch, const std::optional<SightCamera>& camera, float scale) {
  if (camera && camera->camera.viewport) {
    const render::Viewport& v = *camera->camera.viewport;
    const float f = camera->camera.computed.target_scale_factor;
    const Vec2 min = Vec2(v.physical_position) / f;
    const Vec2 max = Vec2(v.physical_position + v.physical_size) / f;
    const LayoutEpoch now{camera->entity, Rect{min.x, min.y, max.x, max.y}, scale};
    if (epoch == now) return true;
    epoch = now;
    return false;
  }
  // With no explicit viewport there is nothing to track. The first such frame after a tracked one
  // clears the epoch and reports a move; later ones report settled.
  if (!epoch.camera) return true;
  epoch = LayoutEpoch{std::nullopt, std::nullopt, scale};
  return false;
}

// The first explicit visibility up the parents decides; a chain of inherited ones is shown.
bool shown(AvatarShown& avatars, ecs::Entity e) {
  // Ends at the first explicit value, at a root, or at an entity the query does not match, which
  // counts as hidden. An Inherited mesh under a Visible ally is shown even when the ally's own
  // parent is Hidden.
  for (;;) {
    const auto row = avatars.lineage.get(e);
    if (!row) return false;
    if (row->visibility && *row->visibility != scene::Visibility::Inherited)
      return *row->visibility == scene::Visibility::Visible;
    if (!row->parent) return true;
    e = row->parent->parent;
  }
}

// Either form is enough: a scene instance the spawner reports ready, or a mesh present in the
// asset store. An absent spawner or store just fails its own test.
bool loaded(AvatarShown& avatars, ecs::Entity e) {
  const auto row = avatars.loaded.get(e);
  if (!row) return false;
  if (row->instance && avatars.spawner && (*avatars.spawner)->instance_is_ready(row->instance->id)) return true;
  return row->mesh && avatars.meshes && (*avatars.meshes)->contains(row->mesh->handle.id());
}

// One direct child must pass both tests; a hidden loaded child and a shown unloaded one do not add
// up. The ally's own visibility counts too, since shown() climbs through it.
bool avatar_ready(AvatarShown& avatars, const ecs::Children* children) {
  if (!children) return false;
  return std::any_of(children->begin(), children->end(),
                     [&](ecs::Entity child) { return shown(avatars, child) && loaded(avatars, child); });
}

// The node's screen box, carried into the viewport's interface pixels.
Rect obstacle_box(const Obstacle& o, Vec2 origin) {
  const Vec2 half = o.computed.size * 0.5f;
  const eui::Affine2& a = o.transform.affine;
  // The bounds start inverted, so the first corner sets both. All four corners are needed because
  // the affine may rotate the box.
  Vec2 lo(std::numeric_limits<float>::infinity()), hi(-std::numeric_limits<float>::infinity());
  for (Vec2 corner : {Vec2(-half.x, -half.y), Vec2(half.x, -half.y), Vec2(-half.x, half.y), Vec2(half.x, half.y)}) {
    const Vec2 p = a.apply(corner);
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  // With an inverse scale of 0.5 and an origin of 10, a corner at 200 physical pixels lands at 90.
  const float to_logical = o.computed.inverse_scale_factor;
  return Rect{lo.x * to_logical - origin.x, lo.y * to_logical - origin.y, hi.x * to_logical - origin.x,
              hi.y * to_logical - origin.y};
}

const Display* entry_of(const std::vector<Display>& display, ecs::Entity ally) {
  for (const Display& d : display)
    if (d.ally == ally) return &d;
  return nullptr;
}

bool shows_row(const BuffValues& buffs, BadgeRow row) {
  for (std::size_t k = 0; k < kBadgeKinds; ++k)
    if (kBadges[k].row == row && buffs[k] > 0.0f) return true;
  return false;
}

// Compares through read() first, so a node that already has the wanted value is not opened for
// writing.
void set_display(ecs::Mut<eui::Node>& node, bool visible) {
  const eui::Display want = visible ? eui::Display::Flex : eui::Display::None;
  if (node.read().display != want) node->display = want;
}

void set_length(ecs::Mut<eui::Node>& node, eui::Val eui::Node::*field, eui::Val value) {
  if (node.read().*field != value) (*node).*field = value;
}

}  // namespace

void update_sight(ecs::Commands commands, SightContext context, ecs::Query<Viewer, ecs::With<LocalPlayer>> viewer,
                  ecs::Query<SightCamera, ecs::With<PlayerCamera>> cameras, Allies allies, AvatarShown avatars,
                  ecs::Query<const sim::Health&, ecs::With<sim::ConjuredWall>> walls,
                  ecs::Query<Obstacle, ecs::Without<BarPart>> obstacles, Bars bars, ecs::ResMut<LayoutEpoch> epoch,
                  ecs::Local<SightScratch> scratch) {
  SightScratch& s = *scratch;
  // Cleared ahead of the checks, so a failed one leaves it empty and the loops at the end hide the
  // bars.
  s.display.clear();

  std::optional<sim::Team> team;
  if (const auto v = viewer.single(); v && v->class_kind == sim::ClassKind::Healer && !v->respawning &&
                                      positive(v->health.current) && positive(v->health.max))
    team = v->team;

  const std::optional<SightCamera> camera = cameras.single();
  const float scale = context.scale ? (*context.scale)->value : 1.0f;
  // Works on a copy and writes it back only on a difference, so the resource is not touched on
  // settled frames. The call runs even while bars are off, which keeps the epoch current for when
  // they return.
  LayoutEpoch next = *epoch;
  const bool settled = layout_settled(next, camera, scale);
  if (next != *epoch) *epoch = next;

  const bool paused = context.paused && (*context.paused)->value;
  const sim::TileGrid* grid = context.map->grid ? &*context.map->grid : nullptr;
  const bool on = team && settled && !paused && !context.match->ended() && camera && camera->camera.is_active &&
                  camera->world && finite(camera->world->matrix) && positive(scale);

  // Checks that depend on the camera alone are made once for every ally.
  std::optional<ViewportSpace> viewport;
  if (on && grid && usable(camera->world->matrix)) {
    if (const auto rect = camera->camera.logical_viewport_rect()) {
      const ViewportSpace space{rect->first, rect->second, scale};
      const Vec2 size = rect->second - rect->first;
      if (finite(rect->first.x) && finite(rect->first.y) && finite(rect->second.x) && finite(rect->second.y) &&
          std::min(size.x, size.y) > 0.0f)
        viewport = space;
    }
  }

  // Display rects are measured from the viewport's corner, node positions from the interface's. A
  // corner at (100, 50) with scale 2 gives (50, 25), subtracted from obstacles here and added back
  // when nodes are placed.
  const Vec2 origin = viewport ? viewport->min / scale : Vec2(0.0f);
  if (viewport) {
    s.obstacles.clear();
    for (const Obstacle o : obstacles) {
      // Written as a negated comparison so that a NaN alpha is skipped as well; the size tests
      // below do the same.
      if (!o.visibility.visible || !(o.background.color.a >= kObstacleAlpha)) continue;
      if (!(o.computed.size.x > 0.0f) || !(o.computed.size.y > 0.0f)) continue;
      s.obstacles.push_back(obstacle_box(o, origin));
    }

    s.standing_walls.clear();
    for (const sim::WallShape& shape : context.walls->shapes) {
      const auto health = walls.get(shape.entity);
      // A shape whose entity has no health, or whose health is zero or NaN, does not block sight.
      if (health && positive(health->current)) s.standing_walls.push_back(shape);
    }

    const Vec3 eye = camera->world->translation();
    s.candidates.clear();
    for (const Ally a : allies) {
      // The loop over candidates dereferences the transform without a check and relies on this
      // line.
      if (!a.world) continue;
      const Vec3 d = a.world->translation() - eye;
      // The squared distance is enough for ordering. An integer key keeps the comparison a strict
      // order even if a distance is NaN, which comparing floats would not.
      s.candidates.push_back({core::total_order_key(glm::dot(d, d)), a.entity});
    }
    // Equal distances fall back to the entity, so which of two overlapping bars wins does not
    // depend on query order.
    std::stable_sort(s.candidates.begin(), s.candidates.end(), [](const auto& x, const auto& y) {
      return x.distance_key != y.distance_key ? x.distance_key < y.distance_key : x.entity < y.entity;
    });

    for (const SightScratch::Candidate& c : s.candidates) {
      const auto a = allies.get(c.entity);
      if (a->team != *team || a->respawning) continue;
      if (!usable(a->world->matrix)) continue;
      // The maximum includes effects: 100 health with a capacity buff of 50 gives 150.
      const float maximum = a->health.maximum(a->effects);
      if (!positive(a->health.current) || !positive(maximum)) continue;
      if (!avatar_ready(avatars, a->children)) continue;
      const Vec3 at = a->world->translation();
      if (!finite(at) || !finite(eye) || !(glm::distance(at, eye) <= kSightRange)) continue;
      if (!ally_in_sight(*grid, s.standing_walls, eye, at)) continue;
      const auto projected =
          camera->camera.world_to_viewport_with_depth(*camera->world, at + Vec3(0.0f, kAnchorHeight, 0.0f));
      if (!projected || !finite(projected->x) || !finite(projected->y) || !positive(projected->z)) continue;
      const BuffValues buffs = buff_values(a->effects);
      const auto rect = place_bar(Vec2(*projected), *viewport, bar_size(buffs));
      if (!rect) continue;
      if (std::any_of(s.obstacles.begin(), s.obstacles.end(), [&](const Rect& o) { return overlaps(*rect, o); }))
        continue;
      // Growing the accepted bar leaves a gap of 3 pixels to the next: a bar ending at 96 blocks
      // up to 99, and one starting at 99 passes.
      s.obstacles.push_back(grown(*rect, kBarSpacing));
      // Only the fill is capped; the text keeps the real numbers, such as 120/100.
      const float ratio = a->health.current / maximum;
      s.display.push_back(Display{c.entity, *rect, ratio > 1.0f ? 1.0f : ratio,
                                  fmt::format("HP {:.0f}/{:.0f}", a->health.current, maximum), buffs});
    }
  }

  // The bars that exist follow the display; the others hide or go with their ally.
  std::vector<ecs::Entity>& with_bar = s.with_bar;
  with_bar.clear();
  for (BarRoot root : bars.roots) {
    const ecs::Entity ally = root.bar.ally;
    if (const Display* d = entry_of(s.display, ally)) {
      set_length(root.node, &eui::Node::left, eui::px(d->rect.left + origin.x));
      set_length(root.node, &eui::Node::top, eui::px(d->rect.top + origin.y));
      set_length(root.node, &eui::Node::width, eui::px(d->rect.width()));
      set_length(root.node, &eui::Node::height, eui::px(d->rect.height()));
      // Inherited rather than Visible, so a hidden parent would still hide the bar.
      root.visibility.set_if_neq(scene::Visibility::Inherited);
      with_bar.push_back(ally);
    } else if (allies.contains(ally)) {
      // The ally still exists, so its nodes are kept for when it comes back into view.
      root.visibility.set_if_neq(scene::Visibility::Hidden);
    } else {
      commands.entity(root.entity).despawn();
    }
  }
  for (BarFill fill : bars.fills)
    if (const Display* d = entry_of(s.display, fill.owner.ally))
      set_length(fill.node, &eui::Node::width, eui::percent(d->ratio * 100.0f));
  for (BarText text : bars.texts)
    if (const Display* d = entry_of(s.display, text.owner.ally); d && text.text.read().value != d->health_text)
      text.text->value = d->health_text;
  for (BarBadge b : bars.badges) {
    // A node without a BuffBadge has a BuffRow, by the query's Or filter, so the other branch may
    // dereference it.
    if (b.badge) {
      if (const Display* d = entry_of(s.display, b.badge->ally)) set_display(b.node, d->buffs[b.badge->kind] > 0.0f);
    } else if (const Display* d = entry_of(s.display, b.row->ally)) {
      set_display(b.node, shows_row(d->buffs, b.row->row));
    }
  }
  // Allies accepted for the first time have no root yet. Their nodes come from commands, so the
  // loops above do not see them in this run and spawn_bar receives the whole entry.
  for (const Display& d : s.display)
    if (std::find(with_bar.begin(), with_bar.end(), d.ally) == with_bar.end()) spawn_bar(commands, d, origin);
}

}  // namespace brindlemar::client::healer_sight
