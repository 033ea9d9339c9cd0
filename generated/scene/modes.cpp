// The 2D render modes of the game's pictures and texts (one-cycle texture rectangles in six
// blender and combiner settings) and the alpha-blended solid rectangle.
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::scene::DisplayList;

namespace {

struct TextureMode {
    std::uint32_t render_mode;
    std::uint32_t combine_w0, combine_w1;
};

constexpr TextureMode image_opa{0x0F0A4000, 0xFCFFFFFF, 0xFFFCF87C};
constexpr TextureMode image_xlu{0x00504240, 0xFCFFFFFF, 0xFFFCF279};
constexpr TextureMode image_tinted{0x00504240, 0xFC119623, 0xFF2FFFFF};
constexpr TextureMode intensity_opa{0x0F0A4000, 0xFC11FE23, 0xFFFFF7FB};
constexpr TextureMode intensity_xlu{0x00504240, 0xFC11FE23, 0xFFFFF3F9};
constexpr TextureMode mask_xlu{0x00504240, 0xFCFFFFFF, 0xFFFDF2F9};

// The RGBA bytes at `address` as one colour word.
std::uint32_t rgba_at(std::uint8_t* rdram, std::uint32_t address) {
    return std::uint32_t(mem_b(rdram, address)) << 24 | std::uint32_t(mem_b(rdram, address + 1)) << 16 |
           std::uint32_t(mem_b(rdram, address + 2)) << 8 | mem_b(rdram, address + 3);
}

// The setters' sequence; `primitive` (with the look-up-table reset) for the intensity and mask modes.
void set_texture_mode(std::uint8_t* rdram, std::uint32_t head, const TextureMode& m, bool with_primitive,
                      std::uint32_t primitive) {
    DisplayList dl(rdram, head);
    dl.put(0xE7000000, 0);                       // pipe sync
    dl.put(0xBA001402, 0);                       // one-cycle
    dl.put(0xB900031D, m.render_mode);
    dl.put(m.combine_w0, m.combine_w1);
    if (with_primitive) dl.put(0xFA000000, primitive);
    dl.put(0xBA001301, 0);                       // no perspective correction
    dl.put(0xBA001001, 0);                       // tile mode, no level of detail
    dl.put(0xBA000C02, 0x00002000);              // bilinear
    dl.put(0xBA000903, 0x00000C00);              // conversion = filter
    if (with_primitive) dl.put(0xBA000E02, 0);   // no look-up table
    dl.store();
}

} // namespace

KRAVEL_FUNC(gfx_set_image_mode_opa) { set_texture_mode(rdram, arg(ctx, 0), image_opa, false, 0); }
KRAVEL_FUNC(gfx_set_image_mode_xlu) { set_texture_mode(rdram, arg(ctx, 0), image_xlu, false, 0); }
KRAVEL_FUNC(gfx_set_image_mode_tinted) { set_texture_mode(rdram, arg(ctx, 0), image_tinted, false, 0); }
KRAVEL_FUNC(gfx_set_intensity_mode_opa) {
    set_texture_mode(rdram, arg(ctx, 0), intensity_opa, true, rgba_at(rdram, arg(ctx, 1)));
}
KRAVEL_FUNC(gfx_set_intensity_mode_xlu) {
    set_texture_mode(rdram, arg(ctx, 0), intensity_xlu, true, rgba_at(rdram, arg(ctx, 1)));
}
KRAVEL_FUNC(gfx_set_mask_mode_xlu) { set_texture_mode(rdram, arg(ctx, 0), mask_xlu, true, 0x000000FF); }

KRAVEL_FUNC(gfx_fill_rect) {
    const std::uint32_t colour = rgba_at(rdram, arg(ctx, 1)), rect = arg(ctx, 2);
    const std::uint32_t x0 = mem_h(rdram, rect) & 0x3FF, y0 = mem_h(rdram, rect + 2) & 0x3FF;
    const std::uint32_t x1 = mem_h(rdram, rect + 4) & 0x3FF, y1 = mem_h(rdram, rect + 6) & 0x3FF;
    DisplayList dl(rdram, arg(ctx, 0));
    dl.put(0xE7000000, 0);
    dl.put(0xBA001402, 0);
    dl.put(0xB900031D, 0x005041C8);   // anti-aliased translucent surface
    dl.put(0xFCFFFFFF, 0xFFFDF6FB);   // primitive colour and alpha
    dl.put(0xE7000000, 0);
    dl.put(0xFA000000, colour);
    dl.put(0xF6000000 | x1 << 14 | y1 << 2, x0 << 14 | y0 << 2);
    dl.put(0xE7000000, 0);
    dl.store();
}
