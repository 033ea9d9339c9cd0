// The auxiliary and main buses that sum the voices, and the save filter at the root of the
// filter tree, which interleaves the main bus into the frame's output buffer.
#include "audio/records.h"

using namespace kravel;
using namespace kravel::audio;

namespace {

// Builds the root end of the filter tree and writes its part of the command list. alSavePull pulls
// its source, normally the main bus, which pulls its own sources in turn; each pull takes the
// command pointer, appends commands and returns the new end. Auxiliary buses gather into the wet
// buffers, and the main bus adds those to the dry ones. The commands run later, so their order in
// the list is what counts.
constexpr std::uint32_t clear = 0x02000000, setbuff = 0x08000000, mixer = 0x0C000000, interleave = 0x0D000000,
                        savebuff = 0x06000000;
// The buffers lie 0x140 bytes apart, room for 160 samples of 16 bits; a larger n would run one
// into the next.
constexpr std::uint32_t dry_left = 0x440, dry_right = 0x580, wet_left = 0x6C0, wet_right = 0x800;

void header(std::uint8_t* rdram, std::uint32_t f, std::uint32_t handler, std::uint32_t set_param,
            std::uint32_t type) {
    mem_w(rdram, f + filter::source) = 0;
    mem_w(rdram, f + filter::handler) = handler;
    mem_w(rdram, f + filter::set_param) = set_param;
    mem_h(rdram, f + filter::inp) = 0;
    mem_h(rdram, f + filter::outp) = 0;
    mem_w(rdram, f + filter::type) = type;
}

void bus_new(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t handler, std::uint32_t set_param,
             std::uint32_t type) {
    const std::uint32_t b = arg(ctx, 0);
    header(rdram, b, handler, set_param, type);
    mem_w(rdram, b + bus::count) = 0;
    mem_w(rdram, b + bus::max) = arg(ctx, 2);
    mem_w(rdram, b + bus::sources) = arg(ctx, 1);
}

} // namespace

KRAVEL_FUNC(alAuxBusNew) { bus_new(rdram, ctx, fn::aux_bus_pull, fn::aux_bus_param, 6); }

KRAVEL_FUNC(alMainBusNew) { bus_new(rdram, ctx, fn::main_bus_pull, fn::main_bus_param, 7); }

// Adding a source to a full input array does nothing.
KRAVEL_FUNC(alMainBusParam) {
    const std::uint32_t b = arg(ctx, 0);
    if (arg(ctx, 1) == code::add_source) {
        const std::int32_t count = std::int32_t(mem_w(rdram, b + bus::count));
        // The signed test also turns away a negative count, which would index before the array.
        if (count >= 0 && count < std::int32_t(mem_w(rdram, b + bus::max))) {
            mem_w(rdram, mem_w(rdram, b + bus::sources) + 4 * std::uint32_t(count)) = arg(ctx, 2);
            mem_w(rdram, b + bus::count) = std::uint32_t(count + 1);
        }
    }
    ret(ctx, 0);
}

KRAVEL_FUNC(alAuxBusPull) {
    const std::uint32_t b = arg(ctx, 0);
    const std::uint32_t outp = arg(ctx, 1);
    const std::int32_t n = arg_s(ctx, 2);
    const std::int32_t t = arg_s(ctx, 3);
    std::uint32_t cmd = stack_arg(rdram, ctx, 0x10);
    Frame frame(ctx, 0x28);
    // The wet buffers are cleared before the first pull because sources add to what is already
    // there.
    cmd = emit(rdram, cmd, clear | wet_left, std::uint32_t(2 * n));
    cmd = emit(rdram, cmd, clear | wet_right, std::uint32_t(2 * n));
    const std::int32_t count = std::int32_t(mem_w(rdram, b + bus::count));
    for (std::int32_t i = 0; i < count; i++) {
        const std::uint32_t source = mem_w(rdram, mem_w(rdram, b + bus::sources) + 4 * std::uint32_t(i));
        cmd = pull(rdram, ctx, frame, source, outp, n, t, cmd);
        if (i + 1 < count) loop_poll(rdram, ctx);
    }
    ret_u(ctx, cmd);
}

KRAVEL_FUNC(alMainBusPull) {
    const std::uint32_t b = arg(ctx, 0);
    const std::uint32_t outp = arg(ctx, 1);
    const std::int32_t n = arg_s(ctx, 2);
    const std::int32_t t = arg_s(ctx, 3);
    std::uint32_t cmd = stack_arg(rdram, ctx, 0x10);
    Frame frame(ctx, 0x28);
    // The dry buffers are cleared once for the frame, ahead of all sources, since they collect the
    // whole mix.
    cmd = emit(rdram, cmd, clear | dry_left, std::uint32_t(2 * n));
    cmd = emit(rdram, cmd, clear | dry_right, std::uint32_t(2 * n));
    const std::int32_t count = std::int32_t(mem_w(rdram, b + bus::count));
    for (std::int32_t i = 0; i < count; i++) {
        const std::uint32_t source = mem_w(rdram, mem_w(rdram, b + bus::sources) + 4 * std::uint32_t(i));
        cmd = pull(rdram, ctx, frame, source, outp, n, t, cmd);
        // The pulled source may have left another byte count set, so it is set again for the two
        // mixes. They must come before the next source is pulled, because an auxiliary bus starts
        // by clearing the wet buffers.
        cmd = emit(rdram, cmd, setbuff, std::uint32_t(2 * n));
        cmd = emit(rdram, cmd, mixer | 0x7FFF, wet_left << 16 | dry_left);
        cmd = emit(rdram, cmd, mixer | 0x7FFF, wet_right << 16 | dry_right);
        if (i + 1 < count) loop_poll(rdram, ctx);
    }
    ret_u(ctx, cmd);
}

KRAVEL_FUNC(alSaveNew) {
    const std::uint32_t f = arg(ctx, 0);
    header(rdram, f, fn::save_pull, fn::save_param, 3);
    mem_w(rdram, f + save::dramout) = 0;
    mem_w(rdram, f + save::first) = 1;
}

KRAVEL_FUNC(alSaveParam) {
    const std::uint32_t f = arg(ctx, 0);
    switch (arg(ctx, 1)) {
    // The source is linked once, while the output address has to be set again whenever the frame's
    // buffer changes; other codes are ignored.
    case code::set_source: mem_w(rdram, f + filter::source) = arg(ctx, 2); break;
    case code::set_output: mem_w(rdram, f + save::dramout) = arg(ctx, 2); break;
    default: break;
    }
    ret(ctx, 0);
}

KRAVEL_FUNC(alSavePull) {
    const std::uint32_t f = arg(ctx, 0);
    const std::uint32_t outp = arg(ctx, 1);
    const std::int32_t n = arg_s(ctx, 2);
    const std::int32_t t = arg_s(ctx, 3);
    std::uint32_t cmd = stack_arg(rdram, ctx, 0x10);
    Frame frame(ctx, 0x28);
    cmd = pull(rdram, ctx, frame, mem_w(rdram, f + filter::source), outp, n, t, cmd);
    cmd = emit(rdram, cmd, setbuff, std::uint32_t(2 * n) & 0xFFFF);
    // Interleave takes the per-channel byte count and writes left and right samples in turn from
    // DMEM offset 0.
    cmd = emit(rdram, cmd, interleave, dry_left << 16 | dry_right);
    // Two channels double the size: 160 samples are 320 bytes per channel and 640 bytes to save.
    cmd = emit(rdram, cmd, setbuff, (std::uint32_t(n) & 0x3FFF) * 4);
    cmd = emit(rdram, cmd, savebuff, mem_w(rdram, f + save::dramout));
    ret_u(ctx, cmd);
}
