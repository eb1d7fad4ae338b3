#pragma once
// Two kinds of interpolation.
//
// Snapshot interpolation: on Interpolated entities, a registered component is shown between the two
// received server states around the interpolation timeline, with the component's registered lerp,
// and held at the last state once the timeline passes it.
//
// Frame interpolation: an entity with FrameInterpolated<C> keeps C of the previous and the current
// fixed tick (recorded in FixedPostUpdate); in PostUpdate, before transform propagation, C is set
// between them by the fixed clock's overstep; at the start of the next frame the tick's own value
// is put back, so the fixed step and everything before PostUpdate see the simulated value.
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "engine/app/app.hpp"
#include "engine/netcode/sets.hpp"
#include "engine/netcode/timeline.hpp"
#include "engine/scene/transform.hpp"

namespace engine::netcode {

template <typename C>
using LerpFn = C (*)(const C& from, const C& to, float t);

// Received states of one component of an Interpolated entity, oldest first.
template <typename C>
struct InterpolationBuffer {
  static constexpr std::size_t kCapacity = 128;
  std::deque<std::pair<NetTick, C>> samples;

  // A state of server tick `tick`. The server sends a component only when it changes, so the
  // previous state held until the batch before this one; that is recorded too, so the value
  // does not start moving early.
  void push(NetTick tick, const C& value, std::optional<NetTick> previous_batch) {
    if (!samples.empty()) {
      const NetTick last = samples.back().first;
      if (last == tick) {
        samples.back().second = value;
        return;
      }
      if (tick_before(tick, last)) return;
      if (previous_batch && tick_before(last, *previous_batch) && tick_before(*previous_batch, tick)) {
        C held = samples.back().second;
        samples.emplace_back(*previous_batch, std::move(held));
      }
    }
    samples.emplace_back(tick, value);
    while (samples.size() > kCapacity) samples.pop_front();
  }

  // The value at (fractional) server tick `at`; the first or last state outside their span.
  // Drops the states that `at` has left behind for good.
  template <typename Lerp>
  std::optional<C> sample(double at, Lerp&& lerp) {
    if (samples.empty() || !std::isfinite(at)) return std::nullopt;
    const double whole = std::floor(at);
    const auto base = static_cast<NetTick>(static_cast<std::uint64_t>(static_cast<std::int64_t>(whole)));
    auto position = [&](NetTick t) { return whole + static_cast<double>(ticks_between(base, t)); };
    std::size_t i = 0;
    while (i + 1 < samples.size() && position(samples[i + 1].first) <= at) ++i;
    if (i > 0) samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(i));
    if (samples.size() == 1 || position(samples[0].first) >= at) return samples[0].second;
    const double from = position(samples[0].first);
    const double to = position(samples[1].first);
    const auto t = static_cast<float>((at - from) / (to - from));
    return lerp(samples[0].second, samples[1].second, t);
  }
};

// Frame interpolation of C on this entity; FrameHistory<C> comes with it.
template <typename C>
struct FrameInterpolated {};

// C at the previous and at the current fixed tick, each absent until recorded.
template <typename C>
struct FrameHistory {
  std::optional<C> previous;
  std::optional<C> current;
};

// Translation and scale linearly, rotation along the shorter arc.
scene::Transform lerp_transform(const scene::Transform& from, const scene::Transform& to, float t);

namespace detail {
template <typename C>
void write_value(ecs::Mut<C>& target, const C& value) {
  if constexpr (std::equality_comparable<C>) {
    target.set_if_neq(value);
  } else {
    target = value;
  }
}

template <typename C>
void restore_frame_values(ecs::Query<C&, const FrameHistory<C>&, ecs::With<FrameInterpolated<C>>> q) {
  for (auto [value, history] : q)
    if (history.current) write_value(value, *history.current);
}

template <typename C>
void record_frame_values(ecs::Query<const C&, FrameHistory<C>&, ecs::With<FrameInterpolated<C>>> q) {
  for (auto [value, history] : q) {
    auto& h = history.bypass_change_detection();
    h.previous = std::move(h.current);
    h.current = value;
  }
}
}  // namespace detail

// Frame interpolation of C with `lerp`; for Transform, lerp_transform.
template <typename C>
struct FrameInterpolationPlugin {
  LerpFn<C> lerp;

  void build(app::App& app) const {
    app.register_required_components<FrameInterpolated<C>, FrameHistory<C>>();
    app.configure_sets(app::PreUpdate, app::set(FrameInterpolationSystems::Restore).before(NetSet::Receive));
    app.configure_sets(app::PostUpdate, app::set(FrameInterpolationSystems::Interpolate)
                                            .before(scene::TransformSystems::Propagate));
    app.add_systems(app::PreUpdate,
                    app::system(&detail::restore_frame_values<C>).in_set(FrameInterpolationSystems::Restore));
    app.add_systems(app::FixedPostUpdate,
                    app::system(&detail::record_frame_values<C>).in_set(FrameInterpolationSystems::Record));
    app.add_systems(
        app::PostUpdate,
        app::system([lerp = lerp](ecs::Res<app::Time<app::Fixed>> fixed,
                                  ecs::Query<C&, const FrameHistory<C>&, ecs::With<FrameInterpolated<C>>> q) {
          const float t = fixed->overstep_fraction();
          for (auto [value, history] : q)
            if (history.previous && history.current)
              detail::write_value(value, lerp(*history.previous, *history.current, t));
        }).in_set(FrameInterpolationSystems::Interpolate));
  }
};

}  // namespace engine::netcode
