#pragma once
// Switch-on at assembly: with BRINDLEMAR_NIF_MORPH_SHOT_DIR set, the start-up check, the review
// camera, the target hiding and the per-frame observation; otherwise nothing.
#include "engine/app/app.hpp"

namespace brindlemar::client::nif_morph_review {

void configure(engine::app::App& app);

}  // namespace brindlemar::client::nif_morph_review
