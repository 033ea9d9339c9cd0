// A vehicle's controls: the player and replay handlers, the mapping of a pad's buttons and stick
// into the control word, the recording of that word, and the four control steps that turn it
// into the throttle, push, handling, boost and stick fields of the force step.
#include "vehicle/helpers.h"
#include "vehicle/placement.h"

using namespace kravel::vehicle;
using namespace kravel::vehicle::detail;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

namespace {

// Input records of the pads (stick x, stick y, held buttons at +2).
constexpr std::uint32_t pad_1 = 0x8010CAB0, pad_2 = 0x8010CAB8;
// The mapping records' and the player records' pointers.
constexpr std::uint32_t mapping_1 = 0x8013FFA0, mapping_2 = 0x8013FFA4;
constexpr std::uint32_t player_1 = 0x8013FC80, player_2 = 0x8013FC84;
// Recording and replay of control words.
constexpr std::uint32_t replay_buffer = 0x8008FA00, recording_buffer = 0x8008FA04, recording_index = 0x8008FC88;
// Counted in halfwords, one control word per slot.
constexpr std::uint32_t recording_slots = 5859;
// Race state and game data of the control steps.
constexpr std::uint32_t race_phase = 0x8013FF38;
constexpr std::uint32_t hover_offset_wait = 0x80098630, hover_offset_lifted = 0x80098634,
                        hover_damping_start = 0x80098638, hover_damping_race = 0x8009863C;
constexpr std::uint32_t course_point_scale = 0x80098640;   // f64
constexpr std::uint32_t hover_offset_stopped = 0x80098648, hover_damping_stopped = 0x8009864C;

// Control word bits.
constexpr std::uint16_t button_1 = 0x8000, button_2 = 0x4000, button_3 = 0x2000, boost_request = 0x1000;

// The word holds stick y + 20 in bits 0 to 5, stick x + 20 in bits 6 to 11 and the buttons above
// them. A centred stick is therefore 0x0514, and a word of zero reads as -20 on both axes.
std::uint16_t control_word(std::uint8_t* rdram, std::uint32_t v) { return mem_h(rdram, v + Vehicle::control); }
std::int32_t stick_x_field(std::uint16_t word) { return std::int32_t((word >> 6) & 63) - 20; }
std::int32_t stick_y_field(std::uint16_t word) { return std::int32_t(word & 63) - 20; }

// The shared body of both copies of the stick step.
void step_toward(std::uint8_t* rdram, std::uint32_t value, std::int32_t reading) {
    std::uint32_t& v = mem_w(rdram, value);
    if (reading == 0) {
        v = 0;
        return;
    }
    std::int32_t t = kravel::trunc_w(double(reading) / 2.5);
    if (t > 20) t = 20;
    if (t < -20) t = -20;
    const std::int32_t current = std::int32_t(v);
    // A negative product means the stick has crossed to the other side. The value spends one call
    // at zero before it grows the other way.
    if (std::int32_t(std::uint32_t(current) * std::uint32_t(t)) < 0) {
        v = 0;
        return;
    }
    std::int32_t next;
    if (t > 0) {
        next = kravel::trunc_w(double(current) + 2.5);
        if (next > t) next = t;
    } else {
        next = kravel::trunc_w(double(current) - 2.5);
        if (next < t) next = t;
    }
    v = std::uint32_t(next);
}

// The pad's buttons and stick through the mapping record, then the recording (player 1 only),
// the control step and the player record.
void player_handler(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t v, std::uint32_t pad,
                    std::uint32_t mapping, std::uint32_t player, bool records) {
    Frame frame(ctx, 0x20);
    // The mapping record is the fifth argument and travels on the stack, at the offset where
    // vehicle_map_input reads it.
    frame.set_stack_arg(rdram, 0x10, mem_w(rdram, mapping));
    // The stick bytes are signed, so they are sign-extended before being passed as words.
    call(rdram, ctx, vehicle_map_input, v, mem_h(rdram, pad + 2), std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, pad)))),
         std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, pad + 1)))));
    if (records && mem_b(rdram, game_type) == 0) {
        // The word is stored after the mapping and before the control step, so the recording holds
        // exactly what the step acts on. The index is only read here. With the buffer full or
        // absent, recording stops but the controls go on working.
        const std::uint32_t index = mem_w(rdram, recording_index), buffer = mem_w(rdram, recording_buffer);
        if (index < recording_slots && buffer != 0) mem_h(rdram, buffer + 2 * index) = control_word(rdram, v);
    }
    // A step number above 3 runs no step, yet the player record is still updated below.
    switch (mem_b(rdram, v + Vehicle::control_step)) {
    case 0: call(rdram, ctx, vehicle_step_launch, v); break;
    case 1: call(rdram, ctx, vehicle_step_drive, v); break;
    case 2: call(rdram, ctx, vehicle_step_course_reset, v); break;
    case 3: call(rdram, ctx, vehicle_step_stop, v); break;
    default: break;
    }
    call_at(rdram, ctx, fn::player_record_update, mem_w(rdram, player), v);
}

void set_control_bit(std::uint8_t* rdram, std::uint32_t v, std::uint16_t bit, bool on) {
    std::uint16_t& word = mem_h(rdram, v + Vehicle::control);
    word = on ? std::uint16_t(word | bit) : std::uint16_t(word & ~bit);
}

} // namespace

KRAVEL_FUNC(vehicle_control_player1) { player_handler(rdram, ctx, arg(ctx, 0), pad_1, mapping_1, player_1, true); }

KRAVEL_FUNC(vehicle_control_player2) { player_handler(rdram, ctx, arg(ctx, 0), pad_2, mapping_2, player_2, false); }

// Takes the control word from the replay buffer by frame counter instead of mapping a pad, then
// runs the same steps on it. Without a buffer neither the word nor the step is touched, and step 3
// does nothing here.
KRAVEL_FUNC(vehicle_control_replay) {
    const std::uint32_t v = arg(ctx, 0), buffer = mem_w(rdram, replay_buffer);
    if (buffer == 0) return;
    Frame frame(ctx, 0x18);
    mem_h(rdram, v + Vehicle::control) = mem_h(rdram, buffer + 2 * mem_w(rdram, frame_counter));
    switch (mem_b(rdram, v + Vehicle::control_step)) {
    case 0: call(rdram, ctx, vehicle_step_launch, v); break;
    case 1: call(rdram, ctx, vehicle_step_drive, v); break;
    case 2: call(rdram, ctx, vehicle_step_course_reset, v); break;
    default: break;
    }
}

// Rewrites the three button bits and both stick fields of the control word. The boost request bit
// is not among them and keeps its earlier value.
KRAVEL_FUNC(vehicle_map_input) {
    const std::uint32_t v = arg(ctx, 0);
    const std::uint16_t buttons = std::uint16_t(arg(ctx, 1));
    const std::int32_t stick_x = std::int8_t(arg(ctx, 2)), stick_y = std::int8_t(arg(ctx, 3));
    // Read before the local frame is opened, because the offset belongs to the caller's stack
    // layout.
    const std::uint32_t mapping = stack_arg(rdram, ctx, 0x10);
    Frame frame(ctx, 0x28);
    set_control_bit(rdram, v, button_1, (buttons & mem_h(rdram, mapping + 2)) != 0);
    set_control_bit(rdram, v, button_2, (buttons & mem_h(rdram, mapping + 4)) != 0);
    set_control_bit(rdram, v, button_3, (buttons & mem_h(rdram, mapping + 6)) != 0);

    const std::uint32_t x = frame.local(0), y = frame.local(4);
    // The previous stick position is decoded from the control word itself, which is the only place
    // the smoothing keeps its state.
    mem_w(rdram, x) = std::uint32_t(stick_x_field(control_word(rdram, v)));
    call(rdram, ctx, stick_step_toward, x, std::uint32_t(stick_x));
    // Adding 20 makes -20 .. 20 into 0 .. 40, which fits the six bits; a value of -4 is stored as
    // 16.
    mem_h(rdram, v + Vehicle::control) =
        std::uint16_t((control_word(rdram, v) & ~0x0FC0) | (((mem_w(rdram, x) + 20) & 63) << 6));

    // The record's first byte picks the direction of the y axis, with zero meaning negated. The
    // sum is done in 32 bits, so -128 becomes 128 without wrapping.
    const std::int32_t reading = mem_b(rdram, mapping) == 0 ? -stick_y : stick_y;
    mem_w(rdram, y) = std::uint32_t(stick_y_field(control_word(rdram, v)));
    call(rdram, ctx, stick_step_toward, y, std::uint32_t(reading));
    mem_h(rdram, v + Vehicle::control) = std::uint16_t((control_word(rdram, v) & ~0x003F) | ((mem_w(rdram, y) + 20) & 63));
}

KRAVEL_FUNC(stick_step_toward) { step_toward(rdram, arg(ctx, 0), arg_s(ctx, 1)); }

KRAVEL_FUNC(func_8005CC48) { step_toward(rdram, arg(ctx, 0), arg_s(ctx, 1)); }

// Acts by race phase: phase 0 holds the vehicle at its waiting height, phase 1 lifts it after a
// delay, and later phases turn the buttons into pitch.
KRAVEL_FUNC(vehicle_step_launch) {
    const std::uint32_t v = arg(ctx, 0);
    const std::int32_t phase = std::int32_t(mem_w(rdram, race_phase));
    if (phase == 0) {
        mem_w(rdram, v + Vehicle::step_counter) = 0;
        mem_w(rdram, v + Vehicle::hover_offset) = mem_w(rdram, hover_offset_wait);
        return;
    }
    if (phase == 1) {
        if (f32_at(rdram, hover_offset_lifted) > f32_at(rdram, v + Vehicle::hover_offset)) {
            const std::int32_t n = mem_b(rdram, game_type) == 0 ? 1 : mem_b(rdram, v + Vehicle::setup_number);
            // The delay staggers the vehicles by setup number: number 1 waits 30 / 8 = 3 calls and
            // number 4 waits 15. The counter is compared for equality, so it relies on phase 0
            // having cleared it.
            const std::int32_t wait = (n * 30) / 8;
            std::uint32_t& counter = mem_w(rdram, v + Vehicle::step_counter);
            if (std::int32_t(counter) != wait) {
                counter++;
            } else {
                mem_w(rdram, v + Vehicle::hover_offset) = mem_w(rdram, hover_offset_lifted);
                counter = 0;
                // The pitch lasts for the call that lifts the vehicle; the next one finds the
                // offset reached and sets it back to zero.
                set_f32(rdram, v + Vehicle::pitch_input, -20.0f);
            }
        } else {
            set_f32(rdram, v + Vehicle::pitch_input, 0.0f);
        }
        mem_w(rdram, v + Vehicle::hover_damping) = mem_w(rdram, hover_damping_start);
        return;
    }
    mem_w(rdram, v + Vehicle::hover_damping) = mem_w(rdram, hover_damping_race);
    const std::uint16_t word = control_word(rdram, v);
    float w = f32_at(rdram, v + Vehicle::pitch_input);
    // Button 2 wins when both are held. The pitch changes by 1 per call, taking 20 calls from zero
    // to the limit, and releasing both drops it to zero at once.
    if (word & button_2) {
        w = w + 1.0f;
        if (w > 20.0f) w = 20.0f;
    } else if (word & button_1) {
        w = w - 1.0f;
        if (w < -20.0f) w = -20.0f;
    } else {
        w = 0.0f;
    }
    set_f32(rdram, v + Vehicle::pitch_input, w);
    mem_b(rdram, v + Vehicle::handling) = 0;
}

KRAVEL_FUNC(vehicle_step_drive) {
    const std::uint32_t v = arg(ctx, 0);
    const std::uint16_t word = control_word(rdram, v);
    // The top flag bit asks for a single special call: it is cleared below, and the return leaves
    // throttle, boost and the counters as they were. Holding button 1 close to the ground in that
    // call sets the speed to five times speed_start.
    if (mem_b(rdram, v + Vehicle::flags) & 0x80) {
        set_f32(rdram, v + Vehicle::pitch_input, -20.0f);
        if (f32_at(rdram, v + Vehicle::probe_distance) < 1.0f && (word & button_1)) {
            set_f32(rdram, v + Vehicle::speed,
                    f32_at(rdram, mem_w(rdram, v + Vehicle::params) + VehicleParams::speed_start) * 5.0f);
        }
        mem_b(rdram, v + Vehicle::flags) &= 0x7F;
        return;
    }
    mem_b(rdram, v + Vehicle::throttle) = (word & button_1) ? 1 : 0;
    mem_b(rdram, v + Vehicle::boost) = (word & boost_request) ? 1 : 0;
    std::uint8_t& push = mem_b(rdram, v + Vehicle::push_counter);
    // Counts the calls for which the button is held and stops at 60, which also keeps the byte
    // from wrapping; a release starts it again from zero.
    if (word & button_2) {
        if (push < 60) push++;
    } else {
        push = 0;
    }
    std::uint8_t& handling = mem_b(rdram, v + Vehicle::handling);
    if (word & button_3) {
        // Counts the same way, up to 10.
        if (handling < 10) handling++;
    } else {
        handling = 0;
    }
    set_f32(rdram, v + Vehicle::steering, float(stick_x_field(word)));
    set_f32(rdram, v + Vehicle::pitch_input, float(stick_y_field(word)));
    set_f32(rdram, v + Vehicle::heading_gain, (status_word(rdram, v) & status::node_type_7) ? 0.25f : 0.0f);
}

KRAVEL_FUNC(vehicle_step_course_reset) { place_at_start_record(rdram, ctx, course_point_scale); }

// Holds all driving inputs and the speed at zero on every call, then changes the hover values once
// the vehicle has been on the ground long enough.
KRAVEL_FUNC(vehicle_step_stop) {
    const std::uint32_t v = arg(ctx, 0);
    for (std::uint32_t at : {Vehicle::throttle, Vehicle::push_counter, Vehicle::handling, Vehicle::boost}) {
        mem_b(rdram, v + at) = 0;
    }
    for (std::uint32_t at : {Vehicle::speed, Vehicle::pitch_input, Vehicle::steering}) set_f32(rdram, v + at, 0.0f);
    std::uint32_t& counter = mem_w(rdram, v + Vehicle::step_counter);
    // Calls off the ground pause the count without resetting it. Starting from zero, the 16th
    // grounded call is the first to pass the test below, and the stopped values are then written
    // on each later call too.
    if (status_word(rdram, v) & status::grounded) counter++;
    if (std::int32_t(counter) > 15) {
        mem_w(rdram, v + Vehicle::hover_offset) = mem_w(rdram, hover_offset_stopped);
        mem_w(rdram, v + Vehicle::hover_damping) = mem_w(rdram, hover_damping_stopped);
    }
}
