// The sub-mode machine of game mode 2: each sub-mode is an update and a draw function named by
// the sub-mode table in the game's data.
#include "system/system.h"

using namespace kravel::translated;
using kravel::load_d;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace addr = kravel::system::addr;
namespace neighbour = kravel::system::neighbour;

namespace {

constexpr std::uint32_t current = addr::submode_state + 0x00;
constexpr std::uint32_t requested = addr::submode_state + 0x04;
constexpr std::uint32_t aux_08 = addr::submode_state + 0x08;
constexpr std::uint32_t aux_0c = addr::submode_state + 0x0C;
constexpr std::uint32_t step = addr::submode_state + 0x10;     // u8
constexpr std::uint32_t aux_11 = addr::submode_state + 0x11;   // u8
constexpr std::uint32_t aux_12 = addr::submode_state + 0x12;   // u8

constexpr std::uint32_t black_fill = 0x00010001;

// Leaves current and requested alone, so a reset restarts the sub-mode's own counters without
// changing which sub-mode runs.
void reset(std::uint8_t* rdram, std::uint32_t aux, std::uint8_t step_value) {
    mem_w(rdram, aux_08) = aux;
    mem_w(rdram, aux_0c) = 0;
    mem_b(rdram, step) = step_value;
    mem_b(rdram, aux_11) = 0;
    mem_b(rdram, aux_12) = 0;
}

} // namespace

KRAVEL_FUNC(submode_update_dispatch) {
    const std::uint32_t wanted = mem_w(rdram, requested);
    // A request takes effect only here, before the update runs, so the new sub-mode starts at step
    // 0. Requesting the sub-mode already current changes nothing, and the aux fields keep their
    // values across a switch.
    if (wanted != mem_w(rdram, current)) {
        mem_w(rdram, current) = wanted;
        mem_b(rdram, step) = 0;
    }
    // Table entries are 8 bytes, update at +0 and draw at +4: sub-mode 3 has them at offsets 24
    // and 28.
    const std::uint32_t update = mem_w(rdram, addr::submode_table + 8 * mem_w(rdram, current));
    // An entry without an update function ends the sequence by requesting game mode 3.
    if (update == 0) {
        mem_w(rdram, addr::requested_game_mode) = 3;
        return;
    }
    Frame frame(ctx, 0x18);
    set_arg(ctx, 0, addr::submode_state);
    jump_to(rdram, ctx, update);
}

KRAVEL_FUNC(submode_draw_dispatch) {
    const std::uint32_t draw = mem_w(rdram, addr::submode_table + 4 + 8 * mem_w(rdram, current));
    Frame frame(ctx, 0x18);
    if (draw != 0) {
        jump_to(rdram, ctx, draw);   // with the caller's a0..a3
        return;
    }
    // Only a2 is set here; a0 and a1 are still the caller's.
    set_arg(ctx, 2, black_fill);
    jump_to(rdram, ctx, neighbour::gfx_clear_zbuffer_and_screen);
}

KRAVEL_FUNC(func_8000CDB0) {
    (void)ctx;
    reset(rdram, 0, 0);
}

KRAVEL_FUNC(func_8000CDD0) {
    (void)ctx;
    reset(rdram, 0xFFFFFFFF, 1);
}

KRAVEL_FUNC(func_8000CDF8) { mem_w(rdram, requested) = arg(ctx, 0); }

KRAVEL_FUNC(func_8000CE04) {
    (void)ctx;
    // If a different sub-mode is pending, the next update dispatch sets this back to 0.
    mem_b(rdram, step) = 1;
}

KRAVEL_FUNC(func_8000CE14) {
    ret(ctx, mem_w(rdram, current) == arg(ctx, 0) ? 1 : 0);
    ctx->r3 = 0;
}
