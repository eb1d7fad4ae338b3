// Pool adjacency per arena. Each table is one block from its opening line to the first "};"
// after it: tools outside the build fingerprint these blocks byte for byte, so keep every
// table in this shape and never put "};" inside one.
#include "sim/map/map_def.hpp"

namespace brindlemar::sim::maps {

namespace {
constexpr std::uint16_t N = kNoPool;
}  // namespace

// Keep and Keep Lab.
const PoolLinks KEEP = {
    .links =
        {
            {0, {102, 5, 7, N, N}},
            {1, {101, 7, 6, 5, 2}},
            {2, {101, 3, 1, N, N}},
            {3, {2, 100, 6, N, N}},
            {5, {101, 0, 1, N, N}},
            {6, {100, 1, 9, 7, 3}},
            {7, {102, 1, 0, 8, 6}},
            {8, {102, 9, 7, N, N}},
            {9, {100, 8, 6, N, N}},
        },
    .home_pools =
        {{
            {0, 7, 8, N, N},
            {5, 1, 2, N, N},
            {3, 6, 9, N, N},
        }},
};

// Temple.
const PoolLinks TEMPLE = {
    .links =
        {
            {0, {1, 6, 4, N, N}},
            {1, {0, 2, 7, N, N}},
            {2, {1, 7, 3, N, N}},
            {3, {2, 5, 8, N, N}},
            {4, {6, 0, 5, N, N}},
            {5, {4, 3, 8, N, N}},
            {6, {100, 0, 4, N, N}},
            {7, {101, 1, 2, N, N}},
            {8, {102, 3, 5, N, N}},
        },
    .home_pools =
        {{
            {8, N, N, N, N},
            {7, N, N, N, N},
            {6, N, N, N, N},
        }},
};

// Ruins.
const PoolLinks RUINS = {
    .links =
        {
            {0, {5, 9, 10, 1, 2}},
            {1, {0, 6, 8, 3, N}},
            {2, {0, 7, 4, 6, N}},
            {3, {11, 1, 8, N, N}},
            {4, {2, 7, 13, N, N}},
            {5, {9, 0, 10, 12, N}},
            {6, {8, 1, 2, 7, N}},
            {7, {6, 2, 4, N, N}},
            {8, {6, 1, 3, N, N}},
            {9, {5, 0, N, N, N}},
            {10, {5, 0, N, N, N}},
            {11, {102, 3, N, N, N}},
            {12, {100, 5, N, N, N}},
            {13, {101, 4, N, N, N}},
        },
    .home_pools =
        {{
            {11, N, N, N, N},
            {13, N, N, N, N},
            {12, N, N, N, N},
        }},
};

// Glacier.
const PoolLinks GLACIER = {
    .links =
        {
            {0, {11, 3, N, N, N}},
            {1, {12, 6, N, N, N}},
            {2, {17, 5, N, N, N}},
            {3, {0, 4, 7, N, N}},
            {4, {3, 5, 7, 8, N}},
            {5, {4, 2, 8, N, N}},
            {6, {7, 1, 8, N, N}},
            {7, {6, 3, 4, 8, N}},
            {8, {6, 5, 4, 7, N}},
            {9, {100, 11, 10, N, N}},
            {10, {100, 9, 11, N, N}},
            {11, {100, 10, 9, 0, N}},
            {12, {1, 101, 14, 13, N}},
            {13, {101, 12, 14, N, N}},
            {14, {101, 12, 13, N, N}},
            {15, {102, 16, 17, N, N}},
            {16, {102, 15, 17, N, N}},
            {17, {102, 15, 16, 2, N}},
        },
    .home_pools =
        {{
            {10, 9, 11, N, N},
            {17, 15, 16, N, N},
            {12, 14, 13, N, N},
        }},
};

}  // namespace brindlemar::sim::maps
