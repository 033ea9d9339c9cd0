// The race's views: viewports and the camera objects of each game type, the model objects' draw
// lists, camera-mode cycling, finish cameras, and the HUD-sprite callback.
#include "modes/drawing.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::modes::views;

namespace {

constexpr std::uint32_t object_init = 0x80006090, object_run = 0x80006188, object_bind = 0x800062A0;
constexpr std::uint32_t set_viewport = 0x800205AC, list_push = 0x80020684;
constexpr std::uint32_t hud_update = 0x80010548, vehicle_effects = 0x80013F40;
constexpr std::uint32_t out_of_race_camera = 0x80007AB0;
constexpr std::uint32_t mode_handlers[3] = {0x80008330, 0x800084AC, 0x800085F0};
// Byte offsets inside a model block. After the first, each is 11040 above the last (196 + 11040 =
// 11236). func_800187A8 uses the same six in another order.
constexpr std::uint32_t model_draw_objects[6] = {12, 196, 11236, 22276, 33316, 44356};

// The byte is sign-extended, so values from 0x80 up become negative and fail the range check in
// func_80018008.
std::int32_t type_of(std::uint8_t* rdram) { return std::int8_t(mem_b(rdram, game_type)); }
std::uint32_t vehicle(std::uint32_t i) { return vehicles + vehicle_size * i; }
std::uint32_t count_of(std::uint8_t* rdram) { return mem_b(rdram, race + 9); }

// Bit 0 of the halfword at +0x14 is set only when the handler really changes, so a caller may
// repeat the same request every frame without raising the flag again.
void set_handler(std::uint8_t* rdram, std::uint32_t o, std::uint32_t h) {
    if (mem_w(rdram, o) == h) return;
    mem_w(rdram, o) = h;
    mem_h(rdram, o + 0x14) |= 1;
}

// The fifth and sixth arguments travel on the stack at 0x10 and 0x14, as the MIPS calling
// convention has it. They go into the caller's own Frame, which must therefore be open and reach
// at least to 0x18.
void viewport(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame, std::uint32_t v, std::uint32_t sx,
              std::uint32_t sy, std::uint32_t tx, std::uint32_t ty) {
    frame.set_stack_arg(rdram, 0x10, tx);
    frame.set_stack_arg(rdram, 0x14, ty);
    call_at(rdram, ctx, set_viewport, view_settings, v, sx, sy);
}

// View entries are 56 bytes each and start at view_settings + 0x18, so entry 1 is at +0x50. The
// pair a, b is written twice, and a callback of 0 means that the word at +0x34 keeps its present
// value.
void entry_words(std::uint8_t* rdram, std::uint32_t v, std::uint16_t a, std::uint16_t b, std::uint32_t callback) {
    const std::uint32_t e = view_settings + 0x18 + 56 * v;
    mem_h(rdram, e + 0x18) = a;
    mem_h(rdram, e + 0x1A) = b;
    mem_h(rdram, e + 0x1C) = a;
    mem_h(rdram, e + 0x1E) = b;
    if (callback != 0) mem_w(rdram, e + 0x34) = callback;
}

} // namespace

// Sets up the views for the current game type. Type 5 gets two viewports and four objects, the
// other types one viewport and two objects. A type outside 0 to 11 returns before anything is
// written, so the old object words stay.
KRAVEL_FUNC(func_80018008) {
    Frame frame(ctx, 0x28);
    const std::int32_t type = type_of(rdram);
    if (type < 0 || type > 11) return;
    // Slot s of object_words receives the address that func_80018380 returns. The other routines
    // here find the objects through these words.
    const auto object = [&](std::uint32_t v, std::uint32_t s) {
        mem_w(rdram, object_words + 4 * s) = std::uint32_t(call(rdram, ctx, func_80018380, v, s, std::uint32_t(type)));
    };
    if (type == 5) {
        viewport(rdram, ctx, frame, 0, 640, 240, 640, 252);
        viewport(rdram, ctx, frame, 1, 640, 240, 640, 704);
        entry_words(rdram, 0, 16, 5, viewport_callback);
        entry_words(rdram, 1, 16, 5, viewport_callback);
        // Slots pair up by view: s / 2 sends slots 0 and 1 to view 0, and slots 2 and 3 to view 1.
        for (std::uint32_t s = 0; s < 4; s++) object(s / 2, s);
        return;
    }
    viewport(rdram, ctx, frame, 0, 640, 480, 640, 480);
    if (type == 9 || type == 10) {
        entry_words(rdram, 0, 16, 32, 0);
    } else {
        entry_words(rdram, 0, 16, 8, viewport_callback);
    }
    object(0, 0);
    object(0, 1);
    // With one view the second pair is cleared, so that no object from an earlier type 5 race
    // stays reachable through these words.
    mem_w(rdram, object_words + 8) = 0;
    mem_w(rdram, object_words + 12) = 0;
}

// Builds the object of slot s for view v. Even slots are tied to a vehicle and a model block, odd
// slots have no block and carry fixed values. Both kinds are linked into the view's entry, and the
// object's address is returned.
KRAVEL_FUNC(func_80018380) {
    const std::uint32_t v = arg(ctx, 0), s = arg(ctx, 1);
    const std::int32_t type = arg_s(ctx, 2);
    Frame frame(ctx, 0x28);
    const std::uint32_t o = objects + object_size * s;
    // The init call comes first so that the fields written below are the values that remain.
    call_at(rdram, ctx, object_init, o);
    mem_w(rdram, o + 0x10) = v;
    const std::uint32_t entry = view_settings + 0x18 + 56 * v;
    if (s == 0 || s == 2) {
        const std::uint32_t block = model_blocks + model_block_size * (s / 2);
        call_at(rdram, ctx, object_bind, o, block);
        mem_w(rdram, o) = type == 3 ? 0x80007D08 : type == 4 ? 0x80007FA0 : 0x80007BB0;
        mem_h(rdram, o + 0x14) |= 1;
        store_float(rdram, o + 0xB8, 3.0f);
        // The course number indexes a table of words, so course 3 reads 0x8008B488. The word is
        // copied as raw bits, with no float conversion.
        mem_w(rdram, o + 0xBC) = mem_w(rdram, 0x8008B47C + 4 * std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, course)))));
        mem_w(rdram, o + 0xC0) = mem_w(rdram, 0x80096AB0);
        if (s == 0) {
            mem_w(rdram, o + 4) = vehicle(0);
            // These globals are written while slot 0 is built, and building slot 2 leaves them
            // alone.
            if (type == 5) {
                mem_w(rdram, 0x80081FA4) = mem_w(rdram, 0x80096AB4);
                mem_w(rdram, 0x80081FA0) = mem_w(rdram, 0x80096AB8);
            } else {
                store_float(rdram, 0x80081FA4, 1.5f);
                store_float(rdram, 0x80081FA0, -5.5f);
            }
            store_float(rdram, 0x80081FAC, 1.5f);
            store_float(rdram, 0x80081FA8, 50.0f);
            mem_w(rdram, o + 0xB4) = mem_w(rdram, type == 5 ? 0x80096ABC : 0x80096AC0);
            store_float(rdram, o + 0xB0, type == 5 ? 59.0f : 80.0f);
        } else {
            // The word at +4 is the vehicle this object belongs to. func_80018274 follows it to
            // read the vehicle's flags at +0x34.
            mem_w(rdram, o + 4) = vehicle(1);
            mem_w(rdram, o + 0xB4) = mem_w(rdram, 0x80096AC4);
            store_float(rdram, o + 0xB0, 59.0f);
        }
        // This is the address of func_80018E90, the empty routine at the end of these views, so
        // this hook does nothing.
        mem_w(rdram, o + 0x1B4) = 0x80018E90;
        // The even slot fills +0x20 of the view's entry and the odd slot fills +0x24, so one entry
        // leads to both objects of its view.
        mem_w(rdram, entry + 0x20) = o + 0xAC;
        for (std::uint32_t off : model_draw_objects) call_at(rdram, ctx, list_push, view_settings, block + off, 1);
    } else if (s == 1 || s == 3) {
        call_at(rdram, ctx, object_bind, o, 0);
        store_float(rdram, o + 0xB8, 1.0f);
        mem_h(rdram, o + 0x14) |= 1;
        mem_w(rdram, o) = 0x80007A90;
        store_float(rdram, o + 0xC0, 1.0f);
        store_float(rdram, o + 0xB0, 90.0f);
        store_float(rdram, o + 0xE0, 1.0f);
        for (std::uint32_t off : {0xC4u, 0xC8u, 0xD0u, 0xD4u, 0xD8u, 0xDCu, 0xE4u}) store_float(rdram, o + off, 0.0f);
        // For type 5 both values are half of those used by the other types: 60 and 120 against 120
        // and 240.
        if (type == 5) {
            store_float(rdram, o + 0xCC, 60.0f);
            mem_w(rdram, o + 0xB4) = mem_w(rdram, 0x80096AC8);
            store_float(rdram, o + 0xBC, 120.0f);
        } else {
            store_float(rdram, o + 0xCC, 120.0f);
            mem_w(rdram, o + 0xB4) = mem_w(rdram, 0x80096ACC);
            store_float(rdram, o + 0xBC, 240.0f);
        }
        // Installs func_80018CF0, which draws the HUD sprites. Types 6 to 10 keep whatever
        // object_init left in this word.
        if ((type >= 0 && type <= 5) || type == 11) mem_w(rdram, o + 0x1B0) = 0x80018CF0;
        mem_w(rdram, entry + 0x24) = o + 0xAC;
    }
    call_at(rdram, ctx, list_push, view_settings, o + 0xAC, 0);
    ret_u(ctx, o);
}

// Writes the object's draw list from +0x1B8 on: three block entries, two runs over the vehicles,
// three more block entries, then seven entries per vehicle. That makes 6 + 9n words, so the object
// needs room for 24 words with two vehicles.
KRAVEL_FUNC(func_800187A8) {
    const std::uint32_t o = arg(ctx, 0), block = mem_w(rdram, o + 8), n = count_of(rdram);
    std::uint32_t index = 0;
    const auto put = [&](std::uint32_t a) { mem_w(rdram, o + 0x1B8 + 4 * index++) = a; };
    put(block + 12);
    put(block + 196);
    put(block + 22276);
    for (std::uint32_t i = 0; i < n; i++) put(vehicle(i) + 2096);
    for (std::uint32_t i = 0; i < n; i++) {
        // Remembers where this vehicle's entry sits in the list, which is 3 + n + i. With four
        // vehicles the first one is at 7.
        mem_w(rdram, first_index + 4 * i) = index;
        put(vehicle(i) + 1176);
    }
    put(block + 33316);
    put(block + 11236);
    put(block + 44356);
    for (std::uint32_t i = 0; i < n; i++) {
        for (std::uint32_t off : {2280u, 3016u, 3384u, 3936u, 4120u, 5960u}) put(vehicle(i) + off);
        // The recorded position is that of the seventh entry of the vehicle's group, 12 + 2n + 7i.
        // With four vehicles the first one is at 20.
        mem_w(rdram, seventh_index + 4 * i) = index;
        put(vehicle(i) + 7800);
    }
}

// Overwrites the first word of the draw list, so it has to run after func_800187A8, which puts
// block + 12 there. Type 5 keeps that entry.
KRAVEL_FUNC(func_80018944) {
    if (type_of(rdram) != 5) mem_w(rdram, arg(ctx, 0) + 0x1B8) = arg(ctx, 1) + kravel::modes::hud_panel::needle;
}

KRAVEL_FUNC(func_80018968) {
    const std::uint32_t b1 = arg(ctx, 0), b2 = arg(ctx, 1);
    Frame frame(ctx, 0x20);
    const std::int32_t type = type_of(rdram);
    const std::uint32_t options = 0x8013FF90;
    // Types 7 to 10 take no camera change, but their objects still run. For the others the handler
    // is chosen before object_run, so a change is already in place for that call.
    if (type < 7 || type > 10) {
        call(rdram, ctx, func_80018274, mem_w(rdram, object_words), b1, mem_w(rdram, options + 0x10), hud_1);
    }
    call_at(rdram, ctx, object_run, mem_w(rdram, object_words));
    call_at(rdram, ctx, object_run, mem_w(rdram, object_words + 4));
    if (type == 5) {
        call(rdram, ctx, func_80018274, mem_w(rdram, object_words + 8), b2, mem_w(rdram, options + 0x14), hud_2);
        call_at(rdram, ctx, object_run, mem_w(rdram, object_words + 8));
        call_at(rdram, ctx, object_run, mem_w(rdram, object_words + 12));
    }
}

// Picks the camera handler of object o while the race state is 2 or 3. A vehicle with flag 0x20000
// gets the out-of-race camera and returns before the input test, so its mode can't be cycled.
KRAVEL_FUNC(func_80018274) {
    const std::uint32_t o = arg(ctx, 0), b = arg(ctx, 1), k = arg(ctx, 2), h = arg(ctx, 3);
    const std::int32_t state = std::int32_t(mem_w(rdram, race_state));
    if (state != 2 && state != 3) return;
    if ((mem_w(rdram, mem_w(rdram, o + 4) + 0x34) & 0x20000) != 0) {
        set_handler(rdram, o, out_of_race_camera);
        return;
    }
    if ((b & mem_h(rdram, k + 8) & 0xFFFF) == 0) return;
    // Element 7's flag is the camera mode.
    const std::uint32_t camera_mode = h + kravel::modes::hud_panel::element7::at + kravel::modes::hud_panel::element7::flag;
    // Modes count down and wrap: 2, 1, 0, then 2 again.
    std::int8_t mode = std::int8_t(std::int8_t(mem_b(rdram, camera_mode)) - 1);
    if (mode < 0) mode = 2;
    // Stored before the range test, so a byte of 5 becomes 4, then 3, and the third request
    // reaches 2 and installs a handler.
    mem_b(rdram, camera_mode) = std::uint8_t(mode);
    // Modes past 2 (a record the HUD set-up did not fill) keep the handler.
    if (mode > 2) return;
    mem_w(rdram, o) = mode_handlers[mode];
    mem_h(rdram, o + 0x14) |= 1;
}

// Switches the cameras to their finish handlers. It goes through set_handler, so repeated calls
// leave the flag alone. The second object is touched for type 5 alone, since its word is 0
// otherwise.
KRAVEL_FUNC(func_80018A58) {
    (void)ctx;
    const std::int32_t type = type_of(rdram);
    const std::uint32_t a = mem_w(rdram, object_words), b = mem_w(rdram, object_words + 8);
    if (type == 3) {
        set_handler(rdram, a, 0x8000D148);
    } else if (type == 5) {
        set_handler(rdram, a, 0x8000CE40);
        set_handler(rdram, b, 0x8000CFC4);
    } else {
        set_handler(rdram, a, 0x8000D188);
    }
}

KRAVEL_FUNC(func_80018C40) {
    Frame frame(ctx, 0x18);
    call_at(rdram, ctx, hud_update, hud_1);
    if (type_of(rdram) == 5) call_at(rdram, ctx, hud_update, hud_2);
}

KRAVEL_FUNC(func_80018C84) {
    Frame frame(ctx, 0x20);
    const std::uint32_t n = count_of(rdram);
    for (std::uint32_t i = 0; i < n; i++) call_at(rdram, ctx, vehicle_effects, vehicle(i));
}

// The argument is the address of a word that holds the display-list cursor. The cursor is copied
// to a frame slot, moved on by each func_80018D6C call, and written back at the end. When bit 1 of
// the race halfword is clear it goes back unchanged.
KRAVEL_FUNC(func_80018CF0) {
    const std::uint32_t head_word = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    const std::uint32_t local = frame.at(0x1C);
    mem_w(rdram, local) = mem_w(rdram, head_word);
    if ((mem_h(rdram, race + 4) & 0x0002) != 0) {
        constexpr std::uint32_t dial = kravel::modes::hud_panel::element2::at;
        call(rdram, ctx, func_80018D6C, local, hud_1 + dial, hud_1);
        if (type_of(rdram) == 5) call(rdram, ctx, func_80018D6C, local, hud_2 + dial, hud_2);
    }
    mem_w(rdram, head_word) = mem_w(rdram, local);
}

KRAVEL_FUNC(func_80018D6C) {
    const std::uint32_t head_word = arg(ctx, 0), e = arg(ctx, 1), h = arg(ctx, 2);
    Frame frame(ctx, 0x28);
    const std::uint32_t local = frame.at(0x24);
    std::uint32_t head = mem_w(rdram, head_word);
    const auto put = [&](std::uint32_t w0, std::uint32_t w1) {
        mem_w(rdram, head) = w0;
        mem_w(rdram, head + 4) = w1;
        head += 8;
    };
    std::uint32_t colour = 0;
    namespace dial = kravel::modes::hud_panel::element2;
    // The first byte ends up highest, giving RGBA order: FF, 80, 00, C0 becomes 0xFF8000C0.
    for (std::uint32_t i = 0; i < 4; i++) colour = colour << 8 | mem_b(rdram, h + kravel::modes::hud_panel::colour + i);
    put(0xE7000000, 0);
    put(0xFA000000, colour);
    put(0xB900031D, 0x00504240);
    // func_80019D0C works on a cursor in memory, so the local head must be stored before the call.
    // Otherwise its commands would overwrite the three just written.
    mem_w(rdram, local) = head;
    // Kinds other than 0 and 1 are placed as kind 0.
    const bool offset = mem_b(rdram, e + dial::kind) == 1;
    const std::uint32_t x = mem_h(rdram, e + dial::drawn) + (offset ? 20 : 0);
    const std::uint32_t y = mem_h(rdram, e + dial::drawn + 2) + (offset ? 19 : 0);
    frame.set_stack_arg(rdram, 0x10, 0);
    call(rdram, ctx, func_80019D0C, local, x, y, mem_w(rdram, e + dial::image));
    mem_w(rdram, head_word) = mem_w(rdram, local);
}

KRAVEL_FUNC(func_80018E90) {
    (void)rdram;
    (void)ctx;
}
