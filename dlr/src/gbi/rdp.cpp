/*
 * Holds the RDP's register state and tells State which draw attribute a change touches. Setters
 * for colours, combine and scissor write the top entry of small fixed stacks, which the push
 * methods duplicate and the pop methods uncover again. They index the stacks with size - 1, so a
 * size must never fall below 1; reset sets them to 1 and popStack keeps them there. New colour and
 * depth images only raise a flag, and changeFramebufferPair later closes the current pair, opens
 * the next one and clears the flags.
 */
#include "dlr/gbi/rdp.h"

#include "dlr/gbi/state.h"
#include "dlr/render/workload.h"

namespace DLR {

namespace {

// Unpacks red from the top byte down to alpha in the lowest, so 0xFF8000FF becomes (1, 0.502, 0,
// 1).
float4 colorFromWord(uint32_t color) {
    return {float((color >> 24) & 0xFF) / 255.0f, float((color >> 16) & 0xFF) / 255.0f,
            float((color >> 8) & 0xFF) / 255.0f, float(color & 0xFF) / 255.0f};
}

// Duplicates the top entry, so the visible value stays the same until the next setter. On a full
// stack the push does nothing.
template <typename T>
void pushStack(T &stack, int32_t &size) {
    if (size < RDP::StackSize) {
        stack[size_t(size)] = stack[size_t(size - 1)];
        size++;
    }
}

} // namespace

RDP::RDP(State *state) : state(state) {
    loadOperationsByTMEM.resize(512);
    scissorStack.fill(FixedRect());
    commandLengths.fill(1);
    for (uint32_t op = 0x08; op <= 0x0F; op++) {
        // Lengths count 64-bit words: 4 for the edges, 8 more for shade, 8 for texture and 2 for
        // depth, so 0x08 takes 4 and 0x0F takes 22. The triangle decoder reads its blocks by the
        // same three opcode bits, so the two must change together.
        commandLengths[op] = uint8_t(4 + ((op & 4) ? 8 : 0) + ((op & 2) ? 8 : 0) + ((op & 1) ? 2 : 0));
    }
    commandLengths[0x24] = 2;
    commandLengths[0x25] = 2;
}

// Only the bottom entry of each stack is cleared, as a push overwrites the higher ones before they
// can be read. Tiles, replacement hashes and the colour, depth and texture images keep their
// values.
void RDP::reset() {
    combineStackSize = 1;
    envColorStackSize = 1;
    primColorStackSize = 1;
    primDepthStackSize = 1;
    blendColorStackSize = 1;
    fogColorStackSize = 1;
    fillColorStackSize = 1;
    scissorStackSize = 1;
    envColorStack[0] = {};
    primColorStack[0] = {};
    primLODStack[0] = {};
    primDepth = {};
    blendColorStack[0] = {};
    fogColorStack[0] = {};
    fillColorStack[0] = 0;
    otherMode = {};
    combineStack[0] = 0;
    for (int32_t &k : convertK) {
        k = 0;
    }
    for (int i = 0; i < 4; i++) {
        keyCenter[i] = 0.0f;
        keyScale[i] = 0.0f;
    }
    // This exceeds 4095, the largest coordinate that the 12-bit fields of a scissor command can
    // carry.
    scissorStack[0] = FixedRect(0, 0, 8192, 8192);
    scissorModes[0] = 0;
    rdpCommandCarry.heldBytes = 0;
    rdpCommandCarry.missingBytes = 0;
    clearExtended();
}

void RDP::clearExtended() {
    // Origins of 0x800 and above mean that no origin applies; movedFromOrigin and
    // setScissorAligned test for smaller values.
    scissorLeftOrigins[0] = 0x800;
    scissorRightOrigins[0] = 0x800;
    extendedFlags = 0;
    rectAlignment = ExtendedAlignment();
    scissorAlignment = ExtendedAlignment();
    rectMode = 0;
}

// Addresses are cut to 24 bits unless extended memory is on and the address lies in the range
// tested here, where 29 bits are kept. So 0x81000000 becomes 0x01000000 with extended memory and 0
// without.
uint32_t RDP::maskAddress(uint32_t address) const {
    if (state->extendedRDRAM && address >= 0x80000000u && address <= 0x9FFFFFFFu) {
        return address & 0x1FFFFFFF;
    }
    return address & 0xFFFFFF;
}

// The origin is a fraction of the colour image's width in 256ths: 0x400 on an image 320 wide adds
// 1280 to x. The result depends on the colour image set at the time of the call.
int32_t RDP::movedFromOrigin(int32_t x, uint16_t origin) const {
    if (origin < 0x800) {
        return x + int32_t((uint32_t(origin) * colorImage.width) / 256);
    }
    return x;
}

void RDP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    address = maskAddress(address);
    // The comparison uses the masked address, so two aliases of one address count as the same
    // image. Setting the same image again raises no flag, but a flag already raised stays up even
    // if the old image returns.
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

void RDP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    textureImage.fmt = fmt;
    textureImage.siz = siz;
    textureImage.width = width;
    textureImage.address = maskAddress(address);
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

// Writes the format, placement and wrapping of a tile and leaves its bounds alone; those belong to
// setTileSize. The tile number wraps at 8.
void RDP::setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette, uint8_t cmt,
                  uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts) {
    TileDescriptor &t = tiles[tile & 7];
    t.fmt = fmt;
    t.siz = siz;
    t.line = line;
    t.tmem = tmem;
    t.palette = palette;
    t.cmt = cmt;
    t.cms = cms;
    t.maskt = maskt;
    t.masks = masks;
    t.shiftt = shiftt;
    t.shifts = shifts;
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    TileDescriptor &t = tiles[tile & 7];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

// Zero is the value that clearTileReplacementHash writes, so a hash of 0 is the same as none.
void RDP::setTileReplacementHash(uint8_t tile, uint64_t hash) {
    tileReplacementHashes[tile & 7] = hash;
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::clearTileReplacementHash(uint8_t tile) {
    tileReplacementHashes[tile & 7] = 0;
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::setOtherMode(uint32_t high, uint32_t low) {
    // A repeated mode returns early, so it does not mark the attribute as changed.
    if (otherMode.H == high && otherMode.L == low) {
        return;
    }
    otherMode.H = high;
    otherMode.L = low;
    state->updateDrawStatusAttribute(DrawAttribute::OtherMode);
}

void RDP::setCombine(uint64_t combine) {
    uint64_t &current = combineStack[size_t(combineStackSize - 1)];
    if (current == combine) {
        return;
    }
    current = combine;
    state->updateDrawStatusAttribute(DrawAttribute::Combine);
}

void RDP::setEnvColor(uint32_t color) {
    envColorStack[size_t(envColorStackSize - 1)] = colorFromWord(color);
    state->updateDrawStatusAttribute(DrawAttribute::EnvColor);
}

void RDP::setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t color) {
    primColorStack[size_t(primColorStackSize - 1)] = colorFromWord(color);
    // The LOD stack has no size of its own and follows that of the primitive colour, so both are
    // written at the same index.
    float4 &lod = primLODStack[size_t(primColorStackSize - 1)];
    // Divided by 256 and not 255, a fraction of 255 gives 0.996 and never reaches 1.
    lod.x = float(lodFraction) / 256.0f;
    lod.y = float(minLevel) / 32.0f;
    state->updateDrawStatusAttribute(DrawAttribute::PrimColor);
}

void RDP::setBlendColor(uint32_t color) {
    blendColorStack[size_t(blendColorStackSize - 1)] = colorFromWord(color);
    state->updateDrawStatusAttribute(DrawAttribute::BlendColor);
}

void RDP::setFogColor(uint32_t color) {
    fogColorStack[size_t(fogColorStackSize - 1)] = colorFromWord(color);
    state->updateDrawStatusAttribute(DrawAttribute::FogColor);
}

void RDP::setFillColor(uint32_t color) {
    fillColorStack[size_t(fillColorStackSize - 1)] = color;
    state->updateDrawStatusAttribute(DrawAttribute::FillColor);
}

void RDP::setPrimDepth(uint16_t z, uint16_t dz) {
    // 0x8001 * 0x7FFF is 2^30 - 1, so this product of two exact floats stands in for 1/32767, and
    // a z of 0x7FFF rounds to exactly 1.0. InvDZ works the same way with 2^32 - 1.
    constexpr float InvZ = float(0x8001) * (1.0f / 1073741824.0f);     // 1/32767
    constexpr float InvDZ = float(0x10001) * (1.0f / 4294967296.0f);  // 1/65535
    // The top bit of z is dropped, so 0xFFFF and 0x7FFF give the same depth.
    primDepth.x = float(z & 0x7FFF) * InvZ;
    primDepth.y = float(dz) * InvDZ;
    state->updateDrawStatusAttribute(DrawAttribute::PrimDepth);
}

// The values are stored as passed. The command decoder hands over unsigned 9-bit fields, so one
// with its top bit set arrives as 256 to 511.
void RDP::setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5) {
    convertK[0] = k0;
    convertK[1] = k1;
    convertK[2] = k2;
    convertK[3] = k3;
    convertK[4] = k4;
    convertK[5] = k5;
    state->updateDrawStatusAttribute(DrawAttribute::Convert);
}

// Red is index 0 of the key arrays, green and blue are 1 and 2 in setKeyGB. The width arguments
// are ignored in both.
void RDP::setKeyR(uint32_t center, uint32_t scale, uint32_t) {
    keyCenter[0] = float(center & 0xFF) / 255.0f;
    keyScale[0] = float(scale & 0xFF) / 255.0f;
    state->updateDrawStatusAttribute(DrawAttribute::Key);
}

void RDP::setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t, uint32_t centerB, uint32_t scaleB, uint32_t) {
    keyCenter[1] = float(centerG & 0xFF) / 255.0f;
    keyScale[1] = float(scaleG & 0xFF) / 255.0f;
    keyCenter[2] = float(centerB & 0xFF) / 255.0f;
    keyScale[2] = float(scaleB & 0xFF) / 255.0f;
    state->updateDrawStatusAttribute(DrawAttribute::Key);
}

void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    setScissorAligned(mode, ulx, uly, lrx, lry, scissorAlignment);
}

// Each x edge gets its offset and its origin's shift before it is clamped; y edges have an offset
// only. A left origin of 0x400 on an image 320 wide shifts by (320 * 1024) >> 8 = 1280, which is
// 320 pixels in quarter-pixel units.
void RDP::setScissorAligned(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                            const ExtendedAlignment &a) {
    const uint32_t width = colorImage.width;
    const int64_t offL = (a.leftOrigin < 0x800) ? int64_t((width * a.leftOrigin) >> 8) : 0;
    const int64_t offR = (a.rightOrigin < 0x800) ? int64_t((width * a.rightOrigin) >> 8) : 0;
    // The sums are 64-bit, so large offsets cannot overflow before they are brought into range.
    const auto clamp = [](int64_t v, int32_t lo, int32_t hi) {
        return int32_t(v > hi ? hi : (v < lo ? lo : v));
    };
    const size_t top = size_t(scissorStackSize - 1);
    scissorStack[top] = FixedRect(clamp(int64_t(ulx) + a.ulxOffset + offL, a.minX, a.maxX),
                                  clamp(int64_t(uly) + a.ulyOffset, a.minY, a.maxY),
                                  clamp(int64_t(lrx) + a.lrxOffset + offR, a.minX, a.maxX),
                                  clamp(int64_t(lry) + a.lryOffset, a.minY, a.maxY));
    // Mode and origins sit at the same index as the rectangle, because one stack size serves all
    // four arrays.
    scissorModes[top] = mode;
    scissorLeftOrigins[top] = a.leftOrigin;
    scissorRightOrigins[top] = a.rightOrigin;
    state->updateDrawStatusAttribute(DrawAttribute::Scissor);
}

void RDP::forceUpscale2D(bool value) {
    extendedFlags = (extendedFlags & ~1u) | (value ? 1u : 0u);
    state->updateDrawStatusAttribute(DrawAttribute::ExtendedFlags);
}

// Takes bits 1 and 2 of the flags, between the single bits of the two neighbouring setters: a
// value of 2 sets bit 2.
void RDP::forceTrueBilerp(uint8_t value) {
    extendedFlags = (extendedFlags & ~6u) | (uint32_t(value & 3) << 1);
    state->updateDrawStatusAttribute(DrawAttribute::ExtendedFlags);
}

void RDP::forceScaleLOD(bool value) {
    extendedFlags = (extendedFlags & ~8u) | (value ? 8u : 0u);
    state->updateDrawStatusAttribute(DrawAttribute::ExtendedFlags);
}

// Pushes mark no attribute, because the top value does not change; pops do, as an older value
// comes back.
void RDP::pushCombine() { pushStack(combineStack, combineStackSize); }
void RDP::pushEnvColor() { pushStack(envColorStack, envColorStackSize); }
void RDP::pushPrimColor() {
    // The LOD entry must be copied before pushStack raises the shared size, under the same limit
    // that pushStack applies.
    if (primColorStackSize < StackSize) {
        primLODStack[size_t(primColorStackSize)] = primLODStack[size_t(primColorStackSize - 1)];
    }
    pushStack(primColorStack, primColorStackSize);
}
void RDP::pushBlendColor() { pushStack(blendColorStack, blendColorStackSize); }
void RDP::pushFogColor() { pushStack(fogColorStack, fogColorStackSize); }
void RDP::pushFillColor() { pushStack(fillColorStack, fillColorStackSize); }
void RDP::pushScissor() {
    if (scissorStackSize < StackSize) {
        const size_t s = size_t(scissorStackSize);
        scissorModes[s] = scissorModes[s - 1];
        scissorLeftOrigins[s] = scissorLeftOrigins[s - 1];
        scissorRightOrigins[s] = scissorRightOrigins[s - 1];
    }
    pushStack(scissorStack, scissorStackSize);
}

namespace {
// The bottom entry cannot be popped. The false result lets the callers leave the attribute
// unmarked when nothing changed.
bool popStack(int32_t &size) {
    if (size <= 1) {
        return false;
    }
    size--;
    return true;
}
} // namespace

void RDP::popCombine() {
    if (popStack(combineStackSize)) {
        state->updateDrawStatusAttribute(DrawAttribute::Combine);
    }
}
void RDP::popEnvColor() {
    if (popStack(envColorStackSize)) {
        state->updateDrawStatusAttribute(DrawAttribute::EnvColor);
    }
}
void RDP::popPrimColor() {
    if (popStack(primColorStackSize)) {
        state->updateDrawStatusAttribute(DrawAttribute::PrimColor);
    }
}
void RDP::popBlendColor() {
    if (popStack(blendColorStackSize)) {
        state->updateDrawStatusAttribute(DrawAttribute::BlendColor);
    }
}
void RDP::popFogColor() {
    if (popStack(fogColorStackSize)) {
        state->updateDrawStatusAttribute(DrawAttribute::FogColor);
    }
}
void RDP::popFillColor() {
    if (popStack(fillColorStackSize)) {
        state->updateDrawStatusAttribute(DrawAttribute::FillColor);
    }
}
void RDP::popScissor() {
    if (popStack(scissorStackSize)) {
        state->updateDrawStatusAttribute(DrawAttribute::Scissor);
    }
}

// The order matters: queued draws are flushed and submitted while the old pair is still current,
// and only then is a pair added for the new images. If both images changed, the colour image is
// given as the reason. The flags are cleared even without a current workload.
void RDP::changeFramebufferPair() {
    state->flush();
    state->submitFramebufferPair(colorImage.changed ? ColorImageChanged : DepthImageChanged);
    if (Workload *w = state->currentWorkload()) {
        w->addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz, colorImage.width,
                              depthImage.address);
    }
    colorImage.changed = false;
    depthImage.changed = false;
    state->updateDrawStatusAttribute(DrawAttribute::FramebufferPairChanged);
}

void RDP::submitCurrentPair(uint32_t reason) {
    // Flushing first puts the queued draws into the pair before it is submitted.
    state->flush();
    state->submitFramebufferPair(reason);
}

} // namespace DLR
