#pragma once
// Whether the environment is the exact isolated healer matrix run that may carry a support look
// profile: every BRINDLEMAR variable on a short allow-list with its required value.
#include "client/base/env.hpp"
#include "client/dev/spell_lab/config.hpp"

namespace brindlemar::client::spell_lab {

bool support_matrix_review_context(const SpellLabConfig& config, const Env& env);

}  // namespace brindlemar::client::spell_lab
