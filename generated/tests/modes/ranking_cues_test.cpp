// The race ranking, the sound and music cues and the graphics start-up settings.
#include "modes_fixture.h"

namespace modes_test {
namespace {

constexpr std::uint32_t sections = 0x80250000, node_sections = 0x80250100, nodes = 0x80251000;

// Builds a small course of 8 sections and 16 nodes with simple planes, so every distance in the
// tests can be worked out by hand from x or z.
class Ranking : public ModesTest {
protected:
    Ranking() {
        rdram.w(addr::section_table) = sections;
        rdram.w(addr::node_sections) = node_sections;
        // Section s: node 2 s, plane s % 2; node n: section n / 2.
        for (std::uint32_t s = 0; s < 8; s++) {
            rdram.h(sections + 4 * s) = std::uint16_t(2 * s);
            rdram.b(sections + 4 * s + 2) = std::uint8_t(s % 2);
        }
        for (std::uint32_t n = 0; n < 16; n++) {
            rdram.b(node_sections + n) = std::uint8_t(n / 2);
            // Plane 0 along +z, plane 1 along -x.
            rdram.put_floats(nodes + 140 * n + 0x14, {0.0f, 0.0f, 1.0f, -10.0f * float(n), -1.0f, 0.0f, 0.0f, 5.0f});
        }
        rdram.b(addr::vehicle_count) = 4;
        for (std::uint32_t i = 0; i < 4; i++) rdram.w(addr::vehicle(i) + addr::veh::node_array) = nodes;
    }
    // Vehicle i on node n at (x, 0, z) on lap `lap` with `back` backward crossings.
    void place(std::uint32_t i, std::uint8_t lap, std::uint8_t back, std::uint16_t n, float x, float z) {
        rdram.b(addr::lap_record(i)) = lap;
        rdram.b(addr::lap_record(i) + addr::lap::backward) = back;
        rdram.h(addr::vehicle(i) + addr::veh::node_index) = n;
        rdram.put_floats(addr::vehicle(i) + addr::veh::x, {x, 0.0f, z});
    }
    std::vector<std::uint8_t> ranks() const {
        std::vector<std::uint8_t> r;
        for (std::uint32_t i = 0; i < 4; i++) r.push_back(rdram.b(addr::vehicle(i) + addr::veh::rank));
        return r;
    }
};

// The distance is measured to the plane of the section and not to the vehicle's own node: node 5
// belongs to section 2, whose node is 4, so vehicle 2 at z = 46 has 46 - 40 = 6.
TEST_F(Ranking, LapsThenSectionsThenDistanceTiesInIndexOrder) {
    place(0, 1, 0, 4, 0.0f, 47.0f);    // section 2, distance 7
    place(1, 2, 1, 7, 0.0f, 0.0f);     // lap value 1, section 3 (plane 1 of node 6): a later section
    place(2, 1, 0, 5, 0.0f, 46.0f);    // section 2, distance 6: the smaller distance is ahead
    place(3, 2, 0, 0, 0.0f, 0.0f);     // a later lap wins whatever its section
    call(func_8001CF48);
    EXPECT_EQ(ranks(), (std::vector<std::uint8_t>{4, 2, 3, 1}));
    // The entries are 12 bytes each and sorted by rank: the vehicle's address, then the lap value
    // at 4, the section at 5 and the distance at 8. Entry 0 is therefore the leader, vehicle 3,
    // and entry 1 is vehicle 1.
    EXPECT_EQ(rdram.w(addr::rank_entries), addr::vehicle(3));
    EXPECT_EQ(rdram.b(addr::rank_entries + 12 + 4), 1u) << "lap minus backward crossings";
    EXPECT_EQ(rdram.b(addr::rank_entries + 12 + 5), 3u);
    EXPECT_EQ(rdram.f(addr::rank_entries + 12 + 8), 5.0f) << "plane 1 of node 6";
    EXPECT_EQ(rdram.f(addr::rank_entries + 24 + 8), 6.0f);
    // Equal lap, section and distance keep the index order.
    place(0, 1, 0, 4, 3.0f, 46.0f);
    call(func_8001CF48);
    EXPECT_EQ(ranks(), (std::vector<std::uint8_t>{3, 2, 4, 1}));
}

TEST_F(Ranking, TheRankChangeIndicatorCountsBack) {
    // The vehicles stand in sections 0 to 3 on the same lap, so the section alone decides and
    // vehicle 3 leads.
    for (std::uint32_t i = 0; i < 4; i++) place(i, 1, 0, std::uint16_t(2 * i), 0.0f, 20.0f * float(i));
    call(func_8001CF48);   // ranks 4, 3, 2, 1 from nothing: all lost places
    EXPECT_EQ(std::int8_t(rdram.b(addr::lap_record(0) + addr::lap::indicator)), 30);
    for (int f = 0; f < 10; f++) call(func_8001CF48);
    // A frame without a change of rank moves the indicator one step towards 0, while the frame of
    // the change shows the full 30.
    EXPECT_EQ(std::int8_t(rdram.b(addr::lap_record(0) + addr::lap::indicator)), 20);
    place(0, 2, 0, 0, 0.0f, 0.0f);   // vehicle 0 takes the lead
    call(func_8001CF48);
    EXPECT_EQ(rdram.b(addr::lap_record(0) + addr::lap::rank), 1u);
    EXPECT_EQ(rdram.b(addr::lap_record(0) + addr::lap::previous_rank), 4u);
    // The sign gives the direction: negative for places gained, positive for places lost. A new
    // change replaces a count still running, here 20, and vehicle 3 gets +30 for dropping from
    // first to second.
    EXPECT_EQ(std::int8_t(rdram.b(addr::lap_record(0) + addr::lap::indicator)), -30);
    EXPECT_EQ(std::int8_t(rdram.b(addr::lap_record(3) + addr::lap::indicator)), 30);
    // More frames than the count needs, so the indicator must stop at 0 from both sides instead of
    // running past it.
    for (int f = 0; f < 40; f++) call(func_8001CF48);
    EXPECT_EQ(rdram.b(addr::lap_record(0) + addr::lap::indicator), 0u);
    EXPECT_EQ(rdram.b(addr::lap_record(3) + addr::lap::indicator), 0u);
}

TEST_F(Ranking, WithoutCourseTablesNothingChanges) {
    place(0, 3, 0, 0, 0.0f, 0.0f);
    rdram.b(addr::vehicle(0) + addr::veh::rank) = 7;
    rdram.b(addr::lap_record(0) + addr::lap::rank) = 6;
    // One pointer is cleared at a time and then restored, which shows that either one missing is
    // enough to skip the ranking. The ranks 7 and 6 are ones that four vehicles could not produce.
    for (const std::uint32_t which : {addr::section_table, addr::node_sections}) {
        const std::uint32_t kept = rdram.w(which);
        rdram.w(which) = 0;
        call(func_8001CF48);
        EXPECT_EQ(rdram.b(addr::vehicle(0) + addr::veh::rank), 7u);
        EXPECT_EQ(rdram.b(addr::lap_record(0) + addr::lap::rank), 6u);
        EXPECT_EQ(rdram.w(addr::rank_entries), 0u);
        rdram.w(which) = kept;
    }
}

class Cues : public ModesTest {
protected:
    Cues() {
        // Volume, pan and pitch are read from slot 6 while the call is being made, so a cue that
        // set them after starting the sound would record old values and fail.
        table.record(fn::start_sound, [this](std::uint8_t*, kravel_context* ctx) {
            sounds.push_back({std::uint32_t(ctx->r4), std::uint32_t(ctx->r5), rdram.h(addr::slot6 + 0x0C),
                              rdram.b(addr::slot6 + 0x0E), rdram.f(addr::slot6 + 0x14), rdram.w(addr::frame_counter)});
        });
        // Notes the channel level at the moment the music starts; the level has to be in place
        // before the call.
        table.record(fn::start_music, [this](std::uint8_t*, kravel_context*) { level_at_start = rdram.h(addr::music_channel_0 + 0x14); });
        record({fn::stop_music, fn::stop_sound});
    }
    struct Sound {
        std::uint32_t sound, slot, volume, pan;
        float pitch;
        std::uint32_t frame;
    };
    std::vector<Sound> sounds;
    std::uint32_t level_at_start = 0;
};

TEST_F(Cues, SilencingAndTheMusicOfEachGameType) {
    call(func_8001E1C0);
    // The music stops first and then the seven sound slots in ascending order, 0 to 6.
    EXPECT_EQ(order(), (std::vector<std::uint32_t>{fn::stop_music, fn::stop_sound, fn::stop_sound, fn::stop_sound,
                                                   fn::stop_sound, fn::stop_sound, fn::stop_sound, fn::stop_sound}));
    const auto stops = table.calls(fn::stop_sound);
    for (std::uint32_t s = 0; s < 7; s++) EXPECT_EQ(stops[s].a[0], s);
    EXPECT_EQ(table.calls(fn::stop_music)[0].a[0], 0u);
    struct Case {
        std::uint8_t type;
        std::uint32_t submode;
        std::int8_t course;
        bool silenced;
        std::int32_t sequence;   // -1 none
    };
    // Type 7 has music in submode 3 alone, chosen by course: 14, 8, 10 and 4 for courses 0 to 3.
    // Types 9 and 10 silence first and then start a fixed sequence, 0 and 6 just silence, and 200
    // stands for a type that matches no case.
    const Case cases[] = {{0, 0, 0, true, -1},  {6, 0, 0, true, -1},  {7, 3, 0, false, 14}, {7, 3, 1, false, 8},
                          {7, 3, 2, false, 10}, {7, 3, 3, false, 4},  {7, 3, 4, false, -1}, {7, 2, 0, false, -1},
                          {8, 3, 0, false, -1}, {9, 0, 0, true, 1},   {10, 0, 0, true, 3},  {11, 0, 0, false, -1},
                          {200, 0, 0, false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.submode << " " << int(c.course));
        table.forget_calls();
        rdram.h(addr::music_channel_0 + 0x14) = 0;
        level_at_start = 0;
        rdram.b(addr::game_type) = c.type;
        rdram.w(addr::submode) = c.submode;
        rdram.b(addr::course) = std::uint8_t(c.course);
        call(func_8001E340);
        EXPECT_EQ(table.count(fn::stop_music), c.silenced ? 1u : 0u);
        ASSERT_EQ(table.count(fn::start_music), c.sequence < 0 ? 0u : 1u);
        if (c.sequence >= 0) {
            EXPECT_EQ(table.calls(fn::start_music)[0].a[0], std::uint32_t(c.sequence));
            EXPECT_EQ(table.calls(fn::start_music)[0].a[1], 0u);
            EXPECT_EQ(level_at_start, 28180u);
        }
        // Type 7 in submode 3 sets the level before the course is looked at, so course 4 gets the
        // level although it has no sequence.
        const bool level = c.sequence >= 0 || (c.type == 7 && c.submode == 3);
        EXPECT_EQ(rdram.h(addr::music_channel_0 + 0x14), level ? 28180u : 0u);
    }
    // Both functions silence everything and then start one sequence. The order matters, because
    // stopping after the start would cut off the new music.
    for (const auto& [f, sequence] : {std::pair<kravel_func, std::uint32_t>{func_8001E4A4, 16u}, std::pair<kravel_func, std::uint32_t>{func_8001E46C, 18u}}) {
        table.forget_calls();
        call(f);
        EXPECT_EQ(order().front(), fn::stop_music);
        EXPECT_EQ(order().back(), fn::start_music);
        EXPECT_EQ(table.calls(fn::start_music)[0].a[0], sequence);
    }
}

TEST_F(Cues, TheTimeWarningBeepsEvery30FramesAndRestarts) {
    // Bit 0x0001 is the time warning and 0x0C00 both player warnings. All are set at once to show
    // that the first suppresses the others.
    rdram.h(addr::flags) = 0x0001 | 0x0C00;
    // Frames 0 to 60 contain exactly three beeps, at 0, 30 and 60; the 61st call is the one that
    // brings the third.
    for (std::uint32_t f = 0; f < 61; f++) {
        rdram.w(addr::frame_counter) = f;
        call(func_8001E218);
    }
    ASSERT_EQ(sounds.size(), 3u) << "the time warning wins over the player warnings";
    for (std::uint32_t k = 0; k < 3; k++) {
        EXPECT_EQ(sounds[k].sound, 23u);
        EXPECT_EQ(sounds[k].slot, 6u);
        EXPECT_EQ(sounds[k].volume, 0x7FFFu);
        EXPECT_EQ(sounds[k].pan, 64u);
        EXPECT_EQ(sounds[k].pitch, 1.0f);
        EXPECT_EQ(sounds[k].frame, 30 * k);
    }
    // One call without a warning puts the beep counter back to 0, so the next warning begins with
    // a beep and does not carry on the old interval.
    rdram.h(addr::flags) = 0;
    call(func_8001E218);
    EXPECT_EQ(rdram.w(addr::beep_counter), 0u);
    rdram.h(addr::flags) = 0x0001;
    call(func_8001E218);
    EXPECT_EQ(sounds.size(), 4u) << "a new warning beeps at once";
}

TEST_F(Cues, PlayerWarningsEvery21FramesPannedToThePlayer) {
    struct Case {
        std::int8_t type;
        std::uint16_t flags;
        std::uint32_t pan;
    };
    // In type 5 the pan tells which player is warned: 32 for the first, 96 for the second and the
    // middle, 64, when both are. In type 2 either bit sounds in the middle.
    const Case cases[] = {{5, 0x0400, 32}, {5, 0x0800, 96}, {5, 0x0C00, 64}, {2, 0x0400, 64}, {2, 0x0800, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.flags);
        sounds.clear();
        rdram.b(addr::game_type) = std::uint8_t(c.type);
        rdram.h(addr::flags) = c.flags;
        // The beeps fall on frames 21, 42 and 63. Unlike the time warning, the first call of a
        // warning is silent here, and the volume 0x3FFF is about half of the other's.
        for (std::uint32_t f = 1; f <= 63; f++) {
            rdram.w(addr::frame_counter) = f;
            call(func_8001E218);
        }
        ASSERT_EQ(sounds.size(), 3u);
        for (std::uint32_t k = 0; k < 3; k++) {
            EXPECT_EQ(sounds[k].sound, 32u);
            EXPECT_EQ(sounds[k].volume, 0x3FFFu);
            EXPECT_EQ(sounds[k].pan, c.pan);
            EXPECT_EQ(sounds[k].frame, 21 * (k + 1));
        }
    }
}

TEST_F(Cues, GraphicsStartUpSettings) {
    record({fn::osViSetSpecialFeatures});
    rdram.fill(addr::frame_contexts, 2 * addr::frame_context_size, 0);
    // The marker sits in the halfword right behind the message field, so a 32-bit store in place
    // of a 16-bit one would overwrite it.
    rdram.h(addr::frame_contexts + addr::completion_message + 2) = 0x1234;
    call(func_8001E4E0);
    for (std::uint32_t k = 0; k < 2; k++) {
        EXPECT_EQ(rdram.h(addr::frame_contexts + addr::frame_context_size * k + addr::completion_message), 2u);
    }
    EXPECT_EQ(rdram.h(addr::frame_contexts + addr::completion_message + 2), 0x1234u) << "nothing else changes";
    // The feature value is both kept in memory and passed to the library, and the two must agree.
    EXPECT_EQ(rdram.w(addr::vi_features), 0x5Au);
    ASSERT_EQ(table.count(fn::osViSetSpecialFeatures), 1u);
    EXPECT_EQ(table.calls(fn::osViSetSpecialFeatures)[0].a[0], 0x5Au);
    EXPECT_EQ(order(), (std::vector<std::uint32_t>{fn::osViSetSpecialFeatures}));
}

} // namespace
} // namespace modes_test
