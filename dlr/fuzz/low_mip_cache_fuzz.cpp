// libFuzzer target of the low-mip cache reader: any bytes as "dlr-low-mip-cache.bin". An
// accepted file's levels must lie inside it and hold the rows the copies read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dlr/textures/low_mip_cache.h"

namespace {

// Runs the cache reader on the input with a four-entry format table, then works out from each
// accepted level's dimensions how many bytes a copy would read, and traps when the level's stated
// size, offset or row length does not cover them.
rhi::RenderFormat formats(uint32_t dxgi) {
    switch (dxgi) {
    case 28:
        return rhi::RenderFormat::R8G8B8A8_UNORM;
    case 71:
        return rhi::RenderFormat::BC1_UNORM;
    case 77:
        return rhi::RenderFormat::BC3_UNORM;
    case 61:
        return rhi::RenderFormat::R8_UNORM;
    default:
        return rhi::RenderFormat::UNKNOWN;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<DLR::LowMipCacheRecord> records;
    if (!DLR::parseLowMipCache(data, size, formats, records)) {
        // A rejected file must leave no records behind, not even those parsed before the error.
        if (!records.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    for (const DLR::LowMipCacheRecord &record : records) {
        const bool blocks = rhi::RenderFormatIsBlockCompressed(record.format);
        const uint64_t elementSize = rhi::RenderFormatSize(record.format);
        for (const DLR::LowMipCacheLevel &level : record.levels) {
            const uint64_t side = blocks ? 4 : 1;
            const uint64_t columns = (level.width + side - 1) / side;
            const uint64_t rows = (level.height + side - 1) / side;
            const uint64_t rowElements = level.rowLength / side;
            // The last row counts only its own columns, without row padding: BC1 at 10x6 with
            // rowLength 128 has 3 columns, 2 rows and 32 row elements, so 32 * 8 + 3 * 8 = 280
            // bytes.
            const uint64_t read = rowElements * elementSize * (rows - 1) + columns * elementSize;
            if ((level.offset % 512 != 0) || (level.offset + level.size > size) || (read > level.size) ||
                (rowElements < columns)) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
