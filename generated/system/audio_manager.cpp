// The audio manager: the audio heap, the two instrument bank files, the synthesizer at 22050 Hz,
// the cache of 40 sample buffers that the synthesizer reads ROM samples through, and the audio
// thread that builds one audio frame per retrace and hands the finished one to the audio
// interface.
//
// Guards the original lacks: at most 20 sample copies start in one frame (the I/O records and
// the completion queue hold 20; later misses are refused like a miss with no free buffer), the
// heap allocator never hands out the 8 bytes past its buffer (where its own record lies), and the pre-NMI
// wait for the sound states ends after a scan that changes nothing (only this thread's frames
// change them).
#include "system/sound.h"
#include "system/system.h"

#include "common/os_routines.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace os = kravel::os_routine;
namespace a = kravel::system::sound::addr;
namespace rom = kravel::system::sound::rom;
namespace fn = kravel::system::sound::fn;
namespace music = kravel::system::sound::music;
namespace sfx = kravel::system::sound::sfx;

namespace {

constexpr std::uint32_t thread_entry = 0x80001A54;
constexpr std::uint32_t dma_setup_hook = 0x80002028;
constexpr std::uint32_t dma_callback = 0x80001E90;
constexpr std::uint32_t boot_code = 0x8007BE00, boot_code_size = 0xD0;
constexpr std::uint32_t microcode = 0x8007E730;
constexpr std::uint32_t microcode_data = 0x800C7A10, microcode_data_size = 0x800;

constexpr std::uint32_t buffer_count = 40;
constexpr std::uint32_t buffer_bytes = 0x800;
constexpr std::uint32_t max_copies = 20;
constexpr std::uint32_t output_record_bytes = 128;

// SampleDmaBuffer.
namespace buf {
constexpr std::uint32_t size = 20, next = 0x00, prev = 0x04, start = 0x08, last_used = 0x0C, data = 0x10;
}
// dma_state.
namespace ds {
constexpr std::uint32_t initialised = 0x00, first_used = 0x04, first_free = 0x08;
}
// AudioOutput.
namespace out {
constexpr std::uint32_t buffer = 0x00, samples = 0x04, task = 0x08, msg_type = 0x60, self = 0x64;
}
// The OSTask inside a SchedTask.
namespace ostask {
constexpr std::uint32_t at = 0x10, type = 0x00, flags = 0x04, boot = 0x08, boot_size = 0x0C, ucode = 0x10,
                        ucode_data = 0x18, ucode_data_size = 0x1C, data_ptr = 0x30, data_size = 0x34,
                        yield_ptr = 0x38, yield_size = 0x3C;
}

enum : std::int16_t { msg_retrace = 1, msg_task_done = 2, msg_prenmi = 4, msg_quit = 10 };

std::uint32_t heap_alloc(std::uint8_t* rdram, kravel_context* ctx, const Frame& frame, std::uint32_t size) {
    frame.set_stack_arg(rdram, 0x10, size);
    return std::uint32_t(call_at(rdram, ctx, fn::alHeapDBAlloc, 0, 0, a::audio_heap, 1));
}

std::uint32_t physical(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t address) {
    return std::uint32_t(call_at(rdram, ctx, os::osVirtualToPhysical, address));
}

void post(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t queue, std::uint32_t event) {
    call_at(rdram, ctx, fn::alEvtqPostEvent, queue, event, 0);
}

// The sound state the sound player's target names, or 0 when the target is none of its seven.
std::uint32_t target_state(std::uint8_t* rdram, std::uint32_t sndp) {
    const std::uint32_t target = mem_w(rdram, sndp + 0x3C);
    return target < 7 ? mem_w(rdram, sndp + 0x40) + 48 * target : 0;
}

} // namespace

KRAVEL_FUNC(func_80000450) {
    Frame frame(ctx, 0x30);
    mem_w(rdram, a::audio_heap + 0x0) = a::heap_base;
    mem_w(rdram, a::audio_heap + 0x4) = a::heap_base;
    // The base is 8 bytes above the buffer and the length stays whole: the allocator keeps off
    // the 8 bytes past the buffer, where this record lies.
    mem_w(rdram, a::audio_heap + 0x8) = a::heap_length;
    mem_w(rdram, a::audio_heap + 0xC) = 0;
    const struct {
        std::uint32_t offset, size, samples, slot;
    } banks[] = {{rom::bank_file_1, rom::bank_file_1_size, rom::bank_data_1, a::bank_file_1},
                 {rom::bank_file_2, rom::bank_file_2_size, rom::bank_data_2, a::bank_file_2}};
    for (const auto& b : banks) {
        const std::uint32_t file = heap_alloc(rdram, ctx, frame, b.size);
        mem_w(rdram, b.slot) = file;
        call(rdram, ctx, dma_read_rom, b.offset, file, b.size);
        call_at(rdram, ctx, fn::alBnkfNew, file, b.samples);
    }
    mem_w(rdram, a::synth_config + 0x00) = 30;
    mem_w(rdram, a::synth_config + 0x04) = 30;
    mem_w(rdram, a::synth_config + 0x08) = 256;
    mem_w(rdram, a::synth_config + 0x14) = a::audio_heap;
    mem_b(rdram, a::synth_config + 0x1C) = 0;
    mem_b(rdram, a::output_mode) = 0;
    const std::uint32_t p = frame.local(0);
    mem_w(rdram, p + 0) = 22050;
    mem_w(rdram, p + 4) = 1;
    mem_w(rdram, p + 8) = 4096;
    call(rdram, ctx, func_80001760, a::synth_config, 12, p);
}

KRAVEL_FUNC(func_80001760) {
    const std::uint32_t c = arg(ctx, 0), priority = arg(ctx, 1), p = arg(ctx, 2);
    Frame frame(ctx, 0x30);
    mem_w(rdram, c + 0x10) = dma_setup_hook;
    const std::int32_t rate = call_at(rdram, ctx, os::osAiSetFrequency, mem_w(rdram, p));
    mem_w(rdram, c + 0x18) = std::uint32_t(rate);

    const float f = float(rate * std::int32_t(mem_w(rdram, p + 4))) / 60.0f;
    std::int32_t size = kravel::trunc_w(double(f));
    if (float(size) != f) size += 1;
    if (size % 16 != 0) size = (size / 16) * 16 + 16;
    mem_w(rdram, a::frame_size) = std::uint32_t(size);
    mem_w(rdram, a::frame_min) = std::uint32_t(size - 16);
    mem_w(rdram, a::frame_max) = std::uint32_t(size + 96);

    call_at(rdram, ctx, fn::alInit, a::audio_globals, c);

    mem_w(rdram, a::dma_buffers + buf::next) = 0;
    mem_w(rdram, a::dma_buffers + buf::prev) = 0;
    for (std::uint32_t i = 0; i + 1 < buffer_count; i++) {
        const std::uint32_t b = a::dma_buffers + buf::size * i;
        call_at(rdram, ctx, fn::alLink, b + buf::size, b);
        mem_w(rdram, b + buf::data) = heap_alloc(rdram, ctx, frame, buffer_bytes);
        loop_poll(rdram, ctx);
    }
    mem_w(rdram, a::dma_buffers + buf::size * (buffer_count - 1) + buf::data) = heap_alloc(rdram, ctx, frame, buffer_bytes);

    const std::uint32_t commands = mem_w(rdram, p + 8);
    for (std::uint32_t i = 0; i < 2; i++) {
        mem_w(rdram, a::cmd_lists + 4 * i) = heap_alloc(rdram, ctx, frame, commands * 8);
        loop_poll(rdram, ctx);
    }
    mem_w(rdram, a::max_commands) = commands;

    for (std::uint32_t i = 0; i < 3; i++) {
        const std::uint32_t o = heap_alloc(rdram, ctx, frame, output_record_bytes);
        mem_w(rdram, a::outputs + 4 * i) = o;
        mem_h(rdram, o + out::msg_type) = std::uint16_t(msg_task_done);
        mem_w(rdram, o + out::self) = o;
        mem_w(rdram, o + out::buffer) = heap_alloc(rdram, ctx, frame, mem_w(rdram, a::frame_max) * 4);
        loop_poll(rdram, ctx);
    }

    call_at(rdram, ctx, os::osCreateMesgQueue, a::spare_queue, a::spare_messages, 10);
    call_at(rdram, ctx, os::osCreateMesgQueue, a::audio_queue, a::audio_messages, 10);
    call_at(rdram, ctx, os::osCreateMesgQueue, a::dma_queue, a::dma_messages, 20);
    frame.set_stack_arg(rdram, 0x10, a::audio_stack_top);
    frame.set_stack_arg(rdram, 0x14, priority);
    call_at(rdram, ctx, os::osCreateThread, a::audio_thread, 3, thread_entry, 0);
    call_at(rdram, ctx, os::osStartThread, a::audio_thread);
}

KRAVEL_FUNC(func_80001A54) {
    Frame frame(ctx, 0x48);
    const std::uint32_t client = frame.local(0x00);   // 8 bytes
    const std::uint32_t received = frame.local(0x08);
    const std::uint32_t event = frame.local(0x10);    // 16 bytes
    call(rdram, ctx, osScAddClient, kravel::system::addr::sched, client, a::audio_queue);
    std::uint32_t last = 0;
    bool stopped = false, quit = false;
    for (;;) {
        call_at(rdram, ctx, os::osRecvMesg, a::audio_queue, received, os::block);
        const std::uint32_t m = mem_w(rdram, received);
        switch (std::int16_t(mem_h(rdram, m))) {
        case msg_retrace:
            if (!stopped) {
                const std::uint32_t index = mem_w(rdram, a::frame_counter) % 3;
                call(rdram, ctx, func_80001CA0, mem_w(rdram, a::outputs + 4 * index), last);
            }
            mem_w(rdram, a::retrace_count) += 1;
            break;
        case msg_task_done:
            call(rdram, ctx, func_80001E50, mem_w(rdram, m + 4));
            last = mem_w(rdram, m + 4);
            break;
        case msg_prenmi: {
            stopped = true;
            const std::uint32_t player = mem_w(rdram, a::music_channel + music::player);
            mem_h(rdram, event) = 17;
            post(rdram, ctx, player + 0x48, event);
            call_at(rdram, ctx, fn::alSynRemovePlayer, mem_w(rdram, player + 0x14), player);
            for (std::uint32_t c = 0; c < 7; c++) {
                const std::uint32_t sndp = mem_w(rdram, sfx::channel(c) + sfx::sndp);
                if (target_state(rdram, sndp) == 0) continue;
                mem_h(rdram, event) = 1;
                mem_w(rdram, event + 4) = target_state(rdram, sndp);
                post(rdram, ctx, sndp + 0x14, event);
            }
            std::uint32_t seen = 0, before = 0;
            do {
                before = seen;
                for (std::uint32_t c = 0; c < 7; c++) {
                    const std::uint32_t sndp = mem_w(rdram, sfx::channel(c) + sfx::sndp);
                    const std::uint32_t state = target_state(rdram, sndp);
                    if (state == 0 || mem_w(rdram, state + 0x28) == 0) seen |= 1u << c;
                }
                loop_poll(rdram, ctx);
            } while (seen != 0x7F && seen != before);
            for (std::uint32_t c = 0; c < 7; c++) {
                call_at(rdram, ctx, fn::alSynRemovePlayer, mem_w(rdram, a::globals_ptr),
                        mem_w(rdram, sfx::channel(c) + sfx::sndp));
            }
            break;
        }
        case msg_quit: quit = true; break;
        default: break;
        }
        if (quit) {
            call_at(rdram, ctx, fn::alClose, a::audio_globals);
            call(rdram, ctx, osScRemoveClient, kravel::system::addr::sched, client);
            return;
        }
        loop_poll(rdram, ctx);
    }
}

KRAVEL_FUNC(func_80001CA0) {
    const std::uint32_t o = arg(ctx, 0), last = arg(ctx, 1);
    Frame frame(ctx, 0x28);
    const std::uint32_t count = frame.local(0);
    call(rdram, ctx, func_80002060);
    const std::uint32_t phys = physical(rdram, ctx, mem_w(rdram, o + out::buffer));
    if (last != 0) {
        call_at(rdram, ctx, os::osAiSetNextBuffer, mem_w(rdram, last + out::buffer),
                std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, last + out::samples))) * 4));
    }
    const std::uint32_t left = mem_w(rdram, a::ai_length) >> 2;
    std::uint32_t samples = (mem_w(rdram, a::frame_size) - left + 96) & 0xFFF0;
    if (samples < mem_w(rdram, a::frame_min)) samples = mem_w(rdram, a::frame_min);
    mem_h(rdram, o + out::samples) = std::uint16_t(samples);
    const std::uint32_t list = mem_w(rdram, a::cmd_lists + 4 * mem_w(rdram, a::cmd_index));
    const std::uint32_t end = std::uint32_t(
        call_at(rdram, ctx, fn::alAudioFrame, list, count, phys, std::uint32_t(std::int32_t(std::int16_t(samples)))));
    if (mem_w(rdram, count) == 0) {
        ret(ctx, 0);
        return;
    }
    const std::uint32_t t = o + out::task;
    const std::uint32_t k = t + ostask::at;
    namespace task = kravel::system::addr::task;
    mem_w(rdram, t + task::next) = 0;
    mem_w(rdram, t + task::flags) = 2;
    mem_w(rdram, t + task::msg_queue) = a::audio_queue;
    mem_w(rdram, t + task::msg) = o + out::msg_type;
    mem_w(rdram, k + ostask::type) = 2;
    mem_w(rdram, k + ostask::flags) = 2;
    mem_w(rdram, k + ostask::boot) = boot_code;
    mem_w(rdram, k + ostask::boot_size) = boot_code_size;
    mem_w(rdram, k + ostask::ucode) = microcode;
    mem_w(rdram, k + ostask::ucode_data) = microcode_data;
    mem_w(rdram, k + ostask::ucode_data_size) = microcode_data_size;
    mem_w(rdram, k + ostask::data_ptr) = list;
    mem_w(rdram, k + ostask::data_size) = (end - list) & ~7u;
    mem_w(rdram, k + ostask::yield_ptr) = 0;
    mem_w(rdram, k + ostask::yield_size) = 0;
    call_at(rdram, ctx, os::osSendMesg, mem_w(rdram, kravel::system::addr::sched_cmd_queue), t, os::block);
    mem_w(rdram, a::cmd_index) ^= 1;
    ret(ctx, 1);
}

KRAVEL_FUNC(func_80001E50) {
    (void)ctx;
    if ((mem_w(rdram, a::ai_length) >> 2) == 0 && mem_w(rdram, a::task_done_word) == 0) {
        mem_w(rdram, a::task_done_word) = 0;
    }
}

KRAVEL_FUNC(func_80002028) {
    const std::uint32_t slot = arg(ctx, 0);
    if (mem_b(rdram, a::dma_state + ds::initialised) == 0) {
        mem_w(rdram, a::dma_state + ds::first_used) = 0;
        mem_w(rdram, a::dma_state + ds::first_free) = a::dma_buffers;
        mem_b(rdram, a::dma_state + ds::initialised) = 1;
    }
    mem_w(rdram, slot) = a::dma_state;
    ret_u(ctx, dma_callback);
}

KRAVEL_FUNC(func_80001E90) {
    const std::uint32_t address = arg(ctx, 0);
    const std::int32_t length = arg_s(ctx, 1);
    Frame frame(ctx, 0x30);
    std::uint32_t before = 0;
    for (std::uint32_t b = mem_w(rdram, a::dma_state + ds::first_used); b != 0; b = mem_w(rdram, b + buf::next)) {
        const std::uint32_t start = mem_w(rdram, b + buf::start);
        if (address < start) break;
        before = b;
        if (std::int32_t(address + std::uint32_t(length)) <= std::int32_t(start + buffer_bytes)) {
            mem_w(rdram, b + buf::last_used) = mem_w(rdram, a::frame_counter);
            ret_u(ctx, physical(rdram, ctx, mem_w(rdram, b + buf::data) + (address - start)));
            return;
        }
        loop_poll(rdram, ctx);
    }
    const std::uint32_t b = mem_w(rdram, a::dma_state + ds::first_free);
    if (b == 0 || mem_w(rdram, a::dma_count) >= max_copies) {
        ret_u(ctx, physical(rdram, ctx, mem_w(rdram, a::dma_state + ds::first_used)));
        return;
    }
    mem_w(rdram, a::dma_state + ds::first_free) = mem_w(rdram, b + buf::next);
    call_at(rdram, ctx, fn::alUnlink, b);
    if (before != 0) {
        call_at(rdram, ctx, fn::alLink, b, before);
    } else {
        const std::uint32_t first = mem_w(rdram, a::dma_state + ds::first_used);
        mem_w(rdram, b + buf::next) = first;
        mem_w(rdram, b + buf::prev) = 0;
        if (first != 0) mem_w(rdram, first + buf::prev) = b;
        mem_w(rdram, a::dma_state + ds::first_used) = b;
    }
    const std::uint32_t start = address & ~1u;
    mem_w(rdram, b + buf::start) = start;
    mem_w(rdram, b + buf::last_used) = mem_w(rdram, a::frame_counter);
    const std::uint32_t i = mem_w(rdram, a::dma_count);
    mem_w(rdram, a::dma_count) = i + 1;
    const std::uint32_t data = mem_w(rdram, b + buf::data);
    frame.set_stack_arg(rdram, 0x10, data);
    frame.set_stack_arg(rdram, 0x14, buffer_bytes);
    frame.set_stack_arg(rdram, 0x18, a::dma_queue);
    call_at(rdram, ctx, os::osPiStartDma, a::dma_iomsgs + 24 * i, 1, 0, start);
    ret_u(ctx, physical(rdram, ctx, data) + (address & 1));
}

KRAVEL_FUNC(func_80002060) {
    Frame frame(ctx, 0x28);
    const std::uint32_t received = frame.local(0);
    for (std::uint32_t i = 0; i < mem_w(rdram, a::dma_count); i++) {
        call_at(rdram, ctx, os::osRecvMesg, a::dma_queue, received, os::no_block);
        loop_poll(rdram, ctx);
    }
    for (std::uint32_t b = mem_w(rdram, a::dma_state + ds::first_used); b != 0;) {
        const std::uint32_t next = mem_w(rdram, b + buf::next);
        if (mem_w(rdram, b + buf::last_used) + 5 < mem_w(rdram, a::frame_counter)) {
            if (b == mem_w(rdram, a::dma_state + ds::first_used)) mem_w(rdram, a::dma_state + ds::first_used) = next;
            call_at(rdram, ctx, fn::alUnlink, b);
            const std::uint32_t free = mem_w(rdram, a::dma_state + ds::first_free);
            if (free == 0) {
                mem_w(rdram, a::dma_state + ds::first_free) = b;
                mem_w(rdram, b + buf::next) = 0;
                mem_w(rdram, b + buf::prev) = 0;
            } else {
                call_at(rdram, ctx, fn::alLink, b, free);
            }
        }
        b = next;
        loop_poll(rdram, ctx);
    }
    mem_w(rdram, a::dma_count) = 0;
    mem_w(rdram, a::frame_counter) += 1;
}
