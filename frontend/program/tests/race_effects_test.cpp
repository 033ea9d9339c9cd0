// A race on course 1 in the program's test build: the vehicle lighting's course-1 routine raises
// the section flag (effect bit 20) and the spinning light (effect bit 16) on the fixture's node
// records, and the tasks the renderer receives draw the trail and the pulses exactly then.
#include <gtest/gtest.h>

#include "kravel_test/audio.h"
#include "kravel_test/course_fixture.h"
#include "kravel_test/race_data.h"
#include "kravel_test/rom_builder.h"
#include "process_harness.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "x11_windows.h"

using namespace program_test;
using namespace std::chrono_literals;

namespace {

namespace course = kravel_test::course;

constexpr std::uint32_t bit_16 = 0x00010000, bit_17 = 0x00020000, bit_20 = 0x00100000, status_26 = 0x04000000;
constexpr std::uint32_t trail_list = 0x8008AFD0, pulse_list = 0x8008AF70, pulse_glow_list = 0x8008AFA0;

bool close_window(const std::string& title, pid_t pid) {
    Display* d = display();
    if (!d) return false;
    const Window w = find_window(d, DefaultRootWindow(d), title, pid);
    if (w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XFlush(d);
    }
    return w != 0;
}

// Vehicle 0 in one race step: its node (the race frame's report) and its effect report.
struct Step {
    unsigned node = 0, status = 0, word = 0;
    int shown[8] = {};
};

// The calls of one task, with the race frame counter at its arrival.
struct Task {
    unsigned counter = 0;
    std::map<std::uint32_t, int> calls;
};

struct Race {
    std::map<unsigned, Step> steps;   // by race frame counter
    std::vector<Task> tasks;
};

Race read_race(const std::string& out) {
    Race race;
    unsigned node = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(" node=");
        if (line.rfind("[TEST] race frame ", 0) == 0 && at != std::string::npos) {
            node = unsigned(std::stoul(line.substr(at + 6)));
            continue;
        }
        Step s;
        unsigned counter = 0, vehicle = 0, seed = 0;
        if (std::sscanf(line.c_str(),
                        "[TEST] race effects counter=%u vehicle=%u status=%x word=%x seed=%x shown=%d,%d,%d,%d,%d,%d,%d,%d",
                        &counter, &vehicle, &s.status, &s.word, &seed, &s.shown[0], &s.shown[1], &s.shown[2], &s.shown[3],
                        &s.shown[4], &s.shown[5], &s.shown[6], &s.shown[7]) == 13) {
            s.node = node;
            if (vehicle == 0) race.steps[counter] = s;
            continue;
        }
        Task t;
        char calls[512] = {};
        if (std::sscanf(line.c_str(), "[TEST] race effect calls counter=%u calls=%511s", &t.counter, calls) < 1) continue;
        std::istringstream items(calls);
        for (std::string item; std::getline(items, item, ',');) {
            const std::size_t colon = item.find(':');
            if (colon != std::string::npos) t.calls[std::uint32_t(std::stoul(item.substr(0, colon), nullptr, 16))] = std::stoi(item.substr(colon + 1));
        }
        race.tasks.push_back(t);
    }
    return race;
}

} // namespace

class RaceOnCourseOne : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
        ASSERT_NE(display(), nullptr) << "no connection to " << std::getenv("DISPLAY");
    }
};

// A race of game type 2 on course 1 from a fresh data folder: the ROM holds the fixture course as
// course 1 (course::course_one: the ring runs through node records 0 to 5, 60 and 137 of 138), a
// virtual controller holds A, and the run ends once vehicle 0 has lapped the ring after the first
// crossing. Vehicle 0's spinning light (effect bit 16) is on exactly while it is on node 137, its
// section flag (bit 20) only on nodes 0 to 5, and on node 60 neither. Every task whose race frame and the two before
// it report the same bits and shown objects calls the trail and ring list eight times where bit 20
// is set without bit 17 (ten with bit 17) and not otherwise, the pulse lists three times and once
// where bit 16 is set and not otherwise, and vehicle 0's ground list once.
TEST_F(RaceOnCourseOne, TheSectionFlagShowsTheTrailAndTheSpinningLightThePulses) {
    Install install(OSTREVAN_DOUBLES);
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR, course::course_one_race_rom_size);
    rom.with_boot_data();
    kravel_test::race_data::place(rom, course::course_one);
    std::vector<std::uint8_t> image = rom.image();
    kravel_test::audio::game_sound::place(image, 42);
    write_bytes(install.dir / "base.z64", image);
    const std::map<std::string, std::string> env = {{"SDL_VIDEODRIVER", "x11"}, {"SYNTHETIC_MODE", "doubles"},
                                                    {"DOUBLES_RACE_TYPE", "2"},  {"DOUBLES_RACE_COURSE", "1"},
                                                    {"DOUBLES_PAD", "1"}};
    Process run = launch(install, {}, env);
    // Lap 2 is counted on the crossing after a whole ring from the first.
    const auto ended = [&] {
        const std::string out = run.output();
        return out.find(" lap=2 ") != std::string::npos || out.find("Failed to find") != std::string::npos ||
               out.find("CPU exception") != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    const std::string early = run.output();
    ASSERT_NE(early.find(" lap=2 "), std::string::npos)
        << early.substr(0, 4000) << "\n...\n" << early.substr(early.size() > 6000 ? early.size() - 6000 : 0);
    ASSERT_TRUE(close_window("BRANDOVIL - Ostrevan", run.pid));
    {
        const int status = run.wait(10s);
        EXPECT_TRUE(closed_cleanly(status, run.output())) << "status " << status;
    }
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos);
    EXPECT_NE(out.find("[TEST] race requested type=2 course=1\n"), std::string::npos) << out.substr(0, 4000);
    EXPECT_NE(out.find("[TEST] race effects lookup found=51 missing=\n"), std::string::npos);
    EXPECT_NE(out.find(" segment=1 nodes=80330840\n"), std::string::npos) << "course 1's segment";

    const Race race = read_race(out);
    ASSERT_GE(race.steps.size(), 300u);
    // The lights by node: the spinning light on node 137 alone, the section flag within 0 to 6;
    // vehicle 0 drives the ring 0 to 5, 60, 137, 0.
    std::map<std::uint32_t, int> frames_with;   // bit -> frames of vehicle 0 with it
    unsigned node = race.steps.begin()->second.node;
    std::vector<unsigned> path = {node};
    for (const auto& [counter, s] : race.steps) {
        SCOPED_TRACE("race frame " + std::to_string(counter) + ", node " + std::to_string(s.node));
        EXPECT_EQ((s.word & bit_16) != 0, s.node == 137) << "the spinning light of nodes 137 to 146";
        if ((s.word & bit_20) != 0) {
            EXPECT_LE(s.node, 5u) << "the section flag of nodes 0 to 6";
        }
        for (std::uint32_t b : {bit_16, bit_17, bit_20}) frames_with[b] += (s.word & b) != 0;
        if (s.node != node) {
            EXPECT_EQ(s.node, node == 5 ? 60u : node == 60 ? 137u : node == 137 ? 0u : node + 1) << "from node " << node;
            path.push_back(s.node);
        }
        node = s.node;
    }
    EXPECT_GE(path.size(), 9u) << "a whole ring";
    EXPECT_GE(frames_with[bit_16], 100) << "on node 137";
    EXPECT_GE(frames_with[bit_20], 30) << "on nodes 0 to 5";

    // The tasks of settled frames: the frame a task arrives at and the two before agree.
    const auto list_calls = [](const Task& t, std::uint32_t list) { return t.calls.count(list) ? t.calls.at(list) : 0; };
    std::map<std::string, int> checked;
    for (const Task& t : race.tasks) {
        if (t.counter < 3 || race.steps.count(t.counter) == 0 || race.steps.count(t.counter - 1) == 0 ||
            race.steps.count(t.counter - 2) == 0) {
            continue;
        }
        const Step& s = race.steps.at(t.counter);
        const auto same = [&](const Step& o) {
            return ((o.word ^ s.word) & (bit_16 | bit_17 | bit_20)) == 0 && ((o.status ^ s.status) & status_26) == 0 &&
                   std::equal(o.shown, o.shown + 8, s.shown);
        };
        if (!same(race.steps.at(t.counter - 1)) || !same(race.steps.at(t.counter - 2)) || (s.status & status_26) != 0) continue;
        SCOPED_TRACE("task at race frame " + std::to_string(t.counter) + ", word " + std::to_string(s.word));
        const bool trail = (s.word & bit_20) != 0, ring = (s.word & bit_17) != 0, pulses = (s.word & bit_16) != 0;
        EXPECT_EQ(list_calls(t, trail_list), ring ? 10 : trail ? 8 : 0);
        EXPECT_EQ(list_calls(t, trail_list), s.shown[6]);
        EXPECT_EQ(list_calls(t, pulse_list), pulses ? 3 : 0);
        EXPECT_EQ(list_calls(t, pulse_list), s.shown[3]);
        EXPECT_EQ(list_calls(t, pulse_glow_list), pulses ? 1 : 0);
        EXPECT_EQ(list_calls(t, pulse_glow_list), s.shown[4]);
        int ground = 0;
        for (const auto& [l, n] : t.calls) ground += l >= 0x8008AE00 && l < 0x8008AE50 ? n : 0;
        EXPECT_EQ(ground, 1) << "vehicle 0's ground object";
        checked[ring ? "ring" : trail ? "trail" : pulses ? "pulses" : "neither"]++;
    }
    EXPECT_GE(checked["trail"], 20);
    EXPECT_GE(checked["pulses"], 50);
    EXPECT_GE(checked["neither"], 10);
    if (frames_with[bit_17] == 0) std::printf("no frame of vehicle 0 with effect bit 17 (the ring)\n");
}
