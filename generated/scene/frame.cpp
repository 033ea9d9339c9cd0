// The frame driver: one of two frame contexts and one of three framebuffers per frame, the
// segment table, the scene built into the context and its task sent to the scheduler; at most
// two tasks are outstanding. Also the drain before a ROM segment load and the framebuffer queries.
#include "scene/scene.h"

#include "common/os_routines.h"

using namespace kravel::translated;
using kravel::load_d;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace os = kravel::os_routine;
namespace addr = kravel::scene::addr;
namespace context = kravel::scene::context;
namespace neighbour = kravel::scene::neighbour;

namespace {

// The boot code's 208 bytes end at 0x8007BED0, where the text for microcode 6 begins.
constexpr std::uint32_t microcode_boot = 0x8007BE00, microcode_boot_size = 208;
constexpr std::uint32_t microcode_6_text = 0x8007BED0, microcode_6_data = 0x800C6A10;
constexpr std::uint32_t microcode_7_text = 0x8007D300, microcode_7_data = 0x800C7210;
constexpr std::uint32_t microcode_text_size = 4096, microcode_data_size = 2048;
constexpr std::uint32_t dram_stack = 0x801AEE70, dram_stack_size = 1024;
// These are both addresses, 2048 bytes apart; the task takes the end of this buffer, not its size.
// The stack's 1024 bytes further on run up to the start of the yield buffer, so enlarging one area
// means moving the next.
constexpr std::uint32_t fifo_start = 0x801AE660, fifo_end = 0x801AEE60;
constexpr std::uint32_t yield_buffer = 0x801AF270, yield_buffer_size = 3072;
constexpr std::uint32_t frame_flags = 0xE3;
constexpr std::uint32_t frame_microcode = 7;

// Compared with the first halfword of the record that a received message points to.
enum : std::int16_t { msg_task_done = 2, msg_prenmi = 4, msg_controllers = 5 };

std::uint32_t physical(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t address) {
    return std::uint32_t(call_at(rdram, ctx, os::osVirtualToPhysical, address));
}

} // namespace

// Builds a frame only while fewer than two tasks are outstanding; otherwise the call just adds to
// frame_calls. game_process_sched_messages lowers the count as tasks finish, which lets building
// go on.
KRAVEL_FUNC(gfx_frame_build_and_submit) {
    if (mem_w(rdram, addr::graphics_enabled) == 0) return;
    Frame frame(ctx, 0x20);
    if (mem_w(rdram, addr::first_frame_done) == 0) {
        call_at(rdram, ctx, neighbour::first_frame_setup);
        mem_w(rdram, addr::first_frame_done) = 1;
    }
    if (mem_w(rdram, addr::tasks_outstanding) < 2) {
        const std::uint32_t c = mem_w(rdram, addr::next_context);
        const std::int32_t f = std::int32_t(mem_w(rdram, addr::next_framebuffer));
        const std::uint32_t frame_context = addr::frame_context_0 + c * addr::frame_context_size;
        const std::uint32_t framebuffer = addr::framebuffer_0 + std::uint32_t(f) * addr::framebuffer_size;
        // Stored before submission because gfx_submit_task reads the framebuffer address back out
        // of the context.
        mem_w(rdram, frame_context + context::framebuffer) = framebuffer;
        mem_w(rdram, addr::segment_table + 4 * 1) = physical(rdram, ctx, mem_w(rdram, addr::segment_1_source));
        mem_w(rdram, addr::segment_table + 4 * 2) = physical(rdram, ctx, frame_context + context::viewports);
        // The framebuffer address lies in the directly mapped 0x80000000 range, so clearing the
        // top bit gives the physical address without a call. The other entries go through the OS
        // translation.
        mem_w(rdram, addr::segment_table + 4 * 3) = framebuffer ^ 0x80000000;
        mem_w(rdram, addr::segment_table + 4 * 4) = physical(rdram, ctx, mem_w(rdram, addr::segment_4_source));
        // The result is the length of the display list in commands, which gfx_submit_task turns
        // into bytes.
        const std::int32_t commands = call(rdram, ctx, gfx_build_scene, frame_context);
        call(rdram, ctx, gfx_submit_task, frame_context, std::uint32_t(commands), frame_microcode);
        // The indices move on only after the submission. Contexts alternate 0, 1 while
        // framebuffers go 0, 1, 2, so the same pair comes round again after six built frames.
        mem_w(rdram, addr::next_context) = (c + 1) & 1;
        mem_w(rdram, addr::tasks_outstanding) += 1;
        mem_w(rdram, addr::last_framebuffer) = std::uint32_t(f);
        mem_w(rdram, addr::next_framebuffer) = std::uint32_t((f + 1) % 3);
    }
    mem_w(rdram, addr::frame_calls) += 1;
}

// Blocks until no task is outstanding, handling each message by type, then empties the queue
// without blocking and drops what it finds unread. If the count is zero on entry, only the second
// part runs.
KRAVEL_FUNC(game_process_sched_messages) {
    const std::uint32_t queue = arg(ctx, 0);
    Frame frame(ctx, 0x20);
    // The receive call stores the message pointer at an emulated address, so the slot has to be in
    // the emulated stack frame, not a C++ local.
    const std::uint32_t received = frame.local(0);
    if (std::int32_t(mem_w(rdram, addr::tasks_outstanding)) > 0) {
        do {
            call_at(rdram, ctx, os::osRecvMesg, queue, received, os::block);
            // Two loads: the slot holds a pointer, and the type is the first halfword behind it.
            switch (std::int16_t(mem_h(rdram, mem_w(rdram, received)))) {
            case msg_task_done:
                mem_w(rdram, addr::tasks_outstanding) -= 1;
                break;
            case msg_prenmi:
                // A count of 1 becomes 3, which gfx_frame_build_and_submit takes as full, so it
                // builds no frame. This loop also needs that many more task-done messages before
                // it ends.
                mem_w(rdram, addr::tasks_outstanding) += 2;
                call_at(rdram, ctx, os::osViBlack, 1);
                mem_w(rdram, addr::main_frame_count) = 0;
                break;
            case msg_controllers:
                call_at(rdram, ctx, neighbour::read_controllers);
                // Cleared after the controllers have been read, so the flag stays set for as long
                // as the read is under way.
                mem_w(rdram, addr::pad_read_pending) = 0;
                break;
            default:
                break;
            }
            loop_poll(rdram, ctx);
        } while (std::int32_t(mem_w(rdram, addr::tasks_outstanding)) > 0);
    }
    while (call_at(rdram, ctx, os::osRecvMesg, queue, received, os::no_block) != -1) loop_poll(rdram, ctx);
}

// Address of the framebuffer the next built frame will use, while func_8001E8A4 gives the one last
// submitted. After a frame in buffer 1 they return buffers 2 and 1.
KRAVEL_FUNC(func_8001E870) {
    ret_u(ctx, addr::framebuffer_0 + mem_w(rdram, addr::next_framebuffer) * addr::framebuffer_size);
}

KRAVEL_FUNC(func_8001E8A4) {
    ret_u(ctx, addr::framebuffer_0 + mem_w(rdram, addr::last_framebuffer) * addr::framebuffer_size);
}

// Fills the scheduler record at the start of the frame context and queues it. Offsets 16 to 79
// follow libultra's OSTask layout; the words around them are the scheduler's own, such as the
// reply queue and message at 80 and 84.
KRAVEL_FUNC(gfx_submit_task) {
    const std::uint32_t c = arg(ctx, 0), commands = arg(ctx, 1), microcode = arg(ctx, 2);
    const auto put = [&](std::uint32_t offset, std::uint32_t value) { mem_w(rdram, c + offset) = value; };
    put(16, 1);   // graphics task
    put(20, 0);
    put(24, microcode_boot);
    put(28, microcode_boot_size);
    // Any other microcode number leaves the text, data and output buffer fields as they were in
    // the context. The frame driver passes 7.
    if (microcode == 6 || microcode == 7) {
        put(32, microcode == 6 ? microcode_6_text : microcode_7_text);
        put(40, microcode == 6 ? microcode_6_data : microcode_7_data);
        put(56, fifo_start);
        put(60, fifo_end);
    }
    put(36, microcode_text_size);
    put(44, microcode_data_size);
    put(48, dram_stack);
    put(52, dram_stack_size);
    put(64, c + context::display_list);
    // A display list command is 8 bytes, so 100 commands make 800.
    put(68, commands * 8);
    put(72, yield_buffer);
    put(76, yield_buffer_size);
    put(0, 0);
    put(8, frame_flags);
    put(80, addr::main_queue);
    put(84, c + context::done_message);
    put(12, mem_w(rdram, c + context::framebuffer));
    Frame frame(ctx, 0x18);
    // Only the context's address is sent, so every field must be written before this call, and the
    // context must stay intact while its task is outstanding.
    call_at(rdram, ctx, os::osSendMesg, mem_w(rdram, addr::sched_cmd_queue), c, os::block);
}
