#pragma once
// App assembly: the whole client in one pass before the first frame, in a fixed order. Later steps
// rely on earlier ones (the choices from options replace the defaults match set-up gave them; the
// top-level state exists before the plugins that run systems in it). The developer tools check and
// add theirs at the places of that order that `DevTools` names.
#include <filesystem>
#include <memory>
#include <optional>

#include "client/base/dev_tools.hpp"
#include "client/base/env.hpp"
#include "client/base/options.hpp"
#include "client/base/startup_error.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client {

Startup<std::unique_ptr<engine::app::App>> build_app(Args args, engine::app::PluginGroupBuilder defaults,
                                                     std::optional<std::filesystem::path> dev_root, const Env& env,
                                                     DevTools& dev);

}  // namespace brindlemar::client
