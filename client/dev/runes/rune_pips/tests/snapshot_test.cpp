// The pip evidence snapshot: its shape with and without a ledger, rejected and accepted rows, the
// sampler forms, the hash text and the row order.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client/dev/runes/rune_pips/pips.hpp"
#include "client/dev/runes/rune_pips/plugin.hpp"
#include "client/dev/runes/rune_pips/snapshot.hpp"
#include "client/dev/runes/rune_pips/tests/fixtures.hpp"
#include "client/testing/flow_app.hpp"
#include "core/hash.hpp"
#include "engine/ecs/query.hpp"
#include "sim/runes.hpp"

namespace brindlemar::client::rune_pips {
namespace {

using namespace engine;
using ecs::Entity;
namespace json = core::json;
using test_support::FlowApp;
using test_support::FlowOptions;
using test_support::settle_frame;


// A running app with the pip plugin installed. It starts in Menu and asks for InGame, and the
// single frame at the end of the constructor lets that change take effect, so a test starts with
// the Ledger already in place.
struct Review {
  FlowApp app{FlowOptions{.first = AppState::Menu, .dev_root = BRINDLEMAR_SOURCE_DIR "/dev-assets"}};
  Review() {
    app.add(RunePipPlugin{});
    app.w().insert_resource(RunePipReview{});
    app.w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
    app.frame();
  }
  ecs::World& w() { return app.w(); }
  // The rune is Blue and stands at (1, 0, 2). The accepted and rejected rows below rely on that
  // team for their tint and their "team" text.
  Entity rune(std::uint16_t spell) {
    return w().spawn(sim::PlacedRune{.reference_spell = spell}, sim::Team::Blue, scene::Transform::from_xyz(1, 0, 2));
  }
  // Scenes load over several frames, so this runs frames until the condition holds or 20 seconds
  // of real time pass. The condition is asked once more at the end, so a result reached in the
  // last frame still counts. A timeout only returns false, which is why callers wrap this in
  // ASSERT_TRUE.
  bool until(const std::function<bool()>& done) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !done() && std::chrono::steady_clock::now() < end;)
      settle_frame(app);
    return done();
  }
};

// A missing key fails the test but still yields a null value, so the remaining checks of the row
// can run. That null is static because the function returns a reference, which must outlive the
// call.
const json::Value& at(const json::Value& v, std::string_view key) {
  const json::Value* found = v.find(key);
  if (!found) ADD_FAILURE() << "no key " << key;
  static const json::Value kNull;
  return found ? *found : kNull;
}

// The two shapes differ on purpose: a ledger with nothing in it gives empty lists, while no ledger
// at all gives nulls. A reader can tell "nothing happened" from "nothing was recorded".
TEST(PipSnapshot, EmptyLedgerAndNoLedger) {
  Review r;
  EXPECT_EQ(json::write(snapshot(r.w())), R"({"active":[],"cleaned":[],"errors":[]})");
  r.w().remove_resource<Ledger>();
  EXPECT_EQ(json::write(snapshot(r.w())), R"({"active":null,"cleaned":null,"errors":null})");
}

TEST(PipSnapshot, ARejectedRowHasNoBindingFacts) {
  Review r;
  auto missing = r.w().resource<asset::AssetServer>().load<scene::Scene>("dev://spell-candidates/none/none.glb#Scene0");
  const Entity rune = r.rune(278);
  r.app.frame();
  const Entity root = *ecs::query<Entity, ecs::With<RunePip>>(r.w()).single();
  // Swapping the pip's own scene for one that cannot load drives the real root down the rejection
  // path, so its ledger row is the one the plugin made.
  r.w().insert(root, scene::SceneRoot{missing});
  ASSERT_TRUE(r.until([&] { return r.w().has<RunePipError>(root); }));
  const json::Value snap = snapshot(r.w());
  const json::Value& row = at(snap, "active").as_array()->at(0);
  EXPECT_EQ(at(row, "ready").as_bool(), false);
  EXPECT_EQ(*at(row, "error").as_string(), "Pip candidate scene failed to load");
  // These values come from the bound mesh, its material or its texture. A rejected pip has no
  // binding, so each must be null and not a zero or an empty text that could pass for a
  // measurement.
  for (const char* key : {"mesh_entity", "mesh_handle", "source_handle", "owned_handle", "bound_handle", "actual_rgba",
                          "source_rgba", "geometry", "sampler", "texture_alpha_bounds", "texture_rgba_fnv64",
                          "texture_size", "mesh_count", "material_count"})
    EXPECT_TRUE(at(row, key).is_null()) << key;
  // Identity survives rejection, since the rune, root, team, layout and candidate are known before
  // the scene loads.
  EXPECT_EQ(*at(row, "parent").as_u64(), rune.to_bits());
  EXPECT_EQ(*at(row, "root").as_u64(), root.to_bits());
  EXPECT_EQ(*at(row, "team").as_string(), "Blue");
  EXPECT_EQ(*at(row, "layout").as_string(), "source");
  EXPECT_EQ(*at(row, "candidate").as_string(), "rune-pips-01");
  EXPECT_EQ(at(snap, "errors").as_array()->size(), 1u);
}

TEST(PipSnapshot, AnAcceptedRowShowsTheTintOverTheWhiteSource) {
  Review r;
  r.rune(278);
  r.app.frame();
  const Entity root = *ecs::query<Entity, ecs::With<RunePip>>(r.w()).single();
  ASSERT_TRUE(r.until([&] { return r.w().has<RunePipReady>(root); }));
  r.app.frame();  // world transforms
  const json::Value snap = snapshot(r.w());
  const json::Value& row = at(snap, "active").as_array()->at(0);
  EXPECT_EQ(at(row, "ready").as_bool(), true);
  // The mesh must wear the pip's own material. The tint is on that one, while the source stays
  // white, as the two colour checks below show.
  EXPECT_EQ(*at(row, "owned_handle").as_string(), *at(row, "bound_handle").as_string());
  // The row reports linear colour, so the sRGB tint is converted first. Both sides then go through
  // the same JSON writer, which compares the floats in their written form.
  const Vec4 tint = render::Color::srgb(0.29f, 0.498f, 0.878f).to_linear();
  EXPECT_EQ(json::write(at(row, "actual_rgba")), json::write(json::Array{tint.x, tint.y, tint.z, tint.w}));
  EXPECT_EQ(json::write(at(row, "source_rgba")), "[1.0,1.0,1.0,1.0]");
  EXPECT_EQ(json::write(at(row, "sampler")),
            R"({"height":128,"mag":"Linear","min":"Linear","u":"Repeat","v":"Repeat","width":128})");
  EXPECT_EQ(json::write(at(row, "texture_alpha_bounds")), "[0,184]");
  EXPECT_EQ(at(row, "texture_rgba_fnv64").as_string()->size(), 16u);
  // The middle extent is zero because the pip lies flat: 0.125 along x, nothing along y and 0.0625
  // along z.
  EXPECT_EQ(json::write(at(at(row, "geometry"), "dimensions")), "[0.125,0.0,0.0625]");
  EXPECT_EQ(json::write(at(row, "local_position")), json::write(json::Array{-0.0147938f, -0.359f, 0.21875f}));
  EXPECT_EQ(*at(row, "alpha_mode").as_string(), "Blend");
  EXPECT_EQ(at(row, "unlit").as_bool(), true);
  EXPECT_EQ(*at(row, "mesh_count").as_u64(), 1u);
}

TEST(PipSnapshot, TheDefaultSamplerAndTheHashText) {
  Review r;
  render::Image mask = fixtures::pip_mask(false);
  // Without a descriptor the image has no explicit filter or wrap modes to report, and the row
  // must say so with "default" instead of listing assumed ones.
  mask.sampler.descriptor.reset();
  const auto scene = fixtures::pip_scene(r.w(), {{"FX_RunePips_2_01", {}, {}, true}}, fixtures::pip_row(2), mask);
  const Entity rune = r.rune(8);
  r.w().insert(rune, PipAttached{});
  const RunePip pip{8, 118, 2, sim::Team::Red, RunePipLayout::Source, RunePipCandidate::RunePips01};
  const Entity root = r.w().spawn(pip, SceneReady{}, scene::SceneRoot{scene}, ecs::ChildOf{rune}, scene::Transform{});
  ecs::observe(r.w(), root, scene_ready);
  // This pip is spawned by hand, so its ledger row is added by hand too, with no binding yet. The
  // snapshot lists rows from the ledger.
  r.w().resource<Ledger>().rows.insert_or_assign(root, LedgerRow{std::nullopt, rune, pip});
  ASSERT_TRUE(r.until([&] { return r.w().has<RunePipError>(root); }));
  // Rejected, so bind it by hand to see the image through the row.
  const Entity mesh = *ecs::query<Entity, ecs::With<render::Mesh3d>>(r.w()).single();
  auto& book = r.w().resource<Ledger>();
  const auto* m3 = r.w().get<scene::MeshMaterial3d>(mesh);
  // The same material handle fills both material fields, since the rejected pip has no separate
  // copy to name.
  book.rows.at(root).binding = Binding{r.w().get<render::Mesh3d>(mesh)->handle, m3->handle, m3->handle, mesh};
  const json::Value snap = snapshot(r.w());
  const json::Value& row = at(snap, "active").as_array()->at(0);
  EXPECT_EQ(json::write(at(row, "sampler")), R"({"default":true})");

  const std::uint8_t one[] = {0x00};
  // FNV-1a starts from its offset basis, XORs in the byte and multiplies by the prime. A zero byte
  // leaves the basis as it was, so this is the basis times the prime, modulo 2^64.
  EXPECT_EQ(fnv64_text(one), "af63bd4c8601b7df");
  // With no bytes the hash is the untouched offset basis.
  EXPECT_EQ(fnv64_text({}), "cbf29ce484222325");
  // A buffer whose hash is below 2^60 keeps its leading zero.
  for (std::uint16_t i = 0;; ++i) {
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>(i >> 8)};
    // Sixteen hex digits cover 64 bits, so a hash below 2^60 has a zero first digit. About one
    // hash in sixteen is that small, so the search ends after a few tries.
    if (core::fnv1a_64(std::span<const std::uint8_t>(bytes)) >= (1ull << 60)) continue;
    const std::string text = fnv64_text(bytes);
    EXPECT_EQ(text.size(), 16u);
    EXPECT_EQ(text[0], '0');
    break;
  }
}

TEST(PipSnapshot, RowsAreListedByRoot) {
  Review r;
  auto& book = r.w().resource<Ledger>();
  const Entity a = r.w().spawn(), b = r.w().spawn(), rune = r.rune(8);
  // The higher-numbered root goes in first, so a snapshot that kept insertion order would fail the
  // comparison at the end. Bare roots with default pips are enough here, because a row needs no
  // binding to be listed.
  book.rows.insert_or_assign(b, LedgerRow{std::nullopt, rune, RunePip{}});
  book.rows.insert_or_assign(a, LedgerRow{std::nullopt, rune, RunePip{}});
  const json::Value snap = snapshot(r.w());
  const auto& rows = *at(snap, "active").as_array();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_LT(*at(rows[0], "root").as_u64(), *at(rows[1], "root").as_u64());
}

}  // namespace
}  // namespace brindlemar::client::rune_pips
