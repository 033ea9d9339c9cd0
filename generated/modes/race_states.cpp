// The race frame dispatcher, the race-state entry, the per-frame race update, the start
// countdown, the race-end check and the pause toggle.
#include "modes/modes.h"

namespace kravel::modes {
namespace {

using namespace kravel::translated;

constexpr std::uint16_t start_button = 0x1000, a_button = 0x8000;

std::int8_t game_type(std::uint8_t* rdram) { return std::int8_t(mem_b(rdram, addr::game_type)); }
std::uint16_t flags(std::uint8_t* rdram) { return mem_h(rdram, addr::flags); }
void set_flags(std::uint8_t* rdram, std::uint16_t set, std::uint16_t clear = 0) {
    // Clearing comes first, so a bit named in both arguments ends up set.
    mem_h(rdram, addr::flags) = std::uint16_t((mem_h(rdram, addr::flags) & ~clear) | set);
}
// Returns a signed view of the byte itself, so assignments reach the emulated memory and tests
// such as <= 0 also see negative counts.
std::int8_t& fade_out(std::uint8_t* rdram) { return reinterpret_cast<std::int8_t&>(mem_b(rdram, addr::fade_out)); }

// Starts sound s in slot 6 at full volume unless the run is silent.
void countdown_cue(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t sound, std::uint16_t flags_before) {
    // The flags are the caller's copy from the start of its step, so a change made in between does
    // not affect the cue.
    if ((flags_before & addr::flag::silent) != 0) return;
    mem_h(rdram, addr::slot6 + 0x0C) = 32767;
    call_at(rdram, ctx, fn::start_sound, sound, 6);
}

// One step of the music fade on channel 0; v0 of the fade routine.
std::int32_t fade_step(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t duration, std::uint32_t level) {
    // The duration is the address of a float, which travels in f12. As the first argument is a
    // float, the integer arguments start at number 1.
    set_f12(ctx, load_float(rdram, duration));
    set_arg(ctx, 1, 0);
    set_arg(ctx, 2, 0);
    set_arg(ctx, 3, level);
    get_function(fn::music_fade)(rdram, ctx);
    return v0(ctx);
}

// Runs once per frame in state 5. The timer counts down from 200, the last 30 frames fade picture
// and music, and the race is left when both the timer and the screen fade have run out.
void finish_wait(std::uint8_t* rdram, kravel_context* ctx) {
    std::int32_t t = std::int32_t(mem_w(rdram, addr::race_end_timer));
    const std::uint32_t level = mem_h(rdram, 0x8019E4A2);
    if (t == 0) {
        // The timer can reach 0 while the screen fade is still running, so leaving waits for it.
        if (fade_out(rdram) > 0) return;
        fade_out(rdram) = 0;
        mem_w(rdram, addr::next_race_state) = 1;
        // Outside the attract runs the game goes on to mode 6; an attract run goes to mode 8 for
        // type 6 and to mode 2 otherwise.
        if ((flags(rdram) & addr::flag::attract) == 0) {
            mem_w(rdram, addr::next_game_mode) = 6;
        } else if (game_type(rdram) == 6) {
            call_at(rdram, ctx, 0x8001E1C0);
            mem_w(rdram, addr::next_game_mode) = 8;
        } else {
            mem_w(rdram, addr::next_game_mode) = 2;
        }
        if (game_type(rdram) != 6) call_at(rdram, ctx, 0x800178F0);
        return;
    }
    t -= 1;
    mem_w(rdram, addr::race_end_timer) = std::uint32_t(t);
    // The screen fade starts once, as the timer passes from 31 to 30, while the music fade is
    // stepped on each frame from then on.
    if (t == 30) fade_out(rdram) = 30;
    if (t < 31) fade_step(rdram, ctx, 0x80096A2C, level);
    if (t >= 31 && (flags(rdram) & addr::flag::intro_skipped) == 0) {
        const bool p1 = (mem_h(rdram, addr::new_buttons_p1) & start_button) != 0;
        const bool p2 = game_type(rdram) == 5 && (mem_h(rdram, addr::new_buttons_p2) & start_button) != 0;
        if (p1 || p2) {
            // A press on Start cuts the wait to its last 30 frames. The fade has to be started
            // here too, because the next frame counts to 29 and the test for 30 above is not met
            // again.
            mem_w(rdram, addr::race_end_timer) = 30;
            fade_out(rdram) = 30;
            fade_step(rdram, ctx, 0x80096A2C, level);
        }
    }
}

// Runs once per frame in state 7. A run that ended on time still has attract_time set and leaves
// when the screen fade is over. After a button press attract_time is 0, and leaving waits for the
// music fade to return 1, except in type 7 with submode 3, which looks at the screen fade.
void attract_end(std::uint8_t* rdram, kravel_context* ctx) {
    const auto leave = [&] {
        call_at(rdram, ctx, 0x8001E1C0);
        mem_w(rdram, addr::next_race_state) = 1;
        mem_w(rdram, addr::next_game_mode) = 2;
    };
    if (mem_h(rdram, addr::attract_time) != 0) {
        fade_step(rdram, ctx, 0x80096A38, 0x6E14);
        if (fade_out(rdram) <= 0) leave();
    } else if (game_type(rdram) == 7 && mem_w(rdram, addr::submode) == 3) {
        fade_step(rdram, ctx, 0x80096A30, 0x6E14);
        if (fade_out(rdram) <= 0) leave();
    } else if (fade_step(rdram, ctx, 0x80096A34, 0x6E14) == 1) {
        leave();
    }
}

void end_race(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t state) {
    call_at(rdram, ctx, 0x8001E1C0);
    // This is only a request: func_80015FD0 compares it with the current state on the next frame
    // and then enters it.
    mem_w(rdram, addr::next_race_state) = state;
}

} // namespace
} // namespace kravel::modes

using namespace kravel;
using namespace kravel::modes;
using namespace kravel::translated;

// The per-frame entry: it reads the buttons, handles the pause request or attract skip, enters a
// requested state, then runs the work of the current one.
KRAVEL_FUNC(func_80015FD0) {
    Frame frame(ctx, 0x18);
    call_at(rdram, ctx, 0x8001D7F0);
    const std::uint16_t b1 = mem_h(rdram, addr::pads + 4), b2 = mem_h(rdram, addr::pads + 8 + 4);
    mem_h(rdram, addr::new_buttons_p1) = b1;
    mem_h(rdram, addr::new_buttons_p2) = b2;
    const std::uint16_t f = flags(rdram);
    if ((f & addr::flag::attract) == 0) {
        std::int32_t delay = std::int32_t(mem_w(rdram, addr::pause_delay));
        // Counting comes before the test, so a delay of 8 lets the next pause through on the
        // eighth call after it was set.
        if (delay > 0) mem_w(rdram, addr::pause_delay) = std::uint32_t(--delay);
        // A player who already has a result can no longer pause.
        const bool wanted = ((b1 & start_button) != 0 && mem_w(rdram, addr::result_p1) == 0) ||
                            (game_type(rdram) == 5 && (b2 & start_button) != 0 && mem_w(rdram, addr::result_p2) == 0);
        // Pausing needs a running race with no state change waiting and the countdown display
        // gone; otherwise the swap below would overwrite a pending state or store the wrong one to
        // return to.
        if (wanted && delay == 0 && mem_w(rdram, addr::race_state) == 3 && mem_w(rdram, addr::next_race_state) == 3 &&
            mem_w(rdram, addr::countdown_stage) == 0) {
            // The two words swap roles: with 4 stored, the race goes to 4 and 3 is kept for the
            // way back. func_80016B58 makes the opposite swap.
            mem_w(rdram, addr::next_race_state) = mem_w(rdram, addr::pause_return_state);
            mem_w(rdram, addr::pause_return_state) = mem_w(rdram, addr::race_state);
            mem_w(rdram, addr::pause_delay) = 8;
            set_flags(rdram, 0, addr::flag::hud);
            // Player 1 owns the pause when both press Start in the same frame.
            mem_h(rdram, addr::pause_owner) = (b1 & start_button) != 0 ? 0 : 1;
        }
    } else {
        const std::int8_t type = game_type(rdram);
        if ((type == 6 || type == 7 || type == 8) && (b1 & (a_button | start_button)) != 0) {
            // A limit of 0 makes func_80016464 end the run as soon as the frame counter is above
            // 0.
            mem_h(rdram, addr::attract_time) = 0;
        }
    }
    // The new state is entered before the dispatch below, so its first update runs in the same
    // frame.
    if (mem_w(rdram, addr::race_state) != mem_w(rdram, addr::next_race_state)) call_at(rdram, ctx, 0x800162C0);
    if ((flags(rdram) & addr::flag::silent) == 0) call_at(rdram, ctx, fn::sound_update);
    const std::uint32_t state = mem_w(rdram, addr::race_state);
    if (state >= 8) return;
    switch (state) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 7:
        // Vehicles are updated before func_80016464, so the race-end check there sees results set
        // in this frame.
        call_at(rdram, ctx, 0x8001D218);
        call_at(rdram, ctx, fn::hud_update, mem_w(rdram, addr::hud_p1));
        if (game_type(rdram) == 5) call_at(rdram, ctx, fn::hud_update, mem_w(rdram, addr::hud_p2));
        call_at(rdram, ctx, fn::cameras_update, mem_h(rdram, addr::new_buttons_p1), mem_h(rdram, addr::new_buttons_p2));
        call_at(rdram, ctx, fn::vehicle_effects);
        call_at(rdram, ctx, 0x80016464);
        break;
    // While paused only the menu routine runs from this switch, so vehicles, cameras and the frame
    // counter stand still.
    case 4: call_at(rdram, ctx, 0x8001745C, std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, addr::pause_owner))))); break;
    case 6: call_at(rdram, ctx, 0x800176B4, mem_h(rdram, addr::new_buttons_p1)); break;
    default: break;
    }
}

KRAVEL_FUNC(func_800162C0) {
    Frame frame(ctx, 0x18);
    const std::uint32_t state = mem_w(rdram, addr::next_race_state);
    mem_w(rdram, addr::race_state) = state;
    switch (state) {
    case 1:
        call_at(rdram, ctx, 0x80016B7C);
        call_at(rdram, ctx, 0x8001E340);
        // State 2 is requested after the set-up calls; it is entered on the next frame.
        mem_w(rdram, addr::next_race_state) = 2;
        break;
    case 3: {
        const std::uint32_t n = mem_b(rdram, addr::vehicle_count);
        for (std::uint32_t i = 0; i < n; i++) {
            std::uint8_t& s = mem_b(rdram, addr::vehicle(i) + addr::veh::race_state);
            // State 3 is also entered when a pause ends. Changing only 0 to 1 leaves a vehicle
            // that is already out, with state 3, as it was.
            if (s == 0) s = 1;
        }
        break;
    }
    case 4:
        // The needle's first draw-list word.
        if (game_type(rdram) != 5) mem_w(rdram, mem_w(rdram, addr::hud_p1) + kravel::modes::hud_panel::needle + 0xAC) = 0;
        // The menu opens with its first line, number 0, selected.
        mem_h(rdram, addr::pause_cursor) = 0;
        break;
    case 5:
        call_at(rdram, ctx, fn::finish_cameras);
        // A timer that is already running is not restarted.
        if (mem_w(rdram, addr::race_end_timer) == 0) {
            mem_w(rdram, addr::race_end_timer) = 200;
            if (game_type(rdram) == 3) call_at(rdram, ctx, fn::finish_banner);
        }
        mem_w(rdram, addr::countdown_stage) = 0;
        // With intro_skipped cleared, finish_wait accepts Start again, even if the intro of this
        // race was skipped.
        set_flags(rdram, 0, addr::flag::intro_skipped | addr::flag::hud);
        break;
    case 6:
        call_at(rdram, ctx, 0x8001E1C0);
        fade_out(rdram) = 30;
        mem_w(rdram, addr::out_count) = std::uint32_t(-100);
        break;
    case 7:
        // A run ended by a button has attract_time 0 and gets no screen fade here.
        if (mem_h(rdram, addr::attract_time) != 0) fade_out(rdram) = 30;
        break;
    default: break;
    }
}

KRAVEL_FUNC(func_80016464) {
    Frame frame(ctx, 0x18);
    if ((flags(rdram) & addr::flag::attract) != 0) {
        // The time is in units of 30 frames: 20 gives 600, so the run ends when the counter reads
        // 601.
        const std::uint32_t limit = std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, addr::attract_time))) * 30);
        if (mem_w(rdram, addr::frame_counter) > limit) {
            if (game_type(rdram) == 6) {
                call_at(rdram, ctx, 0x8001E1C0);
                mem_w(rdram, addr::next_race_state) = 1;
                mem_w(rdram, addr::next_game_mode) = 8;
            } else {
                mem_w(rdram, addr::next_race_state) = 7;
            }
        }
    }
    // This follows the limit check on purpose of order: an expired run asks for state 7 on each
    // frame, and attract_end must be able to replace that with state 1 in the same call.
    switch (mem_w(rdram, addr::race_state)) {
    case 2:
        if (call_at(rdram, ctx, 0x80016890) == 1) {
            mem_w(rdram, addr::next_race_state) = 3;
            mem_w(rdram, addr::pause_return_state) = 4;
        }
        break;
    case 3: {
        const std::int32_t mark = std::int16_t(mem_h(rdram, addr::start_mark));
        // The last countdown stage is removed ten frames after it began at mark + 195. For a mark
        // of 150 that is frame 355, and pausing is possible from then on.
        if (mem_w(rdram, addr::countdown_stage) == 3 && mem_w(rdram, addr::frame_counter) == std::uint32_t(mark + 205)) {
            mem_w(rdram, addr::countdown_stage) = 0;
        }
        call_at(rdram, ctx, 0x8001D660);
        call_at(rdram, ctx, 0x8001E218);
        call_at(rdram, ctx, 0x800169E0);
        break;
    }
    case 5: finish_wait(rdram, ctx); break;
    case 7: attract_end(rdram, ctx); break;
    default: break;
    }
    // The counter moves after the state's work. Paused frames and state 6 do not reach this line
    // and are not counted.
    mem_w(rdram, addr::frame_counter) += 1;
    const std::uint32_t state = mem_w(rdram, addr::race_state);
    if (state == 2 || state == 3) call_at(rdram, ctx, 0x8001CF48);
}

// Returns 1 when the race may start and 0 before. The stages begin 105, 150 and 195 frames after
// the mark, so a mark of 150 puts them at frames 255, 300 and 345.
KRAVEL_FUNC(func_80016890) {
    Frame frame(ctx, 0x18);
    const std::uint32_t c = mem_w(rdram, addr::frame_counter);
    const std::int32_t mark = std::int16_t(mem_h(rdram, addr::start_mark));
    const std::int32_t d = std::int32_t(c) - mark;
    const std::uint16_t f = flags(rdram);
    if (d >= 195) {
        if (d == 195) {
            mem_w(rdram, addr::countdown_stage) = 3;
            countdown_cue(rdram, ctx, 35, f);
        }
        ret(ctx, 1);
        return;
    }
    // These tests are for exact frames, so the counter must not jump over them. The only jump made
    // here goes to the mark itself, well before 105.
    if (d == 150) {
        mem_w(rdram, addr::countdown_stage) = 2;
        set_flags(rdram, addr::flag::hud);
        countdown_cue(rdram, ctx, 33, f);
    } else if (d == 105) {
        mem_w(rdram, addr::countdown_stage) = 1;
        countdown_cue(rdram, ctx, 34, f);
    } else if (d < 105) {
        mem_w(rdram, addr::countdown_stage) = 0;
        // Start skips the intro from frame 11 until just before the mark: frames 11 to 74 for a
        // mark of 75, and never for a mark of 0.
        if ((f & addr::flag::intro_skipped) == 0 && c >= 11 && (mem_h(rdram, addr::new_buttons_p1) & start_button) != 0 &&
            c < std::uint32_t(mark)) {
            mem_w(rdram, addr::frame_counter) = std::uint32_t(mark);
            set_flags(rdram, addr::flag::intro_skipped);
        }
    }
    ret(ctx, 0);
}

// Turns the players' results into the next race state. 0 means still racing, 1 leads to state 5,
// and 3, set by func_8001D218 for a vehicle that is out, leads to state 6 after a delay.
KRAVEL_FUNC(func_800169E0) {
    Frame frame(ctx, 0x18);
    const std::uint32_t r1 = mem_w(rdram, addr::result_p1), r2 = mem_w(rdram, addr::result_p2);
    const std::uint16_t out1 = mem_h(rdram, addr::lap_record(0) + addr::lap::out_frames),
                        out2 = mem_h(rdram, addr::lap_record(1) + addr::lap::out_frames);
    if (game_type(rdram) != 5) {
        if (r1 == 1) {
            end_race(rdram, ctx, 5);
        } else if (r1 == 3) {
            // The count of out frames stops at 160, so this equality stays true once reached.
            if (out1 == 160) end_race(rdram, ctx, 6);
        } else if (r1 != 0) {
            end_race(rdram, ctx, 6);
        }
        return;
    }
    if (r1 == 3 && r2 == 3) {
        if (out1 == 160 && out2 == 160) end_race(rdram, ctx, 6);
    } else if ((r1 == 1 && r2 != 0) || (r2 == 1 && r1 != 0)) {
        end_race(rdram, ctx, 5);
    }
}

KRAVEL_FUNC(func_80016B58) {
    (void)ctx;
    // Undoes the pause swap: from state 4 with 3 stored, 3 is requested and 4 is stored, ready for
    // the next pause.
    mem_w(rdram, addr::next_race_state) = mem_w(rdram, addr::pause_return_state);
    mem_w(rdram, addr::pause_return_state) = mem_w(rdram, addr::race_state);
}
