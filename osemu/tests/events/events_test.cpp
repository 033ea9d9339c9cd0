// Event threads: graphics tasks through the renderer, SP and DP messages, audio tasks, the VI.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "osemu/callbacks.h"
#include "osemu/events.h"
#include "osemu/peripherals.h"
#include "osemu/renderer/renderer_context.h"
#include "osemu/shims.h"
#include "osemu/threads.h"
#include "osemu/time.h"
#include "support/osemu_test.h"

using namespace osemu;
using osemu_test::Baton;
using osemu_test::boot_game;
using osemu_test::new_queue;
using osemu_test::Runtime;

namespace {

std::uint32_t new_task(std::uint32_t type, std::uint32_t data, std::uint32_t scheduler_flags) {
    const std::uint32_t block = osemu_test::alloc(8 + sizeof(OSTask));
    const std::uint32_t task = block + 8;
    kravel::mem_w(osemu_test::rdram(), block) = scheduler_flags;
    kravel::mem_w(osemu_test::rdram(), task + 0x00) = type;
    kravel::mem_w(osemu_test::rdram(), task + 0x10) = 0x80010000;   // microcode
    kravel::mem_w(osemu_test::rdram(), task + 0x30) = data;
    kravel::mem_w(osemu_test::rdram(), task + 0x34) = 0x100;
    return task;
}

void call_shim(kravel_func shim, std::uint8_t* rdram, std::uint32_t a0) {
    kravel_context ctx;
    kravel::init_context(ctx);
    ctx.r4 = kravel::sext32(a0);
    shim(rdram, &ctx);
}

struct Received {
    std::uint32_t message;
    std::uint64_t sequence;
};

TEST(Events, GraphicsTaskReachesRendererThenSpThenDp) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> done{false};
    std::vector<Received> received;
    runtime.start_events();
    runtime.set_game_started(true);
    boot_game(runtime, baton, 20, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = new_queue(8);
        const std::uint32_t out = osemu_test::alloc(4);
        osSetEventMesg(os_event::sp, mq, 0x5);
        osSetEventMesg(os_event::dp, mq, 0x9);
        osSetEventMesg(7, mq, 0x7);   // not an event the runtime posts
        auto receive = [&] {
            osRecvMesg(rdram, mq, out, 1);
            received.push_back({kravel::mem_w(rdram, out), osemu_test::next_sequence()});
        };
        // A plain task gets SP then its own DP.
        call_shim(osSpTaskStartGo_kravel, rdram, new_task(task_type::graphics, 0x80300000, 0));
        receive();
        receive();
        // A task the scheduler flags gets SP only; the DP request after it brings the DP.
        call_shim(osSpTaskStartGo_kravel, rdram, new_task(task_type::graphics, 0x80310000, 7));
        call_shim(osDpSetNextBuffer_kravel, rdram, 0);
        receive();
        receive();
        // A DP request alone.
        call_shim(osDpSetNextBuffer_kravel, rdram, 0);
        receive();
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "graphics tasks");
    runtime.shutdown();

    std::vector<osemu_test::RendererCall> dls;
    for (const auto& call : osemu_test::renderer_log().snapshot())
        if (call.name == "send_dl") dls.push_back(call);
    ASSERT_EQ(dls.size(), 2u);
    EXPECT_EQ(dls[0].task.data_ptr, 0x80300000u);
    EXPECT_EQ(dls[0].task.ucode, 0x80010000u);
    EXPECT_EQ(dls[0].task.flags & 0x80000000u, 0u);
    EXPECT_EQ(dls[1].task.data_ptr, 0x80310000u);
    EXPECT_NE(dls[1].task.flags & 0x80000000u, 0u);

    ASSERT_EQ(received.size(), 5u);
    std::vector<std::uint32_t> messages;
    for (auto& r : received) messages.push_back(r.message);
    EXPECT_EQ(messages, (std::vector<std::uint32_t>{0x5, 0x9, 0x5, 0x9, 0x9}));
    EXPECT_LT(dls[0].sequence, received[0].sequence);
    EXPECT_LT(dls[1].sequence, received[2].sequence);
    EXPECT_GT(dls[1].sequence, received[1].sequence);

    // The renderer is shut down and destroyed on the graphics thread at the end.
    const auto calls = osemu_test::renderer_log().snapshot();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().name, "shutdown");
    EXPECT_TRUE(osemu_test::renderer_log().destroyed);
}

// The audio task is run from a copy taken when it was queued: the game may reuse its record at
// once, before the SP-task thread gets to it.
std::atomic<bool> audio_record_rewritten{false};
std::atomic<int> rsp_inits{0};
std::vector<OSTask> audio_tasks_run;

TEST(Events, AudioTaskRunsFromItsQueuedCopy) {
    Runtime runtime;
    audio_record_rewritten = false;
    rsp_inits = 0;
    audio_tasks_run.clear();
    set_rsp_callbacks({[] { ++rsp_inits; },
                       [](std::uint8_t*, const OSTask* task) {
                           while (!audio_record_rewritten) std::this_thread::yield();
                           audio_tasks_run.push_back(*task);
                           return true;
                       }});
    Baton baton;
    std::atomic<bool> done{false};
    std::uint32_t message = 0;
    runtime.start_events();
    runtime.set_game_started(true);
    boot_game(runtime, baton, 20, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = new_queue(2);
        const std::uint32_t out = osemu_test::alloc(4);
        osSetEventMesg(os_event::sp, mq, 0x44);
        const std::uint32_t task = new_task(task_type::audio, 0x80320000, 0);
        call_shim(osSpTaskStartGo_kravel, rdram, task);
        kravel::mem_w(rdram, task + 0x30) = 0x80330000;   // the next frame's list, in the same record
        audio_record_rewritten = true;
        osRecvMesg(rdram, mq, out, 1);
        message = kravel::mem_w(rdram, out);
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "audio task");
    runtime.shutdown();
    ASSERT_EQ(audio_tasks_run.size(), 1u);
    EXPECT_EQ(audio_tasks_run[0].type, task_type::audio);
    EXPECT_EQ(audio_tasks_run[0].data_ptr, 0x80320000u);
    EXPECT_EQ(message, 0x44u);
    EXPECT_EQ(rsp_inits, 1);
}

// An audio task's SP message waits until the thread that started it hands on the baton: the
// game's scheduler starts the task, then sends the retrace to the audio thread, which must take
// that retrace before the task's done message.
std::atomic<bool> gated_task_ran{false};

TEST(Events, AudioTaskDoneArrivesAfterItsStarterWaits) {
    Runtime runtime;
    gated_task_ran = false;
    set_rsp_callbacks({nullptr, [](std::uint8_t*, const OSTask*) {
                           gated_task_ran = true;
                           return true;
                       }});
    Baton baton;
    std::atomic<bool> done{false};
    std::int32_t before_wait = 0;
    std::uint32_t message = 0;
    runtime.start_events();
    runtime.set_game_started(true);
    boot_game(runtime, baton, 20, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = new_queue(2);
        const std::uint32_t out = osemu_test::alloc(4);
        osSetEventMesg(os_event::sp, mq, 0x44);
        call_shim(osSpTaskStartGo_kravel, rdram, new_task(task_type::audio, 0x80320000, 0));
        while (!gated_task_ran) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        before_wait = osRecvMesg(rdram, mq, out, 0);   // delivers what host threads posted
        if (before_wait == -1) osRecvMesg(rdram, mq, out, 1);
        message = kravel::mem_w(rdram, out);
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "audio task");
    runtime.shutdown();
    EXPECT_EQ(before_wait, -1) << "the done message came while its starter still ran";
    EXPECT_EQ(message, 0x44u);
}

// Each event thread installs an alternate signal stack of its own when it starts, so that a fault
// on it (a stack overflow too) reaches the crash handler: 1 installed, 0 not, -1 never ran.
std::atomic<int> vi_signal_stack{-1}, gfx_signal_stack{-1}, sp_signal_stack{-1};

int signal_stack_installed() {
    stack_t ss{};
    return sigaltstack(nullptr, &ss) == 0 && !(ss.ss_flags & SS_DISABLE) ? 1 : 0;
}

TEST(Events, EveryEventThreadRunsWithASignalStack) {
    Runtime runtime;
    set_event_callbacks({[] { vi_signal_stack = signal_stack_installed(); },
                         [] { gfx_signal_stack = signal_stack_installed(); }});
    set_rsp_callbacks({nullptr, [](std::uint8_t*, const OSTask*) {
                           sp_signal_stack = signal_stack_installed();
                           return true;
                       }});
    Baton baton;
    std::atomic<bool> done{false};
    runtime.start_events();
    runtime.set_game_started(true);
    boot_game(runtime, baton, 20, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = new_queue(2);
        osSetEventMesg(os_event::sp, mq, 0x44);
        call_shim(osSpTaskStartGo_kravel, rdram, new_task(task_type::audio, 0x80320000, 0));
        osRecvMesg(rdram, mq, 0, 1);
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "audio task");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (vi_signal_stack < 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    runtime.shutdown();
    EXPECT_EQ(vi_signal_stack, 1);
    EXPECT_EQ(gfx_signal_stack, 1);
    EXPECT_EQ(sp_signal_stack, 1);
}

// Retraces keep the clock's 60 Hz slots: never two in one slot, and one slot after another
// unless the VI thread was held up (a loaded machine skips slots; it never adds any).
namespace sixty_hertz {
constexpr std::size_t wanted = 120;
std::uint64_t counters[wanted];
std::atomic<std::size_t> seen{0};
void on_retrace() {
    const std::size_t i = seen.load();
    if (i < wanted) {
        counters[i] = get_retrace_counter();
        seen.store(i + 1);
    }
}
} // namespace sixty_hertz

TEST(Events, RetracesRunAtSixtyHertz) {
    Runtime runtime;
    sixty_hertz::seen = 0;
    osemu::set_event_callbacks({sixty_hertz::on_retrace, nullptr});
    runtime.start_events();
    runtime.boot([](std::uint8_t*) {});
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sixty_hertz::seen < sixty_hertz::wanted && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    runtime.shutdown();
    ASSERT_EQ(sixty_hertz::seen, sixty_hertz::wanted);
    std::size_t one_slot = 0;
    for (std::size_t i = 1; i < sixty_hertz::wanted; ++i) {
        const std::uint64_t step = sixty_hertz::counters[i] - sixty_hertz::counters[i - 1];
        EXPECT_GE(sixty_hertz::counters[i], sixty_hertz::counters[i - 1] + 1) << "two retraces in one slot at " << i;
        one_slot += step == 1;
    }
    // A VI thread at half the rate would step two slots every time.
    EXPECT_GE(one_slot, sixty_hertz::wanted / 2) << one_slot << " of " << sixty_hertz::wanted - 1 << " steps";
}

// A game thread that holds the baton for 12 retraces without an OS call (a host that does not
// run it) finds one retrace waiting, not a dozen: a burst would have the game's audio thread build
// several frames with no audio task run between them. The retraces go on afterwards.
TEST(Events, RetracesMissedWhileTheGameIsHeldUpComeAsOne) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> done{false};
    int burst = 0, after = 0;
    runtime.start_events();
    runtime.set_game_started(true);
    boot_game(runtime, baton, 20, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = new_queue(32);
        osViSetEvent(mq, 0x7, 1);
        osRecvMesg(rdram, mq, 0, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        while (osRecvMesg(rdram, mq, 0, 0) == 0) burst++;
        for (; after < 6; after++) osRecvMesg(rdram, mq, 0, 1);
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "main thread");
    runtime.shutdown();
    // A second only when the VI thread posts in the microseconds between the two receives.
    EXPECT_GE(burst, 1);
    EXPECT_LE(burst, 2);
    EXPECT_EQ(after, 6);
}

// An audio task that the host runs late holds the retraces back until its done message: the
// game's audio thread would otherwise take retraces with no audio task done between them. Over
// 60 ms (three retraces) at most one retrace, posted before the task started, comes first; over
// 400 ms (24 retraces) one more goes out after four held back, and then none until the task is
// done, since a second one would have the audio thread rewrite the command list the task reads.
std::atomic<bool> slow_task_started{false};
std::atomic<int> slow_task_ms{0};

TEST(Events, RetracesWaitForAnAudioTaskTheHostRunsLate) {
    for (const auto& [ms, most_before_done] : {std::pair{60, 1}, std::pair{400, 2}}) {
        SCOPED_TRACE(testing::Message() << ms << " ms");
        Runtime runtime;
        slow_task_started = false;
        slow_task_ms = ms;
        set_rsp_callbacks({nullptr, [](std::uint8_t*, const OSTask*) {
                               slow_task_started = true;
                               std::this_thread::sleep_for(std::chrono::milliseconds(slow_task_ms.load()));
                               return true;
                           }});
        Baton baton;
        std::atomic<bool> done{false};
        int before_done = 0, after = 0;
        runtime.start_events();
        runtime.set_game_started(true);
        boot_game(runtime, baton, 20, [&](std::uint8_t* rdram, kravel_context*) {
            const std::uint32_t mq = new_queue(32);
            const std::uint32_t out = osemu_test::alloc(4);
            osViSetEvent(mq, 0x7, 1);
            osSetEventMesg(os_event::sp, mq, 0x44);
            osRecvMesg(rdram, mq, 0, 1);
            call_shim(osSpTaskStartGo_kravel, rdram, new_task(task_type::audio, 0x80320000, 0));
            for (;;) {
                osRecvMesg(rdram, mq, out, 1);
                if (kravel::mem_w(rdram, out) == 0x44) break;
                before_done++;
            }
            for (; after < 6; after++) osRecvMesg(rdram, mq, 0, 1);
            done = true;
        });
        osemu_test::expect_within(done, std::chrono::seconds(10), "main thread");
        runtime.shutdown();
        EXPECT_TRUE(slow_task_started);
        EXPECT_LE(before_done, most_before_done);
        EXPECT_EQ(after, 6);
    }
}

// A yield request while the renderer draws a graphics task (here for 400 ms) brings the task's
// SP message at once, so that the game's scheduler can start its audio task, and the DP message
// once it is drawn; no second SP message follows. With nothing being drawn a yield does nothing.
TEST(Events, AYieldGivesTheRspUpWhileAGraphicsTaskIsDrawn) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> done{false};
    std::vector<Received> received;
    int after_drawn = 0;
    runtime.start_events();
    runtime.set_game_started(true);
    osemu_test::renderer_log().send_dl_ms = 400;
    boot_game(runtime, baton, 20, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = new_queue(8);
        const std::uint32_t out = osemu_test::alloc(4);
        osSetEventMesg(os_event::sp, mq, 0x5);
        osSetEventMesg(os_event::dp, mq, 0x9);
        call_shim(osSpTaskYield_kravel, rdram, 0);
        call_shim(osSpTaskStartGo_kravel, rdram, new_task(task_type::graphics, 0x80300000, 0));
        osemu_test::renderer_log().wait_for(
            [](const std::vector<osemu_test::RendererCall>& calls) {
                return std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c.name == "send_dl"; });
            },
            std::chrono::seconds(5));
        call_shim(osSpTaskYield_kravel, rdram, 0);
        for (int i = 0; i < 2; i++) {
            osRecvMesg(rdram, mq, out, 1);
            received.push_back({kravel::mem_w(rdram, out), osemu_test::next_sequence()});
        }
        call_shim(osSpTaskYield_kravel, rdram, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (osRecvMesg(rdram, mq, 0, 0) == 0) after_drawn++;
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "graphics task");
    runtime.shutdown();
    std::uint64_t drawn = 0;
    for (const auto& call : osemu_test::renderer_log().snapshot())
        if (call.name == "send_dl_done") drawn = call.sequence;
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].message, 0x5u);
    EXPECT_LT(received[0].sequence, drawn) << "the SP message came while the task was drawn";
    EXPECT_EQ(received[1].message, 0x9u);
    EXPECT_GT(received[1].sequence, drawn);
    EXPECT_EQ(after_drawn, 0);
}

// The host's pad 1 for the pacing test: its buttons and stick x.
std::atomic<std::uint16_t> pad_buttons{0};
std::atomic<float> pad_x{0.0f};

bool pad_input(std::uint32_t controller, std::uint16_t* buttons, float* x, float* y) {
    if (controller != 0) return false;
    *buttons = pad_buttons;
    *x = pad_x;
    *y = 0.0f;
    return true;
}

// While a graphics task is drawn, a controller read hands the game releases and stick pushes at
// once but no new press, nor the stick's return to the centre: they wait (the press even once
// released) for the first read after the task was drawn, whose DP message waits for that read;
// with the renderer idle every read hands everything over. A held DP message comes after six
// retraces without a read all the same, and the read after that hands the input over.
TEST(Events, ControllerReadsKeepPressesForTheReadAfterTheTaskDrawnMeanwhile) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> done{false}, awaiting_dp{false};
    struct Read {
        std::uint16_t buttons;
        std::int8_t x;
    };
    std::vector<Read> reads;
    std::vector<int> pending_before_read;   // messages in the queue right before the reads noted
    std::vector<std::uint32_t> messages;
    pad_buttons = 0;
    pad_x = 0.0f;
    osemu::reset_controllers_for_tests();
    osemu::set_input_callbacks({nullptr, pad_input, nullptr, nullptr});
    runtime.manual_vi();
    runtime.start_events();
    runtime.set_game_started(true);
    osemu_test::renderer_log().send_dl_ms = 200;
    boot_game(runtime, baton, 20, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = new_queue(8);
        const std::uint32_t out = osemu_test::alloc(4);
        const std::uint32_t status = osemu_test::alloc(16);
        std::uint8_t pattern = 0;
        osContInit(rdram, 0, &pattern, status);
        osSetEventMesg(os_event::sp, mq, 0x5);
        osSetEventMesg(os_event::dp, mq, 0x9);
        const auto read = [&] {
            osContStartReadData(0);
            ContPad pads[4];
            osContGetReadData(pads);
            reads.push_back({pads[0].buttons, pads[0].stick_x});
        };
        const auto receive = [&] {
            osRecvMesg(rdram, mq, out, 1);
            messages.push_back(kravel::mem_w(rdram, out));
        };
        const auto drawing = [&](std::size_t n) {
            osemu_test::renderer_log().wait_for(
                [n](const std::vector<osemu_test::RendererCall>& calls) {
                    return std::size_t(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.name == "send_dl"; })) >= n;
                },
                std::chrono::seconds(5));
        };
        // The renderer idle: a tap is handed over at once (reads 0 and 1).
        pad_buttons = 0x8000;
        read();
        pad_buttons = 0;
        read();
        // A task drawn meanwhile: B and the stick pushed right (read 2), both let go (read 3).
        call_shim(osSpTaskStartGo_kravel, rdram, new_task(task_type::graphics, 0x80300000, 0));
        drawing(1);
        pad_buttons = 0x4000;
        pad_x = 1.0f;
        read();
        pad_buttons = 0;
        pad_x = 0.0f;
        read();
        receive();   // SP once drawn; the DP waits for the next read
        pending_before_read.push_back(mesg_queue_valid_count(rdram, mq));
        read();      // read 4 hands both over
        receive();
        read();      // read 5: let go
        // Another task drawn with Z pressed and let go meanwhile, and no read after it: its DP
        // comes after six retraces, and the next read hands Z over although a third task is
        // being drawn by then.
        call_shim(osSpTaskStartGo_kravel, rdram, new_task(task_type::graphics, 0x80310000, 0));
        drawing(2);
        pad_buttons = 0x2000;
        read();      // read 6
        pad_buttons = 0;
        receive();
        awaiting_dp = true;
        receive();
        call_shim(osSpTaskStartGo_kravel, rdram, new_task(task_type::graphics, 0x80320000, 0));
        drawing(3);
        read();      // read 7
        receive();
        receive();
        done = true;
    });
    osemu_test::expect_within(awaiting_dp, std::chrono::seconds(10), "the second task drawn");
    for (int tick = 0; tick < 5; tick++) runtime.retrace();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(messages.size(), 3u) << "the DP message came before its sixth retrace";
    runtime.retrace();
    osemu_test::expect_within(done, std::chrono::seconds(5), "the held DP message and the third task");
    runtime.shutdown();
    osemu::set_input_callbacks({});
    osemu::reset_controllers_for_tests();

    ASSERT_EQ(reads.size(), 8u);
    const std::int8_t right = reads[2].x;
    EXPECT_GT(right, 70);
    const std::vector<std::pair<std::uint16_t, std::int8_t>> expected = {
        {0x8000, 0}, {0, 0}, {0, right}, {0, right}, {0x4000, right}, {0, 0}, {0, 0}, {0x2000, 0}};
    for (std::size_t k = 0; k < reads.size(); k++) {
        EXPECT_EQ(reads[k].buttons, expected[k].first) << "read " << k;
        EXPECT_EQ(reads[k].x, expected[k].second) << "read " << k;
    }
    EXPECT_EQ(pending_before_read, std::vector<int>{0});
    EXPECT_EQ(messages, (std::vector<std::uint32_t>{0x5, 0x9, 0x5, 0x9, 0x5, 0x9}));
}

// A presenter slower than the retraces (here 50 ms a screen) has one screen update waiting at
// most, not one more each retrace: a graphics task queued after 600 ms reaches the renderer after
// at most two screen updates, not after the 24 or so that would have piled up.
TEST(Events, ASlowPresenterLetsAtMostOneScreenUpdateWait) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> done{false};
    std::uint64_t submitted = 0;
    runtime.start_events();
    runtime.set_game_started(true);
    osemu_test::renderer_log().update_screen_ms = 50;
    boot_game(runtime, baton, 20, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = new_queue(8);
        osSetEventMesg(os_event::sp, mq, 0x5);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        submitted = osemu_test::next_sequence();
        call_shim(osSpTaskStartGo_kravel, rdram, new_task(task_type::graphics, 0x80300000, 0));
        osRecvMesg(rdram, mq, 0, 1);
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "graphics task");
    runtime.shutdown();
    int screens_before = 0, screens = 0;
    bool reached = false;
    for (const auto& call : osemu_test::renderer_log().snapshot()) {
        if (call.name == "update_screen") screens++;
        if (call.name == "update_screen" && call.sequence > submitted && !reached) screens_before++;
        if (call.name == "send_dl") reached = true;
    }
    EXPECT_TRUE(reached);
    EXPECT_LE(screens_before, 2);
    EXPECT_GE(screens, 6) << "the presenter still runs";
}

TEST(Events, RetraceCountTwoPostsEverySecondRetrace) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> ready{false};
    std::atomic<int> messages{0};
    runtime.manual_vi();
    runtime.start_events();
    runtime.set_game_started(true);
    boot_game(runtime, baton, 20, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = new_queue(4);
        osViSetEvent(mq, 0x1, 2);
        ready = true;
        for (;;) {
            osRecvMesg(rdram, mq, 0, 1);
            ++messages;
        }
    });
    osemu_test::expect_within(ready, std::chrono::seconds(10), "main thread");
    runtime.settle();
    for (int tick = 1; tick <= 24; tick++) {
        runtime.retrace();
        // The first retrace posts, then every second one.
        EXPECT_EQ(messages, (tick + 1) / 2) << "after retrace " << tick;
    }
    runtime.shutdown();
}

// By hand, each tick is one retrace and nothing comes from the clock; once settled, everything
// a retrace set going has been handled.
TEST(Events, ManualRetracesComeOneATickAndSettle) {
    Baton baton;
    Runtime runtime;
    std::atomic<int> received{0};
    std::atomic<bool> ready{false};
    runtime.manual_vi();
    runtime.start_events();
    runtime.set_game_started(true);
    boot_game(runtime, baton, 20, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = new_queue(4);
        osViSetEvent(mq, 0x1, 1);
        ready = true;
        for (;;) {
            osRecvMesg(rdram, mq, 0, 1);
            ++received;
        }
    });
    osemu_test::expect_within(ready, std::chrono::seconds(10), "main thread");
    runtime.settle();
    EXPECT_EQ(received, 0);
    for (int tick = 1; tick <= 5; tick++) {
        runtime.retrace();
        EXPECT_EQ(received, tick) << "every message of the retrace is handled once settled";
        EXPECT_EQ(get_retrace_counter(), std::uint64_t(tick));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // 6 retraces by the clock
    EXPECT_EQ(received, 5);
    runtime.shutdown();
    // Each retrace also presented a screen.
    EXPECT_EQ(osemu_test::renderer_log().screens.size(), 5u);
}

TEST(Events, BeforeTheGameStartsOnlyDummyFramesAlternate) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> done{false};
    std::atomic<std::uint32_t> gate{0};
    std::atomic<std::int32_t> vi_before_start{-1};
    runtime.start_events();
    boot_game(runtime, baton, 20, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = new_queue(4);
        osViSetEvent(mq, 0x1, 1);
        gate = new_queue(1);
        osRecvMesg(rdram, gate, 0, 1);   // the test opens the gate after a few retraces
        vi_before_start = mesg_queue_valid_count(rdram, mq);
        osRecvMesg(rdram, mq, 0, 1);    // VI messages begin once the game has started
        done = true;
    });
    while (gate == 0) std::this_thread::yield();
    ASSERT_TRUE(osemu_test::renderer_log().wait_for(
        [](const auto& calls) {
            return std::count_if(calls.begin(), calls.end(),
                                 [](const auto& c) { return c.name == "send_dummy_workload"; }) >= 4;
        },
        std::chrono::seconds(5)));
    enqueue_external_message(gate, 0, false, false);
    while (vi_before_start < 0) std::this_thread::yield();
    runtime.set_game_started(true);
    osemu_test::expect_within(done, std::chrono::seconds(10), "start");
    runtime.shutdown();
    EXPECT_EQ(vi_before_start, 0);
    std::vector<std::uint32_t> dummies;
    for (const auto& call : osemu_test::renderer_log().snapshot())
        if (call.name == "send_dummy_workload") dummies.push_back(call.value);
    ASSERT_GE(dummies.size(), 4u);
    for (std::size_t i = 0; i < dummies.size(); ++i) EXPECT_EQ(dummies[i], i % 2 ? 0x80725800u : 0x80700000u);
}

// Waits until the renderer is shown registers for which `pred` holds.
bool wait_for_screen(const std::function<bool(const vi_regs_t&)>& pred) {
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(osemu_test::renderer_log().mutex);
            const auto& screens = osemu_test::renderer_log().screens;
            if (!screens.empty() && pred(screens.back())) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(Events, ViCallsReachTheRegistersOfTheNextRetraces) {
    Baton baton;
    Runtime runtime;
    std::atomic<bool> done{false};
    std::atomic<int> step{0};
    std::uint32_t next_after_swap = 0, current_after_swap = 0, current_later = 0;
    runtime.start_events();
    runtime.set_game_started(true);
    const std::uint32_t mode = osemu_test::alloc(80);
    const std::uint32_t mode_words[20] = {0x02000000, 0x3216, 0x280, 0x03E52239, 0x20C, 0xC15, 0x0C150C15,
                                          0x006C02EC, 0x400, 0, 0x500, 0x400, 0x002501FF, 0x000E0204, 2,
                                          0x500, 0x400, 0x002501FF, 0x000E0204, 2};
    for (int i = 0; i < 20; ++i) kravel::mem_w(osemu_test::rdram(), mode + 4 * i) = mode_words[i];
    boot_game(runtime, baton, 20, [&](std::uint8_t* rdram, kravel_context*) {
        kravel_context ctx;
        kravel::init_context(ctx);
        osViSetMode(rdram, mode);
        osViSwapBuffer(0x80100000);
        next_after_swap = osViGetNextFramebuffer();
        current_after_swap = osViGetCurrentFramebuffer();
        viWaitRetrace_kravel(rdram, &ctx);
        viWaitRetrace_kravel(rdram, &ctx);
        current_later = osViGetCurrentFramebuffer();
        step = 1;
        while (step != 2) std::this_thread::yield();
        osViBlack(true);
        step = 3;
        while (step != 4) std::this_thread::yield();
        osViBlack(false);
        osViRepeatLine(true);
        osViSetSpecialFeatures(0x03 | 0x04 | 0x40);
        step = 5;
        while (step != 6) std::this_thread::yield();
        done = true;
    });
    while (step != 1) std::this_thread::yield();
    EXPECT_TRUE(wait_for_screen([](const vi_regs_t& r) {
        return r[vi_reg::origin] == 0x00100500 && r[vi_reg::width] == 0x280 && r[vi_reg::h_start] == 0x006C02EC &&
               r[vi_reg::control] == 0x3216 && r[vi_reg::y_scale] == 0x400 && r[vi_reg::v_sync] == 0x20C;
    }));
    step = 2;
    while (step != 3) std::this_thread::yield();
    EXPECT_TRUE(wait_for_screen([](const vi_regs_t& r) { return r[vi_reg::h_start] == 0; }));
    step = 4;
    while (step != 5) std::this_thread::yield();
    // Repeat line: origin without the field offset and y scale 0; gamma set then cleared, gamma
    // dither on, dither filter on with the anti-alias bits cleared.
    EXPECT_TRUE(wait_for_screen([](const vi_regs_t& r) {
        return r[vi_reg::origin] == 0x00100000 && r[vi_reg::y_scale] == 0 && r[vi_reg::h_start] == 0x006C02EC &&
               r[vi_reg::control] == ((0x3216u & ~0x10308u) | 0x10004u);
    }));
    step = 6;
    osemu_test::expect_within(done, std::chrono::seconds(10), "vi calls");
    runtime.shutdown();
    EXPECT_EQ(next_after_swap, 0x80100000u);
    EXPECT_NE(current_after_swap, 0x80100000u);
    EXPECT_EQ(current_later, 0x80100000u);
}

struct SetupCase {
    renderer::SetupResult result;
    const char* message;
};

TEST(Events, RendererSetupFailureIsReportedAndThrown) {
    const SetupCase cases[] = {
        {renderer::SetupResult::DynamicLibrariesNotFound,
         "Failed to load dynamic libraries. Make sure the DLLs are next to the kravel executable."},
        {renderer::SetupResult::InvalidGraphicsAPI,
         "Vulkan is not supported on this platform. Please select a different graphics API."},
        {renderer::SetupResult::GraphicsAPIFailure,
         "Unable to initialize Vulkan.\nPlease make sure your GPU drivers and your OS are up to date."},
        {renderer::SetupResult::GraphicsDeviceNotFound,
         "Unable to find compatible graphics device.\nPlease make sure your GPU drivers and your OS are up to date."},
        {renderer::SetupResult::SwapChainFailure,
         "Unable to present to the game's window (its swap chain cannot be created).\nPlease make sure your GPU drivers "
         "and your OS are up to date."},
    };
    for (const SetupCase& c : cases) {
        Runtime runtime;
        runtime.start_events(false, c.result);
        testing::internal::CaptureStderr();
        runtime.boot([](std::uint8_t*) {});
        std::exception_ptr error = runtime.take_boot_error();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Failed to initialize the renderer");
        }
        EXPECT_NE(err.find(std::string("An error has been encountered on startup: ") + c.message), std::string::npos)
            << err;
        EXPECT_TRUE(osemu_test::renderer_log().destroyed);
    }
}

// A set-up that a quit cut short: thrown as StartupCancelled, with nothing reported.
TEST(Events, CancelledRendererSetupIsThrownUnreported) {
    Runtime runtime;
    runtime.start_events(false, renderer::SetupResult::Cancelled);
    testing::internal::CaptureStderr();
    runtime.boot([](std::uint8_t*) {});
    std::exception_ptr error = runtime.take_boot_error();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), StartupCancelled);
    EXPECT_EQ(err.find("An error has been encountered"), std::string::npos) << err;
    EXPECT_TRUE(osemu_test::renderer_log().destroyed);
}

TEST(EventsDeathTest, MissingRenderCallbackEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            renderer::set_callbacks({});
            renderer::create_render_context(osemu_test::rdram(), {}, false);
        },
        testing::ExitedWithCode(1), "The mandatory render callback `create_render_context` was not registered");
}

TEST(Events, ConfigurationChangesReachTheRendererInOrder) {
    Runtime runtime;
    renderer::GraphicsConfig manual;
    manual.rr_option = 2;
    manual.rr_manual_value = 90;
    renderer::GraphicsConfig follow;
    follow.rr_option = 1;
    follow.res_option = 3;
    renderer::set_graphics_config(renderer::GraphicsConfig{});
    EXPECT_EQ(renderer::get_target_framerate(30), 30u);
    renderer::set_graphics_config(manual);
    EXPECT_EQ(renderer::get_target_framerate(30), 90u);
    runtime.start_events();
    runtime.boot([](std::uint8_t*) {});
    renderer::set_graphics_config(follow);
    ASSERT_TRUE(osemu_test::renderer_log().wait_for(
        [](const auto& calls) {
            return std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.name == "update_config"; }) >= 3 &&
                   std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.name == "update_screen"; }) >= 2;
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(renderer::get_target_framerate(30), 144u);   // the display rate the renderer reported
    EXPECT_EQ(renderer::get_resolution_scale(), 2.0f);
    runtime.shutdown();
    std::lock_guard lock(osemu_test::renderer_log().mutex);
    ASSERT_EQ(osemu_test::renderer_log().applied_configs.size(), 3u);
    EXPECT_TRUE(osemu_test::renderer_log().applied_configs.back() == follow);
    EXPECT_EQ(renderer::get_graphics_api_name(static_cast<renderer::GraphicsApi>(7)), "[Unknown graphics API]");
    EXPECT_EQ(renderer::get_graphics_api_name(renderer::GraphicsApi::Vulkan), "Vulkan");
}

} // namespace
