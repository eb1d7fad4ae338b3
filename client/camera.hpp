#pragma once

namespace brindlemar::client {

struct PlayerCamera {};

}  // namespace brindlemar::client
