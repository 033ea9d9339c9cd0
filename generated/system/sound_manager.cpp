// The sound manager: once per frame it decides from the game state what the seven sound-effect
// channels and the music channel should do and writes that into their records; the music fade,
// the selector sounds, and the mix reset and stop of all channels.
//
// Guard the original lacks: a fade shorter than one step (under 1/30 s) completes on its first
// call (the level becomes the final value, a fade-out on channel 0 stops the music) instead of
// never reporting completion.
#include "system/sound.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace a = kravel::system::sound::addr;
namespace music = kravel::system::sound::music;
namespace sfx = kravel::system::sound::sfx;

namespace {

// Turns the game state into requests: the code here writes volume, pan, pitch and a command word
// (1 stop, 2 start) into the channel records, and func_80004A34 runs the two services that work on
// those channels. func_80002180 is the per-frame entry. It keeps one-shot flags and counters in
// global bytes, so that cues and resets happen once although a state lasts many frames. State 1
// sets up the flags that states 2, 3, 5 and 6 use up, so it has to come before them.
constexpr std::int16_t cue_level = 28180;

std::int32_t s32(std::uint8_t* rdram, std::uint32_t address) { return std::int32_t(mem_w(rdram, address)); }
std::int16_t s16(std::uint8_t* rdram, std::uint32_t address) { return std::int16_t(mem_h(rdram, address)); }
std::int8_t s8(std::uint8_t* rdram, std::uint32_t address) { return std::int8_t(mem_b(rdram, address)); }

std::uint16_t volume_setting(std::uint8_t* rdram, std::uint32_t c) { return mem_h(rdram, a::sfx_volumes + 2 * c); }
std::int32_t music_volume(std::uint8_t* rdram) { return std::int16_t(mem_h(rdram, a::music_volume)); }

void set_volume(std::uint8_t* rdram, std::uint32_t c, std::int32_t v) { mem_h(rdram, sfx::channel(c) + sfx::volume) = std::uint16_t(v); }
void set_pan(std::uint8_t* rdram, std::uint32_t c, std::uint8_t pan) { mem_b(rdram, sfx::channel(c) + sfx::pan) = pan; }
void set_pitch(std::uint8_t* rdram, std::uint32_t c, float pitch) { store_float(rdram, sfx::channel(c) + sfx::pitch, pitch); }
void set_level(std::uint8_t* rdram, std::int32_t level) { mem_h(rdram, a::music_channel + music::level) = std::uint16_t(level); }

// Only leaves a request in the channel record; a channel number of 7 or more is ignored, since it
// would write past the seven records.
void stop_sound(std::uint8_t* rdram, std::uint32_t c) {
    if (c < 7) mem_w(rdram, sfx::channel(c) + sfx::command) = 1;
}

void start_music(std::uint8_t* rdram, std::uint32_t q) {
    // The halfword at offset 2 of the sequence bank is its sequence count. A number at or above it
    // changes nothing, so a command already waiting in the record stays.
    if (std::int32_t(q) < s16(rdram, mem_w(rdram, a::seq_bank) + 2)) {
        mem_b(rdram, a::music_channel + music::sequence) = std::uint8_t(q);
        mem_w(rdram, a::music_channel + music::command) = 2;
    }
}

// Plays at the fixed cue level, whatever the music volume setting is.
void cue(std::uint8_t* rdram, std::uint32_t q) {
    set_level(rdram, cue_level);
    start_music(rdram, q);
}

// What race set-up and the first paused frame reset alike.
void reset_slots(std::uint8_t* rdram) {
    mem_h(rdram, a::ambient_sound + 2) = 0xFFFF;
    mem_h(rdram, a::ambient_node + 2) = 300;
    mem_h(rdram, a::ambient_node) = 300;
    mem_b(rdram, a::last_select + 1) = 255;
    // 255 marks "nothing selected yet", so func_80002E3C treats the next selector as a change. A
    // selector of -1 is cut to 255 there, matches this mark and starts nothing.
    mem_b(rdram, a::last_select) = 255;
    mem_h(rdram, a::ambient_sound) = mem_h(rdram, a::ambient_sound + 2);
}

// func_80003FC8 with its fifth argument on the stack.
void engine_copy(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame, std::uint32_t vehicle, std::uint32_t c,
                 std::uint32_t c2, std::uint32_t selector, std::uint32_t slot) {
    // The fifth argument travels at offset 0x10 of the caller's stack frame, so it must be stored
    // before the call.
    frame.set_stack_arg(rdram, 0x10, slot);
    call(rdram, ctx, func_80003FC8, vehicle, c, c2, selector);
}

} // namespace

KRAVEL_FUNC(func_80002180) {
    Frame frame(ctx, 0x28);
    const std::int32_t state = s32(rdram, a::game_state);
    const std::int8_t mode = s8(rdram, a::game_options + 0);
    const bool two = mode == 5;
    const std::uint32_t v1 = a::vehicle_1, v2 = a::vehicle_2;
    const std::uint32_t s5 = std::uint32_t(std::int32_t(s8(rdram, a::game_options + 5)));
    const std::uint32_t s6 = std::uint32_t(std::int32_t(s8(rdram, a::game_options + 6)));

    if (state == 4) {
        // Only the first paused frame does the work below. The flag is cleared at the end of it
        // and set again on the first frame after the pause.
        if (mem_b(rdram, a::pause_armed) == 0) return;
        for (std::uint32_t c = 0; c < 7; c++) {
            // The volume must be saved before the branches below overwrite it.
            mem_w(rdram, a::saved_volumes + 4 * c) = std::uint32_t(std::int32_t(s16(rdram, sfx::channel(c) + sfx::volume)));
            // Channels 0 to 3 are only muted and get no stop command; channels 4 to 6 are stopped
            // and put back to a neutral mix.
            if (c < 4) {
                set_volume(rdram, c, 0);
            } else {
                stop_sound(rdram, c);
                set_volume(rdram, c, cue_level);
                set_pan(rdram, c, 64);
                set_pitch(rdram, c, 1.0f);
            }
        }
        // Marks the saved volumes as valid; the first frame outside state 4 looks for this value.
        mem_w(rdram, a::pause_saved) = 4;
        // Music drops to 70 percent during the pause: a setting of 30000 gives 21000. Multiplying
        // before dividing keeps the precision.
        set_level(rdram, music_volume(rdram) * 7 / 10);
        reset_slots(rdram);
        if (two) engine_copy(rdram, ctx, frame, v2, 1, 5, s6, 1);
        engine_copy(rdram, ctx, frame, v1, 0, 4, s5, 0);
        mem_b(rdram, a::pause_armed) = 0;
        return;
    }
    // Undoes the pause once, then carries on into the switch, so the new state is handled in the
    // same frame.
    if (s32(rdram, a::pause_saved) == 4) {
        for (std::uint32_t c = 0; c < 7; c++) set_volume(rdram, c, s32(rdram, a::saved_volumes + 4 * c));
        if (two) {
            // The pause centred channels 4 and 5, so with two vehicles their left and right
            // placement has to be set again.
            set_pan(rdram, 4, 32);
            set_pan(rdram, 5, 96);
        }
        mem_w(rdram, a::pause_saved) = 0;
        set_level(rdram, music_volume(rdram));
        mem_b(rdram, a::kind_loop_playing) = 0;
        mem_b(rdram, a::pause_armed) = 1;
    }
    // With two vehicles, the first uses channels 0, 2 and 4 and the second 1, 3 and 5, so the
    // channel numbers passed here must not overlap. The race flag adds func_80003288, which works
    // on the same channel as the contact sound called before it.
    const auto vehicle_sounds = [&](bool race) {
        if (two) {
            call(rdram, ctx, func_80002E3C, 0, s5, 0);
            call(rdram, ctx, func_80002E3C, 1, s6, 1);
            call(rdram, ctx, func_80002F74, v1, 0);
            call(rdram, ctx, func_80002F74, v2, 1);
            engine_copy(rdram, ctx, frame, v1, 0, 4, s5, 0);
            engine_copy(rdram, ctx, frame, v2, 1, 5, s6, 1);
            call(rdram, ctx, func_80003030, v1, 2, 1);
            call(rdram, ctx, func_80003030, v2, 3, 2);
            if (race) {
                call(rdram, ctx, func_80003288, v1, 2, 1);
                call(rdram, ctx, func_80003288, v2, 3, 2);
            }
            call(rdram, ctx, func_80003A4C, v1, 4, 32, 0);
            call(rdram, ctx, func_80003A4C, v2, 5, 96, 1);
        } else {
            call(rdram, ctx, func_80002E3C, 0, s5, 0);
            call(rdram, ctx, func_80002F74, v1, 0);
            engine_copy(rdram, ctx, frame, v1, 0, 4, s5, 0);
            call(rdram, ctx, func_80003030, v1, 2, 0);
            if (race) call(rdram, ctx, func_80003288, v1, 2, 0);
            call(rdram, ctx, func_80003344, v1);
        }
    };
    switch (state) {
    case 1: {
        // A nonzero counter means the start cues are still pending; state 2 counts it up and zero
        // ends the counting.
        mem_b(rdram, a::start_counter) = 1;
        // One word write clears both 16-bit entries, which tells state 2 that no volume has been
        // kept yet.
        mem_w(rdram, a::countdown_volumes) = 0;
        mem_b(rdram, a::race_music_step) = 0;
        mem_b(rdram, a::finish_armed) = 1;
        mem_b(rdram, a::results_armed) = 1;
        reset_slots(rdram);
        mem_b(rdram, 0x80081F15) = 0;
        mem_b(rdram, 0x80081F14) = 0;
        set_level(rdram, music_volume(rdram));
        for (std::uint32_t c = 0; c < 7; c++) set_volume(rdram, c, volume_setting(rdram, c));
        static constexpr std::uint8_t two_pans[6] = {32, 96, 32, 96, 64, 64};
        // Channels 4 and 5 start centred even with two vehicles; the second frame of state 3 moves
        // them to 32 and 96. Channel 6 keeps its pan.
        for (std::uint32_t c = 0; c < 6; c++) set_pan(rdram, c, two ? two_pans[c] : 64);
        set_pitch(rdram, 0, 1.0f);
        set_pitch(rdram, 1, 1.0f);
        break;
    }
    case 2: {
        const std::uint32_t cv = a::countdown_volumes;
        if (two) {
            // Keeps the full engine volumes once, for state 3 to put back.
            if (mem_h(rdram, cv) == 0 && mem_h(rdram, cv + 2) == 0) {
                mem_h(rdram, cv) = volume_setting(rdram, 0);
                mem_h(rdram, cv + 2) = volume_setting(rdram, 1);
            }
            // Taken from the setting and not from the current volume, so repeating it every frame
            // does not shrink it further: 32000 gives 19200 each time.
            set_volume(rdram, 0, std::int32_t(volume_setting(rdram, 0)) * 60 / 100);
            set_volume(rdram, 1, std::int32_t(volume_setting(rdram, 1)) * 60 / 100);
        } else {
            if (mem_h(rdram, cv) == 0) mem_h(rdram, cv) = volume_setting(rdram, 0);
            set_volume(rdram, 0, std::int32_t(volume_setting(rdram, 0)) * 60 / 100);
        }
        vehicle_sounds(false);
        if (mem_b(rdram, a::start_counter) != 0) {
            // State 1 leaves 1 here, so the count is 2 on the first frame of state 2 and reaches
            // 30 on the 29th. It also advances while race_phase is nonzero.
            const std::uint8_t count = std::uint8_t(mem_b(rdram, a::start_counter) + 1);
            mem_b(rdram, a::start_counter) = count;
            if (s32(rdram, a::race_phase) == 0) {
                // Mode 3 plays sequence 21 at 30 and 22 at 180; mode 4 plays only 21. There the
                // byte is not cleared by hand but wraps from 255 to 0, which also ends the
                // counting.
                if (mode == 3 || mode == 4) {
                    if (count == 30) cue(rdram, 21);
                    if (count == 180 && mode == 3) {
                        cue(rdram, 22);
                        mem_b(rdram, a::start_counter) = 0;
                    }
                } else if (count == 30) {
                    cue(rdram, 22);
                    mem_b(rdram, a::start_counter) = 0;
                }
            }
        }
        break;
    }
    case 3: {
        const std::uint8_t step = mem_b(rdram, a::race_music_step);
        if (step == 0) {
            set_level(rdram, music_volume(rdram));
            static constexpr std::uint8_t course_music[6] = {14, 8, 10, 4, 12, 6};
            // Read as an unsigned byte, so a negative course becomes 128 or more and fails the
            // test below, as does 6 or above. Course 2 starts sequence 10. The step advances even
            // if no music starts.
            const std::uint8_t course = mem_b(rdram, a::course);
            if (course < 6) start_music(rdram, course_music[course]);
            mem_b(rdram, a::race_music_step) = 1;
        } else if (step == 1) {
            if (two) {
                set_pan(rdram, 4, 32);
                set_pan(rdram, 5, 96);
            }
            mem_b(rdram, a::race_music_step) = 2;
        }
        const std::uint32_t cv = a::countdown_volumes;
        if (two) {
            // Gives back the volumes lowered in state 2. Clearing the entries makes this happen
            // once, so later volume changes are not overwritten.
            if (mem_h(rdram, cv) != 0 && mem_h(rdram, cv + 2) != 0) {
                set_volume(rdram, 0, mem_h(rdram, cv));
                set_volume(rdram, 1, mem_h(rdram, cv + 2));
                mem_h(rdram, cv) = 0;
                mem_h(rdram, cv + 2) = 0;
            }
        } else if (mem_h(rdram, cv) != 0) {
            set_volume(rdram, 0, mem_h(rdram, cv));
            mem_h(rdram, cv) = 0;
        }
        vehicle_sounds(true);
        break;
    }
    case 5:
        // The stop is requested on every frame of this state, while the cue and mix reset run
        // once.
        call(rdram, ctx, func_80004BF8);
        if (mem_b(rdram, a::finish_armed) != 0) {
            cue(rdram, 23);
            call(rdram, ctx, func_80004A5C);
            mem_b(rdram, a::finish_armed) = 0;
        }
        break;
    case 6:
        if (mem_b(rdram, a::results_armed) != 0) {
            const std::int32_t p1 = s32(rdram, a::place_1), p2 = s32(rdram, a::place_2);
            std::uint32_t q = 25;
            if (!two) {
                // For one vehicle, places 1 and 2 give sequences 23 and 24, and other places give
                // 25.
                q = p1 == 1 ? 23 : p1 == 2 ? 24 : 25;
            } else if (p1 == 1 || p2 == 1) {
                q = 23;
            } else if ((p1 == 2 && (p2 == 2 || p2 == 3)) || (p2 == 2 && p1 == 3)) {
                q = 24;
            }
            cue(rdram, q);
            call(rdram, ctx, func_80004A5C);
            mem_b(rdram, a::results_armed) = 0;
        }
        break;
    default: break;
    }
}

// Meant to be called once per frame until it returns 1. A zero fade_counter means idle, and the
// counter, step count and delta are shared by all channels, so one fade must finish before another
// starts. Two seconds give 60 steps: the first call sets up, the next 59 add the delta, and the
// 61st writes the final level.
KRAVEL_FUNC(func_800048B0) {
    const float seconds = f12(ctx);
    const bool fade_in = (arg(ctx, 1) & 0xFF) != 0;
    const std::uint32_t channel = arg(ctx, 2) & 0xFF;
    const std::int16_t value = std::int16_t(arg(ctx, 3));
    const std::uint32_t level = a::music_channel + 32 * channel + music::level;
    if (s32(rdram, a::fade_counter) == 0) {
        const std::int32_t steps = kravel::trunc_w(double(seconds * 30.0f));
        mem_w(rdram, a::fade_steps) = std::uint32_t(steps);
        // Read before the branches below overwrite the level, because the step size comes from it:
        // 30000 over 60 steps is 500 per call.
        const std::int32_t current = s16(rdram, level);
        const std::int32_t delta = steps != 0 ? current / steps : current;
        if (fade_in) {
            mem_w(rdram, a::fade_delta) = std::uint32_t(delta);
            mem_h(rdram, level) = 0;
        } else {
            // A fade-out starts from the passed level and steps down. The same level is written
            // again at the end, after the stop request for channel 0.
            mem_h(rdram, level) = std::uint16_t(value);
            mem_w(rdram, a::fade_delta) = std::uint32_t(-delta);
        }
        mem_w(rdram, a::fade_counter) = 1;
        // Under one step the fade is over at once.
        if (steps > 0) {
            ret(ctx, 0);
            return;
        }
    } else if (s32(rdram, a::fade_counter) != s32(rdram, a::fade_steps)) {
        mem_h(rdram, level) = std::uint16_t(s16(rdram, level) + s32(rdram, a::fade_delta));
        mem_w(rdram, a::fade_counter) += 1;
        ret(ctx, 0);
        return;
    }
    if (!fade_in && channel == 0) mem_w(rdram, a::music_channel + music::command) = 1;
    mem_h(rdram, level) = std::uint16_t(value);
    mem_w(rdram, a::fade_counter) = 0;
    ret(ctx, 1);
}

// Starts a sound only when the selector differs from the last one kept for this slot, so it can be
// called every frame without restarting the sound.
KRAVEL_FUNC(func_80002E3C) {
    const std::uint32_t c = arg(ctx, 0) & 0xFF;
    const std::uint8_t v = std::uint8_t(arg(ctx, 1));
    const std::uint32_t k = arg(ctx, 2) & 0xFF;
    if (mem_b(rdram, a::last_select + k) == v) return;
    if (v < 10) {
        const std::uint32_t s = v + 3u;
        // Selector v maps to sound v + 3, so 0 gives 3 and 9 gives 12. Offset 0x0E holds the
        // instrument's sound count, and a sound beyond it is not requested.
        if (std::int32_t(s) < s16(rdram, mem_w(rdram, a::sfx_instrument) + 0x0E) && c < 7) {
            mem_b(rdram, sfx::channel(c) + sfx::sound) = std::uint8_t(s);
            mem_w(rdram, sfx::channel(c) + sfx::command) = 2;
        }
    }
    // Kept even when nothing was started, so a rejected selector is not tried again each frame,
    // and a selector of 10 or more lets the previous sound start again later.
    mem_b(rdram, a::last_select + k) = v;
}

KRAVEL_FUNC(func_80004A5C) {
    (void)ctx;
    for (std::uint32_t c = 0; c < 7; c++) {
        set_pan(rdram, c, 64);
        mem_b(rdram, sfx::channel(c) + sfx::fx_mix) = 0;
        set_pitch(rdram, c, 1.0f);
        // Channels 0 and 1, which carry the engines, get about 90 percent of 32767, the largest
        // value that stays positive when the volume is read as signed 16-bit.
        set_volume(rdram, c, c < 2 ? 29490 : 32767);
    }
}

// Leaves volume, pan and pitch as they are; func_80004A5C resets those.
KRAVEL_FUNC(func_80004BF8) {
    (void)ctx;
    for (std::uint32_t c = 0; c < 7; c++) stop_sound(rdram, c);
}

// Runs the sound-effect service first, then the music service.
KRAVEL_FUNC(func_80004A34) {
    Frame frame(ctx, 0x18);
    call(rdram, ctx, func_800015C4);
    call(rdram, ctx, func_80000978);
}
