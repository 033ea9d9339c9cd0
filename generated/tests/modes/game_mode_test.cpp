// The game-mode step: requests taking effect, the shared data and the ROM segments loaded with
// the main client out of the scheduler, each mode's update; the reset and the default options.
#include "modes_fixture.h"

namespace modes_test {
namespace {

// The step tests expect the dispatcher when mode 5 runs and music_16 once when mode 8 loads its
// segment.
constexpr std::uint32_t dispatcher = 0x80015FD0, music_16 = 0x8001E4A4;

class GameModeStep : public ModesTest {
protected:
    GameModeStep() {
        record({fn::stop_music, fn::osScRemoveClient, fn::game_process_sched_messages, fn::dma_read_rom, fn::osScAddClient,
                fn::submode_update_dispatch, dispatcher, music_16});
        // Modes 3, 4, 6, 7 and 8 are each expected to reach this function once per step, in the
        // loading frame as well.
        record_own(0x80015D70);
        // Segment 7 and segment 3 of the segment table.
        rdram.w(addr::segment_table + 8 * 7) = 0x200000;
        // An entry is 8 bytes, ROM start then ROM end, and the load size is their difference:
        // 0x210000 - 0x200000 = 0x10000 for segment 7, and 0x4000 for segment 3.
        rdram.w(addr::segment_table + 8 * 7 + 4) = 0x210000;
        rdram.w(addr::segment_table + 8 * 3) = 0x300000;
        rdram.w(addr::segment_table + 8 * 3 + 4) = 0x304000;
    }
    void step() { call(game_mode_step); }
    // Counts shared-data and segment loads alike, so a test that steps and wants segment loads
    // alone first sets shared_data_loaded to 1.
    std::size_t loads() const { return table.count(fn::dma_read_rom); }
};

TEST_F(GameModeStep, LoadsTheSharedDataOnceWithTheProtocolInOrder) {
    step();
    const std::vector<std::uint32_t> protocol = {fn::stop_music, fn::osScRemoveClient, fn::game_process_sched_messages,
                                                 fn::dma_read_rom, fn::osScAddClient};
    EXPECT_EQ(order_of({fn::stop_music, fn::osScRemoveClient, fn::game_process_sched_messages, fn::dma_read_rom,
                        fn::osScAddClient}),
              protocol);
    const auto stop = table.calls(fn::stop_music)[0];
    EXPECT_EQ(stop.a[0], 0u);
    const auto remove = table.calls(fn::osScRemoveClient)[0];
    // Removal and re-adding must name the same scheduler and client, and the add must pass the
    // queue that was processed in between, or the client would not come back with its own queue.
    EXPECT_EQ(remove.a[0], addr::scheduler);
    EXPECT_EQ(remove.a[1], addr::main_client);
    EXPECT_EQ(table.calls(fn::game_process_sched_messages)[0].a[0], addr::main_queue);
    const auto dma = table.calls(fn::dma_read_rom)[0];
    // The arguments are ROM offset, destination and byte count, so this load fills 0x80270800 up
    // to, but not including, 0x8032BAC0.
    EXPECT_EQ(dma.a[0], 0xC88D0u);
    EXPECT_EQ(dma.a[1], 0x80270800u);
    EXPECT_EQ(dma.a[2], 0xBB2C0u);
    const auto add = table.calls(fn::osScAddClient)[0];
    EXPECT_EQ(add.a[0], addr::scheduler);
    EXPECT_EQ(add.a[1], addr::main_client);
    EXPECT_EQ(add.a[2], addr::main_queue);
    EXPECT_EQ(rdram.w(addr::shared_data_loaded), 1u);
    // With the flag now 1, three further steps leave the count at one load over four steps.
    for (int i = 0; i < 3; i++) step();
    EXPECT_EQ(loads(), 1u);
}

TEST_F(GameModeStep, ARequestTakesEffectAtTheStartOfTheNextStep) {
    rdram.w(addr::shared_data_loaded) = 1;
    rdram.w(addr::game_mode) = 0;
    rdram.w(addr::next_game_mode) = 5;
    step();
    EXPECT_EQ(rdram.w(addr::game_mode), 5u);
    EXPECT_EQ(table.count(dispatcher), 1u) << "the new mode's update runs in the same step";
    rdram.w(addr::next_game_mode) = 2;
    table.forget_calls();
    step();
    // forget_calls dropped the first step's calls, so the exact match also shows that mode 5's
    // dispatcher no longer runs once mode 2 is taken.
    EXPECT_EQ(order(), (std::vector<std::uint32_t>{fn::submode_update_dispatch}));
}

TEST_F(GameModeStep, ModesAfterARaceLoadTheDefaultSegmentOnce) {
    rdram.w(addr::shared_data_loaded) = 1;
    for (std::uint32_t mode : {3u, 4u, 6u, 7u, 8u}) {
        SCOPED_TRACE(mode);
        table.forget_calls();
        rdram.w(addr::default_segment_loaded) = 0;   // a race left a course segment
        rdram.w(addr::loaded_segment) = 2;
        // Both words get the mode because a step copies the request into game_mode. If only
        // game_mode were set to 4, the request left at 3 by the previous pass would win.
        rdram.w(addr::game_mode) = rdram.w(addr::next_game_mode) = mode;
        for (int f = 0; f < 4; f++) step();
        EXPECT_EQ(table.count(0x80015D70), 4u);
        // Stops the test here on a wrong count, since the next line indexes the first call.
        ASSERT_EQ(loads(), 1u);
        const auto dma = table.calls(fn::dma_read_rom)[0];
        EXPECT_EQ(dma.a[0], 0x200000u);
        EXPECT_EQ(dma.a[1], addr::segment_area);
        EXPECT_EQ(dma.a[2], 0x10000u);
        EXPECT_EQ(rdram.w(addr::loaded_segment), 2u) << "the default load leaves loaded_segment";
        EXPECT_EQ(table.count(music_16), mode == 8 ? 1u : 0u) << "mode 8's music only in its loading frame";
    }
}

TEST_F(GameModeStep, ModesWithoutAnUpdateRunNothing) {
    rdram.w(addr::shared_data_loaded) = 1;
    // These values lie on both sides of modes 2 to 8, the ones with an update; 0xFFFFFFFF is -1
    // when read as signed.
    for (std::uint32_t mode : {0u, 1u, 9u, 10u, 11u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(std::int32_t(mode));
        table.forget_calls();
        rdram.w(addr::game_mode) = rdram.w(addr::next_game_mode) = mode;
        step();
        EXPECT_TRUE(order().empty());
    }
}

TEST_F(GameModeStep, SegmentLoadsAreSkippedOnlyForTheResidentSegment) {
    rdram.w(addr::default_segment_loaded) = 1;
    // The return value is 1 when a load was made and 0 when the segment was already resident.
    EXPECT_EQ(call(load_rom_segment, Args().w(3)), 1) << "a default segment counts as none";
    EXPECT_EQ(call(load_rom_segment, Args().w(3)), 0);
    EXPECT_EQ(loads(), 1u);
    EXPECT_EQ(table.calls(fn::dma_read_rom)[0].a[0], 0x300000u);
    EXPECT_EQ(table.calls(fn::dma_read_rom)[0].a[2], 0x4000u);
    EXPECT_EQ(rdram.w(addr::loaded_segment), 3u);
    // Loading a numbered segment must clear the default flag, otherwise the default load below
    // would be skipped and segment 3 would stay in the area.
    EXPECT_EQ(rdram.w(addr::default_segment_loaded), 0u);
    EXPECT_EQ(call(load_default_rom_segment), 1);
    EXPECT_EQ(call(load_default_rom_segment), 0);
    EXPECT_EQ(call(load_rom_segment, Args().w(3)), 1) << "again after the default segment";
    // Three loads from five calls: segment 3, the default, then segment 3 again. loaded_segment
    // still holds 3 at the last one, so it is the default flag that forces the reload.
    EXPECT_EQ(loads(), 3u);
    rdram.w(addr::default_segment_loaded) = 1;
    EXPECT_EQ(call(load_rom_segment, Args().w(7)), 1) << "segment 7 loaded as the default is not segment 7";
}

TEST_F(GameModeStep, ResetWritesTheModesTheDefaultOptionsAndTheStates) {
    // The options are written after the mode words and before the race states.
    std::uint32_t mode_then = 9, state_then = 9;
    // Takes a snapshot of two words on entry and then runs the real function, so the option bytes
    // are still written. The starting value 9 differs from both expected values, which shows that
    // the hook ran.
    table.record(0x80015EC0, [&](std::uint8_t* rd, kravel_context* ctx) {
        mode_then = kravel::mem_w(rd, addr::next_game_mode);
        state_then = kravel::mem_w(rd, addr::race_state);
        func_80015EC0(rd, ctx);
    });
    rdram.w(addr::race_state) = 3;
    rdram.w(addr::game_mode) = 4;
    rdram.w(addr::next_game_mode) = 5;
    rdram.fill(addr::options, 0x20, 0xEE);
    call(func_80015C40);
    EXPECT_EQ(table.count(0x80015EC0), 1u);
    EXPECT_EQ(mode_then, 0u);
    // Still the 3 set below, while the requested mode has already gone from 5 to 0; together they
    // fix the place of the options between the two groups of writes.
    EXPECT_EQ(state_then, 3u);
    EXPECT_EQ(rdram.w(addr::game_mode), 0u);
    EXPECT_EQ(rdram.w(addr::next_game_mode), 0u);
    EXPECT_EQ(rdram.w(addr::race_state), 6u);
    EXPECT_EQ(rdram.w(addr::next_race_state), 1u);
    EXPECT_EQ(rdram.w(addr::frame_builder_flag), 1u);
    const std::vector<std::uint8_t> bytes = rdram.bytes(addr::options, 0x1C);
    // Bytes 1, 12 to 15 and 27 keep the 0xEE fill because the reset does not write them. Bytes 16
    // to 23 are two big-endian words, 0x8008F620 and 0x8008F62C.
    const std::vector<std::uint8_t> expected = {0, 0xEE, 0, 120, 0, 1, 1, 0, 1, 8, 8, 3, 0xEE, 0xEE, 0xEE, 0xEE,
                                                0x80, 0x08, 0xF6, 0x20, 0x80, 0x08, 0xF6, 0x2C, 0, 0, 1, 0xEE};
    EXPECT_EQ(bytes, expected);
}

} // namespace
} // namespace modes_test
