// Entry and boot, the idle and main threads, the system initialisation, the main loop and the
// blocking cartridge copy.
#include "system/system.h"

#include "common/os_routines.h"
#include "osemu/threads.h"

using namespace kravel::translated;
using kravel::load_d;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace os = kravel::os_routine;
namespace addr = kravel::system::addr;
namespace neighbour = kravel::system::neighbour;

namespace {

constexpr std::uint32_t boot_entry = 0x800653F0;
constexpr std::uint32_t idle_entry = 0x80065454;
constexpr std::uint32_t main_entry = 0x800657B0;
constexpr std::uint32_t phase_modulus_break = 0x800659B4;   // the modulus's zero-divisor check

constexpr std::uint32_t max_boot_words = 32;

// Messages on the main queue: records whose first halfword is the type.
enum : std::int16_t { msg_retrace = 1, msg_task_done = 2, msg_prenmi = 4, msg_controllers = 5 };

// The boot option each letter of an argument sets, indexed by letter - 'd'.
std::uint32_t option_word(std::uint32_t index) {
    switch (index) {
    case 'd' - 'd': return addr::option_d;
    case 'g' - 'd': return addr::option_g;
    case 'l' - 'd': return addr::option_l;
    case 'n' - 'd': return addr::option_n;
    case 's' - 'd': return addr::option_s;
    case 'v' - 'd': return addr::option_v;
    default: return 0;
    }
}

} // namespace

KRAVEL_FUNC(func_80000400) {
    // Two zero words per step while 0xE81A0 bytes are counted down by 8 (no poll).
    std::uint32_t at = addr::bss_start;
    for (std::uint32_t left = addr::bss_size; left != 0; left -= 8, at += 8) {
        mem_w(rdram, at) = 0;
        mem_w(rdram, at + 4) = 0;
    }
    ctx->r29 = kravel::sext32(addr::boot_stack_top);
    ctx->r10 = kravel::sext32(boot_entry);   // the jump goes through t2
    jump_to(rdram, ctx, boot_entry);
}

KRAVEL_FUNC(func_800653F0) {
    const std::uint32_t argument = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    call_at(rdram, ctx, os::osInitialize);
    call(rdram, ctx, func_800654C0, 0);
    frame.set_stack_arg(rdram, 0x10, addr::idle_stack_top);
    frame.set_stack_arg(rdram, 0x14, 10);
    call_at(rdram, ctx, os::osCreateThread, addr::idle_thread, 1, idle_entry, argument);
    call_at(rdram, ctx, os::osStartThread, addr::idle_thread);
}

KRAVEL_FUNC(func_800654C0) {
    std::uint32_t p = arg(ctx, 0);
    if (p == 0 || mem_b(rdram, p) == 0) return;
    // The word list in the frame: slot 0 at +0x0C is never written, slots 1..32 follow.
    Frame frame(ctx, 0x90);
    const auto slot = [&](std::uint32_t n) { return frame.at(0x0C + 4 * n); };
    std::uint32_t argc = 1;
    while (mem_b(rdram, p) != 0) {
        while (mem_b(rdram, p) == ' ') {
            mem_b(rdram, p) = 0;
            p++;
        }
        if (mem_b(rdram, p) != 0 && argc <= max_boot_words) {
            mem_w(rdram, slot(argc)) = p;
            argc++;
        }
        while (mem_b(rdram, p) != 0 && mem_b(rdram, p) != ' ') {
            p++;
            loop_poll(rdram, ctx);
        }
    }
    for (std::uint32_t word = 1; argc >= 2 && mem_b(rdram, mem_w(rdram, slot(word))) == '-'; word++, argc--) {
        const std::uint32_t index = std::uint32_t(mem_b(rdram, mem_w(rdram, slot(word)) + 1)) - 'd';
        if (index < 19) {
            if (const std::uint32_t option = option_word(index)) mem_w(rdram, option) = 1;
        }
    }
}

KRAVEL_FUNC(func_80065454) {
    Frame frame(ctx, 0x18);
    call(rdram, ctx, func_80065740, 10);
    if (mem_w(rdram, addr::option_d) == 0) call(rdram, ctx, func_8006578C);
    call_at(rdram, ctx, os::osSetThreadPri, 0, 0);
    osemu::idle_loop(rdram);
}

KRAVEL_FUNC(func_80065740) {
    const std::uint32_t priority = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    frame.set_stack_arg(rdram, 0x10, addr::main_stack_top);
    frame.set_stack_arg(rdram, 0x14, priority);
    call_at(rdram, ctx, os::osCreateThread, addr::main_thread, 6, main_entry, 0);
}

KRAVEL_FUNC(func_8006578C) {
    Frame frame(ctx, 0x18);
    call_at(rdram, ctx, os::osStartThread, addr::main_thread);
}

KRAVEL_FUNC(func_800657B0) {
    Frame frame(ctx, 0x18);
    call(rdram, ctx, func_80065884);
    call_at(rdram, ctx, neighbour::game_state_start);
    mem_w(rdram, addr::frame_count) = 0;
    mem_b(rdram, addr::phase) = 0;
    mem_b(rdram, addr::phase_count) = 2;
    call_at(rdram, ctx, os::osCreateMesgQueue, addr::main_queue, addr::main_messages, 64);
    const std::int32_t pak_start = call(rdram, ctx, func_80009150, addr::main_queue);
    mem_w(rdram, addr::requested_game_mode) = pak_start != 0 ? 7 : 0;
    call(rdram, ctx, osScAddClient, addr::sched, addr::main_client, addr::main_queue);
    while (call_at(rdram, ctx, os::osRecvMesg, addr::main_queue, 0, os::no_block) == 0) loop_poll(rdram, ctx);
    call(rdram, ctx, func_800658FC);
}

KRAVEL_FUNC(func_80065884) {
    Frame frame(ctx, 0x20);
    call(rdram, ctx, func_80065AD0);
    call(rdram, ctx, func_80065630);
    frame.set_stack_arg(rdram, 0x10, 1);   // retraces per frame
    call(rdram, ctx, func_80064A10, addr::sched, addr::sched_stack_top, 13, mem_b(rdram, addr::vi_mode_index + 3));
    mem_w(rdram, addr::sched_cmd_queue) = std::uint32_t(call(rdram, ctx, func_80064C14, addr::sched));
    call_at(rdram, ctx, neighbour::audio_setup);
    call_at(rdram, ctx, neighbour::music_setup);
    call_at(rdram, ctx, neighbour::sound_effect_setup);
}

KRAVEL_FUNC(func_800658FC) {
    Frame frame(ctx, 0x20);
    const std::uint32_t received = frame.local(0);
    for (;;) {
        call_at(rdram, ctx, os::osRecvMesg, addr::main_queue, received, os::block);
        const std::int16_t type = std::int16_t(mem_h(rdram, mem_w(rdram, received)));
        switch (type) {
        case msg_retrace: {
            const std::uint8_t phase = mem_b(rdram, addr::phase);
            if (phase >= 2) break;
            if (phase == 0) {
                call_at(rdram, ctx, neighbour::game_mode_step);
            } else {
                call_at(rdram, ctx, neighbour::gfx_frame_build_and_submit);
                if (mem_b(rdram, addr::pad_pattern) != 0 && mem_w(rdram, addr::pad_read_pending) == 0) {
                    mem_w(rdram, addr::pad_read_pending) = 1;
                    call_at(rdram, ctx, os::osContStartReadData, addr::main_queue);
                }
            }
            const std::uint8_t count = mem_b(rdram, addr::phase_count);
            if (count == 0) do_break(phase_modulus_break);
            mem_b(rdram, addr::phase) = std::uint8_t((mem_b(rdram, addr::phase) + 1) % count);
            mem_w(rdram, addr::frame_count) += 1;
            call_at(rdram, ctx, neighbour::sound_effect_service);
            call_at(rdram, ctx, neighbour::music_service);
            break;
        }
        case msg_task_done:
            mem_w(rdram, addr::gfx_tasks_pending) -= 1;
            break;
        case msg_prenmi:
            mem_b(rdram, addr::phase) = 2;
            mem_w(rdram, addr::gfx_tasks_pending) += 2;
            call_at(rdram, ctx, os::osViBlack, 1);
            mem_w(rdram, addr::pad_read_pending) = 1;
            mem_w(rdram, addr::frame_count) = 0;
            break;
        case msg_controllers:
            call(rdram, ctx, read_controllers);
            mem_w(rdram, addr::pad_read_pending) = 0;
            break;
        default:
            break;
        }
        loop_poll(rdram, ctx);
    }
}

KRAVEL_FUNC(func_80065AD0) {
    (void)ctx;
    mem_w(rdram, addr::vi_mode_index) = mem_w(rdram, addr::tv_type) == 2 ? 30 : 2;
}

KRAVEL_FUNC(func_80065630) {
    if (mem_b(rdram, addr::pi_setup_pending) == 0) return;
    Frame frame(ctx, 0x18);
    call_at(rdram, ctx, os::osCreatePiManager, 150, addr::pi_command_queue, addr::pi_message_buffer, 200);
    call_at(rdram, ctx, os::osCreateMesgQueue, addr::dma_queue, addr::dma_message, 1);
    mem_b(rdram, addr::pi_setup_pending) = 0;
}

KRAVEL_FUNC(dma_read_rom) {
    const std::uint32_t offset = arg(ctx, 0), ram = arg(ctx, 1), size = arg(ctx, 2);
    Frame frame(ctx, 0x40);
    const std::uint32_t io_message = frame.at(0x20);   // 24 bytes, above the seven argument words
    const std::uint32_t received = frame.at(0x38);
    call_at(rdram, ctx, os::osInvalDCache, ram, size);
    frame.set_stack_arg(rdram, 0x10, ram);
    frame.set_stack_arg(rdram, 0x14, size);
    frame.set_stack_arg(rdram, 0x18, addr::dma_queue);
    call_at(rdram, ctx, os::osPiStartDma, io_message, 0, 0, offset);
    call_at(rdram, ctx, os::osRecvMesg, addr::dma_queue, received, os::block);
}

KRAVEL_FUNC(func_80065704) {
    const std::uint32_t ram = arg(ctx, 0), range = arg(ctx, 1);
    Frame frame(ctx, 0x18);
    const std::uint32_t start = mem_w(rdram, range), end = mem_w(rdram, range + 4);
    call(rdram, ctx, dma_read_rom, start, ram, end - start);
}
