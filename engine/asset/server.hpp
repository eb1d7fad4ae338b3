#pragma once
// The asset server: turns asset paths into handles at once and fills them from files read on worker
// threads it owns (joined when the server goes away).
//
//   auto scene = server.load<scene::Scene>("models/spells/small_flame_puff.glb#Scene0");
//   auto sky = server.load_with_settings<render::Image>("dev://textures/sky.png",
//                                                       ImageLoaderSettings{.is_srgb = false});
//
// Sources: the default one (the asset root) and named ones ("dev" for "dev://..."), registered before
// the first load. The same path gives the same asset while a strong handle to it lives. A label
// ("#Scene0") names a sub-asset that the file's loader produces; loading it loads the whole file.
//
// Load states per asset: its own, its direct dependencies' and its dependencies' all the way down.
// Dependencies are the handles a loader declares (a material's textures, a scene's meshes) and the
// files it asks the server to load while it runs (a glTF file's external images).
#include <any>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/asset/assets.hpp"
#include "engine/asset/path.hpp"

namespace engine::asset {

struct LoadState {
  enum class Kind : std::uint8_t { NotLoaded, Loading, Loaded, Failed };
  Kind kind = Kind::NotLoaded;
  std::string error;  // why it failed

  static LoadState not_loaded() { return {}; }
  static LoadState loading() { return {Kind::Loading, {}}; }
  static LoadState loaded() { return {Kind::Loaded, {}}; }
  static LoadState failed(std::string why) { return {Kind::Failed, std::move(why)}; }
  bool is_loaded() const { return kind == Kind::Loaded; }
  bool is_failed() const { return kind == Kind::Failed; }
  // "NotLoaded", "Loading", "Loaded" or "Failed(<reason>)".
  std::string to_string() const;
  bool operator==(const LoadState&) const = default;
};

struct AssetLoadStates {
  LoadState own;
  LoadState dependencies;
  LoadState recursive_dependencies;
};

struct LoadError {
  std::string message;
  // The loader has already warned of it in its own words, so the server does not say it again.
  bool logged = false;
};
template <typename T>
using LoadResult = std::variant<T, LoadError>;

class LoadContext;

namespace detail {
class ServerState;
class WorkerPool;
}  // namespace detail

// A loader turns a file's bytes into one asset (plus labelled sub-assets through the context):
//
//   struct WavLoader {
//     using Asset = AudioSource;
//     struct Settings {};
//     std::vector<std::string> extensions() const { return {"wav", "ogg", "oga", "spx"}; }
//     LoadResult<AudioSource> load(std::span<const std::uint8_t> bytes, const Settings&, LoadContext&) const;
//   };
//
// Loaders run on worker threads, several at once; they must not touch the world.
template <typename L>
concept AssetLoader = requires(const L& l, std::span<const std::uint8_t> bytes, const typename L::Settings& s,
                               LoadContext& ctx) {
  typename L::Asset;
  typename L::Settings;
  { l.extensions() } -> std::convertible_to<std::vector<std::string>>;
  { l.load(bytes, s, ctx) } -> std::same_as<LoadResult<typename L::Asset>>;
};

class ErasedAssetLoader {
 public:
  virtual ~ErasedAssetLoader() = default;
  virtual std::vector<std::string> extensions() const = 0;
  virtual TypeId asset_type() const = 0;
  virtual std::variant<std::unique_ptr<ErasedAsset>, LoadError> load(std::span<const std::uint8_t> bytes,
                                                                     const std::any& settings,
                                                                     LoadContext& ctx) const = 0;
};

template <AssetLoader L>
class LoaderBox final : public ErasedAssetLoader {
 public:
  explicit LoaderBox(L loader) : loader_(std::move(loader)) {}
  std::vector<std::string> extensions() const override { return loader_.extensions(); }
  TypeId asset_type() const override { return type_id<typename L::Asset>(); }
  std::variant<std::unique_ptr<ErasedAsset>, LoadError> load(std::span<const std::uint8_t> bytes,
                                                             const std::any& settings,
                                                             LoadContext& ctx) const override {
    using S = typename L::Settings;
    const S defaults{};
    const S* s = &defaults;
    if (settings.has_value()) {
      s = std::any_cast<S>(&settings);
      if (!s) return LoadError{fmt::format("loader settings must be {}", short_type_name<S>())};
    }
    auto result = loader_.load(bytes, *s, ctx);
    if (auto* e = std::get_if<LoadError>(&result)) return std::move(*e);
    return std::unique_ptr<ErasedAsset>(
        std::make_unique<TypedAsset<typename L::Asset>>(std::move(std::get<0>(result))));
  }

 private:
  L loader_;
};

// What a loader sees of the server while it runs.
class LoadContext {
 public:
  LoadContext(std::shared_ptr<detail::ServerState> state, AssetPath file);
  LoadContext(const LoadContext&) = delete;
  LoadContext& operator=(const LoadContext&) = delete;
  ~LoadContext();

  // The file being loaded (no label).
  const AssetPath& path() const { return file_; }

  // Adds the sub-asset "<file>#<label>". `dependencies` are handles inside `value` whose loading it
  // waits on (a material's textures).
  template <typename T>
  Handle<T> add_labeled_asset(std::string label, T value, std::vector<UntypedAssetId> dependencies = {}) {
    return Handle<T>(add_labeled_erased(std::move(label), type_id<T>(), short_type_name<T>(),
                                        std::make_unique<TypedAsset<T>>(std::move(value)), std::move(dependencies)));
  }
  // Loads another file as a dependency of this one.
  template <typename T>
  Handle<T> load(const AssetPath& path) {
    return Handle<T>(load_erased(type_id<T>(), short_type_name<T>(), path, {}));
  }
  template <typename T, typename S>
  Handle<T> load_with_settings(const AssetPath& path, S settings) {
    return Handle<T>(load_erased(type_id<T>(), short_type_name<T>(), path, std::any(std::move(settings))));
  }

  // Reads a file of a source directly, for files that are part of this asset rather than assets of
  // their own (a glTF file's external buffers). The error text says why it could not.
  std::variant<std::vector<std::uint8_t>, std::string> read(const AssetPath& path) const;
  bool exists(const AssetPath& path) const;

  // For the server.
  struct Labelled {
    std::string label;
    UntypedAssetId id;
    std::shared_ptr<detail::StrongHandle> keep;
    std::unique_ptr<ErasedAsset> value;
    std::vector<UntypedAssetId> dependencies;
  };
  std::vector<Labelled> take_labelled() { return std::move(labelled_); }
  std::vector<UntypedAssetId> take_loaded() { return std::move(loaded_); }
  std::vector<std::shared_ptr<detail::StrongHandle>> take_kept() { return std::move(kept_); }

 private:
  std::shared_ptr<detail::StrongHandle> add_labeled_erased(std::string label, TypeId type, std::string_view name,
                                                           std::unique_ptr<ErasedAsset> value,
                                                           std::vector<UntypedAssetId> dependencies);
  std::shared_ptr<detail::StrongHandle> load_erased(TypeId type, std::string_view name, const AssetPath& path,
                                                    std::any settings);

  std::shared_ptr<detail::ServerState> state_;
  AssetPath file_;
  std::vector<Labelled> labelled_;
  std::vector<UntypedAssetId> loaded_;
  std::vector<std::shared_ptr<detail::StrongHandle>> kept_;
};

class AssetServer {
 public:
  // `worker_threads` 0 picks a count from the machine (1 to 4).
  AssetServer(std::filesystem::path default_root, AssetTypes types, std::size_t worker_threads = 0);
  AssetServer(AssetServer&&) noexcept;
  AssetServer& operator=(AssetServer&&) noexcept;
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;
  ~AssetServer();

  // A named source ("dev" serves "dev://..."). Refused once loading has started or when the name is
  // taken or malformed.
  bool add_source(std::string name, std::filesystem::path root);
  std::optional<std::filesystem::path> source_root(std::string_view name) const;

  // Files whose extension the loader lists go to it; the last registered wins ties.
  template <AssetLoader L>
  void register_loader(L loader) {
    register_erased_loader(std::make_shared<LoaderBox<L>>(std::move(loader)));
  }
  void register_erased_loader(std::shared_ptr<ErasedAssetLoader> loader);

  template <typename T>
  Handle<T> load(std::string_view path) const {
    return Handle<T>(load_erased(type_id<T>(), short_type_name<T>(), path, {}));
  }
  // The settings go to the file's loader; they count only for the load that reads the file.
  template <typename T, typename S>
  Handle<T> load_with_settings(std::string_view path, S settings) const {
    return Handle<T>(load_erased(type_id<T>(), short_type_name<T>(), path, std::any(std::move(settings))));
  }

  // Empty when the server does not know the asset (added in code, or freed).
  std::optional<LoadState> load_state(UntypedAssetId id) const;
  std::optional<LoadState> dependency_load_state(UntypedAssetId id) const;
  std::optional<LoadState> recursive_dependency_load_state(UntypedAssetId id) const;
  std::optional<AssetLoadStates> load_states(UntypedAssetId id) const;
  bool is_loaded_with_dependencies(UntypedAssetId id) const;
  std::optional<AssetPath> path(UntypedAssetId id) const;

  template <typename T>
  std::optional<LoadState> load_state(const Handle<T>& h) const {
    return load_state(h.untyped_id());
  }
  template <typename T>
  std::optional<LoadState> dependency_load_state(const Handle<T>& h) const {
    return dependency_load_state(h.untyped_id());
  }
  template <typename T>
  std::optional<LoadState> recursive_dependency_load_state(const Handle<T>& h) const {
    return recursive_dependency_load_state(h.untyped_id());
  }
  template <typename T>
  std::optional<AssetLoadStates> load_states(const Handle<T>& h) const {
    return load_states(h.untyped_id());
  }
  template <typename T>
  bool is_loaded_with_dependencies(const Handle<T>& h) const {
    return is_loaded_with_dependencies(h.untyped_id());
  }
  template <typename T>
  std::optional<AssetPath> path(AssetId<T> id) const {
    return path(UntypedAssetId::of(id));
  }
  template <typename T>
  std::optional<AssetPath> path(const Handle<T>& h) const {
    return path(h.untyped_id());
  }

  // Blocks until no file is queued or being read (tools and tests); false on time-out.
  bool wait_until_idle(std::chrono::milliseconds timeout) const;

  // Moves finished loads into the stores and updates states; main thread (the Load set runs it).
  void apply_finished_loads(ecs::World& world) const;

 private:
  std::shared_ptr<detail::StrongHandle> load_erased(TypeId type, std::string_view name, std::string_view path,
                                                    std::any settings) const;

  std::shared_ptr<detail::ServerState> state_;
  std::unique_ptr<detail::WorkerPool> workers_;
};

// Exclusive system of AssetSystems::Load.
void apply_asset_loads(ecs::World& world);

// Sources registered before AssetPlugin is built; AssetPlugin hands them to the server.
struct AssetSourceBuilders {
  std::vector<std::pair<std::string, std::filesystem::path>> sources;
};

// Registers a named source: before the asset plugin, or after it as long as nothing loaded yet.
void register_asset_source(app::App& app, std::string name, std::filesystem::path root);

template <AssetLoader L>
void register_asset_loader(app::App& app, L loader) {
  init_asset<typename L::Asset>(app);
  auto* server = app.world().resource_ptr<AssetServer>();
  if (!server) fatal_invariant(fmt::format("add AssetPlugin before registering the {} loader", type_name<L>()));
  server->register_loader(std::move(loader));
}

struct AssetPlugin {
  // Root of the default source; relative to the working directory unless absolute.
  std::filesystem::path file_path = "assets";
  std::size_t worker_threads = 0;
  void build(app::App& app) const;
};

}  // namespace engine::asset
