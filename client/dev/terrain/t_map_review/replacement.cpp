/*
 * Swaps the candidate's terrain scene in as a matching SceneRoot is added, then confirms that the
 * swap happened. replace_terrain filters on map id and source scene path and counts each swap in
 * TMapReview::replaced; verify_terrain_replacement reads that count, so it has to run after the
 * terrain root has been spawned.
 */
#include "client/dev/terrain/t_map_review/replacement.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "engine/base/fatal.hpp"

namespace brindlemar::client::t_map_review {

using namespace engine;

void replace_terrain(ecs::Trigger<ecs::OnAdd, scene::SceneRoot> added, ecs::Res<asset::AssetServer> server,
                     ecs::Res<sim::MapDef> map, ecs::ResMut<TMapReview> review, ecs::Query<TerrainRoot> roots) {
  if (map->id != review.read().map.id) return;
  auto row = roots.get(added.entity());
  if (!row) return;
  const auto path = server->path(row->root.read().scene);
  if (!path || path->to_string() != review.read().source_scene) return;
  // An instance on the root means the shipped scene was already built, so the handle must change
  // before that.
  if (row->instance) fatal_invariant("T map candidate cannot hot-swap an instantiated terrain");
  // A second root with the same source path arrives here with replaced at 1 and stops the program.
  if (review.read().replaced != 0)
    fatal_invariant(fmt::format("T map candidate saw duplicate source terrain roots (left: {}, right: 0)",
                                review.read().replaced));
  row->root->scene = server->load<scene::Scene>(review.read().terrain_scene);
  review->replaced += 1;
  spdlog::info("T map candidate: exactly one source terrain replaced by {}", review.read().terrain_scene);
}

void verify_terrain_replacement(std::optional<ecs::Res<TMapReview>> review, ecs::Res<sim::MapDef> map) {
  if (!review || (*review)->map.id != map->id) return;
  if ((*review)->replaced != 1)
    fatal_invariant(fmt::format("T map candidate grid installed without its single paired terrain scene (left: {}, right: 1)",
                                (*review)->replaced));
}

}  // namespace brindlemar::client::t_map_review
