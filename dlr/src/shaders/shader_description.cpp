/*
 * Turns a shader description into a hash key and into HLSL constants, and judges from the two
 * other-mode words whether a blend needs more than a plain mix over memory. The blender check
 * decodes the cycle type and the selectors of each cycle, then returns a flag, a non-standard mark
 * or an empty result.
 */
#include "dlr/shaders/shader_description.h"

#include <cstring>

#include <xxhash.h>

namespace DLR {

uint64_t ShaderDescription::hash() const {
    // Five 32-bit words in a row leave no padding, so equal descriptions hash alike. The order is
    // part of the hash.
    const uint32_t words[5] = {ccL, ccH, omL, omH, flags};
    return XXH3_64bits(words, sizeof(words));
}

std::string ShaderDescription::toHLSL() const {
    std::string text;
    text.reserve(128);
    text += "RenderParams rp;";
    text += "rp.omL = " + std::to_string(omL) + "U;";
    text += "rp.omH = " + std::to_string(omH) + "U;";
    text += "rp.ccL = " + std::to_string(ccL) + "U;";
    text += "rp.ccH = " + std::to_string(ccH) + "U;";
    text += "rp.flags = " + std::to_string(flags) + ";";
    return text;
}

namespace {

enum BlenderInput : uint32_t { Memory = 1, Zero = 3 };

struct BlenderCycle {
    uint32_t p, a, m, b;
    bool readsMemory() const { return p == Memory || m == Memory; }
};

} // namespace

BlenderApproximation approximateBlender(uint32_t omL, uint32_t omH) {
    const uint32_t cycleType = (omH >> 20) & 3;  // 1 cycle, 2 cycles, copy, fill
    const bool forceBlend = (omL >> 14) & 1;
    uint32_t blenderCycles = 0;
    // Forced blending adds a cycle; copy and fill modes have none and return the default result
    // below.
    if (cycleType == 0) {
        blenderCycles = forceBlend ? 1 : 0;
    }
    else if (cycleType == 1) {
        blenderCycles = forceBlend ? 2 : 1;
    }
    // Each selector is two bits wide, and the second cycle's lie two bits below the first's.
    const BlenderCycle first = {(omL >> 30) & 3, (omL >> 26) & 3, (omL >> 22) & 3, (omL >> 18) & 3};
    const BlenderCycle second = {(omL >> 28) & 3, (omL >> 24) & 3, (omL >> 20) & 3, (omL >> 16) & 3};

    BlenderApproximation result;
    if (blenderCycles == 0) {
        return result;
    }
    if (blenderCycles == 1) {
        // With omL = 0x00444000 and omH = 0, forced blending gives one cycle with m = 1 and b = 1:
        // memory is read and the blend is non-standard. With omL = 0x00404000, b is 0 and it is
        // not.
        result.nonStandard = first.readsMemory() && first.b != 0 && first.a != Zero && first.b != Zero;
        return result;
    }

    // The blend needs the framebuffer beyond a plain "combiner over memory" in either cycle.
    const bool secondNonStandard = second.readsMemory() && second.a != Zero && (second.b == 1 || second.b == 2);
    const bool firstNonStandard = first.readsMemory() && first.a != Zero && first.b != Zero &&
                                  !(first.m == first.p && first.b == 0);
    if (!secondNonStandard && !firstNonStandard) {
        return result;
    }
    // Two known two-cycle patterns get a flag instead of the non-standard mark; the stricter one
    // is tested first, as it also satisfies the second.
    const bool bothOverMemory = first.m == Memory && second.m == Memory;
    if (bothOverMemory && first.p == 0 && first.a == 0 && first.b == 0 && second.p == 0 && second.a == 0 &&
        second.b == 0) {
        result.flags = RenderFlag::BlenderTranslucent;
    }
    else if (bothOverMemory && first.b == 0 && second.b == 0 && second.p == 0 && first.p != Memory) {
        result.flags = RenderFlag::BlenderMemoryBlend;
    }
    else {
        result.nonStandard = true;
    }
    return result;
}

} // namespace DLR
