// The attract-demo launchers and the launchers of play modes 9 and 10, as sub-mode update
// functions, and the empty functions of their address range.
#include "modes/modes.h"
#include "modes/screens.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::modes::screens;
namespace addr = kravel::modes::addr;
namespace fn = kravel::modes::fn;

namespace {

// A demonstration race of play mode 7 on `course`.
void demo_options(std::uint8_t* rdram) {
    mem_b(rdram, addr::game_type) = 7;
    mem_b(rdram, addr::p1_variant) = 0;
    mem_b(rdram, addr::p1_position) = 8;
    mem_b(rdram, addr::p1_type) = 1;
    mem_h(rdram, addr::attract_time) = 60;
}

// Works in two phases kept in the flag word. At 0 it sets the options and requests game mode 5; on
// later calls it runs the music fade, and once that returns nonzero it clears the flag, so the
// next launch starts afresh, and requests sub-mode 6.
void launcher(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t flag, std::uint8_t mode) {
    if (mem_w(rdram, flag) == 0) {
        mem_w(rdram, flag) = 1;
        mem_b(rdram, addr::game_type) = mode;
        mem_b(rdram, addr::p1_position) = 1;
        mem_b(rdram, addr::course) = mem_b(rdram, addr::class_) != 0 ? 4 : 3;
        mem_h(rdram, addr::attract_time) = 80;
        mem_w(rdram, addr::next_game_mode) = 5;
        return;
    }
    Frame frame(ctx, 0x18);
    set_f12(ctx, 1.0f);
    set_arg(ctx, 1, 0);
    set_arg(ctx, 2, 0);
    set_arg(ctx, 3, 28180);
    get_function(fn::music_fade)(rdram, ctx);
    if (v0(ctx) != 0) {
        mem_w(rdram, flag) = 0;
        mem_w(rdram, requested_submode) = 6;
    }
}

} // namespace

KRAVEL_FUNC(func_8000DFD0) {
    (void)ctx;
    // Calls alternate: one launches a demo and sets the flag, the next finds it set, requests
    // sub-mode 0 and game mode 3, and clears it.
    if (mem_b(rdram, demo_flag) != 0) {
        mem_w(rdram, requested_submode) = 0;
        mem_w(rdram, addr::next_game_mode) = 3;
        mem_b(rdram, demo_flag) = 0;
        return;
    }
    demo_options(rdram);
    const std::int32_t i = std::int32_t(mem_w(rdram, demo_index));
    mem_b(rdram, addr::course) = std::uint8_t(mem_w(rdram, demo_courses + 4 * std::uint32_t(i)));
    mem_w(rdram, addr::next_game_mode) = 5;
    // Switches between entries 0 and 1, so successive launches take the two courses in turn.
    mem_w(rdram, demo_index) = i == 1 ? 0 : std::uint32_t(i + 1);
    mem_b(rdram, demo_flag) = 1;
}

KRAVEL_FUNC(func_8000F920) {
    (void)ctx;
    demo_options(rdram);
    const std::int32_t i = std::int32_t(mem_w(rdram, demo_index_2));
    mem_w(rdram, demo_index_2) = std::uint32_t(i + 1);
    mem_b(rdram, addr::course) = std::uint8_t(mem_w(rdram, demo_courses_2 + 4 * std::uint32_t(i)));
    // The course was read with the old index, so entry 3 is still used before the index returns to
    // 0.
    if (i + 1 == 4) mem_w(rdram, demo_index_2) = 0;
    mem_w(rdram, addr::next_game_mode) = 5;
}

// The two launchers keep separate flag words, so the phase of one does not affect the other.
KRAVEL_FUNC(func_8000FA40) { launcher(rdram, ctx, launch_flag_9, 9); }
KRAVEL_FUNC(func_8000FC10) { launcher(rdram, ctx, launch_flag_10, 10); }

KRAVEL_FUNC(func_8000FAFC) { store_home(rdram, ctx, 0, 3); }
KRAVEL_FUNC(func_8000D658) { store_home(rdram, ctx, 0, 0); }
KRAVEL_FUNC(func_8000D660) {
    (void)rdram;
    (void)ctx;
}
