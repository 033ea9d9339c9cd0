/*
 * Maps a render format to its size in bytes through a table indexed by the enum value; for
 * block-compressed formats the size is that of one 4x4 block and not of a texel.
 */
#include "rhi/render_format.h"

namespace rhi {

uint32_t RenderFormatSize(RenderFormat format) {
    // The rows must follow the enum's order exactly, as nothing ties an entry to its name. Too
    // many entries fail to compile, but too few leave zeros at the end, and a missing one in the
    // middle shifts all later sizes.
    static constexpr uint8_t Sizes[RenderFormatCount] = {
        1,                                   // UNKNOWN
        16, 16, 16, 16,                      // R32G32B32A32
        12, 12, 12, 12,                      // R32G32B32
        8, 8, 8, 8, 8, 8,                    // R16G16B16A16
        8, 8, 8, 8,                          // R32G32
        4, 4, 4, 4, 4,                       // R8G8B8A8
        4,                                   // B8G8R8A8_UNORM
        4, 4, 4, 4, 4, 4,                    // R16G16
        4,                                   // R32_TYPELESS
        4,                                   // D32_FLOAT
        8,                                   // D32_FLOAT_S8_UINT
        4, 4, 4,                             // R32
        2, 2, 2, 2, 2,                       // R8G8
        2, 2,                                // R16_TYPELESS, R16_FLOAT
        2,                                   // D16_UNORM
        2, 2, 2, 2,                          // R16
        1, 1, 1, 1, 1,                       // R8
        8, 8, 8,                             // BC1
        16, 16, 16,                          // BC2
        16, 16, 16,                          // BC3
        8, 8, 8,                             // BC4
        16, 16, 16,                          // BC5
        16, 16, 16,                          // BC6H
        16, 16, 16,                          // BC7
    };
    const uint32_t index = static_cast<uint32_t>(format);
    // Values outside the enum give 1, the same as UNKNOWN, so a caller dividing by the result
    // never divides by zero.
    return (index < RenderFormatCount) ? Sizes[index] : 1;
}

} // namespace rhi
