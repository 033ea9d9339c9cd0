// The boot's parts on their own: the argument parser, the TV-type rule, a main thread created but
// not started, the main loop's message types, a Controller Pak with START held at start-up, and
// the blocking cartridge copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kravel/rom_contents.h"
#include "kravel_test/hooks.h"
#include "osemu/mesgqueue.h"
#include "osemu/events.h"
#include "osemu/shims.h"
#include "support/game_fixture.h"
#include "system/system.h"

namespace {

namespace addr = kravel::system::addr;
namespace doubles = kravel_test::doubles;
namespace sound = game_test::sound_entry;
using kravel_test::Args;

constexpr std::uint32_t options[6] = {addr::option_v, addr::option_d, addr::option_s,
                                      addr::option_l, addr::option_n, addr::option_g};

class Boot : public game_test::Game {};

TEST_F(Boot, ArgumentParserSetsTheOptionsOfLeadingDashWords) {
    constexpr std::uint32_t text = 0x80300000;
    struct Case {
        const char* argument;   // null: no text
        std::vector<std::uint32_t> set;
    };
    std::string forty;
    for (int i = 0; i < 40; i++) forty += "-g ";
    const std::vector<Case> cases = {
        {nullptr, {}},
        {"", {}},
        {"-d -v", {addr::option_d, addr::option_v}},
        {"  -s   -l -n", {addr::option_s, addr::option_l, addr::option_n}},
        {"-x -g", {addr::option_g}},          // an unknown letter changes nothing
        {"game -d", {}},                      // a word without '-' ends the options
        {"-v word -d", {addr::option_v}},
        {"-", {}},
        {forty.c_str(), {addr::option_g}},    // more words than the 32 slots
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument ? c.argument : "(none)");
        for (std::uint32_t o : options) rdram.w(o) = 0;
        std::uint32_t a0 = 0;
        if (c.argument) {
            rdram.put_string(text, c.argument);
            a0 = text;
        }
        caller.call(func_800654C0, Args().w(a0));
        for (std::uint32_t o : options) {
            const bool expected = std::find(c.set.begin(), c.set.end(), o) != c.set.end();
            EXPECT_EQ(rdram.w(o), expected ? 1u : 0u) << std::hex << o;
        }
    }
}

// The entry clears the BSS up to its last byte and no further, then jumps to the boot through
// t2 on the boot stack.
TEST_F(Boot, EntryClearsTheBssAndJumpsToTheBootThroughT2) {
    rdram.fill(addr::bss_start - 0x10, 0x20, 0xA5);
    rdram.fill(0x801AFE60, 0x20, 0x5A);
    std::uint64_t t2 = 0, sp = 0;
    table.fake(0x800653F0, [&](std::uint8_t*, kravel_context* ctx) {
        t2 = ctx->r10;
        sp = ctx->r29;
    });
    kravel_context ctx;   // the entry leaves sp on the boot stack: not a Caller's balanced call
    kravel::init_context(ctx);
    func_80000400(rdram.base(), &ctx);
    EXPECT_EQ(t2, 0xFFFFFFFF800653F0ull);
    EXPECT_EQ(sp, 0xFFFFFFFF801A2090ull);
    EXPECT_EQ(rdram.b(0x800C7CCF), 0xA5u) << "below the BSS";
    EXPECT_EQ(rdram.b(0x800C7CD0), 0u);
    EXPECT_EQ(rdram.b(0x801AFE6F), 0u) << "the BSS's last byte";
    EXPECT_EQ(rdram.b(0x801AFE70), 0x5Au) << "above the BSS";
}

TEST_F(Boot, ViModeIndexFollowsTheTvType) {
    for (const auto& [tv, index] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 2}, {1, 2}, {2, 30}}) {
        rdram.w(addr::tv_type) = tv;
        caller.call(func_80065AD0);
        EXPECT_EQ(rdram.w(addr::vi_mode_index), index) << tv;
    }
}

TEST_F(Boot, OptionDCreatesTheMainThreadWithoutStartingIt) {
    game_test::place_boot_data(rdram);
    rdram.w(addr::option_d) = 1;
    kravel_test::GameRuntime runtime(rdram, table);
    runtime.boot_entry(0x80000400);
    runtime.settle();
    EXPECT_EQ(rdram.w(addr::main_thread + 0x14), 6u) << "created";
    EXPECT_EQ(table.count(doubles::game_state_start), 0u) << "never started";
    EXPECT_EQ(rdram.w(addr::idle_thread + 4), 0u);
    runtime.shutdown();
}

class MainLoop : public game_test::Game {
protected:
    MainLoop() { game_test::place_boot_data(rdram); }
    // Posts a message record of `type` to the main queue as a host thread does, then waits.
    void post(std::int16_t type) {
        const std::uint32_t record = 0x80300000 + 0x20 * std::uint32_t(type);
        rdram.h(record) = std::uint16_t(type);
        osemu::osSendMesg(rdram, addr::main_queue, record, 0);
        runtime.settle();
    }
    kravel_test::GameRuntime runtime{rdram, table};
};

TEST_F(MainLoop, TaskDoneCountsDownUnclampedAndPreNmiStopsTheLoop) {
    table.record(0x8006CC60);   // osViBlack
    runtime.with_manual_retraces();
    runtime.boot_entry(0x80000400);
    runtime.settle();
    runtime.retrace();
    EXPECT_EQ(table.count(doubles::game_mode_step), 1u);
    post(2);
    EXPECT_EQ(std::int32_t(rdram.w(addr::gfx_tasks_pending)), -1) << "no clamp";
    post(9);   // any other type: nothing
    EXPECT_EQ(rdram.w(addr::frame_count), 1u);

    post(4);
    EXPECT_EQ(rdram.b(addr::phase), 2u);
    EXPECT_EQ(rdram.w(addr::gfx_tasks_pending), 1u);
    EXPECT_EQ(rdram.w(addr::pad_read_pending), 1u);
    EXPECT_EQ(rdram.w(addr::frame_count), 0u);
    ASSERT_FALSE(table.calls(0x8006CC60).empty());
    EXPECT_EQ(table.calls(0x8006CC60).back().a[0], 1u);
    table.forget_calls();
    for (int i = 0; i < 4; i++) runtime.retrace();
    EXPECT_EQ(rdram.w(addr::frame_count), 0u);
    EXPECT_EQ(table.count(doubles::game_mode_step), 0u);
    EXPECT_EQ(table.count(sound::sound_effect_service), 0u);
    EXPECT_EQ(table.count(0x8001E540), 0u);
    post(5);   // still handled: the controllers are read
    EXPECT_EQ(rdram.w(addr::pad_read_pending), 0u);
    runtime.shutdown();
}

// A Controller Pak on controller 1 with START held at start-up requests the pak screen (mode 7),
// whose frames check the pak with the main client off the scheduler; the controllers are read
// once per drawn frame.
TEST_F(MainLoop, PakWithStartHeldRequestsThePakScreen) {
    constexpr std::uint32_t cont_init = 0x8006AEE0, cont_start = 0x8006B220, cont_read = 0x8006B2AC;
    constexpr std::uint32_t pak_mode_frame = 0x80060C20;
    table.record(pak_mode_frame);   // the screen stays in mode 7: its own tests show it
    table.record(cont_init, [](std::uint8_t* ram, kravel_context* ctx) {
        kravel::mem_b(ram, std::uint32_t(ctx->r5)) = 0x01;       // controller 1 present
        const std::uint32_t status = std::uint32_t(ctx->r6);
        for (std::uint32_t i = 0; i < 4; i++) kravel::mem_w(ram, status + 4 * i) = 0;
        kravel::mem_h(ram, status) = 0x0005;
        kravel::mem_b(ram, status + 2) = 1;                      // with a pak
        ctx->r2 = 0;
    });
    table.record(cont_start, [](std::uint8_t*, kravel_context* ctx) {
        osemu::post_si_event();
        ctx->r2 = 0;
    });
    table.record(cont_read, [](std::uint8_t* ram, kravel_context* ctx) {
        const std::uint32_t pads = std::uint32_t(ctx->r4);
        for (std::uint32_t i = 0; i < 24; i++) kravel::mem_b(ram, pads + i) = 0;
        kravel::mem_h(ram, pads) = 0x1000;                       // START
    });
    runtime.with_manual_retraces();
    runtime.boot_entry(0x80000400);
    runtime.settle();
    EXPECT_EQ(rdram.w(addr::requested_game_mode), 7u);
    EXPECT_EQ(std::int16_t(rdram.h(addr::pak_start_held)), 1);
    EXPECT_EQ(rdram.b(addr::player_count), 1u);
    for (int i = 0; i < 4; i++) runtime.retrace();
    EXPECT_EQ(rdram.w(addr::current_game_mode), 7u);
    EXPECT_EQ(table.count(pak_mode_frame), 2u);
    EXPECT_EQ(rdram.w(addr::sched + addr::sc::client_list), addr::main_client) << "back on the scheduler";
    // One read at start-up, then one per drawn frame, each handled by read_controllers.
    EXPECT_EQ(table.count(cont_start), 3u);
    EXPECT_EQ(table.count(cont_read), 3u);
    EXPECT_EQ(rdram.h(addr::player_input + 2), 0x1000u);
    EXPECT_EQ(rdram.w(addr::pad_read_pending), 0u);
    runtime.shutdown();
}

TEST_F(Boot, CartridgeCopiesWaitForTheirCompletion) {
    std::vector<std::uint8_t> rom(0x4000);
    for (std::size_t i = 0; i < rom.size(); i++) rom[i] = std::uint8_t(i * 13 + 1);
    kravel::set_rom_contents(std::vector<std::uint8_t>(rom));
    kravel::reset_dma_log_for_tests();
    rdram.b(addr::pi_setup_pending) = 1;
    table.record(0x80066090, osRecvMesg_kravel);
    on_game_thread([&](std::uint8_t*, kravel_context*) {
        caller.call(func_80065630);   // creates the DMA queue
        EXPECT_EQ(rdram.b(addr::pi_setup_pending), 0u);
        caller.call(func_80065630);
        caller.call(dma_read_rom, Args().w(0x1000).w(0x80310000).w(0x123));
        rdram.w(0x80320000) = 0x2000;
        rdram.w(0x80320004) = 0x2010;
        caller.call(func_80065704, Args().w(0x80311000).w(0x80320000));
    });
    EXPECT_EQ(rdram.bytes(0x80310000, 0x123), std::vector<std::uint8_t>(rom.begin() + 0x1000, rom.begin() + 0x1123));
    EXPECT_EQ(rdram.bytes(0x80311000, 0x10), std::vector<std::uint8_t>(rom.begin() + 0x2000, rom.begin() + 0x2010));
    const auto waits = table.calls(0x80066090);
    ASSERT_EQ(waits.size(), 2u);
    for (const auto& w : waits) {
        EXPECT_EQ(w.a[0], addr::dma_queue);
        EXPECT_EQ(w.a[2], 1u) << "blocking";
    }
    EXPECT_EQ(osemu::mesg_queue_valid_count(rdram, addr::dma_queue), 0);
}

} // namespace
