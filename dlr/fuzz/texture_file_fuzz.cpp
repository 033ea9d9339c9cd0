// Replacement image files under libFuzzer: the DDS header and upload plan, and the PNG decode.
// Traps on a plan that would read past the bytes or write past its buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dlr/textures/texture_loading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    DLR::DDSUploadPlan plan;
    if (DLR::planDDSUpload(data, size, 4096, plan)) {
        for (const DLR::DDSLevelPlan &level : plan.levels) {
            if ((level.sourceOffset > size) || (level.sourceRows * level.rowBytes > size - level.sourceOffset) ||
                (level.sourceRows > level.rows) || (level.rowBytes > level.pitch) ||
                (level.offset + level.rows * level.pitch > plan.bufferSize) || (level.offset % 512 != 0)) {
                __builtin_trap();
            }
        }
        // Touch every byte the upload would read.
        volatile uint8_t sink = 0;
        for (const DLR::DDSLevelPlan &level : plan.levels) {
            for (uint64_t i = 0; i < level.sourceRows * level.rowBytes; i++) {
                sink = sink + data[level.sourceOffset + i];
            }
        }
    }
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    if (DLR::decodePNG(data, size, 1024, pixels, width, height)) {
        if ((width == 0) || (height == 0) || (width > 1024) || (height > 1024) ||
            (pixels.size() != size_t(width) * height * 4)) {
            __builtin_trap();
        }
    }
    return 0;
}
