// The frame game mode 4 draws under its screens: the top-right image, the bar along the bottom
// with its end image, the caption of some sub-states, and the sub-state's two images.
#include "mode4/entry_choice.h"
#include "mode4/mode4.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_w;
using kravel::scene::DisplayList;
namespace ea = kravel::mode4::entry_choice::addr;
namespace ma = kravel::mode4::addr;
namespace nb = kravel::mode4::neighbour;

namespace {

// The palette and the 16x23 texture of the bar, after the opaque image mode.
void bar_state(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t head) {
    // This call works on the same head word, so it has to finish before the DisplayList below is
    // built on it.
    call_at(rdram, ctx, nb::image_mode_opa, head);
    DisplayList dl(rdram, head);
    // Loads the palette: the load count field 0x03C000 >> 14 is 15, meaning 16 colours, placed in
    // the upper half of texture memory, where palettes belong.
    dl.put(0xFD100000, 0x0100A268);
    dl.put(0xE8000000, 0);
    dl.put(0xF5000100, 0x07000000);
    dl.put(0xE6000000, 0);
    dl.put(0xF0000000, 0x0703C000);
    dl.put(0xE7000000, 0);
    dl.put(0xBA000E02, 0x00008000);
    // The 4-bit texture is loaded as 8-bit texels at half the width, then described again as 4-bit
    // for drawing. The final tile size is in quarter texels: 0x3C / 4 = 15 and 0x58 / 4 = 22 are
    // the last column and row, giving 16x23.
    dl.put(0xFD480007, 0x0100A1A8);
    dl.put(0xF5480200, 0x07080040);
    dl.put(0xE6000000, 0);
    dl.put(0xF4000000, 0x0701E058);
    dl.put(0xE7000000, 0);
    dl.put(0xF5400200, 0x00080040);
    dl.put(0xF2000000, 0x0003C058);
    // Writes the advanced position back to head, so the DisplayList the caller opens next
    // continues after these commands.
    dl.store();
}

// One textured rectangle takes three commands in a row: the corners, the texture start at 0,0 and
// the steps. 0x0400 is 1.0 per pixel, so the texture is not scaled.
void bar_rect(DisplayList& dl, std::uint32_t w0, std::uint32_t w1) {
    dl.put(w0, w1);
    dl.put(0xB4000000, 0);
    dl.put(0xB3000000, 0x04000400);
}

} // namespace

KRAVEL_FUNC(func_80049BA0) {
    const std::uint32_t word = arg(ctx, 0);
    Frame frame(ctx, 0x40);
    const std::uint32_t head = frame.local(0), caption = frame.local(4);
    mem_w(rdram, head) = mem_w(rdram, word);
    const std::int32_t state = std::int32_t(mem_w(rdram, ma::sub_state));
    const std::int32_t aux = std::int32_t(mem_w(rdram, ma::module));
    // In sub-state 3 only modules 1 and 4 use the single bar with header_1; the other modules get
    // the bar in two pieces and no header_1.
    if (state == 3) {
        if (aux == 1 || aux == 4) {
            call_at(rdram, ctx, nb::ci8_image_opa, head, ma::header_0);
            call(rdram, ctx, func_80049E34, head);
            call_at(rdram, ctx, nb::ci4_image_opa, head, ma::header_1);
        } else {
            call(rdram, ctx, func_8004A0E8, head);
            call_at(rdram, ctx, nb::ci8_image_opa, head, ma::header_0);
        }
    } else {
        call_at(rdram, ctx, nb::ci8_image_opa, head, ma::header_0);
        call(rdram, ctx, func_80049E34, head);
        call_at(rdram, ctx, nb::ci4_image_opa, head, ma::header_1);
        // -1 stands for no caption. Otherwise x follows the left end of the bar: 34 when it starts
        // at 22, and 113 in sub-state 5, where it starts at 106.
        std::int16_t x = -1;
        if (state == 2 && std::int32_t(mem_w(rdram, ea::current_game_mode)) == 8 && mem_b(rdram, ea::mode8_screen) == 0) {
            x = 34;
        } else if (state == 4) {
            x = 34;
        } else if (state == 2 && aux == 3 && mem_b(rdram, ea::caption_enable) != 0) {
            x = 34;
        } else if (state == 5) {
            x = 113;
        }
        if (x >= 0) {
            // The descriptor is built in this frame's stack space, since it is needed only for the
            // one draw call. At y 200 and 16 high it lies within the bar's rows 196 to 218, so it
            // must be drawn after the bar.
            kravel::mode4::put_descriptor(rdram, caption, 96, 16, 96, 16, x, 200, 0x8039F930, 0x8039FC38);
            call_at(rdram, ctx, nb::ci4_image_opa, head, caption);
        }
    }
    mem_w(rdram, word) = mem_w(rdram, head);
}

KRAVEL_FUNC(func_80049E34) {
    const std::uint32_t word = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    const std::uint32_t head = frame.local(0);
    mem_w(rdram, head) = mem_w(rdram, word);
    bar_state(rdram, ctx, head);
    DisplayList dl(rdram, head);
    // Corners are in quarter pixels: right 0x364 / 4 = 217, bottom 0x36C / 4 = 219, top 0x310 / 4
    // = 196. The left edge is 0x1A8 / 4 = 106 in sub-state 5 and 0x58 / 4 = 22 otherwise. The
    // right edge meets header_1, which is placed at x 217.
    bar_rect(dl, 0xE436436C, mem_w(rdram, ma::sub_state) == 5 ? 0x001A8310 : 0x00058310);
    dl.put(0xE7000000, 0);
    dl.store();
    mem_w(rdram, word) = mem_w(rdram, head);
}

KRAVEL_FUNC(func_8004A0E8) {
    const std::uint32_t word = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    const std::uint32_t head = frame.local(0);
    mem_w(rdram, head) = mem_w(rdram, word);
    bar_state(rdram, ctx, head);
    DisplayList dl(rdram, head);
    // Two pieces on the same rows, x 22 to 157 and 162 to 297, leaving a gap of 5 pixels between
    // them.
    bar_rect(dl, 0xE427436C, 0x00058310);
    bar_rect(dl, 0xE44A436C, 0x00288310);
    dl.store();
    mem_w(rdram, word) = mem_w(rdram, head);
}

KRAVEL_FUNC(func_8004A364) {
    const std::uint32_t word = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    const std::uint32_t head = frame.local(0);
    mem_w(rdram, head) = mem_w(rdram, word);
    // Draws from the two title descriptors in memory, so they must have been filled before this
    // call.
    call_at(rdram, ctx, nb::ci8_image_opa, head, ma::title_a);
    call_at(rdram, ctx, nb::ci8_image_opa, head, ma::title_b);
    mem_w(rdram, word) = mem_w(rdram, head);
}
