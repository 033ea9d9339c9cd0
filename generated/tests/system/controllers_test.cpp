// Controller reading with a controller-shim double giving raw pad values: the dead zone, held
// and newly pressed buttons, which channels drive the two players, the player count, the
// accessors, and the start-up's Controller Pak check.
#include <gtest/gtest.h>

#include <vector>

#include "osemu/events.h"
#include "support/game_fixture.h"
#include "system/system.h"

namespace {

namespace addr = kravel::system::addr;
using kravel_test::Args;

// The constructor puts a double at each of these addresses, so the game's controller code runs on
// the fixture's pads.
constexpr std::uint32_t cont_init = 0x8006AEE0, cont_start = 0x8006B220, cont_read = 0x8006B2AC,
                        set_event = 0x8006AE00, set_channels = 0x8006AE70;

struct Pad {
    std::uint16_t buttons = 0;
    std::int8_t x = 0, y = 0;
    std::uint8_t error = 0;
};

class Controllers : public game_test::Game {
protected:
    Controllers() {
        // The first argument is the destination. Each channel gets a 6-byte record: buttons at 0,
        // the stick bytes at 2 and 3, the error at 4; byte 5 is left alone.
        table.record(cont_read, [this](std::uint8_t* ram, kravel_context* ctx) {
            const std::uint32_t at = std::uint32_t(ctx->r4);
            // All four channels are written whatever the pattern says, so an absent channel still
            // carries values and its wrongful use would show.
            for (std::uint32_t c = 0; c < 4; c++) {
                kravel::mem_h(ram, at + 6 * c) = pads[c].buttons;
                kravel::mem_b(ram, at + 6 * c + 2) = std::uint8_t(pads[c].x);
                kravel::mem_b(ram, at + 6 * c + 3) = std::uint8_t(pads[c].y);
                kravel::mem_b(ram, at + 6 * c + 4) = pads[c].error;
            }
        });
        table.record(cont_init, [this](std::uint8_t* ram, kravel_context* ctx) {
            kravel::mem_b(ram, std::uint32_t(ctx->r5)) = pattern;
            for (std::uint32_t c = 0; c < 4; c++) {
                const std::uint32_t status = std::uint32_t(ctx->r6) + 4 * c;
                kravel::mem_w(ram, status) = 0;
                // The condition groups as (c == 0 && pak), so just channel 0 can report a pak. The
                // word store before it clears the whole status and has to come first.
                kravel::mem_b(ram, status + 2) = c == 0 && pak ? 1 : 0;
            }
        });
        // The SI event is posted inside the call, so game code that waits for the completion next
        // finds its message already queued.
        table.record(cont_start, [](std::uint8_t*, kravel_context*) { osemu::post_si_event(); });
        // The registration is recorded and also carried out in osemu, because a posted event needs
        // a registered queue to arrive in.
        table.record(set_event, [](std::uint8_t* ram, kravel_context* ctx) {
            osemu::osSetEventMesg(std::uint32_t(ctx->r4), std::uint32_t(ctx->r5), std::uint32_t(ctx->r6));
            (void)ram;
        });
        table.record(set_channels);
    }
    // Player records are 8 bytes apart: stick x at 0, stick y at 1, held buttons at 2, newly
    // pressed at 4, the previous read's at 6.
    std::int8_t stick_x(int player) const { return std::int8_t(rdram.b(addr::player_input + 8 * std::uint32_t(player))); }
    std::uint16_t held(int player) const { return rdram.h(addr::player_input + 8 * std::uint32_t(player) + 2); }
    std::uint16_t pressed(int player) const { return rdram.h(addr::player_input + 8 * std::uint32_t(player) + 4); }

    Pad pads[4];
    // Bit c set means that channel c is present.
    std::uint8_t pattern = 0x0F;
    bool pak = false;
};

TEST_F(Controllers, StickDeadZone) {
    // Values from -7 to 7 give 0, and larger ones move 7 towards zero: 8 - 7 = 1, 127 - 7 = 120,
    // -128 + 7 = -121.
    const std::pair<std::int8_t, std::int8_t> cases[] = {{7, 0},   {8, 1},  {-7, 0}, {-8, -1}, {0, 0},
                                                         {-128, -121}, {127, 120}, {1, 0}, {-1, 0}};
    for (const auto& [raw, moved] : cases) {
        constexpr std::uint32_t record = 0x80300000, pad = 0x80300010;
        rdram.b(pad + 2) = std::uint8_t(raw);
        rdram.b(pad + 3) = std::uint8_t(raw);
        EXPECT_EQ(caller.call(func_80009494, Args().w(record).w(pad)), 1);
        EXPECT_EQ(std::int8_t(rdram.b(record)), moved) << int(raw);
        EXPECT_EQ(std::int8_t(rdram.b(record + 1)), moved) << int(raw);
    }
    EXPECT_EQ(caller.call(func_80009494, Args().w(0x80300000).w(0)), 0) << "no pad record";
}

TEST_F(Controllers, HeldAtEveryReadPressedOnlyAtTheFirst) {
    pattern = 0x01;
    on_game_thread([&](std::uint8_t*, kravel_context*) {
        // The start-up has to run before the first read, because it picks up the channel pattern
        // through the init double.
        caller.call(func_80009150, Args().w(0x801A8750));
        pads[0].buttons = 0x8000;   // A
        caller.call(read_controllers);
        EXPECT_EQ(held(0), 0x8000u);
        EXPECT_EQ(pressed(0), 0x8000u);
        // The pad has not changed: held stays, while pressed keeps just the bits that were up at
        // the previous read and drops to 0.
        caller.call(read_controllers);
        EXPECT_EQ(held(0), 0x8000u);
        EXPECT_EQ(pressed(0), 0u);
        pads[0].buttons = 0x8000 | 0x1000;
        caller.call(read_controllers);
        EXPECT_EQ(pressed(0), 0x1000u);
        EXPECT_EQ(rdram.h(addr::player_input + 6), 0x9000u) << "previous = held";
    });
}

// The first two present, error-free channels drive players 1 and 2.
TEST_F(Controllers, ChannelsOneAndThreeDrivePlayersOneAndTwo) {
    struct Case {
        std::uint8_t pattern;
        std::uint8_t error_channel;   // 4: none
        std::uint8_t rom_count;
        std::uint8_t player_count;
        int player_1_channel, player_2_channel;   // -1: not updated
    };
    const Case cases[] = {
        {0x0A, 4, 3, 6, 1, 3},      // only channel 1 of 0..1 present: the ROM's count doubled
        {0x03, 4, 3, 2, 0, 1},
        {0x01, 4, 3, 1, 0, -1},
        {0x00, 4, 3, 3, -1, -1},    // none connected: count unchanged, nothing updated
        {0x0F, 1, 3, 2, 0, 2},      // channel 1 reports an error: skipped
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.pattern));
        pattern = k.pattern;
        rdram.b(addr::player_count) = k.rom_count;
        // Without this a player that the case does not update would still show the previous case's
        // values.
        rdram.fill(addr::player_input, 16, 0);
        // Each channel gets its own button bit and stick value, so a player's record names its
        // source: channel 3 gives 0x0800 and a stick of 23, which the dead zone turns into 16.
        for (std::uint8_t c = 0; c < 4; c++) pads[c] = {std::uint16_t(0x0100 << c), std::int8_t(20 + c), 0, 0};
        if (k.error_channel < 4) pads[k.error_channel].error = 4;
        on_game_thread([&](std::uint8_t*, kravel_context*) {
            EXPECT_EQ(caller.call(func_80009150, Args().w(0x801A8750)), 0);
            caller.call(read_controllers);
        });
        EXPECT_EQ(rdram.b(addr::player_count), k.player_count);
        EXPECT_EQ(caller.call(func_80009488), k.player_count);
        // The pattern comes back as reported even where a channel has an error: the last case
        // still gives 0x0F.
        EXPECT_EQ(caller.call(func_800093DC), k.pattern);
        const int channels[2] = {k.player_1_channel, k.player_2_channel};
        for (int p = 0; p < 2; p++) {
            EXPECT_EQ(held(p), channels[p] < 0 ? 0u : std::uint16_t(0x0100 << channels[p])) << p;
            EXPECT_EQ(stick_x(p), channels[p] < 0 ? 0 : 13 + channels[p]) << p;
        }
    }
}

TEST_F(Controllers, AccessorsReadThePlayerRecordsUpToIndexTwo) {
    // Index 2 is accepted although there are two players, so three records are filled; index 3
    // gives 0 from each accessor.
    for (std::uint32_t p = 0; p < 3; p++) {
        const std::uint32_t record = addr::player_input + 8 * p;
        // Negative values check the sign extension: index 2 holds the byte 0xF9 and reads as -7.
        rdram.b(record) = std::uint8_t(-5 - std::int32_t(p));
        rdram.b(record + 1) = std::uint8_t(10 + p);
        rdram.h(record + 2) = std::uint16_t(0x1111 * (p + 1));
        rdram.h(record + 4) = std::uint16_t(0x0101 * (p + 1));
    }
    for (std::uint32_t p = 0; p < 4; p++) {
        const bool valid = p <= 2;
        EXPECT_EQ(caller.call(func_800093E8, Args().w(p)), valid ? -5 - std::int32_t(p) : 0) << p;
        EXPECT_EQ(caller.call(func_80009410, Args().w(p)), valid ? 10 + std::int32_t(p) : 0) << p;
        EXPECT_EQ(caller.call(func_80009438, Args().w(p)), valid ? std::int32_t(0x1111 * (p + 1)) : 0) << p;
        EXPECT_EQ(caller.call(func_80009460, Args().w(p)), valid ? std::int32_t(0x0101 * (p + 1)) : 0) << p;
    }
}

TEST_F(Controllers, StartUpLooksForAPakWithStartHeldOnControllerOne) {
    struct Case {
        bool pak;
        std::uint16_t buttons;
        std::int32_t result;
        std::int16_t start_held;   // -1: untouched
    };
    const Case cases[] = {{true, 0x1000, 1, 1}, {true, 0x8000, 0, 0}, {false, 0x1000, 0, -1}};
    for (const Case& k : cases) {
        pak = k.pak;
        pattern = 0x01;
        pads[0].buttons = k.buttons;
        // 0xFFFF reads back as -1, which neither outcome of the button check stores, so an
        // untouched flag can be told from a cleared one.
        rdram.h(addr::pak_start_held) = 0xFFFF;
        // Emptying the log makes the counts and indices below refer to this case alone.
        table.forget_calls();
        on_game_thread([&](std::uint8_t*, kravel_context*) {
            EXPECT_EQ(caller.call(func_80009150, Args().w(0x801A8750)), k.result);
        });
        EXPECT_EQ(std::int16_t(rdram.h(addr::pak_start_held)), k.start_held);
        EXPECT_EQ(table.count(cont_start), k.pak ? 1u : 0u);
        EXPECT_EQ(table.calls(set_channels)[0].a[0], 2u);
        // The SI event: to the private queue with message 1, then to the caller's with the type-5 record.
        const auto events = table.calls(set_event);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].a[0], 5u);
        EXPECT_EQ(events[0].a[2], 1u);
        EXPECT_EQ(events[1].a[1], 0x801A8750u);
        EXPECT_EQ(events[1].a[2], addr::si_message);
        EXPECT_EQ(rdram.h(addr::si_message), 5u);
    }
}

TEST_F(Controllers, PrivateQueuePakStartForwardsItsCompletions) {
    constexpr std::uint32_t queue = 0x80300000, ring = 0x80300020;
    // Both posts happen inside the pak call, while the private queue is registered, so a message 1
    // in the caller's queue must have been forwarded.
    table.record(0x8006B440, [](std::uint8_t*, kravel_context* ctx) {   // osPfsInitPak: two SI completions
        osemu::post_si_event();
        osemu::post_si_event();
        ctx->r2 = 1;
    });
    on_game_thread([&](std::uint8_t* ram, kravel_context*) {
        // Four slots leave room for both messages, so forwarding never meets a full queue.
        osemu::osCreateMesgQueue(ram, queue, ring, 4);
        EXPECT_EQ(caller.call(func_80009560, Args().w(queue).w(0x80301000).w(0)), 1);
    });
    // Both completions reach the caller's queue, each as message 1.
    EXPECT_EQ(game_test::queued_messages(rdram, queue), (std::vector<std::uint32_t>{1, 1}));
    const auto events = table.calls(set_event);
    ASSERT_EQ(events.size(), 2u);
    // The last registration gives the event back to the caller's queue, so later completions go
    // there directly.
    EXPECT_EQ(events[1].a[1], queue);
    EXPECT_EQ(events[1].a[2], addr::si_message);
}

} // namespace
