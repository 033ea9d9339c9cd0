// Game mode 4's entry and dispatcher: each frame the stick is read, the header and title images
// are drawn and the sub-state's flow or screen runs; the selection flows go module by module, and
// a module's leave signal makes the next entry restart the music and module 0.
#include "mode4/mode4.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

namespace kravel::mode4 {

// Writes the 20-byte image descriptor: size, tile size and position as halfwords, then the pixel
// and palette addresses at offsets 12 and 16. Signed positions keep their bits, so -1 is stored as
// 0xFFFF. A tile width below the width splits the image: 56 wide with 28-wide tiles makes two
// columns.
void put_descriptor(std::uint8_t* rdram, std::uint32_t d, std::uint16_t width, std::uint16_t height,
                    std::uint16_t tile_width, std::uint16_t tile_height, std::int16_t x, std::int16_t y,
                    std::uint32_t pixels, std::uint32_t palette) {
    mem_h(rdram, d + 0) = width;
    mem_h(rdram, d + 2) = height;
    mem_h(rdram, d + 4) = tile_width;
    mem_h(rdram, d + 6) = tile_height;
    mem_h(rdram, d + 8) = std::uint16_t(x);
    mem_h(rdram, d + 10) = std::uint16_t(y);
    mem_w(rdram, d + 12) = pixels;
    mem_w(rdram, d + 16) = palette;
}

// Four halfwords, 8 bytes in total, which is the stride func_800419D0 uses between its rectangles.
void put_rect(std::uint8_t* rdram, std::uint32_t at, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    const std::int16_t v[4] = {x0, y0, x1, y1};
    for (std::uint32_t i = 0; i < 4; i++) mem_h(rdram, at + 2 * i) = std::uint16_t(v[i]);
}

namespace {

// These addresses serve only the error reports of the two switches; the dispatch itself is done in
// C++.
constexpr std::uint32_t sub_state_table = 0x80097668, module_table = 0x80097680;
constexpr std::uint32_t dispatcher_jump = 0x8003EEB0;

// The three words at a0..a2 copied into a frame's locals (at `locals`), and back.
void copy_in(std::uint8_t* rdram, const kravel_context* ctx, std::uint32_t locals) {
    // Reads a0 to a2 from the context, so it has to run before the first call that passes
    // arguments of its own. For the same reason callers keep the three addresses in words for
    // copy_out.
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, locals + 4 * i) = mem_w(rdram, arg(ctx, int(i)));
}
void copy_out(std::uint8_t* rdram, const std::uint32_t words[3], std::uint32_t locals) {
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, words[i]) = mem_w(rdram, locals + 4 * i);
}

struct TitleImages {
    std::uint32_t a_pixels, a_palette, b_pixels, b_palette;
};
// Indexed by sub-state 0 to 3, as is flow_game_types below, so the two must keep the same order.
constexpr TitleImages flow_titles[4] = {
    {0x80396240, 0x80396BB0, 0x80396C18, 0x80396FE0},
    {0x8039D8C0, 0x8039E230, 0x8039E298, 0x8039E660},
    {0x803A53F0, 0x803A5D60, 0x803A5E28, 0x803A61F0},
    {0x803A6228, 0x803A6B98, 0x803A6C30, 0x803A6FF8},
};
constexpr std::uint8_t flow_game_types[4] = {4, 2, 0, 5};
// Indexed by sub_screen, used only in sub-state 4.
constexpr TitleImages sub_screen_titles[3] = {
    {0x803B64F8, 0x803B6E68, 0x803B6FC0, 0x803B7388},
    {0x80397018, 0x80397988, 0x80397AD0, 0x80397E98},
    {0x803A0E90, 0x803A1800, 0x803A1938, 0x803A1D00},
};
constexpr TitleImages last_screen_titles = {0x8039E8E8, 0x8039F258, 0x8039F390, 0x8039F758};

// Sizes and positions are the same for every title; only the pixel and palette addresses differ.
void put_titles(std::uint8_t* rdram, const TitleImages& t) {
    put_descriptor(rdram, addr::title_a, 56, 43, 28, 43, 23, 16, t.a_pixels, t.a_palette);
    put_descriptor(rdram, addr::title_b, 96, 10, 96, 10, 75, 20, t.b_pixels, t.b_palette);
}

} // namespace

} // namespace kravel::mode4

using namespace kravel::mode4;

KRAVEL_FUNC(func_8003ED00) {
    Frame frame(ctx, 0x30);
    const std::uint32_t words[3] = {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
    const std::uint32_t locals = frame.local(0);
    copy_in(rdram, ctx, locals);
    call_at(rdram, ctx, neighbour::menu_read_stick);
    // Both descriptor functions run before the drawing below, so a changed sub-state, module or
    // sub-screen shows the right images in the same frame.
    call(rdram, ctx, func_80057200);
    call(rdram, ctx, func_80057308);
    call_at(rdram, ctx, neighbour::header, locals);
    call_at(rdram, ctx, neighbour::ci8_image_opa, locals, addr::title_a);
    call_at(rdram, ctx, neighbour::ci8_image_opa, locals, addr::title_b);
    const std::uint32_t state = mem_w(rdram, addr::sub_state);
    // The comparison is unsigned, so negative values also fail it. A value outside 0 to 5 still
    // gets its header and titles but runs no screen.
    if (state < 6) {
        switch (state) {
            case 0:
            case 1:
            case 2:
            case 3: call(rdram, ctx, func_8003EDFC, locals, locals + 4, locals + 8); break;
            case 4: call_at(rdram, ctx, neighbour::sub_screens, locals, locals + 4, locals + 8); break;
            case 5: call_at(rdram, ctx, neighbour::last_screen, locals); break;
            default: switch_error("func_8003ED00", 0x8003ED00, sub_state_table);
        }
    }
    // Stored after the screen has run, so these codes are first there for the next frame. The
    // second byte is left as it was unless there are two players.
    mem_b(rdram, addr::menu_input) = mem_b(rdram, addr::pad_1_code);
    if (mem_b(rdram, addr::player_count) == 2) mem_b(rdram, addr::menu_input + 1) = mem_b(rdram, addr::pad_2_code);
    copy_out(rdram, words, locals);
}

KRAVEL_FUNC(func_8003EDFC) {
    Frame frame(ctx, 0x30);
    const std::uint32_t words[3] = {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
    // Set at the end of an earlier call that saw leave, so the leaving frame is finished first and
    // the restart happens on the next entry. The block resets the levels of music channel 0 and of
    // effect slots 4 and 5, and requests the sequence.
    if (mem_b(rdram, addr::restart) != 0) {
        mem_h(rdram, addr::music_channel_0 + 20) = std::uint16_t(music_level);
        for (std::uint32_t slot : {4u, 5u}) {
            mem_h(rdram, addr::effect_slots + 24 * slot + 12) = std::uint16_t(music_level);
            store_float(rdram, addr::effect_slots + 24 * slot + 20, 1.0f);
        }
        sound_request(rdram, Sound::sequence, 19);
        mem_w(rdram, addr::module) = 0;
        // Has to be cleared here: a leave still set would raise restart again at the end of this
        // call, and the music would start over on each frame.
        mem_w(rdram, addr::leave) = 0;
        mem_b(rdram, addr::restart) = 0;
    }
    const std::uint32_t locals = frame.local(0);
    copy_in(rdram, ctx, locals);
    // Read after the restart block, so a restart runs module 0 in this same call. A module change
    // made by the code called below takes effect on the next call.
    const std::uint32_t module = mem_w(rdram, addr::module);
    if (module < 6) {
        switch (module) {
            case 0:
                // Module 0 is the one place where the flows part: sub-state 3 selects with two
                // pads, the others use func_8003F4A8.
                if (mem_w(rdram, addr::sub_state) == 3) {
                    call_at(rdram, ctx, neighbour::two_pad_selection, locals, locals + 4, locals + 8);
                } else {
                    call(rdram, ctx, func_8003F4A8, locals, locals + 4, locals + 8);
                }
                break;
            case 1:
            case 2:
            case 5: call_at(rdram, ctx, neighbour::pak_module, locals, locals + 4, locals + 8); break;
            case 3: call_at(rdram, ctx, neighbour::record_selection, locals, locals + 4, locals + 8); break;
            case 4: call(rdram, ctx, func_80041D2C, locals, locals + 4, locals + 8); break;
            default: switch_error("func_8003EDFC", dispatcher_jump, module_table);
        }
    }
    copy_out(rdram, words, locals);
    if (mem_w(rdram, addr::leave) != 0) mem_b(rdram, addr::restart) = 1;
}

KRAVEL_FUNC(func_80057200) {
    (void)ctx;
    put_descriptor(rdram, addr::header_0, 128, 28, 64, 28, 173, 18, 0x8039AE10, 0x8039BC18);
    // In sub-state 3 header_1 is filled only for module 1. In its other modules the descriptor
    // keeps what it last held.
    if (mem_w(rdram, addr::sub_state) != 3 || mem_w(rdram, addr::module) == 1) {
        put_descriptor(rdram, addr::header_1, 80, 39, 80, 39, 217, 180, 0x803A7030, 0x803A7650);
    }
}

KRAVEL_FUNC(func_80057308) {
    (void)ctx;
    const std::uint32_t state = mem_w(rdram, addr::sub_state);
    // Each flow also sets its game type, every frame: sub-state 2, for example, stores 0.
    // Sub-states 4 and 5 leave game_options alone.
    if (state < 4) {
        mem_b(rdram, addr::game_options) = flow_game_types[state];
        put_titles(rdram, flow_titles[state]);
    } else if (state == 4) {
        const std::uint32_t screen = mem_w(rdram, addr::sub_screen);
        // The bound protects the three-entry table; with a larger sub_screen the titles stay as
        // they were.
        if (screen < 3) put_titles(rdram, sub_screen_titles[screen]);
    } else if (state == 5) {
        put_titles(rdram, last_screen_titles);
    }
}

KRAVEL_FUNC(func_800419D0) {
    Frame frame(ctx, 0x20);
    const std::uint32_t head = arg(ctx, 0);
    // Corners as x0, y0, x1, y1. The first three rectangles form a stepped top edge at y 30, 33
    // and 46, all ending at 58. The fourth covers the full width from 58 to 182, and the last is a
    // strip down to 196 that stops at x 240.
    constexpr std::int16_t rects[5][4] = {
        {70, 30, 198, 58}, {198, 33, 250, 58}, {250, 46, 319, 58}, {0, 58, 319, 182}, {0, 182, 240, 196}};
    for (std::uint32_t i = 0; i < 5; i++) {
        const std::uint32_t at = addr::content_rects + 8 * i;
        put_rect(rdram, at, rects[i][0], rects[i][1], rects[i][2], rects[i][3]);
        // fill_rect takes the rectangle by address, so it is written to memory first. The colour
        // is the one the fade step works on, so the five pieces fade as one area.
        call_at(rdram, ctx, neighbour::fill_rect, head, addr::fade_colour, at);
    }
}
