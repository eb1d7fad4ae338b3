// The Ruins successors material-05 and 06: material-06 runs on material-05, and the wall8 capture is
// allowed only once a successor is admitted.
#include <gtest/gtest.h>

#include "client/dev/terrain/t_map_review/ruins_material03_04.hpp"
#include "client/dev/terrain/t_map_review/ruins_successor.hpp"
#include "client/dev/terrain/t_map_review/tests/generated_tree.hpp"

namespace brindlemar::client::t_map_review {
namespace {

using core::json::Value;
using test_support::GeneratedTree;

// The unnamed namespace keeps this helper local to its file, so the other stage tests can define
// their own `receipt` in the same outer namespace.
std::string receipt(int n) { return fmt::format("repo/dev-assets/reports/t-ruins-material-{:02}.json", n); }

// Both successors go through one loader, and material-06 is admitted only on top of a valid
// material-05. `edit_stage` repins the receipt it changes, so a test can break one rule and still
// get past the digest comparison.
class RuinsSuccessor : public GeneratedTree {
 public:
  // `material06` selects the stage: false loads material-05, true loads material-06. The result is
  // an empty string on admission, with the model kept in `last_`, or the refusal message.
  std::string load(bool material06) {
    const PinTable p = pins();
    const auto r = load_ruins_successor(ruins_descriptor(p), dev_assets(), material06, p);
    if (r.ok()) {
      last_ = *r;
      return "";
    }
    return r.error().message;
  }
  // These receipts share the digest table of stages 03 and 04, counted from stage 3, so
  // material-05 uses slot 2 and material-06 slot 3.
  void edit_stage(int n, const std::function<void(Value&)>& edit) {
    edit_pinned(receipt(n), edit, [n](PinTable& t) -> std::string_view& {
      return t.ruins_stages.receipt_sha256[static_cast<std::size_t>(n - 3)];
    });
  }
};

// Material-04 is loaded first as the negative case: it is admitted, yet its model still reports no
// wall8 capture. The same query must then turn true for both successors.
TEST_F(RuinsSuccessor, SupportsTheWall8CaptureOnlyAfterASuccessor) {
  const PinTable p = pins();
  const auto m04 = load_with_ruins_material04(ruins_descriptor(p), dev_assets(), p);
  // The model is dereferenced next, which is valid only if the load succeeded.
  ASSERT_TRUE(m04.ok()) << m04.error().message;
  EXPECT_FALSE(m04->supports_ruins_wall8_capture());
  ASSERT_EQ(load(false), "");
  EXPECT_EQ(last_->terrain_scene, "dev://maps/grid02/t-ruins-material-05.glb#Scene0");
  EXPECT_TRUE(last_->supports_ruins_wall8_capture());
  ASSERT_EQ(load(true), "");
  EXPECT_EQ(last_->terrain_scene, "dev://maps/grid02/t-ruins-material-06.glb#Scene0");
  EXPECT_TRUE(last_->supports_ruins_wall8_capture());
  EXPECT_EQ(load_ruins_successor(temple_descriptor(p), dev_assets(), true, p).error().message, "Ruins05/06 are Ruins only");
}

// The flag in each case selects the stage to load, which need not be the stage that was edited: a
// fault in the material-05 receipt must also stop material-06.
TEST_F(RuinsSuccessor, Refusals) {
  struct Case {
    const char* name;
    bool material06;
    std::function<void(RuinsSuccessor&)> mutate;
    std::string message;
  } cases[] = {
      {"a successor claiming acceptance", false,
       [](RuinsSuccessor& t) { t.edit_stage(5, [](Value& r) { r["visual_acceptance"] = true; }); },
       "Wrong Ruins successor context/parent/promotion flags"},
      {"a broken material-05 receipt stops material-06", true,
       [](RuinsSuccessor& t) { t.edit_stage(5, [](Value& r) { r["runtime_registered"] = true; }); },
       "Wrong Ruins successor context/parent/promotion flags"},
      {"material-06 naming the material-04 receipt as parent", true,
       [](RuinsSuccessor& t) {
         // Slot 1 holds the material-04 receipt digest. It is a real, pinned digest, so the
         // refusal is about the wrong parent and not about a malformed value. It is copied into a
         // string before the receipt is edited.
         const std::string m04(t.pins().ruins_stages.receipt_sha256[1]);
         t.edit_stage(6, [&](Value& r) { r["parent_receipt_sha256"] = m04; });
       },
       "Wrong Ruins successor context/parent/promotion flags"},
      {"a third output", false,
       [](RuinsSuccessor& t) { t.edit_stage(5, [](Value& r) { r["outputs_sha256"]["dev-assets/maps/grid02/extra.glb"] = digest("e"); }); },
       "Wrong Ruins successor actual output pins"},
      {"one output of another digest", true,
       [](RuinsSuccessor& t) {
         // The output's path stays as it was and only the digest is wrong, whereas the case before
         // it adds an extra path.
         t.edit_stage(6, [](Value& r) { r["outputs_sha256"]["dev-assets/maps/grid02/t-ruins-material-06.glb"] = digest("m"); });
       },
       "Wrong Ruins successor actual output pins"},
      {"another material count", false,
       [](RuinsSuccessor& t) { t.edit_stage(5, [](Value& r) { r["evidence"]["materials"] = 9; }); },
       "Ruins successor materials count changed"},
      {"changed faces as a fraction", false,
       [](RuinsSuccessor& t) {
         // Adding a half makes the value differ as well as the number kind: a count of 7 would
         // become 7.5.
         t.edit_stage(5, [](Value& r) { r["evidence"]["changed_quads"] = static_cast<double>(*r["evidence"]["changed_quads"].as_u64()) + 0.5; });
       },
       "Ruins05 compact membership/attribute preservation differs"},
      {"coverage expanded", true, [](RuinsSuccessor& t) { t.edit_stage(6, [](Value& r) { r["evidence"]["coverage_expanded"] = true; }); },
       "Ruins06 image-only preservation differs"},
      {"a normal bound to another image", true,
       [](RuinsSuccessor& t) { t.edit_stage(6, [](Value& r) { r["evidence"]["wall8_image_indices"]["normal"] = 13; }); },
       "Ruins06 channel/binding mismatch"},
  };
  // Each pass starts from the restored tree. Messages are compared whole, so a refusal by a
  // different check also fails the case.
  for (const Case& c : cases) {
    c.mutate(*this);
    EXPECT_EQ(load(c.material06), c.message) << c.name;
    restore();
  }
}

// The wrong colour space is in the pack manifest and not in a receipt, so this test needs a pin
// slot of its own.
TEST_F(RuinsSuccessor, AnSrgbMetallicRoughnessImageIsRefused) {
  const std::string manifest = "repo/dev-assets/staging/t-ruins-wall8-open-source-01/manifest.json";
  // Repinning the manifest lets the loader get beyond its digest and reach the colour space of the
  // metallic-roughness image. The receipt is left unchanged.
  edit_pinned(manifest, [](Value& m) { m["images"]["mr"]["color_space"] = "sRGB"; },
              [](PinTable& t) -> std::string_view& { return t.ruins_stages.m06_pack_manifest_sha256; });
  EXPECT_EQ(load(true), "Ruins06 channel/binding mismatch");
}

}  // namespace
}  // namespace brindlemar::client::t_map_review
