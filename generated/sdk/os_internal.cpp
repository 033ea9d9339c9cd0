// The OS library's internals that run as translated code: the PI access queue, SP status, the
// library's memory copy and interrupt-time PI routines, the VI manager with its thread, the
// framebuffer queries, the task-address converter and the remnants of the exception and
// thread-dispatch code. Calls of the library's scheduler internals reach the runtime's stubs.
#include "kravel/tlb.h"
#include "osemu/mesgqueue.h"
#include "osemu/shims.h"
#include "sdk/sdk.h"

using namespace kravel;
using namespace kravel::translated;

namespace {

// OS calls (their shims stand at these addresses).
constexpr std::uint32_t os_create_mesg_queue = 0x80065E30;
constexpr std::uint32_t os_recv_mesg = 0x80066090;
constexpr std::uint32_t os_create_thread = 0x80067BB0;
constexpr std::uint32_t os_start_thread = 0x80067D00;
constexpr std::uint32_t os_virtual_to_physical = 0x80067EB0;
constexpr std::uint32_t os_send_mesg = 0x800686D0;
constexpr std::uint32_t os_set_event_mesg = 0x8006AE00;
constexpr std::uint32_t os_set_thread_pri = 0x80070520;
constexpr std::uint32_t os_disable_int = 0x80070860;
constexpr std::uint32_t os_restore_int = 0x80070880;
constexpr std::uint32_t os_get_count = 0x80076D10;
constexpr std::uint32_t os_get_thread_pri = 0x80077FA0;
constexpr std::uint32_t mesg_noblock = 0;
constexpr std::uint32_t mesg_block = 1;

// PI.
constexpr std::uint32_t pi_access_created = 0x80094C60;
constexpr std::uint32_t pi_access_queue = 0x801AD498;
constexpr std::uint32_t pi_access_buffer = 0x801AD490;
constexpr std::uint32_t pi_drive_handle = 0x801AD484;
constexpr std::uint32_t drive_handle_control = 0x24;   // the handle's control word
constexpr std::uint32_t pi_status_register = 0xA4600010;
constexpr std::uint32_t drive_control_register = 0xA5000510;
constexpr std::uint32_t sp_status_register = 0xA4040010;

// OS events and thread lists.
constexpr std::uint32_t event_table = 0x801AAB10;      // {queue, message} per event
constexpr std::uint32_t pi_event_slot = 8 * 8;
constexpr std::uint32_t fault_event_slot = 12 * 8;
constexpr std::uint32_t run_queue = 0x80094878;
constexpr std::uint32_t faulted_thread = 0x80094884;
constexpr std::uint32_t global_int_mask = 0x80094830;
constexpr std::uint32_t paired_flag = 0x80094840;
constexpr std::uint32_t paired_word = 0x80094848;
constexpr std::uint32_t post_event_break = 0x80079C6C;   // the modulo's zero-divisor check

// VI manager.
constexpr std::uint32_t vi_manager = 0x80093680;      // active, thread, command queue, event queue, 3 x 0
constexpr std::uint32_t vi_thread = 0x801AAEB0;
constexpr std::uint32_t vi_thread_stack = 0x801AC060;
constexpr std::uint32_t vi_event_queue = 0x801AC060;
constexpr std::uint32_t vi_event_ring = 0x801AC078;
constexpr std::uint32_t vi_retrace_message = 0x801AC090;
constexpr std::uint32_t vi_counter_message = 0x801AC0A8;
constexpr std::uint32_t vi_current_context = 0x80094C50;
constexpr std::uint32_t vi_next_context = 0x80094C54;
constexpr std::uint32_t vi_countdown = 0x801AC0C0;
constexpr std::uint32_t vi_time = 0x801AD330;
constexpr std::uint32_t vi_base_count = 0x801AD338;
constexpr std::uint32_t vi_retrace_count = 0x801AD33C;
constexpr std::uint32_t vi_manager_entry = 0x8006F980;
constexpr std::uint32_t mesg_retrace = 13;
constexpr std::uint32_t mesg_counter = 14;
constexpr std::uint32_t event_vi = 7;
constexpr std::uint32_t event_counter = 3;

// Task conversion.
constexpr std::uint32_t task_buffer = 0x801AC0D0;
constexpr std::uint32_t task_address_fields[] = {0x10, 0x18, 0x20, 0x28, 0x2C, 0x30, 0x38};

// OSThread fields of the dispatch code.
constexpr std::uint32_t thread_next = 0x00;
constexpr std::uint32_t thread_state = 0x10;
constexpr std::uint32_t thread_flags = 0x12;
constexpr std::uint32_t thread_fp_used = 0x18;
constexpr std::uint32_t thread_saved_status = 0x118;
constexpr std::uint32_t thread_bad_address = 0x124;

// OSMesgQueue fields.
namespace mq = osemu::osmesgqueue;

void create_pi_access_queue(std::uint8_t* rdram, kravel_context* ctx) {
    mem_w(rdram, pi_access_created) = 1;
    call_at(rdram, ctx, os_create_mesg_queue, pi_access_queue, pi_access_buffer, 1);
    call_at(rdram, ctx, os_send_mesg, pi_access_queue, 0, mesg_noblock);
}

// The interrupt-time send of an event message from the library's event table: into the ring
// when there is room, waking the first thread waiting to receive.
void post_event(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t slot) {
    const std::uint32_t queue = mem_w(rdram, event_table + slot);
    const std::uint32_t message = mem_w(rdram, event_table + slot + 4);
    if (queue == 0) return;
    const std::int32_t valid = std::int32_t(mem_w(rdram, queue + mq::valid_count));
    const std::int32_t count = std::int32_t(mem_w(rdram, queue + mq::msg_count));
    if (valid >= count) return;
    if (count == 0) do_break(post_event_break);
    const std::int32_t first = std::int32_t(mem_w(rdram, queue + mq::first));
    const std::int32_t index = (first + valid) % count;
    mem_w(rdram, mem_w(rdram, queue + mq::msg) + 4 * std::uint32_t(index)) = message;
    mem_w(rdram, queue + mq::valid_count) = std::uint32_t(valid + 1);
    const std::uint32_t waiting = mem_w(rdram, queue + mq::mtqueue);
    if (waiting != 0) {
        mem_w(rdram, queue + mq::mtqueue) = mem_w(rdram, waiting + thread_next);
        call(rdram, ctx, __osEnqueueThread, run_queue, waiting);
    }
}

void push_run_queue(std::uint8_t* rdram, std::uint32_t thread) {
    mem_w(rdram, thread + thread_next) = mem_w(rdram, run_queue);
    mem_w(rdram, run_queue) = thread;
}

void fault_and_dispatch(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t thread) {
    mem_w(rdram, faulted_thread) = thread;
    mem_h(rdram, thread + thread_state) = 1;
    mem_h(rdram, thread + thread_flags) = 2;
    mem_w(rdram, thread + thread_bad_address) = std::uint32_t(cop0_register_read(rdram, ctx, 8));
    post_event(rdram, ctx, fault_event_slot);
    call(rdram, ctx, __osDispatchThread);
}

void wait_pi_idle(std::uint8_t* rdram, kravel_context* ctx) {
    while (mem_w(rdram, pi_status_register) & 3) loop_poll(rdram, ctx);
}

} // namespace

// PI access, SP status, memory copy and interrupt-time internals ----------------------------

KRAVEL_FUNC(__osPiCreateAccessQueue) {
    Frame frame(ctx, 24);
    create_pi_access_queue(rdram, ctx);
}

KRAVEL_FUNC(__osPiGetAccess) {
    Frame frame(ctx, 32);
    if (mem_w(rdram, pi_access_created) == 0) create_pi_access_queue(rdram, ctx);
    call_at(rdram, ctx, os_recv_mesg, pi_access_queue, frame.at(0x1C), mesg_block);
}

KRAVEL_FUNC(__osPiRelAccess) {
    Frame frame(ctx, 24);
    call_at(rdram, ctx, os_send_mesg, pi_access_queue, 0, mesg_noblock);
}

// a0 the new RSP status.
KRAVEL_FUNC(__osSpSetStatus) { mem_w(rdram, sp_status_register) = arg(ctx, 0); }

namespace n64 {

// a0 source, a1 destination, a2 length; overlapping ranges copy correctly; v0 = destination.
KRAVEL_FUNC_CXX(bcopy) {
    std::uint32_t src = arg(ctx, 0), dst = arg(ctx, 1), n = arg(ctx, 2);
    ret_u(ctx, dst);
    if (n == 0 || src == dst) return;
    const bool aligned = ((src ^ dst) & 3) == 0;
    if (dst > src && dst < src + n) {   // backward, from the end
        src += n;
        dst += n;
        if (aligned) {
            while (n > 0 && (src & 3)) mem_b(rdram, --dst) = mem_b(rdram, --src), n--;
            for (std::uint32_t block : {32u, 16u, 4u}) {
                for (; n >= block; n -= block) {
                    src -= block;
                    dst -= block;
                    for (std::uint32_t w = block; w > 0; w -= 4) mem_w(rdram, dst + w - 4) = mem_w(rdram, src + w - 4);
                }
            }
        }
        while (n > 0) mem_b(rdram, --dst) = mem_b(rdram, --src), n--;
    } else {
        if (aligned) {
            while (n > 0 && (src & 3)) mem_b(rdram, dst++) = mem_b(rdram, src++), n--;
            for (std::uint32_t block : {32u, 16u, 4u}) {
                for (; n >= block; n -= block, src += block, dst += block) {
                    for (std::uint32_t w = 0; w < block; w += 4) mem_w(rdram, dst + w) = mem_w(rdram, src + w);
                }
            }
        }
        while (n > 0) mem_b(rdram, dst++) = mem_b(rdram, src++), n--;
    }
}

} // namespace n64

KRAVEL_FUNC(__osPiPostEvent) {
    Frame frame(ctx, 24);
    post_event(rdram, ctx, pi_event_slot);
}

KRAVEL_FUNC(__osPiDriveInterrupt) {
    Frame frame(ctx, 24);
    const std::uint32_t handle = mem_w(rdram, pi_drive_handle);
    const std::uint32_t control = mem_w(rdram, handle + drive_handle_control);
    wait_pi_idle(rdram, ctx);
    mem_w(rdram, drive_control_register) = control | 0x10000000;
    wait_pi_idle(rdram, ctx);
    mem_w(rdram, drive_control_register) = control & ~0x10000000u;
    call(rdram, ctx, __osPiPostEvent);
    mem_w(rdram, pi_status_register) = 2;
    mem_w(rdram, global_int_mask) |= 0x100401;
}

// VI manager and OS thread internals ---------------------------------------------------------

// a0 the manager thread's priority: creates and starts the VI manager once.
KRAVEL_FUNC(osCreateViManager) {
    const std::int32_t priority = arg_s(ctx, 0);
    if (mem_w(rdram, vi_manager) != 0) return;
    Frame frame(ctx, 40);
    call(rdram, ctx, __osTimerServicesInit);
    call_at(rdram, ctx, os_create_mesg_queue, vi_event_queue, vi_event_ring, 5);
    for (const auto& [message, type] : {std::pair{vi_retrace_message, mesg_retrace}, std::pair{vi_counter_message, mesg_counter}}) {
        mem_h(rdram, message) = std::uint16_t(type);
        mem_b(rdram, message + 2) = 0;
        mem_w(rdram, message + 4) = 0;
    }
    call_at(rdram, ctx, os_set_event_mesg, event_vi, vi_event_queue, vi_retrace_message);
    call_at(rdram, ctx, os_set_event_mesg, event_counter, vi_event_queue, vi_counter_message);

    std::int32_t saved_priority = -1;
    const std::int32_t own = call_at(rdram, ctx, os_get_thread_pri, 0);
    if (own < priority) {
        saved_priority = own;
        call_at(rdram, ctx, os_set_thread_pri, 0, std::uint32_t(priority));
    }

    const std::uint32_t mask = std::uint32_t(call_at(rdram, ctx, os_disable_int));
    mem_w(rdram, vi_manager + 0x00) = 1;
    mem_w(rdram, vi_manager + 0x04) = vi_thread;
    mem_w(rdram, vi_manager + 0x08) = vi_event_queue;
    mem_w(rdram, vi_manager + 0x0C) = vi_event_queue;
    mem_w(rdram, vi_manager + 0x10) = 0;
    mem_w(rdram, vi_manager + 0x14) = 0;
    mem_w(rdram, vi_manager + 0x18) = 0;
    frame.set_stack_arg(rdram, 0x10, vi_thread_stack);
    frame.set_stack_arg(rdram, 0x14, std::uint32_t(priority));
    call_at(rdram, ctx, os_create_thread, vi_thread, 0, vi_manager_entry, vi_manager);
    call(rdram, ctx, __osViInit);
    call_at(rdram, ctx, os_start_thread, vi_thread);
    call_at(rdram, ctx, os_restore_int, mask);
    if (saved_priority != -1) call_at(rdram, ctx, os_set_thread_pri, 0, std::uint32_t(saved_priority));
}

// a0 the manager record: the VI manager thread's message loop (never returns).
KRAVEL_FUNC(viManagerThreadMain) {
    const std::uint32_t manager = arg(ctx, 0);
    Frame frame(ctx, 40);
    const std::uint32_t received = frame.at(0x24);
    {
        const std::uint16_t count = mem_h(rdram, mem_w(rdram, vi_current_context) + 2);
        mem_h(rdram, vi_countdown) = count == 0 ? 1 : count;
    }
    for (;;) {
        call_at(rdram, ctx, os_recv_mesg, mem_w(rdram, manager + 0x0C), received, mesg_block);
        loop_poll(rdram, ctx);
        const std::uint32_t message = mem_w(rdram, received);
        const std::uint16_t type = mem_h(rdram, message);
        if (type == mesg_retrace) {
            call(rdram, ctx, __osViSwapContext);
            const std::uint16_t left = std::uint16_t(mem_h(rdram, vi_countdown) - 1);
            mem_h(rdram, vi_countdown) = left;
            if (left == 0) {
                const std::uint32_t current = mem_w(rdram, vi_current_context);
                const std::uint32_t queue = mem_w(rdram, current + 0x10);
                if (queue != 0) call_at(rdram, ctx, os_send_mesg, queue, mem_w(rdram, current + 0x14), mesg_noblock);
                mem_h(rdram, vi_countdown) = mem_h(rdram, current + 2);
            }
            mem_w(rdram, vi_retrace_count) += 1;
            const std::uint32_t count = std::uint32_t(call_at(rdram, ctx, os_get_count));
            store_d(rdram, vi_time, load_d(rdram, vi_time) + (count - mem_w(rdram, vi_base_count)));
            mem_w(rdram, vi_base_count) = count;
        } else if (type == mesg_counter) {
            call(rdram, ctx, __osTimerInterrupt);
        }
    }
}

// v0 the framebuffer of the current (next) VI context.
KRAVEL_FUNC(viCurrentContextFramebuffer) { ret_u(ctx, mem_w(rdram, mem_w(rdram, vi_current_context) + 4)); }
KRAVEL_FUNC(viNextContextFramebuffer) { ret_u(ctx, mem_w(rdram, mem_w(rdram, vi_next_context) + 4)); }

// a0 task: a copy in the conversion buffer with its addresses made physical; v0 the copy.
KRAVEL_FUNC(spTaskVirtualToPhysical) {
    const std::uint32_t task = arg(ctx, 0);
    Frame frame(ctx, 24);
    call(rdram, ctx, n64::bcopy, task, task_buffer, 64);
    for (std::uint32_t offset : task_address_fields) {
        const std::uint32_t address = mem_w(rdram, task_buffer + offset);
        if (address != 0) mem_w(rdram, task_buffer + offset) = std::uint32_t(call_at(rdram, ctx, os_virtual_to_physical, address));
    }
    ret_u(ctx, task_buffer);
}

KRAVEL_FUNC(osPairedWordRead) {
    ret_u(ctx, mem_w(rdram, paired_flag) != 0 ? mem_w(rdram, paired_word) : 0);
}

// Jumps into the middle of the exception vector, which has no function of its own.
KRAVEL_FUNC(exceptionVectorJump) { jump_to(rdram, ctx, 0x800708B0); }

// k0 thread: onto the head of the run queue, then the dispatch.
KRAVEL_FUNC(threadPushAndDispatch) {
    push_run_queue(rdram, std::uint32_t(ctx->r26));
    call(rdram, ctx, __osDispatchThread);
}

// k0 thread: marked faulted, the fault event posted, then the dispatch.
KRAVEL_FUNC(threadFaultAndDispatch) { fault_and_dispatch(rdram, ctx, std::uint32_t(ctx->r26)); }

// a0 event slot offset: posts that event, then continues at ra.
KRAVEL_FUNC(eventPostFromException) {
    post_event(rdram, ctx, arg(ctx, 0));
    jump_to(rdram, ctx, std::uint32_t(ctx->r31));
}

// k0 thread, t0 cause: a coprocessor-1-unusable exception enables the FPU for the thread;
// anything else is a fault.
KRAVEL_FUNC(threadCoprocessorFault) {
    const std::uint32_t thread = std::uint32_t(ctx->r26);
    if (((std::uint32_t(ctx->r8) >> 28) & 3) != 1) {
        fault_and_dispatch(rdram, ctx, thread);
        return;
    }
    mem_w(rdram, thread + thread_fp_used) = 1;
    mem_w(rdram, thread + thread_saved_status) |= 0x20000000;
    push_run_queue(rdram, thread);
    call(rdram, ctx, __osDispatchThread);
}

// a0 the head word of a thread list: v0 its first thread, unlinked.
KRAVEL_FUNC(threadQueuePopHead) {
    const std::uint32_t list = arg(ctx, 0);
    const std::uint32_t head = mem_w(rdram, list);
    mem_w(rdram, list) = mem_w(rdram, head + thread_next);
    ret_u(ctx, head);
}
