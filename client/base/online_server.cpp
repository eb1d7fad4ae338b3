/*
 * Settles the lobby server address from the override, the environment knob or the built-in
 * default.
 */
#include "client/base/online_server.hpp"

#include "core/text_num.hpp"

namespace brindlemar::client {

OnlineServer OnlineServer::from_sources(std::optional<std::string_view> override_text, const Env& env) {
  const auto candidate = override_text ? override_text : env.text(core::Knob::Server);
  // Surrounding space is dropped here; a missing candidate and a blank one both end at the
  // default.
  const auto trimmed = candidate ? core::trim_white_space(*candidate) : std::nullopt;
  if (!trimmed || trimmed->empty()) return OnlineServer{std::string(kDefaultServer)};
  return OnlineServer{std::string(*trimmed)};
}

}  // namespace brindlemar::client
