// Admission of the generated candidate tree, and one mutation of it per refusal.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

#include "client/dev/terrain/t_map_review/admission.hpp"
#include "client/dev/terrain/t_map_review/checks.hpp"
#include "client/dev/terrain/t_map_review/ruins_successor.hpp"
#include "client/dev/terrain/t_map_review/temple_material08_09.hpp"
#include "core/file.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "client/dev/terrain/t_map_review/tests/generated_tree.hpp"
#include "tools/gen_t_candidates/tree.hpp"

namespace brindlemar::client::t_map_review {
namespace {

namespace fs = std::filesystem;
using core::json::Value;
using test_support::GeneratedTree;

// Both maps go through the same loader twice on an untouched tree: the flag false gives the base
// stage, true the material-02 stage. One pin table serves both descriptors and both loads.
TEST_F(GeneratedTree, BothCandidatesAndTheirMaterial02StagesAreAdmitted) {
  const PinTable p = pins();
  for (const CandidateDescriptor& d : {temple_descriptor(p), ruins_descriptor(p)}) {
    const auto base = load_with_material(d, dev_assets(), false, p);
    ASSERT_TRUE(base.ok()) << d.id << ": " << base.error().joined();
    EXPECT_EQ(base->map.id, d.map);
    // The base scene file is named after the candidate id, while the material-02 scene further
    // down takes the map word instead. Both sit in the candidate's grid folder.
    EXPECT_EQ(base->terrain_scene, fmt::format("dev://maps/{}/{}.glb#Scene0", d.grid_folder, d.id));
    EXPECT_EQ(base->source_scene, d.source_scene);
    EXPECT_EQ(base->replaced, 0u);
    ASSERT_TRUE(base->map.grid);
    EXPECT_EQ(base->map.grid->width(), 128);
    // The shipped sites keep their place on the candidate grid.
    const sim::MapDef shipped = sim::map_def(d.map);
    // Comparing with the map definition in the simulation, rather than with numbers written here,
    // keeps this test in step when a shipped spawn or pool is changed there.
    EXPECT_EQ(base->map.spawns, shipped.spawns);
    EXPECT_EQ(base->map.pools, shipped.pools);
    const auto material = load_with_material(d, dev_assets(), true, p);
    ASSERT_TRUE(material.ok()) << d.id << ": " << material.error().joined();
    EXPECT_EQ(material->terrain_scene,
              fmt::format("dev://maps/{}/t-{}-material-02.glb#Scene0", d.grid_folder, map_word(d)));
    EXPECT_FALSE(material->supports_ruins_wall8_capture());
  }
}

// The longest chains name most files several times over; each is still read and hashed once.
TEST_F(GeneratedTree, EveryFileOfAChainIsHashedOnce) {
  const PinTable p = pins();
  struct Case {
    const char* name;
    // The load is kept as a callable so that it runs only inside the loop, after that row's
    // AdmissionReads has been opened. A load done while building the table would go uncounted.
    std::function<Startup<TMapReview>()> load;
  } cases[] = {
      {"Temple material-02", [&] { return load_with_material(temple_descriptor(p), dev_assets(), true, p); }},
      {"Temple material-09", [&] { return load_with_material09(temple_descriptor(p), dev_assets(), p); }},
      {"Ruins material-06", [&] { return load_ruins_successor(ruins_descriptor(p), dev_assets(), true, p); }},
  };
  for (const Case& c : cases) {
    // One admission is opened for each row and ends with the iteration, so the next chain starts
    // its counts anew. The loader's own reads are counted in this one, which must therefore exist
    // before the call.
    const AdmissionReads reads;
    const auto r = c.load();
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().joined();
    // The lower bound keeps the next comparison meaningful: with nothing counted, 0 hashes would
    // equal 0 files and the test would pass without reading anything.
    EXPECT_GT(reads.counts().files, 30u) << c.name;
    EXPECT_EQ(reads.counts().hashes, reads.counts().files) << c.name;
  }
}

// Each row damages the Temple tree in one respect and names the exact refusal; an empty message
// means the tree is still admitted. Manifest edits need no new pin here, as the first row shows:
// an unknown member changes the manifest's bytes and is accepted. Snapshot edits go through
// helpers that renew the digest in the manifest, so the refusal comes from the content and not
// from a stale digest.
TEST_F(GeneratedTree, BaseAdmissionRefusals) {
  const std::string grid_dat = "Thornwick/Content/Grids/grid01/GRID.DAT";
  struct Case {
    const char* name;
    std::function<void(GeneratedTree&)> mutate;
    std::string message;
  } cases[] = {
      {"manifest with an unknown member",
       [](GeneratedTree& t) { t.edit_json(candidate("manifest.json"), [](Value& m) { m["note"] = "x"; }); }, ""},
      {"snapshot members reordered", [](GeneratedTree& t) {
         // Parsing and writing the text again changes only the order of members. The row expects
         // admission, so the order of the snapshot's members is not part of what is checked.
         t.edit_snapshot_text([](std::string& s) {
           Value v = *core::json::read(s).value;
           s = core::json::write(v);  // byte order of the keys instead of declared order
         });
       }, ""},
      {"source GRID.DAT missing against an extra output member",
       [](GeneratedTree& t) {
         // Two faults are planted at once: no sources at all and one output too many. The expected
         // message is the one about the source, which fixes the order of the two checks; the next
         // row plants the extra output alone and gets the other message.
         t.edit_json(candidate("manifest.json"), [](Value& m) {
           *m["source_sha256"].as_object() = core::json::Object{};
           m["output_sha256"]["extra"] = "x";
         });
       },
       "Candidate references the wrong source map/version"},
      {"an extra output member",
       [](GeneratedTree& t) { t.edit_json(candidate("manifest.json"), [](Value& m) { m["output_sha256"]["extra"] = "x"; }); },
       "Incomplete candidate dependency manifest"},
      {"source key ../GRID.DAT",
       [](GeneratedTree& t) {
         // The added key would leave its folder if it were used as a path. It is refused with the
         // manifest's message, not as a stale or missing file.
         t.edit_json(candidate("manifest.json"), [](Value& m) { m["source_sha256"]["../GRID.DAT"] = "x"; });
       },
       "Incomplete candidate dependency manifest"},
      {"accepted manifest",
       [](GeneratedTree& t) { t.edit_json(candidate("manifest.json"), [](Value& m) { m["runtime_acceptance"] = true; }); },
       "Expected an unaccepted local-only candidate manifest"},
      {"runs -1", [](GeneratedTree& t) { t.edit_json(candidate("manifest.json"), [](Value& m) { m["runs"] = -1; }); },
       "Malformed T candidate manifest"},
      {"one byte of GRID.DAT",
       [&](GeneratedTree& t) {
         std::string b = t.read(grid_dat);
         // Flipping the lowest bit always gives a different byte and keeps the length, so only the
         // digest can reveal the change. The manifest still names the old digest.
         b[100] = static_cast<char>(b[100] ^ 1);
         t.write(grid_dat, b);
       },
       "Stale or mismatched candidate dependency " + (root() / grid_dat).string()},
      {"snapshot with an unknown member", [](GeneratedTree& t) { t.edit_snapshot([](Value& s) { s["extra"] = 1; }); },
       "Malformed T candidate snapshot"},
      {"snapshot member repeated",
       [](GeneratedTree& t) {
         // The repeat is put into the text at index 1, right behind the opening brace, because
         // edit_snapshot assigns members by name. Its value is the width the grid has anyway, so
         // the refusal is about the repetition and not the number.
         t.edit_snapshot_text([](std::string& s) { s.insert(1, R"("width":128,)"); });
       },
       "Malformed T candidate snapshot"},
      {"four team names", [](GeneratedTree& t) { t.edit_snapshot([](Value& s) { s["team_order"].push_back("x"); }); },
       "Malformed T candidate snapshot"},
      {"nexus id 256",
       [](GeneratedTree& t) { t.edit_snapshot([](Value& s) { (*s["source_nexus_ids"].as_array())[0] = 256; }); },
       "Malformed T candidate snapshot"},
      {"width 127", [](GeneratedTree& t) { t.edit_snapshot([](Value& s) { s["width"] = 127; }); },
       "T candidate is not the full matching source domain"},
      {"the Ruins origin", [](GeneratedTree& t) {
         // This origin is well formed but belongs to the other map, so it passes as a snapshot and
         // fails on the domain.
         t.edit_snapshot([](Value& s) { s["origin"] = core::json::Array{Value(-128.0), Value(-132.0)}; });
       }, "T candidate is not the full matching source domain"},
      {"power block changed by a byte",
       [](GeneratedTree& t) {
         std::string src = t.read("repo/sim/map/power_links.cpp");
         // The row depends on this exact text being in the source file. The character after the
         // first brace is the leading 0; turning it into 9 keeps the block readable and its length
         // equal, so it is the fingerprint that fails and not the parsing.
         const auto at = src.find("{0, {1, 6, 4, N, N}}");
         src[at + 1] = '9';
         t.write("repo/sim/map/power_links.cpp", src);
       },
       "Candidate power graph fingerprint is stale"},
      {"power block never closed",
       [](GeneratedTree& t) {
         std::string src = t.read("repo/sim/map/power_links.cpp");
         const auto from = src.find("const PoolLinks TEMPLE");
         // Every closing mark from the Temple block to the end of the file loses its semicolon,
         // since a later block's end could otherwise be taken for this one's. Searching again from
         // the same position moves on, because the mark found there no longer matches.
         for (auto at = src.find("};", from); at != std::string::npos; at = src.find("};", at)) src[at + 1] = ' ';
         t.write("repo/sim/map/power_links.cpp", src);
       },
       "Malformed current T source power graph"},
      {"model bytes off by one",
       [](GeneratedTree& t) {
         t.edit_json(candidate("manifest.json"), [](Value& m) { m["model"]["bytes"] = *m["model"]["bytes"].as_u64() + 1; });
       },
       "Model byte count differs"},
      {"cutaway report",
       [](GeneratedTree& t) {
         const std::string shell = "repo/dev-assets/reports/t-temple-layered-slopes-shell.json";
         // The report is changed first and its new digest is then written into the manifest.
         // Without the second step the row would stop at a stale dependency and never reach the
         // cutaway check.
         t.edit_json(shell, [](Value& r) { r["cutaway_perimeter_walls_omitted"] = true; });
         t.edit_json(candidate("manifest.json"), [&](Value& m) { m["model"]["export_report_sha256"] = digest(t.read(shell)); });
       },
       "Section/cutaway model cannot be a full runtime candidate"},
      {"explicit columns off by one",
       [](GeneratedTree& t) {
         t.edit_json(candidate("manifest.json"),
                     [](Value& m) { m["quarter_columns"] = *m["quarter_columns"].as_u64() + 1; });
       },
       "Snapshot counts differ from its paired manifest"},
      {"spawn moved in X",
       [](GeneratedTree& t) {
         t.edit_snapshot([](Value& s) {
           // The first number of a spawn is its X. A shift of 0.001 must already be refused, so
           // any tolerance in the comparison has to stay below that.
           Value& x = (*(*s["spawns"].as_array())[0].as_array())[0];
           x = *x.as_f64() + 0.001;
         });
       },
       "Candidate moved or permuted team site XZ"},
      {"no manifest",
       [](GeneratedTree& t) {
         // Writing the file before removing it is what registers the path for restore(). A bare
         // removal would leave the manifest missing for all the rows that follow.
         t.write(candidate("manifest.json"), "");
         fs::remove(root() / candidate("manifest.json"));
       },
       "Missing paired T candidate manifest"},
      {"snapshot naming another audit",
       [](GeneratedTree& t) { t.edit_snapshot([](Value& s) { s["audit_sha256"] = digest("another audit"); }); },
       "Snapshot/manifest identity differs"},
      {"export report of another triangle total",
       [](GeneratedTree& t) {
         const std::string shell = "repo/dev-assets/reports/t-temple-layered-slopes-shell.json";
         // As with the cutaway row, the manifest is given the digest of the edited report, so the
         // total itself is compared: one triangle more than the candidate has.
         t.edit_json(shell, [](Value& r) { r["total_triangles"] = *r["total_triangles"].as_u64() + 1; });
         t.edit_json(candidate("manifest.json"), [&](Value& m) { m["model"]["export_report_sha256"] = digest(t.read(shell)); });
       },
       "Full-model export report does not match the numeric candidate"},
      {"model at another path",
       [](GeneratedTree& t) {
         t.edit_json(candidate("manifest.json"), [](Value& m) { m["model"]["path"] = "dev-assets/maps/grid01/other.glb"; });
       },
       "Candidate does not declare the canonical full paired model"},
      {"model of another status",
       [](GeneratedTree& t) { t.edit_json(candidate("manifest.json"), [](Value& m) { m["model"]["status"] = "accepted"; }); },
       "Candidate does not declare the canonical full paired model"},
      {"a nexus link changed",
       [](GeneratedTree& t) {
         t.edit_snapshot([](Value& s) {
           // The first link of the first nexus is raised by one. The row keeps its shape and type,
           // so the snapshot is still well formed and only the comparison with the source graph
           // can refuse it.
           Value& link = (*(*s["nexus_links"].as_array())[0].as_array())[0];
           link = *link.as_i64() + 1;
         });
       },
       "Candidate aliases/drops/changes source graph identities"},
      {"a pool omitted", [](GeneratedTree& t) { t.edit_snapshot([](Value& s) { s["pools"].as_array()->pop_back(); }); },
       "Candidate omitted/added source pools"},
      {"a pool of another power",
       [](GeneratedTree& t) {
         t.edit_snapshot([](Value& s) {
           // Index 4 of a pool row is its power. The id and the position stay as they were, which
           // shows that power alone is enough for a refusal.
           Value& power = (*(*s["pools"].as_array())[0].as_array())[4];
           power = *power.as_i64() + 1;
         });
       },
       "Candidate pool ID/XZ/power differs from source"},
      {"teams reordered",
       [](GeneratedTree& t) {
         // The same new order goes into the snapshot and the manifest. If only one were changed,
         // the two would disagree with each other, and the row would not show that the order is
         // also held against the source.
         const Value order = core::json::Array{Value("order"), Value("chaos"), Value("balance")};
         t.edit_snapshot([&](Value& s) { s["team_order"] = order; });
         t.edit_json(candidate("manifest.json"), [&](Value& m) { m["team_order"] = order; });
       },
       "Candidate team/source-Nexus ordering differs"},
  };
  // restore() runs after each row, not just at the end of the test, because the rows share one
  // tree on disk and a leftover fault would decide the next row's message.
  for (const Case& c : cases) {
    c.mutate(*this);
    EXPECT_EQ(admit_temple(false), c.message) << c.name;
    restore();
  }
}

// The receipt is pinned by digest, so edit_receipt pins each edited version anew and the check of
// its contents is reached. Only the last row breaks the pin itself.
TEST_F(GeneratedTree, Material02Refusals) {
  // Only the sign of delta matters. The canonical receipt names 26 inputs: -1 leaves out the first
  // and gives 25, and 1 adds an unknown file and gives 27.
  const auto inputs_with = [](int delta) {
    return [delta](GeneratedTree& t) {
      t.edit_receipt([&](Value& r) {
        auto& inputs = *r["inputs_sha256"].as_object();
        if (delta > 0) inputs.set("extra/file.txt", digest(""));
        if (delta < 0) {
          // The table is built again from the second entry onward, which needs at least one entry
          // to be there. The remaining entries are copied unchanged, so the count and the one
          // missing name are the only differences.
          core::json::Object fewer;
          for (auto it = std::next(inputs.begin()); it != inputs.end(); ++it) fewer.set(it->first, it->second);
          inputs = fewer;
        }
      });
    };
  };
  struct Case {
    const char* name;
    std::function<void(GeneratedTree&)> mutate;
    std::string message;
  } cases[] = {
      {"25 inputs", inputs_with(-1), "Incomplete/noncanonical material02 dependencies/outputs"},
      {"27 inputs", inputs_with(1), "Incomplete/noncanonical material02 dependencies/outputs"},
      {"runtime_registered absent",
       [](GeneratedTree& t) {
         // The member is left out by copying all the others. Together with the next row, which
         // holds the text "false" in place of the boolean, this shows that neither a missing nor a
         // wrongly typed value counts as a declaration of no promotion.
         t.edit_receipt([](Value& r) {
           core::json::Object kept;
           for (const auto& [k, v] : *r.as_object())
             if (k != "runtime_registered") kept.set(k, v);
           r = kept;
         });
       },
       "Material02 receipt must declare no promotion/acceptance"},
      {"runtime_registered \"false\"",
       [](GeneratedTree& t) { t.edit_receipt([](Value& r) { r["runtime_registered"] = "false"; }); },
       "Material02 receipt must declare no promotion/acceptance"},
      {"wrong stage", [](GeneratedTree& t) { t.edit_receipt([](Value& r) { r["stage"] = "material-03"; }); },
       "Wrong material02 receipt identity"},
      {"upper-case input digest",
       [](GeneratedTree& t) {
         t.edit_receipt([](Value& r) {
           // The named file is untouched and the digest has the same value in upper case, so the
           // row shows that digests are compared as text, with lower case required.
           Value& v = r["inputs_sha256"]["tools/export_t_map_candidate.sh"];
           std::string s = *v.as_string();
           for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
           v = s;
         });
       },
       "Stale or mismatched candidate dependency " + (root() / "repo/tools/export_t_map_candidate.sh").string()},
      {"six sources",
       [](GeneratedTree& t) { t.edit_receipt([](Value& r) { r["source_sha256"]["EXTRA.DAT"] = digest(""); }); },
       "Material source differs from flat geometry"},
      {"evidence not verified",
       [](GeneratedTree& t) { t.edit_receipt([](Value& r) { r["evidence"]["flat_pbr_exact"] = false; }); },
       "Missing independently verified material02 evidence"},
      {"another budget",
       [](GeneratedTree& t) { t.edit_receipt([](Value& r) { r["material_budget"]["mesh"] = 4; }); },
       "Unapproved material02 budget"},
      {"budget as floats",
       [](GeneratedTree& t) { t.edit_receipt([](Value& r) { r["material_budget"]["mesh"] = 3.0; }); },
       "Unapproved material02 budget"},
      {"receipt not pinned",
       [](GeneratedTree& t) {
         t.edit_receipt([](Value& r) { r["note"] = 1; });
         // This has to follow edit_receipt, which sets the pin to the edited file's digest.
         // Replacing the pin afterwards leaves a receipt whose bytes match nothing that is pinned.
         t.temple_receipt_ = digest("other");
       },
       "Stale or mismatched candidate dependency " +
           (root() / "repo/dev-assets/reports/t-temple-material-02.json").string()},
  };
  for (const Case& c : cases) {
    c.mutate(*this);
    EXPECT_EQ(admit_temple(true), c.message) << c.name;
    restore();
  }
}

// The Ruins prop at X = -20 lies on the boundary of tiles 55 and 56 (centres -21 and -19 at origin
// -132): it stands on tile 56 and matches the levitator tiles on both sides.
TEST_F(GeneratedTree, ARuinsPropOnATileBoundaryMatchesBothTiles) {
  const std::string snapshot =
      "repo/dev-assets/generated/t-map-candidates/t-ruins-layered-slopes-primary-arches-static-primary/snapshot.json";
  const std::string manifest =
      "repo/dev-assets/generated/t-map-candidates/t-ruins-layered-slopes-primary-arches-static-primary/manifest.json";
  // The snapshot is parsed afresh on each call, so the answer reflects the file as it is on disk
  // at that moment.
  const auto lifts_of = [&] {
    std::vector<std::array<std::int64_t, 2>> out;
    const Value parsed = *core::json::read(read(snapshot)).value;
    for (const Value& l : *parsed.find("lifts")->as_array())
      out.push_back({*(*l.as_array())[0].as_i64(), *(*l.as_array())[1].as_i64()});
    return out;
  };
  const auto has = [&](std::array<std::int64_t, 2> tile) {
    const auto all = lifts_of();
    return std::find(all.begin(), all.end(), tile) != all.end();
  };
  // If the generator stopped writing either tile, the rows below would drop nothing and prove
  // nothing, so the test stops here instead.
  ASSERT_TRUE(has({55, 86}) && has({56, 86})) << "the generated Ruins keeps both levitator tiles of the prop";
  struct Case {
    const char* name;
    std::array<std::int64_t, 2> dropped;  // {-1, -1}: none
    std::string message;
  } cases[] = {
      {"both tiles", {-1, -1}, ""},
      {"the tile beside the prop's own", {55, 86}, ""},
      {"the prop's own tile", {56, 86}, "Existing lift prop lost its source levitator tile"},
  };
  for (const Case& c : cases) {
    // A lift is kept unless both coordinates equal the dropped tile. No lift matches {-1, -1}, so
    // the first row rewrites the file with every lift still in it.
    edit_json(snapshot, [&](Value& s) {
      core::json::Array kept;
      for (const Value& l : *s["lifts"].as_array())
        if (*(*l.as_array())[0].as_i64() != c.dropped[0] || *(*l.as_array())[1].as_i64() != c.dropped[1]) kept.push_back(l);
      s["lifts"] = std::move(kept);
    });
    // edit_snapshot works on the Temple files only, so for Ruins the manifest is renewed by hand.
    // The digest is taken from the file after the edit has been written.
    edit_json(manifest, [&](Value& m) { m["output_sha256"]["snapshot_json"] = digest(read(snapshot)); });
    const PinTable p = pins();
    const auto r = load_with_material(ruins_descriptor(p), dev_assets(), false, p);
    EXPECT_EQ(r.ok() ? std::string() : r.error().message, c.message) << c.name;
    restore();
  }
}

// This is the reverse of the previous test: there a prop lost its tile, here a tile has no prop.
TEST_F(GeneratedTree, RuinsLevitatorsNeedTheirPropGroups) {
  const std::string snapshot =
      "repo/dev-assets/generated/t-map-candidates/t-ruins-layered-slopes-primary-arches-static-primary/snapshot.json";
  const std::string manifest =
      "repo/dev-assets/generated/t-map-candidates/t-ruins-layered-slopes-primary-arches-static-primary/manifest.json";
  // Tile (10, 72) is added to the lifts the generator wrote, which all stay in place, so the
  // refusal is due to the addition.
  edit_json(snapshot, [](Value& s) { s["lifts"].push_back(core::json::Array{Value(10), Value(72)}); });
  edit_json(manifest, [&](Value& m) { m["output_sha256"]["snapshot_json"] = digest(read(snapshot)); });
  const PinTable p = pins();
  const auto r = load_with_material(ruins_descriptor(p), dev_assets(), false, p);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Candidate levitators lack matching existing prop groups");
}

}  // namespace
}  // namespace brindlemar::client::t_map_review
