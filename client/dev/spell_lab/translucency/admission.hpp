#pragma once
// The translucency-next request, checked before anything is spawned: mode, the isolated lab it
// needs, a fresh absolute directory, the review's spells in the content and the launch options.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/base/env.hpp"
#include "client/base/options.hpp"
#include "client/dev/spell_lab/admission.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/dev/spell_lab/translucency/review.hpp"
#include "data/content.hpp"

namespace brindlemar::client::spell_lab::translucency {

struct Request {
  Mode mode = Mode::Crowd;
  std::filesystem::path dir;
  std::vector<std::uint8_t> slots;          // in the review's spell order
  std::vector<const data::SpellDef*> spells;  // the same order; owned by the content
  std::vector<ChildSpec> child_specs;       // Children only
};

// The request, or the refusal text (an abort with the "translucency-next: " prefix). Called only when
// the mode variable is set.
std::variant<Request, std::string> admit(const SpellLabConfig& config, const Env& env, const AdmissionFacts& facts,
                                         const data::GameContent& content, const Args* args);

}  // namespace brindlemar::client::spell_lab::translucency
