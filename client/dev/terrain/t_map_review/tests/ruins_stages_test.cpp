// The Ruins material stages 03 and 04 on the generated tree: admitted in order, and one mutation per
// refusal, each reported with the first failing check's message.
#include <gtest/gtest.h>

#include <cstring>

#include "client/dev/terrain/t_map_review/model.hpp"
#include "client/dev/terrain/t_map_review/ruins_material03_04.hpp"
#include "client/dev/terrain/t_map_review/tests/generated_tree.hpp"
#include "tools/gen_t_candidates/models.hpp"

namespace brindlemar::client::t_map_review {
namespace {

using core::json::Value;
using test_support::GeneratedTree;

// Gives the path as the tree's file helpers take it, with the "repo/" prefix; 3 becomes
// "repo/dev-assets/reports/t-ruins-material-03.json". The digest tables inside the receipts use
// the same path without that prefix.
std::string receipt(int n) { return fmt::format("repo/dev-assets/reports/t-ruins-material-{:02}.json", n); }

// The loaders compare digests as well as contents, so a changed file would be refused as stale
// before the rule under test is reached. The edit helpers therefore change a file and then write
// its new digest wherever the test needs it: in the receipt, in the pin table, or in both. They
// work from the innermost file outwards, because writing a digest into a file changes that file's
// own digest.
class RuinsStages : public GeneratedTree {
 public:
  // Returns an empty string when the stage is admitted and the refusal message otherwise. `last_`
  // is set only on success, so after a refusal it still holds whatever an earlier load left there.
  std::string load(int n) {
    // The pins are fetched on each call, so the load sees the digests that the edit helpers have
    // just pinned.
    const PinTable p = pins();
    const auto r = n == 3 ? load_with_ruins_material03(ruins_descriptor(p), dev_assets(), p)
                          : load_with_ruins_material04(ruins_descriptor(p), dev_assets(), p);
    if (r.ok()) {
      last_ = *r;
      return "";
    }
    return r.error().message;
  }
  // The digest slots start at stage 3, so stage 3 uses slot 0 and stage 4 slot 1. A number below 3
  // would wrap around in the cast and index far outside the table.
  void edit_stage(int n, const std::function<void(Value&)>& edit) {
    edit_pinned(receipt(n), edit, [n](PinTable& t) -> std::string_view& {
      return t.ruins_stages.receipt_sha256[static_cast<std::size_t>(n - 3)];
    });
  }
  // A file the material-04 receipt lists, edited, with the receipt naming its new digest.
  void edit_input04(const std::string& path, const std::function<void(Value&)>& edit) {
    edit_json("repo/" + path, edit);
    // The digest is taken from the file as written, after the edit and before the receipt is
    // changed to name it.
    const std::string sha = digest(read("repo/" + path));
    edit_stage(4, [&](Value& r) { r["inputs_sha256"][path] = sha; });
  }
  // The pack's metallic-roughness image replaced by a real 1024 x 1024 one, every record naming its
  // digest, the pack declaring `width` x `height`.
  void swap_pack_mr(int width, int height) {
    // Both paths are kept without "repo/" because they also serve as keys in the receipt's input
    // table.
    const std::string pack = "dev-assets/staging/t-ruins-wall15-open-source-01/manifest.json";
    const std::string image = "dev-assets/staging/t-ruins-wall15-open-source-01/T_Ruins_OS_Wall15_ORM.png";
    const auto big = gen_t_candidates::surface_triplet(15, glm::vec3(0.5f), 64, 1024)[1].png;
    const std::string png(big.begin(), big.end());
    // A PNG has an 8-byte signature, then a 4-byte length and the 4-byte type of the header chunk,
    // so width and height sit at bytes 16 to 23, big-endian. 00 00 04 00 is 4 * 256 = 1024. The
    // explicit length 8 is needed because the literal starts with a zero byte and would otherwise
    // make an empty string. A failure here leaves only this helper, not the calling test.
    ASSERT_EQ(png.substr(16, 8), std::string("\0\0\x04\0\0\0\x04\0", 8)) << "a 1024 x 1024 PNG";
    write("repo/" + image, png);
    const std::string sha = digest(png);
    // The declared size is independent of the real pixels, which stay 1024 x 1024 whatever the
    // arguments say.
    edit_json("repo/" + pack, [&](Value& m) {
      m["images"]["mr"]["width"] = width;
      m["images"]["mr"]["height"] = height;
      m["images"]["mr"]["sha256"] = sha;
    });
    // Must follow the manifest edit, since the manifest now contains the image's digest and so has
    // a new digest of its own.
    const std::string pack_sha = digest(read("repo/" + pack));
    // The image digest goes into three places of the receipt and the manifest digest into one. The
    // trial review, which records the receipt's digest, is left alone; that is why a swap declared
    // as 512 x 512 gets past the image roles and is refused at the trial evidence.
    edit_stage(4, [&](Value& r) {
      r["inputs_sha256"][image] = sha;
      r["inputs_sha256"][pack] = pack_sha;
      (*r["evidence"]["active_images"].as_array())[10]["png_sha256"] = sha;
      r["native_evidence"]["new_native_images"]["mr"]["packed_PNG_sha256"] = sha;
    });
  }
  // `slot` selects the pin that receives the edited file's new digest, so one helper serves both
  // review files. The caller must pair file and slot correctly; nothing here checks it.
  void edit_native(const std::string& file, const std::function<void(Value&)>& edit,
                   std::string_view RuinsPins::*slot) {
    edit_pinned("repo/dev-assets/reports/t-ruins-open-source-material04-native-01/" + file, edit,
                [slot](PinTable& t) -> std::string_view& { return t.ruins_stages.*slot; });
  }
  // Changes the glTF JSON inside the model and carries the new digests through the files that
  // depend on it. The receipt names the model, the review names both model and receipt, and the
  // root review names the review. With those brought up to date, a refusal comes from the edited
  // glTF content.
  void edit_model04(const std::function<void(Value&)>& edit) {
    const std::string path = "repo/dev-assets/maps/grid02/t-ruins-material-04.glb";
    std::string glb = read(path);
    Value gltf = *core::json::read(glb_json_chunk(glb)).value;
    edit(gltf);
    // The padding that follows keeps the chunk a multiple of four bytes, as GLB requires, using
    // spaces because JSON ignores them: 1001 bytes become 1004.
    std::string json = core::json::write(gltf);
    while (json.size() % 4) json.push_back(' ');
    // Copies the number in host byte order, which is the little-endian order GLB needs on a
    // little-endian host.
    const auto le = [](std::uint32_t v) {
      std::string b(4, '\0');
      std::memcpy(b.data(), &v, 4);
      return b;
    };
    // A GLB begins with a 12-byte header, then the JSON chunk's 4-byte length and 4-byte type, so
    // the JSON text starts at byte 20. The cut after the old text assumes that `glb_json_chunk`
    // returns the whole chunk, padding included. What follows is copied unchanged, and buffer
    // offsets stay valid because they count from the start of the binary chunk.
    std::string out = glb.substr(0, 12) + le(static_cast<std::uint32_t>(json.size())) + "JSON" + json +
                      glb.substr(20 + glb_json_chunk(glb).size());
    // Bytes 8 to 11 hold the length of the whole file, which is known only once the pieces are
    // joined.
    out.replace(8, 4, le(static_cast<std::uint32_t>(out.size())));
    write(path, out);
    const std::string sha = digest(out);
    edit_stage(4, [&](Value& r) { r["outputs_sha256"]["dev-assets/maps/grid02/t-ruins-material-04.glb"] = sha; });
    // The trial review names the model it saw.
    edit_native("review.json", [&](Value& v) { v["inputs_sha256"]["dev-assets/maps/grid02/t-ruins-material-04.glb"] = sha; },
                &RuinsPins::native_review_sha256);
    // Read after the review edit, so this is the digest of the review as it now stands.
    const std::string review = std::string(pins().ruins_stages.native_review_sha256);
    edit_native("root-review.json", [&](Value& v) { v["review_sha256"] = review; }, &RuinsPins::native_root_review_sha256);
    // Slot 1 is material-04, and its pin was renewed when the receipt took the new model digest.
    const std::string receipt_sha = std::string(pins().ruins_stages.receipt_sha256[1]);
    edit_native("review.json", [&](Value& v) { v["inputs_sha256"]["dev-assets/reports/t-ruins-material-04.json"] = receipt_sha; },
                &RuinsPins::native_review_sha256);
    // The review has just changed a second time, so the root review needs its digest again; the
    // one written before is already out of date.
    const std::string review2 = std::string(pins().ruins_stages.native_review_sha256);
    edit_native("root-review.json", [&](Value& v) { v["review_sha256"] = review2; }, &RuinsPins::native_root_review_sha256);
  }
};

// The loads use ASSERT because the lines after them read `last_`, which a refused load would leave
// empty or holding the previous stage.
TEST_F(RuinsStages, BothStagesAreAdmittedInOrder) {
  ASSERT_EQ(load(3), "");
  EXPECT_EQ(last_->terrain_scene, "dev://maps/grid02/t-ruins-material-03.glb#Scene0");
  ASSERT_EQ(load(4), "");
  EXPECT_EQ(last_->terrain_scene, "dev://maps/grid02/t-ruins-material-04.glb#Scene0");
  EXPECT_FALSE(last_->supports_ruins_wall8_capture());
  const PinTable p = pins();
  EXPECT_EQ(load_with_ruins_material03(temple_descriptor(p), dev_assets(), p).error().message,
            "Ruins material03 is Ruins only");
  EXPECT_EQ(load_with_ruins_material04(temple_descriptor(p), dev_assets(), p).error().message,
            "Ruins material04 is Ruins only");
}

// The cases share one tree. Most mutations keep the digests consistent, so that the expected
// message comes from the rule being broken and not from a stale file.
TEST_F(RuinsStages, Refusals) {
  const std::string pack = "dev-assets/staging/t-ruins-wall15-open-source-01/manifest.json";
  struct Case {
    const char* name;
    int load;
    std::function<void(RuinsStages&)> mutate;
    std::string message;
  } cases[] = {
      {"a broken material-03 receipt stops material-04", 4,
       [](RuinsStages& t) { t.edit_stage(3, [](Value& r) { r["runtime_registered"] = true; }); },
       "Wrong Ruins material03 identity or promotion flags"},
      {"a material-03 face fewer", 3,
       [](RuinsStages& t) { t.edit_stage(3, [](Value& r) { r["patch_faces"].as_array()->pop_back(); }); },
       "Ruins material03 changed the reviewed face scope, preservation or16MiB budget"},
      {"material-03 changed quads as a float", 3,
       [](RuinsStages& t) {
         // The value stays the same and only its number kind changes, as from 7 to 7.0; the check
         // requires an integer.
         t.edit_stage(3, [](Value& r) { r["evidence"]["changed_quads"] = static_cast<double>(*r["evidence"]["changed_quads"].as_u64()); });
       },
       "Ruins material03 changed the reviewed face scope, preservation or16MiB budget"},
      {"a material-03 input less", 3,
       [](RuinsStages& t) {
         // Puts null where a digest belongs, so the refusal concerns the form of the hash table.
         t.edit_stage(3, [](Value& r) { r["inputs_sha256"].as_object()->set("docs/blender-t-ruins-wall15-material03.md", nullptr); });
       },
       "Malformed material02 hash table"},
      {"another inventory pin", 3,
       [](RuinsStages& t) { t.edit_stage(3, [](Value& r) { r["required_pins"]["wall15_inventory_sha256"] = digest("x"); }); },
       "Ruins material03 required pin differs"},
      {"material-04 repeating the material-03 inputs", 4,
       [](RuinsStages& t) {
         // Copies the material-03 inputs over the material-04 table; a path present in both takes
         // the digest from material-03.
         t.edit_stage(4, [&](Value& r) {
           Value r03 = *core::json::read(t.read(receipt(3))).value;
           for (const auto& [path, sha] : *r03["inputs_sha256"].as_object()) r["inputs_sha256"][path] = sha;
         });
       },
       "Ruins04 must retain exact03 assets and its reviewed33 development pins"},
      {"a 1024 pack image", 4, [&](RuinsStages& t) { t.swap_pack_mr(1024, 1024); },
       "Ruins04 exact512RGBA source/native image role differs"},
      {"a 1024-wide pack image", 4, [&](RuinsStages& t) { t.swap_pack_mr(1024, 512); },
       "Ruins04 exact512RGBA source/native image role differs"},
      {"the same swap declared 512 passes the image roles", 4, [&](RuinsStages& t) { t.swap_pack_mr(512, 512); },
       "Ruins04 actual matched native trial evidence differs"},
      {"a Non-Color base", 4,
       [&](RuinsStages& t) { t.edit_input04(pack, [](Value& m) { m["images"]["base"]["color_space"] = "Non-Color"; }); },
       "Ruins04 exact512RGBA source/native image role differs"},
      {"an sRGB normal map", 4,
       [&](RuinsStages& t) { t.edit_input04(pack, [](Value& m) { m["images"]["normal"]["color_space"] = "sRGB"; }); },
       "Ruins04 exact512RGBA source/native image role differs"},
      {"another pack source", 4, [&](RuinsStages& t) { t.edit_input04(pack, [](Value& m) { m["source_id"] = 16; }); },
       "Ruins04 source pack differs"},
      {"a root review naming another file", 4,
       [](RuinsStages& t) {
         // A well-formed digest that belongs to no review in the tree. The root review itself is
         // repinned, so its content is what gets refused.
         t.edit_native("root-review.json", [](Value& v) { v["review_sha256"] = digest("another review"); },
                       &RuinsPins::native_root_review_sha256);
       },
       "Ruins04 needs the matching bounded native appearance decision"},
      {"a trial review of fewer renders", 4,
       [](RuinsStages& t) {
         // The root review still names the old review digest, yet the trial evidence message is
         // expected, which fixes the order of the two checks.
         t.edit_native("review.json", [](Value& v) { v["renders"].as_array()->pop_back(); }, &RuinsPins::native_review_sha256);
       },
       "Ruins04 actual matched native trial evidence differs"},
      {"eleven active images", 4,
       [](RuinsStages& t) { t.edit_stage(4, [](Value& r) { r["evidence"]["active_images"].as_array()->pop_back(); }); },
       "Ruins04 active image count"},
      {"the area written as a whole number elsewhere", 4,
       [](RuinsStages& t) { t.edit_stage(4, [](Value& r) { r["evidence"]["existing_membership"]["area_m2"] = 1; }); },
       "Ruins04 altered the reviewed face membership, geometry or16MiB budget"},
      {"the normal map bound to texture 10", 4,
       [](RuinsStages& t) { t.edit_model04([](Value& g) { g["materials"].as_array()->at(6)["normalTexture"]["index"] = 10; }); },
       "Ruins04 original material6/texture roles changed"},
      {"material 6 renamed", 4,
       [](RuinsStages& t) { t.edit_model04([](Value& g) { g["materials"].as_array()->at(6)["name"] = "wall15"; }); },
       "Ruins04 original material6/texture roles changed"},
  };
  // EXPECT lets the remaining cases run after a failure, and `restore()` ends each pass so that
  // one case's edits do not reach the next.
  for (const Case& c : cases) {
    c.mutate(*this);
    EXPECT_EQ(load(c.load), c.message) << c.name;
    restore();
  }
}

// Areas compared by value take either number kind.
TEST_F(RuinsStages, AreaNumberKinds) {
  // Seven is written once as an integer and once as a float. Unlike the quad count, the area is
  // compared by value, so both must be admitted.
  for (const Value& area : {Value(7), Value(7.0)}) {
    edit_stage(3, [&](Value& r) { r["evidence"]["changed_area_m2"] = area; });
    // Taken after the edit so that it contains the receipt's new digest. The expected area is then
    // changed in this copy only.
    auto p = pins();
    p.ruins_stages.wall15.area_m2 = 7.0;
    const auto r = load_with_ruins_material03(ruins_descriptor(p), dev_assets(), p);
    // The message after << is evaluated only when the expectation fails, so `error()` is not
    // called on an admitted model.
    EXPECT_TRUE(r.ok()) << core::json::write(area) << ": " << r.error().message;
    restore();
  }
}

}  // namespace
}  // namespace brindlemar::client::t_map_review
