// Game mode 7, the Controller Pak manager: the pak check, then the note list (cursor, delete
// prompt, fades), a pak error message, or the two questions of the damaged-ID repair; and the
// small 2D kit it draws with (glyphs of the pak font, strings, note names, numbers).
//
// Glyphs: the font is a run of 16x16 colour-index texels, 8 bits each, 256 bytes a glyph, drawn
// through a 16-colour table; a glyph is one texture rectangle at (x, y) with steps of 1.0.
#include "system/sound.h"
#include "system/system.h"

#include "common/os_routines.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace os = kravel::os_routine;
namespace addr = kravel::system::addr;
namespace pak = kravel::system::addr::pak;

namespace {

// Mode-level words.
constexpr std::uint32_t mode_phase = 0x80092D0C, mode_timer = 0x80092D10, id_step = 0x80092D14;   // u8
// Result of the pak check made in phase 0. Phase 1 reads it on each call: nonzero runs the note
// list, zero leads to the ID questions or an error message.
constexpr std::uint32_t check_ready = 0x8019FBE4;   // u16
// The note list.
constexpr std::uint32_t screen_state = 0x80092D34;   // s32
// Letter spacing of the note name while it is shown in the prompt, moved between 0 and 10 one step
// a frame. States 2 and 4 count it down, states 3 and 5 count it up.
constexpr std::uint32_t box_size = 0x80092D32;       // u16
// A delete takes two frames: the request is set by the button, the first frame arms it and draws
// the wait image, the next one does the pak access.
constexpr std::uint32_t delete_request = 0x80092D24, delete_armed = 0x80092D28, error_timer = 0x80092D2C;   // u8
// The note under the cursor is list_top + cursor_row, with list_top in 0..8 and cursor_row in
// 0..7, so the sum stays in 0..15.
constexpr std::uint32_t pulse = 0x8019FBE8, pulse_down = 0x8019FBEC, list_top = 0x8019FBF0, stick_held = 0x8019FBF4,
                        stick_frames = 0x8019FBF8, cursor_row = 0x8019FBFC, prompt_open = 0x8019FC04,
                        prompt_choice = 0x8019FC08, delete_error = 0x8019FC0C;   // s32
constexpr std::uint32_t fade_colour = 0x8019EDDC, fade_rect = 0x8019EDE8;
// ROM data.
constexpr std::uint32_t palette_0 = 0x80092C10, palette_1 = 0x80092C30, palette_2 = 0x80092C50, palette_3 = 0x80092C70;
// row_palettes holds three palette addresses, strings holds addresses of texts that end in 255,
// and divisors holds ten words for printing decimals.
constexpr std::uint32_t row_palettes = 0x80092D18, strings = 0x80092CE8, font = 0x8008FB08, divisors = 0x80092D64;
// Neighbours.
constexpr std::uint32_t fade_step = 0x80052E60, fill_rect = 0x80055A04, wait_image = 0x80055DE8,
                        code_message = 0x800564B0, id_question = 0x800569BC;

constexpr std::uint32_t button_a = 0x8000, button_b = 0x4000, button_start = 0x1000;
constexpr std::uint32_t sfx_channel = 4, sfx_move = 40, sfx_back = 38, sfx_choose = 42;
constexpr std::uint32_t glyph_size = 16, glyph_bytes = glyph_size * glyph_size;
constexpr std::uint32_t advance = 10;

// Signed view of a word in RDRAM. Tests such as p < 0 or top > 0 need it, since the plain word
// access is unsigned.
std::int32_t& s32(std::uint8_t* rdram, std::uint32_t a) { return reinterpret_cast<std::int32_t&>(mem_w(rdram, a)); }

// Asks for the mode change only. Callers that have left phase 0 also put it back to 0, so that the
// next entry begins with the pak check.
void request_mode_0(std::uint8_t* rdram) { mem_w(rdram, addr::requested_game_mode) = 0; }
void effect(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t sound) {
    call(rdram, ctx, func_800013C0, sound, sfx_channel);
}
// Keeps the low 16 bits, the width of the button masks above, whatever the call leaves in the
// upper half.
std::uint32_t pressed(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t channel) {
    return std::uint32_t(call(rdram, ctx, func_80009460, channel)) & 0xFFFF;
}

// Appends one command to the list whose pointer is at `list`.
void put(std::uint8_t* rdram, std::uint32_t list, std::uint32_t w0, std::uint32_t w1) {
    // `list` is the address of the pointer, not of the commands. Each command takes 8 bytes, and
    // the moved pointer is stored back so that the next writer continues behind it.
    const std::uint32_t at = mem_w(rdram, list);
    mem_w(rdram, at) = w0;
    mem_w(rdram, at + 4) = w1;
    mem_w(rdram, list) = at + 8;
}

void glyph(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t list, std::int32_t x, std::int32_t y,
           std::uint32_t g, std::uint32_t palette) {
    // The first four arguments go in registers; the fifth and sixth are stored at 0x10 and 0x14 of
    // a frame opened for this call, where the callee's stack_arg reads them.
    Frame frame(ctx, 0x20);
    frame.set_stack_arg(rdram, 0x10, font);
    frame.set_stack_arg(rdram, 0x14, palette);
    call(rdram, ctx, func_80062FD0, list, std::uint32_t(x), std::uint32_t(y), g);
}

void string(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t list, std::int32_t x, std::int32_t y,
            std::uint32_t palette, std::uint32_t text) {
    Frame frame(ctx, 0x20);
    frame.set_stack_arg(rdram, 0x10, palette);
    frame.set_stack_arg(rdram, 0x14, text);
    call(rdram, ctx, func_80063274, list, std::uint32_t(x), std::uint32_t(y), advance);
}

void number(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t list, std::int32_t x, std::int32_t y,
            std::uint32_t palette, std::uint32_t digits, std::uint32_t value) {
    Frame frame(ctx, 0x20);
    frame.set_stack_arg(rdram, 0x10, palette);
    frame.set_stack_arg(rdram, 0x14, digits);
    frame.set_stack_arg(rdram, 0x18, value);
    call(rdram, ctx, func_800634EC, list, std::uint32_t(x), std::uint32_t(y), advance);
}

void note_name(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t list, std::int32_t x, std::int32_t y,
               std::uint32_t width, std::uint32_t palette, std::uint32_t note, std::uint32_t record) {
    // Here the fourth register argument is the spacing between letters, passed in by the caller,
    // because the prompt animates it; strings and numbers use the fixed advance.
    Frame frame(ctx, 0x20);
    frame.set_stack_arg(rdram, 0x10, palette);
    frame.set_stack_arg(rdram, 0x14, note);
    frame.set_stack_arg(rdram, 0x18, record);
    call(rdram, ctx, func_8006336C, list, std::uint32_t(x), std::uint32_t(y), width);
}

// Sets the primitive colour to white with this alpha. It holds for whatever is drawn afterwards,
// so a caller must set it again before drawing something at another strength.
void primitive_alpha(std::uint8_t* rdram, std::uint32_t list, std::uint32_t alpha) {
    put(rdram, list, 0xFA000000, 0xFFFFFF00u | (alpha & 0xFF));
}

// The file states lie one after another in the record, 32 bytes each: note 3 starts 96 bytes after
// file_state.
std::uint32_t note_file(std::uint32_t record, std::uint32_t n) { return record + pak::file_state + 32 * n; }

// The delete of the note under the cursor.
void delete_note(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t record) {
    Frame frame(ctx, 0x20);
    // Window position plus row gives the note's index on the pak, for example top 3 and row 2 give
    // note 5, shown on screen as 6.
    const std::uint32_t n = std::uint32_t(s32(rdram, list_top) + s32(rdram, cursor_row));
    const std::uint32_t f = note_file(record, n);
    // Comes before the pak access, and route_si_to_main_queue follows it on both the good and the
    // failed path; the ID repair brackets osGetId in the same way. Keep the pair together.
    call(rdram, ctx, func_80060970);
    frame.set_stack_arg(rdram, 0x10, f + pak::desc_extension);
    const std::int32_t r = call_at(rdram, ctx, os::osPfsDeleteFile, record, mem_h(rdram, f + pak::desc_company),
                                   mem_w(rdram, f + pak::desc_game_code), f + pak::desc_name);
    // A failed delete keeps the file state as it was and goes to state 7, which shows the code for
    // a while before closing the prompt.
    if (r != 0) {
        s32(rdram, delete_error) = r;
        s32(rdram, screen_state) = 7;
    } else {
        s32(rdram, delete_error) = 0;
        // Overwrites the note's entry with the blank one, so that the list stops showing its name
        // and size without waiting for a new check.
        copy_bytes(rdram, f, record + pak::blank_state, 32);
        call(rdram, ctx, func_80060A3C, record);
        s32(rdram, screen_state) = 4;
    }
    call(rdram, ctx, route_si_to_main_queue);
    // Both flags are cleared together whatever the outcome; if the armed flag stayed set, the next
    // request would delete in its first frame, before the wait image was drawn.
    mem_b(rdram, delete_armed) = 0;
    mem_b(rdram, delete_request) = 0;
}

// One push of the stick moves one row. A held stick repeats through stick_held and stick_frames,
// and the buttons are read after the move, so they act on the new row.
void cursor_step(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t record, std::uint32_t channel) {
    const std::int32_t y = call(rdram, ctx, func_80009410, channel);
    std::int32_t& row = s32(rdram, cursor_row);
    std::int32_t& top = s32(rdram, list_top);
    if (s32(rdram, stick_held) == 0) {
        bool moved = false;
        if (y >= 31) {
            // In the middle of the list the window scrolls and the cursor stays on row 2 or row 5.
            // With top 0 and row 5, a push down gives top 1 and row 5, note 6. Once top is 8 the
            // row itself goes on to 6 and 7, which reaches note 15; upwards it works the same way
            // towards 0.
            if (row == 2 && top > 0) {
                top--;
                moved = true;
            } else if (row > 0) {
                row--;
                moved = true;
            }
        } else if (y < -30) {
            if (row == 5 && top < 8) {
                top++;
                moved = true;
            } else if (row < 7) {
                row++;
                moved = true;
            }
        }
        if (moved) {
            // Restarts the pulse at its brightest, so that the cursor is clearly visible on the
            // row it has just reached.
            s32(rdram, pulse_down) = 1;
            s32(rdram, stick_held) = 1;
            s32(rdram, pulse) = 255;
            effect(rdram, ctx, sfx_move);
        }
    } else {
        // Counts the frames the stick stays out. From a count of 0 the hold is released at 16, and
        // the following frame moves again. The count then resumes at 12, so it needs four more
        // frames to reach 16 and later repeats come five frames apart.
        std::int32_t& frames = s32(rdram, stick_frames);
        frames++;
        // Back within -30..30 the hold ends at once and the count restarts, so separate quick
        // pushes each move a row.
        if (y >= -30 && y <= 30) {
            frames = 0;
            s32(rdram, stick_held) = 0;
        } else if (frames >= 16) {
            s32(rdram, stick_held) = 0;
            frames = 12;
        }
    }
    const std::uint32_t n = std::uint32_t(top + row);
    const std::uint32_t buttons = pressed(rdram, ctx, channel);
    // A opens the prompt only for a note whose stored result is 0; on another note it does
    // nothing. With A and B pressed together on such a note, A wins.
    if (mem_w(rdram, record + pak::file_result + 4 * n) == 0 && (buttons & button_a) != 0) {
        s32(rdram, screen_state) = 2;
        effect(rdram, ctx, sfx_choose);
    } else if ((buttons & (button_start | button_b)) != 0) {
        // State 11 fades out and then ends the list.
        s32(rdram, screen_state) = 11;
        effect(rdram, ctx, sfx_back);
    }
}

void prompt_step(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t record, std::uint32_t channel) {
    const std::uint32_t buttons = pressed(rdram, ctx, channel);
    if ((buttons & button_a) != 0) {
        // Choice 1 is the refusal and closes the prompt just as B does; choice 0 asks for the
        // delete.
        if (s32(rdram, prompt_choice) == 1) {
            s32(rdram, screen_state) = 4;
            effect(rdram, ctx, sfx_back);
        } else {
            mem_b(rdram, delete_request) = 1;
            effect(rdram, ctx, sfx_choose);
        }
    } else if ((buttons & button_b) != 0) {
        s32(rdram, screen_state) = 4;
        effect(rdram, ctx, sfx_back);
    }
    // Runs in the same frame as the button. Frame 1 sets request and armed, and draw_screen then
    // puts up the wait image; frame 2 finds armed set and calls delete_note, which may hold up the
    // screen while the pak is written.
    if (mem_b(rdram, delete_request) == 1) {
        if (mem_b(rdram, delete_armed) == 0) {
            mem_b(rdram, delete_armed) = 1;
        } else {
            delete_note(rdram, ctx, record);
        }
    }
    // The stick selects by side rather than toggling, so holding it does not flip the answer back
    // and forth, and the sound is played only when the choice really changes.
    const std::int32_t x = call(rdram, ctx, func_800093E8, channel);
    const std::int32_t before = s32(rdram, prompt_choice);
    if (x < -30) s32(rdram, prompt_choice) = 0;
    if (x >= 31) s32(rdram, prompt_choice) = 1;
    if (s32(rdram, prompt_choice) != before) effect(rdram, ctx, sfx_move);
}

void draw_screen(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t list, std::uint32_t record,
                 std::uint32_t palettes) {
    // Read after the state step of this frame, so a state entered just now is already drawn.
    const std::int32_t state = s32(rdram, screen_state);
    const bool open = s32(rdram, prompt_open) != 0;
    const std::int32_t top = s32(rdram, list_top), row = s32(rdram, cursor_row);
    const std::uint32_t cursor_note = std::uint32_t(top + row);
    // Sets the drawing modes that the glyph commands rely on; it has to come before the first
    // text.
    call(rdram, ctx, func_80062E60, list);
    string(rdram, ctx, list, 32, 32, palette_0, mem_w(rdram, strings + 0));
    string(rdram, ctx, list, 242, 32, palette_0, mem_w(rdram, strings + 4));
    string(rdram, ctx, list, 242, 186, palette_0, mem_w(rdram, strings + 8));
    primitive_alpha(rdram, list, 255);
    // Bytes to pages of 256 bytes: 0x7B00 bytes free are shown as 123.
    const std::uint32_t free_pages = mem_w(rdram, record + pak::free_bytes) >> 8;
    // While the prompt is open the count is what the pak would have after the delete: a note of
    // 0x1000 bytes is 16 pages, so with 10 pages free it shows 26.
    const std::uint32_t pages =
        open ? (mem_w(rdram, note_file(record, cursor_note)) >> 8) + free_pages : free_pages;
    number(rdram, ctx, list, 252, 200, palette_0, 3, pages);
    if (state == 6) {
        // The selected answer is drawn with palette_2, whose colour pulses, and the other one with
        // the plain palette.
        const bool yes = s32(rdram, prompt_choice) == 0;
        string(rdram, ctx, list, 132, 200, yes ? palette_2 : palette_0, mem_w(rdram, strings + 20));
        string(rdram, ctx, list, 182, 200, yes ? palette_0 : palette_2, mem_w(rdram, strings + 24));
        // The question itself fades in and out with the pulse. The lowered alpha does no harm to
        // the rows below, because each row sets its own first.
        primitive_alpha(rdram, list, std::uint32_t(s32(rdram, pulse)));
        string(rdram, ctx, list, 42, 200, palette_0, mem_w(rdram, strings + 16));
    }
    for (std::int32_t n = top; n < top + 8; n++) {
        // Eight rows, 14 pixels apart: the first at y 60, the last at 158.
        const std::int32_t y = 60 + 14 * (n - top);
        const bool cursor = n == top + row;
        std::uint32_t index = 0;
        if (cursor) {
            // Palette 2 marks the chosen note from the moment the prompt starts to open until it
            // has closed again; palette 1 is the normal cursor. Other rows use palette 0 at a
            // reduced alpha.
            index = (open || (state >= 2 && state <= 5)) ? 2 : 1;
            primitive_alpha(rdram, list, 255);
        } else {
            primitive_alpha(rdram, list, 110);
        }
        const std::uint32_t palette = mem_w(rdram, palettes + 4 * index);
        number(rdram, ctx, list, 32, y, palette, 2, std::uint32_t(n + 1));
        glyph(rdram, ctx, list, 52, y, 62, palette);
        // With the prompt open the name leaves its row and is drawn at the bottom. Its letters are
        // box_size pixels apart, so it unfolds from one spot to the full spacing of 10 and folds
        // up again on closing.
        if (cursor && open) {
            note_name(rdram, ctx, list, 42, 186, mem_h(rdram, box_size), palette, std::uint32_t(n), record);
        } else {
            note_name(rdram, ctx, list, 62, y, advance, palette, std::uint32_t(n), record);
        }
        number(rdram, ctx, list, 252, y, palette, 3, mem_w(rdram, note_file(record, std::uint32_t(n))) >> 8);
    }
    // True in the frame that arms the delete; delete_note clears the request before the next
    // drawing. A pending error has its own message instead.
    if (mem_b(rdram, delete_request) != 0 && s32(rdram, delete_error) == 0) {
        call_at(rdram, ctx, wait_image, list, 6);
    }
    if (s32(rdram, delete_error) != 0) call_at(rdram, ctx, code_message, list, std::uint32_t(s32(rdram, delete_error)) & 0xFF);
}

} // namespace

// One step of the mode per call. Phase 0 does the check and draws nothing; phase 1 runs the list,
// the ID repair or the error message, depending on what the check left behind.
KRAVEL_FUNC(func_80060C20) {
    const std::uint32_t head = arg(ctx, 0), record = arg(ctx, 1), channel = arg(ctx, 2) & 0xFF;
    Frame frame(ctx, 0x28);
    std::uint8_t& phase = mem_b(rdram, mode_phase);
    // Reads the status afresh at each use, as the check called below may change it.
    const auto status = [&] { return mem_h(rdram, record + pak::status); };
    if (phase == 0) {
        const std::int32_t ready = call(rdram, ctx, func_80060F20, record, channel);
        mem_h(rdram, check_ready) = std::uint16_t(ready);
        if (ready != 0) {
            phase = 1;
        } else if (status() == 1) {
            // Status 1 leaves without a message. The phase is still 0 here, so a later entry
            // checks the pak again.
            request_mode_0(rdram);
        } else {
            phase = 1;
        }
        return;
    }
    if (phase != 1) return;
    std::uint8_t& timer = mem_b(rdram, mode_timer);
    if (mem_h(rdram, check_ready) != 0) {
        // A nonzero result means that the list has finished its fade-out.
        if (call(rdram, ctx, func_80060FAC, head, record, channel) != 0) {
            request_mode_0(rdram);
            phase = 0;
        }
    } else if (status() == 10) {
        // Steps 0 and 1 are the two questions, 2 is the wait before leaving, 3 the wait after the
        // repair. A at the first question leaves, B goes on to the second; there A repairs and B
        // leaves.
        std::uint8_t& step = mem_b(rdram, id_step);
        if (step == 0 || step == 1) {
            call_at(rdram, ctx, id_question, head, step);
            const std::uint32_t buttons = pressed(rdram, ctx, channel);
            const std::uint8_t before = step;
            if (step == 0) {
                if ((buttons & button_a) != 0) {
                    step = 2;
                } else if ((buttons & button_b) != 0) {
                    step = 1;
                }
            } else if ((buttons & button_a) != 0) {
                call(rdram, ctx, func_80060970);
                call_at(rdram, ctx, os::osGetId, record);
                call(rdram, ctx, route_si_to_main_queue);
                step = 3;
            } else if ((buttons & button_b) != 0) {
                step = 2;
            }
            // One place for the sound of all answers: it plays when a button has moved the step
            // on, and not on frames spent waiting.
            if (step != before) effect(rdram, ctx, sfx_choose);
        } else if (step == 2) {
            if (++timer == 30) {
                request_mode_0(rdram);
                phase = 0;
                timer = 0;
            }
        } else if (step == 3) {
            if (++timer == 30) {
                // The mode is kept and only the phase goes back, so the next call checks the pak
                // again and its new result decides what is shown.
                phase = 0;
                step = 0;
                timer = 0;
            }
        }
    } else {
        // Counts calls: nothing is drawn up to 29, the message shows from 30 to 104, then the
        // screen stays empty until the mode ends at 120.
        ++timer;
        if (timer >= 30 && timer <= 104) call_at(rdram, ctx, code_message, head, status() & 0xFF);
        if (timer == 120) {
            request_mode_0(rdram);
            phase = 0;
            timer = 0;
        }
    }
}

// One frame of the note list: a state step, the pulse, then the whole screen. Returns 1 on the
// frame the fade-out ends, otherwise 0. States run 0, 10, 1, then 2, 3, 6 to open the prompt, 4, 5
// to return to 1, 7 for an error and 11 to leave.
KRAVEL_FUNC(func_80060FAC) {
    const std::uint32_t head = arg(ctx, 0), record = arg(ctx, 1), channel = arg(ctx, 2) & 0xFF;
    Frame frame(ctx, 0x40);
    const std::uint32_t palettes = frame.local(0), list = frame.local(0x10);
    copy_bytes(rdram, palettes, row_palettes, 12);
    // The drawing helpers advance this local copy of the list pointer; it is written back to
    // `head` at the end, and without that the commands would be overwritten by the next writer.
    mem_w(rdram, list) = mem_w(rdram, head);
    std::int32_t result = 0;
    std::int32_t& state = s32(rdram, screen_state);
    std::uint16_t& box = mem_h(rdram, box_size);
    switch (state) {
    case 0:
        mem_w(rdram, fade_colour) = 0x000000FF;   // (0, 0, 0, 255)
        mem_h(rdram, fade_rect) = 0;
        mem_h(rdram, fade_rect + 2) = 0;
        // With the zero corner above, this covers the 320x240 screen up to its last pixel.
        mem_h(rdram, fade_rect + 4) = 319;
        mem_h(rdram, fade_rect + 6) = 239;
        // Entry 1 of each palette, two bytes in. Colours are 5-5-5-1 bits, so 0xFFFF is opaque
        // white and 0xF801 opaque red.
        mem_h(rdram, palette_1 + 2) = 0xFFFF;
        mem_h(rdram, palette_2 + 2) = 0xFFFF;
        mem_h(rdram, palette_3 + 2) = 0xF801;
        s32(rdram, stick_frames) = 0;
        s32(rdram, list_top) = 0;
        s32(rdram, stick_held) = 0;
        s32(rdram, prompt_open) = 0;
        s32(rdram, pulse_down) = 1;
        s32(rdram, pulse) = 255;
        s32(rdram, cursor_row) = 0;
        state = 10;
        break;
    case 10:
        // The last argument selects the direction, 1 for the fade in and 0 for the fade out. The
        // cursor does not react before the fade reports its end.
        if (call_at(rdram, ctx, fade_step, fade_colour, bits_of(1.0f), 1) != 0) state = 1;
        break;
    case 11:
        if (call_at(rdram, ctx, fade_step, fade_colour, bits_of(1.0f), 0) != 0) {
            // Back to the setup state, so that the next visit starts with fresh cursor, prompt and
            // fade values.
            state = 0;
            result = 1;
        }
        break;
    case 1: cursor_step(rdram, ctx, record, channel); break;
    case 2:
        if (box > 0) {
            box--;
        } else {
            state = 3;
        }
        break;
    case 3:
        if (box < 10) box++;
        else state = 6;
        // Set throughout the opening, so the prompt starts on the refusal and a hasty A does not
        // delete.
        s32(rdram, prompt_choice) = 1;
        s32(rdram, prompt_open) = 1;
        break;
    case 4:
        if (box > 0) {
            box--;
        } else {
            state = 5;
        }
        break;
    case 5:
        if (box < 10) box++;
        else state = 1;
        // From here the name is drawn in its row again; the growing box_size only prepares the
        // value the next prompt starts from.
        s32(rdram, prompt_open) = 0;
        break;
    case 6: prompt_step(rdram, ctx, record, channel); break;
    case 7:
        // The message stays for 45 frames. Clearing delete_error removes it, and state 4 closes
        // the prompt.
        if (++mem_b(rdram, error_timer) == 45) {
            state = 4;
            s32(rdram, delete_error) = 0;
            mem_b(rdram, error_timer) = 0;
        }
        break;
    default: break;
    }
    // The pulse falls from 255 in steps of 16 to 15, is clamped to 0, and rises again until 256 is
    // clamped to 255: 16 frames each way. The clamps keep it valid as an alpha.
    std::int32_t& p = s32(rdram, pulse);
    if (s32(rdram, pulse_down) == 1) {
        p -= 16;
        if (p < 0) {
            p = 0;
            s32(rdram, pulse_down) = 0;
        }
    } else {
        p += 16;
        if (p >= 256) {
            p = 255;
            s32(rdram, pulse_down) = 1;
        }
    }
    // p >> 2 gives 0..63 and fills the five blue bits, while red, green and the opaque bit stay
    // set. p = 255 gives 0xFFFF, white; p = 128 gives 0xFFE1; p = 0 gives 0xFFC1, yellow.
    mem_h(rdram, palette_2 + 2) = std::uint16_t((std::uint32_t(p) >> 2) | 0xFFC1);
    draw_screen(rdram, ctx, list, record, palettes);
    // Drawn last, so that the fade covers everything on the screen.
    call_at(rdram, ctx, fill_rect, list, fade_colour, fade_rect);
    mem_w(rdram, head) = mem_w(rdram, list);
    ret(ctx, result);
}

KRAVEL_FUNC(func_80062E60) {
    const std::uint32_t list = arg(ctx, 0);
    static constexpr std::uint32_t commands[14][2] = {
        {0xE7000000, 0x00000000}, {0xBA001402, 0x00000000}, {0xB900031D, 0x00504240}, {0xFC119623, 0xFF2FFFFF},
        {0xBA001301, 0x00000000}, {0xBA001001, 0x00000000}, {0xBA000C02, 0x00002000}, {0xBA000903, 0x00000C00},
        {0xBA000E02, 0x00008000}, {0xFA000000, 0xFFFFFFFF}, {0xBA000602, 0x000000C0}, {0xBA000602, 0x00000040},
        {0xB9000002, 0x00000000}, {0xBA000402, 0x00000030},
    };
    // The glyph code sends only loads, tiles and rectangles, so these modes must be in the list
    // before it. They include a primitive colour of opaque white, which primitive_alpha later
    // replaces.
    for (const auto& c : commands) put(rdram, list, c[0], c[1]);
}

KRAVEL_FUNC(func_80062FA4) { primitive_alpha(rdram, arg(ctx, 0), arg(ctx, 1)); }

KRAVEL_FUNC(func_80062FD0) {
    const std::uint32_t list = arg(ctx, 0), g = arg(ctx, 3) & 0xFF;
    const std::int32_t x = arg_s(ctx, 1), y = arg_s(ctx, 2);
    const std::uint32_t texels = stack_arg(rdram, ctx, 0x10) + glyph_bytes * g, palette = stack_arg(rdram, ctx, 0x14);
    // Tile coordinates have two fraction bits: the last texel, 15, is written as 60.
    constexpr std::uint32_t last = (glyph_size - 1) << 2;
    // The 16-colour table into TMEM 256.
    put(rdram, list, 0xFD100000, palette);
    put(rdram, list, 0xE8000000, 0);
    put(rdram, list, 0xF5000100, 0x07000000);
    put(rdram, list, 0xE6000000, 0);
    // The count field holds one less than the number of colours, 15 for 16.
    put(rdram, list, 0xF0000000, 0x07000000 | (15u << 14));
    // The glyph's 8-bit colour indexes, then the render tile.
    put(rdram, list, 0xFD480000 | (glyph_size - 1), texels);
    put(rdram, list, 0xF5480400, 0x07000000);
    // Makes the RDP finish the colour table load before the next load starts.
    put(rdram, list, 0xE6000000, 0);
    put(rdram, list, 0xF4000000, 0x07000000 | last << 12 | last);
    put(rdram, list, 0xE7000000, 0);
    // Tile 7 served for loading; tile 0 describes the same texels at TMEM 0 for drawing, with rows
    // of 16 bytes.
    put(rdram, list, 0xF5480400, 0x00000000);
    put(rdram, list, 0xF2000000, last << 12 | last);
    // Screen coordinates also have two fraction bits, in fields of 12 bits: x = 52 gives 0xD0 and
    // its right edge 68 gives 0x110. The mask keeps a coordinate out of the neighbouring fields.
    const std::uint32_t x0 = std::uint32_t(x << 2) & 0xFFF, y0 = std::uint32_t(y << 2) & 0xFFF;
    const std::uint32_t x1 = std::uint32_t((x + std::int32_t(glyph_size)) << 2) & 0xFFF,
                        y1 = std::uint32_t((y + std::int32_t(glyph_size)) << 2) & 0xFFF;
    // The lower right corner goes in the first word, the upper left in the second. The two
    // commands after it belong to the same rectangle, carrying the texture start and steps, so
    // nothing may be put between them.
    put(rdram, list, 0xE4000000 | x1 << 12 | y1, x0 << 12 | y0);
    put(rdram, list, 0xB4000000, 0);
    put(rdram, list, 0xB3000000, 0x04000400);
}

KRAVEL_FUNC(func_80063274) {
    const std::uint32_t list = arg(ctx, 0), step = arg(ctx, 3);
    std::int32_t x = arg_s(ctx, 1);
    const std::int32_t y = arg_s(ctx, 2);
    const std::uint32_t palette = stack_arg(rdram, ctx, 0x10), text = stack_arg(rdram, ctx, 0x14);
    Frame frame(ctx, 0x28);
    for (std::uint32_t i = 0;; i++) {
        const std::uint8_t g = mem_b(rdram, text + i);
        // The end mark is 255, not 0: a byte 0 is drawn as glyph 0. A text that starts with 255
        // draws nothing.
        if (g == 255) break;
        glyph(rdram, ctx, list, x, y, g, palette);
        x += std::int32_t(step);
    }
}

KRAVEL_FUNC(func_8006336C) {
    const std::uint32_t list = arg(ctx, 0), width = arg(ctx, 3);
    const std::int32_t x = arg_s(ctx, 1), y = arg_s(ctx, 2);
    const std::uint32_t palette = stack_arg(rdram, ctx, 0x10), note = stack_arg(rdram, ctx, 0x14),
                        record = stack_arg(rdram, ctx, 0x18);
    Frame frame(ctx, 0x28);
    // The mask keeps the index within the 16 file states.
    const std::uint32_t f = note_file(record, note & 0xF);
    std::int32_t at = x;
    for (std::uint32_t i = 0; i < 16; i++) {
        const std::uint8_t c = mem_b(rdram, f + pak::desc_name + i);
        // A zero byte ends the name early; a name of the full 16 letters has no end mark and stops
        // by the count.
        if (c == 0) break;
        glyph(rdram, ctx, list, at, y, c, palette);
        at += std::int32_t(width);
    }
    // The extension follows straight after the last letter of the name, with no separator, and
    // ends at a zero byte or after 4 letters.
    for (std::uint32_t i = 0; i < 4; i++) {
        const std::uint8_t c = mem_b(rdram, f + pak::desc_extension + i);
        if (c == 0) break;
        glyph(rdram, ctx, list, at, y, c, palette);
        at += std::int32_t(width);
    }
}

KRAVEL_FUNC(func_800634EC) {
    const std::uint32_t list = arg(ctx, 0), step = arg(ctx, 3);
    const std::int32_t x = arg_s(ctx, 1), y = arg_s(ctx, 2);
    const std::uint32_t palette = stack_arg(rdram, ctx, 0x10), digits = stack_arg(rdram, ctx, 0x14),
                        value = stack_arg(rdram, ctx, 0x18);
    Frame frame(ctx, 0x28);
    // Ten divisors, 10^9 first; the last `digits` of them.
    const std::uint32_t count = digits > 10 ? 10 : digits;
    // With 3 digits i starts at 7, so the divisors are 100, 10 and 1. Leading zeros are drawn and
    // higher digits are dropped: 7 becomes 007 and 1234 becomes 234.
    for (std::uint32_t i = 10 - count, j = 0; i < 10; i++, j++) {
        const std::uint32_t d = mem_w(rdram, divisors + 4 * i);
        // The test keeps a zero divisor from causing a division by zero.
        const std::uint32_t digit = d == 0 ? 0 : (value / d) % 10;
        // The digits 0 to 9 are glyphs 16 to 25 of the font.
        glyph(rdram, ctx, list, x + std::int32_t(step * j), y, 16 + digit, palette);
    }
}

// Record: f32 x, y, step x, step y, then the limits x and y, the glyph and its palette.
KRAVEL_FUNC(func_800636C8) {
    const std::uint32_t list = arg(ctx, 0), r = arg(ctx, 1);
    Frame frame(ctx, 0x28);
    float x = load_float(rdram, r) + load_float(rdram, r + 8);
    float y = load_float(rdram, r + 4) + load_float(rdram, r + 12);
    const float limit_x = load_float(rdram, r + 16), limit_y = load_float(rdram, r + 20);
    // The limit counts in the direction of travel: x 95 with step 10 and limit 100 stops at 100,
    // and a negative step stops from above. A step of 0 is not limited.
    if ((load_float(rdram, r + 8) > 0.0f && x > limit_x) || (load_float(rdram, r + 8) < 0.0f && x < limit_x)) x = limit_x;
    if ((load_float(rdram, r + 12) > 0.0f && y > limit_y) || (load_float(rdram, r + 12) < 0.0f && y < limit_y)) y = limit_y;
    // Stored before drawing, so each call continues from the last position and a glyph that has
    // reached its limit stays there.
    store_float(rdram, r, x);
    store_float(rdram, r + 4, y);
    glyph(rdram, ctx, list, kravel::trunc_w(double(x)), kravel::trunc_w(double(y)), mem_w(rdram, r + 24),
          mem_w(rdram, r + 28));
}
