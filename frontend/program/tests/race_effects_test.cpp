// A race on course 1 in the program's test build: the vehicle lighting's course-1 routine raises
// the section flag (effect bit 20) and the spinning light (effect bit 16) on the fixture's node
// records, and the tasks the renderer receives draw the trail and the pulses exactly then.
#include <gtest/gtest.h>

#include "kravel_test/course_fixture.h"
#include "process_harness.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_fixture.h"

using namespace program_test;
using namespace std::chrono_literals;

namespace {

namespace course = kravel_test::course;

constexpr std::uint32_t bit_16 = 0x00010000, bit_17 = 0x00020000, bit_20 = 0x00100000, status_26 = 0x04000000;
constexpr std::uint32_t trail_list = 0x8008AFD0, pulse_list = 0x8008AF70, pulse_glow_list = 0x8008AFA0, glow_list = 0x8008ADE8;
// The lists of the effect groups by their places in the report's shown counts: flames (outer,
// inner, turning), pulses, pulse glow, trail and ring, and the puffs (the first, the launched and
// the late ones, which take the glow's list) with the glow.
const std::vector<std::pair<std::vector<int>, std::vector<std::uint32_t>>> groups = {
    {{1}, {0x8008AF00, 0x8008AF20}}, {{2}, {0x8008AF40}}, {{3}, {pulse_list}},
    {{4}, {pulse_glow_list}},        {{6}, {trail_list}}, {{5, 7}, {0x8008AEB8, 0x8008AE50, glow_list}}};

// Vehicle 0 in one race step: its node (the race frame's report) and its effect report.
struct Step {
    unsigned node = 0, status = 0, word = 0;
    int shown[8] = {};
};

// The calls of one task, with the race frame it was built after (its HUD pass's; -1: none).
struct Task {
    bool hud = false;
    int built = -1;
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
        // A task's HUD report follows its calls.
        long long built = -1;
        if (std::sscanf(line.c_str(), "[TEST] task hud=%*[-01] counter=%lld", &built) == 1 && !race.tasks.empty() &&
            !race.tasks.back().hud) {
            race.tasks.back().hud = true;
            race.tasks.back().built = int(built);
            continue;
        }
        Task t;
        char calls[512] = {};
        if (std::sscanf(line.c_str(), "[TEST] race effect calls counter=%*u calls=%511s", calls) != 1 &&
            line.rfind("[TEST] race effect calls ", 0) != 0) {
            continue;
        }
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

class RaceOnCourseOne : public ProgramWithWindow {};

// A race of game type 2 on course 1 from a fresh data folder: the ROM holds the fixture course as
// course 1 (course::course_one: the ring runs through node records 0 to 5, 60 and 137 of 138, with
// a rail across node 5), a virtual controller holds A. Vehicle 0 waits on node 137 through the
// countdown, drives the ring from node 0 and runs into the rail, which fills its gauge (status bit
// 17) and puts it out of the race; the run ends 90 frames later. Its spinning light (effect
// bit 16) is on exactly while it is on node 137, its section flag (bit 20) only on nodes 0 to 5.
// Every task, against the report of the race frame it was built after (its HUD pass's), calls the
// trail and ring list ten times where bit 17 is set, else eight times where bit 20 is set and never
// otherwise, the pulse lists three times and once where bit 16 is set and never otherwise, each
// group's lists as often as the report shows its objects (no glow beside the ring), and vehicle 0's
// ground list once, from the frame the camera first sees it.
TEST_F(RaceOnCourseOne, TheSectionFlagShowsTheTrailAndTheSpinningLightThePulses) {
    ProgramRun program = race_program(2, false, {}, course::course_one);
    Process& run = program.set("DOUBLES_RACE_COURSE", "1").set("DOUBLES_PAD", "1").start();
    const auto ring_frames = [](const std::string& out) {
        const Race race = read_race(out);
        return std::count_if(race.steps.begin(), race.steps.end(), [](const auto& s) { return (s.second.word & bit_17) != 0; });
    };
    const auto ended = [&] {
        const std::string out = run.output();
        return ring_frames(out) >= 90 || out.find("Failed to find") != std::string::npos ||
               out.find("CPU exception") != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(250ms);
    const std::string early = run.output();
    ASSERT_GE(ring_frames(early), 90)
        << early.substr(0, 4000) << "\n...\n" << early.substr(early.size() > 6000 ? early.size() - 6000 : 0);
    ASSERT_TRUE(request_window_close("BRANDOVIL - Ostrevan", run.pid));
    EXPECT_TRUE(ends_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos);
    EXPECT_NE(out.find("[TEST] race requested type=2 course=1\n"), std::string::npos) << out.substr(0, 4000);
    EXPECT_NE(out.find("[TEST] race effects lookup found=51 missing=\n"), std::string::npos);
    EXPECT_NE(out.find(" segment=1 nodes=80330840\n"), std::string::npos) << "course 1's segment";

    const Race race = read_race(out);
    ASSERT_GE(race.steps.size(), 300u);
    // The lights by node: the spinning light on node 137 alone, the section flag within 0 to 6;
    // vehicle 0 drives the ring from 137 to 5, where it runs into the rail and stays.
    std::map<std::uint32_t, int> frames_with;   // bit -> frames of vehicle 0 with it
    unsigned node = race.steps.begin()->second.node;
    std::vector<unsigned> path = {node};
    std::set<unsigned> flagged;   // nodes with the section flag in some frame
    for (const auto& [counter, s] : race.steps) {
        SCOPED_TRACE("race frame " + std::to_string(counter) + ", node " + std::to_string(s.node));
        EXPECT_EQ((s.word & bit_16) != 0, s.node == 137) << "the spinning light of nodes 137 to 146";
        if ((s.word & bit_20) != 0) {
            EXPECT_LE(s.node, 5u) << "the section flag of nodes 0 to 6";
            flagged.insert(s.node);
        }
        if ((s.word & bit_17) != 0 && frames_with[bit_17] == 0) {
            EXPECT_EQ(s.node, 5u) << "the gauge full at the rail";
        }
        for (std::uint32_t b : {bit_16, bit_17, bit_20}) frames_with[b] += (s.word & b) != 0;
        if (s.node != node) {
            EXPECT_EQ(s.node, node == 5 ? 60u : node == 60 ? 137u : node == 137 ? 0u : node + 1) << "from node " << node;
            path.push_back(s.node);
        }
        node = s.node;
    }
    EXPECT_EQ(path, (std::vector<unsigned>{137, 0, 1, 2, 3, 4, 5})) << "round the ring to the rail";
    EXPECT_GE(frames_with[bit_16], 100) << "on node 137";
    EXPECT_EQ(flagged, (std::set<unsigned>{0, 1, 2, 3, 4, 5})) << "the section flag on each node of the range";

    // Each task against the report of the race frame it was built after, while vehicle 0 is in
    // the camera's view (status bit 26 clear).
    const auto list_calls = [](const Task& t, std::uint32_t list) { return t.calls.count(list) ? t.calls.at(list) : 0; };
    std::map<std::string, int> checked;
    int built = 0, grounded = 0;
    for (const Task& t : race.tasks) {
        if (t.built < 0 || race.steps.count(unsigned(t.built)) == 0) continue;
        built++;
        const Step& s = race.steps.at(unsigned(t.built));
        if ((s.status & status_26) != 0) continue;
        char word[12];
        std::snprintf(word, sizeof word, "%08X", s.word);
        SCOPED_TRACE("task built after race frame " + std::to_string(t.built) + ", word " + word);
        const bool trail = (s.word & bit_20) != 0, ring = (s.word & bit_17) != 0, pulses = (s.word & bit_16) != 0;
        EXPECT_EQ(list_calls(t, trail_list), ring ? 10 : trail ? 8 : 0);
        EXPECT_EQ(list_calls(t, pulse_list), pulses ? 3 : 0);
        EXPECT_EQ(list_calls(t, pulse_glow_list), pulses ? 1 : 0);
        if (ring) {
            EXPECT_EQ(s.shown[7], 0) << "no glow beside the ring";
        }
        for (const auto& [places, lists] : groups) {
            int n = 0, shown = 0;
            for (std::uint32_t l : lists) n += list_calls(t, l);
            for (int g : places) shown += s.shown[g];
            EXPECT_EQ(n, shown) << "group " << places.front() << " as shown";
        }
        int ground = 0;
        for (const auto& [l, n] : t.calls) ground += l >= 0x8008AE00 && l < 0x8008AE50 ? n : 0;
        EXPECT_EQ(ground, s.shown[0]) << "vehicle 0's ground object";
        grounded += ground == 1;
        checked[ring ? "ring" : trail ? "trail" : pulses ? "pulses" : "neither"]++;
    }
    EXPECT_GE(built, int(race.tasks.size()) - 10) << "tasks with their race frame";
    EXPECT_GE(grounded, int(race.tasks.size()) - 40) << "vehicle 0's ground object drawn";
    EXPECT_GE(checked["trail"], 20);
    EXPECT_GE(checked["pulses"], 50);
    EXPECT_GE(checked["ring"], 50);
}
