// The Temple material stages 04 to 09 on the generated tree: every stage admitted in order, and one
// mutation per refusal, each reported with the first failing check's message.
#include <gtest/gtest.h>

#include <cstring>

#include "client/dev/terrain/t_map_review/model.hpp"
#include "client/dev/terrain/t_map_review/tests/generated_tree.hpp"
#include "client/dev/terrain/t_map_review/temple_material04.hpp"
#include "client/dev/terrain/t_map_review/temple_material05_07.hpp"
#include "client/dev/terrain/t_map_review/temple_material08_09.hpp"

namespace brindlemar::client::t_map_review {
namespace {

using core::json::Value;
using test_support::GeneratedTree;
using Loader = Startup<TMapReview> (*)(const CandidateDescriptor&, const std::filesystem::path&, const PinTable&);
// Indexed by stage number minus 4, so the order must follow the stages: entry 0 loads material-04
// and entry 5 loads material-09.
constexpr Loader kLoaders[] = {load_with_material04, load_with_material05, load_with_material06,
                               load_with_material07, load_with_material08, load_with_material09};

// The location on disk, as the tree's read, write and edit helpers take it.
std::string receipt(int n) { return fmt::format("repo/dev-assets/reports/t-temple-material-{:02}.json", n); }
// The same receipt as it is keyed inside another receipt's input table, without the "repo/"
// prefix.
std::string repo_path(int n) { return fmt::format("dev-assets/reports/t-temple-material-{:02}.json", n); }

// The Temple stages form a chain in which a receipt records digests of the stage below, and its
// own digest is held in the pin table. The helpers differ in how far they carry a change:
// `edit_stage` renews the pin, `edit_stage_below` also updates the next receipt, and the surface
// and model helpers first change a file that the receipt names.
class TempleStages : public GeneratedTree {
 public:
  // `n` must be 4 to 9, since it indexes the loader table unchecked. An empty string means the
  // stage was admitted and `last_` holds its model; otherwise the refusal message is returned and
  // `last_` is left as it was.
  std::string load(int n) {
    const PinTable p = pins();
    const auto r = kLoaders[n - 4](temple_descriptor(p), dev_assets(), p);
    if (r.ok()) {
      last_ = *r;
      return "";
    }
    return r.error().message;
  }
  // Edits stage n's receipt and pins its new digest.
  void edit_stage(int n, const std::function<void(Value&)>& edit) {
    edit_pinned(receipt(n), edit, [n](PinTable& t) -> std::string_view& {
      // Stage 4 uses slot 0 and stage 9 slot 5.
      return t.temple_stages.receipt_sha256[static_cast<std::size_t>(n - 4)];
    });
  }
  // Edits stage n's receipt, then has stage n + 1 name its new digest.
  void edit_stage_below(int n, const std::function<void(Value&)>& edit) {
    edit_stage(n, edit);
    // Read back only after the first edit is on disk; an earlier digest would leave the next
    // receipt naming a file that no longer exists in that form.
    const std::string sha = digest(read(receipt(n)));
    // The digest is recorded twice in the upper receipt. For n = 7, material-08 gets it under the
    // path of the 07 receipt and as `baseline07_receipt_sha256`. Stages further up are not
    // updated, so the stage to load afterwards is n + 1.
    edit_stage(n + 1, [&](Value& r) {
      r["inputs_sha256"][repo_path(n)] = sha;
      r["required_pins"][fmt::format("baseline{:02}_receipt_sha256", n)] = sha;
    });
  }
  // Edits the image list of stage n's surface manifest; the receipt names and pins the new manifest.
  void edit_surface(int n, const std::function<void(core::json::Array&)>& edit) {
    // Only stages 8 and 9 have a surface manifest here; any number other than 8 is taken as
    // floor73.
    const std::string floor = n == 8 ? "floor55" : "floor73";
    const std::string path = fmt::format("dev-assets/staging/t-temple-{}-surface-01/manifest.json", floor);
    edit_json("repo/" + path, [&](Value& m) { edit(*m["images"].as_array()); });
    const std::string sha = digest(read("repo/" + path));
    // The manifest's digest stands both in the input table and among the required pins, so both
    // are renewed together.
    edit_stage(n, [&](Value& r) {
      r["inputs_sha256"][path] = sha;
      r["required_pins"][floor + "_surface_manifest_sha256"] = sha;
    });
  }
  // Rewrites the glTF JSON of stage n's model; the receipt names the new model.
  void edit_model(int n, const std::function<void(Value&)>& edit) {
    const std::string path = fmt::format("repo/dev-assets/maps/grid01/t-temple-material-{:02}.glb", n);
    std::string glb = read(path);
    Value gltf = *core::json::read(glb_json_chunk(glb)).value;
    edit(gltf);
    // Spaces are then added up to a multiple of four bytes, the chunk alignment GLB requires.
    std::string json = core::json::write(gltf);
    while (json.size() % 4) json.push_back(' ');
    // The old chunk's length marks where the rest of the file begins, so it is measured on the
    // original bytes and not on the edited text.
    const std::uint32_t old_len = static_cast<std::uint32_t>(glb_json_chunk(glb).size());
    // Keeps the 12-byte header, whose total length is still the old one until it is replaced
    // below.
    std::string out = glb.substr(0, 12);
    const auto le = [](std::uint32_t v) {
      std::string b(4, '\0');
      std::memcpy(b.data(), &v, 4);
      return b;
    };
    // Writes the chunk length, the chunk type and the new text, then the rest of the old file from
    // byte 20 + `old_len`. If a 1000-byte chunk grows to 1003 bytes, it is padded to 1004, the
    // rest is taken from byte 1020, and the file ends up 4 bytes longer.
    out += le(static_cast<std::uint32_t>(json.size())) + "JSON" + json + glb.substr(20 + old_len);
    // The total length at byte 8 can be set only now that the whole file is assembled.
    out.replace(8, 4, le(static_cast<std::uint32_t>(out.size())));
    write(path, out);
    const std::string sha = digest(out);
    // Only stage n's own receipt learns the new digest. A later stage that records this model
    // would still name the old one, so the edited stage is the one to load.
    edit_stage(n, [&](Value& r) {
      r["outputs_sha256"][fmt::format("dev-assets/maps/grid01/t-temple-material-{:02}.glb", n)] = sha;
    });
  }
};

// The stages are loaded on an unedited tree. ASSERT stops at the first refusal, since the
// expectations below it read `last_`.
TEST_F(TempleStages, EveryStageIsAdmittedOnTheOneBelow) {
  for (int n = 4; n <= 9; ++n) {
    ASSERT_EQ(load(n), "") << "material-0" << n;
    EXPECT_EQ(last_->terrain_scene, fmt::format("dev://maps/grid01/t-temple-material-{:02}.glb#Scene0", n));
    // The source scene and the replaced count stay the same from stage to stage; only the terrain
    // scene follows the stage number.
    EXPECT_EQ(last_->source_scene, "models/maps/vadarovo.glb#Scene0");
    EXPECT_EQ(last_->replaced, 0u);
    EXPECT_FALSE(last_->supports_ruins_wall8_capture());
  }
}

// The asset directory passed in is a "missing" subfolder, so a loader that opened a file before
// checking the map would report something other than the Temple-only message.
TEST_F(TempleStages, RuinsIsRefusedBeforeAnythingIsRead) {
  const PinTable p = pins();
  for (int n = 4; n <= 9; ++n) {
    const auto r = kLoaders[n - 4](ruins_descriptor(p), dev_assets() / "missing", p);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, fmt::format("Material{:02} is Temple only", n));
  }
}

// `load` names the stage to run, which can be above the edited one: a fault in the material-08
// receipt is expected to surface while loading material-09.
TEST_F(TempleStages, Refusals) {
  const std::string m02 = "dev-assets/reports/t-temple-material-02.json";
  struct Case {
    const char* name;
    int load;
    std::function<void(TempleStages&)> mutate;
    std::string message;
  } cases[] = {
      // material-04
      {"an eleventh added input", 4,
       [&](TempleStages& t) {
         // The added entry carries the true digest of a file in the tree, so the refusal is about
         // the extra input and not about a wrong digest.
         t.edit_stage(4, [&](Value& r) { r["inputs_sha256"]["tools/build_t_temple_floor53_surface.sh"] = digest(t.read("repo/tools/build_t_temple_floor53_surface.sh")); });
       },
       "Material04 must extend exactly the unchanged material02 dependency chain"},
      {"a material-02 input with another digest", 4,
       [](TempleStages& t) { t.edit_stage(4, [](Value& r) { r["inputs_sha256"]["sim/map/power_links.cpp"] = digest("x"); }); },
       "Material04 must extend exactly the unchanged material02 dependency chain"},
      {"a promotion flag", 4, [](TempleStages& t) { t.edit_stage(4, [](Value& r) { r["visual_acceptance"] = true; }); },
       "Material04 is not a promotion/acceptance receipt"},
      {"another baseline pin", 4,
       [](TempleStages& t) { t.edit_stage(4, [](Value& r) { r["required_pins"]["baseline_report_sha256"] = digest("y"); }); },
       "Material04 required source/builder pins differ from material02"},
      {"a face listed twice", 4,
       [](TempleStages& t) {
         // Overwrites the second face with the first. The list keeps its length, so counting the
         // faces would not reveal it.
         t.edit_stage(4, [](Value& r) { (*r["patch_faces"].as_array())[1] = (*r["patch_faces"].as_array())[0]; });
       },
       "Material04 moved, duplicated or expanded frozen wall face"},
      {"a moved face", 4,
       [](TempleStages& t) {
         // Appends one value to the face's points instead of changing a coordinate, which already
         // makes it differ from the frozen face.
         t.edit_stage(4, [](Value& r) { (*r["patch_faces"].as_array())[3]["world_points"].push_back(Value(0.5)); });
       },
       "Material04 moved, duplicated or expanded frozen wall face"},
      {"a source quad id 12.0", 4,
       [](TempleStages& t) { t.edit_stage(4, [](Value& r) { (*r["patch_faces"].as_array())[2]["global_source_quad"] = 12.0; }); },
       "Invalid material04 source quad ID"},
      {"a face outside the inventory", 4,
       [](TempleStages& t) {
         // A proper integer, unlike the 12.0 of the previous case, so it passes as an ID and fails
         // only at the inventory lookup.
         t.edit_stage(4, [](Value& r) { (*r["patch_faces"].as_array())[2]["global_source_quad"] = 99999999; });
       },
       "Material04 face outside frozen inventory"},
      {"changed_quads as a float", 4,
       [](TempleStages& t) {
         // Keeps the value and changes only the number kind, which the check refuses.
         t.edit_stage(4, [](Value& r) { r["evidence"]["changed_quads"] = static_cast<double>(*r["evidence"]["changed_quads"].as_u64()); });
       },
       "Material04 changed source counts/images/budgets beyond strict wall inventory"},
      {"a missing proof", 4,
       [](TempleStages& t) { t.edit_stage(4, [](Value& r) { r["evidence"]["material03_sixteen_counted_once"] = "true"; }); },
       "Missing actual exported material04 geometry/assignment proof"},
      // material-05 to 07
      {"a missing floor53 inventory pin", 5,
       [](TempleStages& t) {
         // The pin is set to null, so there is no digest left to compare.
         t.edit_stage(5, [](Value& r) { r["required_pins"].as_object()->set("floor53_inventory_sha256", nullptr); });
       },
       "Material05 floor53 pin differs"},
      {"UV_changes 0.0", 5, [](TempleStages& t) { t.edit_stage(5, [](Value& r) { r["evidence"]["UV_changes"] = 0.0; }); },
       "Material05 scope/counts differ"},
      {"a wrong stage name", 5, [](TempleStages& t) { t.edit_stage(5, [](Value& r) { r["stage"] = "material-5"; }); },
       "Wrong material05 identity or promotion flags"},
      {"the material-04 model recorded with another digest", 5,
       [](TempleStages& t) {
         // The material-05 receipt is repinned, so its own digest holds; what disagrees is its
         // record of the model below.
         t.edit_stage(5, [](Value& r) { r["inputs_sha256"]["dev-assets/maps/grid01/t-temple-material-04.glb"] = digest("z"); });
       },
       "Stale or mismatched candidate dependency "},
      {"the material-05 model recorded with another digest", 6,
       [](TempleStages& t) {
         // The same kind of fault one stage up has a different message, because material-06
         // reports it as a broken source and output chain.
         t.edit_stage(6, [](Value& r) { r["inputs_sha256"]["dev-assets/maps/grid01/t-temple-material-05.glb"] = digest("z"); });
       },
       "Material06 must extend the exact unchanged05 source and output chain"},
      {"13 images", 6,
       [](TempleStages& t) { t.edit_model(6, [](Value& g) { g["images"].push_back((*g["images"].as_array())[0]); }); },
       "Material06 images count differs"},
      {"a native proof missing", 6,
       [](TempleStages& t) {
         t.edit_stage(6, [](Value& r) { r["native_evidence"]["native_other_objects_and_floor53_inherited_unchanged"] = false; });
       },
       "Material06 changed geometry, assignments, floor53 or budgets"},
      {"role counts other than material-06's", 7,
       [](TempleStages& t) {
         t.edit_stage(7, [](Value& r) {
           // Raises a single role count by one, which is enough to make the counts differ from
           // those of material-06.
           r["evidence"]["material_triangle_counts"]["Walls:flat"] = *r["evidence"]["material_triangle_counts"]["Walls:flat"].as_u64() + 1;
         });
       },
       "Material07 changed geometry, assignments, wall03 or budgets"},
      {"a stale receipt byte", 7,
       [](TempleStages& t) { t.write(receipt(7), t.read(receipt(7)) + " "); },
       "Stale or mismatched candidate dependency "},
      // material-08 and 09
      {"a broken material-08 receipt stops material-09", 9,
       [](TempleStages& t) { t.edit_stage(8, [](Value& r) { r["evidence"]["new_three_PNG_bytes_exact"] = false; }); },
       "Material08 preservation proof missing"},
      {"no surface manifest pin", 8,
       [](TempleStages& t) { t.edit_stage(8, [](Value& r) { r["required_pins"].as_object()->set("floor55_surface_manifest_sha256", 1); }); },
       "Material08 must extend the exact unchanged07 source and output chain"},
      {"an area with a decimal point", 9,
       [](TempleStages& t) {
         // The area keeps its value but becomes a float. Material-09 refuses that, whereas
         // material-05 compares its area by value and takes either kind.
         t.edit_stage(9, [](Value& r) { r["evidence"]["changed_area_m2"] = static_cast<double>(*r["evidence"]["changed_area_m2"].as_u64()); });
       },
       "Material09 changed the reviewed39-face split, geometry or stage-local24MiB budget"},
      {"a patch face of another inventory", 8,
       [](TempleStages& t) { t.edit_stage(8, [](Value& r) { r["patch_faces"].as_array()->pop_back(); }); },
       "Material08 membership differs from the source-clear floor55 inventory"},
      {"normal strength 2", 8, [](TempleStages& t) { t.edit_stage(8, [](Value& r) { r["native_evidence"]["normal_strength"] = 2; }); },
       "Material08 normal strength differs"},
      {"overlapping unchanged image hashes", 8,
       [](TempleStages& t) {
         // Changes the material-07 receipt and lets material-08 name its new digest, so the
         // receipt chain still holds and the comparison of the old images is what fails.
         t.edit_stage_below(7, [](Value& r) { r["evidence"]["unchanged_image_hashes"]["9"] = digest("old"); });
       },
       "Material08 changed an old07 image"},
      {"a later copy of a channel's manifest record is not compared", 8,
       [](TempleStages& t) {
         // The altered copy goes to the end of the list, so the channel's original record still
         // comes first.
         t.edit_surface(8, [](core::json::Array& images) {
           Value copy = images[0];
           copy["sha256"] = digest("another picture");
           images.push_back(copy);
         });
       },
       ""},
      {"the first of two records of a channel is the one compared", 8,
       [](TempleStages& t) {
         // The same two records in the opposite order: with the altered copy in front, its digest
         // is the one compared with the receipt, and the binding is refused.
         t.edit_surface(8, [](core::json::Array& images) {
           Value copy = images[0];
           copy["sha256"] = digest("another picture");
           images.insert(images.begin(), copy);
         });
       },
       "Material08 new floor55 channel binding differs"},
      {"a channel bound to another index", 9,
       [](TempleStages& t) { t.edit_stage(9, [](Value& r) { r["evidence"]["new_floor73_images"]["mr"]["image_index"] = 15; }); },
       "Material09 new floor73 channel binding differs"},
      {"one mesh too many", 8,
       [](TempleStages& t) { t.edit_model(8, [](Value& g) { g["meshes"].push_back((*g["meshes"].as_array())[0]); }); },
       "Unexpected full candidate mesh contents/budget"},
  };
  for (const Case& c : cases) {
    c.mutate(*this);
    const std::string got = load(c.load);
    // Compares only the start of the message, because some expected texts, such as "Stale or
    // mismatched candidate dependency ", stop before the part that varies.
    EXPECT_TRUE(got.starts_with(c.message)) << c.name << ": " << got;
    restore();
  }
}

// The handoff of material-09: its members must be exactly the files the stage added.
TEST_F(TempleStages, Floor73HandoffMembers) {
  const std::string handoff = "repo/dev-assets/reports/blender-t-temple-floor73-proposal-sample-native-handoff-01.json";
  // The edits act on the member list of the handoff file alone. They cover changed fields, a
  // repeated member, a shortened list, and an object where the list of files should be.
  struct Case {
    const char* name;
    std::function<void(Value&)> edit;
    std::string message;
  } cases[] = {
      {"another destination", [](Value& h) { h["files"].as_array()->at(0)["destination"] = "elsewhere"; },
       "Material09 published floor73 provenance changed"},
      {"another size", [](Value& h) { h["files"].as_array()->at(1)["bytes"] = *h["files"].as_array()->at(1)["bytes"].as_u64() + 1; },
       "Material09 published floor73 provenance changed"},
      {"a repeated path", [](Value& h) { h["files"].as_array()->at(2) = h["files"].as_array()->at(3); },
       "Material09 published floor73 provenance changed"},
      {"another owner", [](Value& h) { h["files"].as_array()->at(2)["owner"] = "A"; },
       "Material09 published floor73 provenance changed"},
      {"a member fewer", [](Value& h) { h["files"].as_array()->pop_back(); }, "Floor73 provenance member count differs"},
      {"no files", [](Value& h) { h.as_object()->set("files", Value(core::json::Object{})); },
       "Missing published floor73 provenance members"},
  };
  for (const Case& c : cases) {
    // The handoff has a pin of its own, renewed here, in addition to the entry in the material-09
    // receipt.
    edit_pinned(handoff, c.edit, [](PinTable& t) -> std::string_view& { return t.temple_stages.floor73_handoff_sha256; });
    const std::string sha = digest(read(handoff));
    // Without this the receipt would still name the old handoff, and the member checks would not
    // be what refuses it.
    edit_stage(9, [&](Value& r) {
      r["inputs_sha256"]["dev-assets/reports/blender-t-temple-floor73-proposal-sample-native-handoff-01.json"] = sha;
    });
    const std::string got = load(9);
    EXPECT_EQ(got, c.message) << c.name;
    restore();
  }
}

// An area compared by value takes an integer or a float; whole areas only where the stage says so.
TEST_F(TempleStages, AreaNumberKinds) {
  // Writes seven as an integer and as a float; material-05 must admit both, because it compares
  // the area by value.
  for (const Value& area : {Value(7), Value(7.0)}) {
    edit_stage(5, [&](Value& r) { r["evidence"]["changed_area_m2"] = area; });
    // Copied after the edit so that the receipt's new digest is included. Setting the expected
    // area to 7.0 affects this copy alone, not the tree's pins.
    auto p = pins();
    p.temple_stages.floor53.area_m2 = 7.0;
    const auto r = load_with_material05(temple_descriptor(p), dev_assets(), p);
    EXPECT_TRUE(r.ok()) << core::json::write(area) << ": " << r.error().message;
    restore();
  }
}

// Material-08's source digests must be JSON-equal to material-07's: both absent counts as equal.
TEST_F(TempleStages, AnAbsentSourceMatchesOnlyAnAbsentOne) {
  // Rebuilds the receipt without the `source_sha256` key, because setting the key to null would
  // leave it present. The members are gathered in a separate object, so the receipt is not
  // modified while it is being walked.
  const auto drop_source = [](Value& r) {
    core::json::Object kept;
    for (const auto& [k, v] : *r.as_object())
      if (k != "source_sha256") kept.set(k, v);
    r = kept;
  };
  // Covers the four combinations of present and absent; only the two in which both receipts agree
  // are accepted.
  struct Case {
    const char* name;
    bool absent07, absent08;
    std::string message;
  } cases[] = {
      {"both present", false, false, ""},
      {"both absent", true, true, ""},
      {"only material-08's absent", false, true, "Material08 must extend the exact unchanged07 source and output chain"},
      {"only material-07's absent", true, false, "Material08 must extend the exact unchanged07 source and output chain"},
  };
  for (const Case& c : cases) {
    // Dropping the key changes the material-07 receipt's digest, so material-08 is made to name
    // the new one. Otherwise it would disagree with the stage below for a reason other than the
    // source digests.
    if (c.absent07) edit_stage_below(7, drop_source);
    if (c.absent08) edit_stage(8, drop_source);
    // Taken after both edits, so the pins match the receipts now on disk.
    const PinTable p = pins();
    const auto receipt08 = *core::json::read(read(receipt(8))).value;
    // Calls the material-08 validation directly with the parsed receipt instead of going through
    // `load`. The first argument is the repository root, the parent of the dev-assets directory.
    const auto r = validate_material08(dev_assets().parent_path(), receipt08, p);
    // Success becomes an empty string, so one exact comparison covers both outcomes, and `error()`
    // is read only when there is one.
    EXPECT_EQ(r.ok() ? std::string() : r.error().message, c.message) << c.name;
    restore();
  }
}

}  // namespace
}  // namespace brindlemar::client::t_map_review
