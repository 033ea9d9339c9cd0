// The scheduler: one thread that owns the RSP and the RDP, keeps the waiting audio and graphics
// tasks, starts them when their unit is free (audio first), reports each task's end to its owner,
// swaps the framebuffer after the last task of a frame and forwards every retrace to its clients.
#include "system/system.h"

#include "common/os_routines.h"

using namespace kravel::translated;
using kravel::load_d;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace os = kravel::os_routine;
namespace addr = kravel::system::addr;
namespace sc = kravel::system::addr::sc;
namespace task = kravel::system::addr::task;

namespace {

// Address handed to osCreateThread; it is the entry of func_80064C1C below.
constexpr std::uint32_t thread_entry = 0x80064C1C;

// Messages on the interrupt queue.
constexpr std::uint32_t msg_retrace = 666, msg_rsp_done = 667, msg_rdp_done = 668, msg_prenmi = 669;

// Task state and flag bits.
constexpr std::uint32_t needs_rdp = 0x1, needs_rsp = 0x2, yield_asked = 0x10, yielded = 0x20;
// may_preempt_audio has the same value as yield_asked, but one is tested in a task's flags and the
// other in its state. Do not mix the two words.
constexpr std::uint32_t may_preempt_audio = 0x10, frame_end = 0x20, swap_when_done = 0x40;
constexpr std::uint32_t graphics_task = 1, audio_task = 2;

// Bits of the mask of idle units that schedule builds and the chooser reduces.
constexpr std::uint32_t free_rsp = 2, free_rdp = 1;

std::uint32_t& field(std::uint8_t* rdram, std::uint32_t record, std::uint32_t offset) {
    return mem_w(rdram, record + offset);
}

// Sends `message` to every client's queue without blocking (a full queue loses it); polls.
void tell_clients(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t s, std::uint32_t message) {
    // A client node is two words: the next node, then the address of its queue.
    for (std::uint32_t client = field(rdram, s, sc::client_list); client != 0; client = mem_w(rdram, client)) {
        call_at(rdram, ctx, os::osSendMesg, mem_w(rdram, client + 4), message, os::no_block);
        loop_poll(rdram, ctx);
    }
}

// Chooses tasks for the free units and starts them, as every handler ends.
void schedule(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t s) {
    Frame frame(ctx, 0x20);
    const std::uint32_t sp_slot = frame.at(0x18), dp_slot = frame.at(0x1C);
    // The chooser writes a slot only when it picks a task, so the zeros must be there first to
    // mean "nothing for this unit".
    mem_w(rdram, sp_slot) = 0;
    mem_w(rdram, dp_slot) = 0;
    const std::uint32_t free = (field(rdram, s, sc::cur_rsp_task) == 0 ? free_rsp : 0) |
                               (field(rdram, s, sc::cur_rdp_task) == 0 ? free_rdp : 0);
    const std::int32_t left = call(rdram, ctx, func_80065240, s, sp_slot, dp_slot, free);
    // An unchanged mask means that nothing was picked, and the start is skipped.
    if (std::uint32_t(left) != free) call(rdram, ctx, func_80065140, s, mem_w(rdram, sp_slot), mem_w(rdram, dp_slot));
}

void drop_gfx_head(std::uint8_t* rdram, std::uint32_t s, std::uint32_t head) {
    field(rdram, s, sc::gfx_head) = mem_w(rdram, head + task::next);
    // The tail must go to 0 with the last task, because the append code uses the tail to tell
    // whether the queue is empty.
    if (field(rdram, s, sc::gfx_head) == 0) field(rdram, s, sc::gfx_tail) = 0;
}

} // namespace

KRAVEL_FUNC(func_80064A10) {
    const std::uint32_t s = arg(ctx, 0), stack = arg(ctx, 1), priority = arg(ctx, 2);
    const std::uint32_t mode = arg(ctx, 3) & 0xFF;
    const std::uint32_t retraces = stack_arg(rdram, ctx, 0x10) & 0xFF;
    Frame frame(ctx, 0x20);
    for (std::uint32_t offset : {sc::cur_rsp_task, sc::cur_rdp_task, sc::client_list, sc::retrace_count, sc::audio_head,
                                 sc::gfx_head, sc::audio_tail, sc::gfx_tail}) {
        field(rdram, s, offset) = 0;
    }
    // Clients are sent the addresses of these two halfwords, not their values, so the scheduler
    // record has to stay in place as long as there are clients.
    mem_h(rdram, s + sc::retrace_msg) = 1;
    mem_h(rdram, s + sc::prenmi_msg) = 4;
    // The queues are created before the events below are bound to them, so that an early interrupt
    // finds a usable queue.
    call_at(rdram, ctx, os::osCreateMesgQueue, s + sc::interrupt_queue, s + sc::interrupt_buffer, 8);
    call_at(rdram, ctx, os::osCreateMesgQueue, s + sc::cmd_queue, s + sc::cmd_buffer, 8);
    call_at(rdram, ctx, os::osCreateViManager, 254);
    // Each entry of the mode table is 80 bytes.
    call_at(rdram, ctx, os::osViSetMode, addr::vi_modes + mode * 80);
    // The picture stays black here; func_8006502C lifts this at a frame swap when unblank_pending
    // is set.
    call_at(rdram, ctx, os::osViBlack, 1);
    call_at(rdram, ctx, os::osSetEventMesg, os::event::sp, s + sc::interrupt_queue, msg_rsp_done);
    call_at(rdram, ctx, os::osSetEventMesg, os::event::dp, s + sc::interrupt_queue, msg_rdp_done);
    call_at(rdram, ctx, os::osSetEventMesg, os::event::prenmi, s + sc::interrupt_queue, msg_prenmi);
    call_at(rdram, ctx, os::osViSetEvent, s + sc::interrupt_queue, msg_retrace, retraces);
    frame.set_stack_arg(rdram, 0x10, stack);
    frame.set_stack_arg(rdram, 0x14, priority);
    call_at(rdram, ctx, os::osCreateThread, s + sc::thread, 4, thread_entry, s);
    // Started last, when the lists, queues and events it uses are ready.
    call_at(rdram, ctx, os::osStartThread, s + sc::thread);
}

KRAVEL_FUNC(osScAddClient) {
    const std::uint32_t s = arg(ctx, 0), client = arg(ctx, 1), queue = arg(ctx, 2);
    Frame frame(ctx, 0x18);
    // Interrupts are masked while the list is changed, so the scheduler thread cannot run in
    // between and walk a half-linked list. The old mask is restored afterwards.
    const std::uint32_t mask = std::uint32_t(call_at(rdram, ctx, os::osSetIntMask, 1));
    // The new node is complete before it becomes the head. It goes in front, so the newest client
    // is told first.
    mem_w(rdram, client + 4) = queue;
    mem_w(rdram, client) = field(rdram, s, sc::client_list);
    field(rdram, s, sc::client_list) = client;
    call_at(rdram, ctx, os::osSetIntMask, mask);
}

KRAVEL_FUNC(osScRemoveClient) {
    const std::uint32_t s = arg(ctx, 0), client = arg(ctx, 1);
    Frame frame(ctx, 0x18);
    const std::uint32_t mask = std::uint32_t(call_at(rdram, ctx, os::osSetIntMask, 1));
    std::uint32_t previous = 0;
    for (std::uint32_t node = field(rdram, s, sc::client_list); node != 0; previous = node, node = mem_w(rdram, node)) {
        if (node == client) {
            // The first node has no predecessor, so the list head is changed instead. A client
            // that is not in the list leaves it unchanged.
            if (previous == 0) {
                field(rdram, s, sc::client_list) = mem_w(rdram, node);
            } else {
                mem_w(rdram, previous) = mem_w(rdram, node);
            }
            break;
        }
    }
    call_at(rdram, ctx, os::osSetIntMask, mask);
}

KRAVEL_FUNC(func_80064C14) {
    (void)rdram;
    // Tasks are sent to this queue. It is emptied on a retrace, so a new task waits there until
    // the next one.
    ret_u(ctx, arg(ctx, 0) + sc::cmd_queue);
}

KRAVEL_FUNC(func_80064C1C) {
    const std::uint32_t s = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    const std::uint32_t received = frame.local(0);
    for (;;) {
        // Sleeps until an interrupt message arrives. All handlers run on this one thread, one
        // after another, so they share the task queues without locking.
        call_at(rdram, ctx, os::osRecvMesg, s + sc::interrupt_queue, received, os::block);
        switch (mem_w(rdram, received)) {
        case msg_retrace: call(rdram, ctx, func_80064D40, s); break;
        case msg_rsp_done: call(rdram, ctx, func_80064E60, s); break;
        case msg_rdp_done: call(rdram, ctx, func_80064F54, s); break;
        case msg_prenmi: tell_clients(rdram, ctx, s, s + sc::prenmi_msg); break;
        default: break;
        }
        loop_poll(rdram, ctx);
    }
}

KRAVEL_FUNC(func_80064D40) {
    const std::uint32_t s = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    const std::uint32_t received = frame.local(0);
    field(rdram, s, sc::retrace_count) += 1;
    // Takes over the waiting tasks without blocking; -1 means that the queue is empty. This comes
    // before the choice below, so new tasks can start on this same retrace.
    while (call_at(rdram, ctx, os::osRecvMesg, s + sc::cmd_queue, received, os::no_block) != -1) {
        call(rdram, ctx, func_800650D8, s, mem_w(rdram, received));
        loop_poll(rdram, ctx);
    }
    // Audio is waiting but the RSP is busy: a running graphics task is asked to yield, and the RSP
    // done that follows does the scheduling.
    if (field(rdram, s, sc::audio_due) != 0 && field(rdram, s, sc::cur_rsp_task) != 0) {
        call(rdram, ctx, func_80065204, s);   // nothing is scheduled on this retrace
    } else {
        schedule(rdram, ctx, s);
    }
    tell_clients(rdram, ctx, s, s + sc::retrace_msg);
}

KRAVEL_FUNC(func_80064E60) {
    const std::uint32_t s = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::uint32_t t = field(rdram, s, sc::cur_rsp_task);
    // Cleared before schedule runs, which sees the RSP as idle by this zero.
    field(rdram, s, sc::cur_rsp_task) = 0;
    // An RSP done with no task on the RSP changes no task.
    if (t != 0) {
        // Both tests are needed: a task may finish before the yield request reaches it, and it
        // then counts as done in the other branch.
        if ((field(rdram, t, task::state) & yield_asked) != 0 &&
            call_at(rdram, ctx, os::osSpTaskYielded, t + task::list) != 0) {
            field(rdram, t, task::state) |= yielded;
            // A task that uses both units left the queue when it started, so it is put back, at
            // the front, to resume before later ones. The other kinds are still at the head while
            // the RSP works on them.
            if ((field(rdram, t, task::flags) & 7) == 3) {
                mem_w(rdram, t + task::next) = field(rdram, s, sc::gfx_head);
                field(rdram, s, sc::gfx_head) = t;
                if (field(rdram, s, sc::gfx_tail) == 0) field(rdram, s, sc::gfx_tail) = t;
            }
        } else {
            field(rdram, t, task::state) &= ~needs_rsp;
            call(rdram, ctx, func_8006502C, s, t);
        }
    }
    schedule(rdram, ctx, s);
}

KRAVEL_FUNC(func_80064F54) {
    const std::uint32_t s = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::uint32_t t = field(rdram, s, sc::cur_rdp_task);
    field(rdram, s, sc::cur_rdp_task) = 0;
    // The runtime posts an RDP done of its own for a graphics task that osDpSetNextBuffer
    // reports too; with no task on the RDP it changes no task.
    if (t != 0) {
        // If the RSP part is still running, its bit remains and func_8006502C reports nothing yet.
        field(rdram, t, task::state) &= ~needs_rdp;
        call(rdram, ctx, func_8006502C, s, t);
    }
    schedule(rdram, ctx, s);
}

KRAVEL_FUNC(func_80064FDC) {
    const std::uint32_t t = arg(ctx, 0);
    if (t == 0) {
        ret(ctx, 0);
        return;
    }
    Frame frame(ctx, 0x18);
    for (std::uint32_t context : {addr::vi_manager_contexts, addr::vi_manager_contexts + 4}) {
        const std::uint32_t mask = std::uint32_t(call_at(rdram, ctx, os::osDisableInt));
        (void)mem_w(rdram, mem_w(rdram, context) + 4);
        call_at(rdram, ctx, os::osRestoreInt, mask);
    }
    ret_u(ctx, t);
}

KRAVEL_FUNC(func_8006502C) {
    const std::uint32_t t = arg(ctx, 1);
    // A task is complete when neither unit is needed. With flags 3, the first unit to finish
    // leaves one bit set and returns here; the second gets through and reports.
    if ((field(rdram, t, task::state) & 3) != 0) {
        ret(ctx, 0);
        return;
    }
    Frame frame(ctx, 0x18);
    // Puts the message at the front of the owner's queue, and waits if that queue is full.
    call_at(rdram, ctx, os::osJamMesg, field(rdram, t, task::msg_queue), field(rdram, t, task::msg), os::block);
    if (field(rdram, t, task::type) != graphics_task) {
        ret(ctx, 0);
        return;
    }
    // Both bits are required, so a frame made of several tasks is swapped after the one marked as
    // its end.
    if ((field(rdram, t, task::flags) & (swap_when_done | frame_end)) == (swap_when_done | frame_end)) {
        // The screen is unblanked once, just before the swap, and the flag is cleared so that
        // later frames skip it.
        if (mem_w(rdram, addr::unblank_pending) != 0) {
            call_at(rdram, ctx, os::osViBlack, 0);
            mem_w(rdram, addr::unblank_pending) = 0;
        }
        call_at(rdram, ctx, os::osViSwapBuffer, field(rdram, t, task::framebuffer));
    }
    ret(ctx, 1);
}

KRAVEL_FUNC(func_800650D8) {
    (void)ctx;
    const std::uint32_t s = arg(ctx, 0), t = arg(ctx, 1);
    // Whatever is not an audio task goes to the graphics queue.
    const bool audio = field(rdram, t, task::type) == audio_task;
    const std::uint32_t head = audio ? sc::audio_head : sc::gfx_head;
    const std::uint32_t tail = audio ? sc::audio_tail : sc::gfx_tail;
    if (field(rdram, s, tail) != 0) {
        mem_w(rdram, field(rdram, s, tail) + task::next) = t;
    } else {
        field(rdram, s, head) = t;
    }
    field(rdram, s, tail) = t;
    // Tells the chooser that the audio head may be taken, and the retrace handler that a graphics
    // task may have to yield.
    if (audio) field(rdram, s, sc::audio_due) = 1;
    mem_w(rdram, t + task::next) = 0;
    // The low two flag bits become the list of work left: 3 needs both units, 2 only the RSP. Old
    // yield marks are dropped as well.
    field(rdram, t, task::state) = field(rdram, t, task::flags) & 3;
}

KRAVEL_FUNC(func_80065140) {
    const std::uint32_t s = arg(ctx, 0), rsp = arg(ctx, 1), rdp = arg(ctx, 2);
    Frame frame(ctx, 0x18);
    if (rsp != 0) {
        // Writes the CPU's data cache to memory, since the RSP reads memory directly and would
        // otherwise get stale data.
        if (field(rdram, rsp, task::type) == audio_task) call_at(rdram, ctx, os::osWritebackDCacheAll);
        // Without this, marks from an earlier yield would make the next RSP done look like another
        // yield.
        field(rdram, rsp, task::state) &= ~(yield_asked | yielded);
        call_at(rdram, ctx, os::osSpTaskLoad, rsp + task::list);
        call_at(rdram, ctx, os::osSpTaskStartGo, rsp + task::list);
        field(rdram, s, sc::cur_rsp_task) = rsp;
        // One task for both units: the RSP feeds the RDP itself, so no separate RDP start follows.
        if (rsp == rdp) field(rdram, s, sc::cur_rdp_task) = rdp;
    }
    if (rdp != 0 && rdp != rsp) {
        // The size is a 64-bit value behind a pointer, read now because the RSP part produced it
        // earlier. It travels in the register pair 2 and 3, and register 1 is left out.
        const std::uint64_t size = load_d(rdram, field(rdram, rdp, task::output_size));
        set_arg(ctx, 0, field(rdram, rdp, task::output_buffer));
        set_arg_pair(ctx, 2, size);
        get_function(os::osDpSetNextBuffer)(rdram, ctx);
        mem_w(rdram, addr::rdp_only_started) = 1;
        mem_w(rdram, addr::rdp_only_cleared) = 0;
        field(rdram, s, sc::cur_rdp_task) = rdp;
    }
}

KRAVEL_FUNC(func_80065204) {
    const std::uint32_t s = arg(ctx, 0);
    const std::uint32_t t = field(rdram, s, sc::cur_rsp_task);
    if (field(rdram, t, task::type) != graphics_task) return;
    Frame frame(ctx, 0x18);
    // Set before the request, so that the RSP done can tell a yield from a normal end. Audio tasks
    // are not interrupted.
    field(rdram, t, task::state) |= yield_asked;
    call_at(rdram, ctx, os::osSpTaskYield);
}

KRAVEL_FUNC(func_80065240) {
    const std::uint32_t s = arg(ctx, 0), sp_slot = arg(ctx, 1), dp_slot = arg(ctx, 2);
    std::uint32_t free = arg(ctx, 3);
    // Each pass may fill one more slot, such as audio on the RSP and then an RDP part. Passes only
    // remove bits from the mask, so the loop ends when one changes nothing.
    for (;;) {
        const std::uint32_t before = free;
        const std::uint32_t gfx = field(rdram, s, sc::gfx_head);
        if (field(rdram, s, sc::audio_due) != 0 && (free & free_rsp) != 0) {
            // A graphics head with this flag goes ahead of the audio. audio_due stays set, so the
            // audio is considered again when the RSP is next free.
            if (gfx != 0 && (field(rdram, gfx, task::flags) & may_preempt_audio) != 0) {
                mem_w(rdram, sp_slot) = gfx;
                free &= ~free_rsp;
            } else {
                const std::uint32_t audio = field(rdram, s, sc::audio_head);
                mem_w(rdram, sp_slot) = audio;
                free &= ~free_rsp;
                field(rdram, s, sc::audio_due) = 0;
                field(rdram, s, sc::audio_head) = mem_w(rdram, audio + task::next);
                if (field(rdram, s, sc::audio_head) == 0) field(rdram, s, sc::audio_tail) = 0;
            }
        } else if (gfx != 0) {
            const std::uint32_t state = field(rdram, gfx, task::state);
            switch (field(rdram, gfx, task::flags) & 7) {
            case 3:
                // A yielded task needs just the RSP to resume: giving up the RSP does not clear
                // the RDP's current task, so the RDP may still be held by this very task. A fresh
                // one waits until both units are idle.
                if ((state & yielded) != 0) {
                    if ((free & free_rsp) != 0) {
                        mem_w(rdram, sp_slot) = gfx;
                        free &= ~free_rsp;
                        if ((state & needs_rdp) != 0) {
                            mem_w(rdram, dp_slot) = gfx;
                            free &= ~free_rdp;
                        }
                        drop_gfx_head(rdram, s, gfx);
                    }
                } else if (free == (free_rsp | free_rdp)) {
                    mem_w(rdram, sp_slot) = gfx;
                    mem_w(rdram, dp_slot) = gfx;
                    free = 0;
                    drop_gfx_head(rdram, s, gfx);
                }
                break;
            case 2:
            case 6:
            case 7:
                // These kinds use the units in turn, the RSP first and then the RDP from the
                // output buffer. The task stays at the head until its RDP part starts, which holds
                // back the graphics tasks behind it.
                if ((state & needs_rsp) != 0) {
                    if ((free & free_rsp) != 0) {
                        mem_w(rdram, sp_slot) = gfx;
                        free &= ~free_rsp;
                    }
                } else if ((state & needs_rdp) != 0 && (free & free_rdp) != 0) {
                    mem_w(rdram, dp_slot) = gfx;
                    free &= ~free_rdp;
                    drop_gfx_head(rdram, s, gfx);
                }
                break;
            default:
                break;
            }
        }
        if (free == before) break;
    }
    // The units still idle; the caller compares this with the mask it passed in.
    ret_u(ctx, free);
}
