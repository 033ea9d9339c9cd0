// The race frame dispatcher and its states with the race's other work as recording fakes: the
// countdown's stages and cues, the pause toggle, the race-end check, the finish wait and the
// attract time-out.
#include <map>

#include "modes_fixture.h"

namespace modes_test {
namespace {

constexpr std::uint32_t frame_time = 0x8001D7F0, vehicle_loop = 0x8001D218, race_setup = 0x80016B7C,
                        music_of_type = 0x8001E340, race_clock = 0x8001D660, warnings = 0x8001E218,
                        end_check = 0x800169E0, ranking = 0x8001CF48, pause_menu = 0x8001745C,
                        out_screen = 0x800176B4, store_results = 0x800178F0, silence = 0x8001E1C0;
constexpr std::uint16_t start = 0x1000, a_button = 0x8000;

// One start_sound call as seen at the moment it was made; d is the frame counter less the start
// mark, so cues compare equal wherever the mark lies.
struct Cue {
    std::uint32_t sound, slot, volume;
    std::int32_t d;
};

class RaceStates : public ModesTest {
protected:
    RaceStates() {
        record({frame_time, fn::sound_update, vehicle_loop, fn::hud_update, fn::cameras_update, fn::vehicle_effects,
                race_setup, music_of_type, race_clock, warnings, ranking, fn::finish_cameras, fn::finish_banner,
                store_results, fn::stop_music, fn::stop_sound});
        // The volume is read from memory inside the call, which proves that the slot was prepared
        // before the sound was started and not after it.
        table.record(fn::start_sound, [this](std::uint8_t*, kravel_context* ctx) {
            cues.push_back({std::uint32_t(ctx->r4), std::uint32_t(ctx->r5), rdram.h(addr::slot6 + 0x0C),
                            std::int32_t(rdram.w(addr::frame_counter)) - std::int16_t(rdram.h(addr::start_mark))});
        });
        // Keeps the duration passed in f12 and answers from fade_done. With that left false the
        // fade reports 0, so the tests leave a state by its timer or the screen fade-out and not
        // by the music's end.
        table.record(fn::music_fade, [this](std::uint8_t*, kravel_context* ctx) {
            fade_durations.push_back(ctx->f12.fl);
            kravel::translated::ret(ctx, fade_done ? 1 : 0);
        });
        // The current state differs from the requested one, so the first frame goes through the
        // entry of state 1 and calls the race set-up and the music choice.
        rdram.w(addr::race_state) = 6;
        rdram.w(addr::next_race_state) = 1;
        rdram.w(addr::hud_p1) = 0x80300000;
        // Four different durations in neighbouring words let a recorded fade tell which constant
        // was used: the finish wait must give 2.5 and the attract end 5.5.
        rdram.set_f(0x80096A2C, 2.5f);
        rdram.set_f(0x80096A30, 3.5f);
        rdram.set_f(0x80096A34, 4.5f);
        rdram.set_f(0x80096A38, 5.5f);
    }
    // One dispatcher frame with these buttons newly pressed on pads 1 and 2; the screen fade-out
    // counter counts down as the race's screen overlay counts it.
    void frame(std::uint16_t p1 = 0, std::uint16_t p2 = 0) {
        rdram.h(addr::pads + 4) = p1;
        rdram.h(addr::pads + 12) = p2;
        call(func_80015FD0);
        // The counter is a signed byte, so a negative value is not counted. The decrement comes
        // after the dispatcher, which is why a state that sets 30 on entry shows 29 when frame
        // returns.
        auto& fade = reinterpret_cast<std::int8_t&>(rdram.b(addr::fade_out));
        if (fade > 0) fade = std::int8_t(fade - 1);
    }
    std::uint32_t state() const { return rdram.w(addr::race_state); }
    bool hud() const { return (rdram.h(addr::flags) & 0x0002) != 0; }

    std::vector<Cue> cues;
    std::vector<float> fade_durations;
    bool fade_done = false;
};

TEST_F(RaceStates, CountdownStagesCuesAndThePause) {
    frame();
    EXPECT_EQ(state(), 1u);
    EXPECT_EQ(order_of({race_setup, music_of_type}), (std::vector<std::uint32_t>{race_setup, music_of_type}));
    std::map<std::uint32_t, int> stage_by_frame, hud_by_frame;   // by the counter the frame ran with
    int started = -1;
    for (int f = 1; f < 260; f++) {
        // START in every frame of the stages is ignored.
        const std::uint32_t c = rdram.w(addr::frame_counter);
        // State 3 begins at counter 196 but the stage stays at 3 up to 204, so these presses also
        // cover frames in which the race already runs and a pause must still be refused.
        frame(c >= 100 && c < 205 ? start : 0);
        stage_by_frame[c] = int(rdram.w(addr::countdown_stage));
        hud_by_frame[c] = hud() ? 1 : 0;
        if (started < 0 && state() == 3) started = int(c);
        ASSERT_NE(state(), 4u) << "paused at counter " << c;
        // The end is tied to the counter, leaving the limit of 260 frames as a stop in case the
        // counter stands still.
        if (c == 230) break;
    }
    ASSERT_EQ(cues.size(), 3u);
    const std::uint32_t sounds[3] = {34, 33, 35};
    // The start mark is 0 here, so the distances are plain counter values, 45 frames apart. Each
    // cue falls on the frame in which the stage changes, and the HUD bit comes on with the second
    // one.
    const std::int32_t at[3] = {105, 150, 195};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(cues[k].sound, sounds[k]);
        EXPECT_EQ(cues[k].slot, 6u);
        EXPECT_EQ(cues[k].volume, 32767u);
        EXPECT_EQ(cues[k].d, at[k]);
    }
    EXPECT_EQ(started, 196) << "state 3 from the frame after the countdown returned 1";
    EXPECT_EQ(stage_by_frame[104], 0);
    EXPECT_EQ(stage_by_frame[105], 1);
    EXPECT_EQ(stage_by_frame[150], 2);
    EXPECT_EQ(stage_by_frame[195], 3);
    EXPECT_EQ(stage_by_frame[204], 3);
    EXPECT_EQ(stage_by_frame[205], 0);
    EXPECT_EQ(hud_by_frame[149], 0);
    EXPECT_EQ(hud_by_frame[150], 1);
    EXPECT_GT(table.count(race_clock), 0u);

    // START now pauses; START again unpauses only once 8 frames have passed.
    frame(start);
    EXPECT_EQ(rdram.w(addr::next_race_state), 4u);
    EXPECT_FALSE(hud());
    EXPECT_EQ(rdram.h(addr::pause_owner), 0u);
    // Wraps the real pause menu in a recorder, so that it still runs but its calls are counted
    // from the first paused frame.
    table.record(pause_menu, func_8001745C);
    int unpaused = -1;
    for (int f = 1; f <= 12 && unpaused < 0; f++) {
        frame(start);
        // The request is watched and not the state, since the dispatcher takes up a request on the
        // following frame. That is why one more frame is needed before state 3 is checked.
        if (rdram.w(addr::next_race_state) == 3) unpaused = f;
    }
    EXPECT_EQ(unpaused, 8);
    EXPECT_EQ(table.count(pause_menu), 8u);
    frame();
    EXPECT_EQ(state(), 3u);
    EXPECT_TRUE(hud());
}

TEST_F(RaceStates, TheIntroSkipFromFrame11MovesTheStages) {
    frame();
    rdram.h(addr::start_mark) = 150;
    while (rdram.w(addr::frame_counter) < 11) frame(start);   // START before frame 11 is ignored
    EXPECT_EQ(rdram.w(addr::frame_counter), 11u);
    frame(start);
    // The skip lands one frame past the start mark of 150. Since the cues are timed from the mark,
    // all three are still ahead: 150 + 105 = 255, then 300 and 345.
    EXPECT_EQ(rdram.w(addr::frame_counter), 151u);
    EXPECT_NE(rdram.h(addr::flags) & 0x4000, 0);
    while (rdram.w(addr::frame_counter) < 360) frame();
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues[0].d + 150, 255);
    EXPECT_EQ(cues[1].d + 150, 300);
    EXPECT_EQ(cues[2].d + 150, 345);
}

TEST_F(RaceStates, ASilentRunHasNoCuesAndNoSoundUpdate) {
    frame();
    table.forget_calls();
    // With this bit set the stages must still run and reach state 3, so the countdown may not
    // depend on the sounds. The flag is set after the first frame, and the calls of that frame are
    // forgotten.
    rdram.h(addr::flags) = 0x2000;
    while (rdram.w(addr::frame_counter) < 200) frame();
    EXPECT_TRUE(cues.empty());
    EXPECT_EQ(table.count(fn::sound_update), 0u);
    EXPECT_EQ(state(), 3u);
}

TEST_F(RaceStates, RaceEndCheck) {
    struct Case {
        std::int8_t type;
        std::uint32_t r1, r2;
        std::uint16_t out1, out2;
        std::uint32_t request;   // 0: none
    };
    // In type 2, results 1, 2 and 4 end the race at once, but result 3 waits until the halfword at
    // 0x4E of the lap record reaches 160; 159 still holds. In type 5 one result is not enough: 1
    // with 0 asks for nothing, 1 with 4 asks for state 5, and two results of 3 need both counters
    // at 160.
    const Case cases[] = {
        {2, 1, 0, 0, 0, 5},     {2, 3, 0, 159, 0, 0},   {2, 3, 0, 160, 0, 6}, {2, 0, 0, 0, 0, 0},
        {2, 2, 0, 0, 0, 6},     {2, 4, 0, 0, 0, 6},     {5, 3, 3, 160, 159, 0}, {5, 3, 3, 160, 160, 6},
        {5, 1, 0, 0, 0, 0},     {5, 1, 4, 0, 0, 5},     {5, 3, 1, 0, 0, 5},   {5, 2, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.r1 << " " << c.r2 << " " << c.out1 << " " << c.out2);
        table.forget_calls();
        rdram.w(addr::next_race_state) = 0;
        rdram.b(addr::game_type) = std::uint8_t(c.type);
        rdram.w(addr::result_p1) = c.r1;
        rdram.w(addr::result_p2) = c.r2;
        rdram.h(addr::lap_record(0) + 0x4E) = c.out1;
        rdram.h(addr::lap_record(1) + 0x4E) = c.out2;
        call(func_800169E0);
        EXPECT_EQ(rdram.w(addr::next_race_state), c.request);
        EXPECT_EQ(table.count(fn::stop_music), c.request != 0 ? 1u : 0u) << "ending silences first";
    }
}

TEST_F(RaceStates, TheFinishWaitCutByStartRuns31FadeStepsThenStoresTheResults) {
    rdram.w(addr::race_state) = 3;
    // A pending request for state 5 while in state 3 makes the next frame run the entry, which
    // sets the timer, clears the two flag bits and starts the finish cameras.
    rdram.w(addr::next_race_state) = 5;
    rdram.b(addr::game_type) = 2;
    rdram.h(addr::flags) = 0x4002;
    frame();
    EXPECT_EQ(state(), 5u);
    EXPECT_EQ(rdram.w(addr::race_end_timer), 199u) << "200 at entry, one frame of the wait";
    EXPECT_EQ(rdram.h(addr::flags) & 0x4002, 0);
    EXPECT_EQ(table.count(fn::finish_cameras), 1u);
    for (int f = 0; f < 20; f++) frame();
    EXPECT_TRUE(fade_durations.empty());
    frame(start);
    // Twenty frames had taken the timer from 199 to 179; the press drops it straight to 30, and
    // the music fade begins with this cut and not earlier.
    EXPECT_EQ(rdram.w(addr::race_end_timer), 30u);
    int frames = 0;
    // The loop waits for a requested game mode; the limit of 200 frames keeps a state that never
    // leaves from hanging the test.
    while (rdram.w(addr::next_game_mode) == 0 && frames < 200) {
        frame();
        frames++;
    }
    EXPECT_EQ(fade_durations.size(), 31u);
    for (float d : fade_durations) EXPECT_EQ(d, 2.5f);
    EXPECT_EQ(rdram.w(addr::next_game_mode), 6u);
    EXPECT_EQ(rdram.w(addr::next_race_state), 1u);
    EXPECT_EQ(table.count(store_results), 1u);
    EXPECT_EQ(frames, 31) << "30 timer frames, then the frame that leaves (the fade-out is over by then)";
}

TEST_F(RaceStates, TheAttractTimeOutAndItsEnd) {
    // Current and requested state are equal, so the test starts in the middle of state 3 without
    // running its entry.
    rdram.w(addr::race_state) = rdram.w(addr::next_race_state) = 3;
    rdram.b(addr::game_type) = 7;
    rdram.h(addr::attract_time) = 120;
    // The same flags that the set-up gives game type 7; bit 0x2000 also makes the run silent.
    rdram.h(addr::flags) = 0x3000;
    // The limit is 120 x 30 = 3600 and the comparison is strict, so this frame passes. The next
    // one has 3601 and asks for state 7, which the third frame enters.
    rdram.w(addr::frame_counter) = 3600;
    frame();
    EXPECT_EQ(rdram.w(addr::next_race_state), 3u) << "3600 is not above 120 x 30";
    frame();
    EXPECT_EQ(rdram.w(addr::next_race_state), 7u);
    frame();
    EXPECT_EQ(state(), 7u);
    EXPECT_EQ(std::int8_t(rdram.b(addr::fade_out)), 29) << "30 at entry, counted once";
    while (std::int8_t(rdram.b(addr::fade_out)) > 0) frame();
    frame();
    EXPECT_EQ(rdram.w(addr::next_game_mode), 2u);
    EXPECT_EQ(fade_durations.front(), 5.5f);
    // A button in an attract run of type 7 sets the attract time to 0.
    rdram.h(addr::attract_time) = 120;
    frame(a_button);
    EXPECT_EQ(rdram.h(addr::attract_time), 0u);
}

} // namespace
} // namespace modes_test
