// The interpreter's model of the geometry state the RSP microcode keeps.
#pragma once

#include <array>
#include <cstdint>

namespace DLR {

class State;
struct GBI;

class RSP {
public:
    explicit RSP(State *state);

    // Start of a display list.
    void reset();
    // Binds the selected microcode's constants.
    void setGBI(const GBI &gbi);
    // Flushes the pending draw call when the value changes.
    void setNoN(uint8_t value);
    void setSegment(uint32_t index, uint32_t base) { segments[index & 15] = base; }

    State *state;
    uint8_t NoN = 0;
    uint32_t cullBothMask = 0;
    uint32_t cullFrontValue = 0;
    uint32_t mtxProjectionBit = 0;
    uint32_t mtxLoadBit = 0;
    uint32_t mtxPushBit = 0;
    uint32_t shadingSmoothBit = 0;
    std::array<uint32_t, 16> segments = {};
};

} // namespace DLR
