// The menus' view of the controllers: newly pressed buttons and stick positions of pads 1 and 2
// copied into the menu input record, each stick turned into a direction code, and the latch of
// last frame's codes.
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

namespace {

namespace menu {
constexpr std::uint32_t input = 0x8019EE00;
constexpr std::uint32_t code_1 = 0x8008F640, code_2 = 0x8008F644;   // s8
constexpr std::uint32_t pad_1 = 0x8010CAB0, pad_2 = 0x8010CAB8;
constexpr std::uint32_t player_count = 0x80081FD4;
} // namespace menu

// Right -1, left +1, up -2, down +2; the x axis first; 40 itself does not count.
std::int8_t direction_of(std::int32_t x, std::int32_t y) {
    if (x > 40) return -1;
    if (x < -40) return 1;
    if (y > 40) return -2;
    if (y < -40) return 2;
    return 0;
}

void read_pad(std::uint8_t* rdram, std::uint32_t pad, std::uint32_t code, std::uint32_t n) {
    mem_b(rdram, code) = 0;
    const std::int32_t x = std::int8_t(mem_b(rdram, pad)), y = std::int8_t(mem_b(rdram, pad + 1));
    mem_w(rdram, menu::input + 8 + 4 * n) = std::uint32_t(x);
    mem_w(rdram, menu::input + 16 + 4 * n) = std::uint32_t(y);
    mem_h(rdram, menu::input + 2 + 2 * n) = mem_h(rdram, pad + 4);
    mem_b(rdram, code) = std::uint8_t(direction_of(x, y));
}

} // namespace

KRAVEL_FUNC(menu_read_stick) {
    (void)ctx;
    read_pad(rdram, menu::pad_1, menu::code_1, 0);
    if (mem_b(rdram, menu::player_count) != 2) return;
    read_pad(rdram, menu::pad_2, menu::code_2, 1);
}

KRAVEL_FUNC(func_80057AA0) {
    (void)ctx;
    mem_b(rdram, menu::input) = mem_b(rdram, menu::code_1);
    if (mem_b(rdram, menu::player_count) == 2) mem_b(rdram, menu::input + 1) = mem_b(rdram, menu::code_2);
}

KRAVEL_FUNC(func_80055B14) {
    (void)rdram;
    ret(ctx, (arg(ctx, 0) & 0xF03F) != 0 ? 1 : 0);
}
