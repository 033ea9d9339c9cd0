// The attract-demo launchers' demo cycles and returns, the play mode 9 and 10 launchers with
// their fade on return, and the empty functions of their range.
#include <gtest/gtest.h>

#include <algorithm>

#include "modes/screens.h"
#include "modes_fixture.h"

namespace launchers_test {
namespace {

using namespace modes_test;
using namespace kravel::modes::screens;

// Calls the launch functions on synthetic memory and checks the options they store, the game mode
// they request and the state they leave for the next call. The demo launchers take a course from a
// table and advance an index. The race launchers set a flag and, while it is set, call the music
// fade until it reports its end. The fixture fills both course tables and scripts the fade's
// answers. Memory carries over between calls, so the order of calls is part of what is tested.
class Launchers : public ModesTest {
protected:
    Launchers() {
        // The fake returns the front answer and removes it. An empty queue answers 0, which the
        // race launchers take as a fade still running.
        table.record(fn::music_fade, [this](std::uint8_t*, kravel_context* ctx) {
            kravel::translated::ret(ctx, fade_answers.empty() ? 0 : fade_answers.front());
            if (!fade_answers.empty()) fade_answers.erase(fade_answers.begin());
        });
        // The upper byte is nonzero so that the course checks also show that just the low byte is
        // stored: 0xAB01 must give course 1.
        for (std::uint32_t k = 0; k < 4; k++) {
            rdram.w(demo_courses + 4 * k) = 0xAB00 | (k + 1);
            rdram.w(demo_courses_2 + 4 * k) = 0xCD00 | (k + 5);
        }
    }
    void expect_demo_options(std::uint8_t course) const {
        EXPECT_EQ(rdram.b(addr::game_type), 7);
        EXPECT_EQ(rdram.b(addr::p1_variant), 0);
        EXPECT_EQ(rdram.b(addr::p1_position), 8);
        EXPECT_EQ(rdram.b(addr::p1_type), 1);
        EXPECT_EQ(rdram.h(addr::attract_time), 60u);
        EXPECT_EQ(rdram.b(addr::course), course);
        EXPECT_EQ(rdram.w(addr::next_game_mode), 5u);
    }
    std::vector<std::int32_t> fade_answers;
};

// Two calls make one cycle: a launch that sets the flag, then a return that clears it. The index
// moves at the launch, to 1 and then back to 0, so calls 0 and 2 take courses 1 and 2.
TEST_F(Launchers, AlternatingDemoStartsAndReturns) {
    rdram.w(requested_submode) = 9;
    std::vector<std::uint32_t> index;
    for (int call = 0; call < 4; call++) {
        // Neither branch stores this value, so the 5 or 3 read afterwards must come from this
        // call.
        rdram.w(addr::next_game_mode) = 0xEE;
        caller.call(func_8000DFD0);
        index.push_back(rdram.w(demo_index));
        if (call % 2 == 0) {
            expect_demo_options(std::uint8_t(call / 2 + 1));
            EXPECT_EQ(rdram.b(demo_flag), 1);
            EXPECT_EQ(rdram.w(requested_submode), 9u);
        } else {
            EXPECT_EQ(rdram.w(addr::next_game_mode), 3u);
            EXPECT_EQ(rdram.w(requested_submode), 0u);
            EXPECT_EQ(rdram.b(demo_flag), 0);
            rdram.w(requested_submode) = 9;
        }
    }
    EXPECT_EQ(index, (std::vector<std::uint32_t>{1, 1, 0, 0}));
}

TEST_F(Launchers, FourDemoLauncherCyclesItsTable) {
    std::vector<std::uint8_t> courses;
    // The fifth call shows the wrap: the index reads 1, 2, 3, 0, 1 and the course returns to 5.
    for (int call = 0; call < 5; call++) {
        caller.call(func_8000F920);
        // The helper is handed the stored course itself, so it checks the other options here; the
        // list after the loop checks the courses.
        expect_demo_options(rdram.b(addr::course));
        courses.push_back(rdram.b(addr::course));
        EXPECT_EQ(rdram.w(demo_index_2), std::uint32_t((call + 1) % 4));
    }
    EXPECT_EQ(courses, (std::vector<std::uint8_t>{5, 6, 7, 8, 5}));
}

TEST_F(Launchers, RaceLaunchersStartAndFadeOnReturn) {
    struct Case {
        kravel_func f;
        std::uint32_t flag;
        std::uint8_t mode;
    };
    for (const Case k : {Case{func_8000FA40, launch_flag_9, 9}, Case{func_8000FC10, launch_flag_10, 10}}) {
        for (std::uint8_t class_byte : {0, 1}) {
            rdram.b(addr::class_) = class_byte;
            rdram.w(requested_submode) = 2;
            rdram.w(addr::next_game_mode) = 0;
            // The fade counts below are per pass, so calls from earlier passes must be dropped.
            table.forget_calls();
            caller.call(k.f);
            EXPECT_EQ(rdram.w(k.flag), 1u);
            EXPECT_EQ(rdram.b(addr::game_type), k.mode);
            EXPECT_EQ(rdram.b(addr::p1_position), 1);
            EXPECT_EQ(rdram.b(addr::course), class_byte ? 4 : 3);
            EXPECT_EQ(rdram.h(addr::attract_time), 80u);
            EXPECT_EQ(rdram.w(addr::next_game_mode), 5u);
            EXPECT_EQ(table.count(fn::music_fade), 0u);
            // Back from the race: the fade runs until it reports its end, then sub-mode 6.
            rdram.w(addr::next_game_mode) = 0;
            // One answer is used per call: two zeros keep sub-mode 2 and the flag, and the 1
            // changes both in the same call.
            fade_answers = {0, 0, 1};
            for (int i = 0; i < 3; i++) {
                caller.call(k.f);
                EXPECT_EQ(rdram.w(requested_submode), i < 2 ? 2u : 6u) << i;
                EXPECT_EQ(rdram.w(k.flag), i < 2 ? 1u : 0u) << i;
            }
            EXPECT_EQ(rdram.w(addr::next_game_mode), 0u);
            const auto fades = table.calls(fn::music_fade);
            ASSERT_EQ(fades.size(), 3u);
            for (const auto& c : fades) {
                // The fade's first argument is a float passed in f12, so the integer arguments
                // start at a[1].
                EXPECT_EQ(c.a[1], 0u);
                EXPECT_EQ(c.a[2], 0u);
                EXPECT_EQ(c.a[3], 28180u);
            }
            // A later call launches again.
            caller.call(k.f);
            EXPECT_EQ(rdram.w(addr::next_game_mode), 5u);
            EXPECT_EQ(table.count(fn::music_fade), 3u);
            // The launch just made set the flag again. Left set, it would start the next pass on
            // the return path.
            rdram.w(k.flag) = 0;
        }
    }
}

TEST_F(Launchers, FadeOfTheRaceLaunchersLastsOneSecond) {
    // With the flag already set, a single call goes straight to the fade.
    rdram.w(launch_flag_9) = 1;
    table.record(fn::music_fade, [](std::uint8_t*, kravel_context* ctx) {
        EXPECT_EQ(ctx->f12.fl, 1.0f);
        kravel::translated::ret(ctx, 0);
    });
    caller.call(func_8000FA40);
    // The duration is checked inside the fake, so this count proves that the check ran.
    EXPECT_EQ(table.count(fn::music_fade), 1u);
}

TEST_F(Launchers, EmptyFunctionsKeepEverything) {
    // Each stores its arguments into its own home slots and nothing else.
    struct Case {
        kravel_func f;
        std::uint32_t stored;
    };
    for (const Case k : {Case{func_8000FAFC, 4}, Case{func_8000D658, 1}, Case{func_8000D660, 0}}) {
        rdram.fill(caller.sp(), 16, 0);
        const auto before = rdram.bytes(0x8013F000, 0x1000);
        caller.call(k.f, Args().w(11).w(12).w(13).w(14));
        // The slots were zeroed first, so a function that stores one argument must leave 11, 0, 0,
        // 0.
        for (std::uint32_t n = 0; n < 4; n++) EXPECT_EQ(rdram.w(caller.sp() + 4 * n), n < k.stored ? 11 + n : 0u) << n;
        EXPECT_EQ(rdram.bytes(0x8013F000, 0x1000), before);
    }
    // Their addresses: the two four-argument ones and the four plain ones.
    std::vector<std::uint32_t> at;
    // Matching is by function pointer because several addresses share one body: three functions
    // account for seven addresses.
    for (const auto& f : kravel::modes::modes_functions()) {
        if (f.func == func_8000FAFC || f.func == func_8000D660 || f.func == func_8000D658) at.push_back(f.vram);
    }
    std::sort(at.begin(), at.end());
    EXPECT_EQ(at, (std::vector<std::uint32_t>{0x8000D658, 0x8000D660, 0x8000DFBC, 0x8000F904, 0x8000F90C, 0x8000FAFC,
                                              0x8000FCD0}));
}

} // namespace
} // namespace launchers_test
