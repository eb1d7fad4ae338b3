// The review's switch-on checks and its start-up system. Every refusal ends the process with its
// text; once the folder exists, a later refusal leaves it behind empty.
#include "client/dev/effects/nif_morph_review/setup.hpp"

#include <fmt/format.h>

#include <array>
#include <fstream>
#include <sstream>

#include "client/dev/effects/nif_morph_review/camera.hpp"
#include "client/base/process_paths.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/evidence/input_digest.hpp"
#include "client/dev/spell_lab/stop.hpp"
#include "client/base/start_mode.hpp"
#include "engine/app/time.hpp"

namespace brindlemar::client::nif_morph_review {

namespace json = core::json;

namespace {

// Each drives the lab scene or writes its own evidence.
constexpr std::array<core::Knob, 4> kIncompatible = {core::Knob::LabMotionShotDir, core::Knob::LabNamedShotDir,
                                                     core::Knob::LabTerminalLifecycle, core::Knob::LabLifecycle};

// The quotes keep a variable set to an empty string, shown as "", apart from one that is not set
// at all, shown as unset.
std::string shown(std::optional<std::string_view> value) {
  return value ? fmt::format("\"{}\"", *value) : std::string("unset");
}

// A mode variable: absent or not valid text gives the default; any other value must be one of two.
std::optional<std::string_view> mode(const Env& env, core::Knob knob, std::string_view fallback,
                                     std::string_view a, std::string_view b) {
  // An empty result here means "use the default", while the empty result at the end means
  // "refuse", so callers test only for the second.
  const auto value = env.text(knob);
  if (!value) return fallback;
  if (*value == a || *value == b) return value;
  return std::nullopt;
}

}  // namespace

// Runs the checks in a fixed order and returns at the first that fails, so the text names one
// problem even when several exist. It only reads its arguments; the folder is created later by
// setup(), which means a refusal from here leaves nothing on disk.
std::variant<Choice, std::string> choose(const Env& env, bool timed_exit, const SpellLabConfig* lab) {
  if (!env.switch_on(kSwitchVar))
    return fmt::format("equality assertion failed: {} is {}, expected \"1\"", core::knob_name(kSwitchVar),
                       shown(env.raw(kSwitchVar)));
  for (const auto knob : kIncompatible)
    if (env.is_set(knob)) return fmt::format("incompatible review: {}", core::knob_name(knob));
  // setup() passes true when an AutoExitAfter resource exists, whatever its value.
  if (timed_exit) return std::string("morph review owns bounded exit");
  // Unset and unreadable get separate texts, because env.text() alone gives no value for either.
  if (!env.is_set(core::Knob::LabSpell)) return std::string("named morph spell: BRINDLEMAR_LAB_SPELL is not set");
  const auto spell = env.text(core::Knob::LabSpell);
  if (!spell) return std::string("named morph spell: BRINDLEMAR_LAB_SPELL is not valid text");
  // The match is on the exact id, so "whirlwind_i" finds the Wizard row and "whirlwind" finds
  // none.
  const auto row = spec(*spell);
  if (!row) return std::string("representative morph spell");
  // This check has to stay ahead of the next one, which dereferences the pointer.
  if (!lab) return std::string("ordinary focused projectile lab required: the spell lab configuration is missing");
  // The lab must already be set up for the spell's own class: "smite" is a Healer row, so a Wizard
  // lab is refused. Projectile tracking has to be on and the lifecycle, wall and protection modes
  // off.
  if (lab->class_kind != row->class_kind || !lab->track_projectile || lab->lifecycle || lab->wall || lab->protection)
    return std::string("ordinary focused projectile lab required");
  // With the variable unset this yields "expiry", which makes Choice::interrupt false; only the
  // exact word "interrupted" makes it true.
  const auto stop = mode(env, kStopVar, "expiry", "expiry", "interrupted");
  if (!stop) return std::string("morph stop must be expiry or interrupted");
  const auto view = mode(env, kViewVar, "chase", "chase", "oblique");
  if (!view) return std::string("morph view must be chase or oblique");
  const auto target = mode(env, kTargetVar, "shown", "shown", "hidden");
  if (!target) return std::string("morph target must be shown or hidden");
  // An unset folder becomes an empty string, which has no leading slash, so it is refused by the
  // same test as a relative path.
  const std::string dir(env.raw(kShotDirVar).value_or(""));
  if (!dir.starts_with('/')) return std::string("assertion failed: directory.is_absolute()");
  // Copies the views into owned strings, so the choice does not depend on the environment object
  // or on the views read from it.
  return Choice{.spell = std::string(*spell),
                .view = std::string(*view),
                .interrupt = *stop == "interrupted",
                .target_hidden = *target == "hidden",
                .shot_dir = dir};
}

std::string hash(const std::filesystem::path& path) { return review::input_digest(path, "nif-morph-review"); }

// setup() uses each entry both as the key in "pins" and as the path it opens. The names written
// out here are relative, so the process must run from the directory that holds client/ and
// assets/.
std::vector<std::string> pinned_sources() {
  std::vector<std::string> out;
  for (const char* module : {"client/effects/nif_morph", "client/effects/nif_effect", "client/dev/effects/nif_morph_review"})
    for (auto& file : review::module_sources(module)) out.push_back(std::move(file));
  // The entry point's module: the command line, start-up and the app assembly.
  for (const char* file : {"client/app/assembly.cpp", "client/app/assembly.hpp", "client/main.cpp", "client/base/options.cpp",
                           "client/base/options.hpp", "client/app/startup.cpp", "client/app/startup.hpp"})
    out.emplace_back(file);
  for (const char* module : {"client/dev/spell_lab", "client/effects/vfx"})
    for (auto& file : review::module_sources(module)) out.push_back(std::move(file));
  out.emplace_back("assets/data/content.ron");
  out.emplace_back("deps.lock");
  return out;
}

// Lists one path per mesh, in mesh order, and gives up at the first mesh that does not fit. An
// empty mesh array is accepted and yields an empty list; two meshes that share a texture yield its
// path twice.
std::variant<std::vector<std::string>, std::string> texture_inputs(const json::Value& effect,
                                                                   const std::filesystem::path& candidate) {
  const auto* meshes_value = effect.find("meshes");
  const auto* meshes = meshes_value ? meshes_value->as_array() : nullptr;
  if (!meshes) return std::string("source meshes");
  std::vector<std::string> out;
  for (const auto& mesh : *meshes) {
    // A mesh that is not an object counts as having no texture and ends in the "source texture"
    // refusal.
    const auto* texture_value = mesh.as_object() ? mesh.find("texture") : nullptr;
    const auto* texture = texture_value ? texture_value->as_string() : nullptr;
    if (!texture) return std::string("source texture");
    const std::filesystem::path name(*texture);
    // Counts path parts, and a plain file name has exactly one. "tex/a.png" has two, "/a.png" also
    // has two because the root counts, and an empty name has none; all three are refused.
    const auto components = static_cast<std::size_t>(std::distance(name.begin(), name.end()));
    if (components != 1)
      return fmt::format("equality assertion failed: texture \"{}\" has {} path components, expected 1", *texture,
                         components);
    // Textures are looked up beside the effect file: "a.png" for
    // assets/effects/candidates/wndring.json becomes assets/effects/candidates/a.png.
    out.push_back((candidate.parent_path() / name).generic_string());
  }
  return out;
}

// Builds the description of the run from three sources: values copied from the effect file, values
// handed in by setup(), and constants that are the same for every run.
json::Value provenance(const json::Value& effect, std::string_view candidate, std::string binary,
                       std::string binary_sha256, json::Object pins, std::string_view view, bool target_hidden) {
  // A key the effect lacks is written as null, so the record has the same keys for every spell.
  const auto copy = [&](std::string_view key) {
    const auto* v = effect.find(key);
    return v ? *v : json::Value(nullptr);
  };
  json::Array shapes;
  if (const auto* meshes = effect.find("meshes"); meshes && meshes->as_array())
    for (const auto& mesh : *meshes->as_array()) {
      // A mesh without a shape adds null, which keeps position i in the list matched to mesh i.
      // setup() has already passed the effect through texture_inputs(), so each mesh is an object
      // by now.
      const auto* shape = mesh.find("shape");
      shapes.push_back(shape ? *shape : json::Value(nullptr));
    }
  return json::Object{
      {"binary", std::move(binary)},
      {"binary_sha256", std::move(binary_sha256)},
      {"camera_config", camera_config()},
      {"camera_policy", view},
      {"candidate", candidate},
      {"candidate_source", copy("source")},
      {"cast_id_scope", "single observed local lab cast; no network cast identifier"},
      {"duration", copy("duration")},
      {"effect_injection", false},
      {"full_original_child_placement_match", false},
      {"morph_review", true},
      {"pins", std::move(pins)},
      {"placement_limits",
       "Original cached integer-Z, ceiling clamp, independently retained heading and legacy source-launch mapping "
       "remain excluded."},
      {"placement_policy", "continuous_sim_base"},
      {"source_match", false},
      {"source_shape_ids", std::move(shapes)},
      {"target_visual", target_hidden ? "hidden_review_only" : "capsule_stand_in"},
      {"visual_acceptance", false},
  };
}

// Goes from the cheap checks to the folder, then the effect file, the digests and the clock, and
// inserts the resource last. Review therefore exists only when every step succeeded. The code
// depends on spell_lab::stop() not returning, since the lines after each refusal use the value
// that was just found missing.
void setup(engine::ecs::World& world) {
  const Env env = Env::process();
  auto chosen = choose(env, world.contains_resource<AutoExitAfter>(), world.resource_ptr<SpellLabConfig>());
  if (auto* refused = std::get_if<std::string>(&chosen)) spell_lab::stop(*refused);
  Choice choice = std::get<Choice>(std::move(chosen));
  if (auto error = review::make_fresh_dir(choice.shot_dir))
    spell_lab::stop(fmt::format("fresh native evidence directory: {}", *error));

  // choose() has already found this spell's row, so the lookup can be dereferenced unchecked.
  // "turbulence" gives assets/effects/candidates/fx082_wndspls2.json.
  const std::string candidate = fmt::format("assets/effects/{}", spec(choice.spell)->effect);
  std::ifstream in(candidate, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The stream is in a failed state here when the file could not be opened. An empty file passes
  // and reaches the parser as empty text.
  if (!in) spell_lab::stop(fmt::format("nif-morph-review: cannot read {}", candidate));
  auto parsed = json::read(text.str());
  if (!parsed) spell_lab::stop(fmt::format("nif-morph-review: {}: {}", candidate, parsed.error.text()));
  // A reference into parsed, which must stay alive until provenance() has copied what it needs.
  const json::Value& effect = *parsed.value;

  // Sources are digested first, then the effect file, then its textures. hash() ends the process
  // on a file it cannot read, so a finished set has a digest for every listed input.
  json::Object pins;
  for (const auto& input : pinned_sources()) pins.set(input, hash(input));
  pins.set(candidate, hash(candidate));
  auto textures = texture_inputs(effect, candidate);
  if (auto* refused = std::get_if<std::string>(&textures)) spell_lab::stop(*refused);
  for (const auto& texture : std::get<std::vector<std::string>>(textures)) pins.set(texture, hash(texture));

  const auto exe = ProcessPaths::current().exe;
  if (!exe) spell_lab::stop("nif-morph-review: the running executable's path is unknown");
  const auto* real = world.resource_ptr<engine::app::Time<engine::app::Real>>();
  if (!real) spell_lab::stop("nif-morph-review: the real-time clock is missing");

  // The fields not named here keep their defaults, so cursors and counters start at zero. The
  // capture ages are fixed now from the spell: "whirlwind_i" gets 0, 28/60, 58/60 and 100/60
  // seconds.
  Review review{.shot_dir = choice.shot_dir,
                .spell = choice.spell,
                .view = choice.view,
                .interrupt = choice.interrupt,
                .target_hidden = choice.target_hidden,
                .source_ages = source_ages(choice.spell)};
  review.started_real = real->elapsed_secs_f64();
  // The digest covers the running executable itself, next to those of the sources. pins is moved
  // from here and must not be used afterwards.
  review.provenance = provenance(effect, candidate, exe->string(), hash(*exe), std::move(pins), choice.view,
                                 choice.target_hidden);
  world.insert_resource(std::move(review));
}

}  // namespace brindlemar::client::nif_morph_review
