/*
 * Registers the two glyph systems in Update, within the client's DevTools set.
 */
#include "client/dev/runes/rune_visuals/plugin.hpp"

#include "client/base/client_set.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"

namespace brindlemar::client {

using namespace engine;

void RuneGlyphPlugin::build(app::App& app) const {
  using rune_visuals::RuneGlyphSystems;
  // The chain runs Attach before Validate in each update, so validation comes after that frame's
  // new glyphs have been requested.
  app.configure_sets(app::Update, app::sets(RuneGlyphSystems::Attach, RuneGlyphSystems::Validate).chain());
  app.add_systems(app::Update,
                  app::group(app::system(rune_visuals::attach_glyphs).in_set(RuneGlyphSystems::Attach),
                             app::system(rune_visuals::validate_glyphs).in_set(RuneGlyphSystems::Validate))
                      .in_set(ClientSet::DevTools));
}

}  // namespace brindlemar::client
