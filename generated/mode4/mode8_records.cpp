// Game mode 8's records screen: initialisation, the record view load, the input handler and the
// frame driver with the Controller Pak steps, the dialogs, the drawing order and the fades.
#include "mode4/mode8_records.h"

#include "mode4/choice.h"
#include "mode4/mode8_menu.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using namespace kravel::mode4;
using namespace kravel::mode4::mode8;

namespace {

// Runs a screen whose cursor has two zones: 0 and 1 are a pair of items, 2 and 3 are the views of
// records 0 and 1. func_8004EEC0 works through each frame in a fixed order: set-up, input by
// func_8005065C, one Controller Pak step, drawing, messages, fades. The stages communicate through
// game memory: pak_phase names the pending pak work, pak_armed lets it run, and pak_status holds
// the current message. The order matters because a later stage acts on what an earlier one changed
// in the same frame. Clearing input_active starts the fade-out, which ends by switching to the
// mode 8 menu.
constexpr std::uint32_t sfx_request = 0x800013C0, pak_step = 0x80063990, pak_files = 0x8006410C,
                        pak_read_id = 0x80063D64, tile_row_header = 0x8004A364;
// The fixed intensity graphics of the gameplay screens and their intensity-alpha image drawer.
constexpr std::uint32_t hud_panel = 0x800335AC, hud_hint = 0x80034100, label_drawer = 0x80035844,
                        content_fade = 0x800419D0;
constexpr std::uint32_t glyph = 0x80055DE8, glyph_message = 0x800564B0, glyph_value = 0x800569BC;
constexpr std::uint32_t label_pixels = 0x8008ED08, model_pixels = 0x8008EEB0, model_palettes = 0x8008EED8,
                        entry_pixels = 0x8008F09C, entry_palettes = 0x8008F0B4;
constexpr std::uint16_t pick = button_a | button_z;

void effect(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t number) { call_at(rdram, ctx, sfx_request, number, 4); }
std::uint16_t pressed(std::uint8_t* rdram) { return mem_h(rdram, addr::menu_input + 2); }
// Gives 0 while the code equals the one in menu_input, so only a change of direction counts as a
// move.
std::int8_t new_direction(std::uint8_t* rdram) {
    const std::int8_t code = std::int8_t(mem_b(rdram, addr::pad_1_code));
    return code != std::int8_t(mem_b(rdram, addr::menu_input)) ? code : 0;
}
// Asks about the record in `shown`, which agrees with the cursor because each move into a view
// sets it to the cursor minus 2.
bool record_held(std::uint8_t* rdram) { return mem_b(rdram, saved_held + mem_b(rdram, shown)) != 0; }

// Takes the dialog down by zeroing pak_status; pak_error keeps its value, but the dialog needs
// both. `to` is 0 or 1, outside the views, so pak work rests until a view is opened again, and the
// cleared pak_init_request makes it start over.
void dialog_reset(std::uint8_t* rdram, std::uint8_t to) {
    mem_b(rdram, pak_init_request) = 0;
    mem_h(rdram, pak_status) = 0;
    mem_b(rdram, pak_phase) = 0;
    mem_b(rdram, cursor) = to;
    mem_b(rdram, pak_armed) = 0;
    mem_b(rdram, pak_page) = 0;
}

// The screen's initialisation: the driver runs these stores itself; func_80050E8C holds the
// same body but has no caller.
void screen_init(std::uint8_t* rdram) {
    // pak_init_request is not touched here, so pak steps already completed are not repeated after
    // a visit to the menu.
    mem_b(rdram, cursor) = 0;
    mem_b(rdram, pak_phase) = 0;
    mem_h(rdram, pak_status) = 0;
    for (std::uint32_t i = 0; i < 4; i++) mem_b(rdram, addr::fade_colour + i) = i == 3 ? 255 : 0;
    put_rect(rdram, addr::fade_rect, 0, 0, 319, 239);
}

} // namespace

// Fills the display copies for record n, 0 or 1. Model and entry numbers index tables of 32-bit
// addresses: entry 3 takes its label pixels from the word at 0x8008ED14. Whether the record is
// held is not asked here; the driver checks that before drawing the contents.
void kravel::mode4::mode8::load_record_view(std::uint8_t* rdram, std::uint32_t n) {
    const std::int32_t j = std::int8_t(mem_b(rdram, saved_model + n)), k = std::int8_t(mem_b(rdram, saved_entry + n));
    mem_b(rdram, shown_model) = std::uint8_t(j);
    mem_b(rdram, shown_variant) = mem_b(rdram, saved_variant + n);
    mem_w(rdram, shown_time) = mem_w(rdram, saved_time + 4 * n);
    put_descriptor(rdram, label_image, 104, 10, 101, 10, 72, 129, mem_w(rdram, label_pixels + std::uint32_t(4 * k)), 0);
    put_descriptor(rdram, entry_icon, 40, 25, 38, 25, 34, 127, mem_w(rdram, entry_pixels + std::uint32_t(4 * k)),
                   mem_w(rdram, entry_palettes + std::uint32_t(4 * k)));
    put_descriptor(rdram, model_icon, 40, 25, 38, 25, 133, 151, mem_w(rdram, model_pixels + std::uint32_t(4 * j)),
                   mem_w(rdram, model_palettes + std::uint32_t(4 * j)));
}

KRAVEL_FUNC(func_80050E8C) {
    (void)ctx;
    screen_init(rdram);
}

// Returns 0 to ask the driver to act, and the driver then reads the cursor to tell leaving (0, 1)
// from a request on a record (2, 3). The branches use the cursor and status read at the top, so a
// stick move in the same frame does not change which branch a button takes.
KRAVEL_FUNC(func_8005065C) {
    std::uint8_t result = 1;
    const std::int8_t dir = new_direction(rdram);
    const std::uint16_t buttons = pressed(rdram);
    // A or Z wins when B is pressed in the same frame.
    const bool confirm = (buttons & pick) != 0, back = !confirm && (buttons & button_b) != 0;
    const std::uint8_t c = mem_b(rdram, cursor);
    const std::uint16_t status = mem_h(rdram, pak_status);
    // While this dialog is up, its buttons belong to the message stage of the driver, so the view
    // branch ignores them.
    const bool dialog = status == 10 && mem_b(rdram, pak_error) != 0;
    if (c == 0 || c == 1) {
        if (dir == 2 || dir == -2) {
            mem_b(rdram, cursor) = c == 0 ? 1 : 0;
            effect(rdram, ctx, 40);
        }
        if (confirm && c == 0) {
            effect(rdram, ctx, 42);
            result = 0;
        } else if (confirm) {
            // Reopens the view that was last left: a view_return of 3 gives shown 1 and loads
            // record 1. The result stays 1, so the screen is kept and phase 1 gets its first pak
            // pass in this frame.
            const std::uint8_t view = mem_b(rdram, view_return);
            mem_b(rdram, cursor) = view;
            mem_b(rdram, shown) = std::uint8_t(view - 2);
            load_record_view(rdram, std::uint8_t(view - 2));
            mem_b(rdram, pak_phase) = 1;
            effect(rdram, ctx, mem_h(rdram, pak_status) == 0 ? 42 : 41);
        } else if (back) {
            effect(rdram, ctx, 38);
            result = 0;
        }
    } else if (c == 2 || c == 3) {
        if (status == 0 && (dir == 1 || dir == -1)) {
            const std::uint8_t other = c == 2 ? 3 : 2;
            mem_b(rdram, cursor) = other;
            mem_b(rdram, shown) = std::uint8_t(other - 2);
            load_record_view(rdram, std::uint8_t(other - 2));
            effect(rdram, ctx, 40);
        }
        if (confirm) {
            // Status 25 is the question the driver raises when the record is already held; a
            // confirm answers it.
            if (status == 0 || status == 25) {
                effect(rdram, ctx, 42);
                result = 0;
            } else if (!dialog) {
                // The driver has no action for a 0 with such a status, so the sound is the only
                // effect.
                effect(rdram, ctx, 41);
                result = 0;
            }
        } else if (back) {
            if (status == 25) {
                // B withdraws the question and leaves the view open.
                mem_h(rdram, pak_status) = 0;
                effect(rdram, ctx, 38);
            } else if (!dialog) {
                // After a message, clearing pak_init_request makes the pak steps run again when a
                // view is next opened. With status 0 it is kept.
                if (status != 0) {
                    mem_h(rdram, pak_status) = 0;
                    mem_b(rdram, pak_init_request) = 0;
                }
                // The view being left: the other one when the stick switched this frame.
                mem_b(rdram, view_return) = mem_b(rdram, cursor);
                mem_b(rdram, cursor) = 1;
                effect(rdram, ctx, 38);
            }
        }
    }
    ret_u(ctx, result);
}

KRAVEL_FUNC(func_8004EEC0) {
    const std::uint32_t words[3] = {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
    Frame frame(ctx, 0x48);
    // The three pointers, then the dark box's colour and rectangle.
    const std::uint32_t g = frame.local(0), dark = frame.local(0x10), dark_rect = frame.local(0x14);
    if (mem_b(rdram, init_request) != 0) {
        screen_init(rdram);
        mem_b(rdram, init_request) = 0;
    }
    // The calls below work on these local copies; the caller's three words are updated only at the
    // end of the frame.
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, g + 4 * i) = mem_w(rdram, words[i]);

    // Input.
    if (mem_b(rdram, fade_in_done) != 0 && mem_b(rdram, input_active) != 0) {
        const std::uint8_t r = std::uint8_t(call(rdram, ctx, func_8005065C));
        const std::uint8_t c = mem_b(rdram, cursor);
        if (r == 0 && c < 2) {
            mem_b(rdram, input_active) = 0;
        } else if (r == 0 && (c == 2 || c == 3)) {
            // The answer to the question becomes phase 4. As the phase is then nonzero, the block
            // below cannot raise the question again.
            if (mem_h(rdram, pak_status) == 25) {
                mem_b(rdram, pak_phase) = 4;
                mem_h(rdram, pak_status) = 0;
            }
            if (mem_b(rdram, pak_phase) == 0 && mem_h(rdram, pak_status) == 0) {
                if (record_held(rdram)) {
                    mem_h(rdram, pak_status) = 25;
                } else {
                    // With the pak steps done, the request goes straight to phase 4. Otherwise
                    // phase 1 runs them first and the phase falls back to 0, so another confirm is
                    // needed.
                    mem_b(rdram, pak_phase) = mem_b(rdram, pak_init_request) != 0 ? 4 : 1;
                    mem_b(rdram, pak_armed) = 0;
                }
            }
        }
    }

    // The Controller Pak step.
    const std::uint8_t c = mem_b(rdram, cursor);
    if (c == 2 || c == 3) {
        const std::uint8_t phase = mem_b(rdram, pak_phase);
        if (phase == 1 || phase == 2 || phase == 3 || phase == 8) {
            if (mem_b(rdram, pak_init_request) != 0) {
                mem_b(rdram, pak_armed) = 0;
                mem_b(rdram, pak_phase) = 0;
            } else if (mem_b(rdram, pak_armed) != 0) {
                // The result decides whether the step runs again next frame; 0 sends the phase
                // back to the arming branch below.
                mem_b(rdram, pak_armed) = std::uint8_t(call_at(rdram, ctx, pak_step, 0, pak_error));
                if (mem_b(rdram, pak_init_request) != 0) {
                    load_record_view(rdram, mem_b(rdram, shown));
                } else if (mem_b(rdram, pak_error) != 0 && mem_h(rdram, pak_status) == 10) {
                    // Drops this frame's press, which the message stage would otherwise take as an
                    // answer to a dialog that has only just appeared.
                    mem_h(rdram, addr::menu_input + 2) = 0;
                }
            } else {
                const std::uint8_t t = std::uint8_t(mem_b(rdram, pak_timer) + 1);
                mem_b(rdram, pak_timer) = t;
                // Phases 1 and 2 are armed at once, while 3 and 8 wait for a count of 30: starting
                // from 0, that is the thirtieth pass.
                if (phase == 1 || phase == 2) {
                    mem_b(rdram, pak_armed) = 1;
                } else if (t == 30) {
                    mem_b(rdram, pak_armed) = 1;
                    mem_b(rdram, pak_timer) = 0;
                }
            }
        } else if (phase == 4) {
            // An unarmed pass only sets the flag, so the phase 4 glyph is drawn in a frame before
            // pak_files is called.
            if (mem_b(rdram, pak_armed) == 0) {
                mem_b(rdram, pak_armed) = 1;
            } else if (mem_h(rdram, pak_status) == 0) {
                // a1 the save file's slot kind: 2 for record 0, 3 for record 1.
                const std::uint32_t s =
                    std::uint32_t(call_at(rdram, ctx, pak_files, 0, 2u + mem_b(rdram, shown))) & 0xFFFF;
                // Zero closes input and so starts the exit; any other result becomes the message
                // number and the screen stays.
                if (s == 0) {
                    mem_h(rdram, pak_status) = 0;
                    mem_b(rdram, input_active) = 0;
                } else {
                    mem_h(rdram, pak_status) = std::uint16_t(s);
                }
                mem_b(rdram, pak_phase) = 0;
            }
        }
    }

    // Drawing.
    call_at(rdram, ctx, neighbour::header, g);
    call_at(rdram, ctx, tile_row_header, g);
    call_at(rdram, ctx, hud_panel, g);
    call(rdram, ctx, func_8004F708, g);
    call_at(rdram, ctx, hud_hint, g);
    call(rdram, ctx, func_8004FAFC, g, mem_b(rdram, input_active));
    call(rdram, ctx, func_8004F9AC, g);
    const std::uint8_t now = mem_b(rdram, cursor);
    if ((now == 2 || now == 3) && mem_b(rdram, pak_init_request) != 0) {
        call(rdram, ctx, func_8004FF24, g);
        if (!record_held(rdram)) {
            // A held record's contents are drawn only between the two fades.
            call(rdram, ctx, func_8005016C, g);
        } else if (mem_b(rdram, fade_in_done) != 0 && mem_b(rdram, input_active) != 0) {
            call_at(rdram, ctx, label_drawer, g, label_image);
            call(rdram, ctx, func_800500B0, g);
            call(rdram, ctx, func_80050410, g, g + 4, g + 8);
        }
    }

    // Messages.
    const std::uint16_t status = mem_h(rdram, pak_status);
    if (status != 0 && mem_b(rdram, pak_error) != 0 && status == 10) {
        const std::uint8_t page = mem_b(rdram, pak_page);
        call_at(rdram, ctx, glyph_value, g, page);
        const std::uint16_t buttons = pressed(rdram);
        // On page 0, A ends at cursor 0 and B turns to page 1. There A calls pak_read_id and ends
        // at cursor 1, while B ends at cursor 0. The input handler has already run this frame, so
        // the same press does not also act on the new cursor.
        if (page == 0) {
            if (buttons & button_a) {
                dialog_reset(rdram, 0);
                effect(rdram, ctx, 42);
            } else if (buttons & button_b) {
                mem_b(rdram, pak_page) = 1;
                effect(rdram, ctx, 42);
            }
        } else if (page == 1) {
            if (buttons & button_a) {
                call_at(rdram, ctx, pak_read_id);
                dialog_reset(rdram, 1);
                effect(rdram, ctx, 42);
            } else if (buttons & button_b) {
                dialog_reset(rdram, 0);
                effect(rdram, ctx, 42);
            }
        }
    } else if (status != 0) {
        // Status 10 also lands here when pak_error is 0.
        call_at(rdram, ctx, glyph_message, g, status & 0xFF);
    } else {
        const std::uint8_t phase = mem_b(rdram, pak_phase), t = mem_b(rdram, pak_timer);
        // As the timer counts from 0 and restarts at 30, the glyph is off at 0 and 1 and on from 2
        // to 29, a blink during the wait.
        if ((phase == 3 || phase == 8) && t >= 2 && t < 60) call_at(rdram, ctx, glyph, g, phase);
        if (phase == 4) call_at(rdram, ctx, glyph, g, 4);
    }

    // Fades.
    if (mem_b(rdram, fade_in_done) == 0) {
        mem_b(rdram, fade_in_done) =
            std::uint8_t(call_at(rdram, ctx, neighbour::fade_step, addr::fade_colour, screens::fifth_of_a_second, 1));
        call_at(rdram, ctx, neighbour::fill_rect, g, addr::fade_colour, addr::fade_rect);
    }
    if (mem_b(rdram, input_active) == 0) {
        if (mem_b(rdram, pak_phase) == 4) {
            // Black with alpha 180, the last byte of the word.
            mem_w(rdram, dark) = 0x000000B4;
            put_rect(rdram, dark_rect, 32, 126, 174, 176);
            call_at(rdram, ctx, neighbour::fill_rect, g, dark, dark_rect);
        }
        const std::int32_t d =
            call_at(rdram, ctx, neighbour::fade_step, addr::fade_colour, screens::fifth_of_a_second, 0);
        // Rearms the screen for its next visit, where init_request restores the opaque black
        // before the fade-in. Screen 1 makes func_8004EE50 run the menu from the next frame.
        if (d != 0) {
            mem_b(rdram, input_active) = 1;
            mem_b(rdram, init_request) = 1;
            mem_b(rdram, pak_armed) = 0;
            mem_b(rdram, fade_in_done) = 0;
            if (mem_b(rdram, pak_init_request) == 0) mem_b(rdram, pak_phase) = 1;
            mem_b(rdram, screen) = 1;
            mem_b(rdram, pak_error) = 0;
        }
        // Leaving fades the content rectangles only, with the same routine the menu uses for its
        // fade-in; the fade-in above covers the full screen.
        call_at(rdram, ctx, content_fade, g);
    }
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, words[i]) = mem_w(rdram, g + 4 * i);
}
