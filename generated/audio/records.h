// The audio library's record layouts, routine addresses and game data, and the few operations
// every part of it repeats (list links, command writes, filter calls, the interrupt mask).
#pragma once

#include <cstdint>

#include "audio/audio.h"

namespace kravel::audio {

using namespace kravel::translated;

// Routines reached through the function lookup.
namespace fn {
constexpr std::uint32_t os_set_int_mask = 0x8006AB10;
constexpr std::uint32_t os_virtual_to_physical = 0x80067EB0;
constexpr std::uint32_t syn_alloc_fx = 0x80071B80;
constexpr std::uint32_t syn_remove_player = 0x80071250;
constexpr std::uint32_t aux_bus_pull = 0x80073850;
constexpr std::uint32_t aux_bus_param = 0x80073820;
constexpr std::uint32_t main_bus_pull = 0x80071C50;
constexpr std::uint32_t main_bus_param = 0x80071C20;
constexpr std::uint32_t save_pull = 0x80073964;
constexpr std::uint32_t save_param = 0x80073930;
constexpr std::uint32_t adpcm_pull = 0x8007241C;
constexpr std::uint32_t raw16_pull = 0x80071F44;
constexpr std::uint32_t load_param = 0x80071D70;
constexpr std::uint32_t resample_pull = 0x800729AC;
constexpr std::uint32_t resample_param = 0x800728C0;
constexpr std::uint32_t envmixer_pull = 0x800732CC;
constexpr std::uint32_t envmixer_param = 0x80072CD4;
} // namespace fn

// Game data the library reads (the ROM image puts it in RDRAM).
namespace data {
constexpr std::uint32_t globals = 0x80092E40;         // address of ALGlobals (its synthesizer first)
constexpr std::uint32_t cents_up = 0x80098950;        // f32: the ratio of one cent upward
constexpr std::uint32_t cents_down = 0x80098954;      // f32: one cent downward
constexpr std::uint32_t usec_per_second_v = 0x800989F0;  // f64, read by __timeToSamples
constexpr std::uint32_t usec_per_second_f = 0x800989F8;  // f64, read by alAudioFrame
constexpr std::uint32_t max_ratio = 0x80098DE8;       // f64
constexpr std::uint32_t max_ratio_value = 0x80098DF0; // f32
constexpr std::uint32_t gain_table = 0x80094A40;      // 128 x s16: pan and mix gains
constexpr std::uint32_t rate_table = 0x80094B40;      // 8 x f64: log2 of mantissas
constexpr std::uint32_t rate_k1 = 0x80098E00;         // f64
constexpr std::uint32_t rate_k2 = 0x80098E08;         // f64
} // namespace data

// Filter header (every filter record).
namespace filter {
constexpr std::uint32_t source = 0x00, handler = 0x04, set_param = 0x08, inp = 0x0C, outp = 0x0E, type = 0x10;
} // namespace filter

// Parameter codes.
namespace code {
constexpr std::uint32_t set_source = 1, add_source = 2, add_update = 3, reset = 4, set_table = 5, set_output = 6,
                        set_pitch = 7, unity_pitch = 8, start = 9;
} // namespace code

namespace bus {
constexpr std::uint32_t count = 0x14, max = 0x18, sources = 0x1C;
}
namespace save {
constexpr std::uint32_t dramout = 0x14, first = 0x18;
}

namespace load {
constexpr std::uint32_t state = 0x14, lstate = 0x18, loop_start = 0x1C, loop_end = 0x20, loop_count = 0x24,
                        table = 0x28, book_size = 0x2C, dma = 0x30, dma_state = 0x34, sample = 0x38,
                        lastsam = 0x3C, first = 0x40, memin = 0x44;
}
namespace wave {
constexpr std::uint32_t base = 0x0, len = 0x4, type = 0x8, flags = 0x9, loop = 0xC, book = 0x10;
constexpr std::uint8_t adpcm = 0, raw16 = 1;
}
namespace loop {
constexpr std::uint32_t start = 0x0, end = 0x4, count = 0x8, state = 0xC;
}

namespace resampler {
constexpr std::uint32_t state = 0x14, ratio = 0x18, upitch = 0x1C, delta = 0x20, first = 0x24, motion = 0x30;
}

namespace envmixer {
constexpr std::uint32_t state = 0x14, pan = 0x18, volume = 0x1A, cvol_l = 0x1C, cvol_r = 0x1E, dryamt = 0x20,
                        wetamt = 0x22, lratl = 0x24, lratm = 0x26, ltgt = 0x28, rratl = 0x2A, rratm = 0x2C,
                        rtgt = 0x2E, delta = 0x30, seg_end = 0x34, first = 0x38, ctrl_list = 0x3C,
                        ctrl_tail = 0x40, unused = 0x44, motion = 0x48;
}

namespace synth {
constexpr std::uint32_t head = 0x00, free_list = 0x04, alloc_list = 0x0C, lame_list = 0x14,
                        param_samples = 0x1C, cur_samples = 0x20, dma_setup = 0x24, heap = 0x28,
                        param_list = 0x2C, main_bus = 0x30, aux_bus = 0x34, output = 0x38, voice_count = 0x3C,
                        aux_count = 0x40, rate = 0x44, max_out = 0x48;
}
namespace config {
constexpr std::uint32_t voices = 0x04, updates = 0x08, dma_setup = 0x10, heap = 0x14, rate = 0x18, fx_type = 0x1C;
}
namespace player {
constexpr std::uint32_t next = 0x00, handler = 0x08, samples_left = 0x10;
}

namespace pvoice {
constexpr std::uint32_t size = 220, vvoice = 0x08, knob = 0x0C, loader = 0x10, resampler = 0x58, envmixer = 0x8C,
                        offset = 0xD8;
}
namespace voice {
constexpr std::uint32_t pvoice = 0x08, table = 0x0C, state = 0x14, priority = 0x16, fx_bus = 0x18, unity = 0x1A;
}
namespace param {
constexpr std::uint32_t size = 28, next = 0x00, delta = 0x04, type = 0x08, unity = 0x0A, data = 0x0C,
                        moredata = 0x10, volume = 0x10, pan = 0x12, fx_mix = 0x13, samples = 0x14, table = 0x18;
}
namespace update {
constexpr std::int16_t free_voice = 0, pitch = 7, volume = 11, pan = 12, start = 13, start_table = 14, stop = 15,
                       fx_mix = 16;
}

// List nodes: next at 0, prev at 4.
inline void list_link(std::uint8_t* rdram, std::uint32_t node, std::uint32_t after) {
    const std::uint32_t next = mem_w(rdram, after);
    mem_w(rdram, node) = next;
    mem_w(rdram, node + 4) = after;
    if (next != 0) mem_w(rdram, next + 4) = node;
    mem_w(rdram, after) = node;
}
inline void list_unlink(std::uint8_t* rdram, std::uint32_t node) {
    const std::uint32_t next = mem_w(rdram, node);
    const std::uint32_t prev = mem_w(rdram, node + 4);
    if (next != 0) mem_w(rdram, next + 4) = prev;
    if (prev != 0) mem_w(rdram, prev) = next;
}

// Appends one command {w0, w1} at `cmd`; the address after it.
inline std::uint32_t emit(std::uint8_t* rdram, std::uint32_t cmd, std::uint32_t w0, std::uint32_t w1) {
    mem_w(rdram, cmd) = w0;
    mem_w(rdram, cmd + 4) = w1;
    return cmd + 8;
}

inline std::uint32_t synthesizer(std::uint8_t* rdram) { return mem_w(rdram, data::globals); }
inline std::int16_t gain(std::uint8_t* rdram, std::int32_t index) {
    return std::int16_t(mem_h(rdram, data::gain_table + 2 * std::uint32_t(index)));
}

// A filter's pull routine through the lookup, from a frame whose outgoing argument area holds
// the command pointer at sp+0x10; v0 = the command pointer after the filter's commands.
inline std::uint32_t pull(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame, std::uint32_t f,
                          std::uint32_t outp, std::int32_t n, std::int32_t t, std::uint32_t cmd) {
    frame.set_stack_arg(rdram, 0x10, cmd);
    return std::uint32_t(call_at(rdram, ctx, mem_w(rdram, f + filter::handler), f, outp, std::uint32_t(n),
                                 std::uint32_t(t)));
}
// A filter's parameter routine through the lookup.
inline void set_param(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t f, std::uint32_t code,
                      std::uint32_t value) {
    call_at(rdram, ctx, mem_w(rdram, f + filter::set_param), f, code, value);
}

// The interrupt mask around a list change (a no-op here): the value to hand back at the end.
inline std::uint32_t mask_interrupts(std::uint8_t* rdram, kravel_context* ctx) {
    return std::uint32_t(call_at(rdram, ctx, fn::os_set_int_mask, 1));
}
inline void restore_interrupts(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t mask) {
    call_at(rdram, ctx, fn::os_set_int_mask, mask);
}

inline std::uint32_t physical(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t address) {
    return std::uint32_t(call_at(rdram, ctx, fn::os_virtual_to_physical, address));
}

// alHeapDBAlloc(0, 0, heap, count, size) from `frame`.
inline std::uint32_t heap_alloc(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame, std::uint32_t heap,
                                std::uint32_t count, std::uint32_t size) {
    frame.set_stack_arg(rdram, 0x10, size);
    return std::uint32_t(call(rdram, ctx, alHeapDBAlloc, 0, 0, heap, count));
}

} // namespace kravel::audio
