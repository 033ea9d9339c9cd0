// The sub-mode machine of game mode 2, and the routing of serial-interface completions around
// EEPROM and Controller Pak access with the rumble test.
#include <gtest/gtest.h>

#include <vector>

#include "kravel_test/gbi.h"
#include "osemu/events.h"
#include "osemu/mesgqueue.h"
#include "osemu/shims.h"
#include "support/game_fixture.h"
#include "system/system.h"

namespace {

namespace addr = kravel::system::addr;
using kravel_test::Args;

// The functions under test run against emulated memory, and calls they make by address land in a
// recording table. The update and draw addresses here serve as keys into that table. Each table
// entry is 8 bytes, the update pointer at +0 and the draw pointer at +4, so sub-mode 1 starts at
// +8.
constexpr std::uint32_t state = addr::submode_state, table_at = addr::submode_table;
constexpr std::uint32_t update_a = 0x80340000, update_b = 0x80340010, draw_b = 0x80340020;

class SubModes : public game_test::Game {
protected:
    SubModes() {
        rdram.w(table_at + 0) = update_a;   // sub-mode 0: update, no draw
        rdram.w(table_at + 8) = update_b;   // sub-mode 1: update and draw
        rdram.w(table_at + 12) = draw_b;    // sub-mode 2: neither
        // The step is copied while the update runs, since reading it after the dispatch returns
        // could not show whether it was reset before or after the update.
        table.record(update_a, [this](std::uint8_t*, kravel_context*) { step_seen = rdram.b(state + 0x10); });
        table.record(update_b, [this](std::uint8_t*, kravel_context*) { step_seen = rdram.b(state + 0x10); });
        table.record(draw_b);
        // Distinct nonzero markers in the fields the dispatch must leave alone, so that a stray
        // clear shows up in expect_aux_untouched.
        rdram.w(state + 0x08) = 0x11111111;
        rdram.w(state + 0x0C) = 0x22222222;
        rdram.b(state + 0x11) = 0x33;
        rdram.b(state + 0x12) = 0x44;
    }
    void expect_aux_untouched() {
        EXPECT_EQ(rdram.w(state + 0x08), 0x11111111u);
        EXPECT_EQ(rdram.w(state + 0x0C), 0x22222222u);
        EXPECT_EQ(rdram.b(state + 0x11), 0x33u);
        EXPECT_EQ(rdram.b(state + 0x12), 0x44u);
    }
    // Starts at -1, which no step byte can hold, so an update that never ran is not mistaken for
    // one that saw step 0.
    int step_seen = -1;
};

TEST_F(SubModes, UpdateDispatchAppliesTheRequestAndRunsTheUpdate) {
    // Requested equal to current: the step is kept and the update runs with a0 = the state record.
    rdram.b(state + 0x10) = 5;
    caller.call(submode_update_dispatch);
    ASSERT_EQ(table.count(update_a), 1u);
    EXPECT_EQ(table.calls(update_a)[0].a[0], state);
    EXPECT_EQ(step_seen, 5);

    // A new request: current takes it and the step is 0 before the new update runs, in the same call.
    rdram.w(state + 4) = 1;
    // The step is still 5 from the first part, so seeing 0 in update_b proves a reset.
    caller.call(submode_update_dispatch);
    EXPECT_EQ(rdram.w(state), 1u);
    EXPECT_EQ(table.count(update_b), 1u);
    EXPECT_EQ(step_seen, 0);
    expect_aux_untouched();

    // No update function: game mode 3 is requested, the sub-mode is still applied, nothing runs.
    rdram.w(addr::requested_game_mode) = 2;
    rdram.w(state + 4) = 2;
    table.forget_calls();
    caller.call(submode_update_dispatch);
    EXPECT_EQ(rdram.w(addr::requested_game_mode), 3u);
    EXPECT_EQ(rdram.w(state), 2u);
    EXPECT_TRUE(table.calls().empty());
}

TEST_F(SubModes, DrawDispatchRunsTheDrawOrClearsTheScreen) {
    // The current sub-mode's draw with the caller's a0..a3 (a request not yet applied is not drawn).
    rdram.w(state) = 1;
    rdram.w(state + 4) = 0;
    caller.call(submode_draw_dispatch, Args().w(0x8016C518).w(0x8016C508).w(0x8016C510).w(0x8016C50C));
    const auto draws = table.calls(draw_b);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(std::vector<std::uint32_t>(draws[0].a, draws[0].a + 4),
              (std::vector<std::uint32_t>{0x8016C518, 0x8016C508, 0x8016C510, 0x8016C50C}));

    // No draw function: exactly the black clear, and the head advanced past it.
    rdram.w(state) = 0;
    // This word holds the address of the buffer to clear; command 8 carries it without the segment
    // bits, 0x80200000 becoming 0x00200000.
    rdram.w(0x8016C518 + 101336) = 0x80200000;
    rdram.w(0x8016C508) = 0x80300000;
    caller.call(submode_draw_dispatch, Args().w(0x8016C518).w(0x8016C508).w(0x8016C510).w(0x8016C50C));
    // Eleven commands of 8 bytes are 88 bytes, so the head ends at 0x80300058.
    EXPECT_EQ(rdram.w(0x8016C508), 0x80300000u + 11 * 8);
    const auto c = kravel_test::gbi::read_commands(rdram, 0x80300000, 11);
    EXPECT_EQ(c[9].name, "G_SETFILLCOLOR");
    // The fill colour holds two 16-bit pixels, each 0x0001: red, green and blue zero with the
    // alpha bit set.
    EXPECT_EQ(c[9]["color"], 0x00010001u);
    EXPECT_EQ(c[8]["address"], 0x00200000u);
    // Still the single call from the first half, as the calls were not forgotten in between.
    EXPECT_EQ(table.count(draw_b), 1u);
}

TEST_F(SubModes, StateFunctions) {
    caller.call(func_8000CDD0);
    EXPECT_EQ(rdram.w(state + 0x08), 0xFFFFFFFFu);
    EXPECT_EQ(rdram.w(state + 0x0C), 0u);
    EXPECT_EQ(rdram.b(state + 0x10), 1u);
    EXPECT_EQ(rdram.b(state + 0x11), 0u);
    EXPECT_EQ(rdram.b(state + 0x12), 0u);
    // Runs after func_8000CDD0 because that leaves +0x08 and +0x10 nonzero, which gives the clear
    // something to undo.
    caller.call(func_8000CDB0);
    for (std::uint32_t o : {0x08u, 0x0Cu}) EXPECT_EQ(rdram.w(state + o), 0u);
    for (std::uint32_t o : {0x10u, 0x11u, 0x12u}) EXPECT_EQ(rdram.b(state + o), 0u);
    caller.call(func_8000CE04);
    EXPECT_EQ(rdram.b(state + 0x10), 1u);
    caller.call(func_8000CDF8, Args().w(4));
    EXPECT_EQ(rdram.w(state + 4), 4u);
    // Current becomes 3 while the request stays 4, so the two calls below show that the argument
    // is compared with the current sub-mode: 3 matches and 4 does not.
    rdram.w(state) = 3;
    EXPECT_EQ(caller.call(func_8000CE14, Args().w(3)), 1);
    EXPECT_EQ(caller.ctx().r3, 0u);
    EXPECT_EQ(caller.call(func_8000CE14, Args().w(4)), 0);
    EXPECT_EQ(caller.ctx().r3, 0u);
}

class SiRouting : public game_test::Game {
protected:
    static constexpr std::uint32_t send = 0x800686D0, set_event = 0x8006AE00, motor_start = 0x8006E520,
                                   motor_stop = 0x8006E380;
    SiRouting() {
        // The two queue functions are recorded and still carried out, so messages really move; the
        // motor functions are only recorded.
        table.record(send, osSendMesg_kravel);
        table.record(set_event, osSetEventMesg_kravel);
        table.record(motor_start);
        table.record(motor_stop);
    }
};

TEST_F(SiRouting, PendingCompletionsReachTheMainQueueInOrderBeforeSiIsRoutedBack) {
    on_game_thread([&](std::uint8_t* ram, kravel_context*) {
        osemu::osCreateMesgQueue(ram, addr::main_queue, addr::main_messages, 64);
        caller.call(func_80060970);
        osemu::osSendMesg(ram, addr::pak_si_queue, 0xA1, 0);
        osemu::osSendMesg(ram, addr::pak_si_queue, 0xA2, 0);
        // Drops whatever the setup call recorded, leaving only the calls made by
        // route_si_to_main_queue to be counted.
        table.forget_calls();
        caller.call(route_si_to_main_queue);
        EXPECT_EQ(game_test::queued_messages(rdram, addr::main_queue), (std::vector<std::uint32_t>{0xA1, 0xA2}));
        EXPECT_EQ(game_test::queued_messages(rdram, addr::pak_si_queue), std::vector<std::uint32_t>{});
    });
    // Two sends, then the event change. If the event were rebound first, a new completion could
    // enter the main queue ahead of the older ones still waiting.
    const auto calls = table.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].vram, send);
    EXPECT_EQ(calls[1].vram, send);
    // The third argument of osSendMesg is the blocking flag; with 0 a full queue makes the send
    // fail instead of suspending the thread.
    EXPECT_EQ(calls[1].a[2], 0u) << "not blocking";
    EXPECT_EQ(calls[2].vram, set_event);
    EXPECT_EQ(std::vector<std::uint32_t>(calls[2].a, calls[2].a + 3),
              (std::vector<std::uint32_t>{5, addr::main_queue, addr::si_message}));
}

TEST_F(SiRouting, RumbleTestStartsAndStopsTheMotorFromTheDpad) {
    constexpr std::uint32_t pfs = 0x80301000;
    struct Case {
        std::uint16_t pressed;
        std::vector<std::uint32_t> motor;
    };
    // Both bits together expect a start followed by a stop, so the two buttons are tested
    // independently and in that order. The last case presses a button that is neither, and expects
    // no motor call.
    const Case cases[] = {{0x0800 | 0x0400, {motor_start, motor_stop}}, {0x0800, {motor_start}},
                          {0x0400, {motor_stop}}, {0x8000, {}}};
    for (const Case& k : cases) {
        rdram.h(addr::player_input + 4) = k.pressed;
        table.forget_calls();
        on_game_thread([&](std::uint8_t* ram, kravel_context*) {
            // Created anew for each case, so messages from the previous one cannot carry over.
            osemu::osCreateMesgQueue(ram, addr::main_queue, addr::main_messages, 64);
            caller.call(func_80063930, Args().w(pfs));
        });
        std::vector<std::uint32_t> motor;
        for (const auto& c : table.calls()) {
            // Other recorded calls, such as the event changes, are skipped, while the order of the
            // motor calls is kept.
            if (c.vram == motor_start || c.vram == motor_stop) {
                motor.push_back(c.vram);
                EXPECT_EQ(c.a[0], pfs);
            }
        }
        EXPECT_EQ(motor, k.motor) << k.pressed;
        const auto events = table.calls(set_event);
        // Expected in every case, even with no motor call: completions go to the Controller Pak
        // queue with message 1, then back to the main queue.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].a[1], addr::pak_si_queue);
        EXPECT_EQ(events[0].a[2], 1u);
        EXPECT_EQ(events[1].a[1], addr::main_queue);
        // Being last overall also places every motor call before the return to the main queue.
        EXPECT_EQ(table.calls().back().vram, set_event) << "routed back last";
    }
}

} // namespace
