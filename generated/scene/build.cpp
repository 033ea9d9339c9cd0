// The scene builder: the RCP set-up, the draw of the current game mode and the closing commands
// of one frame's display list, the fill-mode screen clears, and the small routines around them.
#include "scene/scene.h"

#include "common/os_routines.h"

using namespace kravel::translated;
using kravel::load_d;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
namespace os = kravel::os_routine;
namespace addr = kravel::scene::addr;
namespace context = kravel::scene::context;
namespace neighbour = kravel::scene::neighbour;

namespace {

// The fill register holds two 16-bit pixels side by side, so each value is doubled. Black is
// 0x0001, zero colour with the alpha bit set.
constexpr std::uint32_t black_fill = 0x00010001;
// A depth pixel keeps its depth in the upper 14 bits, so the farthest value, 0x3FFF, is stored as
// 0xFFFC.
constexpr std::uint32_t max_depth_fill = 0xFFFCFFFC;

// F3D commands.
constexpr std::uint32_t g_moveword_segment = 0xBC000006;
constexpr std::uint32_t g_dl_call = 0x06000000;
constexpr std::uint32_t g_setscissor = 0xED000000;
constexpr std::uint32_t g_setzimg = 0xFE000000;
// The low bits hold the width less one: 0x13F is 319.
constexpr std::uint32_t g_setcimg_rgba16_320 = 0xFF10013F;
constexpr std::uint32_t g_setfillcolor = 0xF7000000;
constexpr std::uint32_t g_rdppipesync = 0xE7000000;
constexpr std::uint32_t g_rdpfullsync = 0xE9000000;
constexpr std::uint32_t g_enddl = 0xB8000000;
constexpr std::uint32_t g_setothermode_h_pipeline = 0xBA001701;   // shift 23, 1 bit
constexpr std::uint32_t g_setothermode_h_cycletype = 0xBA001402;  // shift 20, 2 bits
constexpr std::uint32_t cycle_type_fill = 0x00300000;
constexpr std::uint32_t g_setothermode_l_rendermode = 0xB900031D; // shift 3, 29 bits
// Coordinates are in quarter pixels: 319 * 4 = 0x4FC and 239 * 4 = 0x3BC. Fill mode includes the
// last column and row, so this covers all 320 by 240 pixels.
constexpr std::uint32_t g_fillrect_full_screen = 0xF64FC3BC;      // (0, 0) to (319, 239)
constexpr std::uint32_t full_scissor = 0x005003C0;                // (0, 0) to (320, 240)
constexpr std::uint32_t mode_2_scissor_w0 = 0xED040020, mode_2_scissor_w1 = 0x004BC39C;   // (16, 8) to (303, 231)

// The RDP is given physical addresses for its colour and depth images, so CPU addresses are
// converted before they go into a command.
std::uint32_t physical(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t address) {
    return std::uint32_t(call_at(rdram, ctx, os::osVirtualToPhysical, address));
}

// Fill mode with the z-buffer as colour image, filled with the maximum depth.
void clear_zbuffer(std::uint8_t* rdram, kravel_context* ctx, DisplayList& dl) {
    // The sync lets earlier primitives finish before the RDP state changes under them.
    dl.put(g_rdppipesync, 0);
    dl.put(g_setothermode_h_cycletype, cycle_type_fill);
    // Fill mode needs the blender and depth bits off, hence a render mode of 0.
    dl.put(g_setothermode_l_rendermode, 0);
    dl.put(g_rdppipesync, 0);
    dl.put(g_setcimg_rgba16_320, physical(rdram, ctx, addr::zbuffer));
    dl.put(g_setfillcolor, max_depth_fill);
    dl.put(g_fillrect_full_screen, 0);
}

// Relies on clear_zbuffer having switched to fill mode. It turns the colour image back from the
// z-buffer to the frame's framebuffer, and without that later drawing would land in the depth
// values. Fill mode is still on afterwards, so whatever draws next must set its own cycle type.
void fill_framebuffer(std::uint8_t* rdram, kravel_context* ctx, DisplayList& dl, std::uint32_t frame_context,
                      std::uint32_t fill, std::uint32_t rect_w0, std::uint32_t rect_w1) {
    dl.put(g_rdppipesync, 0);
    dl.put(g_setcimg_rgba16_320, physical(rdram, ctx, mem_w(rdram, frame_context + context::framebuffer)));
    dl.put(g_setfillcolor, fill);
    dl.put(rect_w0, rect_w1);
}

void clear(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t frame_context) {
    call(rdram, ctx, gfx_clear_zbuffer_and_screen, frame_context, addr::dl_head, black_fill);
}

} // namespace

// Builds one frame's display list in the frame context c. The pools and the list start again from
// the beginning of their areas in c, and the draw routines get the addresses of these cursors so
// that they can advance them. The result is the length of the list in commands.
KRAVEL_FUNC(gfx_build_scene) {
    const std::uint32_t c = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    mem_w(rdram, addr::light_pool) = c + context::light_pool;
    mem_w(rdram, addr::matrix_pool) = c + context::matrix_pool;
    mem_w(rdram, addr::scene_matrix_pool) = c + context::scene_matrix_pool;
    // Must be set before gfx_init_rcp, which appends its commands at this cursor.
    mem_w(rdram, addr::dl_head) = c + context::display_list;
    call(rdram, ctx, gfx_init_rcp, addr::dl_head);
    const std::uint32_t mode = mem_w(rdram, addr::current_game_mode);
    // Mode 1 and values of 10 or more add no drawing and no clear. Their list holds just the
    // set-up and the closing commands.
    if (mode < 10) {
        switch (mode) {
        case 0:
            clear(rdram, ctx, c);
            call_at(rdram, ctx, neighbour::mode_0_draw, addr::dl_head);
            break;
        case 1:
            break;
        case 2:
            // Not cleared here, because func_8001F040 does its own clear.
            call(rdram, ctx, func_8001F040, c);
            break;
        case 3:
            clear(rdram, ctx, c);
            call_at(rdram, ctx, neighbour::mode_3_draw, addr::dl_head);
            break;
        case 4:
            clear(rdram, ctx, c);
            call_at(rdram, ctx, neighbour::mode_4_draw, addr::dl_head, addr::matrix_pool, addr::light_pool);
            break;
        case 5:
            call_at(rdram, ctx, neighbour::mode_5_draw, c);
            break;
        case 6:
            clear(rdram, ctx, c);
            call_at(rdram, ctx, neighbour::mode_6_draw, addr::dl_head, addr::matrix_pool, addr::light_pool);
            break;
        case 7:
            clear(rdram, ctx, c);
            // The main client is off the scheduler's list while pak_check runs and goes back on
            // with its queue afterwards. The two calls belong together: a way out between them
            // would leave the main queue without scheduler messages.
            call_at(rdram, ctx, neighbour::sc_remove_client, neighbour::sched, neighbour::main_client);
            call_at(rdram, ctx, neighbour::pak_check, addr::dl_head, addr::pak_record, 0);
            call_at(rdram, ctx, neighbour::sc_add_client, neighbour::sched, neighbour::main_client, addr::main_queue);
            break;
        case 8:
            clear(rdram, ctx, c);
            call_at(rdram, ctx, neighbour::mode_8_draw, addr::dl_head, addr::matrix_pool, addr::light_pool);
            break;
        case 9:
            clear(rdram, ctx, c);
            if (mem_b(rdram, addr::save_loaded) != 0) {
                call_at(rdram, ctx, neighbour::save_check);
            } else if (call_at(rdram, ctx, neighbour::save_load_eeprom, addr::dl_head) == 0) {
                mem_b(rdram, addr::save_loaded) = 1;
                mem_w(rdram, addr::requested_game_mode) = 0;
            }
            break;
        }
    }
    // Opened after the draw because the draw routines move dl_head. A cursor taken earlier would
    // write over their commands.
    DisplayList dl(rdram, addr::dl_head);
    // The full sync signals that the RDP has finished the frame, so it follows the last drawing
    // command.
    dl.put(g_rdpfullsync, 0);
    dl.put(g_enddl, 0);
    dl.store();
    // The RCP reads the list from RDRAM and doesn't see the CPU's data cache, so the write-back
    // must come after the last command is stored.
    call_at(rdram, ctx, os::osWritebackDCacheAll);
    // Commands are 8 bytes long: a cursor 0x2000 bytes past the start gives 1024.
    ret(ctx, std::int32_t(mem_w(rdram, addr::dl_head) - (c + context::display_list)) / 8);
}

// Clears depth first and then the screen with the given fill value, because the second step uses
// the fill mode set by the first.
KRAVEL_FUNC(gfx_clear_zbuffer_and_screen) {
    const std::uint32_t c = arg(ctx, 0), head = arg(ctx, 1), fill = arg(ctx, 2);
    Frame frame(ctx, 0x20);
    DisplayList dl(rdram, head);
    clear_zbuffer(rdram, ctx, dl);
    fill_framebuffer(rdram, ctx, dl, c, fill, g_fillrect_full_screen, 0);
    dl.store();
}

// Clears depth and paints three bands. Fill rectangles include their last row, so each band starts
// one row below the end of the one before, with no gap or overlap. The grey is 25 of 31 in each
// colour channel.
KRAVEL_FUNC(func_8001EDBC) {
    const std::uint32_t c = arg(ctx, 0), head = arg(ctx, 1);
    Frame frame(ctx, 0x20);
    DisplayList dl(rdram, head);
    clear_zbuffer(rdram, ctx, dl);
    fill_framebuffer(rdram, ctx, dl, c, black_fill, 0xF64FC18C, 0x00000000);   // rows 0 to 99
    fill_framebuffer(rdram, ctx, dl, c, 0xCE73CE73, 0xF64FC344, 0x00000190);   // rows 100 to 209, grey
    fill_framebuffer(rdram, ctx, dl, c, black_fill, 0xF64FC3BC, 0x00000348);   // rows 210 to 239
    dl.store();
}

// The same draw call as mode 0 in gfx_build_scene, without the clear before it.
KRAVEL_FUNC(func_8001F01C) {
    Frame frame(ctx, 0x18);
    call_at(rdram, ctx, neighbour::mode_0_draw, addr::dl_head);
}

KRAVEL_FUNC(func_8001F040) {
    const std::uint32_t c = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    // The clear goes before the narrower scissor, which would otherwise keep the fills from
    // reaching the border. The scissor stays in force until gfx_init_rcp sets the full one for the
    // next list.
    clear(rdram, ctx, c);
    DisplayList dl(rdram, addr::dl_head);
    dl.put(mode_2_scissor_w0, mode_2_scissor_w1);
    // The cursor must be back in dl_head before the dispatcher appends to it.
    dl.store();
    call_at(rdram, ctx, neighbour::submode_draw_dispatch, c, addr::dl_head, addr::matrix_pool, addr::light_pool);
}

KRAVEL_FUNC(func_8001F0B4) {
    Frame frame(ctx, 0x18);
    call_at(rdram, ctx, neighbour::mode_3_draw, addr::dl_head);
}

KRAVEL_FUNC(func_8001F0D8) {
    Frame frame(ctx, 0x18);
    call_at(rdram, ctx, neighbour::mode_4_draw, addr::dl_head, addr::matrix_pool, addr::light_pool);
}

KRAVEL_FUNC(func_8001F10C) {
    Frame frame(ctx, 0x18);
    call_at(rdram, ctx, neighbour::mode_6_draw, addr::dl_head, addr::matrix_pool, addr::light_pool);
}

KRAVEL_FUNC(func_8001F140) {
    (void)rdram;
    (void)ctx;
}

// Records a segment base for the next gfx_init_rcp, so a list already under way is unaffected.
// Numbers outside 1 to 15 are ignored, and segment 0 stays at base 0.
KRAVEL_FUNC(func_8001F150) {
    const std::int32_t segment = arg_s(ctx, 0);
    if (segment >= 1 && segment <= 15) mem_w(rdram, addr::segment_table + 4 * std::uint32_t(segment)) = arg(ctx, 1);
}

KRAVEL_FUNC(gfx_init_rcp) {
    const std::uint32_t head = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    DisplayList dl(rdram, head);
    dl.put(g_moveword_segment, 0);
    for (std::uint32_t s = 1; s <= 15; s++) {
        // The table offset, four bytes per segment, sits above the low byte: segment 2 gives
        // 0xBC000806. The bases are set before the list calls, so segmented addresses in those
        // lists resolve.
        dl.put(g_moveword_segment | (s * 4) << 8, mem_w(rdram, addr::segment_table + 4 * s));
    }
    // A one-shot request: the flag is cleared as soon as the call is in the list, so the following
    // frames skip it.
    if (mem_w(rdram, addr::extra_list_once) != 0) {
        dl.put(g_dl_call, addr::static_list_once);
        mem_w(rdram, addr::extra_list_once) = 0;
    }
    dl.put(g_dl_call, addr::static_list_1);
    dl.put(g_dl_call, addr::static_list_2);
    dl.put(g_setscissor, full_scissor);
    dl.put(g_setzimg, physical(rdram, ctx, addr::zbuffer));
    dl.put(g_setothermode_h_pipeline, 0);
    dl.store();
}

KRAVEL_FUNC(func_8001F2BC) {
    DisplayList dl(rdram, arg(ctx, 0));
    dl.put(g_rdpfullsync, 0);
    dl.put(g_enddl, 0);
    dl.store();
}

// Sets the clip ratio for the four sides. The positive sides take the negated ratio in 16 bits, so
// 2 becomes 0xFFFE. Ratios outside 1 to 6 add no commands, and a negative one counts as a large
// unsigned number.
KRAVEL_FUNC(func_8001F2E8) {
    const std::uint32_t ratio = arg(ctx, 1);
    if (ratio < 1 || ratio > 6) return;
    DisplayList dl(rdram, arg(ctx, 0));
    dl.put(0xBC000404, ratio);            // negative x
    dl.put(0xBC000C04, ratio);            // negative y
    dl.put(0xBC001404, 0x10000 - ratio);  // positive x
    dl.put(0xBC001C04, 0x10000 - ratio);  // positive y
    dl.store();
}
