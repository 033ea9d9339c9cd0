// The scheduler's handlers on a scheduler record in synthetic RDRAM, with the RCP calls recorded:
// audio before graphics, the unit rules of each task kind, yields, task completion and the
// framebuffer swap, clients, and done events that find no task. Then a whole graphics task of
// each kind through the scheduler thread and the OS emulation's event threads.
#include <gtest/gtest.h>

#include <vector>

#include "kravel_test/hooks.h"
#include "kravel_test/os/runtime.h"
#include "osemu/mesgqueue.h"
#include "osemu/shims.h"
#include "support/game_fixture.h"
#include "system/system.h"

namespace {

namespace addr = kravel::system::addr;
namespace sc = kravel::system::addr::sc;
namespace task = kravel::system::addr::task;
using kravel_test::Args;

constexpr std::uint32_t start_go = 0x8007017C, dp_next = 0x800701C0, yield_call = 0x80070270, yielded_call = 0x8006FC30,
                        swap = 0x8006FE80, vi_black = 0x8006CC60;
constexpr std::uint32_t s = addr::sched;
constexpr std::uint32_t owner_queue = 0x80300000, owner_ring = 0x80300020;

class Scheduler : public game_test::Game {
protected:
    Scheduler() {
        for (std::uint32_t at : {start_go, dp_next, yield_call, swap, vi_black}) table.record(at);
        table.record(yielded_call, [this](std::uint8_t*, kravel_context* ctx) { ctx->r2 = task_yields ? 1 : 0; });
        rdram.w(addr::unblank_pending) = 1;
    }
    // A task record at `at` of list type `type` (1 graphics, 2 audio) with scheduler flags `flags`.
    std::uint32_t new_task(std::uint32_t at, std::uint32_t type, std::uint32_t flags) {
        rdram.fill(at, 0x58, 0);
        rdram.w(at + task::flags) = flags;
        rdram.w(at + task::type) = type;
        rdram.w(at + task::framebuffer) = 0x80200000 + at % 0x1000;
        rdram.w(at + task::output_buffer) = 0x801AE660;
        rdram.w(at + task::output_size) = at + 0x48;   // the u64 it points at
        rdram.set_dw(at + 0x48, 0x0000000100000800ull);
        rdram.w(at + task::msg_queue) = owner_queue;
        rdram.w(at + task::msg) = at + 0x100;
        return at;
    }
    void append(std::uint32_t t) { caller.call(func_800650D8, Args().w(s).w(t)); }
    void retrace() { caller.call(func_80064D40, Args().w(s)); }
    void rsp_done() { caller.call(func_80064E60, Args().w(s)); }
    void rdp_done() { caller.call(func_80064F54, Args().w(s)); }
    std::uint32_t field(std::uint32_t offset) const { return rdram.w(s + offset); }
    // The tasks started on the RSP (osSpTaskStartGo) and on the RDP alone (osDpSetNextBuffer) so far.
    std::vector<std::uint32_t> rsp_starts() const {
        std::vector<std::uint32_t> out;
        for (const auto& c : table.calls(start_go)) out.push_back(c.a[0] - task::list);
        return out;
    }
    // Runs the checks on an N64 thread, with the scheduler's queues created.
    void run(const std::function<void()>& body) {
        on_game_thread([&](std::uint8_t* ram, kravel_context*) {
            osemu::osCreateMesgQueue(ram, s + sc::interrupt_queue, s + sc::interrupt_buffer, 8);
            osemu::osCreateMesgQueue(ram, s + sc::cmd_queue, s + sc::cmd_buffer, 8);
            osemu::osCreateMesgQueue(ram, owner_queue, owner_ring, 8);
            body();
        });
    }
    bool task_yields = false;
};

TEST_F(Scheduler, AudioFirstKindThreeWithBothUnitsAndAYieldRequestWhileAudioIsDue) {
    run([&] {
        const std::uint32_t audio = new_task(0x80310000, 2, 0x2), frame = new_task(0x80311000, 1, 0x63),
                            audio2 = new_task(0x80312000, 2, 0x2);
        // Both sent before a retrace: the audio task takes the RSP, the frame waits for both units.
        osemu::osSendMesg(rdram, s + sc::cmd_queue, frame, 0);
        osemu::osSendMesg(rdram, s + sc::cmd_queue, audio, 0);
        retrace();
        EXPECT_EQ(rsp_starts(), std::vector<std::uint32_t>{audio});
        EXPECT_EQ(field(sc::cur_rsp_task), audio);
        EXPECT_EQ(field(sc::cur_rdp_task), 0u);
        EXPECT_EQ(field(sc::gfx_head), frame) << "kind 3 waits while only the RDP is free";
        EXPECT_EQ(field(sc::audio_due), 0u);
        EXPECT_EQ(rdram.w(frame + task::state), 3u);

        // The audio task's end: its message, then the frame on both units.
        rsp_done();
        EXPECT_EQ(game_test::queued_messages(rdram, owner_queue), std::vector<std::uint32_t>{audio + 0x100});
        EXPECT_EQ(rsp_starts(), (std::vector<std::uint32_t>{audio, frame}));
        EXPECT_EQ(field(sc::cur_rsp_task), frame);
        EXPECT_EQ(field(sc::cur_rdp_task), frame);
        EXPECT_EQ(field(sc::gfx_head), 0u);
        EXPECT_EQ(field(sc::gfx_tail), 0u);

        // Audio due while the frame runs: the frame is asked to yield, nothing is started.
        osemu::osSendMesg(rdram, s + sc::cmd_queue, audio2, 0);
        retrace();
        EXPECT_EQ(table.count(yield_call), 1u);
        EXPECT_EQ(rdram.w(frame + task::state) & 0x10, 0x10u);
        EXPECT_EQ(rsp_starts().size(), 2u);
        EXPECT_EQ(field(sc::audio_due), 1u);

        // It did not yield (the runtime's tasks never do): its RSP part ends, the audio runs.
        rsp_done();
        EXPECT_EQ(rdram.w(frame + task::state), 0x11u);
        EXPECT_EQ(rsp_starts().back(), audio2);
        EXPECT_EQ(table.count(swap), 0u) << "not done before its RDP part";

        // The RDP part ends: done message at the front of the owner's queue, unblank, swap.
        rdp_done();
        EXPECT_EQ(game_test::queued_messages(rdram, owner_queue),
                  (std::vector<std::uint32_t>{frame + 0x100, audio + 0x100}));
        ASSERT_EQ(table.count(swap), 1u);
        EXPECT_EQ(table.calls(swap)[0].a[0], rdram.w(frame + task::framebuffer));
        ASSERT_EQ(table.count(vi_black), 1u);
        EXPECT_EQ(table.calls(vi_black)[0].a[0], 0u);
        EXPECT_EQ(rdram.w(addr::unblank_pending), 0u);
        EXPECT_EQ(field(sc::retrace_count), 2u);
    });
}

TEST_F(Scheduler, RspThenRdpTasksAndDoneEventsWithNoTaskOnTheirUnit) {
    run([&] {
        const std::uint32_t first = new_task(0x80320000, 1, 0x67), waiting = new_task(0x80321000, 1, 0x63);
        append(first);
        retrace();
        EXPECT_EQ(rsp_starts(), std::vector<std::uint32_t>{first});
        EXPECT_EQ(field(sc::gfx_head), first) << "it stays at the head for its RDP part";
        EXPECT_EQ(field(sc::cur_rdp_task), 0u);
        rsp_done();
        // Its RDP part alone, through osDpSetNextBuffer with the output buffer and its size.
        const auto dp = table.calls(dp_next);
        ASSERT_EQ(dp.size(), 1u);
        EXPECT_EQ(dp[0].a[0], 0x801AE660u);
        EXPECT_EQ(dp[0].a[2], 0x00000001u);
        EXPECT_EQ(dp[0].a[3], 0x00000800u);
        EXPECT_EQ(rdram.w(addr::rdp_only_started), 1u);
        EXPECT_EQ(rdram.w(addr::rdp_only_cleared), 0u);
        EXPECT_EQ(field(sc::cur_rdp_task), first);
        EXPECT_EQ(field(sc::gfx_head), 0u);

        append(waiting);
        rdp_done();
        EXPECT_EQ(game_test::queued_messages(rdram, owner_queue), std::vector<std::uint32_t>{first + 0x100});
        EXPECT_EQ(rsp_starts(), (std::vector<std::uint32_t>{first, waiting}));
        EXPECT_EQ(field(sc::cur_rdp_task), waiting);
        rdp_done();
        rsp_done();
        EXPECT_EQ(game_test::queued_messages(rdram, owner_queue).front(), waiting + 0x100);

        // A second RDP done (the runtime posts one of its own for a task of kind 2 or 6) finds
        // no task on the RDP: it changes no task, and still schedules.
        const std::uint32_t later = new_task(0x80322000, 1, 0x63);
        append(later);
        rdp_done();
        EXPECT_EQ(rsp_starts().back(), later);
        EXPECT_EQ(field(sc::cur_rdp_task), later);
        EXPECT_EQ(rdram.w(waiting + task::state), 0u);
        EXPECT_EQ(game_test::queued_messages(rdram, owner_queue).size(), 2u);
        // The same for an RSP done with no task on the RSP.
        rdp_done();
        rsp_done();
        const std::uint32_t last = new_task(0x80323000, 1, 0x63);
        append(last);
        rsp_done();
        EXPECT_EQ(rsp_starts().back(), last);
        EXPECT_EQ(rdram.w(later + task::state), 0u);
        EXPECT_EQ(game_test::queued_messages(rdram, owner_queue).size(), 3u);
    });
}

TEST_F(Scheduler, AYieldedFrameGoesBackToTheHeadAndResumes) {
    task_yields = true;
    run([&] {
        const std::uint32_t frame = new_task(0x80330000, 1, 0x63), audio = new_task(0x80331000, 2, 0x2);
        append(frame);
        retrace();
        append(audio);
        retrace();   // yield asked
        rsp_done();  // yielded: back at the head, marked, the audio starts
        EXPECT_EQ(rdram.w(frame + task::state) & 0x30, 0x30u);
        EXPECT_EQ(rsp_starts(), (std::vector<std::uint32_t>{frame, audio}));
        EXPECT_EQ(field(sc::gfx_head), frame);
        rsp_done();  // the audio's end: the yielded frame resumes on the RSP, the RDP still its own
        EXPECT_EQ(rsp_starts().back(), frame);
        EXPECT_EQ(rdram.w(frame + task::state) & 0x30, 0u) << "yield bits cleared when it starts again";
        EXPECT_EQ(field(sc::gfx_head), 0u);
    });
}

TEST_F(Scheduler, ClientsGetEveryRetraceAndCanBeRemoved) {
    run([&] {
        constexpr std::uint32_t q1 = 0x80340000, r1 = 0x80340020, q2 = 0x80340100, r2 = 0x80340120;
        constexpr std::uint32_t c1 = 0x80340200, c2 = 0x80340208, stranger = 0x80340210;
        osemu::osCreateMesgQueue(rdram, q1, r1, 2);
        osemu::osCreateMesgQueue(rdram, q2, r2, 2);
        retrace();   // no clients: nothing to send
        caller.call(osScAddClient, Args().w(s).w(c1).w(q1));
        caller.call(osScAddClient, Args().w(s).w(c2).w(q2));
        EXPECT_EQ(field(sc::client_list), c2);
        EXPECT_EQ(rdram.w(c2), c1);
        for (int i = 0; i < 3; i++) retrace();
        EXPECT_EQ(game_test::queued_messages(rdram, q1), (std::vector<std::uint32_t>{s, s})) << "a full queue drops";
        EXPECT_EQ(game_test::queued_messages(rdram, q2), (std::vector<std::uint32_t>{s, s}));
        caller.call(osScRemoveClient, Args().w(s).w(stranger));
        EXPECT_EQ(field(sc::client_list), c2);
        EXPECT_EQ(rdram.w(c2), c1);
        caller.call(osScRemoveClient, Args().w(s).w(c1));
        EXPECT_EQ(rdram.w(c2), 0u);
        caller.call(osScRemoveClient, Args().w(s).w(c2));
        EXPECT_EQ(field(sc::client_list), 0u);
    });
    EXPECT_EQ(std::uint32_t(caller.call(func_80064C14, Args().w(s))), s + 0x78);
}

// The task-ready test reads two words of the VI manager's state, each with interrupts disabled,
// and returns its task.
TEST_F(Scheduler, TaskReadyTestReturnsItsTask) {
    constexpr std::uint32_t disable = 0x80070860, restore = 0x80070880;
    table.record(disable, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = 0x5A01; });
    table.record(restore);
    rdram.w(addr::vi_manager_contexts) = 0x80301000;
    rdram.w(addr::vi_manager_contexts + 4) = 0x80302000;
    EXPECT_EQ(caller.call(func_80064FDC, Args().w(0)), 0);
    EXPECT_TRUE(table.calls().empty());
    EXPECT_EQ(std::uint32_t(caller.call(func_80064FDC, Args().w(0x80310000))), 0x80310000u);
    EXPECT_EQ(table.call_order(), (std::vector<std::uint32_t>{disable, restore, disable, restore}));
    for (const auto& c : table.calls(restore)) EXPECT_EQ(c.a[0], 0x5A01u) << "the mask disable returned";
}

// Graphics tasks of each kind through the scheduler thread and the event threads. For kinds 2 and
// 6 the runtime posts an RDP done that finds no task on the RDP: nothing breaks, and the next task
// still runs.
TEST_F(Scheduler, GraphicsTasksOfEachKindThroughTheRuntime) {
    table.forget_calls();
    game_test::place_boot_data(rdram);
    kravel_test::GameRuntime runtime(rdram, table);
    table.record(start_go, osSpTaskStartGo_kravel);
    table.record(dp_next, osDpSetNextBuffer_kravel);
    runtime.with_manual_retraces();
    std::atomic<bool> created{false};
    runtime.boot(10, [&](std::uint8_t* ram, kravel_context* ctx) {
        osemu::osCreateMesgQueue(ram, owner_queue, owner_ring, 8);
        kravel::translated::Frame frame(ctx, 0x20);
        frame.set_stack_arg(ram, 0x10, 1);
        kravel::translated::call(ram, ctx, func_80064A10, s, 0x80370000, 13, 2);
        created = true;
        for (;;) osemu::osRecvMesg(ram, owner_queue, 0x80300080, 1);
    });
    kravel_test::GameRuntime::wait_until(created, std::chrono::seconds(10), "scheduler set-up");
    runtime.settle();
    std::uint32_t at = 0x80350000;
    for (std::uint32_t kind : {2u, 6u, 7u, 3u, 2u}) {
        SCOPED_TRACE(kind);
        const std::uint32_t t = new_task(at, 1, kind);
        at += 0x1000;
        const std::size_t before = kravel_test::renderer_log().tasks().size();
        osemu::osSendMesg(rdram, s + sc::cmd_queue, t, 0);   // from the test's thread: a host message
        runtime.retrace();
        runtime.retrace();
        EXPECT_EQ(kravel_test::renderer_log().tasks().size(), before + 1);
        EXPECT_EQ(field(sc::cur_rsp_task), 0u);
        EXPECT_EQ(field(sc::cur_rdp_task), 0u);
        EXPECT_EQ(rdram.w(t + task::state), 0u);
        if (kind == 2 || kind == 6) {
            EXPECT_EQ(field(sc::gfx_head), t) << "a finished RSP-only task stays at the head of the list";
            rdram.w(s + sc::gfx_head) = 0;   // (the game sends no such task)
            rdram.w(s + sc::gfx_tail) = 0;
        }
    }
    EXPECT_EQ(table.count(dp_next), 1u) << "only the kind-7 task starts on the RDP alone";
    runtime.shutdown();
}

} // namespace
