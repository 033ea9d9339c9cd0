// The vehicle-driven sounds: the engine pitch, contact sounds, the sound at marked nodes, the
// course ambience with distance and direction, and a delayed copy of the engine sound on some
// node kinds, all written into the sound-effect channel records.
#include "system/sound.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace a = kravel::system::sound::addr;
namespace data = kravel::system::sound::data;
namespace fn = kravel::system::sound::fn;
namespace sfx = kravel::system::sound::sfx;

namespace {

std::int16_t s16(std::uint8_t* rdram, std::uint32_t address) { return std::int16_t(mem_h(rdram, address)); }

// The configured level of a channel, kept apart from the volume in its channel record, so that
// scaled volumes are always worked out from an unscaled base.
std::uint16_t volume_setting(std::uint8_t* rdram, std::uint32_t c) { return mem_h(rdram, a::sfx_volumes + 2 * c); }
float pitch_of(std::uint8_t* rdram, std::uint32_t c) { return load_float(rdram, sfx::channel(c) + sfx::pitch); }
void set_pitch(std::uint8_t* rdram, std::uint32_t c, float pitch) { store_float(rdram, sfx::channel(c) + sfx::pitch, pitch); }
void set_volume(std::uint8_t* rdram, std::uint32_t c, std::int32_t v) { mem_h(rdram, sfx::channel(c) + sfx::volume) = std::uint16_t(v); }
void set_pan(std::uint8_t* rdram, std::uint32_t c, std::uint8_t pan) { mem_b(rdram, sfx::channel(c) + sfx::pan) = pan; }

// Any mode above 2 leaves the channel's pan as it was.
void pan_mode(std::uint8_t* rdram, std::uint32_t c, std::uint32_t mode) {
    if (mode == 0) set_pan(rdram, c, 64);
    if (mode == 1) set_pan(rdram, c, 32);
    if (mode == 2) set_pan(rdram, c, 96);
}

void start_sound(std::uint8_t* rdram, std::uint32_t s, std::uint32_t c) {
    // The halfword at +0x0E is a signed upper limit for sound numbers. A number at or above it, or
    // a channel above 6, is ignored silently, so callers can't tell whether the sound was
    // accepted.
    if (std::int32_t(s) < s16(rdram, mem_w(rdram, a::sfx_instrument) + 0x0E) && c < 7) {
        mem_b(rdram, sfx::channel(c) + sfx::sound) = std::uint8_t(s);
        mem_w(rdram, sfx::channel(c) + sfx::command) = 2;
    }
}
void stop_sound(std::uint8_t* rdram, std::uint32_t c) {
    if (c < 7) mem_w(rdram, sfx::channel(c) + sfx::command) = 1;
}

std::uint16_t node_of(std::uint8_t* rdram, std::uint32_t v) { return mem_h(rdram, v + 0x42); }
// The node sound entry of the vehicle's node.
std::uint32_t node_entry(std::uint8_t* rdram, std::uint32_t v) {
    // Entries are 8 bytes: kind at +0, sound number at +2, address of the source record at +4.
    // Node 116 is at offset 928.
    return mem_w(rdram, mem_w(rdram, a::course_record_ptr) + 0x10) + 8 * std::uint32_t(node_of(rdram, v));
}

// Course 0, node 116, with the vehicle's +0x9C above 17.
bool special_node(std::uint8_t* rdram, std::uint32_t v) {
    return mem_b(rdram, a::course) == 0 && node_of(rdram, v) == 116 && load_float(rdram, v + 0x9C) > 17.0f;
}

// The course ambience; `single` is func_80003344's variant (channel 4, slot 0).
void ambience(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t v, std::uint32_t c, std::uint8_t pan,
              std::uint32_t k, bool single) {
    Frame frame(ctx, 0x28);
    const std::uint32_t e = node_entry(rdram, v);
    const std::uint8_t kind = mem_b(rdram, e);
    const std::int16_t sound = s16(rdram, e + 2);
    const std::uint32_t source = mem_w(rdram, e + 4);
    switch (kind) {
    case 1: case 2: case 6: case 7: case 8: case 9: case 10: case 11: case 12: {
        const std::uint32_t angle_at = a::source_angle + 4 * k, distance_at = a::source_distance + 4 * k;
        // The distance slot is the fifth argument and so goes on the stack. Angle and distance are
        // both read back from slot k after the call.
        frame.set_stack_arg(rdram, 0x10, distance_at);
        call_at(rdram, ctx, fn::vehicle_direction, v, source, 0, angle_at);
        if (single) {
            const float angle = load_float(rdram, angle_at);
            float folded;
            // Folds an angle beyond 90 degrees either way back into the front half and flips the
            // sign: 45 becomes -45, 120 becomes -60, -120 becomes 60. The result is stored back
            // because the volume step below reads it again.
            if (angle >= 0.0f) {
                folded = angle > 90.0f ? angle - 180.0f : -angle;
            } else {
                folded = angle < -90.0f ? angle + 180.0f : -angle;
            }
            store_float(rdram, angle_at, folded);
            // Maps -90..90 degrees to pan 8..120 around the centre 64; a folded angle of -45 gives
            // 36. Kind 12 stays centred.
            pan = kind == 12 ? 64 : std::uint8_t(kravel::trunc_w(double(folded / 90.0f) * 56.0 + 64.0));
        }
        set_pitch(rdram, c, sound == 2 ? 0.25f : sound == 24 ? 0.5f : 1.0f);
        const float angle = load_float(rdram, angle_at);
        std::int32_t volume;
        if (kind == 12) {
            volume = volume_setting(rdram, c);
        } else {
            // The volume drops in proportion to the angle, by 8000 at 180 degrees: a setting of
            // 20000 at 45 degrees gives 18000. The single variant uses the folded angle, so it
            // loses at most 4000.
            const float fangle = angle < 0.0f ? -angle : angle;
            volume = std::int16_t(kravel::trunc_w(double(float(volume_setting(rdram, c)) - fangle / 180.0f * 8000.0f)));
        }
        if (std::int32_t(mem_w(rdram, a::game_state)) == 2) volume = volume * 50 / 100;
        const float d = load_float(rdram, distance_at);
        const float near = load_float(rdram, source + 0x0C), far = load_float(rdram, source + 0x10);
        // Only kinds 2 and 9 to 12 fade with distance: full volume below near, then linear down to
        // 0 at far. With near 100, far 300 and volume 10000, distance 150 gives 7500. Testing far
        // first means the division runs only when far is greater than near.
        if (kind == 2 || kind >= 9) {
            if (d >= far) {
                volume = 0;
            } else if (d >= near) {
                volume = kravel::trunc_w(double((far - d) / (far - near) * float(volume)));
            }
        }
        set_pan(rdram, c, pan);
        set_volume(rdram, c, volume);
        // The first start needs the source to be within far, even for kinds whose volume doesn't
        // fade. Pitch, pan and volume are already in the channel record when the start command is
        // written.
        if (mem_b(rdram, a::ambient_playing + k) == 0 && d < far) {
            start_sound(rdram, std::uint8_t(sound), c);
            mem_h(rdram, a::ambient_sound + 2 * k) = std::uint16_t(sound);
            mem_b(rdram, a::ambient_playing + k) = 1;
        }
        // Handles a move to a node with another sound. After a start just above, the sounds match
        // and this is skipped. There is no distance test here, and the remembered node prevents a
        // second change on the same node.
        if (sound != s16(rdram, a::ambient_sound + 2 * k) && node_of(rdram, v) != mem_h(rdram, a::ambient_node + 2 * k)) {
            start_sound(rdram, std::uint8_t(sound), c);
            mem_h(rdram, a::ambient_sound + 2 * k) = std::uint16_t(sound);
            mem_b(rdram, a::ambient_playing + k) = 1;
            mem_h(rdram, a::ambient_node + 2 * k) = node_of(rdram, v);
        }
        break;
    }
    case 13:
    case 14:
        // The channel is not stopped for these kinds; only the flag drops, so the next ambience
        // kind within range starts its sound again.
        if (mem_b(rdram, a::ambient_playing + k) != 0) {
            set_pan(rdram, c, single ? 64 : pan);
            mem_b(rdram, a::ambient_playing + k) = 0;
        }
        break;
    default:
        // The flag makes this clean-up run once on leaving the ambience, restoring the channel's
        // configured volume. The single variant leaves the pitch as it was.
        if (mem_b(rdram, a::ambient_playing + k) != 0) {
            stop_sound(rdram, c);
            set_pan(rdram, c, single ? 64 : pan);
            if (!single) set_pitch(rdram, c, 1.0f);
            set_volume(rdram, c, volume_setting(rdram, c));
            mem_b(rdram, a::ambient_playing + k) = 0;
        }
        break;
    }
    if (single) mem_h(rdram, a::ambient_volume_copy) = mem_h(rdram, sfx::channel(4) + sfx::volume);
}

} // namespace

// While the byte at +0x57 is set, the pitch follows the speed directly, starting from 1.0 at speed
// 0. Otherwise it drops by a fixed amount per call until it is no longer above 1.0.
KRAVEL_FUNC(func_80002F74) {
    (void)ctx;
    const std::uint32_t v = arg(ctx, 0), c = arg(ctx, 1) & 0xFF;
    if (mem_b(rdram, v + 0x57) != 0) {
        const double speed = double(load_float(rdram, v + 0x7C));
        set_pitch(rdram, c, float(load_double(rdram, data::speed_multiplier) * speed / load_double(rdram, data::speed_divisor) + 1.0));
    } else if (double(pitch_of(rdram, c)) > 1.0) {
        set_pitch(rdram, c, float(double(pitch_of(rdram, c)) - load_double(rdram, data::pitch_decay)));
    }
}

KRAVEL_FUNC(func_80003030) {
    const std::uint32_t v = arg(ctx, 0), c = arg(ctx, 1) & 0xFF, m = arg(ctx, 2) & 0xFF;
    Frame frame(ctx, 0x20);
    const std::uint32_t word = mem_w(rdram, v + 0x34);
    std::uint32_t e = (word >> 26) & 7;
    // Value 5 counts as no contact in the upper field, after which a non-zero lower field (bits 23
    // to 25) still gives 6. With both empty the channel is left untouched.
    if (e == 5) e = 0;
    if (e == 0 && ((word >> 23) & 7) != 0) e = 6;
    if (e == 0) return;
    set_volume(rdram, c, volume_setting(rdram, c));
    pan_mode(rdram, c, m);
    std::uint32_t f = 1;
    const std::uint8_t kind = mem_b(rdram, node_entry(rdram, v));
    if (((kind >= 3 && kind <= 11) || kind == 14) && special_node(rdram, v)) f = 0;
    call(rdram, ctx, func_800031D8, c, f, e);
}

// Values 1, 2 or 3, 4 and the rest select sounds 16, 18, 20 and 22. A zero f takes the sound just
// before: e = 4 gives 19.
KRAVEL_FUNC(func_800031D8) {
    (void)ctx;
    const std::uint32_t c = arg(ctx, 0) & 0xFF, f = arg(ctx, 1) & 0xFF, e = arg(ctx, 2) & 0xFF;
    std::uint32_t s;
    switch (e) {
    case 1: s = 16; break;
    case 2:
    case 3: s = 18; break;
    case 4: s = 20; break;
    default: s = 22; break;
    }
    if (f == 0) s -= 1;
    start_sound(rdram, s, c);
}

// Plays only when the two bytes match, and unlike func_80003030 leaves the channel's volume alone.
KRAVEL_FUNC(func_80003288) {
    (void)ctx;
    const std::uint32_t v = arg(ctx, 0), c = arg(ctx, 1) & 0xFF, m = arg(ctx, 2) & 0xFF;
    if (mem_b(rdram, mem_w(rdram, v + 0x20) + 0x28) == mem_b(rdram, v + 0x55)) {
        pan_mode(rdram, c, m);
        start_sound(rdram, 30, c);
    }
}

KRAVEL_FUNC(func_80003344) { ambience(rdram, ctx, arg(ctx, 0), 4, 64, 0, true); }

KRAVEL_FUNC(func_80003A4C) {
    ambience(rdram, ctx, arg(ctx, 0), arg(ctx, 1) & 0xFF, std::uint8_t(arg(ctx, 2)), arg(ctx, 3) & 0xFF, false);
}

// Channel c is the source and c2 plays the copy. The flags and the pitch history are kept per slot
// k, but kind_loop_playing is one byte shared by all slots.
KRAVEL_FUNC(func_80003FC8) {
    (void)ctx;
    const std::uint32_t v = arg(ctx, 0), c = arg(ctx, 1) & 0xFF, c2 = arg(ctx, 2) & 0xFF;
    const std::uint8_t selector = std::uint8_t(arg(ctx, 3));
    const std::uint32_t k = stack_arg(rdram, ctx, 0x10) & 0xFF;
    const std::uint8_t kind = mem_b(rdram, node_entry(rdram, v));
    const auto flag = [&](std::uint32_t at) -> std::uint8_t& { return mem_b(rdram, at + k); };
    if (std::int32_t(mem_w(rdram, a::game_state)) == 4) {
        // Arming here lets a copy that is still active start again once the game leaves state 4.
        flag(a::delay_armed) = 1;
        return;
    }
    if (special_node(rdram, v)) {
        flag(a::last_kind) = 0;
        return;
    }
    const std::uint8_t last = flag(a::last_kind);
    // These kinds need no delay: the copy becomes active at once and sound 26 starts at the end of
    // this call, unless the loop is already playing.
    if (kind == 13 || kind == 14) {
        if (mem_b(rdram, a::kind_loop_playing) == 0) {
            set_pitch(rdram, c2, 1.0f);
            set_volume(rdram, c2, volume_setting(rdram, c));
            flag(a::delay_armed) = 1;
            flag(a::delay_active) = 1;
            flag(a::delay_counter) = 0;
        }
    } else if (kind >= 3 && kind <= 11) {
        // Kinds 3, 6 and 9 form group 0, 4, 7 and 10 group 1, 5, 8 and 11 group 2. They play at
        // full, 80 and 90 percent of channel c's setting: 10000 gives 10000, 8000 or 9000.
        const std::int32_t group = (kind - 3) % 3;
        // The counter walks a ring of five pitches. From 0 it goes 1, 2, 3, 4, 0, so the copy
        // becomes active on the fifth call.
        std::uint8_t i = std::uint8_t(flag(a::delay_counter) + 1);
        if (i == 5) {
            i = 0;
            flag(a::delay_active) = 1;
        }
        flag(a::delay_counter) = i;
        const std::uint32_t history = a::pitch_history + 20 * k + 4 * i;
        if (flag(a::delay_active) != 0) {
            store_float(rdram, sfx::channel(c2) + sfx::pitch, load_float(rdram, history));
            const std::int32_t setting = volume_setting(rdram, c);
            set_volume(rdram, c2, group == 0 ? setting : group == 1 ? setting * 4 / 5 : setting * 9 / 10);
        }
        // Must follow the read above: in steady running the slot still holds the pitch from five
        // calls ago, which this overwrites with the current one.
        store_float(rdram, history, pitch_of(rdram, c));
        if ((last == 13 || last == 14) && mem_b(rdram, a::kind_loop_playing) != 0) {
            stop_sound(rdram, c2);
            mem_b(rdram, a::kind_loop_playing) = 0;
        }
    } else {
        // Any other kind ends the copy and arms it again, so the next run of kinds 3 to 11 waits
        // the full five calls.
        flag(a::delay_counter) = 0;
        flag(a::delay_armed) = 1;
        if (flag(a::delay_active) != 0) {
            stop_sound(rdram, c2);
            flag(a::delay_active) = 0;
        }
        if (last >= 3 && last <= 11) {
            set_pitch(rdram, c2, 1.0f);
            set_volume(rdram, c2, volume_setting(rdram, c2));
        } else if ((last == 13 || last == 14) && mem_b(rdram, a::kind_loop_playing) != 0) {
            mem_b(rdram, a::kind_loop_playing) = 0;
        }
        flag(a::last_kind) = kind;
        return;
    }
    // Armed makes the start happen once per run, while active holds it back until the delay has
    // passed.
    if (flag(a::delay_armed) != 0 && flag(a::delay_active) != 0) {
        if (kind == 13 || kind == 14) {
            if (mem_b(rdram, a::kind_loop_playing) == 0) {
                start_sound(rdram, 26, c2);
                mem_b(rdram, a::kind_loop_playing) = 1;
            }
        } else if (selector < 10) {
            // Selectors 0 to 9 give sounds 3 to 12. A larger one starts nothing, yet the arming is
            // still used up below.
            start_sound(rdram, selector + 3u, c2);
        }
        flag(a::delay_armed) = 0;
    }
    flag(a::last_kind) = kind;
}
