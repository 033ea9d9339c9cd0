// The renderer's non-persistent switches, edited in the inspector and published to the queues.
#pragma once

#include <cstdint>

namespace DLR {

// Plain value records whose member initialisers supply the starting settings; comparing two copies
// with == reveals any differing member.
struct EmulatorConfiguration {
    bool postBlendNoise = true;
    bool postBlendNoiseNegative = false;
    bool renderToRAM = true;
    bool copyWithGPU = true;

    bool operator==(const EmulatorConfiguration &) const = default;
};

struct EnhancementConfiguration {
    enum class Presentation : uint32_t { Console = 0, SkipBuffering = 1, PresentEarly = 2 };

    bool reinterpretationFixULS = true;
    // Held as a plain integer, so a scoped Presentation value needs a uint32_t cast to be assigned
    // or compared; starts at 1.
    uint32_t presentationMode = uint32_t(Presentation::SkipBuffering);
    bool removeBlackBorders = true;
    bool fixLRWithScissor = true;
    bool forceBranch = false;
    bool fixBilerpMismatch = true;
    bool framebufferFastPath = true;
    bool scaleLOD = false;

    // Defaulted, so a newly added member joins the comparison by itself.
    bool operator==(const EnhancementConfiguration &) const = default;
};

} // namespace DLR
