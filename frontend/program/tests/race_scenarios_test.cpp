// The doubles build's game loop and race scenarios in the program: the frame loop, the vehicles
// on the fixture courses, the camera, course objects, races of each game type, computer vehicles
// and the HUD.
#include <gtest/gtest.h>

#include "kravel_test/audio.h"
#include "kravel_test/course_fixture.h"
#include "kravel_test/race_course.h"
#include "kravel_test/hud_data.h"
#include "kravel_test/rom_builder.h"
#include "kravel_test/spectrum.h"
#include "process_harness.h"
#include "camera_reference_program.h"
#include "vehicle_reference_program.h"
#include "objects_reference_program.h"
#include "kravel_test/mips_reference.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "menu_driver.h"
#include "program_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace program_test;

namespace {

// The doubles game's race scenario, on a ROM with the game's sound data: the boot's data, the
// synthetic course's camera constants and course, then what `more` adds.
ProgramRun race_scenario_program(const std::function<void(kravel_test::RomBuilder&)>& more = {}) {
    namespace course = kravel_test::race_course;
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR);
    rom.with_boot_data();
    course::place(rom, course::camera_constants());
    course::place(rom, course::course());
    if (more) more(rom);
    ProgramRun program = doubles_program();
    program.game_rom(rom).set("DOUBLES_RACE", "1");
    return program;
}

// Runs the race scenario `program` until race state 3 reaches `step` (90 s at most), then closes
// its window and expects a clean end; its output in `out`.
testing::AssertionResult race_scenario_runs(ProgramRun& program, int step, std::string& out) {
    Process& run = program.start();
    const bool reached = run.wait_for_text("[TEST] race state=3 step=" + std::to_string(step) + " ", 90s);
    out = run.output();
    if (!reached) return testing::AssertionFailure() << out.substr(0, 4000);
    const testing::AssertionResult closed = closes_cleanly(run, 10s);
    out = run.output();
    return closed;
}

} // namespace

// The program as shipped with the doubles of the untranslated neighbours: the game boots from its
// entry on the Game Start Thread, its threads stand at their priorities, game steps and frame
// builds alternate, each frame's task reaches the renderer from frame contexts 0 and 1 in turn,
// and a window close ends the program with status 0.
TEST_F(ProgramWithWindow, GameBootsAndRunsItsFrameLoop) {
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR);
    rom.fill(0x800C7CD0, 0x100400 - 0xC7CD0, [](std::uint32_t) { return 0xA5; });   // over the BSS
    rom.word(0x800C7CCC, 0xC0DE1234);   // just below it, kept
    rom.with_boot_data();
    ProgramRun program = doubles_program();
    Process& run = program.game_rom(rom).start();
    ASSERT_TRUE(run.wait_for_text("[TEST] threads ", 20s)) << run.output();
    // A second of the loop: 60 retraces, each a game step or a frame build.
    wait_for_count(run, "[TEST] service", 80, 20s);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();

    EXPECT_NE(out.find("[TEST] boot on \"Game Start Thre\" bss=zero below=C0DE1234\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[TEST] threads idle=0 main=10 sched=13 vi=254 vi_waiting=1\n"), std::string::npos) << out;
    // Game steps and frame builds alternate; the built frames' tasks come from contexts 0, 1, 0, ...
    // (a frame is skipped, and sends nothing, while two tasks are outstanding).
    // The close may come in the middle of a step or a build: only what the last service ends
    // is counted.
    const std::size_t last_service = out.rfind("[TEST] service after=");
    ASSERT_NE(last_service, std::string::npos) << out;
    std::vector<char> main_order;
    std::vector<std::uint32_t> tasks;
    std::size_t steps = 0, draws = 0;
    std::istringstream lines(out.substr(0, out.find('\n', last_service)));
    for (std::string line; std::getline(lines, line);) {
        if (line == "[TEST] step") steps++;
        if (line.rfind("[TEST] frame ", 0) == 0) draws++;
        if (line == "[TEST] service after=step") main_order.push_back('s');
        if (line == "[TEST] service after=build") main_order.push_back('b');
        if (line.rfind("[TEST] task data=", 0) == 0) tasks.push_back(std::uint32_t(std::stoul(line.substr(17, 8), nullptr, 16)));
    }
    ASSERT_GE(main_order.size(), 80u) << out.substr(0, 2000);
    for (std::size_t i = 0; i < main_order.size(); i++) EXPECT_EQ(main_order[i], i % 2 == 0 ? 's' : 'b') << i;
    const std::size_t builds = std::size_t(std::count(main_order.begin(), main_order.end(), 'b'));
    EXPECT_EQ(steps, std::size_t(std::count(main_order.begin(), main_order.end(), 's')));
    EXPECT_LE(draws, builds);
    EXPECT_GE(draws, builds / 2) << "most frames are built";
    EXPECT_LE(tasks.size(), draws);
    ASSERT_GE(tasks.size(), draws / 2);
    for (std::size_t i = 0; i < tasks.size(); i++) {
        EXPECT_EQ(tasks[i], (i % 2 == 0 ? 0x8016C518u : 0x801850F8u) + 27576u) << i;
    }
}

// The race scenario of the test build from a fresh data folder, on a ROM with the game's sound
// data, through SDL's disk driver: nothing sounds before the countdown; then the engine (sound 4,
// the selector 1) peaks at its pitch and the kind-1 node's ambience (sound 9) sounds; music 22
// comes in 30 steps into the countdown; in the race music 4 plays beside the engine and the
// ambience and 22 is gone; the frames arrive in order; over 10 s the audio thread builds 22050
// samples a second within 1%, what the device plays; no function is missing.
TEST_F(ProgramWithWindow, RaceScenarioPlaysTheEngineAndTheMusicOnTheAudioDevice) {
    namespace sound = kravel_test::audio::game_sound;
    ProgramRun program = race_scenario_program();
    const fs::path disk = program.dir() / "audio.raw";
    program.set("SDL_AUDIODRIVER", "disk").set("SDL_DISKAUDIOFILE", disk.string());
    program.set("DOUBLES_AUDIO_FRAMES", "882");   // 40 ms buffers
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] race state=3 step=450 ", 60s)) << run.output().substr(0, 4000);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;

    // The frames handed over between the steps 60 and 360 (10 s of game steps at 30 a second).
    struct Step {
        long long ms = -1, written = -1;
        unsigned long long samples = 0, queued = 0, misordered = 0, loud = 0;
    };
    std::map<int, Step> steps;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int state = 0, step = 0;
        Step s;
        if (std::sscanf(line.c_str(),
                        "[TEST] race state=%d step=%d ms=%lld samples=%llu queued=%llu misordered=%llu loud=%llu written=%lld",
                        &state, &step, &s.ms, &s.samples, &s.queued, &s.misordered, &s.loud, &s.written) == 8) {
            steps[step] = s;
        }
    }
    ASSERT_TRUE(steps.count(1) && steps.count(4) && steps.count(60) && steps.count(360) && steps.count(450))
        << out.substr(0, 4000);
    // Silent before the countdown: every frame handed over before the countdown's first update
    // (the race set-up has run) holds only zeros; the sound comes within the next steps.
    EXPECT_GT(steps[1].queued, 0u);
    EXPECT_EQ(steps[1].loud, 0u) << "of " << steps[1].queued << " frames before the countdown";
    EXPECT_GT(steps[4].loud, 0u) << "the countdown's sounds";
    // The music channel takes music 22 in the update of the 30th step of the countdown (the
    // step of state 1 and 29 of state 2) and music 4 in the race's first, and no other song.
    const auto line_at = [&](const std::string& text) { return out.find(text); };
    const auto step_at = [&](int state, int step) {
        return line_at("[TEST] race state=" + std::to_string(state) + " step=" + std::to_string(step) + " ");
    };
    ASSERT_NE(step_at(3, 122), std::string::npos);
    EXPECT_GT(line_at("[TEST] music song=16 "), step_at(2, 29));
    EXPECT_LT(line_at("[TEST] music song=16 "), step_at(2, 30));
    EXPECT_GT(line_at("[TEST] music song=04 "), step_at(3, 121));
    EXPECT_LT(line_at("[TEST] music song=04 "), step_at(3, 122));
    {
        std::istringstream songs(out);
        std::set<std::string> seen;
        for (std::string line; std::getline(songs, line);) {
            if (line.rfind("[TEST] music song=", 0) == 0) seen.insert(line.substr(18, 2));
        }
        EXPECT_EQ(seen, (std::set<std::string>{"00", "16", "04"}));
    }
    // The frames arrive in order: each one handed over follows the one before in the rotation of
    // the three output records. Only a task that the host runs later than the next retrace (an
    // overloaded machine, as an overrunning RSP on the console) repeats one frame and skips the
    // next; a done message that overtook the retrace did that to every other frame.
    EXPECT_GT(steps[450].queued, 600u);
    EXPECT_LE(steps[450].misordered, steps[450].queued / 100) << "of " << steps[450].queued << " frames";
    // Over about 900 audio frames of music and effects the audio heap hands out nothing more.
    const std::string heap_at_1 = line_of(out, "[TEST] race heap=");
    const std::string heap_at_450 = line_of(out.substr(out.find(heap_at_1) + 1), "[TEST] race heap=");
    ASSERT_NE(heap_at_1.find(" step=1"), std::string::npos) << heap_at_1;
    ASSERT_NE(heap_at_450.find(" step=450"), std::string::npos) << heap_at_450;
    EXPECT_EQ(heap_at_1.substr(0, 25), heap_at_450.substr(0, 25));
    // The frames follow the device through the AI length word: the audio thread builds what the
    // device plays. The test build opens the device with 882-frame buffers, which SDL's disk
    // driver plays one per 40 ms sleep: 22050 a second, less the driver's own time per buffer on
    // an idle machine (with 1024 frames it would sleep 46 ms for 46.4 and play 22261). A loaded
    // host wakes the driver late, 0.3 to 1.5 ms a buffer, and then the device itself plays 1 to
    // 4% fewer: the rate's failure message shows what it played. Its file grows by 1024 samples
    // at a time, and a period that finds fewer queued is filled up with silence.
    const double seconds = double(steps[360].ms - steps[60].ms) / 1000.0;
    ASSERT_GT(seconds, 9.9);
    // The samples the game's frames hold against the host clock over those 10 s, as the slope of
    // a least-squares line through the 301 steps: the queue ahead of the device rises and falls
    // by a buffer at every period, which the difference of two points would count (up to 0.4%).
    double mean_ms = 0, mean_samples = 0;
    for (int k = 60; k <= 360; k++) {
        ASSERT_TRUE(steps.count(k)) << k;
        mean_ms += double(steps[k].ms) / 301;
        mean_samples += double(steps[k].samples) / 301;
    }
    double sum_xy = 0, sum_xx = 0;
    for (int k = 60; k <= 360; k++) {
        sum_xy += (double(steps[k].ms) - mean_ms) * (double(steps[k].samples) - mean_samples);
        sum_xx += (double(steps[k].ms) - mean_ms) * (double(steps[k].ms) - mean_ms);
    }
    const double rate = 1000.0 * sum_xy / sum_xx;
    ASSERT_GE(steps[60].written, 0);
    const double device_rate = double(steps[360].written - steps[60].written) / seconds;
    // The game's own rate is pinned when the device kept time (within half of the 1%, as the
    // device's figure holds a buffer's jitter); a device that a loaded host played slow is
    // followed (the check against what it played), and its rate is reported.
    if (std::abs(device_rate - 22050.0) <= 0.005 * 22050.0) {
        EXPECT_NEAR(rate, 22050.0, 0.01 * 22050.0) << seconds << " s, the device played " << device_rate << " a second";
    } else {
        std::cout << "the device played " << device_rate << " a second (a loaded host): the game built " << rate
                  << ", checked against the device\n";
    }
    EXPECT_NEAR(rate, device_rate, 0.02 * device_rate) << seconds << " s";
    EXPECT_NEAR(device_rate, 22050.0, 0.1 * 22050.0) << seconds << " s";

    // What the device played: the left channel of the stereo 16-bit file.
    std::vector<std::uint8_t> bytes = read_bytes(disk);
    std::vector<double> left;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) left.push_back(double(std::int16_t(bytes[i] | bytes[i + 1] << 8)));
    std::size_t onset = 0;
    while (onset < left.size() && left[onset] == 0.0) onset++;
    ASSERT_LT(onset + 6 * 22050, left.size()) << "sound starts, and 6 s of it were written";
    constexpr std::size_t n = 8192;   // bins of 22050 / 8192 Hz: a sound of c cycles a loop is at bin 4c
    const auto spectrum = [&](double from_seconds) {
        const std::size_t at = onset + std::size_t(from_seconds * 22050);
        return kravel_test::spectrum::magnitudes(std::vector<double>(left.begin() + std::ptrdiff_t(at),
                                                                     left.begin() + std::ptrdiff_t(at + n)));
    };
    const auto level = [](const std::vector<double>& m, int cycles) {
        const std::size_t bin = std::size_t(cycles) * (n / sound::loop_samples);
        double top = 0, here = 0;
        for (double v : m) top = std::max(top, v);
        for (std::size_t b = bin - 2; b <= bin + 2; b++) here = std::max(here, m[b]);
        return here / top;
    };
    const int engine = sound::effect_cycles(4), ambience = sound::effect_cycles(int(kravel_test::race_course::ambience_sound)),
              start_music = sound::sequence_cycles(22), course_music = sound::sequence_cycles(4);
    const std::size_t ambience_bin = std::size_t(ambience) * (n / sound::loop_samples);
    const std::vector<double> countdown = spectrum(0.1);
    // The engine peaks at its pitch, within 3 bins (3%), away from the ambience's.
    std::vector<double> without_ambience = countdown;
    for (std::size_t b = ambience_bin - 5; b <= ambience_bin + 5; b++) without_ambience[b] = 0;
    EXPECT_NEAR(double(std::max_element(without_ambience.begin(), without_ambience.end()) - without_ambience.begin()),
                double(engine * (n / sound::loop_samples)), 3.0);
    EXPECT_GT(level(countdown, ambience), 0.1) << "the kind-1 node's ambience in the countdown";
    // A sequence that plays stands above 0.1 of the peak; one that does not leaves only the
    // leakage of the others (up to about 0.01, more when an overloaded host repeats a frame).
    EXPECT_LT(level(countdown, start_music), 0.03) << "music 22 not yet";
    const std::vector<double> music = spectrum(1.8);
    EXPECT_GT(level(music, engine), 0.1);
    EXPECT_GT(level(music, start_music), 0.1) << "music 22, 30 steps into the countdown";
    const std::vector<double> race = spectrum(5.5);
    EXPECT_GT(level(race, engine), 0.1);
    EXPECT_GT(level(race, ambience), 0.1) << "the ambience goes on in the race";
    EXPECT_GT(level(race, course_music), 0.1) << "music 4 on course 3";
    EXPECT_LT(level(race, start_music), 0.03) << "music 22 gone";
}

// The vehicle set-up in the program's test build, from a fresh data folder: the lookup finds
// every vehicle routine after boot, and the stand-in for the race start (the fixture course loaded
// from the ROM, vehicle 0 started through the start routine's double) reports vehicle 0's start
// state.
TEST_F(ProgramWithWindow, VehicleStartsOnTheFixtureCourseLoadedFromTheRom) {
    namespace course = kravel_test::course;
    ProgramRun program = doubles_program();
    const course::CourseFixture fixture(0x80700000);
    program.game_rom(fixture_course_rom(fixture, false)).set("DOUBLES_VEHICLE", "1");
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] threads ", 30s)) << run.output().substr(0, 4000);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;
    EXPECT_EQ(line_of(out, "[TEST] vehicle lookup "), "[TEST] vehicle lookup found=22 missing=");

    std::map<std::string, std::string> field;
    std::istringstream words(line_of(out, "[TEST] vehicle flags="));
    for (std::string w; words >> w;) {
        const std::size_t eq = w.find('=');
        if (eq != std::string::npos) field[w.substr(0, eq)] = w.substr(eq + 1);
    }
    const auto hex = [](std::uint32_t v) {
        char text[12];
        std::snprintf(text, sizeof text, "%08X", v);
        return std::string(text);
    };
    const auto float_hex = [&](float f) { return hex(kravel_test::bits(f)); };
    EXPECT_EQ(field["flags"], "90") << "placement pending, the computer flag";
    EXPECT_EQ(field["flags2"], "80") << "parts pending";
    EXPECT_EQ(field["status"], "C0200FFF") << "0xC0, with bit 5 of +53, bits 3..0 of +54 and +55 kept";
    EXPECT_EQ(field["node"], "0000");
    EXPECT_EQ(field["nodes"], hex(fixture.layout().nodes()));
    EXPECT_EQ(field["current"], hex(fixture.layout().nodes()));
    EXPECT_EQ(field["plane"], "00000000,3F800000,00000000,00000000");
    EXPECT_EQ(field["up"], "00000000,3F800000,00000000");
    EXPECT_EQ(field["height"], "3F800000");
    std::string position;
    for (int i = 0; i < 3; i++) {
        position += (i ? "," : "") + float_hex(float(double(course::start_slot_0[i]) * course::start_scale));
    }
    EXPECT_EQ(field["position"], position);
    std::string light;
    for (std::uint8_t b : course::course_light) light += hex(b).substr(6);
    EXPECT_EQ(field["light"], light + "000000000000") << "light 2 off";
    std::string models;
    // Objects 5, 6 and 7 hold the effects' ground object and first two flames.
    for (int k = 0; k < 8; k++) models += (k ? "," : "") + hex(k < 5 ? course::model_word_base : k == 5 ? 0x80096300u : 0x80096360u);
    EXPECT_EQ(field["models"], models);
    EXPECT_EQ(field["slot"], "00000003");
    EXPECT_EQ(field["child"], hex(0x8013FFB0 + 1176 + 184));
    EXPECT_EQ(field["sibling"], "00000000");
    EXPECT_EQ(field["next"], hex(0x8013FFB0 + 1176 + 2 * 184));
    // Both matrices a half turn about y, their rows normalised.
    for (const char* name : {"body", "display"}) {
        std::vector<float> m;
        std::istringstream list(field[name]);
        for (std::string w; std::getline(list, w, ',');) m.push_back(kravel_test::float_from(std::uint32_t(std::stoul(w, nullptr, 16))));
        ASSERT_EQ(m.size(), 25u) << name;
        const float half_turn[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
        for (int i = 0; i < 16; i++) EXPECT_NEAR(m[std::size_t(i)], half_turn[i], 1e-5f) << name << " " << i;
        for (int r = 0; r < 3; r++) {
            const float* row = &m[16 + 3 * std::size_t(r)];
            EXPECT_NEAR((row[0] * row[0] + row[1] * row[1]) + row[2] * row[2], 1.0f, 1e-6f) << name << " row " << r;
        }
    }
}

// The race scenario of the test build from a fresh data folder, on a ROM with the synthetic
// course: for 400 race frames every task the renderer receives carries rig 0's camera matrix,
// word for word guMtxF2L of the MIPS reference's camera run on the same script (the intro
// descent to frame 110, then the chase behind the vehicle); view 0's node index follows the
// eye from node to node, and the group-C models appended are those of the cell of that node;
// every behaviour the scenario installs is found.
TEST_F(ProgramWithWindow, RaceScenarioSeesTheRaceThroughRigZerosCamera) {
    namespace course = kravel_test::race_course;
    ProgramRun program = race_scenario_program();
    std::string out;
    ASSERT_TRUE(race_scenario_runs(program, 410, out));
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
    EXPECT_EQ(out.find("[TEST] race view missing"), std::string::npos) << out.substr(0, 4000);

    // The reference: rig 0 set up as the scenario does, then each frame the vehicle's place, the
    // behaviour, the camera's matrix and the rig's eye z.
    constexpr std::uint32_t rig_0 = 0x801504B0, vehicle_0 = 0x8013FFB0, frames = 401;
    const auto f = [](float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        return u;
    };
    std::vector<kravel_test::Words> requests = {course::trig_request(), course::matrix_request()};
    for (const course::Word& w : course::camera_constants()) requests.push_back({200, w.address, w.value});
    requests.push_back({207, rig_0, 0x20});
    for (auto [a, v] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {rig_0 + 4, vehicle_0}, {rig_0, 0x80007BB0}, {rig_0 + 0x14, 0x00010000}, {vehicle_0 + 0x160, f(1.0f)},
             {vehicle_0 + 0x1CC, f(1.0f)}, {vehicle_0 + 0x1FC, f(2.5f)}}) {
        requests.push_back({200, a, v});
    }
    std::vector<std::size_t> camera_at(frames), eye_at(frames);
    for (std::uint32_t frame = 0; frame < frames; frame++) {
        requests.push_back({200, 0x8013FC88, frame});
        requests.push_back({200, vehicle_0 + 0xA0, f(course::vehicle_z(frame))});
        requests.push_back({208, rig_0});
        camera_at[frame] = requests.size();
        requests.push_back({205, rig_0 + 0xAC});
        eye_at[frame] = requests.size();
        requests.push_back({201, rig_0 + 0x90, rig_0});
    }
    const std::vector<kravel_test::Words> answers = kravel_test::MipsReference(CAMERA_REFERENCE_PROGRAM).run(requests);
    EXPECT_EQ(answers[eye_at[109]][1], 0x80007BB0u) << "the descent until frame 109";
    EXPECT_EQ(answers[eye_at[110]][1], 0x800084ACu) << "the chase from frame 110";

    std::set<std::uint32_t> seen;
    std::vector<std::uint32_t> cells;
    std::uint32_t last_node = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        unsigned frame = 0, node = 0;
        char camera[160] = {}, models[400] = {};
        if (std::sscanf(line.c_str(), "[TEST] race view frame=%u node=%u camera=%159s models=%399s", &frame, &node,
                        camera, models) < 3 || frame >= frames) {
            continue;
        }
        SCOPED_TRACE(line);
        seen.insert(frame);
        std::string expected;
        char word[16];
        for (std::size_t i = 0; i < 16; i++) {
            std::snprintf(word, sizeof word, i ? ",%08X" : "%08X", answers[camera_at[frame]][i]);
            expected += word;
        }
        EXPECT_EQ(std::string(camera), expected);
        // The node holds the eye (rig units) between its two planes; one node a frame.
        float eye_z;
        std::memcpy(&eye_z, &answers[eye_at[frame]][0], 4);
        EXPECT_LE(float(course::node_length * node), eye_z);
        EXPECT_GE(float(course::node_length * (node + 1)), eye_z);
        EXPECT_LE(node, last_node + 1);
        EXPECT_GE(node, last_node);
        last_node = node;
        char model[16];
        std::snprintf(model, sizeof model, "%08X", course::cell_model(course::cell_of_node(node)));
        EXPECT_EQ(std::string(models), model);
        if (cells.empty() || cells.back() != course::cell_of_node(node)) cells.push_back(course::cell_of_node(node));
    }
    EXPECT_GE(seen.size(), 200u) << "most of the 401 frames are drawn";
    EXPECT_TRUE(seen.count(0) + seen.count(1) > 0 && *seen.rbegin() >= 399);
    EXPECT_EQ(cells, (std::vector<std::uint32_t>{0, 1, 2, 3})) << "the models change with each cell";
}

namespace course_one_view {

namespace course = kravel_test::race_course;

struct Placement {
    float t[3], r[3], s[3];
    bool scaled = false;
    bool colour = false;
    std::uint32_t rgba = 0;
    bool pendulum = false;
    float angle = 0, dz = 0;
    bool matrix = true;
};

std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return (r & 0xFF) << 24 | (g & 0xFF) << 16 | (b & 0xFF) << 8 | (a & 0xFF);
}
std::uint32_t brightness(float s) {
    std::int32_t c = std::int32_t(s * 255.0f);
    return std::uint32_t(c < 0 ? -1 : c) & 0xFF;
}

// What a course-one callback gives its object on race frame t, from the steps of its kind.
Placement placement(const course::CourseObject& o, std::uint32_t t) {
    const double rad = course::deg_to_rad, turn = 6.283185307179586;
    Placement p;
    for (int i = 0; i < 3; i++) p.t[i] = o.position[i], p.r[i] = o.rotation[i];
    const auto colour = [&](std::uint32_t v) { p.colour = true, p.rgba = v; };
    switch (o.callback) {
    case 0x80009D70: p.matrix = false; break;
    case 0x8000A164: {
        const std::uint32_t k = (std::uint32_t(o.param) + (t >> 2)) & 31, w = (32 * k) & 255, j = k & 7;
        const std::uint32_t v = j < 4 ? 64 * j : 448 - 64 * j;
        colour(k < 8 ? rgba(w, 0, 0, 255) : k < 16 ? rgba(255 - w, w, 0, 255) : k < 24 ? rgba(0, 255 - w, w, 255)
               : j < 4 ? rgba(v, v, 255, 255) : rgba(v, v, v, 255));
        break;
    }
    case 0x8000A808: {
        const float c = course::sdk_cosf(float(double(std::int32_t(t) % 120) * (turn / 120.0)));
        p.r[0] = float((double(float(double(1.0f - c) * -8.0)) + 5.0) + double(o.rotation[0]));
        break;
    }
    case 0x8000A8F4: {
        const std::int32_t c = o.param == 0 ? 360 : o.param;
        const float f = float(t % std::uint32_t(c < 0 ? -c : c)) / float(c);
        p.r[1] = float(double(f) * 360.0);
        colour(0xFFFFFFFF);
        break;
    }
    case 0x8000AC24: {
        const float c = course::sdk_cosf(float(double(std::int32_t(4 * t)) * (rad * 0.5)));
        const float d = c * 200.0f, s = course::sdk_sinf(0.5f);
        p.t[0] = p.t[0] - d;
        p.t[2] = p.t[2] - d * s;
        const std::uint32_t m = t % 33;
        colour(rgba(255, 200, 200, m < 16 ? 16 * m : m == 16 ? 255 : 255 - (16 * m - 272)));
        break;
    }
    case 0x8000B294: {
        const float c = course::sdk_cosf(float(double(std::int32_t(t)) * (turn / 160.0)));
        const float f = float(double(1.0f - c) * -50.0);
        p.t[0] = p.t[0] + f;
        p.t[2] = p.t[2] + f;
        colour(rgba(0, 0, 0, 120));
        break;
    }
    case 0x8000C4EC:
        p.r[1] = float(359 - 2 * std::int32_t(t % 180));
        colour(0xFFFFFFFF);
        break;
    case 0x80009F88: colour(rgba(255, 255, 255, 136)); break;
    case 0x8000BCB0: {
        const std::uint32_t n = t & 15, i = (t & 127) >> 4;
        for (std::uint32_t j = 0; j < 6; j++) {
            const float a = course::course_one_keyframe(i, j), b = course::course_one_keyframe(i + 1, j);
            const float v = n == 0 ? a : float(double(b - a) * 0.0625) * float(n) + a;
            (j < 3 ? p.t[j] : p.r[j - 3]) = v;
        }
        p.scaled = true;
        p.s[0] = p.s[1] = p.s[2] = 0.75f;
        colour(rgba(0, 0, 0, 120));
        break;
    }
    case 0x8000C1EC: {
        p.pendulum = true;
        p.angle = float((double(float(t % 400)) * 360.0) / 400.0);
        const float x = 65535.0f * float(double(float(t % 300)) / 300.0);
        const std::uint32_t index = (std::uint32_t(std::int32_t(x)) & 0xFFFF) >> 4;
        const std::uint32_t at = (index & 0x400) ? 0x3FF - (index & 0x3FF) : (index & 0x3FF);
        std::int32_t s = std::int16_t(std::lround(32767.0 * std::sin(double(at) * 3.141592653589793 / 2048.0)));
        if (index & 0x800) s = -s;
        p.dz = float((20.0 * double(s)) / 32767.0);
        break;
    }
    case 0x8000C4AC: {
        const double d0 = 0.0490873852123405;
        p.r[1] = float(double(t & 127) * d0 * 2.0);
        const std::uint32_t b = brightness(course::sdk_sinf(float(double((t & 127) >> 2) * d0 * 8.0 * 0.5)));
        const std::uint32_t ph = ((t & 127) >> 5) & 3;
        colour(ph == 0 ? rgba(b, 0, 0, 255) : ph == 1 ? rgba(0, b, 0, 255) : ph == 2 ? rgba(0, 0, b, 255) : rgba(b, b, b, 255));
        break;
    }
    case 0x8000C9BC: {
        const std::uint32_t m = t % 360;
        p.r[1] = float(m);
        const std::uint32_t b = brightness(course::sdk_sinf(float(double(std::int32_t(4 * (m & 0x5A))) * rad)));
        colour(rgba(b, b, 255, 255));
        break;
    }
    default: break;
    }
    return p;
}

// The object's matrix: scale, the angles in the builders' z-x-y order, then the translation;
// the pendulum's rotation about z by its angle, then its translation.
std::array<float, 16> matrix(const Placement& p) {
    std::array<float, 16> m{};
    if (p.pendulum) {
        const float a = float(course::deg_to_rad) * p.angle;
        const float s = course::sdk_sinf(a), c = course::sdk_cosf(a);
        m = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, p.t[0], p.t[1], p.t[2] + p.dz, 1};
        return m;
    }
    const float k = course::builder_angle_scale;
    const float sx = course::sdk_sinf(p.r[0] * k), cx = course::sdk_cosf(p.r[0] * k);
    const float sy = course::sdk_sinf(p.r[1] * k), cy = course::sdk_cosf(p.r[1] * k);
    const float sz = course::sdk_sinf(p.r[2] * k), cz = course::sdk_cosf(p.r[2] * k);
    const float b[9] = {cy * cz + sy * (sx * sz), cx * sz, (sx * sz) * cy - cz * sy,
                        (cz * sx) * sy - sz * cy, cz * cx, cy * (cz * sx) + sz * sy,
                        sy * cx, -sx, cx * cy};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) m[4 * r + c] = p.scaled ? p.s[r] * b[3 * r + c] : b[3 * r + c];
    }
    m[12] = p.t[0], m[13] = p.t[1], m[14] = p.t[2], m[15] = 1.0f;
    return m;
}

// Element i of a matrix in guMtxF2L's words, as s15.16.
std::int32_t fixed(const std::vector<std::uint32_t>& w, int i) {
    const std::uint32_t whole = (w[i / 2] >> (i % 2 ? 0 : 16)) & 0xFFFF, frac = (w[8 + i / 2] >> (i % 2 ? 0 : 16)) & 0xFFFF;
    return std::int32_t(whole << 16 | frac);
}

std::vector<std::uint32_t> hex_words(const std::string& text) {
    std::vector<std::uint32_t> w;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) w.push_back(std::uint32_t(std::stoul(item, nullptr, 16)));
    return w;
}

} // namespace course_one_view

// The race scenario on course one, from a fresh data folder with the synthetic ROM: for 300 race
// frames every task carries, for each placed group-C object with a matrix callback (one of each
// kind in every cell), a G_MTX whose s15.16 words are within one unit of that callback's matrix
// for the frame, and then the colour it gives; the light sets the course-one animation writes
// each frame and the plane table the set-up builds equal the MIPS reference's; nothing is
// missing from the lookup.
TEST_F(ProgramWithWindow, RaceScenarioOnCourseOneAnimatesTheCourseObjectsAndTheLights) {
    namespace course = kravel_test::race_course;
    using namespace course_one_view;
    ProgramRun program = race_scenario_program([](kravel_test::RomBuilder& rom) { course::place(rom, course::course_one()); });
    program.set("DOUBLES_RACE_COURSE_ONE", "1");
    std::string out;
    ASSERT_TRUE(race_scenario_runs(program, 305, out));
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);

    // Model words name the cell and the callback entry.
    const std::vector<course::CourseObject>& objects = course::course_one_objects();
    std::map<std::uint32_t, std::size_t> entry_of;
    for (std::uint32_t c = 0; c < course::node_count / 2; c++) {
        for (std::size_t k = 0; k < objects.size(); k++) entry_of[course::course_object_model(c, std::uint32_t(k))] = k;
    }
    std::set<std::uint32_t> seen;
    std::set<std::size_t> kinds;
    std::map<std::uint32_t, std::vector<std::uint32_t>> lights;
    std::vector<std::uint32_t> planes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        unsigned frame = 0;
        char sets[400] = {};
        char words[400] = {};
        if (std::sscanf(line.c_str(), "[TEST] race lights frame=%u sets=%399s", &frame, sets) == 2) {
            if (frame < 300) lights[frame] = hex_words(sets);
            continue;
        }
        if (std::sscanf(line.c_str(), "[TEST] race planes %399s", words) == 1) {
            planes = hex_words(words);
            continue;
        }
        if (std::sscanf(line.c_str(), "[TEST] race objects frame=%u", &frame) != 1 || frame >= 300) continue;
        SCOPED_TRACE(line);
        seen.insert(frame);
        std::istringstream items(line.substr(line.find("frame=")));
        std::string item;
        items >> item;
        std::size_t matrices = 0;
        while (items >> item) {
            const std::uint32_t model = std::uint32_t(std::stoul(item.substr(0, 8), nullptr, 16));
            const auto found = entry_of.find(model);
            if (found == entry_of.end()) continue;
            const Placement p = placement(objects[found->second], frame);
            const std::size_t slash = item.find('/');
            const std::vector<std::uint32_t> m = hex_words(item.substr(9, slash == std::string::npos ? std::string::npos : slash - 9));
            ASSERT_EQ(m.size(), 16u);
            if (p.matrix) {
                const std::array<float, 16> want = matrix(p);
                for (int i = 0; i < 16; i++) {
                    const double expected = double(want[i]) * 65536.0;
                    EXPECT_LE(std::fabs(double(fixed(m, i)) - expected), 1.0)
                        << std::hex << objects[found->second].callback << std::dec << " element " << i << " frame " << frame;
                }
                matrices++;
                kinds.insert(found->second);
            }
            if (p.colour) {
                ASSERT_NE(slash, std::string::npos) << std::hex << objects[found->second].callback;
                EXPECT_EQ(std::uint32_t(std::stoul(item.substr(slash + 1), nullptr, 16)), p.rgba)
                    << std::hex << objects[found->second].callback << std::dec << " frame " << frame;
            } else {
                EXPECT_EQ(slash, std::string::npos) << std::hex << objects[found->second].callback;
            }
        }
        EXPECT_EQ(matrices, objects.size() - 1) << "every callback entry of the cell but the position-only one";
    }
    EXPECT_GE(seen.size(), 150u) << "most of the 300 frames are drawn";
    EXPECT_EQ(kinds.size(), objects.size() - 1);

    // The light sets and the plane table against the reference.
    std::vector<kravel_test::Words> requests = {course::trig_request(), course::matrix_request()};
    for (const auto* words : {&course::camera_constants(), &course::course(), &course::course_one()}) {
        for (const course::Word& w : *words) requests.push_back({200, w.address, w.value});
    }
    requests.push_back({200, 0x8013FF98, 0x00000001});
    std::map<std::uint32_t, std::size_t> lights_at;
    for (const auto& [frame, bytes] : lights) {
        requests.push_back({200, 0x8013FC88, frame});
        lights_at[frame] = requests.size();
        requests.push_back({211});
    }
    const std::size_t planes_at = requests.size();
    kravel_test::Words plane_request = {214, kravel_test::hi(kravel_test::bits(0.1)), kravel_test::lo(kravel_test::bits(0.1)),
                                        course::course_one_triangle_count};
    std::vector<std::int16_t> halves(9 * course::course_one_triangle_count, 0);
    for (const course::Word& w : course::course_one()) {
        for (std::uint32_t h = 0; h < 2; h++) {
            const std::uint32_t a = w.address + 2 * h;
            if (a >= course::course_one_triangles && a < course::course_one_triangles + 18 * course::course_one_triangle_count) {
                halves[(a - course::course_one_triangles) / 2] = std::int16_t(h == 0 ? w.value >> 16 : w.value & 0xFFFF);
            }
        }
    }
    for (std::int16_t h : halves) plane_request.push_back(std::uint32_t(std::int32_t(h)));
    for (std::uint32_t i = 0; i < 4 * course::course_one_triangle_count; i++) plane_request.push_back(0);
    requests.push_back(plane_request);
    const std::vector<kravel_test::Words> answers = kravel_test::MipsReference(OBJECTS_REFERENCE_PROGRAM).run(requests);
    EXPECT_GE(lights.size(), 290u) << "a report of every step";
    for (const auto& [frame, bytes] : lights) {
        const kravel_test::Words& a = answers[lights_at[frame]];
        EXPECT_EQ(bytes, kravel_test::Words(a.begin(), a.begin() + 45)) << "frame " << frame;
    }
    EXPECT_EQ(planes, answers[planes_at]);
    ASSERT_EQ(planes.size(), 24u);
    EXPECT_EQ(kravel_test::Words(planes.begin() + 8, planes.begin() + 12), (kravel_test::Words{0, 0, 0, 0}))
        << "the degenerate triangle's record keeps the BSS's zeros";
}

// A vehicle driven by the pad in the program's test build, from a fresh data folder: the ROM's
// mapping record of player 1 names A as button 1, a virtual controller holds A, and the stand-in
// for the vehicle update runs vehicle 0's player-1 handler, the factor step and the force step
// once per game step. Once A reaches player 1's record, the control word holds button 1, the
// throttle is on and the speed rises by the step (0.5) to the top speed of a grounded vehicle on
// a plain node (12.0 x 0.75) and stays there.
TEST_F(ProgramWithWindow, VehicleSpeedRisesToTheTopSpeedWhileThePadHoldsA) {
    namespace course = kravel_test::course;
    ProgramRun program = doubles_program();
    const course::CourseFixture fixture(0x80700000);
    program.game_rom(fixture_course_rom(fixture, true)).set("DOUBLES_VEHICLE", "1").set("DOUBLES_PAD", "1");
    Process& run = program.start();
    const std::string top = "speed=" + [] {
        char text[12];
        std::snprintf(text, sizeof text, "%08X", kravel_test::bits(9.0f));
        return std::string(text);
    }();
    // Until a few steps after the top speed.
    ASSERT_GE(wait_for_count(run, top, 5, 30s), 5u) << run.output().substr(0, 6000);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;

    struct Step {
        unsigned control, throttle;
        float speed;
    };
    std::vector<Step> steps;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[TEST] vehicle drive ", 0) != 0) continue;
        unsigned control = 0, throttle = 0, speed = 0;
        int step = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "[TEST] vehicle drive step=%d control=%x throttle=%u speed=%x", &step, &control,
                              &throttle, &speed), 4) << line;
        EXPECT_EQ(step, int(steps.size()) + 1) << "one drive per game step";
        steps.push_back({control, throttle, kravel_test::float_from(speed)});
    }
    ASSERT_GE(steps.size(), 10u);
    const auto held = std::find_if(steps.begin(), steps.end(), [](const Step& s) { return (s.control & 0x8000) != 0; });
    ASSERT_NE(held, steps.end());
    for (auto s = steps.begin(); s != held; ++s) {
        EXPECT_EQ(s->throttle, 0u);
        EXPECT_EQ(s->speed, 0.0f);
    }
    float expected = 0.0f;
    for (auto s = held; s != steps.end(); ++s) {
        EXPECT_EQ(s->control & 0xE000, 0x8000u) << "button 1 only";
        EXPECT_EQ(s->throttle, 1u);
        expected = std::min(expected + 0.5f, 9.0f);
        EXPECT_EQ(s->speed, expected) << "step " << (s - steps.begin()) + 1;
    }
    EXPECT_EQ(steps.back().speed, 9.0f);
}

// The vehicle update in the program's test build, from a fresh data folder: the ROM holds the
// walled fixture course and player 1's mapping (A as button 1), a virtual controller holds A, and
// the stand-in for the per-frame vehicle update calls vehicle_update once per game step for
// vehicle 0 (player-1 handler, the light set cleared at the start). Vehicle 0 leaves its start,
// its node index advances round the ring one link at a time (bit 6 of +1 in exactly the steps it
// changes) and back to node 0, its position stays finite, the word handed back is its status
// word, and its light slot (0x8019DF00 + 15 x 3) fades to the course light in every section of
// course 3, light 2 off.
TEST_F(ProgramWithWindow, VehicleUpdateDrivesRoundTheFixtureCourseWhileThePadHoldsA) {
    namespace course = kravel_test::course;
    ProgramRun program = doubles_program();
    const course::CourseFixture fixture(0x80700000, 0x180000, course::Walls::on);
    program.game_rom(fixture_course_rom(fixture, true)).set("DOUBLES_VEHICLE", "2").set("DOUBLES_PAD", "1");
    Process& run = program.start();

    struct Step {
        int step;
        unsigned node, changed, status, word;
        std::uint32_t position[3];
        std::string slot;
    };
    const auto parse = [](const std::string& out) {
        std::vector<Step> steps;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("[TEST] vehicle update ", 0) != 0) continue;
            Step s{};
            char slot[40] = {};
            if (std::sscanf(line.c_str(), "[TEST] vehicle update step=%d node=%u changed=%u position=%x,%x,%x status=%x word=%x slot=%39s",
                            &s.step, &s.node, &s.changed, &s.position[0], &s.position[1], &s.position[2], &s.status, &s.word,
                            slot) == 9) {
                s.slot = slot;
                steps.push_back(s);
            }
        }
        return steps;
    };
    // Until the node index has come back to 0 after node 7.
    const auto lapped = [&] {
        bool seen_7 = false;
        for (const Step& s : parse(run.output())) {
            seen_7 = seen_7 || s.node == 7;
            if (seen_7 && s.node == 0) return true;
        }
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!lapped() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    const std::string early = run.output();
    ASSERT_TRUE(lapped()) << early.substr(0, 3000) << "\n...\n" << early.substr(early.size() > 3000 ? early.size() - 3000 : 0);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;

    const std::vector<Step> steps = parse(out);
    ASSERT_GE(steps.size(), 8u);
    std::vector<unsigned> visited = {0};
    unsigned previous = 0;
    // The course light of the fixture, faded to from 0 by thirds, light 2 left at 0.
    int light[15] = {};
    const auto fade = [](int current, int target) {
        const int d = target - current;
        if (d == 0) return current;
        if (d > 0 && d <= 3) return current + 1;
        if (d < 0 && d >= -3) return current - 1;
        return current + d / 3;
    };
    for (std::size_t i = 0; i < steps.size(); i++) {
        const Step& s = steps[i];
        SCOPED_TRACE(s.step);
        EXPECT_EQ(s.step, steps.front().step + int(i)) << "one update per game step";
        EXPECT_EQ(s.changed, s.node != previous ? 1u : 0u);
        if (s.node != previous) {
            EXPECT_EQ(s.node, (previous + 1) % 8);
            visited.push_back(s.node);
        }
        previous = s.node;
        for (std::uint32_t p : s.position) EXPECT_TRUE(std::isfinite(kravel_test::float_from(p)));
        EXPECT_EQ(s.word, s.status);
        EXPECT_EQ(s.status & 0x00200FFFu, 0x00200FFFu) << "bits 21 and 11..0 as the caller left them";
        for (int k = 0; k < 6; k++) light[k] = fade(light[k], course::course_light[k]);
        for (int k = 6; k < 9; k++) {
            light[k] = fade(std::int8_t(light[k]), std::int8_t(course::course_light[k]));
        }
        std::string expected;
        for (int k = 0; k < 15; k++) {
            char text[4];
            std::snprintf(text, sizeof text, "%02X", unsigned(light[k]) & 0xFF);
            expected += text;
        }
        EXPECT_EQ(s.slot, expected);
    }
    EXPECT_EQ(visited, (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
    const float x0 = kravel_test::float_from(steps.front().position[0]);
    EXPECT_GT(kravel_test::float_from(steps[std::min<std::size_t>(30, steps.size() - 1)].position[0]), x0 + 1.0f)
        << "left its start";
}

// The race option's per-frame reports (DOUBLES_RACE_TYPE), in order.
struct RaceFrame {
    int state = 0, next = 0, end = 0, fade_in = 0, fade_out = 0, requested = 0;
    unsigned counter = 0, flags = 0, lap = 0, backward = 0, clock = 0, result = 0, node = 0;
    std::string cue;
};
std::vector<RaceFrame> race_frames(const std::string& out) {
    std::vector<RaceFrame> frames;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        RaceFrame f;
        char cue[24] = {};
        unsigned position[3];
        if (std::sscanf(line.c_str(),
                        "[TEST] race frame state=%d next=%d counter=%u flags=%x lap=%u backward=%u clock=%u result=%u end=%d "
                        "fade=%d,%d requested=%d node=%u position=%x,%x,%x cue=%23s",
                        &f.state, &f.next, &f.counter, &f.flags, &f.lap, &f.backward, &f.clock, &f.result, &f.end, &f.fade_in,
                        &f.fade_out, &f.requested, &f.node, &position[0], &position[1], &position[2], cue) == 17) {
            f.cue = cue;
            frames.push_back(f);
        }
    }
    return frames;
}

// The race option's report of each graphics task of game mode 5.
struct RaceTask {
    unsigned counter = 0;
    std::string scissors;
    std::vector<unsigned> fades;
    int rects = 0;
};
std::vector<RaceTask> race_tasks(const std::string& out) {
    std::vector<RaceTask> tasks;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        RaceTask t;
        char scissors[200] = {}, fades[200] = {};
        if (std::sscanf(line.c_str(), "[TEST] race task counter=%u scissors=%199s fades=%199s rects=%d", &t.counter, scissors,
                        fades, &t.rects) != 4) {
            continue;
        }
        t.scissors = scissors;
        std::istringstream list(fades);
        for (std::string a; std::getline(list, a, ',');) {
            if (a != "-") t.fades.push_back(unsigned(std::stoul(a)));
        }
        tasks.push_back(t);
    }
    return tasks;
}

// The vehicle effects in the race's reports: the lookup finds every effect function; each
// vehicle's groups but the puffs (which fly on) are hidden while its record's bit 26 hides them
// outside game type 5, and then, with no puffs about, nothing draws from the seed; no task calls
// the lists of a group that stays hidden all race, nor a group's lists before it first shows.
struct EffectsSeen {
    std::map<int, unsigned> first_shown;              // group -> the first race frame showing it
    std::map<std::uint32_t, unsigned> first_called;   // list -> the first task's frame calling it
};
EffectsSeen expect_race_effects(const std::string& out, bool exact_calls = false) {
    EXPECT_EQ(line_of(out, "[TEST] race effects lookup "), "[TEST] race effects lookup found=51 missing=");
    struct Report {
        unsigned counter, vehicle, status, word, seed;
        int shown[8];
    };
    std::vector<Report> reports;
    struct Task {
        unsigned counter;
        std::map<std::uint32_t, int> calls;
    };
    std::vector<Task> tasks;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        Report r{};
        if (std::sscanf(line.c_str(), "[TEST] race effects counter=%u vehicle=%u status=%x word=%x seed=%x shown=%d,%d,%d,%d,%d,%d,%d,%d",
                        &r.counter, &r.vehicle, &r.status, &r.word, &r.seed, &r.shown[0], &r.shown[1], &r.shown[2], &r.shown[3],
                        &r.shown[4], &r.shown[5], &r.shown[6], &r.shown[7]) == 13) {
            reports.push_back(r);
            continue;
        }
        Task t{};
        char calls[512] = {};
        const int n = std::sscanf(line.c_str(), "[TEST] race effect calls counter=%u calls=%511s", &t.counter, calls);
        if (n < 1) continue;
        std::istringstream items(calls);
        for (std::string item; std::getline(items, item, ',');) {
            const std::size_t colon = item.find(':');
            if (colon != std::string::npos) t.calls[std::uint32_t(std::stoul(item.substr(0, colon), nullptr, 16))] = std::stoi(item.substr(colon + 1));
        }
        tasks.push_back(t);
    }
    if (reports.size() < 200 || tasks.size() < 100) {
        ADD_FAILURE() << reports.size() << " effect reports, " << tasks.size() << " tasks";
        return {};
    }
    std::map<unsigned, std::vector<const Report*>> by_counter;
    // The camera's visibility step sets and clears bit 26 after the effects' pass of its frame:
    // a frame's groups follow the bit as the frame before left it.
    std::map<unsigned, std::uint32_t> before;   // vehicle -> status in its previous report
    for (const Report& r : reports) {
        by_counter[r.counter].push_back(&r);
        const bool was_hidden = before.count(r.vehicle) != 0 && (before[r.vehicle] & 0x04000000u) != 0;
        before[r.vehicle] = r.status;
        if (r.counter < 2 || (r.status & 0x04000000u) == 0 || !was_hidden) continue;
        SCOPED_TRACE("race frame " + std::to_string(r.counter) + ", vehicle " + std::to_string(r.vehicle));
        for (int g : {0, 1, 2, 3, 4, 6, 7}) EXPECT_EQ(r.shown[g], 0) << "group " << g << " hidden under status bit 26";
    }
    // A frame whose vehicles all have their effects hidden and no puffs in flight draws nothing
    // from the seed but the HUD update's one draw for the red flicker of the player's panel
    // (none in a frame where the HUD update does not run).
    const auto one_draw = [](unsigned seed) { return seed * 1103515245u + 12345u; };
    for (const auto& [c, rs] : by_counter) {
        if (c < 3 || by_counter.count(c - 1) == 0) continue;
        const bool all_hidden = std::all_of(rs.begin(), rs.end(), [](const Report* r) {
            return (r->status & 0x0C000000u) == 0x04000000u && ((r->word >> 23) & 7) == 0 && r->shown[5] == 0;
        });
        if (all_hidden) {
            const unsigned before = by_counter[c - 1].back()->seed;
            EXPECT_TRUE(rs.back()->seed == before || rs.back()->seed == one_draw(before))
                << "frame " << c << ": no draws but the flicker's, seed " << before << " to " << rs.back()->seed;
        }
    }
    // The lists of each group: ground objects, flames (outer, inner, turning), pulses, pulse glow,
    // puffs (the first and the launched), trail and ring, glow.
    const std::vector<std::pair<int, std::vector<std::uint32_t>>> groups = {
        {1, {0x8008AF00, 0x8008AF20}}, {2, {0x8008AF40}}, {3, {0x8008AF70}}, {4, {0x8008AFA0}},
        {5, {0x8008AEB8, 0x8008AE50}}, {6, {0x8008AFD0}}, {7, {0x8008ADE8}}};
    // A task reaches the renderer at the frame it was built on or later, so a group's lists are
    // checked only where every report of the race shows the group hidden.
    const auto hidden_throughout = [&](int g) {
        return std::none_of(reports.begin(), reports.end(), [g](const Report& r) { return r.shown[g] != 0; });
    };
    for (const Task& t : tasks) {
        for (const auto& [g, lists] : groups) {
            if (!hidden_throughout(g)) continue;
            for (std::uint32_t l : lists) EXPECT_EQ(t.calls.count(l), 0u) << "task of frame " << t.counter << std::hex << ": list " << l;
        }
        if (hidden_throughout(0)) {
            for (const auto& [l, n] : t.calls) EXPECT_FALSE(l >= 0x8008AE00 && l < 0x8008AE50) << "task of frame " << t.counter << ": ground list";
        }
    }
    // Where the reports of a task's frame and the two before it agree, the task calls each group's
    // lists once per shown object of the group (summed over the vehicles), and the ground lists
    // once per shown ground object: one at least while vehicle 0's status bit 26 is clear.
    if (exact_calls) {
        int checked = 0, visible = 0;
        for (const Task& t : tasks) {
            std::vector<int> sums;
            bool agree = t.counter >= 2, clear = true;
            for (unsigned c = t.counter - 2; agree && c <= t.counter; c++) {
                if (by_counter.count(c) == 0) {
                    agree = false;
                    break;
                }
                std::vector<int> frame(8, 0);
                for (const Report* r : by_counter[c]) {
                    for (int g = 0; g < 8; g++) frame[g] += r->shown[g];
                    if (r->vehicle == 0) clear = clear && (r->status & 0x04000000u) == 0;
                }
                if (sums.empty()) sums = frame;
                agree = agree && frame == sums;
            }
            if (!agree) continue;
            SCOPED_TRACE("task of frame " + std::to_string(t.counter));
            checked++;
            int ground = 0;
            for (const auto& [l, n] : t.calls) ground += l >= 0x8008AE00 && l < 0x8008AE50 ? n : 0;
            EXPECT_EQ(ground, sums[0]) << "ground objects";
            if (clear) {
                visible++;
                EXPECT_GE(ground, 1) << "vehicle 0's ground object";
            }
            for (const auto& [g, lists] : groups) {
                int n = 0;
                for (std::uint32_t l : lists) n += t.calls.count(l) ? t.calls.at(l) : 0;
                EXPECT_EQ(n, sums[g]) << "group " << g;
            }
        }
        EXPECT_GE(checked, 100);
        EXPECT_GE(visible, 100) << "tasks while vehicle 0's status bit 26 is clear";
    }
    // A group's lists are drawn in no task that arrives before the first frame showing the group.
    EffectsSeen seen;
    for (const Report& r : reports) {
        for (int g = 0; g < 8; g++) {
            if (r.shown[g] != 0) seen.first_shown.emplace(g, r.counter);
        }
    }
    for (const Task& t : tasks) {
        for (const auto& [l, n] : t.calls) seen.first_called.emplace(l, t.counter);
    }
    for (const auto& [g, lists] : groups) {
        for (std::uint32_t l : lists) {
            if (seen.first_called.count(l) == 0) continue;
            EXPECT_EQ(seen.first_shown.count(g), 1u) << std::hex << "list " << l << " drawn, group never shown";
            if (seen.first_shown.count(g) == 1) {
                EXPECT_GE(seen.first_called[l], seen.first_shown[g]) << std::hex << "list " << l;
            }
        }
    }
    return seen;
}

// A race of game type 2 in the program's test build, from a fresh data folder: the ROM holds the
// fixture course (walled) as its course segment with its tables (kravel_test::race_data) and
// markers at both ends of the shared data; DOUBLES_RACE_TYPE=2 requests game mode 5 with game type
// 2 after the game-state start and a virtual controller holds A. The real game-mode step loads the
// shared data and the segment; the race counts down with its three cues in slot 6, vehicle 0
// drives round the ring, two laps are counted after the first crossing and the finish state 5 is
// entered. The graphics tasks carry the race's overlays: the screen scissor in every one, the
// screen fade-in's covers in the first 31, the HUD's texture rectangles from the countdown's
// second stage on; after the finish wait the screen fade-out's 31 covers, and its end requests
// game mode 6. The finished vehicle is placed at the start record's point and then steered by
// the autopilot (DOUBLES_RACE_VEHICLES=2).
TEST_F(ProgramWithWindow, RaceOfGameTypeTwoCountsDownCountsTwoLapsAndFinishes) {
    ProgramRun program = race_program(2, false, [](kravel_test::RomBuilder& rom) {
        rom.at_offset(0xC88D0, {0x5A, 0x11, 0x22, 0x33});
        rom.at_offset(0x183B8C, {0x5A, 0x44, 0x55, 0x66});
    });
    Process& run = program.set("DOUBLES_PAD", "1").set("DOUBLES_RACE_VEHICLES", "2").start();
    OutputSearch search(run);
    const auto ended = [&] {
        return search.seen(" requested=6 node=") || search.seen("Failed to find") || search.seen("CPU exception");
    };
    const auto deadline = std::chrono::steady_clock::now() + 150s;   // about 45 s unloaded
    while (!ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    const std::string early = run.output();
    ASSERT_NE(early.find(" requested=6 node="), std::string::npos)
        << early.substr(0, 4000) << "\n...\n" << early.substr(early.size() > 6000 ? early.size() - 6000 : 0);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;
    EXPECT_NE(out.find("[TEST] race requested type=2 course=3\n"), std::string::npos) << out.substr(0, 4000);
    // The shared data (both ends) and the course segment, loaded in the step that entered mode 5.
    EXPECT_EQ(line_of(out, "[TEST] race loaded "), "[TEST] race loaded shared=1 first=5A112233 last=5A445566 segment=3 nodes=80330840");
    // The finished player's vehicle: placed once, at the start record's point (course point 1,
    // (60, 0, 20) x 0.1), and steered by the autopilot from then on, never before.
    const std::size_t placed = out.find("[TEST] race placed i=0 ");
    ASSERT_NE(placed, std::string::npos);
    EXPECT_EQ(out.find("[TEST] race placed ", placed + 1), std::string::npos);
    EXPECT_EQ(line_of(out, "[TEST] race placed i=0 "), "[TEST] race placed i=0 position=40C00000,00000000,40000000");
    EXPECT_EQ(out.rfind("[TEST] race autopilot i=0 ", placed), std::string::npos);
    EXPECT_NE(out.find("[TEST] race autopilot i=0 ", placed), std::string::npos);

    std::vector<RaceFrame> frames = race_frames(out);
    const auto finish = std::find_if(frames.begin(), frames.end(), [](const RaceFrame& f) { return f.state == 5; });
    ASSERT_NE(finish, frames.end());
    const std::vector<RaceFrame> after(finish + 1, frames.end());
    frames.erase(finish + 1, frames.end());
    ASSERT_GE(frames.size(), 200u);
    std::vector<int> states;
    std::vector<std::string> cues;
    unsigned lap = 0, node = frames.front().node, clock = 0, laps_seen = 0;
    for (std::size_t i = 0; i < frames.size(); i++) {
        const RaceFrame& f = frames[i];
        SCOPED_TRACE("race frame " + std::to_string(f.counter));
        EXPECT_EQ(f.counter, i + 1) << "one race update per game step";
        if (states.empty() || states.back() != f.state) states.push_back(f.state);
        // The frame counter has moved past the cue's frame d when the step is reported.
        if (f.cue != "-") cues.push_back(std::to_string(f.counter - 1) + ":" + f.cue);
        EXPECT_EQ((f.flags & 0x0002) != 0, f.counter > 150 && f.state != 5) << "the HUD flag from d = 150";
        EXPECT_EQ(f.backward, 0u);
        EXPECT_EQ(f.requested, 5);
        if (f.state < 5) {
            EXPECT_TRUE(f.lap == lap || f.lap == lap + 1) << "laps counted one by one";
            if (f.lap != lap) {
                EXPECT_EQ(f.node, 1u) << "a lap counted on the crossing from node 0 into node 1";
            }
            laps_seen += f.lap != lap;
            lap = f.lap;
            if (f.node != node) {
                EXPECT_EQ(f.node, (node + 1) % 8) << "vehicle 0 drives round the ring";
            }
            node = f.node;
        }
        if (f.state <= 2) {
            EXPECT_EQ(f.clock, 0u);
        }
        if (f.state == 3) {
            EXPECT_GT(f.clock, clock) << "the race clock runs from state 3";
            clock = f.clock;
        }
        EXPECT_EQ(f.result, f.lap == 3 ? 1u : 0u);
    }
    EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(cues, (std::vector<std::string>{"105:34,32767", "150:33,32767", "195:35,32767"}));
    EXPECT_EQ(std::find_if(frames.begin(), frames.end(), [](const RaceFrame& f) { return f.state == 3; })->counter, 197u)
        << "racing from d = 196";
    EXPECT_EQ(laps_seen, 3u) << "the first crossing, then two laps";
    EXPECT_EQ(frames.back().lap, 3u);
    EXPECT_EQ(frames[frames.size() - 2].result, 1u) << "the finish gives result 1, then state 5";

    // The finish wait: 200 frames, the screen fade-out from its 30th last, then game mode 6.
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(frames.back().end, 199);
    for (std::size_t i = 0; i + 1 < after.size(); i++) {
        EXPECT_EQ(after[i].state, 5);
        EXPECT_EQ(after[i].requested, 5);
        EXPECT_EQ(after[i].end, 198 - int(i));
    }
    EXPECT_EQ(after.size(), 200u);
    EXPECT_EQ(after.back().requested, 6);
    EXPECT_EQ(after.back().fade_out, 0) << "the fade-out at its end";

    // The overlays in the tasks, in order: the screen scissor (16, 8) to (303, 231) last in each, the
    // fade-in's alphas for the counters 30 to 0, then none until the fade-out's for 30 to 0.
    const std::vector<RaceTask> tasks = race_tasks(out);
    ASSERT_GE(tasks.size(), 100u);
    std::vector<unsigned> fades, expected;
    for (int in = 30; in >= 0; in--) expected.push_back(unsigned(float(in) * 255.0f / 30.0f));
    const std::size_t fade_in_size = expected.size();
    for (int out_count = 30; out_count >= 0; out_count--) {
        expected.push_back(unsigned((1.0f - float(out_count) / 30.0f) * 255.0f));
    }
    ASSERT_EQ(expected[1], 246u);
    std::size_t first_rects = tasks.size(), first_hud = tasks.size(), last_fade_in = 0;
    for (std::size_t i = 0; i < tasks.size(); i++) {
        const RaceTask& t = tasks[i];
        SCOPED_TRACE("task " + std::to_string(i) + " at race frame " + std::to_string(t.counter));
        const std::string screen = "ED040020:004BC39C";   // the screen overlay's, the task's last
        EXPECT_TRUE(t.scissors.size() >= screen.size() && t.scissors.compare(t.scissors.size() - screen.size(), screen.size(), screen) == 0)
            << t.scissors;
        fades.insert(fades.end(), t.fades.begin(), t.fades.end());
        if (fades.size() <= fade_in_size && !t.fades.empty()) last_fade_in = i;
        if (t.rects > 0 && first_rects == tasks.size()) first_rects = i;
        if (t.rects > 1 && first_hud == tasks.size()) first_hud = i;
    }
    // The step that requests game mode 6 keeps the fade-out's counter at 0 and draws the full
    // cover once more; its task is reported only when it reaches the renderer before the mode
    // word changes (a loaded machine runs the game a frame or two ahead).
    if (fades.size() == expected.size() + 1 && fades.back() == 255u) fades.pop_back();
    EXPECT_EQ(fades, expected);
    EXPECT_EQ(last_fade_in, fade_in_size - 1) << "one cover a frame from the race's first";
    ASSERT_LT(first_rects, tasks.size());
    ASSERT_LT(first_hud, tasks.size());
    // A task arrives at the renderer at the race frame it was built on or later (a loaded machine
    // runs the game a few frames ahead). The countdown's digit, the HUD pass's plain sprite, is
    // drawn without the HUD flag: alone from the first stage (d = 105) on, when the HUD update
    // gives it the image of stage 1.
    EXPECT_GE(tasks[first_rects].counter, 105u) << "the countdown's digit from the first stage (d = 105) on";
    EXPECT_LE(tasks[first_rects].counter, 105u + 30u);
    EXPECT_EQ(tasks[first_rects].rects, 1) << "the countdown's digit alone";
    EXPECT_GE(tasks[first_hud].counter, 151u) << "the HUD's other sprites from the second stage (d = 150) on";
    EXPECT_LE(tasks[first_hud].counter, 151u + 30u);

    expect_race_effects(out, true);
}

// The computer vehicles' reports of the race option (DOUBLES_RACE_VEHICLES), in order.
struct RaceVehicle {
    unsigned i = 0, laps = 0, state = 0, order = 0, node = 0, lap = 0, steering = 0, pitch = 0, error = 0;
    int race = 0, phase = 0, counter = 0;
};
struct RaceRun {
    std::vector<RaceVehicle> vehicles;
    std::vector<std::string> autopilot;   // the lines' text after "race autopilot "
    std::vector<std::string> lines;       // vehicle and autopilot lines in order
};
// The reports of an output that grows: each update reads only the whole lines added since the
// last (a poll that parsed the whole output every 100 ms grew with the race to a core's work).
class RaceRunReader {
public:
    const RaceRun& update(const std::string& out) {
        const size_t end = out.rfind('\n');
        if (end == std::string::npos || end + 1 <= parsed_) return run_;
        std::istringstream lines(out.substr(parsed_, end + 1 - parsed_));
        parsed_ = end + 1;
        for (std::string line; std::getline(lines, line);) {
            RaceVehicle v;
            unsigned position[3];
            if (std::sscanf(line.c_str(),
                            "[TEST] race vehicle i=%u race=%d phase=%d laps=%u state=%u order=%u counter=%d node=%u "
                            "position=%x,%x,%x inputs=%x,%x error=%x lap=%u",
                            &v.i, &v.race, &v.phase, &v.laps, &v.state, &v.order, &v.counter, &v.node, &position[0],
                            &position[1], &position[2], &v.steering, &v.pitch, &v.error, &v.lap) == 15) {
                run_.vehicles.push_back(v);
                run_.lines.push_back(line);
            } else if (line.rfind("[TEST] race autopilot ", 0) == 0) {
                run_.autopilot.push_back(line.substr(22));
                run_.lines.push_back(line);
            }
        }
        return run_;
    }

private:
    RaceRun run_;
    size_t parsed_ = 0;
};

// The reports of a whole output, its last line too when the program left it unended.
RaceRun race_run(const std::string& out) {
    return RaceRunReader().update(out.empty() || out.back() == '\n' ? out : out + "\n");
}

// A race of game type 1 in the program's test build from a fresh data folder, no controller: the
// ROM holds the fixture course with its control records (kravel_test::race_data and
// course::place_computer_race), seven computer vehicles on positions 1 to 7 and player 1 on 8.
// The lookup finds the computer vehicles' twelve routines. The computer vehicles lift off in the
// 4th, 8th, 12th, 16th, 19th, 23rd and 27th frame of stage 1, follow the ring node by node and
// reach the lap count laps + 1; every run of the autopilot, fed to the same steps in C under
// qemu-mips, gives the reported inputs and error; a second run gives the same reports for the
// first 300 frames of race state 3.
TEST_F(ProgramWithWindow, ComputerVehiclesLiftOffInOrderAndLapTheCourseByTheAutopilot) {
    std::string first_output;
    const auto run_race = [&](bool to_the_end) {
        ProgramRun program = race_program(1, true);
        Process& run = program.set("DOUBLES_RACE_POSITION", "8").set("DOUBLES_RACE_VEHICLES", "1").start();
        // Done when every computer vehicle has reached laps + 1 (or, for the second run, 300
        // frames of race state 3 are reported).
        RaceRunReader reader;
        OutputSearch search(run);
        const auto done = [&] {
            if (search.seen("Failed to find") || search.seen("CPU exception")) return true;
            const RaceRun& r = reader.update(run.output());
            if (!to_the_end) {
                return std::count_if(r.vehicles.begin(), r.vehicles.end(),
                                     [](const RaceVehicle& v) { return v.race == 3 && v.i == 0; }) > 300;
            }
            unsigned finished = 0;
            for (const RaceVehicle& v : r.vehicles) {
                if (v.i != 0 && v.laps != 0 && v.lap == v.laps + 1) finished |= 1u << v.i;
            }
            return finished == 0xFE;
        };
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(close_window(title, run.pid));
        const int status = run.wait(10s);
        const std::string out = run.output();
        EXPECT_TRUE(closed_cleanly(status, out)) << "status " << status;
        EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
        EXPECT_EQ(line_of(out, "[TEST] computer lookup "), "[TEST] computer lookup found=12 missing=");
        if (to_the_end) first_output = out;
        return race_run(out);
    };
    const RaceRun first = run_race(true);
    ASSERT_FALSE(first.vehicles.empty());

    // The vehicle effects: as in the race of game type 2, and the computer vehicles' puffs show
    // (status word bits 23..25) and the tasks draw their lists.
    EffectsSeen effects = expect_race_effects(first_output);
    EXPECT_EQ(effects.first_shown.count(5), 1u) << "the puffs show";
    EXPECT_EQ(effects.first_called.count(0x8008AE50), 1u) << "the launched puffs' list is drawn";

    // Lift-off: a vehicle's control function sees the stage of the step before its report; it
    // lifts off (+0x60 = -20.0) in the frame numbered (30 x order) >> 3 + 1 of those that see stage 1.
    // The order byte is the race's rank, which the ranking keeps in grid order here.
    const unsigned expected_lift_off[8] = {0, 4, 8, 12, 16, 19, 23, 27};
    unsigned stage_1_frames[8] = {}, lift_off[8] = {}, order[8] = {};
    int seen_phase[8] = {};
    std::vector<unsigned> nodes[8];
    unsigned laps = 0, final_lap[8] = {};
    for (const RaceVehicle& v : first.vehicles) {
        ASSERT_LT(v.i, 8u);
        laps = v.laps;
        if (v.state == 0 && seen_phase[v.i] == 1) {
            stage_1_frames[v.i]++;
            if (v.pitch == kravel_test::bits(-20.0f)) {
                EXPECT_EQ(lift_off[v.i], 0u) << "vehicle " << v.i << " lifts off once";
                lift_off[v.i] = stage_1_frames[v.i];
                order[v.i] = v.order;
            }
        }
        seen_phase[v.i] = v.phase;
        if (nodes[v.i].empty() || nodes[v.i].back() != v.node) nodes[v.i].push_back(v.node);
        final_lap[v.i] = std::max(final_lap[v.i], v.lap);
    }
    ASSERT_GT(laps, 0u);
    for (unsigned i = 1; i < 8; i++) {
        SCOPED_TRACE("vehicle " + std::to_string(i));
        EXPECT_EQ(order[i], i) << "grid position i";
        EXPECT_EQ(lift_off[i], expected_lift_off[i]);
        EXPECT_EQ(final_lap[i], laps + 1);
        EXPECT_GE(nodes[i].size(), 8u * laps);
        for (std::size_t k = 1; k < nodes[i].size(); k++) EXPECT_EQ(nodes[i][k], (nodes[i][k - 1] + 1) % 8) << k;
    }

    // Every run of the autopilot through the reference: the vehicle at its slot with what it read,
    // the vehicle ahead (when there was one) in another slot, its record, the constants.
    constexpr std::uint32_t vehicles = 0x8013FFB0, size = 8352, nodes_at = 0x80270100, records_at = 0x80270000;
    std::vector<kravel_test::Words> requests;
    const auto poke = [&](std::uint32_t a, std::uint32_t w) { requests.push_back({1, a, 1, w}); };
    poke(0x8013FF98, 3);   // the course byte (+0x0B) of course 3
    poke(0x8008B1C0 + 12, nodes_at);
    poke(0x8008B1D8 + 12, records_at);
    poke(0x800969A8, kravel_test::bits(0.2f));
    poke(0x800969B0, kravel_test::hi(kravel_test::bits(kravel_test::course::law_threshold)));
    poke(0x800969B4, kravel_test::lo(kravel_test::bits(kravel_test::course::law_threshold)));
    struct Out {
        unsigned steering, pitch, error, boost, factor, gain, flag_actions;
    };
    std::vector<Out> outs;
    for (const std::string& line : first.autopilot) {
        unsigned i, in[5], flags, node, order, record[6], out[6];
        char ahead[12] = {};
        ASSERT_EQ(std::sscanf(line.c_str(),
                              "i=%u in=%x,%x,%x,%x,%x flags=%x node=%u order=%u record=%2x%2x%2x%2x%2x%2x ahead=%11s "
                              "out=%x,%x,%x,%x,%x,%x",
                              &i, &in[0], &in[1], &in[2], &in[3], &in[4], &flags, &node, &order, &record[0], &record[1],
                              &record[2], &record[3], &record[4], &record[5], ahead, &out[0], &out[1], &out[2], &out[3],
                              &out[4], &out[5]),
                  22)
            << line;
        const std::uint32_t v = vehicles + size * i, other = vehicles + size * ((i + 1) % 8);
        for (std::uint32_t k = 0; k < 8; k++) poke(vehicles + size * k + 8, 0xFF000000u);   // no order matches
        poke(v, flags << 16);
        poke(v + 8, order << 24);
        poke(v + 0x40, node);
        const std::uint32_t fields[5] = {0x260, 0x264, 0x1DC, 0x7C, 0x4C};
        for (std::uint32_t k = 0; k < 5; k++) poke(v + fields[k], in[k]);
        poke(v + 0x54, 0);
        if (std::string(ahead) != "-") {
            poke(other + 8, (order - 1) << 24);
            poke(other + 0x40, node);
            poke(other + 0x260, std::uint32_t(std::stoul(ahead, nullptr, 16)));
        }
        poke(nodes_at + (node & ~3u), 1u << (8 * (3 - (node & 3))));
        poke(records_at + 4, record[0] << 8 | record[1]);
        poke(records_at + 8, record[2] << 24 | record[3] << 16 | record[4] << 8 | record[5]);
        requests.push_back({15, 7, v});
        requests.push_back({2, v + 0x4C, 1});
        requests.push_back({2, v + 0x54, 1});
        requests.push_back({2, v + 0x5C, 2});
        requests.push_back({2, v + 0x68, 1});
        requests.push_back({2, v + 0xD0, 1});
        outs.push_back({out[0], out[1], out[2], out[3], out[4], out[5], (flags & 0x40) ? record[0] : 0u});
        // The node byte and the record are this line's only.
        poke(nodes_at + (node & ~3u), 0);
    }
    ASSERT_GT(outs.size(), 7u * 200);
    const std::vector<kravel_test::Words> answers = kravel_test::MipsReference(VEHICLE_REFERENCE_PROGRAM).run(requests);
    std::vector<kravel_test::Words> peeks;
    for (const kravel_test::Words& a : answers) {
        if (!a.empty()) peeks.push_back(a);
    }
    ASSERT_EQ(peeks.size(), outs.size() * 5);
    for (std::size_t k = 0; k < outs.size(); k++) {
        SCOPED_TRACE(first.autopilot[k]);
        const Out& o = outs[k];
        EXPECT_EQ(peeks[5 * k][0], o.error);
        EXPECT_EQ(peeks[5 * k + 2][0], o.steering);
        EXPECT_EQ(peeks[5 * k + 2][1], o.pitch);
        EXPECT_EQ(peeks[5 * k + 3][0], o.gain);
        // The flag actions on the frame the node changed.
        if (o.flag_actions & 2) {
            EXPECT_EQ((peeks[5 * k + 1][0] >> 16) & 0xFF, o.boost);
        }
        if (o.flag_actions & 1) {
            EXPECT_EQ(peeks[5 * k + 4][0], o.factor);
        }
        if (testing::Test::HasFailure()) break;
    }

    // A second run: the same reports for the first 300 frames of race state 3.
    const auto state_3 = [](const RaceRun& r) {
        std::vector<std::string> lines;
        std::size_t frames = 0;
        bool racing = false;
        for (const std::string& line : r.lines) {
            const bool vehicle_0 = line.rfind("[TEST] race vehicle i=0 ", 0) == 0;
            if (vehicle_0) {
                racing = line.find(" race=3 ") != std::string::npos;
                if (racing && ++frames > 300) break;
            }
            if (racing) lines.push_back(line);
        }
        return lines;
    };
    const std::vector<std::string> once = state_3(first);
    ASSERT_GE(once.size(), 300u * 8);
    const RaceRun second = run_race(false);
    EXPECT_EQ(state_3(second), once);
}

// The race option's task reports of the HUD (DOUBLES_RACE_TYPE): each task's HUD flag ("-"
// when its list holds no HUD pass) and texture rectangles.
struct TaskRect {
    std::uint32_t image = 0, prim = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct HudTask {
    std::string flag;
    std::vector<TaskRect> rects;
};
std::vector<HudTask> hud_tasks(const std::string& out) {
    std::vector<HudTask> tasks;
    std::istringstream lines(out);
    const std::string prefix = "[TEST] task hud=";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        HudTask t;
        const std::size_t space = line.find(' ', prefix.size()), list = line.find(" rects=", prefix.size());
        if (list == std::string::npos) continue;
        t.flag = line.substr(prefix.size(), space - prefix.size());
        std::istringstream items(line.substr(list + 7));
        for (std::string item; std::getline(items, item, ';');) {
            TaskRect r;
            if (std::sscanf(item.c_str(), "%x@%d,%d,%d,%d/%x", &r.image, &r.x0, &r.y0, &r.x1, &r.y1, &r.prim) == 6) {
                t.rects.push_back(r);
            }
        }
        tasks.push_back(t);
    }
    return tasks;
}

// The HUD of the race in game type 2 (one player) and 5 (two players) as the renderer receives
// it, from a fresh data folder each: the real race set-up builds the panels (1 and, in game type
// 5, 2) of its layouts, and every task of a frame with the HUD flag on draws each sprite, known
// by its frame's own texture image (kravel_test::hud_data), with its top-left corner where the
// layouts place it.
TEST_F(ProgramWithWindow, RaceHudPanelsAreLaidOutForOneAndForTwoPlayers) {
    namespace hud_data = kravel_test::hud_data;
    struct Sprite {
        std::uint32_t frame;
        int x, y;
    };
    struct Case {
        int type;
        const char* panels;
        std::vector<Sprite> drawn;
        std::vector<std::uint32_t> absent;
    };
    const Case cases[] = {
        {2, "[TEST] race hud panels=8013F8A0,00000000",
         {{0x80082A44, 247, 172}, {0x80082A80, 171, 31}, {0x80082A98, 22, 197}, {0x80082A8C, 20, 194},
          {0x80082ABC, 291, 110}, {0x80082AA4, 279, 106}, {0x80082AB0, 274, 157}, {0x80082A74, 107, 23}},
         {0x80082A68, 0x80082A5C}},   // no race position in game type 2
        {5, "[TEST] race hud panels=8013F8A0,8013FA3C",
         {{0x80082A2C, 158, 98}, {0x80082A2C, 158, 210}, {0x80082A38, 168, 107}, {0x80082A38, 168, 219},
          {0x80082A50, 250, 91}, {0x80082A50, 250, 203}, {0x80082A68, 270, 32}, {0x80082A68, 270, 144},
          {0x80082ABC, 290, 52}, {0x80082ABC, 290, 164}},
         {0x80082A5C, 0x80082A8C, 0x80082A98, 0x80082A80, 0x80082A74}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("game type " + std::to_string(c.type));
        ProgramRun program = race_program(c.type, false);
        Process& run = program.start();
        // Ten tasks of frames with the HUD flag on.
        OutputSearch search(run);
        const auto enough = [&] {
            return search.count("[TEST] task hud=1 ") >= 10 || search.seen("Failed to find") || search.seen("CPU exception");
        };
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!enough() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(close_window(title, run.pid));
        EXPECT_TRUE(ends_cleanly(run, 10s));
        const std::string out = run.output();
        EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
        EXPECT_EQ(line_of(out, "[TEST] hud lookup "), "[TEST] hud lookup found=12 missing=");
        EXPECT_EQ(line_of(out, "[TEST] race hud panels="), c.panels);

        std::size_t checked = 0;
        for (const HudTask& t : hud_tasks(out)) {
            if (t.flag != "1") continue;
            checked++;
            std::ostringstream problems;
            problems << std::hex;
            const auto at = [&](std::uint32_t frame, int x, int y) {
                return std::find_if(t.rects.begin(), t.rects.end(), [&](const TaskRect& r) {
                    return r.image == hud_data::image_of(frame) && r.x0 == x && r.y0 == y;
                });
            };
            for (const Sprite& s : c.drawn) {
                if (at(s.frame, s.x, s.y) == t.rects.end()) problems << " " << s.frame << " not at " << std::dec << s.x << "," << s.y << std::hex;
            }
            for (std::uint32_t frame : c.absent) {
                if (std::any_of(t.rects.begin(), t.rects.end(), [&](const TaskRect& r) { return r.image == hud_data::image_of(frame); })) {
                    problems << " " << frame << " drawn";
                }
            }
            if (c.type == 2) {
                const auto dial = at(0x80082A44, 247, 172);
                if (dial != t.rects.end() && dial->prim != 0x00868BFFu) problems << " the dial after prim " << dial->prim;
                // The list panel's row-1 bar, over the background drawn before it.
                if (!std::any_of(t.rects.begin(), t.rects.end(), [&](const TaskRect& r) {
                        return r.image == hud_data::image_of(0x80082A98) && r.x0 == 23 && r.y0 == 204 && r.x1 == 52 && r.y1 == 209;
                    })) {
                    problems << " no row-1 bar";
                }
            }
            if (!problems.str().empty()) {
                ADD_FAILURE() << "HUD task " << checked << ":" << problems.str();
                break;
            }
        }
        EXPECT_GE(checked, 10u);
    }
}

// A race of game type 11 in the program's test build: vehicle 0 is the computer's, run by the
// control function that also copies it into hud_panel_ptr_1's panel each frame. The panel's gauge
// target and meter follow vehicle 0's gauge percent (truncated) and dash load (at most 100.0) as
// they stood when its control function ran, in every frame of the race.
TEST_F(ProgramWithWindow, GameTypeElevensPanelFollowsTheComputersVehicle) {
    ProgramRun program = race_program(11, true);
    Process& run = program.set("DOUBLES_RACE_VEHICLES", "1").start();
    const auto racing_frames = [&] {
        const std::string out = run.output();
        std::size_t n = 0;
        for (std::size_t at = out.find(" race=3 "); at != std::string::npos; at = out.find(" race=3 ", at + 1)) n++;
        return out.find("Failed to find") != std::string::npos || out.find("CPU exception") != std::string::npos ? 1000 : n;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (racing_frames() < 150 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(close_window(title, run.pid));
    const int status = run.wait(10s);
    const std::string out = run.output();
    EXPECT_TRUE(closed_cleanly(status, out)) << "status " << status;
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
    struct Panel {
        int target;
        unsigned meter, gauge, load;
    };
    std::vector<Panel> panels;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        Panel p;
        if (std::sscanf(line.c_str(), "[TEST] race panel target=%d meter=%x gauge=%x load=%x", &p.target, &p.meter, &p.gauge,
                        &p.load) == 4) {
            panels.push_back(p);
        }
    }
    ASSERT_GE(panels.size(), 300u);
    std::set<unsigned> loads;
    for (std::size_t k = 1; k < panels.size(); k++) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const float gauge = kravel_test::float_from(panels[k - 1].gauge), load = kravel_test::float_from(panels[k - 1].load);
        EXPECT_EQ(panels[k].target, int(std::trunc(gauge)));
        EXPECT_EQ(panels[k].meter, kravel_test::bits(load > 100.0f ? 100.0f : load));
        loads.insert(panels[k].meter);
        if (testing::Test::HasFailure()) break;
    }
    EXPECT_GT(loads.size(), 5u) << "the meter moves with the dash load";
}
