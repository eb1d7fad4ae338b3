#pragma once
// The value shapes of effect files. Vectors and quaternions are fixed-size arrays of exactly their
// count of numbers; matrices are kept as written, an array of rows, applied to column vectors (the
// translation of a 4x4 matrix is the fourth number of its first three rows). Quaternions are
// written scalar first: w, x, y, z. Plain numbers are 32-bit floats; the records of the source node
// chain keep the source scene's 64-bit precision.
#include <array>

namespace brindlemar::client::nif_effect::format {

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;
using Quat = std::array<float, 4>;  // w, x, y, z
using Mat3 = std::array<std::array<float, 3>, 3>;  // rows
using Mat4 = std::array<std::array<float, 4>, 4>;  // rows

using DVec3 = std::array<double, 3>;
using DQuat = std::array<double, 4>;  // w, x, y, z
using DMat3 = std::array<std::array<double, 3>, 3>;  // rows

inline constexpr Mat4 kIdentity4 = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

}  // namespace brindlemar::client::nif_effect::format
