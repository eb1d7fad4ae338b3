// The floor's three textures proven to be the reviewed originals, and their clones bound in place.
#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "client/match/map_mips.hpp"
#include "client/match/arena/scene_tint.hpp"
#include "client/dev/terrain/t_floor53_mip_review/review.hpp"
#include "core/hash.hpp"

namespace brindlemar::client::t_floor53_mip_review {

using namespace engine;
using render::Image;
using render::SamplerDescriptor;
using render::TextureFormat;
namespace json = core::json;

namespace {

// Copies the floor material's three textures, checks the copies, and binds clones of them to the
// one floor primitive of a scene that has become ready. prepare_scene picks the scene and the
// primitive, then hands the material to build_clones, which runs image_slots and check_source
// before it makes a clone and returns either a full Clones or one reason as text. Neither the
// asset stores nor the scene change until that result is good. Then the clones enter the stores,
// the probe is armed with their handles, and Active keeps both material handles.
const char* format_name(TextureFormat f) {
  switch (f) {
    case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
    case TextureFormat::R8Unorm: return "R8Unorm";
    case TextureFormat::Rgba16Float: return "Rgba16Float";
    case TextureFormat::Rgba32Float: return "Rgba32Float";
  }
  return "unknown";
}

const char* address_name(render::AddressMode m) {
  switch (m) {
    case render::AddressMode::ClampToEdge: return "ClampToEdge";
    case render::AddressMode::Repeat: return "Repeat";
    case render::AddressMode::MirrorRepeat: return "MirrorRepeat";
    case render::AddressMode::ClampToBorder: return "ClampToBorder";
  }
  return "unknown";
}

const char* filter_name(render::FilterMode f) { return f == render::FilterMode::Linear ? "Linear" : "Nearest"; }

// A sampler without a descriptor prints as "Default". check_source refuses such sources, so the
// records of build_clones carry the long form.
std::string sampler_text(const render::ImageSampler& s) {
  if (!s.descriptor) return "Default";
  const SamplerDescriptor& d = *s.descriptor;
  return fmt::format(
      "Descriptor(label={:?}, address=[{}, {}, {}], mag={}, min={}, mipmap={}, lod_min_clamp={}, lod_max_clamp={}, "
      "anisotropy_clamp={})",
      d.label, address_name(d.address_u), address_name(d.address_v), address_name(d.address_w), filter_name(d.mag_filter),
      filter_name(d.min_filter), filter_name(d.mipmap_filter), d.lod_min_clamp, d.lod_max_clamp, d.anisotropy_clamp);
}

std::string hex_of(std::span<const std::uint8_t> bytes) { return core::sha256_hex(bytes); }

// Role 0 is the base colour, which is sRGB-encoded. The other two hold plain numbers that an sRGB
// decode would bend. probe_gpu repeats this rule for the GPU side.
TextureFormat required_format(std::size_t role) {
  return role == 0 ? TextureFormat::Rgba8UnormSrgb : TextureFormat::Rgba8Unorm;
}

// The first check a source fails, in order, or none.
std::optional<std::string> check_source(std::size_t role, const Image& image, const std::string& pin) {
  const std::string_view name = kRoles[role];
  // A source must have exactly one level, because the hash, the opacity scan and the level-zero
  // comparison all treat its data as level zero alone.
  if (image.width != kSide || image.height != kSide || image.layers != 1 || image.mip_level_count != 1)
    return fmt::format("{} source descriptor changed", name);
  if (image.format != required_format(role)) return fmt::format("{} source format changed", name);
  // Empty pixels get their own reason here; the size test below would otherwise report them as a
  // changed hash.
  if (image.data.empty()) return std::string("source pixels unavailable; cannot clone safely");
  // The size is compared first, so data of the wrong length is refused without being hashed.
  if (image.data.size() != kLevelZeroBytes || hex_of(image.data) != pin)
    return fmt::format("{} level-zero byte hash changed", name);
  // Alpha is the fourth byte of each texel, hence the start at 3. The hash has already matched, so
  // this fires only when the pinned bytes themselves hold an alpha below 255.
  for (std::size_t i = 3; i < image.data.size(); i += 4)
    if (image.data[i] != 255) return std::string("nonopaque source");
  if (!image.sampler.descriptor) return std::string("explicit source sampler required");
  const SamplerDescriptor& d = *image.sampler.descriptor;
  using render::AddressMode;
  using render::FilterMode;
  // lod_max_clamp must reach 9 because a ten-level chain has levels 0 to 9; the negated comparison
  // refuses NaN as well. address_w is left out, so its value does not matter.
  if (d.anisotropy_clamp != 1 || d.mag_filter != FilterMode::Linear || d.min_filter != FilterMode::Linear ||
      d.mipmap_filter != FilterMode::Linear || d.address_u != AddressMode::Repeat || d.address_v != AddressMode::Repeat ||
      d.lod_min_clamp != 0.0f || !(d.lod_max_clamp >= 9.0f))
    return std::string("source sampler differs from original trilinear/repeat/anisotropy1");
  // Only the normal map has to decode to usable directions; the bounds themselves are dropped here
  // and computed again in build_clones.
  if (role == 2) {
    auto bounds = normal_bounds(image.data);
    if (auto* why = std::get_if<std::string>(&bounds)) return *why;
  }
  return std::nullopt;
}

}  // namespace

// Extra slots are refused before missing ones, and the array comes back in kRoles order, which the
// callers rely on when they index by role.
std::variant<std::array<asset::Handle<Image>, 3>, std::string> image_slots(const render::StandardMaterial& m) {
  if (m.emissive_texture || m.occlusion_texture) return std::string("selected floor unexpectedly has extra texture slots");
  if (!m.base_color_texture) return std::string("missing base texture");
  if (!m.metallic_roughness_texture) return std::string("missing MR texture");
  if (!m.normal_map_texture) return std::string("missing normal texture");
  return std::array<asset::Handle<Image>, 3>{m.base_color_texture, m.metallic_roughness_texture, m.normal_map_texture};
}

// Maps each byte from 0..255 to -1..1 and keeps the smallest z and length. Blue 128 gives z of
// about 0.004 and 127 about -0.004, so 128 is the lowest blue that can pass the z test.
std::variant<json::Value, std::string> normal_bounds(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::string("incomplete normal RGBA");
  // 1.0 is the largest z a byte can decode to, so it is a sound start for the minimum. Infinity
  // doubles as the mark that no texel was read.
  float min_z = 1.0f, min_length = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const float x = bytes[i] / 127.5f - 1.0f, y = bytes[i + 1] / 127.5f - 1.0f, z = bytes[i + 2] / 127.5f - 1.0f;
    const float length = std::sqrt(x * x + y * y + z * z);
    // Written as negated comparisons so that a NaN would be refused too. The length limit catches
    // texels such as (128, 128, 128), whose z is positive but whose length is only about 0.007.
    if (!std::isfinite(z) || !(z > 0.0f) || !(length > 0.9f) || bytes[i + 3] != 255)
      return std::string("normal field may cancel or leave positive-Z hemisphere");
    min_z = std::min(min_z, z);
    min_length = std::min(min_length, length);
  }
  if (std::isinf(min_length)) return std::string("empty normal field");
  return json::Value(json::Object{{"minimum_decoded_length", static_cast<double>(min_length)},
                                  {"minimum_decoded_z", static_cast<double>(min_z)}});
}

std::variant<Clones, std::string> build_clones(MipReviewMode mode, const render::StandardMaterial& material,
                                               const asset::Assets<Image>& images, const std::array<std::string, 3>& pins) {
  auto slots = image_slots(material);
  if (auto* why = std::get_if<std::string>(&slots)) return *why;
  Clones out;
  out.sources = std::get<0>(slots);
  const auto& s = out.sources;
  // Each role needs its own image; a shared one would be cloned twice under different rules.
  if (s[0] == s[1] || s[0] == s[2] || s[1] == s[2]) return std::string("source image role collision");
  std::array<Image, 3> sources;
  for (std::size_t r = 0; r < 3; ++r) {
    const Image* found = images.get(s[r]);
    if (!found) return std::string("source image not loaded");
    // Works on copies, so the images in the store keep their pixels and samplers.
    sources[r] = *found;
  }
  // All three sources must pass before the first clone is made. The checks also guarantee the
  // sampler descriptor that is dereferenced further down.
  for (std::size_t r = 0; r < 3; ++r)
    if (auto why = check_source(r, sources[r], pins[r])) return *why;
  // std::get cannot throw here, since check_source has just accepted the same bytes through
  // normal_bounds.
  out.normal_bounds = std::get<json::Value>(normal_bounds(sources[2].data));

  const bool chains = mode != MipReviewMode::Png;
  const std::uint32_t levels = chains ? kChainLevels : 1;
  // The full chain is 4 * (512² + 256² + ... + 1²) = 1,398,100 bytes over ten levels; a single
  // level is 4 * 512² = 1,048,576.
  const std::size_t bytes = chains ? kChainBytes : kLevelZeroBytes;
  for (std::size_t r = 0; r < 3; ++r) {
    Image clone = sources[r];
    const std::string_view role = kRoles[r];
    if (chains && map_mips::generate_mips(clone) != kChainLevels)
      return fmt::format("shared mip generation rejected {}", role);
    // Starts from the source's sampler, so the comparison below also catches a sampler altered
    // during mip generation. Anisotropy is the one field that may differ, and only in MipsAniso8.
    render::ImageSampler expected = sources[r].sampler;
    if (mode == MipReviewMode::MipsAniso8) {
      expected.descriptor->anisotropy_clamp = 8;
      clone.sampler = expected;
    }
    if (clone.data.empty()) return std::string("clone lost data");
    // The size test has to come first: std::equal reads as many bytes from the clone as the source
    // holds.
    if (clone.data.size() < kLevelZeroBytes ||
        !std::equal(sources[r].data.begin(), sources[r].data.end(), clone.data.begin()))
      return std::string("level zero changed");
    if (!(clone.sampler == expected) || clone.mip_level_count != levels) return std::string("sampler/level contract changed");
    if (clone.data.size() != bytes) return std::string("chain length mismatch");
    // Checked over the whole chain, because averaging normals that point apart can shorten them in
    // the smaller levels even when level zero is good.
    if (r == 2)
      if (auto bounds = normal_bounds(clone.data); std::holds_alternative<std::string>(bounds))
        return std::get<std::string>(bounds);
    out.source_images.push_back(json::Object{
        {"chain_sha256", hex_of(clone.data)},
        {"cpu_bytes", clone.data.size()},
        {"cpu_levels", clone.mip_level_count},
        {"format", format_name(clone.format)},
        {"level_zero_sha256", hex_of(std::span(clone.data).first(kLevelZeroBytes))},
        {"role", role},
        {"sampler", sampler_text(clone.sampler)},
    });
    // The move comes last, after the record above has hashed and measured the clone.
    out.images[r] = std::move(clone);
  }
  return out;
}

void prepare_scene(ecs::Trigger<scene::SceneInstanceReady> ready, SceneData scene, ecs::ResMut<Review> review,
                   ecs::ResMut<Probe> probe, ecs::Commands commands, ecs::MessageWriter<app::AppExit> exit) {
  if (review.read().failed) return;
  const ecs::Entity root = ready.entity();
  const auto row = scene.roots.get(root);
  if (!row) return;
  const auto path = scene.server->path(row->root.scene);
  if (!path || path->to_string() != kScene) return;
  if (review.read().active) {
    // A repeated ready event for the prepared root is harmless and must not clone the clones.
    if (review.read().active->scene == root) return;
    return fail(review.get_mut(), exit, "second selected scene while review active");
  }
  std::vector<ecs::Entity> found;
  asset::Handle<render::StandardMaterial> original;
  for_each_descendant(scene.children, root, [&](ecs::Entity e) {
    const auto p = scene.primitives.get(e);
    if (!p || p->name.value != kFloorMaterial) return;
    found.push_back(e);
    // Holds the last match, which is meaningful only once the count below is known to be one.
    original = p->material.handle;
  });
  if (found.size() != 1)
    return fail(review.get_mut(), exit, fmt::format("expected exactly one floor53 primitive, found {}", found.size()));
  const render::StandardMaterial* material = scene.materials->get(original);
  if (!material) return fail(review.get_mut(), exit, "floor material not loaded");
  // Copying the material keeps its factors and other settings, so only the three texture handles
  // differ in the clone.
  render::StandardMaterial copy = *material;
  auto built = build_clones(review.read().mode, copy, scene.images.read(), review.read().pins);
  if (auto* why = std::get_if<std::string>(&built)) return fail(review.get_mut(), exit, *why);
  Clones& clones = std::get<Clones>(built);

  std::array<asset::Handle<render::Image>, 3> handles;
  for (std::size_t r = 0; r < 3; ++r) {
    handles[r] = scene.images->add(std::move(clones.images[r]));
    (*clones.source_images[r].as_object())["original_handle"] = clones.sources[r].id().to_string();
  }
  copy.base_color_texture = handles[0];
  copy.metallic_roughness_texture = handles[1];
  copy.normal_map_texture = handles[2];
  const auto clone_material = scene.materials->add(std::move(copy));
  commands.entity(found[0]).insert(scene::MeshMaterial3d{clone_material});

  const MipReviewMode mode = review.read().mode;
  const bool aniso = mode == MipReviewMode::MipsAniso8;
  const json::Value record = json::Object{
      {"clone_sampler_changed", aniso},
      {"clone_sampler_matches_source", !aniso},
      {"event", "CPU_READY"},
      {"material_factors_changed", false},
      {"mode", mode_name(mode)},
      {"normal_bounds", clones.normal_bounds},
      {"original_sampler_preserved", true},
      {"retained_original_three_image_bytes", 3 * kLevelZeroBytes},
      {"source_images", json::Value(std::move(clones.source_images))},
      {"source_sampler_unchanged", true},
      {"target", fmt::format("{}", found[0])},
  };
  // Setting the handles arms the probe: probe_gpu returns early while they are absent. The level
  // count must match the mode, 1 for Png and 10 otherwise.
  probe->images = handles;
  probe->expected_levels = mode == MipReviewMode::Png ? 1 : kChainLevels;
  review->active = Active{original, clone_material, handles, root, found[0]};
  emit(record);
}

}  // namespace brindlemar::client::t_floor53_mip_review
