// One frame of the entry-selection screen of modules 1, 2 and 5: descriptors and set-up, input
// before drawing, the drawing, the Controller Pak step of state 5, input after drawing, the fades
// with their hand-overs, and the blink counter.
#include "mode4/entry_choice.h"
#include "mode4/mode4.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace ec = kravel::mode4::entry_choice;
namespace ea = kravel::mode4::entry_choice::addr;
namespace ma = kravel::mode4::addr;
namespace nb = kravel::mode4::neighbour;

namespace {

// Bit patterns of the floats 0.2 and 0.6. They stay integers because fade() hands them to the fade
// step as raw argument words.
constexpr std::uint32_t fade_02 = 0x3E4CCCCD, fade_06 = 0x3F19999A;

// Descriptors are 20 bytes apart, the size put_descriptor writes: six halfwords and two words.
// Image 11 is therefore at images + 220.
std::uint32_t image(std::uint32_t n) { return ea::images + 20 * n; }

bool set(std::uint8_t* rdram, std::uint32_t at) { return mem_b(rdram, at) != 0; }
void put(std::uint8_t* rdram, std::uint32_t at, std::uint8_t v) { mem_b(rdram, at) = v; }

void sfx(std::uint8_t* rdram, kravel_context* ctx, std::uint8_t effect) {
    call_at(rdram, ctx, ec::neighbour::sfx_request, effect, 4);
}


// Both conditions count: status 10 without the shown flag is handled as an ordinary error, with a
// message and a timed exit. While this is true, pak_drawing reads the buttons itself and
// pak_before_drawing reports neither confirm nor cancel.
bool dialog_open(std::uint8_t* rdram) {
    return mem_h(rdram, ea::pak_status) == 10 && set(rdram, ea::pak_error_shown);
}

// State 5 before drawing: the confirm and cancel reading (the steps of func_80048EFC, done here
// as the game does them), then one pak step.
void pak_before_drawing(std::uint8_t* rdram, kravel_context* ctx) {
    // Cleared on each pass, so a press counts for one frame and nothing is left over while the
    // dialog is open.
    put(rdram, ea::confirm, 0);
    put(rdram, ea::cancel, 0);
    if (!dialog_open(rdram)) {
        const std::uint16_t buttons = mem_h(rdram, ma::menu_input + 2);
        // A and Z are tested first, so confirm wins when B is down in the same frame.
        if ((buttons & (kravel::mode4::button_a | kravel::mode4::button_z)) != 0) {
            put(rdram, ea::confirm, 1);
        } else if ((buttons & kravel::mode4::button_b) != 0) {
            put(rdram, ea::cancel, 1);
        }
    }
    const bool init = set(rdram, ea::pak_init_request);
    const std::uint16_t status = mem_h(rdram, ea::pak_status);
    if (init || status != 0) {
        // With an init request, work goes on only while status is 0 and pak_first is 1. An error
        // status without a request also stops here, which freezes the pak steps until the status
        // is cleared.
        if (!init || status != 0 || mem_b(rdram, ea::pak_first) != 1) return;
        // Initialisation takes two passes: the first only marks it pending and sets phase 1, the
        // second calls pak_init. Clearing pak_first afterwards keeps the call from repeating until
        // fades() sets it again.
        if (!set(rdram, ea::pak_pending)) {
            put(rdram, ea::pak_pending, 1);
            put(rdram, ea::pak_phase, 1);
            return;
        }
        const std::uint8_t result = std::uint8_t(call_at(rdram, ctx, ec::neighbour::pak_init, 0));
        // Only the low byte of the result is kept. Any nonzero value becomes the status, turns on
        // the error display and drops the request.
        mem_h(rdram, ea::pak_status) = result;
        if (result != 0) {
            put(rdram, ea::pak_error_shown, 1);
            put(rdram, ea::pak_init_request, 0);
        }
        put(rdram, ea::pak_pending, 0);
        put(rdram, ea::pak_first, 0);
    } else if (set(rdram, ea::pak_pending)) {
        // The step's return value is the new pending flag: nonzero calls it again next frame, zero
        // starts the wait below. It also receives the address of pak_error_shown.
        put(rdram, ea::pak_pending, std::uint8_t(call_at(rdram, ctx, ec::neighbour::pak_step, 0, ea::pak_error_shown)));
    } else {
        const std::uint8_t wait = std::uint8_t(mem_b(rdram, ea::pak_wait) + 1);
        put(rdram, ea::pak_wait, wait);
        // Steps are spaced by a frame count: 60 in phase 3, otherwise 30. In phase 3, wait is
        // stored as 1 to 59, and the 60th pass resets it to 0 and sets pending, so pak_step runs
        // on the pass after that.
        if (wait == (mem_b(rdram, ea::pak_phase) == 3 ? 60 : 30)) {
            put(rdram, ea::pak_pending, 1);
            put(rdram, ea::pak_wait, 0);
        }
    }
}

// State 5 after the main drawing: the phase message, the damaged-pak dialog or the error.
void pak_drawing(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g) {
    const std::uint16_t status = mem_h(rdram, ea::pak_status);
    if (status == 0) {
        const std::uint8_t phase = mem_b(rdram, ea::pak_phase);
        if (set(rdram, ea::pak_init_request) || phase == 0) return;
        const std::uint8_t wait = mem_b(rdram, ea::pak_wait);
        // The phase number selects the glyph. Phase 3 flashes: wait runs from 0 to 59, so the
        // glyph is missing for counts 0 to 4 and drawn for the other 55.
        if (phase != 3 || (wait >= 5 && wait <= 59)) call_at(rdram, ctx, ec::neighbour::glyph, g, phase);
    } else if (dialog_open(rdram)) {
        // Drawn before the buttons are handled, so a page change made below becomes visible in the
        // next frame.
        call_at(rdram, ctx, ec::neighbour::glyph_value, g, mem_b(rdram, ea::pak_page));
        const std::uint16_t buttons = mem_h(rdram, ma::menu_input + 2);
        const bool a = (buttons & kravel::mode4::button_a) != 0, b = (buttons & kravel::mode4::button_b) != 0;
        // Page 0 goes to 2 on A and to 1 on B. Page 1 goes to 3 on A, after pak_read_id, and to 2
        // on B. Pages 2 and 3 take no buttons and end by timer, 2 by leaving the screen and 3 by
        // trying the pak again.
        switch (mem_b(rdram, ea::pak_page)) {
            case 0:
                if (a) {
                    put(rdram, ea::pak_page, 2);
                    sfx(rdram, ctx, ec::effect_confirm);
                } else if (b) {
                    put(rdram, ea::pak_page, 1);
                    sfx(rdram, ctx, ec::effect_confirm);
                }
                break;
            case 1:
                if (a) {
                    call_at(rdram, ctx, ec::neighbour::pak_read_id);
                    put(rdram, ea::pak_page, 3);
                    sfx(rdram, ctx, ec::effect_confirm);
                } else if (b) {
                    put(rdram, ea::pak_page, 2);
                    sfx(rdram, ctx, ec::effect_confirm);
                }
                break;
            case 2:
            case 3: {
                const std::uint8_t timer = std::uint8_t(mem_b(rdram, ea::page_timer) + 1);
                put(rdram, ea::page_timer, timer);
                if (timer == 30) {
                    // Both endings return the pak steps to phase 1 with nothing pending. Page 2
                    // keeps status 10, which makes fades() call save_set_defaults on the way out.
                    // Page 3 clears the status, so pak_before_drawing counts its 30 frames and
                    // calls pak_step again.
                    put(rdram, ea::pak_init_request, 0);
                    put(rdram, ea::pak_phase, 1);
                    put(rdram, ea::pak_pending, 0);
                    put(rdram, ea::page_timer, 0);
                    if (mem_b(rdram, ea::pak_page) == 2) {
                        put(rdram, ea::leave, 1);
                    } else {
                        mem_h(rdram, ea::pak_status) = 0;
                        put(rdram, ea::pak_page, 0);
                    }
                }
                break;
            }
            default: break;
        }
    } else if (mem_b(rdram, ea::error_timer) >= 6) {
        call_at(rdram, ctx, ec::neighbour::glyph_message, g, status & 0xFF);
    }
}

// Decides when state 5 ends by itself: at once when status is 0 and the phase has reached 0, or
// after 75 frames of an error. The dialog is left out because its page 2 sets leave itself.
void pak_after_drawing(std::uint8_t* rdram) {
    if (mem_h(rdram, ea::pak_status) == 0) {
        if (mem_b(rdram, ea::pak_phase) == 0) put(rdram, ea::leave, 1);
    } else if (!dialog_open(rdram)) {
        const std::uint8_t timer = std::uint8_t(mem_b(rdram, ea::error_timer) + 1);
        put(rdram, ea::error_timer, timer);
        if (timer == 75) put(rdram, ea::leave, 1);
    }
}

// The two flags change together: showing the detail also locks the stick, which makes the main
// function choose func_80047518 over func_80047A78.
void detail(std::uint8_t* rdram, std::uint8_t v) {
    put(rdram, ea::detail, v);
    put(rdram, ea::stick_locked, v);
}
// Drops any movement still stored for either player, so that none carries over into the detail
// view or back into module 1.
void no_moves(std::uint8_t* rdram) {
    put(rdram, ea::move_p1, 0);
    put(rdram, ea::move_p2, 0);
}

// Acts on the confirm and cancel flags set before drawing, so its changes show in the next frame.
// Confirm is tested first in each branch. The caller skips this while leave is set, which keeps a
// running exit from being altered.
void input_after_drawing(std::uint8_t* rdram, kravel_context* ctx, std::int32_t sub_state, std::int32_t aux) {
    const bool confirm = set(rdram, ea::confirm), cancel = set(rdram, ea::cancel), shown = set(rdram, ea::detail);
    // Outside sub-state 2 the choice takes two confirms, the first opening the detail and the
    // second leaving. Cancel undoes one step: it closes the detail, or starts the way back if none
    // is open.
    if (sub_state != 2) {
        if (confirm) {
            if (shown) {
                put(rdram, ea::leave, 1);
            } else {
                detail(rdram, 1);
                no_moves(rdram);
            }
            sfx(rdram, ctx, ec::effect_confirm);
        } else if (cancel) {
            if (shown) detail(rdram, 0);
            else put(rdram, ea::back, 1);
            sfx(rdram, ctx, ec::effect_cancel);
        }
        return;
    }
    if (aux == 1) {
        if (confirm) {
            if (shown) {
                // The second confirm moves on to module 2 without a fade. The lock is cleared so
                // that module 2 starts with its own first confirm still to come.
                put(rdram, ea::locked, 0);
                mem_w(rdram, ma::module) = 2;
            } else {
                detail(rdram, 1);
                no_moves(rdram);
            }
            sfx(rdram, ctx, ec::effect_confirm);
        } else if (cancel) {
            if (shown) detail(rdram, 0);
            else put(rdram, ea::back, 1);
            sfx(rdram, ctx, ec::effect_cancel);
        }
    } else if (aux == 2) {
        if (confirm) {
            // The first confirm locks the choice, the second acts on it: with choice set the
            // screen leaves, otherwise module 5 runs the pak steps first. Cancel releases the lock
            // or, without one, returns to module 1 with the detail closed.
            if (!set(rdram, ea::locked)) {
                put(rdram, ea::locked, 1);
            } else if (set(rdram, ea::choice)) {
                put(rdram, ea::leave, 1);
            } else {
                mem_w(rdram, ma::module) = 5;
            }
            sfx(rdram, ctx, ec::effect_confirm);
        } else if (cancel) {
            if (set(rdram, ea::locked)) {
                put(rdram, ea::locked, 0);
            } else {
                detail(rdram, 0);
                mem_w(rdram, ma::module) = 1;
                no_moves(rdram);
            }
            put(rdram, ea::choice_blink, 0);
            sfx(rdram, ctx, ec::effect_cancel);
        }
    } else if (aux == 5) {
        pak_after_drawing(rdram);
    }
}

// Direction 1 is used for fading in and 0 for fading out. Callers treat a nonzero result as the
// end of the fade.
std::int32_t fade(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t seconds, std::uint32_t direction) {
    return call_at(rdram, ctx, nb::fade_step, ma::fade_colour, seconds, direction);
}

// Runs last in the frame, so a leave or back flag set by this frame's input starts its fade at
// once. The module changes only when the fade-out reports its end; until then the screen keeps
// drawing underneath.
void fades(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g, std::int32_t sub_state) {
    if (!set(rdram, ea::fade_in_done)) {
        put(rdram, ea::fade_in_done, std::uint8_t(fade(rdram, ctx, fade_02, 1)));
        call_at(rdram, ctx, ec::neighbour::content_fade, g);
    }
    if (set(rdram, ea::back)) {
        if (fade(rdram, ctx, fade_02, 0) != 0) {
            mem_w(rdram, ma::module) = 0;
            for (std::uint32_t at : {ea::exit_clear, ea::detail, ea::stick_locked, ea::leave, ea::fade_in_done, ea::locked}) {
                put(rdram, at, 0);
            }
            // Each of the three exits sets pak_first and init_request again, so the next entry
            // repeats the set-up and may initialise the pak once more.
            put(rdram, ea::pak_first, 1);
            put(rdram, ea::init_request, 1);
        }
        call_at(rdram, ctx, ec::neighbour::content_fade, g);
    }
    if (set(rdram, ea::leave)) {
        // In sub-state 2 with choice clear, the exit goes to module 3 after the 0.2 fade. Every
        // other exit goes to module 4 after the 0.6 fade. Unlike the other exits, the one to
        // module 3 leaves detail and stick_locked as they are.
        if (sub_state == 2 && !set(rdram, ea::choice)) {
            if (fade(rdram, ctx, fade_02, 0) != 0) {
                mem_w(rdram, ma::module) = 3;
                for (std::uint32_t at : {ea::error_timer, ea::pak_pending, ea::exit_clear, ea::leave, ea::fade_in_done,
                                         ea::locked, ea::pak_page}) {
                    put(rdram, at, 0);
                }
                put(rdram, ea::pak_first, 1);
                put(rdram, ea::init_request, 1);
                // A status still nonzero here means the pak step ended in an error or a declined
                // dialog, so save_set_defaults is called before module 3 takes over.
                if (mem_h(rdram, ea::pak_status) != 0) {
                    call_at(rdram, ctx, ec::neighbour::save_set_defaults);
                    put(rdram, ea::pak_init_request, 0);
                }
                put(rdram, ea::pak_error_shown, 0);
            }
        } else if (fade(rdram, ctx, fade_06, 0) != 0) {
            mem_w(rdram, ma::module) = 4;
            for (std::uint32_t at : {ea::exit_clear, ea::detail, ea::stick_locked, ea::leave, ea::fade_in_done, ea::locked,
                                     ea::pak_error_shown}) {
                put(rdram, at, 0);
            }
            put(rdram, ea::pak_first, 1);
            put(rdram, ea::init_request, 1);
        }
        call_at(rdram, ctx, ec::neighbour::content_fade, g);
    }
}

} // namespace

// The order within a frame matters: input before drawing, drawing from values captured once, the
// pak display, input after drawing, then fades. Both input stages stop while leave is set, but
// drawing and fades go on.
KRAVEL_FUNC(func_800464E0) {
    const std::uint32_t words[3] = {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
    Frame frame(ctx, 0x48);
    const std::uint32_t g = frame.local(0);
    // Works on stack copies of the caller's three words. Drawing calls get the address of the copy
    // and can advance it; the last loop writes the results back, without which the caller would go
    // on from the old values.
    for (std::uint32_t k = 0; k < 3; k++) mem_w(rdram, g + 4 * k) = mem_w(rdram, words[k]);

    call(rdram, ctx, func_80048F78);
    // One-shot set-up: fades() raises the request on each exit, and it is cleared here after the
    // set-up has run.
    if (set(rdram, ea::init_request)) {
        call(rdram, ctx, func_8004998C);
        put(rdram, ea::init_request, 0);
    }
    const std::int32_t sub_state = std::int32_t(mem_w(rdram, ma::sub_state));
    // Read afresh at each use, because input handling can change the module in mid-frame.
    // sub_state is read once and kept.
    const auto aux = [&] { return std::int32_t(mem_w(rdram, ma::module)); };
    if (!set(rdram, ea::leave)) {
        switch (aux()) {
            case 1: call(rdram, ctx, func_8004882C); break;
            case 2: call(rdram, ctx, func_80048D84); break;
            case 5: pak_before_drawing(rdram, ctx); break;
            default: break;
        }
    }

    const auto draw = [&](std::uint32_t drawer, std::uint32_t n) { call_at(rdram, ctx, drawer, g, image(n)); };
    // Captured after the first input step and before drawing, so the images that depend on them
    // agree within one frame.
    const bool shown = set(rdram, ea::detail);
    const std::int32_t state = aux();
    // blink runs from 0 to 13, so the blinking images are on for counts 0 to 6 and off for 7 to
    // 13.
    const bool blink_visible = mem_b(rdram, ea::blink) < 7;
    draw(nb::ci4_sprite_opa, 0);
    draw(nb::ci8_image_opa, 1);
    draw(nb::ci8_image_opa, 2);
    call(rdram, ctx, func_80047148, g);
    call(rdram, ctx, func_800484DC, g);
    draw(shown ? nb::ci4_image_xlu : nb::ci8_image_opa, 11);
    draw(nb::ci4_image_xlu, 5);
    if (shown) draw(nb::ci4_image_opa, 6);
    const bool moving = std::int8_t(mem_b(rdram, ea::move_p1)) != 0 || std::int8_t(mem_b(rdram, ea::move_p2)) != 0;
    call(rdram, ctx, moving && !set(rdram, ea::stick_locked) ? func_80047A78 : func_80047518, g);
    draw(nb::ci4_image_xlu, 4);
    call(rdram, ctx, func_800486B0, g);
    draw(nb::ci4_sprite_opa, 3);
    draw(nb::ci4_image_opa, 13);
    if (!shown) call(rdram, ctx, func_80048014, g);
    // Image 12 needs the detail view. It is steady in modules 2 and 5 and blinks in the others.
    if (shown && (state == 2 || state == 5 || blink_visible)) draw(nb::ci4_image_xlu, 12);
    // Image 9 belongs to modules 2 and 5. It blinks, except that a locked choice in module 5 holds
    // it steady.
    if ((state == 2 || state == 5) && ((set(rdram, ea::locked) && state == 5) || blink_visible)) draw(nb::ci4_image_xlu, 9);
    if (set(rdram, ea::fade_in_done) && !set(rdram, ea::leave)) draw(nb::ci4_image_xlu, 10);
    call(rdram, ctx, sub_state == 2 ? func_80047C54 : func_80047F70, g);

    if (aux() == 5 && sub_state == 2) pak_drawing(rdram, ctx, g);
    // leave is tested again here because page 2 of the pak dialog may have set it just above.
    if (!set(rdram, ea::leave)) input_after_drawing(rdram, ctx, sub_state, aux());
    fades(rdram, ctx, g, sub_state);
    const std::uint8_t blink = std::uint8_t(mem_b(rdram, ea::blink) + 1);
    // Wraps after 14 frames: a count of 13 becomes 14 and is stored as 0.
    put(rdram, ea::blink, blink >= 14 ? 0 : blink);

    for (std::uint32_t k = 0; k < 3; k++) mem_w(rdram, words[k]) = mem_w(rdram, g + 4 * k);
}
