// The BPS patch format's variable-length number, as the published format encodes it: seven bits
// a byte, low first, the last byte's top bit set, each continuation taking one off what is left.
#pragma once

#include <cstdint>
#include <vector>

namespace kravel_test {

inline std::vector<uint8_t> bps_number(uint64_t n) {
    std::vector<uint8_t> out;
    for (;;) {
        const uint8_t x = n & 0x7F;
        n >>= 7;
        if (n == 0) {
            out.push_back(0x80 | x);
            return out;
        }
        out.push_back(x);
        n--;
    }
}

} // namespace kravel_test
