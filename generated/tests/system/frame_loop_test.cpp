// The game booted from its entry on the OS emulation with retraces by hand: its threads, the
// alternation of game steps and frame builds, the scheduler starting each frame's task, the
// framebuffer swaps and the first unblanking, and frames skipped while two tasks are outstanding.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kravel_test/os/runtime.h"
#include "osemu/mesgqueue.h"
#include "osemu/shims.h"
#include "osemu/threads.h"
#include "scene/scene.h"
#include "support/game_fixture.h"
#include "system/system.h"

namespace {

namespace addr = kravel::system::addr;
namespace doubles = kravel_test::doubles;
namespace sound = game_test::sound_entry;
using kravel_test::GameRuntime;

constexpr std::uint32_t os_initialize = 0x80070290, vi_black = 0x8006CC60, vi_swap = 0x8006FE80,
                        sp_task_start = 0x8007017C, frame_build = 0x8001E540, mode_0_draw = 0x80025A10;
constexpr std::uint32_t vi_manager_thread = 0x801AAEB0, vi_manager_queue = 0x801AC060;
constexpr std::uint32_t context_0 = 0x8016C518, context_1 = 0x801850F8;
constexpr std::uint32_t display_list = 27576;

class FrameLoop : public game_test::Game {
protected:
    FrameLoop() {
        game_test::place_boot_data(rdram);
        rdram.fill(addr::bss_start, 0x100, 0xA5);   // what the ROM copy leaves over the BSS
        rdram.fill(0x801AFE00, 0x70, 0x5A);
        table.record(os_initialize, [this](std::uint8_t*, kravel_context*) {
            bss_was_zero = true;
            for (std::uint32_t a = addr::bss_start; a < addr::bss_start + addr::bss_size; a += 4) {
                if (rdram.w(a) != 0) bss_was_zero = false;
            }
            boot_thread = osemu::get_current_thread();
        });
        table.record(frame_build, gfx_frame_build_and_submit);
        table.record(vi_black, osViBlack_kravel);
        table.record(vi_swap, osViSwapBuffer_kravel);
        table.record(mode_0_draw);   // the start-up screens have their own tests
    }

    // The addresses of the calls that the main thread made, in order.
    std::vector<std::uint32_t> main_calls(const std::vector<std::uint32_t>& of) const {
        std::vector<std::uint32_t> out;
        for (const kravel_test::RecordedCall& call : table.calls()) {
            if (call.thread == addr::main_thread && std::find(of.begin(), of.end(), call.vram) != of.end()) {
                out.push_back(call.vram);
            }
        }
        return out;
    }

    GameRuntime runtime{rdram, table};
    bool bss_was_zero = false;
    std::uint32_t boot_thread = 1;
};

TEST_F(FrameLoop, BootsThreadsAlternatesStepsAndFramesAndSwapsEachFrame) {
    runtime.with_manual_retraces();
    runtime.boot_entry(0x80000400);
    runtime.settle();

    // The entry cleared the BSS and the boot ran on the Game Start Thread (no N64 thread).
    EXPECT_TRUE(bss_was_zero);
    EXPECT_EQ(boot_thread, 0u);
    ASSERT_EQ(table.count(os_initialize), 1u);
    EXPECT_EQ(table.calls(os_initialize)[0].sp, addr::boot_stack_top - 0x20);
    EXPECT_EQ(rdram.w(0x801AFE6C) & 0xFF000000u, 0u);

    // Threads: idle at 0, main at 10, the scheduler at 13, the VI manager waiting at 254.
    EXPECT_EQ(rdram.w(addr::idle_thread + 4), 0u);
    EXPECT_EQ(rdram.w(addr::main_thread + 4), 10u);
    EXPECT_EQ(rdram.w(addr::sched + addr::sc::thread + 4), 13u);
    EXPECT_EQ(rdram.w(addr::main_thread + 0x14), 6u);
    EXPECT_EQ(rdram.w(addr::sched + addr::sc::thread + 0x14), 4u);
    EXPECT_EQ(rdram.w(vi_manager_thread + 4), 254u);
    EXPECT_EQ(rdram.w(vi_manager_thread + 8), vi_manager_queue) << "blocked on its event queue";
    // Initialisation, in order, before the loop.
    EXPECT_EQ(main_calls({sound::audio_setup, sound::music_setup, sound::sound_effect_setup,
                          doubles::game_state_start}),
              (std::vector<std::uint32_t>{sound::audio_setup, sound::music_setup, sound::sound_effect_setup,
                                          doubles::game_state_start}));
    EXPECT_EQ(rdram.w(addr::sched_cmd_queue), addr::sched + addr::sc::cmd_queue);
    EXPECT_EQ(rdram.w(addr::vi_mode_index), 2u);
    EXPECT_EQ(rdram.b(addr::pi_setup_pending), 0u);
    EXPECT_EQ(rdram.w(addr::requested_game_mode), 0u) << "no Controller Pak";
    EXPECT_EQ(rdram.w(addr::sched + addr::sc::client_list), addr::main_client);

    for (int i = 0; i < 60; i++) runtime.retrace();

    EXPECT_EQ(table.count(doubles::game_mode_step), 30u);
    EXPECT_EQ(table.count(frame_build), 30u);
    EXPECT_EQ(rdram.w(addr::frame_count), 60u);
    EXPECT_EQ(rdram.w(addr::sched + addr::sc::retrace_count), 60u);
    // Each step and each frame build is followed by the sound-effect, then the music service.
    const std::vector<std::uint32_t> order =
        main_calls({doubles::game_mode_step, frame_build, sound::sound_effect_service, sound::music_service});
    ASSERT_EQ(order.size(), 180u);
    const std::uint32_t pattern[6] = {doubles::game_mode_step, sound::sound_effect_service, sound::music_service,
                                      frame_build, sound::sound_effect_service, sound::music_service};
    for (std::size_t i = 0; i < order.size(); i++) EXPECT_EQ(order[i], pattern[i % 6]) << i;
    EXPECT_EQ(table.count(doubles::first_frame_setup), 1u);

    // The tasks reach the renderer from contexts 0 and 1 in turn; a frame's task starts on the
    // retrace after its build, so 29 of 30 have been run.
    const std::vector<kravel_test::RendererCall> tasks = kravel_test::renderer_log().tasks();
    ASSERT_EQ(tasks.size(), 29u);
    for (std::size_t i = 0; i < tasks.size(); i++) {
        const std::uint32_t context = i % 2 == 0 ? context_0 : context_1;
        EXPECT_EQ(tasks[i].task.data_ptr, context + display_list) << i;
        EXPECT_EQ(tasks[i].task.type, 1u);
        EXPECT_EQ(tasks[i].task.data_size % 8, 0u);
    }
    EXPECT_EQ(rdram.w(addr::gfx_tasks_pending), 1u) << "the last frame's task is still waiting";

    // Each finished frame swaps its framebuffer, 0, 1, 2, 0, ...; the first swap unblanks.
    const auto swaps = table.calls(vi_swap);
    ASSERT_EQ(swaps.size(), 29u);
    for (std::size_t i = 0; i < swaps.size(); i++) EXPECT_EQ(swaps[i].a[0], 0x80200000u + 0x25800u * (i % 3)) << i;
    const auto blacks = table.calls(vi_black);
    ASSERT_EQ(blacks.size(), 2u);
    EXPECT_EQ(blacks[0].a[0], 1u) << "blanked by the scheduler's set-up";
    EXPECT_EQ(blacks[1].a[0], 0u);
    EXPECT_LT(blacks[1].sequence, swaps[0].sequence);
    EXPECT_EQ(rdram.w(addr::unblank_pending), 0u);
    runtime.shutdown();
}

TEST_F(FrameLoop, WithCompletionsHeldBackFramesAfterTheSecondAreSkipped) {
    table.record(sp_task_start);   // the tasks never run, so nothing completes
    runtime.with_manual_retraces();
    runtime.boot_entry(0x80000400);
    runtime.settle();
    for (int i = 0; i < 12; i++) runtime.retrace();
    EXPECT_EQ(table.count(frame_build), 6u);
    EXPECT_EQ(rdram.w(0x8008B848), 6u) << "every call counts";
    EXPECT_EQ(rdram.w(addr::gfx_tasks_pending), 2u);
    EXPECT_EQ(table.count(mode_0_draw), 2u) << "two frames built";
    const auto started = table.calls(sp_task_start);
    ASSERT_EQ(started.size(), 1u) << "the second task waits for the first";
    EXPECT_EQ(started[0].a[0], context_0 + 0x10);
    EXPECT_EQ(rdram.w(addr::sched + addr::sc::gfx_head), context_1);
    EXPECT_EQ(table.count(doubles::first_frame_setup), 1u);
    EXPECT_EQ(table.count(vi_swap), 0u);
    runtime.shutdown();
}

// The pre-NMI event, which the runtime never posts: the scheduler forwards its message to the main
// client, the main loop stops (the screen blanked, two tasks counted so that no frame is built)
// and later retraces run neither game steps nor frame builds; task-done messages still count.
TEST_F(FrameLoop, PreNmiStopsTheGameAndItsFrames) {
    constexpr std::uint32_t set_event = 0x8006AE00, vi_set_event = 0x8006FBC0, vi_set_mode = 0x8006FB50;
    table.record(set_event, osSetEventMesg_kravel);
    table.record(vi_set_event, osViSetEvent_kravel);
    table.record(vi_set_mode, osViSetMode_kravel);
    runtime.with_manual_retraces();
    runtime.boot_entry(0x80000400);
    runtime.settle();
    // The scheduler's events: RSP done, RDP done and pre-NMI on its interrupt queue, every retrace.
    constexpr std::uint32_t interrupts = addr::sched + addr::sc::interrupt_queue;
    std::vector<std::vector<std::uint32_t>> events;
    for (const auto& c : table.calls(set_event)) {
        if (c.a[1] == interrupts) events.push_back({c.a[0], c.a[2]});
    }
    EXPECT_EQ(events, (std::vector<std::vector<std::uint32_t>>{{4, 667}, {9, 668}, {14, 669}}));
    ASSERT_EQ(table.count(vi_set_event), 1u);
    const kravel_test::RecordedCall retraces = table.calls(vi_set_event)[0];
    EXPECT_EQ(std::vector<std::uint32_t>(retraces.a, retraces.a + 3), (std::vector<std::uint32_t>{interrupts, 666, 1}));
    ASSERT_EQ(table.count(vi_set_mode), 1u);
    EXPECT_EQ(table.calls(vi_set_mode)[0].a[0], 0x800936A0u + 2 * 80) << "mode 2 of the VI mode table";
    for (int i = 0; i < 4; i++) runtime.retrace();
    ASSERT_EQ(table.count(frame_build), 2u);
    const std::uint32_t pending = rdram.w(addr::gfx_tasks_pending);
    table.forget_calls();

    osemu::osSendMesg(rdram, addr::sched + addr::sc::interrupt_queue, 669, 0);   // from the test's thread
    runtime.settle();
    EXPECT_EQ(rdram.b(addr::phase), 2u);
    EXPECT_EQ(rdram.w(addr::frame_count), 0u);
    EXPECT_EQ(rdram.w(addr::pad_read_pending), 1u);
    ASSERT_EQ(table.count(vi_black), 1u);
    EXPECT_EQ(table.calls(vi_black)[0].a[0], 1u);
    EXPECT_EQ(rdram.w(addr::gfx_tasks_pending), pending + 2);

    osemu::osSendMesg(rdram, addr::sched + addr::sc::interrupt_queue, 12345, 0);   // ignored
    for (int i = 0; i < 6; i++) runtime.retrace();
    EXPECT_EQ(table.count(doubles::game_mode_step), 0u);
    EXPECT_EQ(table.count(frame_build), 0u);
    EXPECT_EQ(table.count(sound::sound_effect_service), 0u);
    EXPECT_EQ(rdram.w(addr::frame_count), 0u);
    EXPECT_EQ(rdram.w(addr::sched + addr::sc::retrace_count), 10u) << "the scheduler still runs";
    // The frame built before the stop still finishes and counts down; nothing new is built.
    EXPECT_EQ(rdram.w(addr::gfx_tasks_pending), pending + 1);
    EXPECT_EQ(kravel_test::renderer_log().tasks().size(), 2u);
    runtime.shutdown();
}

} // namespace
