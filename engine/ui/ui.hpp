#pragma once
// Everything of the interface layer.
#include "engine/ui/font.hpp"
#include "engine/ui/input.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/ui/text.hpp"
