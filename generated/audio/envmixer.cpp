// The envelope mixer: the last filter of every voice. It applies the voice's parameter updates
// at their sample times, cutting the chunk where they fall, hands the microcode the volumes,
// targets and exponential ramp rates, and mixes the voice into the dry and wet buses.
#include "audio/records.h"

using namespace kravel;
using namespace kravel::audio;

namespace {

// Each command word keeps its opcode in the top byte. The flags below are shifted into bits 16 to
// 23 where a command is emitted, and the low half carries an address or a volume.
constexpr std::uint32_t envmixer_cmd = 0x03000000, setbuff = 0x08000000, setvol = 0x09000000;
constexpr std::uint32_t flag_init = 0x01, flag_aux = 0x08;
constexpr std::uint32_t setvol_left = 0x02, setvol_vol = 0x04, setvol_aux = 0x08;
// Byte offsets of the four output buffers. They lie 0x140 bytes apart, so each holds 160 samples
// of 16 bits before it runs into the next.
constexpr std::uint32_t dry_left = 0x440, dry_right = 0x580, wet_left = 0x6C0, wet_right = 0x800;
constexpr double two30 = 1073741824.0;

// Reads the halfword as signed. Unsigned fields such as the rate fractions go through mem_h
// instead, so that 0x8000 and above don't turn negative.
std::int16_t h16(std::uint8_t* rdram, std::uint32_t address) { return std::int16_t(mem_h(rdram, address)); }
void set_h16(std::uint8_t* rdram, std::uint32_t address, std::int32_t v) { mem_h(rdram, address) = std::uint16_t(v); }
std::int32_t w32(std::uint8_t* rdram, std::uint32_t address) { return std::int32_t(mem_w(rdram, address)); }

// Passes a parameter to the filter upstream. A source of 0 means none is attached, and the
// parameter is dropped.
void relay(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t e, std::uint32_t code, std::uint32_t value) {
    const std::uint32_t source = mem_w(rdram, e + filter::source);
    if (source != 0) set_param(rdram, ctx, source, code, value);
}

// Goes through this filter's own handler rather than straight upstream, so that start and reset
// also change motion here before they are relayed.
void own_param(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t e, std::uint32_t code, std::uint32_t value) {
    call(rdram, ctx, alEnvmixerParam, e, code, value);
}

// The target of one side: the pan gain times the squared volume.
std::int32_t target(std::uint8_t* rdram, std::uint32_t e, bool left) {
    // The right side reads the gain at the mirrored index, 127 - pan. The stored volume is already
    // squared, so it isn't squared again: a gain of 0x7FFF and a volume of 8192 give 32767 * 8192
    // >> 15 = 8191.
    const std::int32_t pan = h16(rdram, e + envmixer::pan);
    return (gain(rdram, left ? pan : 127 - pan) * h16(rdram, e + envmixer::volume)) >> 15;
}

// _pullSubFrame for m samples (its private registers), from a frame holding the two cells.
std::uint32_t pull_sub_frame(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t e, std::int32_t m,
                             std::uint32_t inp, std::uint32_t o, std::uint32_t cmd, std::int32_t t) {
    // Overwrites s0, s3, s5 and s6, so a caller has to have saved those registers first, as
    // alEnvmixerPull does on entry.
    set_s(ctx, 3, e);
    set_s(ctx, 5, std::uint32_t(m));
    set_s(ctx, 6, inp);
    set_s(ctx, 0, o);
    set_gpr(ctx, 8, cmd);
    set_arg(ctx, 3, std::uint32_t(t));
    _pullSubFrame(rdram, ctx);
    return std::uint32_t(v0(ctx));
}

// _getRate(vol, tgt, count) with the fraction written to `fraction`; the integer part.
std::int32_t get_rate(std::uint8_t* rdram, kravel_context* ctx, double vol, double tgt, std::int32_t count,
                      std::uint32_t fraction) {
    ctx->f16.d = vol;
    ctx->f14.d = tgt;
    set_arg(ctx, 0, std::uint32_t(count));
    set_s(ctx, 1, fraction);
    _getRate(rdram, ctx);
    return v0(ctx);
}

float get_vol(std::uint8_t* rdram, kravel_context* ctx, float vol, std::int32_t samples, std::int32_t ratem,
              std::uint32_t ratel) {
    set_f12(ctx, vol);
    set_arg(ctx, 0, std::uint32_t(samples));
    set_arg(ctx, 1, std::uint32_t(ratem));
    set_arg(ctx, 2, ratel);
    _getVol(rdram, ctx);
    return ctx->f0.fl;
}

// The current volumes brought up to the present before a volume, pan or mix change.
void update_current_volumes(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t e) {
    // delta counts the samples rendered since the ramp began and seg_end is the ramp's length.
    // Inside the ramp the volume is worked out from the old rates; past its end it is simply the
    // target. Both use the old volume and pan, so this has to run before either is overwritten.
    const std::int32_t delta = w32(rdram, e + envmixer::delta);
    if (delta < w32(rdram, e + envmixer::seg_end)) {
        const float l = get_vol(rdram, ctx, float(h16(rdram, e + envmixer::cvol_l)), delta,
                                h16(rdram, e + envmixer::lratm), mem_h(rdram, e + envmixer::lratl));
        set_h16(rdram, e + envmixer::cvol_l, trunc_w(l));
        const float r = get_vol(rdram, ctx, float(h16(rdram, e + envmixer::cvol_r)), delta,
                                h16(rdram, e + envmixer::rratm), mem_h(rdram, e + envmixer::rratl));
        set_h16(rdram, e + envmixer::cvol_r, trunc_w(r));
    } else {
        set_h16(rdram, e + envmixer::ltgt, target(rdram, e, true));
        set_h16(rdram, e + envmixer::cvol_l, h16(rdram, e + envmixer::ltgt));
        set_h16(rdram, e + envmixer::rtgt, target(rdram, e, false));
        set_h16(rdram, e + envmixer::cvol_r, h16(rdram, e + envmixer::rtgt));
        mem_w(rdram, e + envmixer::delta) = mem_w(rdram, e + envmixer::seg_end);
    }
    // The ramp multiplies, so a volume of 0 could never rise again. The floor of 1 keeps it
    // movable.
    if (h16(rdram, e + envmixer::cvol_l) == 0) set_h16(rdram, e + envmixer::cvol_l, 1);
    if (h16(rdram, e + envmixer::cvol_r) == 0) set_h16(rdram, e + envmixer::cvol_r, 1);
}

} // namespace

KRAVEL_FUNC(alEnvmixerNew) {
    const std::uint32_t e = arg(ctx, 0);
    const std::uint32_t heap = arg(ctx, 1);
    Frame frame(ctx, 0x20);
    mem_w(rdram, e + filter::source) = 0;
    mem_w(rdram, e + filter::handler) = fn::envmixer_pull;
    mem_w(rdram, e + filter::set_param) = fn::envmixer_param;
    mem_h(rdram, e + filter::inp) = 0;
    mem_h(rdram, e + filter::outp) = 0;
    mem_w(rdram, e + filter::type) = 4;
    // An 80-byte block that the envelope mixer command is given on each sub-frame, so a ramp can
    // carry on from one command to the next.
    mem_w(rdram, e + envmixer::state) = heap_alloc(rdram, ctx, frame, heap, 1, 80);
    // first makes the next rendered sub-frame compute and send volumes, targets and rates. With
    // motion at 0 nothing is rendered until a start arrives.
    mem_w(rdram, e + envmixer::first) = 1;
    mem_w(rdram, e + envmixer::motion) = 0;
    set_h16(rdram, e + envmixer::volume, 1);
    set_h16(rdram, e + envmixer::ltgt, 1);
    set_h16(rdram, e + envmixer::rtgt, 1);
    set_h16(rdram, e + envmixer::cvol_l, 1);
    set_h16(rdram, e + envmixer::cvol_r, 1);
    set_h16(rdram, e + envmixer::dryamt, 0);
    set_h16(rdram, e + envmixer::wetamt, 0);
    set_h16(rdram, e + envmixer::lratm, 1);
    set_h16(rdram, e + envmixer::lratl, 0);
    mem_w(rdram, e + envmixer::delta) = 0;
    mem_w(rdram, e + envmixer::seg_end) = 0;
    set_h16(rdram, e + envmixer::pan, 0);
    mem_w(rdram, e + envmixer::ctrl_list) = 0;
    mem_w(rdram, e + envmixer::ctrl_tail) = 0;
    mem_w(rdram, e + envmixer::unused) = 0;
}

KRAVEL_FUNC(alEnvmixerParam) {
    const std::uint32_t e = arg(ctx, 0);
    const std::uint32_t code = arg(ctx, 1);
    const std::uint32_t value = arg(ctx, 2);
    Frame frame(ctx, 0x20);
    switch (code) {
    case code::set_source: mem_w(rdram, e + filter::source) = value; break;
    // Appends at the tail without sorting. Updates must therefore arrive in time order, because
    // the pull stops at the first one that lies beyond its chunk. The node's next field isn't
    // written here, so it must already be 0.
    case code::add_update:
        if (mem_w(rdram, e + envmixer::ctrl_list) == 0) {
            mem_w(rdram, e + envmixer::ctrl_list) = value;
        } else {
            mem_w(rdram, mem_w(rdram, e + envmixer::ctrl_tail) + param::next) = value;
        }
        mem_w(rdram, e + envmixer::ctrl_tail) = value;
        break;
    // Stops rendering and relays the reset upstream. Updates still queued stay in the list and are
    // applied by later pulls.
    case code::reset:
        mem_w(rdram, e + envmixer::first) = 1;
        mem_w(rdram, e + envmixer::motion) = 0;
        set_h16(rdram, e + envmixer::volume, 1);
        relay(rdram, ctx, e, code::reset, value);
        break;
    case code::start:
        mem_w(rdram, e + envmixer::motion) = 1;
        relay(rdram, ctx, e, code::start, value);
        break;
    default: relay(rdram, ctx, e, code, value); break;
    }
    ret(ctx, 0);
}

KRAVEL_FUNC(alEnvmixerPull) {
    const std::uint32_t e = arg(ctx, 0);
    const std::int32_t n = arg_s(ctx, 2);
    const std::int32_t t = arg_s(ctx, 3);
    std::uint32_t cmd = stack_arg(rdram, ctx, 0x10);
    // Taken before the first pull_sub_frame, which loads its arguments into the saved registers.
    SavedRegisters saved(ctx);
    Frame frame(ctx, 0x48);
    // Two halfword cells passed by address: o is the byte offset reached in the output buffers,
    // and inp the address of the source's samples.
    const std::uint32_t o = frame.local(0);
    const std::uint32_t inp = frame.local(2);
    mem_h(rdram, o) = 0;
    mem_h(rdram, inp) = 0;
    std::int32_t left = n;
    std::int32_t now = t;
    // The head is read again on each pass because the body unlinks the update it has just applied.
    for (std::uint32_t u = mem_w(rdram, e + envmixer::ctrl_list); u != 0; u = mem_w(rdram, e + envmixer::ctrl_list)) {
        const std::int32_t due = w32(rdram, u + param::delta);
        // k is the number of samples between the previous update and this one. For a chunk of 160
        // at time 1000 with updates at 1040 and 1100, k is 40, then 60, and the last 60 samples
        // are rendered after the loop.
        const std::int32_t k = due - now;
        now = due;
        // An update beyond the chunk stays queued for a later pull. One exactly at the end (k ==
        // left) is applied now, and the closing sub-frame then has 0 samples.
        if (k > left) break;
        std::int32_t type = h16(rdram, u + param::type);
        if (type < 0 || type > 16) type = 1;
        const std::uint32_t value = mem_w(rdram, u + param::data);
        switch (type) {
        case update::free_voice:
            // No sub-frame is pulled for this type or for the two start types. Their k samples get
            // no commands, but the offset still moves past them, so a started voice begins at its
            // exact place in the chunk.
            mem_w(rdram, value + pvoice::offset) = 0;
            call(rdram, ctx, __freePVoice, synthesizer(rdram), value);
            break;
        case update::volume:
        case update::pan:
        case update::fx_mix:
            // The order matters: the samples before the change are rendered with the old settings,
            // which also adds k to delta, then the current volumes are brought up to date, and
            // only then is the new value stored.
            cmd = pull_sub_frame(rdram, ctx, e, k, inp, o, cmd, t);
            update_current_volumes(rdram, ctx, e);
            if (type == update::pan) {
                set_h16(rdram, e + envmixer::pan, std::int32_t(value));
            } else if (type == update::volume) {
                // A volume change begins a new ramp, with its length in moredata. The value is
                // squared into the same 15-bit scale: 0x4000 becomes 0x2000.
                mem_w(rdram, e + envmixer::delta) = 0;
                set_h16(rdram, e + envmixer::volume, (std::int32_t(value) * std::int32_t(value)) >> 15);
                mem_w(rdram, e + envmixer::seg_end) = mem_w(rdram, u + param::moredata);
            } else {
                set_h16(rdram, e + envmixer::dryamt, gain(rdram, std::int32_t(value)));
                set_h16(rdram, e + envmixer::wetamt, gain(rdram, 127 - std::int32_t(value)));
            }
            // Without this the next sub-frame would go on with the old ramp from the state block
            // and ignore the change.
            mem_w(rdram, e + envmixer::first) = 1;
            break;
        case update::start: {
            if (h16(rdram, u + param::unity) != 0) own_param(rdram, ctx, e, code::unity_pitch, 0);
            own_param(rdram, ctx, e, code::set_table, mem_w(rdram, u + param::table));
            own_param(rdram, ctx, e, code::start, 0);
            mem_w(rdram, e + envmixer::first) = 1;
            mem_w(rdram, e + envmixer::delta) = 0;
            mem_w(rdram, e + envmixer::seg_end) = mem_w(rdram, u + param::samples);
            const std::int32_t v = h16(rdram, u + param::volume);
            // The volume, and the pan below it, must be stored before target() is used further
            // down, since it reads both from the record.
            set_h16(rdram, e + envmixer::volume, std::int32_t(std::uint32_t(v * v) >> 15));
            set_h16(rdram, e + envmixer::pan, mem_b(rdram, u + param::pan));
            const std::int32_t mix = mem_b(rdram, u + param::fx_mix);
            set_h16(rdram, e + envmixer::dryamt, gain(rdram, mix));
            set_h16(rdram, e + envmixer::wetamt, gain(rdram, 127 - mix));
            // With a ramp, the voice rises from 1, the lowest volume a multiplying ramp can leave.
            // With no ramp, it starts directly at its targets.
            if (mem_w(rdram, e + envmixer::seg_end) != 0) {
                set_h16(rdram, e + envmixer::cvol_l, 1);
                set_h16(rdram, e + envmixer::cvol_r, 1);
            } else {
                set_h16(rdram, e + envmixer::cvol_l, target(rdram, e, true));
                set_h16(rdram, e + envmixer::cvol_r, target(rdram, e, false));
            }
            relay(rdram, ctx, e, code::set_pitch, mem_w(rdram, u + param::data));
            break;
        }
        // Starts another table but leaves volume, pan, mix and ramp as they are.
        case update::start_table:
            if (h16(rdram, u + param::unity) != 0) own_param(rdram, ctx, e, code::unity_pitch, 0);
            own_param(rdram, ctx, e, code::set_table, value);
            own_param(rdram, ctx, e, code::start, 0);
            break;
        case update::stop:
            cmd = pull_sub_frame(rdram, ctx, e, k, inp, o, cmd, t);
            // The reset clears motion, so the rest of the chunk adds no commands unless a later
            // update starts the voice again.
            own_param(rdram, ctx, e, code::reset, 0);
            break;
        // The update type doubles as the parameter code here, so the two numberings must agree for
        // the types that end up in this branch.
        default:
            cmd = pull_sub_frame(rdram, ctx, e, k, inp, o, cmd, t);
            own_param(rdram, ctx, e, std::uint32_t(type), value);
            break;
        }
        // Two bytes per sample, so the next sub-frame is written right after this stretch.
        mem_h(rdram, o) = std::uint16_t(mem_h(rdram, o) + 2 * k);
        left -= k;
        // Read before the node is pushed onto the synthesizer's free list, which overwrites the
        // same next field.
        const std::uint32_t next = mem_w(rdram, u + param::next);
        mem_w(rdram, e + envmixer::ctrl_list) = next;
        if (next == 0) mem_w(rdram, e + envmixer::ctrl_tail) = 0;
        const std::uint32_t s = synthesizer(rdram);
        mem_w(rdram, u + param::next) = mem_w(rdram, s + synth::param_list);
        mem_w(rdram, s + synth::param_list) = u;
        if (next != 0) loop_poll(rdram, ctx);
    }
    cmd = pull_sub_frame(rdram, ctx, e, left, inp, o, cmd, t);
    // Holds delta at the ramp's end, so a long note can't make it grow until it wraps negative and
    // looks like an unfinished ramp.
    if (w32(rdram, e + envmixer::delta) > w32(rdram, e + envmixer::seg_end)) {
        mem_w(rdram, e + envmixer::delta) = mem_w(rdram, e + envmixer::seg_end);
    }
    ret_u(ctx, cmd);
}

// s3 mixer, s5 samples, s6 input cell, s0 output-offset cell, t0 command pointer; a3 the
// chunk's sample time for the source.
KRAVEL_FUNC(_pullSubFrame) {
    const std::uint32_t e = s_reg(ctx, 3);
    const std::int32_t m = std::int32_t(s_reg(ctx, 5));
    const std::uint32_t inp = s_reg(ctx, 6);
    const std::uint32_t o_cell = s_reg(ctx, 0);
    std::uint32_t cmd = std::uint32_t(ctx->r8);
    const std::int32_t t = arg_s(ctx, 3);
    // An idle voice or an empty stretch returns before the source is pulled. first and delta stay
    // untouched, so pending settings go out with the next real sub-frame.
    if (mem_w(rdram, e + envmixer::motion) != 1 || m == 0) {
        ret_u(ctx, cmd);
        return;
    }
    SavedRegisters saved(ctx);
    Frame frame(ctx, 0x30);
    // The source's commands go into the list first, since they produce the samples mixed here. The
    // input cell is read only afterwards, because the source is handed its address.
    cmd = pull(rdram, ctx, frame, mem_w(rdram, e + filter::source), inp, m, t, cmd);
    const std::uint32_t o = mem_h(rdram, o_cell);
    const std::uint32_t in = mem_h(rdram, inp);
    // The first command sets the input, the dry left output and the byte count, 80 for 40 samples;
    // the second sets the other three outputs. The masks keep each address inside its 16-bit
    // field.
    cmd = emit(rdram, cmd, setbuff | in, ((o + dry_left) & 0xFFFF) << 16 | (std::uint32_t(2 * m) & 0xFFFF));
    cmd = emit(rdram, cmd, setbuff | flag_aux << 16 | ((o + dry_right) & 0xFFFF),
               ((o + wet_left) & 0xFFFF) << 16 | ((o + wet_right) & 0xFFFF));
    const std::uint32_t state = mem_w(rdram, e + envmixer::state);
    if (mem_w(rdram, e + envmixer::first) == 0) {
        // Nothing changed since the last sub-frame, so the microcode resumes the ramp from the
        // state block.
        cmd = emit(rdram, cmd, envmixer_cmd | flag_aux << 16, physical(rdram, ctx, state));
    } else {
        mem_w(rdram, e + envmixer::first) = 0;
        const std::int32_t seg_end = w32(rdram, e + envmixer::seg_end);
        set_h16(rdram, e + envmixer::ltgt, target(rdram, e, true));
        // get_rate returns the integer part and stores the fraction through its last argument, so
        // both halves of the left rate are updated by this one statement.
        set_h16(rdram, e + envmixer::lratm,
                get_rate(rdram, ctx, h16(rdram, e + envmixer::cvol_l), h16(rdram, e + envmixer::ltgt), seg_end,
                         e + envmixer::lratl));
        set_h16(rdram, e + envmixer::rtgt, target(rdram, e, false));
        set_h16(rdram, e + envmixer::rratm,
                get_rate(rdram, ctx, h16(rdram, e + envmixer::cvol_r), h16(rdram, e + envmixer::rtgt), seg_end,
                         e + envmixer::rratl));
        const auto u16 = [&](std::uint32_t offset) { return std::uint32_t(mem_h(rdram, e + offset)); };
        // The flags select what is set: left and vol the current left volume, vol alone the right
        // one, left alone the left target and rate, no flag the right target and rate, aux the dry
        // and wet amounts. All must come before the command with flag_init, which starts from
        // them.
        cmd = emit(rdram, cmd, setvol | (setvol_left | setvol_vol) << 16 | u16(envmixer::cvol_l), 0);
        cmd = emit(rdram, cmd, setvol | setvol_vol << 16 | u16(envmixer::cvol_r), 0);
        cmd = emit(rdram, cmd, setvol | setvol_left << 16 | u16(envmixer::ltgt),
                   u16(envmixer::lratm) << 16 | u16(envmixer::lratl));
        cmd = emit(rdram, cmd, setvol | u16(envmixer::rtgt), u16(envmixer::rratm) << 16 | u16(envmixer::rratl));
        cmd = emit(rdram, cmd, setvol | setvol_aux << 16 | u16(envmixer::dryamt), u16(envmixer::wetamt));
        cmd = emit(rdram, cmd, envmixer_cmd | (flag_init | flag_aux) << 16, physical(rdram, ctx, state));
    }
    // Moves the input cell past the samples used and advances the ramp position by the same count.
    mem_h(rdram, inp) = std::uint16_t(in + 2 * std::uint32_t(m));
    mem_w(rdram, e + envmixer::delta) += std::uint32_t(m);
    ret_u(ctx, cmd);
}

// f16 current volume, f14 target, a0 ramp length, s1 the u16 for the fraction; v0 the integer
// part of the rate that takes the volume to the target over the ramp, for 8 samples.
KRAVEL_FUNC(_getRate) {
    double vol = ctx->f16.d;
    double tgt = ctx->f14.d;
    const std::int32_t count = arg_s(ctx, 0);
    const std::uint32_t fraction = s_reg(ctx, 1);
    // There is no length to divide by, so the answer is the extreme rate: 0x7FFF with fraction
    // 0xFFFF when rising or level, 0 with fraction 0 when falling.
    if (count == 0) {
        const bool rising = tgt >= vol;
        mem_h(rdram, fraction) = rising ? 0xFFFF : 0;
        ret(ctx, rising ? 0x7FFF : 0);
        return;
    }
    Frame frame(ctx, 0x60);
    const std::uint32_t table = frame.local(0);     // the eight logarithms, copied here
    const std::uint32_t exponent = frame.local(0x40);
    for (std::uint32_t i = 0; i < 8; i++) store_d(rdram, table + 8 * i, load_d(rdram, data::rate_table + 8 * i));
    // A target of 0 would give a mantissa of 0 and a table index of -8. A volume of 0 would be a
    // division by zero.
    if (tgt < 1.0) tgt = 1.0;
    if (vol <= 0.0) vol = 1.0;
    // The exponent 2^30 / count, used below with a base just off 1. A count of 1 gives 2^30, which
    // still fits in a signed word.
    const std::int32_t s = trunc_w(two30 * (1.0 / double(count)));
    set_f12_d(ctx, tgt / vol);
    set_arg(ctx, 2, exponent);
    _frexp(rdram, ctx);
    const double mant = ctx->f0.d;
    // The mantissa lies in [0.5, 1), so i runs from 8 to 15 and picks one of eight entries. A
    // ratio of 4 is 0.5 * 2^3: i is 8, the entry is 0 and the exponent 3 is added to it, making l
    // a base-2 logarithm.
    const std::int32_t i = trunc_w(mant * 16.0);
    const double l = load_double(rdram, table + 8 * std::uint32_t(i - 8)) + double(std::int32_t(mem_w(rdram, exponent)));
    const double b = 1.0 + (l * load_double(rdram, data::rate_k1)) / two30;
    double r = 1.0;
    double x = b;
    // Raises b to the power s by repeated squaring, one bit of s at a time. For s = 5 the factors
    // b and b^4 are multiplied in.
    for (std::uint32_t bits = std::uint32_t(s); bits != 0; bits >>= 1) {
        if (bits & 1) r = r * x;
        x = x * x;
        loop_poll(rdram, ctx);
    }
    // r is the factor for one sample; three squarings make it the factor for eight. Going from 100
    // to 400 over 16 samples ideally gives 4^(8/16) = 2.
    double m = r * r;
    m = m * m;
    m = m * m;
    const std::int16_t result = std::int16_t(trunc_w(m));
    // A falling ramp has a rate below 1, so its integer part is 0 and the whole rate sits in this
    // fraction, which _getVol reads in 65536ths.
    mem_h(rdram, fraction) = std::uint16_t(trunc_w(load_double(rdram, data::rate_k2) * (m - double(result))));
    ret(ctx, result);
}

// f12 volume, a0 samples, a1 and a2 the rate's integer part and fraction; f0 the volume after
// that many samples of ramping (one rate step per 8 samples).
KRAVEL_FUNC(_getVol) {
    (void)rdram;
    const float vol = f12(ctx);
    // Only whole steps count: 20 samples give 2 steps, and fewer than 8 leave the volume
    // unchanged.
    const std::int32_t k = arg_s(ctx, 0) >> 3;
    if (k == 0) {
        ret_f(ctx, vol);
        return;
    }
    // Joins the two halves into one number: an integer part of 1 and a fraction of 0x8000 give
    // 98304 / 65536 = 1.5.
    const float rate = (float(std::int32_t(arg(ctx, 1) << 16)) + float(arg(ctx, 2))) * (1.0f / 65536.0f);
    float result = 1.0f;
    float x = rate;
    std::uint32_t bits = std::uint32_t(k);
    for (int step = 0; step < 32 && bits != 0; step++, bits >>= 1) {
        if (bits & 1) result = result * x;
        x = x * x;
    }
    ret_f(ctx, vol * result);
}

// Splits x into a mantissa of magnitude 0.5 up to 1, returned with x's sign, and a power of two
// stored through a2. 6.0 is halved three times to 0.75 with exponent 3; 0.1 is doubled three times
// to 0.8 with exponent -3. Zero gives 0 and 0.
KRAVEL_FUNC(_frexp) {
    const double x = f12_d(ctx);
    const std::uint32_t out = arg(ctx, 2);
    std::int32_t e = 0;
    double y = 0.0;
    if (x != 0.0) {
        y = x < 0 ? -x : x;
        while (y >= 1.0) {
            y = y * 0.5;
            e++;
        }
        while (y < 0.5) {
            y = y + y;
            e--;
        }
        if (x < 0) y = -y;
    }
    mem_w(rdram, out) = std::uint32_t(e);
    ret_d(ctx, y);
}

// Doubles x once per count in a2: 1.5 with 3 gives 12. A count of zero or less returns x
// unchanged.
KRAVEL_FUNC(_ldexp) {
    (void)rdram;
    double x = f12_d(ctx);
    for (std::int32_t n = arg_s(ctx, 2); n > 0; n--) x = x + x;
    ret_d(ctx, x);
}
