// A race of game type 2 run by the game-mode step on the fixture course: the course segment
// loaded from a synthetic ROM, vehicle 0 created by the race set-up and stepped by the vehicle
// simulation every frame, its position scripted round the ring (node centres 40 apart, 8 units a
// frame) and pad 1 scripted; the test counts the screen fade-out down as the race's screen
// overlay does. The race views' routines and the HUD's are recording fakes.
#include <cmath>
#include <map>

#include "game/game_code.h"
#include "kravel_test/course_fixture.h"
#include "kravel_test/game_doubles.h"
#include "kravel_test/rom_builder.h"
#include "modes_fixture.h"
#include "support/sdk_data.h"

namespace modes_test {
namespace scripted_race {

namespace course = kravel_test::course;

constexpr std::uint32_t geometry_rom = 0x190000;
constexpr std::uint8_t line = 2;   // the line lies between nodes 2 and 3
constexpr std::uint64_t frame_counts = 1562500;
constexpr std::uint16_t start = 0x1000, a_button = 0x8000;
constexpr std::uint32_t mapping = 0x8008F620;

struct Cue {
    std::uint32_t sound, volume;
    std::int32_t d;
};

class ScriptedRace : public ModesTest {
protected:
    ScriptedRace() : rom(0x1234567890ABCDEFull, 0x200000) {
        table.add_all(kravel::game::all_functions());
        for (const kravel::TranslatedFunction& d : kravel_test::doubles::game_doubles_beside(kravel::game::all_functions())) {
            for (std::uint32_t a : {kravel_test::doubles::player_record_update}) {
                if (d.vram == a) table.add(d.vram, d.func);
            }
        }
        record({fn::osScRemoveClient, fn::osScAddClient, fn::game_process_sched_messages, fn::race_views,
                fn::draw_list_setup, fn::hud_objects, fn::cameras_update, fn::vehicle_effects, fn::finish_cameras,
                fn::hud_update, fn::func_80010160, fn::sound_update, fn::stop_music, fn::stop_sound, fn::start_music});
        table.record(fn::music_fade, [](std::uint8_t*, kravel_context* ctx) { kravel::translated::ret(ctx, 0); });
        table.record(fn::dma_read_rom, [this](std::uint8_t* rd, kravel_context* ctx) {
            const std::uint32_t from = std::uint32_t(ctx->r4), to = std::uint32_t(ctx->r5), n = std::uint32_t(ctx->r6);
            for (std::uint32_t i = 0; i < n && from + i < rom.image().size(); i++) kravel::mem_b(rd, to + i) = rom.image()[from + i];
        });
        // The course's face planes, as the course preparation writes them.
        table.record(fn::course_planes, [this](std::uint8_t* rd, kravel_context*) {
            const course::Block& faces = fixture.blocks()[fixture.blocks().size() - 1];
            for (std::size_t i = 0; i < faces.bytes.size(); i++) kravel::mem_b(rd, faces.address + std::uint32_t(i)) = faces.bytes[i];
        });
        table.record(fn::start_sound, [this](std::uint8_t*, kravel_context* ctx) {
            if (std::uint32_t(ctx->r5) == 6) {
                cues.push_back({std::uint32_t(ctx->r4), rdram.h(addr::slot6 + 0x0C),
                                std::int32_t(rdram.w(addr::frame_counter)) - std::int16_t(rdram.h(addr::start_mark))});
            }
        });
        table.fake(fn::osGetTime, [this](std::uint8_t*, kravel_context* ctx) {
            kravel::translated::ret_pair(ctx, clock);
        });

        // Game data as the boot leaves it, the geometry only in the ROM.
        fixture.write(rdram);
        fixture.write(rom);
        sdk_test::place_trig_constants(rdram);
        for (const course::Block& b : fixture.blocks()) {
            if (b.loaded) rdram.fill(b.address, b.bytes.size(), 0);
        }
        const course::Block& geometry = fixture.blocks()[fixture.blocks().size() - 2];
        rdram.w(addr::segment_table + 8 * 3) = geometry_rom;
        rdram.w(addr::segment_table + 8 * 3 + 4) = geometry_rom + std::uint32_t(geometry.bytes.size());
        rdram.put(0x8008B308 + 20 * 3, std::vector<std::uint8_t>(geometry.bytes.begin(), geometry.bytes.begin() + 20));
        rdram.b(0x8008B474 + 3) = line;
        for (std::uint32_t k = 0; k < 5; k++) rdram.w(0x8008B4B0 + 96 * 3 + 4 * k) = 60000000 + 1000000 * k;
        rdram.b(addr::final_lap_sequences + 3) = 12;
        rdram.put(addr::player_params + 48 * 1, rdram.bytes(course::fast_vehicle_params, 48));
        rdram.set_d(addr::frame_time_divisor, 33333.0);
        rdram.b(mapping) = 1;
        rdram.h(mapping + 2) = a_button;
        rdram.h(mapping + 4) = 0x4000;
        rdram.h(mapping + 6) = 0x2000;
        rdram.w(addr::shared_data_loaded) = 0;
        rdram.w(addr::default_segment_loaded) = 1;

        call(func_80015C40);
        rdram.b(addr::game_type) = 2;
        rdram.w(addr::next_game_mode) = 5;
    }

    // The point `s` units along the ring of node centres from node 0's centre.
    static void ring_point(float s, float& x, float& z) {
        constexpr float cx[8] = {20, 60, 100, 100, 100, 60, 20, 20}, cz[8] = {20, 20, 20, 60, 100, 100, 100, 60};
        s = std::fmod(s, 320.0f);
        if (s < 0) s += 320.0f;
        const int k = int(s / 40.0f);
        const float t = (s - 40.0f * float(k)) / 40.0f;
        const int n = (k + 1) % 8;
        x = cx[k] + (cx[n] - cx[k]) * t;
        z = cz[k] + (cz[n] - cz[k]) * t;
    }

    // One frame: pad 1, the game-mode step, the fade-out counted down.
    void frame(std::uint16_t pressed = 0) {
        rdram.h(addr::pads + 2) = a_button;
        rdram.h(addr::pads + 4) = pressed;
        const std::uint32_t v = addr::vehicle(0);
        if (rdram.w(addr::race_state) == 3 && rdram.b(v + addr::veh::race_state) == 1) {
            float x, z;
            ring_point(distance, x, z);
            rdram.set_f(v + 152, x);
            rdram.set_f(v + 160, z);
            distance += step;
        }
        call(game_mode_step);
        clock += frame_counts;
        auto& fade = reinterpret_cast<std::int8_t&>(rdram.b(addr::fade_out));
        if (fade > 0) fade = std::int8_t(fade - 1);
        states[rdram.w(addr::race_state)]++;
    }

    course::CourseFixture fixture{0x80330800, geometry_rom, course::Walls::on};
    kravel_test::RomBuilder rom;
    std::uint64_t clock = 0x0000000300000000ull;
    float distance = 20.0f, step = 8.0f;
    std::vector<Cue> cues;
    std::map<std::uint32_t, int> states;
};

TEST_F(ScriptedRace, CountdownLapsFinishAndResults) {
    // The segment and the shared data load in the first frame; the set-up runs in the second.
    frame();
    EXPECT_EQ(rdram.w(addr::game_mode), 5u);
    EXPECT_EQ(rdram.w(addr::race_state), 1u);
    EXPECT_EQ(rdram.w(addr::shared_data_loaded), 1u);
    EXPECT_EQ(rdram.w(addr::loaded_segment), 3u);
    EXPECT_EQ(rdram.w(0x80330800 + 4), fixture.layout().nodes()) << "the course segment from the ROM";
    EXPECT_EQ(rdram.b(addr::vehicle_count), 1u);
    EXPECT_EQ(rdram.w(addr::random_state), 1u);
    // The countdown: START ignored during the stages.
    while (rdram.w(addr::race_state) != 3 && states[2] < 400) {
        const std::uint32_t c = rdram.w(addr::frame_counter);
        frame(c > 100 && c % 7 == 0 ? start : 0);
        ASSERT_NE(rdram.w(addr::next_race_state), 4u);
    }
    ASSERT_EQ(cues.size(), 3u);
    const std::uint32_t sounds[3] = {34, 33, 35};
    const std::int32_t at[3] = {105, 150, 195};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(cues[std::size_t(k)].sound, sounds[k]);
        EXPECT_EQ(cues[std::size_t(k)].volume, 32767u);
        EXPECT_EQ(cues[std::size_t(k)].d, at[k]);
    }
    EXPECT_EQ(rdram.b(addr::vehicle(0) + addr::veh::race_state), 1u) << "racing from the entry of state 3";
    // Round the ring: one backward crossing made good, then three counted crossings.
    const std::uint32_t l = addr::lap_record(0);
    int frames = 0;
    bool went_back = false;
    while (rdram.b(l) < 1 && frames++ < 200) frame();
    ASSERT_EQ(rdram.b(l), 1u);
    step = -8.0f;
    while (rdram.b(l + addr::lap::backward) == 0 && frames++ < 400) frame();
    went_back = rdram.b(l + addr::lap::backward) == 1;
    step = 8.0f;
    while (rdram.b(l + addr::lap::backward) != 0 && frames++ < 600) frame();
    EXPECT_TRUE(went_back);
    EXPECT_EQ(rdram.b(l), 1u) << "the forward crossing only made the backward one good";
    while (rdram.w(addr::result_p1) != 1 && frames++ < 2000) frame();
    EXPECT_EQ(rdram.b(l), 3u);
    EXPECT_EQ(rdram.w(addr::result_p1), 1u);
    EXPECT_EQ(table.count(fn::start_music), 1u) << "the final-lap sequence once";
    EXPECT_EQ(table.calls(fn::start_music)[0].a[0], 12u);
    // Lap times of whole frames, totals by whole milliseconds.
    const std::uint32_t lap1 = rdram.w(l + 8), lap2 = rdram.w(l + 12);
    EXPECT_GT(lap1, 0u);
    EXPECT_EQ(rdram.w(l + addr::lap::total), lap1 / 1000 * 1000 + lap2 / 1000 * 1000);
    frame();
    EXPECT_EQ(rdram.w(addr::race_state), 5u);
    EXPECT_EQ(rdram.w(addr::race_end_timer), 199u);
    // The finish wait cut by START, then the results and game mode 6.
    for (int f = 0; f < 10; f++) frame();
    frame(start);
    EXPECT_EQ(rdram.w(addr::race_end_timer), 30u);
    const std::size_t fades_before = table.count(fn::music_fade);
    frames = 0;
    while (rdram.w(addr::next_game_mode) == 5 && frames++ < 100) frame();
    EXPECT_EQ(table.count(fn::music_fade) - fades_before + 1, 31u);
    EXPECT_EQ(rdram.w(addr::next_game_mode), 6u);
    EXPECT_EQ(rdram.b(addr::result + 1), 3u);
    EXPECT_EQ(rdram.w(addr::result + 8), lap1);
    EXPECT_EQ(rdram.w(addr::result + 12), lap2);
    EXPECT_EQ(rdram.w(addr::result + 0x3C), rdram.w(l + addr::lap::total));
    frame();
    EXPECT_EQ(rdram.w(addr::game_mode), 6u);
}

} // namespace scripted_race
} // namespace modes_test
