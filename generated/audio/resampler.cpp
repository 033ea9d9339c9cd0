// The resampler: the second filter of every voice. It asks the loader for as many samples as the
// pitch needs, carrying the fractional read position from chunk to chunk, and writes one
// RESAMPLE (or, at unity pitch, a move of the samples).
#include "audio/records.h"

using namespace kravel;
using namespace kravel::audio;

namespace {
constexpr std::uint32_t resample = 0x05000000, setbuff = 0x08000000, dmemmove = 0x0A000000;
constexpr std::uint16_t loader_output = 0x140;

// With no source set (0), the parameter is dropped.
void relay(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t r, std::uint32_t code, std::uint32_t value) {
    const std::uint32_t source = mem_w(rdram, r + filter::source);
    if (source != 0) set_param(rdram, ctx, source, code, value);
}
} // namespace

KRAVEL_FUNC(alResampleNew) {
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t heap = arg(ctx, 1);
    Frame frame(ctx, 0x20);
    mem_w(rdram, r + filter::source) = 0;
    mem_w(rdram, r + filter::handler) = fn::resample_pull;
    mem_w(rdram, r + filter::set_param) = fn::resample_param;
    mem_h(rdram, r + filter::inp) = 0;
    mem_h(rdram, r + filter::outp) = 0;
    mem_w(rdram, r + filter::type) = 1;
    // The RESAMPLE state record. The first chunk never reads it, since `first` is set below.
    mem_w(rdram, r + resampler::state) = heap_alloc(rdram, ctx, frame, heap, 1, 32);
    store_float(rdram, r + resampler::ratio, 1.0f);
    store_float(rdram, r + resampler::delta, 0.0f);
    mem_w(rdram, r + resampler::first) = 1;
    mem_w(rdram, r + resampler::upitch) = 0;
    mem_w(rdram, r + 0x28) = 0;
    mem_w(rdram, r + 0x2C) = 0;
    mem_w(rdram, r + resampler::motion) = 0;
}

KRAVEL_FUNC(alResampleParam) {
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t code = arg(ctx, 1);
    const std::uint32_t value = arg(ctx, 2);
    Frame frame(ctx, 0x20);
    switch (code) {
    case code::set_source: mem_w(rdram, r + filter::source) = value; break;
    // `first` and `delta` restart together, so the fraction kept here and the one in the
    // microcode's record both begin at zero. The ratio and the source survive a reset.
    case code::reset:
        mem_w(rdram, r + resampler::first) = 1;
        mem_w(rdram, r + resampler::motion) = 0;
        mem_w(rdram, r + resampler::upitch) = 0;
        store_float(rdram, r + resampler::delta, 0.0f);
        relay(rdram, ctx, r, code::reset, 0);
        break;
    // `value` holds the raw bits of a float, stored as a word and read back with load_float. It
    // does not clear `upitch`; only a reset does.
    case code::set_pitch: mem_w(rdram, r + resampler::ratio) = value; break;
    case code::unity_pitch: mem_w(rdram, r + resampler::upitch) = 1; break;
    case code::start:
        mem_w(rdram, r + resampler::motion) = 1;
        relay(rdram, ctx, r, code::start, 0);
        break;
    // Codes not handled here, such as set_table, travel on to the source.
    default: relay(rdram, ctx, r, code, value); break;
    }
    ret(ctx, 0);
}

KRAVEL_FUNC(alResamplePull) {
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t outp = arg(ctx, 1);
    const std::int32_t n = arg_s(ctx, 2);
    const std::int32_t t = arg_s(ctx, 3);
    std::uint32_t cmd = stack_arg(rdram, ctx, 0x10);
    Frame frame(ctx, 0x30);
    const std::uint32_t inp = frame.local(0);
    // Passed by address, so the source can change it; the commands below read it back only after
    // the pull.
    mem_h(rdram, inp) = loader_output;
    if (n == 0) {
        ret_u(ctx, cmd);
        return;
    }
    const std::uint32_t source = mem_w(rdram, r + filter::source);
    // At unity, n samples in give n samples out (2 * n bytes), and `ratio`, `delta` and `first`
    // stay untouched.
    if (mem_w(rdram, r + resampler::upitch) != 0) {
        cmd = pull(rdram, ctx, frame, source, inp, n, t, cmd);
        cmd = emit(rdram, cmd, dmemmove | (mem_h(rdram, inp) & 0xFFFFFFu),
                   std::uint32_t(mem_h(rdram, outp)) << 16 | (std::uint32_t(2 * n) & 0xFFFF));
        ret_u(ctx, cmd);
        return;
    }
    float ratio = load_float(rdram, r + resampler::ratio);
    if (double(ratio) > load_double(rdram, data::max_ratio)) ratio = load_float(rdram, data::max_ratio_value);
    // Rounds the ratio down to the 1/32768 steps of the command's pitch field, so `delta` follows
    // the position the microcode keeps: 0.7 gives p = 22937.
    const std::int32_t p = trunc_w(ratio * 32768.0f);
    ratio = float(p) / 32768.0f;
    store_float(rdram, r + resampler::ratio, ratio);
    // With ratio 1.5, n = 5 and delta 0.25, x is 7.75: 7 samples are pulled and 0.75 carries into
    // the next chunk.
    const float x = ratio * float(n) + load_float(rdram, r + resampler::delta);
    const std::int32_t need = trunc_w(x);
    store_float(rdram, r + resampler::delta, x - float(need));
    cmd = pull(rdram, ctx, frame, source, inp, need, t, cmd);
    // Must follow the source's commands, because a SETBUFF among them would replace these buffers
    // and count.
    cmd = emit(rdram, cmd, setbuff | mem_h(rdram, inp),
               std::uint32_t(mem_h(rdram, outp)) << 16 | (std::uint32_t(2 * n) & 0xFFFF));
    const std::uint32_t first = mem_w(rdram, r + resampler::first);
    // `first` lands in the flags byte, where 1 makes the microcode start from zero history and
    // position instead of reading the record.
    cmd = emit(rdram, cmd, resample | (first & 0xFF) << 16 | (std::uint32_t(p) & 0xFFFF),
               physical(rdram, ctx, mem_w(rdram, r + resampler::state)));
    // Later chunks continue from the record that RESAMPLE writes back.
    mem_w(rdram, r + resampler::first) = 0;
    ret_u(ctx, cmd);
}
