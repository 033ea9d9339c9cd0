#include "dlr/rdp.h"

#include "dlr/state.h"

namespace DLR {

RDP::RDP(State *state) : state(state) {
    commandLengths.fill(1);
    for (uint32_t op = 0x08; op <= 0x0F; op++) {
        commandLengths[op] = uint8_t(4 + ((op & 4) ? 8 : 0) + ((op & 2) ? 8 : 0) + ((op & 1) ? 2 : 0));
    }
    commandLengths[0x24] = 2;
    commandLengths[0x25] = 2;
}

void RDP::reset() {
    scissorStackSize = 1;
    otherMode = {};
    scissorStack[0] = FixedRect(0, 0, 8192, 8192);
    scissorModes[0] = 0;
    rdpCommandCarry.heldBytes = 0;
    rdpCommandCarry.missingBytes = 0;
    clearExtended();
}

void RDP::clearExtended() {
    scissorLeftOrigins[0] = 0x800;
    scissorRightOrigins[0] = 0x800;
    extendedFlags = 0;
    rectAlignment = ExtendedAlignment();
    scissorAlignment = ExtendedAlignment();
    rectMode = 0;
}

uint32_t RDP::maskAddress(uint32_t address) const {
    if (state->extendedRDRAM && int32_t(address) >= int32_t(0x80000000u) && int32_t(address) <= int32_t(0x9FFFFFFFu)) {
        return address & 0x1FFFFFFF;
    }
    return address & 0xFFFFFF;
}

void RDP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    address = maskAddress(address);
    if (colorImage.fmt == fmt && colorImage.siz == siz && colorImage.width == width && colorImage.address == address) {
        return;
    }
    colorImage.fmt = fmt;
    colorImage.siz = siz;
    colorImage.width = width;
    colorImage.address = address;
    colorImage.changed = true;
}

void RDP::setDepthImage(uint32_t address) {
    address = maskAddress(address);
    if (depthImage.address != address) {
        depthImage.address = address;
        depthImage.changed = true;
    }
}

void RDP::setOtherMode(uint32_t high, uint32_t low) {
    if (otherMode.H == high && otherMode.L == low) {
        return;
    }
    otherMode.H = high;
    otherMode.L = low;
    state->updateDrawStatusAttribute(DrawAttribute::OtherMode);
}

void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    setScissorAligned(mode, ulx, uly, lrx, lry, scissorAlignment);
}

void RDP::setScissorAligned(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                            const ExtendedAlignment &a) {
    const uint32_t width = colorImage.width;
    const int32_t offL = (a.leftOrigin < 0x800) ? int32_t((width * a.leftOrigin) >> 8) : 0;
    const int32_t offR = (a.rightOrigin < 0x800) ? int32_t((width * a.rightOrigin) >> 8) : 0;
    const auto clamp = [](int64_t v, int32_t lo, int32_t hi) {
        return int32_t(v > hi ? hi : (v < lo ? lo : v));
    };
    const int32_t top = scissorStackSize - 1;
    scissorStack[top] = FixedRect(clamp(int64_t(ulx) + a.ulxOffset + offL, a.minX, a.maxX),
                                  clamp(int64_t(uly) + a.ulyOffset, a.minY, a.maxY),
                                  clamp(int64_t(lrx) + a.lrxOffset + offR, a.minX, a.maxX),
                                  clamp(int64_t(lry) + a.lryOffset, a.minY, a.maxY));
    scissorModes[top] = mode;
    scissorLeftOrigins[top] = a.leftOrigin;
    scissorRightOrigins[top] = a.rightOrigin;
    state->updateDrawStatusAttribute(DrawAttribute::Scissor);
}

} // namespace DLR
