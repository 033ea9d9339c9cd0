// Bounded reads of the host's RDRAM copy (32-bit words in host order: the byte at N64 address a
// lies at host offset a XOR 3).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "dlr/gbi/state.h"

namespace DLR {

inline bool rdramInside(const State *state, uint64_t address, uint64_t bytes) {
    return bytes <= state->rdramSize && address <= state->rdramSize - bytes;
}

// Bytes outside RDRAM read as zero.
inline uint8_t rdramByteOrZero(const State *state, uint64_t address) {
    return address < state->rdramSize ? state->RDRAM[address ^ 3] : 0;
}

// The caller bounds these.
inline uint8_t rdramByte(const State *state, uint32_t address) { return state->RDRAM[address ^ 3]; }
inline uint16_t rdramHalf(const State *state, uint32_t address) {
    return uint16_t((rdramByte(state, address) << 8) | rdramByte(state, address + 1));
}

// trunc or ceil of a float as int32, saturated (NaN gives 0; callers test NaN first).
inline int32_t saturateToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return int32_t(value);
}

} // namespace DLR
