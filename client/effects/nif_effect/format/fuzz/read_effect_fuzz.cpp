// Any text must either read as an effect file or fail with a description that says where; a file
// that reads then goes through what the library does without files: morph admission, the build's
// checks on the file and on a tinted, faded copy. A file the checks pass keeps within the limits
// the runtime relies on.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "client/effects/nif_effect/effect_build.hpp"
#include "client/effects/nif_effect/format/read_effect.hpp"
#include "client/effects/nif_effect/lifetime.hpp"
#include "client/effects/nif_effect/morph_admission.hpp"
#include "client/effects/nif_effect/tint.hpp"

namespace {

namespace nif_effect = brindlemar::client::nif_effect;
namespace format = nif_effect::format;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

void check(const format::EffectFile& file) {
  const auto checked = nif_effect::check_effect(file);
  if (!checked) {
    if (checked.error().empty()) fail("a refusal without a text", "");
    return;
  }
  for (const format::SystemDef& s : file.systems)
    if (s.max_particles > nif_effect::kMaxParticles || !std::isfinite(s.params.preroll) ||
        s.params.preroll > nif_effect::kMaxPreroll)
      fail("a system past the limits was built", std::to_string(s.max_particles));
  if (const auto lifetime = nif_effect::natural_lifetime(file); lifetime && !(*lifetime >= 0.0f))
    fail("a lifetime that is not a length", std::to_string(*lifetime));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto effect = format::parse_effect(text);
  if (!effect) {
    if (effect.error().text.find(" at line ") == std::string::npos) fail("error without a position", effect.error().text);
    return 0;
  }
  if (auto* sources = std::get_if<std::vector<format::MeshDef>>(&effect->meshes); sources && !sources->empty()) {
    const auto admitted = nif_effect::admit_source_meshes(*effect);
    if (!admitted && admitted.error().empty()) fail("a morph refusal without a text", "");
    (void)nif_effect::child_lifetime(*effect);
    sources->clear();  // the morph loader takes them out before the build
  }
  check(*effect);
  nif_effect::tint_cast(*effect, 0x2880ffu);
  nif_effect::set_alpha(*effect, 0.67f);
  check(*effect);
  return 0;
}
