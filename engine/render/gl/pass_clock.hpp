#pragma once
// Charges each pass of a frame its CPU time (every thread of the process: the software rasteriser's
// workers are ours) and its wall time, when RenderProfile asks for it. Profiling waits for each pass
// to finish before the next one is issued, which takes away the overlap a driver would give them, so
// it is for benchmarks only; with profiling off a lap costs nothing.
#include <epoxy/gl.h>
#include <time.h>

#include <chrono>

#include "engine/render/plugin.hpp"

namespace engine::render::gl {

class PassClock {
 public:
  explicit PassClock(RenderProfile* profile) : profile_(profile && profile->enabled ? profile : nullptr) {
    if (profile_) read(cpu_, wall_);
  }

  // Ends the pass that ran since the last lap (or since the clock started).
  void lap(RenderProfile::Pass pass) {
    if (!profile_) return;
    glFinish();
    double cpu = 0.0, wall = 0.0;
    read(cpu, wall);
    const auto i = static_cast<std::size_t>(pass);
    profile_->cpu_ms[i] += cpu - cpu_;
    profile_->wall_ms[i] += wall - wall_;
    cpu_ = cpu;
    wall_ = wall;
  }

  // Where the opaque surfaces' statistics go, when the profile asks for them; else null.
  RenderProfile::Statistics* statistics() const {
    return profile_ && profile_->count_statistics ? &profile_->statistics : nullptr;
  }

  // Counts the frame once its last pass has lapped.
  void end_frame() {
    if (profile_) ++profile_->frames;
  }

 private:
  static void read(double& cpu_ms, double& wall_ms) {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    cpu_ms = static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
    wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  RenderProfile* profile_;
  double cpu_ = 0.0, wall_ = 0.0;
};

}  // namespace engine::render::gl
