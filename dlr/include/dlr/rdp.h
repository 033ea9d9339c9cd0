// The interpreter's model of the RDP as display lists program it.
#pragma once

#include <array>
#include <cstdint>

#include "dlr/display_list.h"

namespace DLR {

class State;
struct GBI;

class RDP {
public:
    // The longest RDP command: a shaded, textured, depth-buffered triangle.
    static constexpr uint32_t MaxCommandWords = 22;

    // A command of a raw RDP buffer that the buffer's end cut, kept for the next buffer.
    struct CommandCarry {
        uint32_t heldBytes = 0;
        uint32_t missingBytes = 0;
        alignas(8) uint8_t buffer[MaxCommandWords * 8] = {};
    };

    explicit RDP(State *state);

    void reset();
    // The RDP-only command table of the GBI manager (set once at renderer set-up).
    void setGBI(GBI *gbi) { this->gbi = gbi; }
    // Length in 8-byte words of the command with this opcode (low six bits used).
    uint32_t commandLength(uint8_t opcode) const { return commandLengths[opcode & 0x3F]; }

    GBI *gbi = nullptr;
    std::array<uint8_t, 256> commandLengths = {};
    State *state;
    CommandCarry rdpCommandCarry;
};

} // namespace DLR
