#pragma once
// Node shapes several screens share.
#include "engine/ui/node.hpp"

namespace brindlemar::client {

// A layer over its whole parent whose children stand in a column, centred both ways, `gap` apart.
engine::ui::Node centred_column_layer(float gap);

}  // namespace brindlemar::client
