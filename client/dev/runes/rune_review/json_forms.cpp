/*
 * Turns review data into JSON values for the reports. Small converters for vectors, cues and
 * effects are combined into larger records: ledger_json builds on cue_json, and trigger_record and
 * placed_rune_json on rune_effect_json, which in turn uses status_effect_json. material_record
 * also looks up assets in the world and scans texture bytes through alpha_bounds. The functions
 * keep no state between calls, and the object literals list their keys in alphabetical order.
 */
#include "client/dev/runes/rune_review/json_forms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text_fmt.hpp"
#include "engine/asset/assets.hpp"
#include "engine/base/fatal.hpp"
#include "engine/render_records/image.hpp"

namespace brindlemar::client::rune_review {

using namespace engine;
namespace json = core::json;
namespace rtv = rune_trigger_visuals;

json::Value vec_json(Vec3 v) { return json::Array{v.x, v.y, v.z}; }
json::Value quat_json(Quat q) { return json::Array{q.x, q.y, q.z, q.w}; }
json::Value rgba_json(Vec4 c) { return json::Array{c.x, c.y, c.z, c.w}; }

json::Value cue_json(const rtv::TriggerCueKey& cue) {
  // A cue without a network event id keeps the key and gets a default Value, so the set of keys is
  // the same for each cue.
  return json::Object{{"network_event_id", cue.network_event_id ? json::Value(*cue.network_event_id) : json::Value()},
                      {"position", vec_json(cue.position)},
                      {"reference_spell", cue.reference_spell}};
}

// Each list is copied in ledger order, then moved into the result so the arrays are not copied a
// second time.
json::Value ledger_json(const rtv::RuneTriggerVisualReview& ledger) {
  json::Array errors, spawned, cleaned, samples;
  for (const auto& e : ledger.errors) errors.emplace_back(e);
  for (const auto& c : ledger.spawned) spawned.push_back(cue_json(c));
  for (const auto& c : ledger.cleaned)
    cleaned.push_back(json::Object{{"age", c.age}, {"cue", cue_json(c.cue)}, {"reason", c.reason}});
  for (const auto& s : ledger.samples)
    samples.push_back(json::Object{
        {"age", s.age}, {"cue", cue_json(s.cue)}, {"frame", s.frame}, {"visible_frames", s.visible_frames}});
  return json::Object{{"cleaned", std::move(cleaned)},
                      {"errors", std::move(errors)},
                      {"ready", ledger.ready},
                      {"samples", std::move(samples)},
                      {"spawned", std::move(spawned)}};
}

// Visits the payload the variant holds and makes an object with one key, the payload type's kName.
json::Value status_effect_json(const sim::StatusEffect& effect) {
  return std::visit(
      [](const auto& payload) {
        json::Object fields;
        using P = std::decay_t<decltype(payload)>;
        // The payload type lists its own fields by calling back with name and value. A new payload
        // type therefore needs kName and fields, or the visit will not compile.
        P::fields(payload, [&](const char* name, const auto& field) { fields.set(name, json::Value(field)); });
        return json::Value(json::Object{{std::string(P::kName), json::Value(std::move(fields))}});
      },
      effect.value);
}

// No effect becomes null. Otherwise the single outer key names the alternative, so a FatigueStrike
// of 50 percent gives {"FatigueStrike": {"percent": 50}}.
json::Value rune_effect_json(const std::optional<sim::RuneEffect>& effect) {
  if (!effect) return nullptr;
  if (const auto* s = effect->get_if<sim::RuneEffect::Status>())
    return json::Object{{"Status", json::Object{{"duration", s->effect.duration}, {"effect", status_effect_json(s->effect.effect)}}}};
  if (const auto* f = effect->get_if<sim::RuneEffect::FatigueStrike>())
    return json::Object{{"FatigueStrike", json::Object{{"percent", f->percent}}}};
  // Halt is taken as the only alternative left and is dereferenced without a test, so a new
  // alternative must be handled above this line.
  const auto* h = effect->get_if<sim::RuneEffect::Halt>();
  return json::Object{{"Halt", json::Object{{"speed", h->speed}}}};
}

json::Value placed_rune_json(const sim::PlacedRune& rune) {
  return json::Object{{"damage", rune.damage},
                      {"effect", rune_effect_json(rune.effect)},
                      {"element", rune.element},
                      {"owner", entity_json(rune.owner)},
                      {"reference_spell", rune.reference_spell ? json::Value(*rune.reference_spell) : json::Value()},
                      {"spell", rune.spell}};
}

// Entries are written whatever their remaining time, including those at or below zero that
// expected_outcome skips.
json::Value effects_json(const sim::StatusEffects& effects) {
  json::Array out;
  for (const sim::ActiveEffect& a : effects.active)
    out.push_back(json::Object{{"effect", status_effect_json(a.effect)}, {"remaining", a.remaining}});
  return out;
}

// The record renames two message fields: spell becomes "spell_slot" and target becomes "victim".
// observe passes the fixed clock's elapsed seconds as tick_seconds.
json::Value trigger_record(const sim::RuneTriggered& t, double tick_seconds) {
  return json::Object{{"effect", rune_effect_json(t.effect)},
                      {"owner", entity_json(t.owner)},
                      {"position", vec_json(t.position)},
                      {"reference_spell", t.reference_spell ? json::Value(*t.reference_spell) : json::Value()},
                      {"rune", entity_json(t.rune)},
                      {"spell_slot", t.spell},
                      {"tick_seconds", tick_seconds},
                      {"victim", entity_json(t.target)}};
}

std::pair<std::uint8_t, std::uint8_t> alpha_bounds(std::span<const std::uint8_t> bytes) {
  std::uint8_t lo = 255, hi = 0;
  // Rounds down to whole groups of four. Ten bytes give 8, so bytes 3 and 7 are read and the last
  // two are ignored.
  const std::size_t whole = bytes.size() / 4 * 4;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: colour bytes are forced to 255 for the minimum and to 0 for the maximum,
  // so only the alphas count.
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF), alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  // All bits set is 255 in each byte, the starting point for a minimum, and zero is the one for a
  // maximum.
  __m128i vlo = _mm_set1_epi8(-1), vhi = _mm_setzero_si128();
  for (; i + 16 <= whole; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    // The comparison must be unsigned; as signed bytes an alpha of 200 would sort below one of 10.
    vlo = _mm_min_epu8(vlo, _mm_or_si128(v, colour));
    vhi = _mm_max_epu8(vhi, _mm_and_si128(v, alpha));
  }
  // _mm_store_si128 requires a 16-byte aligned destination.
  alignas(16) std::uint8_t lows[16], highs[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lows), vlo);
  _mm_store_si128(reinterpret_cast<__m128i*>(highs), vhi);
  // The alphas sit in bytes 3, 7, 11 and 15 of each register, so these four lanes reduce to one
  // pair.
  if (i > 0)
    for (int k = 3; k < 16; k += 4) {
      lo = std::min(lo, lows[k]);
      hi = std::max(hi, highs[k]);
    }
#endif
  // Handles what the vector loop left, or everything without SSE2. For 40 bytes the vector loop
  // stops at i = 32, and this one reads bytes 35 and 39. i is a multiple of four here, so adding 3
  // lands on an alpha.
  for (i += 3; i < whole; i += 4) {
    lo = std::min(lo, bytes[i]);
    hi = std::max(hi, bytes[i]);
  }
  return {lo, hi};
}

// A missing material store is fatal, while a handle that is not in the store gives nullopt. A
// missing texture is neither: the record is still written, with size and bounds left at their
// default Value.
std::optional<json::Object> material_record(const ecs::World& world,
                                            const asset::Handle<render::StandardMaterial>& handle,
                                            ShortImage short_image) {
  const auto* store = world.resource_ptr<asset::Assets<render::StandardMaterial>>();
  if (!store) fatal_invariant("Assets<StandardMaterial>");
  const render::StandardMaterial* m = store->get(handle);
  if (!m) return std::nullopt;
  const render::Image* image = nullptr;
  if (m->base_color_texture.id().valid())
    if (const auto* images = world.resource_ptr<asset::Assets<render::Image>>()) image = images->get(m->base_color_texture);
  json::Value size, bounds;
  if (image) {
    size = json::Array{image->width, image->height};
    // An image without pixel data still reports its size, but no bounds.
    if (!image->data.empty()) {
      // With three bytes of data, Zero reports [0, 0], while Unscanned goes through alpha_bounds
      // and reports [255, 0].
      if (image->data.size() < 4 && short_image == ShortImage::Zero) {
        bounds = json::Array{0, 0};
      } else {
        const auto [lo, hi] = alpha_bounds(image->data);
        bounds = json::Array{lo, hi};
      }
    }
  }
  return json::Object{{"alpha_mode", m->alpha_mode.text()},
                      {"base_color_srgba", rgba_json(m->base_color.to_srgba())},
                      {"emissive", rgba_json(m->emissive.to_linear())},
                      {"texture_alpha_bounds", std::move(bounds)},
                      {"texture_size", std::move(size)},
                      {"unlit", m->unlit}};
}

}  // namespace brindlemar::client::rune_review

#include "client/audio/rune_sounds.hpp"

namespace brindlemar::client::rune_review {

namespace {
core::json::Value receipt_json(const audio::RuneSoundReceipt& r) {
  return core::json::Object{
      {"clip", r.clip},
      {"network_event_id", r.network_event_id ? core::json::Value(*r.network_event_id) : core::json::Value()},
      {"position", core::json::Array{r.position[0], r.position[1], r.position[2]}},
      {"reference_spell", r.reference_spell},
      {"resolved_path", r.resolved_path},
      {"volume", r.volume}};
}
}  // namespace

// Queued and started receipts share one form and keep their order, so a reader can match them by
// event id and clip.
core::json::Value audio_json(const audio::RuneAudioReview& audio) {
  core::json::Array queued, started;
  for (const auto& r : audio.queued) queued.push_back(receipt_json(r));
  for (const auto& r : audio.started) started.push_back(receipt_json(r));
  return core::json::Object{{"queued", std::move(queued)}, {"started", std::move(started)}};
}

}  // namespace brindlemar::client::rune_review
