#pragma once
// Switch-on at assembly: with BRINDLEMAR_NIF_PARTICLE_SHOT_DIR set, the tick inputs the snapshot
// copies, the start-up check and the per-frame observation; otherwise nothing.
#include "engine/app/app.hpp"

namespace brindlemar::client::nif_particle_review {

void configure(engine::app::App& app);

}  // namespace brindlemar::client::nif_particle_review
