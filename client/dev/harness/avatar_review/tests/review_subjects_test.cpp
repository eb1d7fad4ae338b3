// The avatar review's subjects against class models written by the test: each row spoils one model
// file or one piece of the lab once everything has loaded, and `loaded` names the fault or waits.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "client/avatars/avatars.hpp"
#include "client/dev/harness/avatar_review/review_subjects.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/animation.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/tests/gltf_fixtures.hpp"

namespace brindlemar::client::avatar_review {
namespace {

using namespace engine;
using asset::test_support::TempDir;
using sim::ClassKind;
using test_support::FlowApp;
using test_support::FlowOptions;
using Clips = std::vector<std::pair<std::string, float>>;

// The three durations differ, so a swap between clips shows up in the comparison of durations.
const Clips kGood = {{"Idle", 2.0f}, {"Walk", 1.0f}, {"Cast", 0.5f}};

// The defaults describe a sound lab, and a case changes only the entry it wants to spoil. `scenes`
// is indexed by owner, so one class can be given to two owners.
struct LabFiles {
  std::array<Clips, 4> files{kGood, kGood, kGood, kGood};  // by class
  std::array<ClassKind, 4> scenes{ClassKind::Wizard, ClassKind::Psionic, ClassKind::Eldritch, ClassKind::Healer};
};

// The four class models under a private asset root, loaded as the avatar plugin loads its own, and
// a lab of four marked owners, each with its class scene as a child.
struct ReviewLab {
  // The directory and the environment setting are declared before `app`: members are destroyed in
  // reverse order, so both outlive it.
  TempDir root;
  test_support::ScopedEnv no_figures{"BRINDLEMAR_FIGURE_AVATARS", "0"};  // no figure skins to make
  // Optional because the constructor must write the model files before it starts the app on that
  // directory.
  std::optional<FlowApp> app;
  ClassGltfs models;
  std::array<ecs::Entity, 4> owners{};

  explicit ReviewLab(const LabFiles& files) {
    for (ClassKind c : sim::kClassKinds)
      root.write(file(c), scene::test_support::clips_glb(files.files[static_cast<std::size_t>(c)]));
    app.emplace(FlowOptions{.first = AppState::InGame, .dev_root = root.path()});
    ecs::World& w = app->w();
    const auto& server = w.resource<asset::AssetServer>();
    ClassModels class_models;
    for (ClassKind c : sim::kClassKinds) {
      const std::string path = "dev://" + file(c);
      ClassModel& m = class_models.models[static_cast<std::size_t>(c)];
      for (int j = 0; j < 3; ++j) m.clips.push_back(server.load<scene::AnimationClip>(fmt::format("{}#Animation{}", path, j)));
      auto [graph, nodes] = scene::AnimationGraph::from_clips(m.clips);
      m.nodes = std::move(nodes);
      m.scene = server.load<scene::Scene>(path + "#Scene0");
      m.graph = w.resource<asset::Assets<scene::AnimationGraph>>().add(std::move(graph));
      models[static_cast<std::size_t>(c)] = server.load<scene::Gltf>(path);
    }
    // The resource has to be in place before the loop below, which takes each class's scene handle
    // from it.
    w.insert_resource(std::move(class_models));
    // Registered before any scene root is spawned, so that no scene can finish without it.
    app->app().add_observer(avatars::animate_loaded_scene);
    for (std::size_t i = 0; i < 4; ++i) {
      owners[i] = w.spawn(avatars::PosedFromOutside{}, scene::Transform{});
      const ClassKind c = files.scenes[i];
      const ecs::Entity s = w.spawn(scene::SceneRoot{w.resource<ClassModels>().of(c).scene}, AvatarScene{owners[i], c},
                                    scene::Transform{});
      w.add_child(owners[i], s);
    }
  }
  static std::string file(ClassKind c) { return fmt::format("{}.glb", sim::name_of(c)); }
  ecs::World& w() { return app->w(); }
  // Holds only for the default `scenes`, where owner i has class i; with two wizards, owner 3 has
  // a Wizard scene.
  ecs::Entity owner(ClassKind c) { return owners[static_cast<std::size_t>(c)]; }
  // The animated avatar whose owner is `c`'s lab root.
  ecs::Entity player(ClassKind c) {
    for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<AnimatedAvatar>>(w()))
      if (w().get<AnimatedAvatar>(e)->owner == owner(c)) return e;
    // A default entity stands for "none found", so callers settle the lab first.
    return ecs::Entity{};
  }
  const scene::Gltf& gltf(ClassKind c) {
    return *w().resource<asset::Assets<scene::Gltf>>().get(models[static_cast<std::size_t>(c)]);
  }
  // Frames until every model and its parts have loaded and every scene has spawned its avatar.
  bool settle() {
    // The limit turns a model that never loads into a failed assertion instead of an endless test.
    // Avatars are counted only once all models are loaded.
    for (int i = 0; i < 3000; ++i) {
      test_support::settle_frame(*app);
      const auto& server = w().resource<asset::AssetServer>();
      bool done = true;
      for (const auto& model : models) done = done && server.is_loaded_with_dependencies(model);
      if (done && ecs::query<ecs::Entity, ecs::With<AnimatedAvatar>>(w()).count() == 4) return true;
    }
    return false;
  }
};

// Flattens the three results to one string, so that a row can state its expected result, with the
// full reason, as plain text.
std::string outcome(const Loaded& l) {
  if (std::holds_alternative<NotYet>(l)) return "not yet";
  if (const auto* broken = std::get_if<Broken>(&l)) return broken->reason;
  return "ready";
}

// Faults in a file are written before the lab starts; faults in the world are made by a tweak on a
// lab that has settled. Each expected text also fixes which check is the first to object.
TEST(AvatarReviewSubjects, TheFourClassModelsAreCheckedAgainstThePhaseTableTheLabAndTheirGraphs) {
  using Tweak = std::function<void(ReviewLab&)>;
  struct Case {
    const char* what;
    LabFiles files;
    Tweak tweak;
    std::string outcome;
  };
  LabFiles walk_first, two_clips, zero_cast, same_name, two_wizards;
  // The names are right but the order is not: index 0 finds "Walk" where "Idle" belongs.
  walk_first.files[0] = {{"Walk", 1.0f}, {"Idle", 2.0f}, {"Cast", 0.5f}};
  two_clips.files[1] = {{"Idle", 2.0f}, {"Walk", 1.0f}};
  // The names pass for all three clips, so the zero length is what stops index 2.
  zero_cast.files[3] = {{"Idle", 2.0f}, {"Walk", 1.0f}, {"Cast", 0.0f}};
  same_name.files[0] = {{"Idle", 2.0f}, {"Idle", 1.0f}, {"Cast", 0.5f}};  // the second Idle names nothing
  // There are still four scenes, so the total passes. Wizard is counted first and found twice,
  // before the absent Healer is reached.
  two_wizards.scenes[3] = ClassKind::Wizard;
  const Case cases[] = {
      {"sound", {}, {}, "ready"},
      {"Walk, Idle, Cast", walk_first, {}, R"(Wizard animation 0 names ["Walk"], expected Idle)"},
      {"two animations", two_clips, {}, "Psionic missing animation index 2"},
      {"a zero-length clip", zero_cast, {}, "Healer invalid Cast duration"},
      {"a repeated name", same_name, {}, "Wizard animation 1 names [], expected Walk"},
      {"one clip under two names", {},
       [](ReviewLab& lab) {
         // Index 2 is Eldritch. Its first animation now has two names, and the right one being
         // among them is not enough.
         auto& gltf = *lab.w().resource<asset::Assets<scene::Gltf>>().get_mut(lab.models[2]);
         gltf.named_animations.emplace("Stand", gltf.animations[0]);
       },
       R"(Eldritch animation 0 names ["Idle", "Stand"], expected Idle)"},
      {"two wizards, no healer", two_wizards, {}, "duplicate or missing Wizard lab scene"},
      {"a second animated avatar for one owner", {},
       [](ReviewLab& lab) {
         // A bare entity with these two components is enough to be listed. Two matches are refused
         // before anyone asks whether the player is below the scene.
         lab.w().spawn(AnimatedAvatar{.owner = lab.owner(ClassKind::Wizard)},
                       scene::AnimationGraphHandle{lab.w().resource<ClassModels>().of(ClassKind::Wizard).graph});
       },
       "Wizard must have one matching AnimationPlayer"},
      {"an avatar of another class", {},
       [](ReviewLab& lab) { lab.w().get_mut<AnimatedAvatar>(lab.player(ClassKind::Psionic))->class_kind = ClassKind::Healer; },
       "Psionic must have one matching AnimationPlayer"},
      {"no animated avatar yet", {},
       [](ReviewLab& lab) { lab.w().remove<AnimatedAvatar>(lab.player(ClassKind::Eldritch)); }, "not yet"},
      {"an avatar outside its scene", {},
       [](ReviewLab& lab) { lab.w().remove_parent(lab.player(ClassKind::Healer)); },
       "Healer AnimationPlayer is outside its scene"},
      {"a foreign graph", {},
       [](ReviewLab& lab) {
         // Built from the same clips but added as a new asset, so only the comparison of graph ids
         // can tell it apart.
         auto other = scene::AnimationGraph::from_clips(lab.w().resource<ClassModels>().of(ClassKind::Wizard).clips).first;
         lab.w().insert(lab.player(ClassKind::Wizard),
                        scene::AnimationGraphHandle{lab.w().resource<asset::Assets<scene::AnimationGraph>>().add(std::move(other))});
       },
       "Wizard graph handle mismatch"},
      {"a graph of another model's clips", {},
       [](ReviewLab& lab) {
         // The graph is replaced behind the handle it already had, so the id check passes; node 0
         // then plays a Wizard clip instead of Psionic's own.
         const auto& models = lab.w().resource<ClassModels>();
         auto wizard = scene::AnimationGraph::from_clips(models.of(ClassKind::Wizard).clips).first;
         const auto graph = models.of(ClassKind::Psionic).graph;
         *lab.w().resource<asset::Assets<scene::AnimationGraph>>().get_mut(graph) = std::move(wizard);
       },
       "Psionic graph/loaded clip mismatch at 0"},
  };
  for (const Case& c : cases) {
    // Every row gets a lab of its own, so a spoiled world cannot affect the next row.
    ReviewLab lab(c.files);
    // The scenes are there, the models not yet: wait, even for a lab that is wrong.
    EXPECT_EQ(outcome(loaded(lab.w(), lab.models, 0)), "not yet") << c.what;
    ASSERT_TRUE(lab.settle()) << c.what;
    // An empty function must not be called, hence the test. No frame runs between the tweak and
    // the check, so no system can react to the change first.
    if (c.tweak) c.tweak(lab);
    EXPECT_EQ(outcome(loaded(lab.w(), lab.models, 0)), c.outcome) << c.what;
  }
}

TEST(AvatarReviewSubjects, ReadySubjectsComeInClassOrderWithTheNodeOfTheCurrentClip) {
  ReviewLab lab({});
  ASSERT_TRUE(lab.settle());
  // The first and the last clip: only the node may differ between the two rounds.
  for (std::size_t clip : {0u, 2u}) {
    const Loaded got = loaded(lab.w(), lab.models, clip);
    ASSERT_EQ(outcome(got), "ready");
    const auto& subjects = std::get<std::vector<LoadedSubject>>(got);
    ASSERT_EQ(subjects.size(), 4u);
    for (ClassKind c : sim::kClassKinds) {
      // Indexing by class value is what checks the order of the result.
      const LoadedSubject& s = subjects[static_cast<std::size_t>(c)];
      EXPECT_EQ(s.class_kind, c);
      EXPECT_EQ(s.owner, lab.owner(c));
      // The scene is the first child because the constructor adds nothing else to an owner.
      EXPECT_EQ(s.scene, lab.w().get<ecs::Children>(lab.owner(c))->list.front());
      EXPECT_EQ(s.player, lab.player(c));
      EXPECT_EQ(s.node, lab.w().resource<ClassModels>().of(c).nodes[clip]);
      EXPECT_EQ(s.clip_names, (std::array<std::string, 3>{"Idle", "Walk", "Cast"}));
      // Exact comparison works here, since 2, 1 and 0.5 have exact float values.
      EXPECT_EQ(s.durations, (std::array<float, 3>{2.0f, 1.0f, 0.5f}));
    }
  }
  // Nothing in the world changed: the same answer again.
  EXPECT_EQ(outcome(loaded(lab.w(), lab.models, 1)), "ready");
}

}  // namespace
}  // namespace brindlemar::client::avatar_review
