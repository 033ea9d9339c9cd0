// Game mode 6, the front end after a race: each frame the set-up and entry routines when due, the
// current screen by game type and page, the fade-in, the input gate, the leave (music ramp and
// fade-out) and the transition to the next screen or out of the mode.
#include "front_end/front_end.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

namespace kravel::front_end {
namespace {

namespace mode6 {
// transition() sets this when the screen changes; the next frame runs the set-up routine once and
// clears it.
constexpr std::uint32_t setup_pending = 0x8008EB30;   // u8
constexpr std::uint32_t fade_in_done = 0x8008EB38;    // u8
constexpr std::uint32_t input_on = 0x8008EB3C;        // u8
// Frames during which active() held. It starts again from 0 at every transition, so the leave
// tests can use it as a minimum display time.
constexpr std::uint32_t counter = 0x8008EB44;         // s32
constexpr std::uint32_t entry_done = 0x8008EAD0;      // u8
constexpr std::uint32_t series_done = 0x8008EB34;     // u8: the series update ran on this screen
// Unlike entry_done and series_done, transition() does not clear this one, so a screen change
// alone does not bring another reset.
constexpr std::uint32_t series_reset = 0x8008EAD4;    // u8
constexpr std::uint32_t ramp_done = 0x8008EB40;       // u8
constexpr std::uint32_t reveal = 0x8008EAD8;          // u8
constexpr std::uint32_t nothing_chosen = 0x8008B4A4;  // s32: -1 nothing chosen
constexpr std::uint32_t ramp_offset = 0x80097398;     // f64
} // namespace mode6

constexpr std::uint32_t sound_ramp = 0x800048B0;
constexpr std::uint32_t results_page = 0x80028298, results_page_with_views = 0x800283D4, standings_page = 0x800285B0;
// Covers A, B, Z and Start (0xF000) and the low six bits. The D-pad bits 0x0F00 are left out, so a
// direction press does not leave a screen.
constexpr std::uint16_t any_button = 0xF03F;
constexpr std::uint32_t level = 0x6E14;

bool flag(std::uint8_t* rdram, std::uint32_t at) { return mem_b(rdram, at) != 0; }
bool active(std::uint8_t* rdram) { return flag(rdram, mode6::fade_in_done) && flag(rdram, mode6::input_on); }
std::int32_t counter(std::uint8_t* rdram) { return std::int32_t(mem_w(rdram, mode6::counter)); }
// One halfword per pad after the first two bytes: pad 0 is read at menu_input + 2, pad 1 at + 4.
std::uint16_t pressed(std::uint8_t* rdram, std::uint32_t pad) { return mem_h(rdram, addr::menu_input + 2 + 2 * pad); }

// Clearing input_on is what starts the fade-out: func_80027870 tests it after screen(), so the
// fade begins in the same frame. It also makes active() false, which freezes the counter and stops
// a second leave while the fade runs.
void leave(std::uint8_t* rdram, kravel_context* ctx) {
    call_at(rdram, ctx, 0x8002C300);
    mem_b(rdram, mode6::input_on) = 0;
}

// The common screen's leave: with a new record only once the name is stored and the banner is in.
void common_screen_leave(std::uint8_t* rdram, kravel_context* ctx, std::int32_t with_record, std::int32_t without) {
    if (!active(rdram)) return;
    const bool ready = flag(rdram, addr::new_record_flags)
                           ? flag(rdram, addr::name_entry_done) && !flag(rdram, addr::name_entry_intro) &&
                                 counter(rdram) >= with_record
                           : counter(rdram) >= without;
    if (ready && (pressed(rdram, 0) & any_button) != 0) leave(rdram, ctx);
}

// No fade-in test is needed here: the counter advances only once the fade-in is done and is reset
// together with that flag, so 31 already implies it. Start does not leave these pages, only A or
// Z.
void page_leave(std::uint8_t* rdram, kravel_context* ctx) {
    if (flag(rdram, mode6::input_on) && counter(rdram) >= 31 && (pressed(rdram, 0) & (button::a | button::z)) != 0) {
        leave(rdram, ctx);
    }
}

void choice_step(std::uint8_t* rdram, kravel_context* ctx) {
    if (active(rdram)) call_at(rdram, ctx, 0x8002CB40);
}

// screen() runs every frame, so without the flag one race would be entered into the series again
// and again. A transition that stays on the same screen keeps the flag set, so turning the page
// does not repeat the update.
void series_update_once(std::uint8_t* rdram, kravel_context* ctx) {
    if (flag(rdram, mode6::series_done)) return;
    call_at(rdram, ctx, 0x8002DF78);
    mem_b(rdram, mode6::series_done) = 1;
}

// Game type selects the screen and, for types 1 to 4, the page selects the part of it. A type or
// page without a branch draws nothing and cannot be left by a button.
void screen(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g0, std::uint32_t g1, std::uint32_t g2) {
    const std::int8_t type = std::int8_t(mem_b(rdram, addr::game_type));
    if (type == 0) {
        call_at(rdram, ctx, 0x80036F40, g0);
        common_screen_leave(rdram, ctx, 11, 2);
    } else if (type >= 1 && type <= 4) {
        if (!flag(rdram, mode6::entry_done)) {
            call_at(rdram, ctx, 0x8002D4B0);
            mem_b(rdram, addr::frontend_entry_done) = 1;
            mem_b(rdram, mode6::entry_done) = 1;
        }
        // The type byte is read afresh after the finishing-order call. If that call left it alone,
        // type 2 fails the second test and only type 4 reaches the reset.
        if ((type == 2 || type == 4) && mem_b(rdram, addr::game_options + 11) == 0 &&
            std::int8_t(mem_b(rdram, addr::game_type)) == 4 && !flag(rdram, mode6::series_reset)) {
            call_at(rdram, ctx, 0x8002E510);
            mem_b(rdram, mode6::series_reset) = 1;
        }
        const std::int32_t page = std::int32_t(mem_w(rdram, addr::frontend_page));
        if (page == 0) {
            call_at(rdram, ctx, 0x80036F40, g0);
            common_screen_leave(rdram, ctx, 31, 31);
        } else if (page == 1 && (type == 2 || type == 4)) {
            call_at(rdram, ctx, results_page, g0);
            choice_step(rdram, ctx);
            // Type 4 updates the series after its page is drawn, type 3 before, so the first frame
            // of the type 3 page already works on updated data.
            if (std::int8_t(mem_b(rdram, addr::game_type)) == 4) series_update_once(rdram, ctx);
            page_leave(rdram, ctx);
        } else if (page == 1 && type == 1) {
            call_at(rdram, ctx, results_page_with_views, g0, g1, g2);
            choice_step(rdram, ctx);
            page_leave(rdram, ctx);
        } else if (page == 1 && type == 3) {
            series_update_once(rdram, ctx);
            call_at(rdram, ctx, results_page_with_views, g0, g1, g2);
            choice_step(rdram, ctx);
            page_leave(rdram, ctx);
        } else if (page == 2 && type == 3) {
            call_at(rdram, ctx, standings_page, g0, mem_b(rdram, mode6::fade_in_done), mem_b(rdram, mode6::input_on));
            choice_step(rdram, ctx);
            page_leave(rdram, ctx);
        }
    } else if (type == 5) {
        call_at(rdram, ctx, 0x8003A190, g0);
        // Either pad can leave the two-player screen; the else keeps presses on both pads in one
        // frame from calling leave() twice.
        if (flag(rdram, mode6::input_on) && counter(rdram) >= 16) {
            if ((pressed(rdram, 0) & any_button) != 0) leave(rdram, ctx);
            else if ((pressed(rdram, 1) & any_button) != 0) leave(rdram, ctx);
        }
    }
}

// Direction 1 fades in, 0 fades out; a nonzero result means the fade is complete. The seconds
// travel as raw float bits because the argument is passed as an integer word.
std::int32_t fade(std::uint8_t* rdram, kravel_context* ctx, float seconds, std::uint32_t direction) {
    return call(rdram, ctx, fade_step, addr::fade_colour, bits_of(seconds), direction);
}

void draw_fade(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t g) {
    call(rdram, ctx, gfx_fill_rect, g, addr::fade_colour, addr::fade_rect);
}

// Runs once, on the frame the fade-out completes. Input goes back on, but active() stays false
// until the next fade-in has finished.
void transition(std::uint8_t* rdram, kravel_context* ctx) {
    mem_b(rdram, mode6::input_on) = 1;
    call_at(rdram, ctx, 0x8002C480);
    // Evaluated after the call above, so it sees whatever that routine wrote. With no leave sound
    // and a choice of -1, the game type, requested mode and once-only flags stay as they are, and
    // only the fade-in, counter and reveal restart.
    const bool same_screen = !flag(rdram, addr::frontend_leave_sound) &&
                             std::int32_t(mem_w(rdram, mode6::nothing_chosen)) == -1;
    if (!same_screen) {
        mem_b(rdram, addr::game_type) = mem_b(rdram, addr::frontend_next_type);
        const bool exit = flag(rdram, addr::frontend_exit_flags) || flag(rdram, addr::frontend_exit_flags + 1) ||
                          flag(rdram, addr::frontend_exit_flags + 2);
        // Any one of the three exit bytes overrides the stored next mode with mode 9.
        mem_w(rdram, addr::requested_game_mode) = exit ? 9 : mem_w(rdram, addr::frontend_next_mode);
        mem_b(rdram, mode6::setup_pending) = 1;
        // Re-arms the music ramp for the next leave.
        mem_b(rdram, mode6::ramp_done) = 0;
        mem_b(rdram, mode6::entry_done) = 0;
        mem_b(rdram, addr::frontend_leave_sound) = 0;
        mem_b(rdram, mode6::series_done) = 0;
    }
    mem_b(rdram, mode6::fade_in_done) = 0;
    mem_w(rdram, mode6::counter) = 0;
    mem_b(rdram, mode6::reveal) = 0;
}

} // namespace
} // namespace kravel::front_end

using namespace kravel::front_end;

KRAVEL_FUNC(func_80027870) {
    const std::uint32_t a0 = arg(ctx, 0), a1 = arg(ctx, 1), a2 = arg(ctx, 2);
    Frame frame(ctx, 0x30);
    // The drawing routines get the addresses of these frame copies and advance them there. The
    // caller's pointers change only at the end, so an early return would lose the frame's
    // commands.
    const std::uint32_t g0 = frame.local(0), g1 = frame.local(4), g2 = frame.local(8);
    mem_w(rdram, g0) = mem_w(rdram, a0);
    mem_w(rdram, g1) = mem_w(rdram, a1);
    mem_w(rdram, g2) = mem_w(rdram, a2);
    call(rdram, ctx, menu_read_stick);
    if (flag(rdram, mode6::setup_pending)) {
        call_at(rdram, ctx, 0x8002D350);
        mem_b(rdram, mode6::setup_pending) = 0;
    }
    // Counted before screen() runs, so the first active frame sees 1 and a threshold of 31 is met
    // on the 31st active frame.
    if (active(rdram)) mem_w(rdram, mode6::counter) = std::uint32_t(counter(rdram) + 1);
    screen(rdram, ctx, g0, g1, g2);
    if (!flag(rdram, mode6::fade_in_done)) {
        const std::int32_t done = fade(rdram, ctx, 0.2f, 1);
        mem_b(rdram, mode6::fade_in_done) = std::uint8_t(done);
        // The name entry's intro is armed only when page 0 has fully faded in;
        // common_screen_leave() with a new record waits until it is cleared again.
        if (done != 0 && mem_w(rdram, addr::frontend_page) == 0) mem_b(rdram, addr::name_entry_intro) = 1;
        draw_fade(rdram, ctx, g0);
    }
    if (!flag(rdram, mode6::input_on)) {
        const float seconds = load_float(rdram, addr::frontend_fade_seconds);
        // The ramp is called again on each fade-out frame until it returns nonzero.
        if (flag(rdram, addr::frontend_leave_sound) && !flag(rdram, mode6::ramp_done)) {
            // The ramp gets slightly different seconds from the fade, by the stored offset. Being
            // a float first argument, it goes in f12 and uses up slot 0, so the integer arguments
            // start at index 1.
            set_f12(ctx, float(double(seconds) - load_double(rdram, mode6::ramp_offset)));
            set_arg(ctx, 1, 0);
            set_arg(ctx, 2, 0);
            set_arg(ctx, 3, level);
            get_function(sound_ramp)(rdram, ctx);
            mem_b(rdram, mode6::ramp_done) = std::uint8_t(v0(ctx));
        }
        if (fade(rdram, ctx, seconds, 0) == 0) {
            draw_fade(rdram, ctx, g0);
        } else {
            transition(rdram, ctx);
            // The rectangle is still drawn on the last frame, because screen() has already put the
            // old screen into this frame's list.
            draw_fade(rdram, ctx, g0);
        }
    }
    latch_stick_direction(rdram);
    mem_w(rdram, a0) = mem_w(rdram, g0);
    mem_w(rdram, a1) = mem_w(rdram, g1);
    mem_w(rdram, a2) = mem_w(rdram, g2);
}
