// The texture tile of a draw object: the load of a rectangle of its source image into texture
// memory, the render tile (and a second tile), and the palette with its mode.
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
namespace addr = kravel::scene::addr;

namespace {

// Turns one draw object's texture fields into display-list commands. The object's number picks a
// 12-byte row of a table in game memory, and that row's bytes per texel, format and size shape the
// commands that follow. An image address of zero leaves out the load and the render tiles, while
// the palette mode is written in every case. The load goes through tile 7, and tiles 0 and 1 then
// describe the same texels for drawing.
constexpr std::uint32_t format_table = 0x8008CD50;   // game data: {f32 bytes per texel, u32 format, u32 size}

// These numbers pack two texels in a byte, so their images are loaded as 8-bit texels of half the
// width.
bool four_bit(std::uint32_t number) { return number == 4 || number == 7 || number == 9; }

} // namespace

KRAVEL_FUNC(func_800230C8) {
    const std::uint32_t obj = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    const std::uint32_t image = mem_w(rdram, obj + 12), number = mem_w(rdram, obj + 16);
    const std::uint32_t image_width = mem_h(rdram, obj + 20), palette = mem_w(rdram, obj + 24);
    const std::uint32_t palette_type = mem_w(rdram, obj + 28);
    const std::uint32_t s_mode = mem_b(rdram, obj + 32), t_mode = mem_b(rdram, obj + 33);
    const std::uint32_t s = mem_h(rdram, obj + 36), t = mem_h(rdram, obj + 38);
    const std::uint32_t so = std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, obj + 40))));
    const std::uint32_t to = std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, obj + 42))));
    const std::uint32_t w = mem_h(rdram, obj + 48), h = mem_h(rdram, obj + 50);

    // Mode 2 is clamping, which needs no wrap mask, so the size lookup is skipped.
    const std::uint32_t mask_s = s_mode == 2 ? 0 : std::uint32_t(call(rdram, ctx, func_80025840, w));
    const std::uint32_t mask_t = t_mode == 2 ? 0 : std::uint32_t(call(rdram, ctx, func_80025840, h));
    const std::uint32_t entry = format_table + 12 * number;
    const float bytes = load_float(rdram, entry);
    const std::uint32_t fmt = mem_w(rdram, entry + 4) & 7, siz = mem_w(rdram, entry + 8) & 3;
    // Row length in 64-bit words, rounded up: 10 texels at 2 bytes are 20 bytes, and (20 + 7) >> 3
    // gives 3.
    const std::uint32_t line = ((std::uint32_t(kravel::trunc_w(float(w) * bytes)) + 7) >> 3) & 0x1FF;
    const auto tile_word = [&](std::uint32_t tile) {
        return tile << 24 | (t_mode & 3) << 18 | (mask_t & 0xF) << 14 | (s_mode & 3) << 8 | (mask_s & 0xF) << 4;
    };
    const auto field = [](std::uint32_t v) { return v & 0xFFF; };

    DisplayList dl(rdram, addr::dl_head);
    if (image != 0) {
        if (number < 10) {
            const bool half = four_bit(number);
            const std::uint32_t load_siz = half ? 1 : siz, row = half ? image_width >> 1 : image_width;
            // Coordinates carry two fraction bits and the last texel is inclusive: s = 8, w = 32
            // gives 32 and 156, halved to 16 and 78 for four-bit images.
            std::uint32_t s0 = 4 * s, s1 = 4 * (s + w - 1);
            if (half) s0 >>= 1, s1 >>= 1;
            const std::uint32_t t0 = 4 * t, t1 = 4 * (t + h - 1);
            dl.put(0xFD000000 | fmt << 21 | load_siz << 19 | field(row - 1), image);
            dl.put(0xF5000000 | fmt << 21 | load_siz << 19 | line << 9, tile_word(7));
            dl.put(0xE6000000, 0);
            dl.put(0xF4000000 | field(s0) << 12 | field(t0), 0x07000000 | field(s1) << 12 | field(t1));
        }
        dl.put(0xE7000000, 0);
        const auto render_tile = [&](std::uint32_t tile) {
            dl.put(0xF5000000 | fmt << 21 | siz << 19 | line << 9, tile_word(tile));
            // The offsets are signed and wrap in their 12-bit field: so = -1 becomes 0xFFC.
            dl.put(0xF2000000 | field(4 * so) << 12 | field(4 * to),
                   tile << 24 | field(4 * (so + w - 1)) << 12 | field(4 * (to + h - 1)));
        };
        render_tile(0);
        if (mem_h(rdram, obj + 4) & 0x0040) render_tile(1);
    }
    std::uint32_t type_word = 0;
    if (palette != 0) {
        if (number == 3 || number == 4) {
            dl.put(0xFD100000, palette);
            dl.put(0xE8000000, 0);
            dl.put(0xF5000100, 0x07000000);
            dl.put(0xE6000000, 0);
            // The upper bound is (entries - 1) * 4: 0x3FC loads 256 entries, 0x03C loads 16.
            dl.put(0xF0000000, number == 3 ? 0x073FC000 : 0x0703C000);
            dl.put(0xE7000000, 0);
        }
        type_word = palette_type == 1 ? 0x00008000 : palette_type == 2 ? 0x0000C000 : 0;
    }
    // Written even without a palette, so a lookup mode left by an earlier object is switched off.
    dl.put(0xBA000E02, type_word);
    dl.store();
}
