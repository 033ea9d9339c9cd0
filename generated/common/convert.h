// The game's float-to-unsigned conversion: a truncation toward zero whose result is all ones
// when the value is not a number, truncates below zero or reaches 2^31 (the range the game's
// conversion sequence handles as a signed word). Signed truncations use kravel::trunc_w.
#pragma once

#include <cmath>
#include <cstdint>

namespace kravel::translated {

inline std::uint32_t trunc_u(double v) {
    const double t = std::trunc(v);
    if (!(t >= 0.0 && t < 2147483648.0)) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(t);
}

} // namespace kravel::translated
