// Game mode 0, the start-up screens: the Controller Pak check and its warnings, two sprite lines,
// the timed notice, and the two title images that fade in and out over the start of the music.
// All of it runs in the mode's draw function, once per frame.
#include "common/os_routines.h"
#include "front_end/front_end.h"
#include "scene/scene.h"
#include "system/system.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;

namespace kravel::front_end {
namespace {

namespace mode0 {
// Steps a state machine kept in emulated memory, one step per call of func_80025A10. The phase
// byte falls from 3 to 0: a pak check that passes, or is dismissed with B, leads to the sprite
// lines, then to a decision that runs on into the title phase in the same call unless there are no
// players. Drawing helpers take g, a stack slot holding the display-list pointer, which has to be
// copied back to head for their drawing to be kept. The screens ask to leave by writing
// requested_game_mode.
constexpr std::uint32_t title_image = 0x8008EA78;    // s32: 0 first, 1 second
constexpr std::uint32_t phase = 0x8008EA7C;          // u8: 3 pak check, 2 sprite lines, 1 decide, 0 title
constexpr std::uint32_t no_player = 0x8008EA80;      // u8
constexpr std::uint32_t notice = 0x8008EA84;         // u8: 1..83 counting, 84 done
constexpr std::uint32_t setup_pending = 0x8008EA88;  // u8
constexpr std::uint32_t skip = 0x8008EA8C;           // u8
constexpr std::uint32_t frames = 0x8008EA90;         // u8
constexpr std::uint32_t pak_step = 0x8008EA94;       // s32
// Kept across frames because step 1 picks its warning picture from the result that step 0
// obtained.
constexpr std::uint32_t pak_result = 0x8008EA98;     // s32
// Steps 1 and 3 share this counter, so each puts it back to 0 when it finishes.
constexpr std::uint32_t pak_timer = 0x8008EA9C;      // s32
constexpr std::uint32_t title_0 = 0x8019E050, title_1 = 0x8019E068;   // image descriptors
constexpr std::uint32_t sprite_line_0 = 0x8008EA60, sprite_line_1 = 0x8008EA6C;
constexpr std::uint32_t segment_table = 0x80082154, segment_index = 0x80082150;
constexpr std::uint32_t notice_font = 0x8008BC38;
} // namespace mode0

namespace printer {
constexpr std::uint32_t x = 0x8008C8DC, y = 0x8008C8E0;
constexpr std::uint32_t colour[4] = {0x8008C8E4, 0x8008C8E8, 0x8008C8EC, 0x8008C8F0};
constexpr std::uint32_t scale_s = 0x8008C900, scale_t = 0x8008C908;   // doubles
} // namespace printer

namespace pak {
constexpr std::uint32_t sched = 0x801A8868, main_client = 0x801AAAF8, main_queue = 0x801A8750;
constexpr std::uint32_t sc_add_client = 0x80064B3C, sc_remove_client = 0x80064B8C;
constexpr std::uint32_t route_si_to_main_queue = 0x800609B4;
constexpr std::uint32_t queue = 0x8019FB78, messages = 0x8019FB90;
constexpr std::uint32_t init_pak = 0x8006B440, find_file = 0x8006CDE0, free_blocks = 0x8006D0F0;
constexpr std::uint32_t game_code = 0x8008FAE4, company_code = 0x8008FAE8, extension = 0x8008FAEA,
                        game_name = 0x8008FAEE;
// 0x5D00 is 23808 bytes, or 93 Controller Pak pages of 256 bytes.
constexpr std::int32_t bytes_needed = 0x5D00;
constexpr std::int32_t too_little_space = 21, no_free_note = 27;
} // namespace pak

constexpr std::uint32_t load_default_rom_segment = 0x80015D70, load_rom_segment = 0x80015E04;
constexpr std::uint32_t sprite_drawer = 0x80019D0C;
constexpr std::uint32_t message_picture = 0x800564B0, large_message_picture = 0x80055DE8;

constexpr std::uint32_t level = 0x6E14;

void put_white(std::uint8_t* rdram, std::uint32_t g) {
    DisplayList dl(rdram, g);
    dl.put(0xFA000000, 0xFFFFFFFF);
    dl.store();
}

// osPfsFindFile with the game's identifiers; `note` receives the note number.
std::int32_t find_game_note(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t record, std::uint32_t note) {
    Frame frame(ctx, 0x20);
    // The first four arguments travel in registers; the fifth and sixth go at 0x10 and 0x14 of the
    // caller's frame, as the MIPS calling convention lays them out.
    frame.set_stack_arg(rdram, 0x10, pak::extension);
    frame.set_stack_arg(rdram, 0x14, note);
    return call_at(rdram, ctx, pak::find_file, record, mem_h(rdram, pak::company_code), mem_w(rdram, pak::game_code),
                   pak::game_name);
}

// Draws the image, advances the fade by one step, then fills the screen rectangle with the fade
// colour. The fill has to come last, because it is what covers the image. The envelope floats are
// passed as raw bits since the call takes integer arguments.
void draw_title_image(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g, kravel_func drawer,
                      std::uint32_t descriptor, const float (&envelope)[5], bool last) {
    call(rdram, ctx, drawer, g, descriptor);
    std::int32_t done;
    {
        Frame frame(ctx, 0x20);
        frame.set_stack_arg(rdram, 0x10, bits_of(envelope[3]));
        frame.set_stack_arg(rdram, 0x14, bits_of(envelope[4]));
        done = call(rdram, ctx, func_80052F84, addr::fade_colour, bits_of(envelope[0]), bits_of(envelope[1]),
                    bits_of(envelope[2]));
    }
    if (done != 0) {
        // The next title call sees this flag and runs func_80026000, which builds the descriptor
        // for the newly chosen image. After the last image the index returns to 0, so a later run
        // starts from the first one again.
        mem_b(rdram, mode0::setup_pending) = 1;
        mem_w(rdram, mode0::title_image) = last ? 0 : 1;
        mem_b(rdram, mode0::frames) = 0;
        if (last) {
            mem_w(rdram, addr::submode_request) = 1;
            mem_w(rdram, addr::requested_game_mode) = 2;
        }
    }
    call(rdram, ctx, gfx_fill_rect, g, addr::fade_colour, addr::fade_rect);
}

void pak_check_phase(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g) {
    call_at(rdram, ctx, load_default_rom_segment);
    switch (std::int32_t(mem_w(rdram, mode0::pak_step))) {
    case 0: {
        const std::int32_t r = call(rdram, ctx, func_80026384, 0);
        mem_w(rdram, mode0::pak_result) = std::uint32_t(r);
        // A result of 2 matches neither branch, so phase and step stay as they are and the check
        // runs again on the next frame.
        if (r == 0) mem_b(rdram, mode0::phase) = 2;
        else if (r == pak::too_little_space || r == pak::no_free_note) mem_w(rdram, mode0::pak_step) = 1;
        break;
    }
    case 1:
        put_white(rdram, g);
        call_at(rdram, ctx, message_picture, g, mem_w(rdram, mode0::pak_result) & 0xFF);
        // The warning is drawn on 60 frames, including the one on which the counter reaches 60 and
        // the step changes.
        if (++mem_w(rdram, mode0::pak_timer) == 60) {
            mem_w(rdram, mode0::pak_timer) = 0;
            mem_w(rdram, mode0::pak_step) = 2;
        }
        break;
    case 2: {
        put_white(rdram, g);
        call_at(rdram, ctx, large_message_picture, g, 9);
        const std::uint16_t pressed = mem_h(rdram, addr::pad_1 + 4);
        // A is tested first, so it wins when both buttons are pressed. It requests mode 7 with the
        // phase still 3 and the step back at 0, so a return to this phase begins with a fresh
        // check.
        if (pressed & button::a) {
            mem_w(rdram, addr::requested_game_mode) = 7;
            mem_w(rdram, mode0::pak_step) = 0;
            sound_effect_request(rdram, 0x2A, 4);
        } else if (pressed & button::b) {
            mem_w(rdram, mode0::pak_step) = 3;
            sound_effect_request(rdram, 0x26, 4);
        }
        break;
    }
    case 3:
        // Nothing is drawn during this 30-frame pause between pressing B and the sprite lines.
        if (++mem_w(rdram, mode0::pak_timer) == 30) {
            mem_b(rdram, mode0::phase) = 2;
            mem_w(rdram, mode0::pak_timer) = 0;
            mem_w(rdram, mode0::pak_step) = 0;
        }
        break;
    default:
        break;
    }
}

void sprite_lines_phase(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g) {
    put_white(rdram, g);
    Frame frame(ctx, 0x20);
    frame.set_stack_arg(rdram, 0x10, 0);
    call_at(rdram, ctx, sprite_drawer, g, 56, 100, mode0::sprite_line_0);
    // The stack argument area belongs to the called routine, which may overwrite it, so the fifth
    // argument is written again before the second call.
    frame.set_stack_arg(rdram, 0x10, 0);
    call_at(rdram, ctx, sprite_drawer, g, 56, 132, mode0::sprite_line_1);
    // The lines are drawn on 31 frames. The counter must go back to 0 here because the title phase
    // uses the same byte to time the music.
    if (++mem_b(rdram, mode0::frames) == 31) {
        mem_b(rdram, mode0::phase) = 1;
        mem_b(rdram, mode0::frames) = 0;
    }
}

// Phase 0; false when the frame ends before the frame counter's step.
bool title_phase(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t head, std::uint32_t g) {
    // Setup has to come before any drawing, since the image descriptors are filled in there.
    // Clearing skip here also ends a skip left over from an earlier run.
    if (mem_b(rdram, mode0::setup_pending) != 0) {
        call(rdram, ctx, func_80026000);
        mem_b(rdram, mode0::setup_pending) = 0;
        mem_b(rdram, mode0::skip) = 0;
    }
    mem_w(rdram, g) = mem_w(rdram, head);
    call(rdram, ctx, menu_read_stick);
    if (mem_b(rdram, mode0::no_player) == 0) {
        const std::uint8_t notice = mem_b(rdram, mode0::notice);
        // The decision phase sets notice to 1, so 82 calls pass through here, the 83rd requests
        // mode 9 and stores 84, and later calls go on to the title images.
        if (notice >= 1 && notice <= 82) {
            call(rdram, ctx, func_80026120, g);
            mem_b(rdram, mode0::notice) = std::uint8_t(notice + 1);
            // The caller returns at once on false and does not copy the pointer back, so it is
            // done here.
            mem_w(rdram, head) = mem_w(rdram, g);
            return false;
        }
        if (notice == 83) {
            mem_w(rdram, addr::requested_game_mode) = 9;
            mem_b(rdram, mode0::notice) = 84;
            return false;
        }
    }
    if (mem_h(rdram, addr::menu_input + 2) & button::confirm) mem_b(rdram, mode0::skip) = 1;
    if (mem_b(rdram, mode0::skip) != 0) {
        mem_w(rdram, addr::music_channel_0 + 4) = 1;
        // Rewinds to the first image with setup pending, so the next title call rebuilds its
        // descriptor and clears skip. The caller still counts this frame, which leaves frames at 1
        // and keeps the music start at 44 from firing.
        mem_b(rdram, mode0::setup_pending) = 1;
        store_float(rdram, addr::envelope_counter, 0.0f);
        mem_w(rdram, mode0::title_image) = 0;
        mem_b(rdram, mode0::frames) = 0;
        mem_w(rdram, addr::submode_request) = 0;
        mem_w(rdram, addr::requested_game_mode) = 3;
    } else if (mem_w(rdram, mode0::title_image) == 0) {
        draw_title_image(rdram, ctx, g, gfx_draw_ci4_image_opa, mode0::title_0, {1.0f, 2.0f, 0.5f, 1.0f, 1.0f}, false);
    } else if (mem_w(rdram, mode0::title_image) == 1) {
        draw_title_image(rdram, ctx, g, gfx_draw_ci8_image_opa, mode0::title_1, {0.5f, 2.0f, 1.0f, 1.0f, 1.0f}, true);
    }
    return true;
}

} // namespace

} // namespace kravel::front_end

using namespace kravel::front_end;

KRAVEL_FUNC(func_80025A10) {
    const std::uint32_t head = arg(ctx, 0);
    Frame frame(ctx, 0x28);
    const std::uint32_t g = frame.local(0);
    mem_w(rdram, g) = mem_w(rdram, head);
    std::uint8_t phase = mem_b(rdram, mode0::phase);
    if (phase == 1) {
        // The phase is stored as 0 before the player test, so the decision is made once on either
        // path. With no players, no_player stays set and makes later title calls pass over the
        // notice.
        mem_b(rdram, mode0::phase) = 0;
        if (mem_b(rdram, addr::player_count) == 0) {
            mem_b(rdram, mode0::no_player) = 1;
            sound_effect_request(rdram, 0x25, 4);
            mem_w(rdram, addr::submode_request) = 3;
            mem_w(rdram, addr::requested_game_mode) = 2;
            return;
        }
        mem_b(rdram, mode0::notice) = 1;
        sound_effect_request(rdram, 0x24, 4);
        // Updating the local copy lets the title phase start in this same call.
        phase = 0;
    }
    if (phase == 2) {
        sprite_lines_phase(rdram, ctx, g);
        mem_w(rdram, head) = mem_w(rdram, g);
        return;
    }
    if (phase == 3) {
        pak_check_phase(rdram, ctx, g);
        mem_w(rdram, head) = mem_w(rdram, g);
        return;
    }
    // Notice frames return here, so they do not advance the frame counter and the music delay
    // starts after the notice.
    if (!title_phase(rdram, ctx, head, g)) return;
    const std::uint8_t frames = std::uint8_t(mem_b(rdram, mode0::frames) + 1);
    mem_b(rdram, mode0::frames) = frames;
    latch_stick_direction(rdram);
    mem_w(rdram, head) = mem_w(rdram, g);
    // The counter is already incremented, so this is the 44th counted frame of the first image.
    // The test for equality, not for a minimum, keeps the song from being requested again on the
    // following frames.
    if (mem_w(rdram, mode0::title_image) == 0 && frames == 44) {
        mem_w(rdram, addr::music_channel_0 + 4) = 1;
        const std::int32_t index = std::int32_t(mem_w(rdram, mode0::segment_index));
        call_at(rdram, ctx, load_rom_segment, mem_w(rdram, mode0::segment_table + 4 * std::uint32_t(index)));
        mem_h(rdram, addr::music_channel_0 + 0x14) = level;
        // Comes last because an accepted request replaces the state word 1 written above with 2.
        music_request(rdram, 0x14, 0);
    }
}

KRAVEL_FUNC(func_80026000) {
    (void)ctx;
    const std::int32_t image = std::int32_t(mem_w(rdram, mode0::title_image));
    // Tile sizes fit the 2048 bytes of texture memory left for colour-indexed texels: 192 by 20 at
    // 4 bits is 1920 bytes, and 248 by 8 at 8 bits is 1984. The images are thus cut into 4 and 9
    // strips. Both are centred across 320 pixels, for example 64 + 192 + 64.
    if (image == 0) put_image_descriptor(rdram, mode0::title_0, 192, 80, 192, 20, 64, 80, 0x0100A288, 0x0100C090);
    if (image == 1) put_image_descriptor(rdram, mode0::title_1, 248, 72, 248, 8, 36, 82, 0x0100C0B8, 0x01010680);
    for (std::uint32_t i = 0; i < 3; i++) mem_b(rdram, addr::fade_colour + i) = 0;
    // Black with full alpha, so the fill drawn over a new image starts from an opaque cover.
    mem_b(rdram, addr::fade_colour + 3) = 255;
    const std::int16_t rect[4] = {0, 0, 319, 239};
    for (std::uint32_t i = 0; i < 4; i++) mem_h(rdram, addr::fade_rect + 2 * i) = std::uint16_t(rect[i]);
    store_float(rdram, addr::effect_slots + 24 * 4 + 0x14, 1.0f);
    store_float(rdram, addr::effect_slots + 24 * 5 + 0x14, 1.0f);
    mem_w(rdram, addr::submode_record + 8) = 0;
    mem_w(rdram, addr::submode_record + 12) = 0;
    for (std::uint32_t i = 16; i <= 18; i++) mem_b(rdram, addr::submode_record + i) = 0;
}

KRAVEL_FUNC(func_80026120) {
    const std::uint32_t g = arg(ctx, 0);
    const std::uint8_t colour[4] = {100, 255, 100, 255};
    for (std::uint32_t i = 0; i < 4; i++) mem_b(rdram, printer::colour[i]) = colour[i];
    const double scale = 1.0;
    // The printer takes the reciprocal of the scale, so 2.0 would be stored as 0.5; the test keeps
    // a zero scale from being divided by.
    if (scale > 0.0) store_double(rdram, printer::scale_s, 1.0 / scale);
    if (scale > 0.0) store_double(rdram, printer::scale_t, 1.0 / scale);
    struct Line {
        std::uint8_t counter;
        std::uint32_t text;
    };
    constexpr Line lines[] = {{9, 0x80097250},  {10, 0x80097254}, {11, 0x80097258}, {41, 0x8009725C},
                              {42, 0x80097264}, {43, 0x8009726C}, {51, 0x80097274}, {52, 0x8009727C},
                              {53, 0x80097288}, {54, 0x80097294}};
    // title_phase increments the counter after this call, so values 1 to 82 are seen here. A
    // string is printed on the frames whose number is in the table, such as 9, 10 and 11; on the
    // rest g is left unchanged.
    const std::uint8_t counter = mem_b(rdram, mode0::notice);
    for (const Line& line : lines) {
        if (line.counter != counter) continue;
        Frame frame(ctx, 0x18);
        mem_w(rdram, printer::x) = 172;
        mem_w(rdram, printer::y) = 201;
        call(rdram, ctx, gfx_print_string, g, line.text, mode0::notice_font);
    }
}

// Checks whether the pak can hold the game's note, using a private message queue while the main
// client is off the scheduler. Outcomes are gathered in result instead of returned early, because
// every path must reach the two calls that restore the routing and the client.
KRAVEL_FUNC(func_80026384) {
    const std::uint32_t channel = arg(ctx, 0);
    Frame frame(ctx, 0xA0);
    const std::uint32_t record = frame.local(0), note = frame.local(0x70), bytes = frame.local(0x74);
    call_at(rdram, ctx, pak::sc_remove_client, pak::sched, pak::main_client);
    call_at(rdram, ctx, kravel::os_routine::osCreateMesgQueue, pak::queue, pak::messages, 20);
    call_at(rdram, ctx, kravel::os_routine::osSetEventMesg, kravel::os_routine::event::si, pak::queue, 1);
    std::int32_t result = 0;
    const std::int32_t e = call_at(rdram, ctx, pak::init_pak, pak::queue, record, channel);
    if (e != 0) {
        // Init errors other than 2 become 0, so the caller carries on to the sprite lines as if
        // the check had passed.
        result = e == 2 ? 2 : 0;
    } else if (find_game_note(rdram, ctx, record, note) != 0) {
        if (call_at(rdram, ctx, pak::free_blocks, record, bytes) != 0) {
            // With 92 free pages, 23552 bytes, the result is 21; with 93 the check moves on to the
            // note count.
            result = 0;
        } else if (std::int32_t(mem_w(rdram, bytes)) < pak::bytes_needed) {
            result = pak::too_little_space;
        } else {
            // func_800264D4 returns 1 when its query fails; that is turned into 0 here, so only a
            // full note table is reported.
            result = call(rdram, ctx, func_800264D4, record) == pak::no_free_note ? pak::no_free_note : 0;
        }
    }
    call_at(rdram, ctx, pak::route_si_to_main_queue);
    call_at(rdram, ctx, pak::sc_add_client, pak::sched, pak::main_client, pak::main_queue);
    ret(ctx, result);
}

KRAVEL_FUNC(func_8002648C) {
    const std::uint32_t record = arg(ctx, 0);
    Frame frame(ctx, 0x28);
    // Zero means the note was found. Its number goes into a local and is dropped, so callers learn
    // only the status.
    ret(ctx, find_game_note(rdram, ctx, record, frame.local(0)));
}

KRAVEL_FUNC(func_800264D4) {
    const std::uint32_t record = arg(ctx, 0);
    Frame frame(ctx, 0x28);
    const std::uint32_t max = frame.local(0), used = frame.local(4);
    if (call(rdram, ctx, kravel::system::pak_num_files_routine(), record, max, used) != 0) {
        ret(ctx, 1);
        return;
    }
    // With 16 notes allowed and 16 used the difference is 0 and 27 is returned; with 15 used it is
    // 1 and the result is 0.
    ret(ctx, std::int32_t(mem_w(rdram, max)) - std::int32_t(mem_w(rdram, used)) <= 0 ? pak::no_free_note : 0);
}

// Applies the same space limit as func_80026384, but hands a query error back to the caller
// instead of turning it into 0.
KRAVEL_FUNC(func_80026524) {
    const std::uint32_t record = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    const std::uint32_t bytes = frame.local(0);
    const std::int32_t e = call_at(rdram, ctx, pak::free_blocks, record, bytes);
    if (e != 0) {
        ret(ctx, e);
        return;
    }
    ret(ctx, std::int32_t(mem_w(rdram, bytes)) < pak::bytes_needed ? pak::too_little_space : 0);
}

// Leaves the context untouched, so the return register keeps whatever it held before the call.
KRAVEL_FUNC(func_80026578) {
    (void)rdram;
    (void)ctx;
}
