// The surface render state of the 3D scenes: one 16-bit flags word becomes the geometry mode
// (depth, fog, culling, shading, lighting) and the other modes (cycle type, blender, alpha dither
// and compare) at the frame's display-list head.
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_w;
using kravel::scene::DisplayList;
namespace addr = kravel::scene::addr;

namespace {

// Entries are 12 bytes, indexed by fog, then a three-way group, then depth, then mode: 6 modes
// make 72 bytes, two depths 144, three groups 432.
constexpr std::uint32_t blender_table = 0x8008C9AC;   // game data: {u8 cycle, u32 cycle 1, u32 cycle 2}
constexpr std::uint32_t two_cycle = 0x00100000;

enum : std::uint32_t {
    flag_fog = 0x0040,
    flag_depth = 0x0080,
    flag_two_cycle = 0x8000,
};

} // namespace

// Syncs the pipe and turns on perspective-correct texturing, then lets the two halves append. The
// list is stored first because both callees open it again from the same head.
KRAVEL_FUNC(func_80021674) {
    const std::uint32_t flags = arg(ctx, 0) & 0xFFFF;
    Frame frame(ctx, 0x18);
    {
        DisplayList dl(rdram, addr::dl_head);
        dl.put(0xE7000000, 0);
        dl.put(0xBA001301, 0x00080000);
        dl.store();
    }
    call(rdram, ctx, func_800216E0, flags);
    call(rdram, ctx, func_800217F4, flags);
}

KRAVEL_FUNC(func_800216E0) {
    const std::uint32_t flags = arg(ctx, 0) & 0xFFFF;
    std::uint32_t bits = 0;
    if (flags & flag_depth) bits |= 0x1;
    if (flags & flag_fog) bits |= 0x10000;
    static constexpr std::uint32_t cull[4] = {0x2000, 0, 0x1000, 0x3000};
    // Bits 8 and 9 choose the culling: 0 drops back faces, 1 none, 2 front faces, 3 both. A flags
    // word of zero therefore culls back faces.
    bits |= cull[(flags >> 8) & 3];
    switch (flags & 0x1C00) {
    case 0x0400: bits |= 0x4; break;
    case 0x0800: bits |= 0x20004; break;
    case 0x1400: bits |= 0x204; break;
    case 0x1800: bits |= 0x20204; break;
    default: break;
    }
    DisplayList dl(rdram, addr::dl_head);
    // The clear mask covers every bit that can be set below, so nothing lingers from the surface
    // before.
    dl.put(0xB6000000, 0x001F3205);
    dl.put(0xB7000000, bits);
    dl.store();
}

KRAVEL_FUNC(func_800217F4) {
    const std::uint32_t flags = arg(ctx, 0) & 0xFFFF;
    std::uint32_t mode = flags & 0xF;
    if (mode > 8) mode = 0;   // no setting of their own: as mode 0
    std::uint32_t cycle = 0, dither = 0x20, compare = 0, cycle1 = 0, cycle2 = 0;
    if (mode <= 5) {
        const std::uint32_t f = (flags & flag_fog) ? 1 : 0, z = (flags & flag_depth) ? 1 : 0;
        const std::uint32_t g = (flags & 0x30) == 0x10 ? 1 : (flags & 0x30) == 0x20 ? 2 : 0;
        // With fog, depth, group 1 and mode 4 the offset is 432 + 144 + 72 + 48 = 696.
        const std::uint32_t entry = blender_table + 432 * f + 144 * g + 72 * z + 12 * mode;
        if (mem_b(rdram, entry) == 2) cycle = two_cycle;
        cycle1 = mem_w(rdram, entry + 4);
        cycle2 = mem_w(rdram, entry + 8);
        // Modes 4 and 5 compare alpha with the blend colour's alpha.
        if (mode >= 4) {
            compare = 1;
            dither = 0x30;
        }
    } else if (mode == 6) {
        cycle1 = 0x0C084203, cycle2 = 0x03024203, compare = 3;
    } else if (mode == 7) {
        cycle1 = (flags & flag_depth) ? 0x00404B50 : 0x00404340;
        cycle2 = (flags & flag_depth) ? 0x00104B50 : 0x00104340;
    } else {
        cycle1 = 0x00404A70, cycle2 = 0x00104A70;
    }
    // The flag forces two cycles whatever the table says. In modes 0 and 2 it also replaces the
    // first cycle's blender, while the second keeps its table value.
    if (flags & flag_two_cycle) {
        cycle = two_cycle;
        if (mode == 0 || mode == 2) cycle1 = (flags & flag_fog) ? 0xC8000000 : 0x0C080000;
    }
    DisplayList dl(rdram, addr::dl_head);
    dl.put(0xBA001402, cycle);
    dl.put(0xB900031D, cycle1 | cycle2);
    dl.put(0xBA000402, dither);
    dl.put(0xB9000002, compare);
    dl.store();
}
