// The effect unit between the auxiliary and main buses: its set-up from a parameter list of the
// game's data (sections on one circular delay line, chorus resamplers, low-pass filters) and its
// pull, which writes the commands that run the sections on the voices' auxiliary mix.
#include <utility>

#include "audio/records.h"

using namespace kravel;
using namespace kravel::audio;

namespace {

namespace fx {
// Builds an effect and writes the commands that run it each frame. alFxNew turns a parameter list
// into sections, each with two taps on one circular delay line, and alSynAllocFX places the effect
// between an auxiliary bus and the main bus. alFxPull pulls the bus, stores a mono mix in the
// line, runs the sections in order and leaves their sum in both wet buffers. The line's write
// position, resampler drift and filter state carry over from frame to frame. The addresses are
// stored in the record as its handlers.
constexpr std::uint32_t base = 0x14, input = 0x18, length = 0x1C, delay = 0x20, section_count = 0x24,
                        param_hdl = 0x28;
constexpr std::uint32_t pull = 0x8007A75C, param = 0x8007A744, param_handler = 0x8007A4E8;
} // namespace fx
namespace sec {
// Section input and output are delays in samples behind the line's write position. rs and lp are 0
// when the section has no resampler or no low-pass filter.
constexpr std::uint32_t size = 40, input = 0x00, output = 0x04, ffcoef = 0x08, fbcoef = 0x0A, gain = 0x0C,
                        rsinc = 0x10, rsval = 0x14, rsdelta = 0x18, rsgain = 0x1C, lp = 0x20, rs = 0x24;
}
namespace lpf {
constexpr std::uint32_t size = 48, fc = 0x0, gain = 0x2, table = 0x8, state = 0x28, first = 0x2C;
}
namespace gamedata {
// Indexed by effect type 1 to 5; entry 0 only keeps the index direct.
constexpr std::uint32_t lists[] = {0, 0x800948B0, 0x80094918, 0x800949C8, 0x800949F0, 0x800949A0};
constexpr std::uint32_t other_list = 0x80094A18;
constexpr std::uint32_t depth_k_new = 0x80098DB8, depth_k_param = 0x80098FB0;
} // namespace gamedata

constexpr std::uint32_t setbuff = 0x08000000, loadbuff = 0x04000000, savebuff = 0x06000000, mixer = 0x0C000000,
                        clear = 0x02000000, dmemmove = 0x0A000000, resample = 0x05000000, polef = 0x0E000000;

std::int32_t s32(std::uint8_t* rdram, std::uint32_t a) { return std::int32_t(mem_w(rdram, a)); }
std::int16_t s16(std::uint8_t* rdram, std::uint32_t a) { return std::int16_t(mem_h(rdram, a)); }

// Calls one of this file's buffer routines with its fifth argument (the command pointer) on the
// stack of `frame`.
std::uint32_t buffer_call(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame, kravel_func f,
                          std::uint32_t r, std::uint32_t a1, std::uint32_t b, std::int32_t n, std::uint32_t cmd) {
    frame.set_stack_arg(rdram, 0x10, cmd);
    return std::uint32_t(call(rdram, ctx, f, r, a1, b, std::uint32_t(n)));
}

} // namespace

KRAVEL_FUNC(alFilterNew) {
    const std::uint32_t f = arg(ctx, 0);
    mem_w(rdram, f + filter::source) = 0;
    mem_w(rdram, f + filter::handler) = arg(ctx, 1);
    mem_w(rdram, f + filter::set_param) = arg(ctx, 2);
    mem_h(rdram, f + filter::inp) = 0;
    mem_h(rdram, f + filter::outp) = 0;
    mem_w(rdram, f + filter::type) = arg(ctx, 3);
}

// Derives the filter's gain and coefficient table from fc, with 16384 standing for 1.0. The table
// is eight zeros followed by rising powers of h / 16384. For fc 0x4000, h is 8192 and the gain
// 8192, and the second half runs 8192, 4096, 2048 down to 64.
KRAVEL_FUNC(_initLowPass) {
    const std::uint32_t lp = arg(ctx, 0);
    const std::int16_t h = std::int16_t(s16(rdram, lp + lpf::fc) >> 1);
    mem_h(rdram, lp + lpf::gain) = std::uint16_t(0x4000 - h);
    // Makes the next _filterBuffer start from a fresh state, so changing the cutoff also restarts
    // the filter.
    mem_w(rdram, lp + lpf::first) = 1;
    for (std::uint32_t j = 0; j < 8; j++) mem_h(rdram, lp + lpf::table + 2 * j) = 0;
    mem_h(rdram, lp + lpf::table + 16) = std::uint16_t(h);
    const double a = double(h) / 16384.0;
    double power = a;
    for (std::uint32_t j = 1; j < 8; j++) {
        power = power * a;
        mem_h(rdram, lp + lpf::table + 16 + 2 * j) = std::uint16_t(std::int16_t(trunc_w(16384.0 * power)));
    }
}

KRAVEL_FUNC(alFxNew) {
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t c = arg(ctx, 1);
    const std::uint32_t heap = arg(ctx, 2);
    Frame frame(ctx, 0x40);
    mem_w(rdram, r + filter::source) = 0;
    mem_w(rdram, r + filter::handler) = fx::pull;
    mem_w(rdram, r + filter::set_param) = fx::param;
    mem_h(rdram, r + filter::inp) = 0;
    mem_h(rdram, r + filter::outp) = 0;
    mem_w(rdram, r + filter::type) = 5;
    mem_w(rdram, r + fx::param_hdl) = fx::param_handler;
    const std::uint8_t type = mem_b(rdram, c + config::fx_type);
    const std::uint32_t p = type >= 1 && type <= 5 ? gamedata::lists[type]
                            : type == 6           ? mem_w(rdram, c + 0x20)
                                                  : gamedata::other_list;
    // The list holds the section count, the line length in samples, then eight words per section.
    const std::uint32_t count = mem_w(rdram, p);
    mem_b(rdram, r + fx::section_count) = std::uint8_t(count);
    const std::uint32_t length = mem_w(rdram, p + 4);
    mem_w(rdram, r + fx::length) = length;
    // Space for the sections comes first, then the line; each section's resampler and filter are
    // allocated inside the loop.
    mem_w(rdram, r + fx::delay) = heap_alloc(rdram, ctx, frame, heap, count, sec::size);
    const std::uint32_t base = heap_alloc(rdram, ctx, frame, heap, length, 2);
    mem_w(rdram, r + fx::base) = base;
    mem_w(rdram, r + fx::input) = base;
    // The line must start silent, or old heap contents would be heard through the taps.
    for (std::uint32_t i = 0; i < length; i++) mem_h(rdram, base + 2 * i) = 0;
    // The count is read back from its byte, so at most 255 sections are set up.
    const std::uint8_t sections = mem_b(rdram, r + fx::section_count);
    for (std::uint32_t k = 0; k < sections; k++) {
        const std::uint32_t q = p + 8 + 32 * k;
        const std::uint32_t d = mem_w(rdram, r + fx::delay) + sec::size * k;
        mem_w(rdram, d + sec::input) = mem_w(rdram, q);
        mem_w(rdram, d + sec::output) = mem_w(rdram, q + 4);
        mem_h(rdram, d + sec::fbcoef) = std::uint16_t(mem_w(rdram, q + 8));
        mem_h(rdram, d + sec::ffcoef) = std::uint16_t(mem_w(rdram, q + 12));
        mem_h(rdram, d + sec::gain) = std::uint16_t(mem_w(rdram, q + 16));
        const std::int32_t rate = s32(rdram, q + 20);
        if (rate != 0) {
            const float hz = float(rate) / 1000.0f;
            // The list gives the rate in thousandths: 500 means 0.5, and at 32000 samples per
            // second rsinc is 2 * 0.5 / 32000 = 1/32000 per sample.
            store_float(rdram, d + sec::rsinc, float((2.0 * double(hz)) / double(s32(rdram, c + config::rate))));
            // __fxModFunc returns gain * (|rsval| - 1), so starting at 1.0 means starting with no
            // shift.
            store_float(rdram, d + sec::rsval, 1.0f);
            mem_w(rdram, d + sec::rsdelta) = 0;
            const double depth = double(float(s32(rdram, q + 24))) / load_double(rdram, gamedata::depth_k_new);
            // The swing is a share of the distance between the taps. The subtraction is unsigned,
            // so the output delay must not be smaller than the input delay.
            store_float(rdram, d + sec::rsgain,
                        float(depth * double(mem_w(rdram, d + sec::output) - mem_w(rdram, d + sec::input))));
            const std::uint32_t rs = heap_alloc(rdram, ctx, frame, heap, 1, 52);
            mem_w(rdram, d + sec::rs) = rs;
            mem_w(rdram, rs + resampler::state) = heap_alloc(rdram, ctx, frame, heap, 1, 32);
            store_float(rdram, rs + resampler::delta, 0.0f);
            mem_w(rdram, rs + resampler::first) = 1;
        } else {
            mem_w(rdram, d + sec::rs) = 0;
        }
        if (mem_w(rdram, q + 28) != 0) {
            const std::uint32_t lp = heap_alloc(rdram, ctx, frame, heap, 1, lpf::size);
            mem_w(rdram, d + sec::lp) = lp;
            mem_w(rdram, lp + lpf::state) = heap_alloc(rdram, ctx, frame, heap, 1, 8);
            // The cutoff has to be stored before _initLowPass, which works out everything else
            // from it.
            mem_h(rdram, lp + lpf::fc) = std::uint16_t(mem_w(rdram, q + 28));
            call(rdram, ctx, _initLowPass, lp);
        } else {
            mem_w(rdram, d + sec::lp) = 0;
        }
        if (k + 1 < sections) loop_poll(rdram, ctx);
    }
}

KRAVEL_FUNC(alSynAllocFX) {
    const std::uint32_t s = arg(ctx, 0);
    const std::uint32_t b = arg(ctx, 1);
    const std::uint32_t c = arg(ctx, 2);
    const std::uint32_t heap = arg(ctx, 3);
    Frame frame(ctx, 0x20);
    // Each auxiliary bus entry is 76 bytes: a 0x20-byte bus followed by its 0x2C-byte effect.
    // Stepping back 0x20 from the effect therefore gives the bus it pulls from.
    const std::uint32_t x = mem_w(rdram, s + synth::aux_bus) + 76 * b + 0x20;
    call(rdram, ctx, alFxNew, x, c, heap);
    mem_w(rdram, x + filter::source) = x - 0x20;
    const std::uint32_t main = mem_w(rdram, s + synth::main_bus);
    const std::uint32_t count = mem_w(rdram, main + bus::count);
    // Appends straight to the main bus without comparing with bus::max, so the array needs a free
    // entry.
    mem_w(rdram, mem_w(rdram, main + bus::sources) + 4 * count) = x;
    mem_w(rdram, main + bus::count) = count + 1;
    ret_u(ctx, x);
}

KRAVEL_FUNC(alFxParam) {
    if (arg(ctx, 1) == code::set_source) mem_w(rdram, arg(ctx, 0) + filter::source) = arg(ctx, 2);
    ret(ctx, 0);
}

// Changes one section value while the effect runs. The number encodes section and field, counted
// from 2: number 13 gives q = 11, which is section 1, field 3, the feedforward coefficient. The
// section must exist, as the number is not compared with the section count. The value is passed by
// address.
KRAVEL_FUNC(alFxParamHdl) {
    const std::uint32_t r = arg(ctx, 0);
    const std::int32_t q = arg_s(ctx, 1) - 2;
    const std::uint32_t v = mem_w(rdram, arg(ctx, 2));
    const std::uint32_t d = mem_w(rdram, r + fx::delay) + sec::size * std::uint32_t(div32(q, 8).quot);
    switch (q & 7) {
    // Taps are rounded down to 8 samples, which is 16 bytes, so 325 becomes 320. rsgain keeps its
    // old tap distance until field 6 is sent again.
    case 0: mem_w(rdram, d + sec::input) = v & ~7u; break;
    case 1: mem_w(rdram, d + sec::output) = v & ~7u; break;
    case 2: mem_h(rdram, d + sec::fbcoef) = std::uint16_t(v); break;
    case 3: mem_h(rdram, d + sec::ffcoef) = std::uint16_t(v); break;
    case 4: mem_h(rdram, d + sec::gain) = std::uint16_t(v); break;
    case 5: {
        const float h = float(std::int32_t(v)) / 1000.0f;
        // The configuration is not at hand here, so the output rate comes from the running
        // synthesizer.
        const std::int32_t rate = s32(rdram, synthesizer(rdram) + synth::rate);
        store_float(rdram, d + sec::rsinc, float((2.0 * double(h)) / double(rate)));
        break;
    }
    case 6: {
        const double depth = double(float(std::int32_t(v))) / load_double(rdram, gamedata::depth_k_param);
        store_float(rdram, d + sec::rsgain,
                    float(depth * double(mem_w(rdram, d + sec::output) - mem_w(rdram, d + sec::input))));
        break;
    }
    case 7: {
        const std::uint32_t lp = mem_w(rdram, d + sec::lp);
        // A section created without a cutoff has no filter record, and setting one later has no
        // effect.
        if (lp != 0) {
            mem_h(rdram, lp + lpf::fc) = std::uint16_t(v);
            Frame frame(ctx, 0x20);
            call(rdram, ctx, _initLowPass, lp);
        }
        break;
    }
    default: break;
    }
    ret(ctx, 0);
}

// Writes n samples from DMEM offset b into the circular line at p, as one transfer or as two
// around the end.
KRAVEL_FUNC(_saveBuffer) {
    const std::uint32_t r = arg(ctx, 0);
    std::uint32_t p = arg(ctx, 1);
    const std::uint32_t b = arg(ctx, 2);
    const std::uint32_t n = arg(ctx, 3);
    std::uint32_t cmd = stack_arg(rdram, ctx, 0x10);
    Frame frame(ctx, 0x28);
    const std::uint32_t base = mem_w(rdram, r + fx::base);
    const std::uint32_t line = 2 * mem_w(rdram, r + fx::length);
    const std::uint32_t end = base + line;
    // A tap reaches back at most one line length, so a single addition brings p into the line.
    if (p < base) p += line;
    if (p + 2 * n <= end) {
        cmd = emit(rdram, cmd, setbuff, b << 16 | ((2 * n) & 0xFFFF));
        cmd = emit(rdram, cmd, savebuff, physical(rdram, ctx, p));
    } else {
        // For a line of 2000 bytes, p 1900 bytes in and n 160, f is 50 samples up to the end and
        // the remaining 220 bytes go to the start of the line.
        const std::uint32_t f = (end - p) >> 1;
        cmd = emit(rdram, cmd, setbuff, b << 16 | ((2 * f) & 0xFFFF));
        cmd = emit(rdram, cmd, savebuff, physical(rdram, ctx, p));
        cmd = emit(rdram, cmd, setbuff, (b + 2 * f) << 16 | ((p + 2 * n - end) & 0xFFFE));
        cmd = emit(rdram, cmd, savebuff, physical(rdram, ctx, base));
        // Restores the full byte count, because the mixes that follow rely on it and not on the
        // second piece's size.
        cmd = emit(rdram, cmd, setbuff, (2 * n) & 0xFFFF);
    }
    ret_u(ctx, cmd);
}

// The counterpart of _saveBuffer, from the line to DMEM offset b. A load takes its DMEM offset
// from the low half of the first setbuff word, a save from the high half of the second.
KRAVEL_FUNC(_loadBuffer) {
    const std::uint32_t r = arg(ctx, 0);
    std::uint32_t p = arg(ctx, 1);
    const std::uint32_t b = arg(ctx, 2);
    const std::uint32_t n = arg(ctx, 3);
    std::uint32_t cmd = stack_arg(rdram, ctx, 0x10);
    Frame frame(ctx, 0x28);
    const std::uint32_t base = mem_w(rdram, r + fx::base);
    const std::uint32_t line = 2 * mem_w(rdram, r + fx::length);
    const std::uint32_t end = base + line;
    if (p < base) p += line;
    if (p + 2 * n <= end) {
        cmd = emit(rdram, cmd, setbuff | b, (2 * n) & 0xFFFE);
        cmd = emit(rdram, cmd, loadbuff, physical(rdram, ctx, p));
        // Leaves the DMEM offsets at 0 and the count at n samples for the commands after it.
        cmd = emit(rdram, cmd, setbuff, (2 * n) & 0xFFFE);
    } else {
        const std::uint32_t f = (end - p) >> 1;
        cmd = emit(rdram, cmd, setbuff | b, (2 * f) & 0xFFFF);
        cmd = emit(rdram, cmd, loadbuff, physical(rdram, ctx, p));
        cmd = emit(rdram, cmd, setbuff | ((b + 2 * f) & 0xFFFF), (((p + 2 * n - end) >> 1) * 2) & 0xFFFF);
        cmd = emit(rdram, cmd, loadbuff, physical(rdram, ctx, base));
        cmd = emit(rdram, cmd, setbuff, (2 * n) & 0xFFFF);
    }
    ret_u(ctx, cmd);
}

KRAVEL_FUNC(_filterBuffer) {
    const std::uint32_t lp = arg(ctx, 0);
    const std::uint32_t b = arg(ctx, 1) & 0xFFFF;
    const std::uint32_t n = arg(ctx, 2);
    std::uint32_t cmd = arg(ctx, 3);
    Frame frame(ctx, 0x20);
    // Input and output are the same buffer, so the samples are filtered in place.
    cmd = emit(rdram, cmd, setbuff | b, b << 16 | ((2 * n) & 0xFFFF));
    // Loads the 32 bytes of coefficients (0x20), which the filter command after it uses.
    cmd = emit(rdram, cmd, 0x0B000020, physical(rdram, ctx, lp + lpf::table));
    cmd = emit(rdram, cmd, polef | (mem_w(rdram, lp + lpf::first) & 0xFF) << 16 | mem_h(rdram, lp + lpf::gain),
               physical(rdram, ctx, mem_w(rdram, lp + lpf::state)));
    // Cleared once the start flag is in the list, so later frames continue from the saved state.
    mem_w(rdram, lp + lpf::first) = 0;
    ret_u(ctx, cmd);
}

// Advances the section's modulation by n samples and returns the shift in samples, between -rsgain
// and rsgain as a triangle wave.
KRAVEL_FUNC(__fxModFunc) {
    const std::uint32_t d = arg(ctx, 0);
    const std::int32_t n = arg_s(ctx, 1);
    float v = load_float(rdram, d + sec::rsval) + load_float(rdram, d + sec::rsinc) * float(n);
    // Subtracting 4 folds the rise into a fall once the sign is dropped: 2.1 becomes -1.9, whose
    // size is 1.9, just as far below the peak as 2.1 was above it. One subtraction is enough while
    // a step stays below 4.
    if (double(v) > 2.0) v = float(double(v) - 4.0);
    store_float(rdram, d + sec::rsval, v);
    if (v < 0) v = -v;
    ret_f(ctx, load_float(rdram, d + sec::rsgain) * float(double(v) - 1.0));
}

// Loads the section's output tap into b. Without a resampler this is a plain load; with one, the
// tap is read slightly faster or slower than it was written, which moves its delay.
KRAVEL_FUNC(_loadOutputBuffer) {
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t d = arg(ctx, 1);
    const std::uint32_t b = arg(ctx, 2);
    const std::int32_t n = arg_s(ctx, 3);
    std::uint32_t cmd = stack_arg(rdram, ctx, 0x10);
    Frame frame(ctx, 0x30);
    const std::uint32_t input = mem_w(rdram, r + fx::input);
    const std::uint32_t rs = mem_w(rdram, d + sec::rs);
    if (rs == 0) {
        cmd = buffer_call(rdram, ctx, frame, _loadBuffer, r, input - 2 * mem_w(rdram, d + sec::output), b, n, cmd);
        ret_u(ctx, cmd);
        return;
    }
    const std::int32_t len = s32(rdram, d + sec::output) - s32(rdram, d + sec::input);
    set_arg(ctx, 0, d);
    set_arg(ctx, 1, std::uint32_t(n));
    __fxModFunc(rdram, ctx);
    // The result is a float, so it is taken from f0.
    const float m = ctx->f0.fl;
    // The shift is rounded to steps of 1/32768, so the ratio counted here matches the one sent in
    // the command.
    const std::int32_t k = trunc_w(m / float(len) * 32768.0f);
    const float ratio = float(1.0 - double(float(k) / 32768.0f));
    const float t = load_float(rdram, rs + resampler::delta) + float(n) * ratio;
    // Whole samples are consumed and the fraction is kept for the next frame. With n 160, ratio
    // 0.984375 and no fraction left over, t is 157.5: 157 samples are read and 0.5 carries on.
    const std::int32_t c = trunc_w(t);
    store_float(rdram, rs + resampler::delta, t - float(c));
    // rsdelta is the drift collected so far; a negative value places the read position further
    // back.
    const std::uint32_t p = input + 2 * std::uint32_t(s32(rdram, d + sec::rsdelta) - s32(rdram, d + sec::output));
    // Transfers start on 8-byte boundaries, so the load begins up to 3 samples early and the
    // resampler skips them. If p ends in 6, a is 3 and the input starts at 0x286.
    const std::uint32_t a = (p & 7) >> 1;
    // 0x280 is scratch space that ends where the main bus's left mix begins, at 0x440, so c + a
    // must stay within 224 samples.
    cmd = buffer_call(rdram, ctx, frame, _loadBuffer, r, p & ~6u, 0x280, c + std::int32_t(a), cmd);
    cmd = emit(rdram, cmd, setbuff | ((0x280 + 2 * a) & 0xFFFF), b << 16 | ((2 * std::uint32_t(n)) & 0xFFFF));
    cmd = emit(rdram, cmd,
               resample | (mem_w(rdram, rs + resampler::first) & 0xFF) << 16 |
                   (std::uint32_t(trunc_w(ratio * 32768.0f)) & 0xFFFF),
               physical(rdram, ctx, mem_w(rdram, rs + resampler::state)));
    mem_w(rdram, rs + resampler::first) = 0;
    // Reading 157 samples for 160 written leaves the tap 3 samples further behind.
    mem_w(rdram, d + sec::rsdelta) = std::uint32_t(s32(rdram, d + sec::rsdelta) + c - n);
    ret_u(ctx, cmd);
}

// Runs the effect for n samples: mono mix into the line, then the sections, then the sum back to
// the wet buffers.
KRAVEL_FUNC(alFxPull) {
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t o = arg(ctx, 1);
    const std::int32_t n = arg_s(ctx, 2);
    const std::int32_t s = arg_s(ctx, 3);
    std::uint32_t cmd = stack_arg(rdram, ctx, 0x10);
    SavedRegisters saved(ctx);
    Frame frame(ctx, 0x40);
    cmd = pull(rdram, ctx, frame, mem_w(rdram, r + filter::source), o, n, s, cmd);
    const std::uint32_t bytes = (2 * std::uint32_t(n)) & 0xFFFF;
    cmd = emit(rdram, cmd, setbuff, bytes);
    // Gains are signed fractions of 32768. 0xDA83 is -0.293, so adding it to the left buffer
    // itself leaves 0.707 of it; 0x5A82 then adds 0.707 of the right. The result is a mono mix at
    // 0x6C0.
    cmd = emit(rdram, cmd, mixer | 0xDA83, 0x06C006C0);
    cmd = emit(rdram, cmd, mixer | 0x5A82, 0x080006C0);
    // Stored before the sections run, so a section with input delay 0 already reads this frame's
    // samples.
    cmd = buffer_call(rdram, ctx, frame, _saveBuffer, r, mem_w(rdram, r + fx::input), 0x6C0, n, cmd);
    // The right wet buffer is in the mono mix now and is reused to collect the sections' outputs.
    cmd = emit(rdram, cmd, clear | 0x800, 2 * std::uint32_t(n));
    std::uint32_t buff1 = 0x000, buff2 = 0x140, prev = 0;
    const std::uint8_t sections = mem_b(rdram, r + fx::section_count);
    for (std::uint32_t i = 0; i < sections; i++) {
        const std::uint32_t d = mem_w(rdram, r + fx::delay) + sec::size * i;
        const std::uint32_t input = mem_w(rdram, r + fx::input);
        const std::uint32_t in = input - 2 * mem_w(rdram, d + sec::input);
        const std::uint32_t out = input - 2 * mem_w(rdram, d + sec::output);
        if (in == prev) {
            std::swap(buff1, buff2);
        } else {
            cmd = buffer_call(rdram, ctx, frame, _loadBuffer, r, in, buff1, n, cmd);
        }
        cmd = buffer_call(rdram, ctx, frame, _loadOutputBuffer, r, d, buff2, n, cmd);
        const std::uint32_t rs = mem_w(rdram, d + sec::rs), lp = mem_w(rdram, d + sec::lp);
        if (s16(rdram, d + sec::ffcoef) != 0) {
            // Feedforward: adds a share of the input tap to the output tap.
            cmd = emit(rdram, cmd, mixer | mem_h(rdram, d + sec::ffcoef), buff1 << 16 | buff2);
            if (rs == 0 && lp == 0) cmd = buffer_call(rdram, ctx, frame, _saveBuffer, r, out, buff2, n, cmd);
        }
        if (s16(rdram, d + sec::fbcoef) != 0) {
            // Feedback uses the output after feedforward but before the low-pass filter, and goes
            // back into the line at the input tap, where later sections and frames can read it.
            cmd = emit(rdram, cmd, mixer | mem_h(rdram, d + sec::fbcoef), buff2 << 16 | buff1);
            cmd = buffer_call(rdram, ctx, frame, _saveBuffer, r, in, buff1, n, cmd);
        }
        if (lp != 0) {
            set_arg(ctx, 0, lp);
            set_arg(ctx, 1, buff2);
            set_arg(ctx, 2, std::uint32_t(n));
            set_arg(ctx, 3, cmd);
            _filterBuffer(rdram, ctx);
            cmd = std::uint32_t(v0(ctx));
        }
        // Only a section without a resampler writes its output back; otherwise buff2 holds
        // resampled samples from a drifting position.
        if (rs == 0) cmd = buffer_call(rdram, ctx, frame, _saveBuffer, r, out, buff2, n, cmd);
        // Each section adds its own share to the sum; a gain of 0 leaves it out, though it may
        // still have changed the line.
        if (s16(rdram, d + sec::gain) != 0) cmd = emit(rdram, cmd, mixer | mem_h(rdram, d + sec::gain), buff2 << 16 | 0x800);
        prev = input + 2 * mem_w(rdram, d + sec::output);
    }
    std::uint32_t input = mem_w(rdram, r + fx::input) + 2 * std::uint32_t(n);
    const std::uint32_t line = 2 * mem_w(rdram, r + fx::length);
    // A position exactly at the end is kept as it is; _saveBuffer then puts 0 samples in its first
    // piece and all of them at the start of the line.
    if (input > mem_w(rdram, r + fx::base) + line) input -= line;
    mem_w(rdram, r + fx::input) = input;
    // Copies the sum from 0x800 to 0x6C0, so the main bus adds the same signal to left and right.
    cmd = emit(rdram, cmd, dmemmove | 0x800, 0x06C00000 | bytes);
    ret_u(ctx, cmd);
}
