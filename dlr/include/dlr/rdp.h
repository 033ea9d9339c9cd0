// The interpreter's model of the RDP as display lists program it.
#pragma once

#include <array>
#include <cstdint>

#include "dlr/display_list.h"
#include "dlr/fixed_rect.h"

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

    // Alignment of rectangles and scissors for widescreen placement.
    struct ExtendedAlignment {
        uint16_t leftOrigin = 0x800;  // below 0x800: a fraction (1/1024) of the colour image width
        uint16_t rightOrigin = 0x800;
        int32_t ulxOffset = 0;
        int32_t ulyOffset = 0;
        int32_t lrxOffset = 0;
        int32_t lryOffset = 0;
        int32_t minX = INT32_MIN;
        int32_t minY = INT32_MIN;
        int32_t maxX = INT32_MAX;
        int32_t maxY = INT32_MAX;
    };
    struct ColorImage {
        uint32_t address = 0;
        uint8_t fmt = 0;
        uint8_t siz = 0;
        uint16_t width = 0;
        bool changed = false;
    };
    struct DepthImage {
        uint32_t address = 0;
        bool changed = false;
    };
    static constexpr uint32_t StackSize = 16;

    explicit RDP(State *state);

    void reset();
    // The extended state back to its defaults (at every full sync).
    void clearExtended();
    // The RDP-only command table of the GBI manager (set once at renderer set-up).
    void setGBI(const GBI *gbi) { this->gbi = gbi; }
    // An image address as the RDP takes it (masked to RDRAM).
    uint32_t maskAddress(uint32_t address) const;
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setOtherMode(uint32_t high, uint32_t low);
    // The current scissor entry, placed by the scissor alignment (10.2 units).
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void setScissorAligned(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                           const ExtendedAlignment &alignment);
    const FixedRect &currentScissor() const { return scissorStack[scissorStackSize - 1]; }
    // Length in 8-byte words of the command with this opcode (low six bits used).
    uint32_t commandLength(uint8_t opcode) const { return commandLengths[opcode & 0x3F]; }

    ColorImage colorImage;
    DepthImage depthImage;
    ExtendedAlignment rectAlignment;
    ExtendedAlignment scissorAlignment;
    uint8_t rectMode = 0;
    std::array<uint16_t, StackSize> scissorLeftOrigins = {};
    std::array<uint16_t, StackSize> scissorRightOrigins = {};
    uint32_t extendedFlags = 0;
    const GBI *gbi = nullptr;
    std::array<uint8_t, 256> commandLengths = {};
    State *state;
    struct {
        uint32_t L = 0;
        uint32_t H = 0;
    } otherMode;
    std::array<FixedRect, StackSize> scissorStack = {};
    std::array<uint8_t, StackSize> scissorModes = {};
    int32_t scissorStackSize = 1;
    CommandCarry rdpCommandCarry;
};

} // namespace DLR
