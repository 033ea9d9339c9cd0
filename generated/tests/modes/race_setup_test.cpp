// Race set-up: the race state record of every game type, the ghost buffers, the order of the
// set-up's calls, lights, fog and HUD records; the vehicles' recipes and course tables.
#include "modes_fixture.h"

namespace modes_test {
namespace {

constexpr std::uint32_t course = 2;

// The fixture fills the course tables at the row of course 2 only, so a value read from the wrong
// row shows as a mismatch. Line node and laps are one byte per course, the entry word sits at
// offset 8 of a 20-byte row, and the best laps are five words at the start of a 96-byte row.
class RaceSetup : public ModesTest {
protected:
    RaceSetup() {
        rdram.b(addr::course) = course;
        rdram.b(0x8008B474 + course) = 17;    // line node
        rdram.b(0x8008B46C + course) = 3;     // laps
        rdram.w(0x8008B290 + 20 * course + 8) = 0xCAFE0001;
        for (std::uint32_t k = 0; k < 5; k++) rdram.w(0x8008B4B0 + 96 * course + 4 * k) = 60000000 + 1000000 * k;
    }
};

// Runs func_80016D44 once per table row over a record filled with 0xEE, so a field that still
// reads 0xEE was not written. That separates a field set to zero from one left alone, which
// matters because types 12 and -1 set part of the record and keep the rest.
TEST_F(RaceSetup, TheRaceStateRecordOfEachGameType) {
    struct Case {
        std::int8_t type;
        std::uint8_t ghost, lap_timer;
        std::uint16_t flags;
        std::uint8_t vehicles, laps;
        std::int16_t start_mark;
    };
    // Types 12 and 13 keep the vehicle count, laps and start mark of before (0xEE, 0xEE, 0x7777).
    const Case cases[] = {
        {0, 0, 0, 0x8000, 1, 3, 0},   {0, 2, 1, 0x8000, 2, 255, 0}, {1, 0, 0, 0x8000, 8, 3, 0},
        {2, 0, 0, 0x8000, 1, 2, 0},   {3, 0, 0, 0x8000, 8, 3, 150}, {4, 0, 0, 0x8000, 1, 2, 75},
        {5, 0, 0, 0x0000, 2, 3, 0},   {6, 0, 0, 0x1000, 1, 3, 0},   {7, 0, 0, 0x3000, 8, 5, 0},
        {8, 0, 0, 0x3000, 1, 5, 0},   {9, 0, 0, 0x3000, 1, 5, 0},   {10, 0, 0, 0x3000, 1, 5, 0},
        {11, 0, 0, 0x8000, 1, 5, 0},  {12, 0, 0, 0x0000, 0xEE, 0xEE, 0x7777}, {-1, 0, 0, 0, 0xEE, 0xEE, 0x7777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        // The fill has to be repeated for each case. Otherwise the values kept by types 12 and -1
        // would be those of the case before them, and the kept bytes of the lap records could not
        // be told from written ones.
        rdram.fill(addr::race, 0x2E4, 0xEE);
        rdram.h(addr::start_mark) = 0x7777;
        rdram.b(addr::game_type) = std::uint8_t(c.type);
        rdram.b(addr::ghost_selection) = c.ghost;
        rdram.b(addr::lap_timer) = c.lap_timer;
        call(func_80016D44);
        EXPECT_EQ(rdram.w(addr::frame_counter), 0u);
        EXPECT_EQ(rdram.h(addr::flags), c.flags);
        EXPECT_EQ(rdram.b(addr::first_finisher), 0xFFu);
        EXPECT_EQ(rdram.b(addr::line_node), 17u);
        EXPECT_EQ(rdram.b(addr::vehicle_count), c.vehicles);
        EXPECT_EQ(rdram.b(addr::laps_per_race), c.laps);
        EXPECT_EQ(rdram.h(addr::start_mark), std::uint16_t(c.start_mark));
        // The cast makes the range check one unsigned comparison: -1 becomes 0xFFFFFFFF and falls
        // outside, like 12. For both the entry word must still hold the fill, while types 0 to 11
        // get the word planted for course 2.
        EXPECT_EQ(rdram.w(addr::course_entry_word), std::uint32_t(c.type) < 12 ? 0xCAFE0001u : 0xEEEEEEEEu);
        EXPECT_EQ(rdram.w(addr::race_clock), 0u);
        EXPECT_EQ(rdram.w(addr::time_limit), 179999999u);
        for (std::uint32_t k = 0; k < 5; k++) EXPECT_EQ(rdram.w(addr::best_laps + 4 * k), 60000000 + 1000000 * k);
        EXPECT_EQ(rdram.w(addr::best_laps + 20), 0xEEEEEEEEu) << "the overflow entry is not set";
        // The record holds the address of the course's 20-byte descriptor, not a copy: for course
        // 2 that is 0x8008B308 + 40 = 0x8008B330.
        EXPECT_EQ(rdram.w(addr::course_descriptor), 0x8008B308 + 20 * course);
        for (std::uint32_t w : {addr::countdown_stage, addr::result_p1, addr::result_p2}) EXPECT_EQ(rdram.w(w), 0u);
        // All eight lap records are checked whatever the vehicle count, so a type with one vehicle
        // must clear the other seven as well.
        for (std::uint32_t i = 0; i < 8; i++) {
            const std::uint32_t l = addr::lap_record(i);
            const std::vector<std::uint8_t> bytes = rdram.bytes(l, 84);
            for (std::uint32_t b = 0; b < 84; b++) {
                // Clearing a lap record is selective. Of its 84 bytes, 72 become zero and 12 keep
                // their old value: 0x02, 0x03, the word at 0x20, 0x49, 0x4D and the last word at
                // 0x50. Code that relies on a cleared record must set these itself.
                const bool kept = b == 0x02 || b == 0x03 || (b >= 0x20 && b < 0x24) || b == 0x49 || b == 0x4D || b >= 0x50;
                EXPECT_EQ(bytes[b], kept ? 0xEE : 0x00) << "vehicle " << i << " byte " << b;
            }
        }
    }
}

TEST_F(RaceSetup, GhostBuffersBySelection) {
    // The three buffers lie 0x2DE0 = 11744 bytes apart, which is the length the bzero check
    // expects, so clearing one buffer ends exactly where the next begins.
    constexpr std::uint32_t buffer[3] = {0x801AFE70, 0x801B2C50, 0x801B5A30};
    rdram.b(addr::game_type) = 0;
    table.record(fn::bzero);
    // These two bytes of the ghost data differ from the 1 and 1 given to player 2 below, so the
    // test can see that selection 2 alone copies the ghost's type and variant over player 2's
    // choice.
    rdram.b(addr::ghost + 1) = 6;
    rdram.b(addr::ghost + 2) = 2;
    struct Case {
        std::uint8_t g;
        std::uint32_t r, record, replay;
    };
    // For selections 0 to 4 the record buffer is the one at record index r. The replay comes from
    // nowhere (0), from the third buffer (1, 3 and 4), or from the other one of the first two (2):
    // with r = 1, recording goes to buffer 1 and the replay plays buffer 0. Selection 5 changes
    // neither pointer.
    const Case cases[] = {{0, 0, buffer[0], 0}, {1, 1, buffer[1], buffer[2]}, {2, 0, buffer[0], buffer[1]},
                          {2, 1, buffer[1], buffer[0]}, {3, 0, buffer[0], buffer[2]}, {4, 1, buffer[1], buffer[2]},
                          {5, 0, 0x12345678, 0x9ABCDEF0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.g) << " " << c.r);
        table.forget_calls();
        // Both pointers start from values that match no buffer, so selection 5 proves that they
        // are kept and selection 0 proves that the replay pointer is really set to 0.
        rdram.w(addr::record_buffer) = 0x12345678;
        rdram.w(addr::replay_buffer) = 0x9ABCDEF0;
        rdram.w(addr::record_index) = c.r;
        rdram.b(addr::ghost_selection) = c.g;
        rdram.b(addr::p2_type) = 1;
        rdram.b(addr::p2_variant) = 1;
        call(func_8001728C);
        EXPECT_EQ(rdram.w(addr::record_buffer), c.record);
        EXPECT_EQ(rdram.w(addr::replay_buffer), c.replay);
        EXPECT_EQ(rdram.b(addr::p2_type), c.g == 2 ? 6u : 1u);
        EXPECT_EQ(rdram.b(addr::p2_variant), c.g == 2 ? 2u : 1u);
        // The clearing follows the choice of buffer and takes whatever the record pointer then
        // holds. For selection 5 that is the preset 0x12345678, so the call is made even when no
        // buffer was chosen.
        ASSERT_EQ(table.count(fn::bzero), 1u);
        EXPECT_EQ(table.calls(fn::bzero)[0].a[0], c.record);
        EXPECT_EQ(table.calls(fn::bzero)[0].a[1], 11744u);
    }
    // The replay of game type 6 plays the buffer of the replay index.
    rdram.b(addr::game_type) = 6;
    rdram.w(addr::replay_index) = 1;
    call(func_80016D44);
    EXPECT_EQ(rdram.w(addr::record_buffer), 0u);
    EXPECT_EQ(rdram.w(addr::replay_buffer), buffer[1]);
}

// The set-up's own steps and the library calls are replaced by recorders, so the test checks
// sequence and arguments rather than effects. Since the steps that would fill them do not run, the
// course descriptor, the HUD pointers and the object pointers are planted by hand.
TEST_F(RaceSetup, TheSetUpCallsInOrderWithTheMainClientOutFromStep8ToStep20) {
    constexpr std::uint32_t own[] = {0x80016D44, 0x800177A0, 0x8001787C, 0x8001CE30, 0x80015E04, 0x80018BA0,
                                     0x80017EE0, 0x8001C910};
    for (std::uint32_t a : own) table.record(a);
    record({fn::osScRemoveClient, fn::osScAddClient, fn::course_planes, fn::view_settings_init, fn::race_views,
            fn::draw_list_setup, fn::hud_objects, fn::func_80010160});
    // Each type covers one branch: 4 adds the call of 0x8001787C after the ghost step, 5 repeats
    // the draw list and HUD object calls for the second player, and 3 stores the player's position
    // in the course records.
    for (const std::int8_t type : {std::int8_t(4), std::int8_t(5), std::int8_t(3)}) {
        SCOPED_TRACE(int(type));
        table.forget_calls();
        rdram.b(addr::game_type) = std::uint8_t(type);
        rdram.b(addr::course) = type == 4 ? 0 : 2;
        rdram.b(addr::p1_position) = 6;
        // The descriptor is a pointer whose word at offset 8 is another pointer. course_planes
        // must receive that inner value, 0x80260000, and not the descriptor's address.
        rdram.w(addr::course_descriptor) = 0x80250000;
        rdram.w(0x80250008) = 0x80260000;
        // The four pointers are used in pairs, a draw list set-up and then HUD objects: entries 0
        // and 1 for player 1, entries 2 and 3 for player 2, the latter with type 5. The spacing of
        // 0x100 lets the argument checks tell them apart.
        for (std::uint32_t k = 0; k < 4; k++) rdram.w(0x8013FC70 + 4 * k) = 0x80240000 + 0x100 * k;
        rdram.w(addr::hud_p1) = 0x8013F8A0;
        rdram.w(addr::hud_p2) = 0x8013FA3C;
        // The random state and the replay index start away from their reset values 1 and
        // 0xFFFFFFFF, so the checks after the call see real writes.
        rdram.w(addr::random_state) = 77;
        rdram.w(addr::replay_index) = 1;
        call(func_80016B7C);
        std::vector<std::uint32_t> expected = {0x80016D44, 0x800177A0};
        if (type == 4) expected.push_back(0x8001787C);
        // The scheduler client is removed before the course and view steps and added back as the
        // very last call. In between, the main queue gets no scheduler messages, so a step moved
        // outside this pair would run with the client attached.
        for (std::uint32_t a : {0x8001CE30u, 0x80015E04u, fn::osScRemoveClient, fn::course_planes, fn::view_settings_init,
                                fn::race_views, 0x80018BA0u, 0x80017EE0u, fn::draw_list_setup, fn::hud_objects}) {
            expected.push_back(a);
        }
        if (type == 5) {
            expected.push_back(fn::draw_list_setup);
            expected.push_back(fn::hud_objects);
        }
        for (std::uint32_t a : {0x8001C910u, fn::func_80010160, fn::osScAddClient}) expected.push_back(a);
        EXPECT_EQ(order(), expected);
        EXPECT_EQ(table.calls(0x80015E04)[0].a[0], std::uint32_t(rdram.b(addr::course)));
        EXPECT_EQ(table.calls(fn::course_planes)[0].a[0], 0x80260000u);
        EXPECT_EQ(table.calls(fn::view_settings_init)[0].a[0], addr::view_settings);
        EXPECT_EQ(table.calls(fn::draw_list_setup)[0].a[0], 0x80240000u);
        EXPECT_EQ(table.calls(fn::hud_objects)[0].a[0], 0x80240100u);
        EXPECT_EQ(table.calls(fn::hud_objects)[0].a[1], 0x8013F8A0u);
        if (type == 5) {
            EXPECT_EQ(table.calls(fn::draw_list_setup)[1].a[0], 0x80240200u);
            EXPECT_EQ(table.calls(fn::hud_objects)[1].a[0], 0x80240300u);
            EXPECT_EQ(table.calls(fn::hud_objects)[1].a[1], 0x8013FA3Cu);
        }
        EXPECT_EQ(table.calls(fn::osScAddClient)[0].a[2], addr::main_queue);
        EXPECT_EQ(rdram.w(addr::random_state), 1u);
        EXPECT_EQ(rdram.w(addr::screen_overlay), 0x800191FCu);
        EXPECT_EQ(rdram.b(addr::fade_in), 30u);
        EXPECT_EQ(rdram.w(addr::view_settings + 0x0C), 0x10001u);
        EXPECT_EQ(rdram.w(addr::pause_return_state), 4u);
        EXPECT_EQ(rdram.w(addr::pause_delay), 8u);
        EXPECT_EQ(rdram.w(addr::replay_index), 0xFFFFFFFFu) << "reset outside the replay";
        if (type == 3) {
            // The position goes into the 44-byte record of the current course at offset 4, here 88
            // + 4 for course 2.
            EXPECT_EQ(rdram.b(addr::course_records + 44 * 2 + 4), 6u);
        }
    }
}

TEST_F(RaceSetup, LightsFogAndHudRecords) {
    // The slot table sends lights 0, 1 and 2 to slots 1, 3 and 5, so a copy that used the light
    // number as its slot would fail. The 0xAA fill below covers six slots, which makes an
    // untouched slot visible.
    for (std::uint32_t i = 0; i < 3; i++) rdram.w(0x8008B494 + 4 * i) = 2 * i + 1;
    for (std::uint32_t b = 0; b < 27; b++) rdram.b(0x8008B3C8 + 27 * course + b) = std::uint8_t(0x10 + b);
    // The fog record is big-endian: after four single bytes, 03 E4 gives 996 and 03 E8 gives 1000.
    // These reach view_set_fog as register arguments, and the four bytes 10, 20, 30 and 40 follow
    // on the stack.
    rdram.put(0x8008B380 + 12 * course, {10, 20, 30, 40, 0, 0, 3, 0xE4, 0, 0, 3, 0xE8});
    rdram.fill(addr::view_settings + 0x110, 15 * 6, 0xAA);
    record({fn::view_set_fog});
    call(func_80017EE0);
    for (std::uint32_t i = 0; i < 3; i++) {
        const std::vector<std::uint8_t> light = rdram.bytes(addr::view_settings + 0x110 + 15 * (2 * i + 1), 15);
        // A light takes 9 bytes from the course table and 15 in the view settings, the last 6
        // cleared. Light 1, for example, puts 0x19 to 0x21 at the start of slot 3, followed by six
        // zeros.
        for (std::uint32_t b = 0; b < 15; b++) EXPECT_EQ(light[b], b < 9 ? 0x10 + 9 * i + b : 0) << i << " " << b;
    }
    EXPECT_EQ(rdram.b(addr::view_settings + 0x110), 0xAAu) << "slot 0 untouched";
    const auto fog = table.calls(fn::view_set_fog);
    ASSERT_EQ(fog.size(), 1u);
    EXPECT_EQ(std::vector<std::uint32_t>(fog[0].a, fog[0].a + 4), (std::vector<std::uint32_t>{addr::view_settings, 0, 996, 1000}));
    EXPECT_EQ(std::vector<std::uint32_t>(fog[0].stack, fog[0].stack + 4), (std::vector<std::uint32_t>{10, 20, 30, 40}));

    // The real panels, with the needle's draw-object calls recorded.
    record_own(fn::hud_create);
    record({0x80020504, 0x800241F0});
    rdram.w(addr::draw_list) = 0x80290000;
    rdram.b(addr::game_type) = 5;
    call(func_80018BA0);
    EXPECT_EQ(rdram.w(addr::hud_p1), 0x8013F8A0u);
    EXPECT_EQ(rdram.w(addr::hud_p2), 0x8013FA3Cu);
    EXPECT_EQ(rdram.w(addr::draw_list), 0x80290000u);
    rdram.b(addr::game_type) = 2;
    call(func_80018BA0);
    // Type 5 created two panels, calls 0 and 1, so index 2 is the single panel of type 2. The
    // calls are not forgotten between the runs, which is why the indices go on counting.
    EXPECT_EQ(table.calls(fn::hud_create)[2].a[0], 0u);
    EXPECT_EQ(rdram.w(addr::hud_p2), 0u);
    // The object at offset 68 of the panel becomes the head of the draw list, and its link at 68 +
    // 168 = 236 takes the old head. Both checks are needed: a new head without the link would lose
    // everything already in the list.
    EXPECT_EQ(rdram.w(0x8013F8A0 + 236), 0x80290000u);
    EXPECT_EQ(rdram.w(addr::draw_list), 0x8013F8A0u + 68);
    rdram.b(addr::game_type) = 12;
    call(func_80018BA0);
    // The count is still 3, so type 12 creates no panel.
    EXPECT_EQ(table.count(fn::hud_create), 3u);
}

// Vehicle set-up: the recipe of each game type as the calls of the one-vehicle routine.
class VehicleRecipes : public ModesTest {
protected:
    // The one-vehicle routine is replaced by a recorder, which reduces a recipe to its list of
    // calls. Player types, variants and positions all differ, so a swapped argument cannot pass
    // unnoticed.
    VehicleRecipes() {
        table.record(0x8001D418);
        rdram.b(addr::class_) = 1;
        rdram.b(addr::p1_type) = 4;
        rdram.b(addr::p2_type) = 6;
        rdram.b(addr::p1_variant) = 2;
        rdram.b(addr::p2_variant) = 3;
        rdram.b(addr::p1_position) = 5;
        rdram.b(addr::course) = 1;
        // The index is the start position less one and -1 marks an empty place. The player's
        // position 5 falls on the empty index 4, so player and computer vehicles do not collide.
        const std::int8_t grid[8] = {3, -1, 7, -1, -1, 2, -1, 9};
        for (std::uint32_t g = 0; g < 8; g++) rdram.b(addr::grid_table + g) = std::uint8_t(grid[g]);
    }
    using Line = std::vector<std::uint32_t>;   // index, type, position, control, entry, variant, computer
    std::vector<Line> lines() const {
        std::vector<Line> out;
        // The first four arguments travel in registers and the other three on the stack, so a line
        // is put together from both.
        for (const auto& c : table.calls(0x8001D418)) out.push_back({c.a[0], c.a[1], c.a[2], c.a[3], c.stack[0], c.stack[1], c.stack[2]});
        return out;
    }
};

// Addresses of the parameter entries for class 1, 48 bytes each. A player entry is picked by
// vehicle type from rows of ten, a computer entry by number from rows of eight.
constexpr std::uint32_t P(std::uint32_t t) { return 0x80097CF0 + 480 * 1 + 48 * t; }
constexpr std::uint32_t C(std::uint32_t n) { return 0x80096510 + 384 * 1 + 48 * n; }

TEST_F(VehicleRecipes, EachGameTypesVehicles) {
    using Line = std::vector<std::uint32_t>;
    const Line p1 = {0, 4, 1, fn::control_p1, P(4), 2, 0};
    std::vector<Line> computers_7;
    // Type 7 runs everything backwards: vehicle 0 has type 1, starts eighth and takes entry 7,
    // while vehicle 7 has type 8, starts first and takes entry 0. The entries come from the row of
    // class 0 although the class is set to 1.
    for (std::uint32_t i = 0; i < 8; i++) computers_7.push_back({i, i + 1, 8 - i, fn::computer_driver, 0x80096510 + 48 * (7 - i), 0, 1});
    // Empty places are skipped but the numbering stays dense: the occupied places 1, 3, 6 and 8
    // become vehicles 1 to 4, each with the computer entry of its own number.
    const std::vector<Line> grid = {{0, 4, 5, fn::control_p1, P(4), 2, 0},       {1, 3, 1, fn::computer_driver, C(1), 0, 1},
                                    {2, 7, 3, fn::computer_driver, C(2), 0, 1}, {3, 2, 6, fn::computer_driver, C(3), 0, 1},
                                    {4, 9, 8, fn::computer_driver, C(4), 0, 1}};
    struct Case {
        std::int8_t type;
        std::uint8_t ghost;
        std::vector<Line> expected;
    };
    const std::vector<Case> cases = {
        {0, 0, {p1}},
        {0, 1, {p1, {1, 6, 1, fn::control_replay, P(6), 3, 0}}},
        {1, 0, grid},
        {3, 0, grid},
        {2, 0, {p1}},
        {4, 0, {p1}},
        {5, 0, {p1, {1, 6, 2, fn::control_p2, P(6), 3, 0}}},
        {6, 0, {{0, 4, 1, fn::control_replay, P(4), 2, 0}}},
        {7, 0, computers_7},
        {8, 0, {{0, 4, 8, fn::control_replay, P(4), 2, 1}}},
        {9, 0, {{0, 4, 1, fn::computer_driver, C(0), 2, 1}}},
        {10, 0, {{0, 4, 1, fn::computer_driver, C(0), 2, 1}}},
        {11, 0, {{0, 4, 8, fn::computer_driver_b, C(0), 2, 1}}},
        {12, 0, {}},
        {-3, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " ghost " << int(c.ghost));
        table.forget_calls();
        // Cleared before every case, so a pointer left by the case before cannot satisfy the
        // check. Even the types without vehicles must set it.
        rdram.w(addr::course_entry) = 0;
        rdram.b(addr::game_type) = std::uint8_t(c.type);
        rdram.b(addr::ghost_selection) = c.ghost;
        call(func_8001C910);
        EXPECT_EQ(lines(), c.expected);
        EXPECT_EQ(rdram.w(addr::course_entry), 0x8008FA30u + 9) << "set for every type";
    }
    // An empty grid leaves only the player's vehicle.
    for (std::uint32_t g = 0; g < 8; g++) rdram.b(addr::grid_table + g) = 0xFF;
    table.forget_calls();
    rdram.b(addr::game_type) = 1;
    call(func_8001C910);
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(VehicleRecipes, TheCourseTablesOfTheRanking) {
    const std::uint32_t expected[6][2] = {{0x80357284, 0x803573C0}, {0x8034EAF8, 0x8034EC8C}, {0x8033F8A4, 0x8033FA20},
                                          {0x8035E6A4, 0x8035E7F0}, {0x8033FB2C, 0x8033FD10}, {0x8035E88C, 0x8035E8CC}};
    for (std::uint32_t c = 0; c < 8; c++) {
        // Course 6 and the byte 0xFF both lie outside the six table rows and must give two zero
        // pointers. They come after course 5, whose pointers are not zero, so the zeros have to be
        // written.
        rdram.b(addr::course) = std::uint8_t(c == 7 ? 0xFF : c);
        call(func_8001CE30);
        EXPECT_EQ(rdram.w(addr::section_table), c < 6 ? expected[c][0] : 0u) << c;
        EXPECT_EQ(rdram.w(addr::node_sections), c < 6 ? expected[c][1] : 0u) << c;
    }
}

TEST_F(VehicleRecipes, OneVehicleIsInitialisedFlaggedAndHungIntoTheDrawList) {
    // Puts the real routine back over the recorder that the fixture installed; the calls it makes
    // are recorded instead.
    table.add(0x8001D418, func_8001D418);
    record({fn::vehicle_init, fn::vehicle_init_draw_objects});
    table.record(fn::draw_list_push, [](std::uint8_t* rd, kravel_context* ctx) {
        kravel::mem_w(rd, std::uint32_t(ctx->r5) + 168) = kravel::mem_w(rd, addr::draw_list);
        kravel::mem_w(rd, addr::draw_list) = std::uint32_t(ctx->r5);
    });
    rdram.w(addr::vehicle_setup_words + 4) = 0x1234;
    rdram.w(addr::draw_list) = 0x80290000;
    const std::uint32_t v = addr::vehicle(1);
    // 0x15 has the computer flag 0x10 and two low bits set. The result 0x25 shows that the routine
    // changes its own flags and leaves the low bits as they were.
    rdram.b(v) = 0x15;
    rdram.b(addr::game_type) = 0;
    call(func_8001D418, Args().w(1).w(6).w(2).w(fn::control_replay).w(P(6)).w(3).w(0));
    const auto init = table.calls(fn::vehicle_init);
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(std::vector<std::uint32_t>(init[0].a, init[0].a + 4), (std::vector<std::uint32_t>{v, fn::control_replay, P(6), 2}));
    EXPECT_EQ(std::vector<std::uint32_t>(init[0].stack, init[0].stack + 4), (std::vector<std::uint32_t>{6, 3, 4, 0x1234}));
    EXPECT_EQ(rdram.b(v), 0x25u) << "the ghost's 0x20 set, the computer flag cleared";
    EXPECT_EQ(table.calls(fn::vehicle_init_draw_objects)[0].a[0], v);
    // The walk starts at the head, so this is the reverse of the push order: object 0 was pushed
    // first and object 36 last. After nine links the walk must arrive at the list that existed
    // before.
    const std::uint32_t order[9] = {36, 26, 16, 12, 10, 6, 15, 5, 0};
    std::uint32_t o = rdram.w(addr::draw_list);
    for (std::uint32_t k : order) {
        EXPECT_EQ(o, v + 1176 + 184 * k);
        o = rdram.w(o + 168);
    }
    EXPECT_EQ(o, 0x80290000u);
    for (const auto& c : table.calls(fn::draw_list_push)) {
        EXPECT_EQ(c.a[0], addr::view_settings);
        EXPECT_EQ(c.a[2], 1u);
    }
    rdram.b(addr::game_type) = 2;
    rdram.b(v) = 0x00;
    call(func_8001D418, Args().w(1).w(6).w(2).w(fn::computer_driver).w(C(1)).w(0).w(3));
    // The argument is 3, and shifting it whole would give 0x30 and set the ghost's flag too.
    // Masking to bit 0 leaves 0x10.
    EXPECT_EQ(rdram.b(v), 0x10u) << "bit 0 of the computer flag only";
}

} // namespace
} // namespace modes_test
