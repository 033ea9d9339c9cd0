// The race HUD's records: each player's panel in one of three screen layouts (the whole screen,
// the upper and the lower view of the two-player race), its eight element setters, the needle's
// draw object, and the race timer's badge.
#include "modes/hud_panel.h"
#include "modes/modes.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::modes::hud_panel;
namespace addr = kravel::modes::addr;

namespace {

// These are addresses in the emulated memory, not C++ symbols, so the two functions are reached
// through call_at. All the constants down to object_next_root serve func_80010BBC.
constexpr std::uint32_t draw_object_init = 0x80020504, mtxf_copy = 0x800241F0;
constexpr std::uint32_t needle_model = 0x80096290, needle_matrix = 0x80097130;
constexpr std::uint32_t object_flags = 0x04, object_surface = 0x06, object_matrix = 0x5C, object_next_root = 0xA8;

std::int8_t play_mode(std::uint8_t* rdram) { return std::int8_t(mem_b(rdram, addr::game_type)); }
// Play mode 0 with the game options' byte +0x18 at 1 (the lap timer) shows neither image.
bool lap_timer(std::uint8_t* rdram) { return play_mode(rdram) == 0 && mem_b(rdram, addr::lap_timer) == 1; }

// Elements 1 to 7: the offset stored as 0 and read back, the base from the arguments, the drawn
// position as their 16-bit sum.
void place(std::uint8_t* rdram, std::uint32_t e, std::uint32_t x, std::uint32_t y, std::uint32_t drawn_at = drawn,
           std::uint32_t base_at = base, std::uint32_t offset_at = offset) {
    // The offsets are cleared before the sums below, which read them back, so a freshly placed
    // element is drawn exactly at its base. Anything that later changes an offset must redo the
    // sum itself, as func_80011214 does.
    mem_h(rdram, e + offset_at) = 0;
    mem_h(rdram, e + offset_at + 2) = 0;
    mem_h(rdram, e + base_at) = std::uint16_t(x);
    mem_h(rdram, e + base_at + 2) = std::uint16_t(y);
    mem_h(rdram, e + drawn_at) = std::uint16_t(x + std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, e + offset_at)))));
    mem_h(rdram, e + drawn_at + 2) =
        std::uint16_t(y + std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, e + offset_at + 2)))));
}

// Element 3, as func_80010C14 stores it.
void countdown(std::uint8_t* rdram, std::uint32_t panel, std::uint32_t x, std::uint32_t y) {
    const std::uint32_t e = panel + element3::at;
    place(rdram, e, x, y);
    // 1 means armed. The per-frame update calls func_80011214 while this byte is nonzero, and that
    // function raises it to 2 or more once the count starts, then clears it when the count is
    // over.
    mem_b(rdram, e + element3::countdown_active) = 1;
    mem_w(rdram, e + element3::image) = 0;
}

// Element 4, as func_80010C4C stores it.
void indicator(std::uint8_t* rdram, std::uint32_t panel, std::uint32_t x, std::uint32_t y) {
    // The pending byte is not written here. func_80010628 raises it and func_800112B8 drops it.
    const std::uint32_t e = panel + element4::at;
    mem_h(rdram, e + offset) = 0;
    mem_h(rdram, e + offset + 2) = 0;
    mem_w(rdram, e + element4::image) = 0x80082AE0;
    // The offset is widened with its sign, so a negative one would move the element left or up.
    // Here it has just been cleared, and drawn equals base.
    mem_h(rdram, e + drawn) = std::uint16_t(x + std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, e + offset)))));
    mem_h(rdram, e + drawn + 2) = std::uint16_t(y + std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, e + offset + 2)))));
    mem_b(rdram, e + element4::indicator_state) = 0;
    mem_h(rdram, e + base) = std::uint16_t(x);
    mem_h(rdram, e + base + 2) = std::uint16_t(y);
}

// Element 7, as func_80010D88 stores it (the flag apart).
void list_panel(std::uint8_t* rdram, std::uint32_t panel, std::uint32_t x, std::uint32_t y) {
    const std::uint32_t e = panel + element7::at;
    place(rdram, e, x, y);
    mem_w(rdram, e + element7::first_image) = 0x80082A8C;
    mem_w(rdram, e + element7::second_image) = 0x80082A98;
}

// Each array holds a setter's arguments in call order, and func_8001024C picks them by index.
// Reordering an array means changing that function too.
struct Layout {
    std::int32_t gauge[3];       // x, y, kind
    std::int32_t dial[5];        // x, y, x bias, y bias, kind
    std::int32_t countdown[2];
    std::int32_t indicator[2];
    std::int32_t element5[4];    // x, y, first and second extra value
    std::int32_t element6[2];
    bool element7;               // element 7's base (20, 194)
    std::int32_t element8[8];    // x, y and the six point offsets
};

// Indexed by func_8001024C's argument. Layout 2 is not layout 1 moved by one fixed distance: the
// gauge goes from y 98 to 210 (112 lower), but element 5 goes from 16 to 190 (174 lower). Each
// entry therefore has to be set by itself.
constexpr Layout layouts[3] = {
    {{71, 207, 0}, {247, 172, -160, 120, 0}, {89, 103}, {160, 120}, {228, 31, 116, 131}, {24, 16}, true,
     {279, 106, 0, 0, 12, 4, -5, 51}},
    {{158, 98, 1}, {230, 72, -160, 63, 1}, {89, 48}, {160, 65}, {20, 16, 116, 48}, {240, 16}, false,
     {278, 48, 0, 0, 12, 4, -16, 27}},
    {{158, 210, 1}, {230, 184, -160, 176, 1}, {89, 160}, {160, 177}, {20, 190, 116, 162}, {240, 128}, false,
     {278, 160, 0, 0, 12, 4, -16, 27}},
};

// Negative values pass as two's complement and the setters keep the low 16 bits: -160 becomes
// 0xFFFFFF60, is stored as 0xFF60 and reads back as -160 from an s16 field.
std::uint32_t u(std::int32_t v) { return std::uint32_t(v); }

} // namespace

// Sets up the single badge record that all layouts share. Its image stays 0 in play mode 5 and in
// the lap timer; style 1 and its own position belong to mode 5 alone.
KRAVEL_FUNC(func_80010694) {
    (void)ctx;
    const std::uint32_t b = hud_badge;
    std::uint32_t image = 0;
    if (play_mode(rdram) == 5) {
        mem_b(rdram, b + badge::style) = 1;
        mem_h(rdram, b + badge::x) = 92;
        mem_h(rdram, b + badge::y) = 113;
    } else {
        mem_b(rdram, b + badge::style) = 0;
        mem_h(rdram, b + badge::x) = 170;
        mem_h(rdram, b + badge::y) = 16;
        if (!lap_timer(rdram)) image = 0x80082A74;
    }
    mem_w(rdram, b + badge::image) = image;
}

KRAVEL_FUNC(func_80010A68) {
    const std::uint32_t e = arg(ctx, 0) + element1::at, kind = arg(ctx, 3);
    place(rdram, e, arg(ctx, 1), arg(ctx, 2));
    // The second byte, 4, is only a start value: func_80010F78 overwrites it on each update with a
    // pulse between 4 and 240.
    const std::uint8_t colours[4] = {245, 4, 4, 127};
    for (std::uint32_t i = 0; i < 4; i++) mem_b(rdram, e + element1::colours + i) = colours[i];
    // Any other kind leaves the first image and both parameters as they were, while the rest of
    // the element is still set.
    if (kind == 0 || kind == 1) {
        mem_w(rdram, e + element1::first_image) = kind == 0 ? 0x80082A20 : 0x80082A2C;
        mem_h(rdram, e + element1::first_parameter) = kind == 0 ? 46 : 10;
        mem_h(rdram, e + element1::second_parameter) = 9;
    }
    mem_w(rdram, e + element1::second_image) = 0x80082A38;
    // With target and shown equal, the update neither steps nor shakes the gauge until
    // func_80010628 copies in a vehicle's value.
    mem_h(rdram, e + element1::gauge_target) = 0;
    mem_h(rdram, e + element1::gauge_shown) = 0;
}

KRAVEL_FUNC(func_80010B14) {
    const std::uint32_t panel = arg(ctx, 0), e = panel + element2::at;
    // The bias and the kind come from the caller's stack slots, so they are fetched before this
    // function opens its own Frame.
    const std::uint32_t y_bias = stack_arg(rdram, ctx, 0x10);
    const std::uint8_t kind = std::uint8_t(stack_arg(rdram, ctx, 0x14));
    Frame frame(ctx, 0x18);
    // Element 2 starts with its kind byte, which moves its positions up by two. With the default
    // offsets, the drawn x would land on the kind.
    place(rdram, e, arg(ctx, 1), arg(ctx, 2), element2::drawn, element2::base, element2::offset);
    mem_b(rdram, e + element2::kind) = kind;
    mem_w(rdram, e + element2::image) = kind == 0 ? 0x80082A44 : kind == 1 ? 0x80082A50 : 0;
    // Equal target and value mean no movement. At 0 the needle rests at 37 degrees, as
    // func_80010E40 computes it.
    store_float(rdram, e + element2::dial_target, 0.0f);
    store_float(rdram, e + element2::dial_value, 0.0f);
    mem_h(rdram, e + element2::x_bias) = std::uint16_t(arg(ctx, 3));
    mem_h(rdram, e + element2::y_bias) = std::uint16_t(y_bias);
    call(rdram, ctx, func_80010BBC, panel + needle);
}

// Takes the address of the DrawObject itself, not of the panel. The matrix copied in here is a
// starting one, which func_80010E40 replaces on each update.
KRAVEL_FUNC(func_80010BBC) {
    const std::uint32_t o = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    mem_w(rdram, o) = needle_model;
    mem_w(rdram, o + object_next_root) = 0;
    call_at(rdram, ctx, draw_object_init, o);
    mem_h(rdram, o + object_surface) = 16;
    // The bits are ORed in after draw_object_init has run, so flags already set in the object are
    // kept.
    mem_h(rdram, o + object_flags) |= 3;
    call_at(rdram, ctx, mtxf_copy, needle_matrix, o + object_matrix);
}

KRAVEL_FUNC(func_80010C14) { countdown(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)); }

KRAVEL_FUNC(func_80010C4C) { indicator(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)); }

KRAVEL_FUNC(func_80010C88) {
    const std::uint32_t e = arg(ctx, 0) + element5::at;
    place(rdram, e, arg(ctx, 1), arg(ctx, 2));
    // Layout 0 passes 116 and 131 here, and the lap-time panel reads them as the position of its
    // message.
    mem_h(rdram, e + element5::first_extra) = std::uint16_t(arg(ctx, 3));
    mem_h(rdram, e + element5::second_extra) = std::uint16_t(stack_arg(rdram, ctx, 0x10));
    // The condition covers both tests: mode 5 or the lap timer stores 0, which makes func_8001A020
    // skip the panel sprite.
    mem_w(rdram, e + element5::image) = play_mode(rdram) == 5 || lap_timer(rdram) ? 0 : 0x80082A80;
}

KRAVEL_FUNC(func_80010D08) {
    const std::uint32_t e = arg(ctx, 0) + element6::at;
    place(rdram, e, arg(ctx, 1), arg(ctx, 2));
    mem_w(rdram, e + element6::first_data) = 0x8008C8C4;
    mem_w(rdram, e + element6::second_data) = 0x8008C8CC;
    mem_w(rdram, e + element6::first_image) = 0x80082A68;
    mem_w(rdram, e + element6::second_image) = play_mode(rdram) == 5 ? 0 : 0x80082A5C;
}

KRAVEL_FUNC(func_80010D80) {
    (void)rdram;
    (void)ctx;
}

KRAVEL_FUNC(func_80010D88) { list_panel(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)); }

KRAVEL_FUNC(func_80010DCC) {
    const std::uint32_t e = arg(ctx, 0) + element8::at, x = arg(ctx, 1), y = arg(ctx, 2);
    // Points are stored as absolute positions, with no offset kept beside them. Layout 0's base
    // (279, 106) gives a first point of (279, 106), a second of (291, 110) and a third of (274,
    // 157).
    const auto point = [&](std::uint32_t at, std::uint32_t dx, std::uint32_t dy) {
        mem_h(rdram, e + at) = std::uint16_t(x + dx);
        mem_h(rdram, e + at + 2) = std::uint16_t(y + dy);
    };
    mem_h(rdram, e + element8::base) = std::uint16_t(x);
    mem_h(rdram, e + element8::base + 2) = std::uint16_t(y);
    point(element8::first_point, arg(ctx, 3), stack_arg(rdram, ctx, 0x10));
    // The arguments arrive as first, second, third, but the record holds the third point before
    // the second. The named offsets keep the two apart.
    point(element8::second_point, stack_arg(rdram, ctx, 0x14), stack_arg(rdram, ctx, 0x18));
    point(element8::third_point, stack_arg(rdram, ctx, 0x1C), stack_arg(rdram, ctx, 0x20));
    mem_w(rdram, e + element8::first_image) = 0x80082AA4;
    mem_w(rdram, e + element8::third_image) = 0x80082AB0;
    mem_w(rdram, e + element8::second_image) = 0x80082ABC;
}

// Builds one panel and returns its address, or 0 for an unknown layout. Layouts 0 and 1 share a
// record, so building one replaces the other; layout 2 has its own and can stand beside layout 1.
KRAVEL_FUNC(func_8001024C) {
    const std::uint32_t layout = arg(ctx, 0);
    Frame frame(ctx, 0x30);
    // The badge is set before the layout is checked, so even a call that returns 0 refreshes it.
    call(rdram, ctx, func_80010694);
    // Only layouts 0, 1 and 2 have a panel; any other builds nothing.
    if (layout > 2) {
        ret_u(ctx, 0);
        return;
    }
    const Layout& l = layouts[layout];
    const std::uint32_t panel = layout == 2 ? hud_panel_2 : hud_panel_1;
    call(rdram, ctx, func_80010A68, panel, u(l.gauge[0]), u(l.gauge[1]), u(l.gauge[2]));
    // Slots 0x10 and up are reused by several calls below, so they must be filled again just
    // before each call that reads them.
    frame.set_stack_arg(rdram, 0x10, u(l.dial[3]));
    frame.set_stack_arg(rdram, 0x14, u(l.dial[4]));
    call(rdram, ctx, func_80010B14, panel, u(l.dial[0]), u(l.dial[1]), u(l.dial[2]));
    countdown(rdram, panel, u(l.countdown[0]), u(l.countdown[1]));
    indicator(rdram, panel, u(l.indicator[0]), u(l.indicator[1]));
    frame.set_stack_arg(rdram, 0x10, u(l.element5[3]));
    call(rdram, ctx, func_80010C88, panel, u(l.element5[0]), u(l.element5[1]), u(l.element5[2]));
    call(rdram, ctx, func_80010D08, panel, u(l.element6[0]), u(l.element6[1]));
    // The flag is set in every layout, but only layout 0 also places element 7 and gives it
    // images.
    mem_b(rdram, panel + element7::at + element7::flag) = 1;
    if (l.element7) list_panel(rdram, panel, 20, 194);
    // Entries 3 to 7 of element8 go to slots 0x10 to 0x20; entries 0 to 2 follow as ordinary
    // arguments.
    for (std::uint32_t k = 0; k < 5; k++) frame.set_stack_arg(rdram, 0x10 + 4 * k, u(l.element8[3 + k]));
    call(rdram, ctx, func_80010DCC, panel, u(l.element8[0]), u(l.element8[1]), u(l.element8[2]));
    // The same colour as 0x00868BFF, which func_80010548 writes whenever its red flicker is off.
    const std::uint8_t colours[4] = {0, 134, 139, 255};
    for (std::uint32_t i = 0; i < 4; i++) mem_b(rdram, panel + colour + i) = colours[i];
    ret_u(ctx, panel);
}
