// A series of two races in the test build: the title menu leads into a race of game type 4 that
// the race stand-in plays (the player's laps of 67.6 and 68.0 s on a 60 s base time, seed 0),
// game mode 6 works out the generated finishing order, page 1's first option goes on to the
// series' next race, of game type 3, which the stand-in plays with car 3 first and the player
// second; its results, the series' standings page, and the second option there lead back to the
// title menu.
#include <gtest/gtest.h>

#include "kravel_test/front_end_data.h"
#include "kravel_test/game_doubles.h"
#include "kravel_test/rom_builder.h"
#include "process_harness.h"

#include <algorithm>
#include <sstream>

#include "program_fixture.h"

using namespace program_test;

class RaceSeries : public ProgramWithWindow {};

namespace {


// The front-end reports of game type `type` on `page`.
std::vector<std::string> front_reports(const std::string& out, int type, int page) {
    std::vector<std::string> found;
    const std::string prefix = "[TEST] front type=" + std::to_string(type) + " page=" + std::to_string(page) + " ";
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

bool any_has(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

} // namespace

TEST_F(RaceSeries, TwoRacesOfASeriesThenTheStandingsLeadBackToTheTitleMenu) {
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom = front_end_rom();
    kravel_test::front_end_data::place_after_race(rom);
    program.game_rom(rom).set("DOUBLES_PAD_SCRIPT", "start@220+4,start@300+4,a@340+4");
    // Race 2: the player second, racer 1 (car 3, the first car of race 1's order) first.
    program.set("DOUBLES_RACES", "4;2:1,3,4,5,6,7,8");
    // Race 1: page 0, page 1 with the first option (the next race); race 2: page 0, page 1, and
    // on page 2 down (the second option) and A.
    program.set("DOUBLES_FRONT_PRESSES", "a@0,a@1,a@0,a@1,down@2,a@2");
    Process& run = program.start();
    const std::vector<int> expected{0, 9, 0, 3, 4, 6, 5, 6, 3};
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (game_modes_of(run.output()) != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(300ms);   // a few frames of the title menu
    ASSERT_TRUE(close_window(title, run.pid));
    {
        const int status = run.wait(10s);
        EXPECT_TRUE(closed_cleanly(status, run.output())) << "status " << status << "\n" << run.output();
    }
    const std::string out = run.output();
    EXPECT_EQ(game_modes_of(out), expected) << out.substr(0, 6000);
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);

    const std::string times = " times=60234000,65329000,67600000,71029000,75699000,81321000,85792000,90967000 ";
    // Race 1, game type 4 at race 0: the seed-0 order with the player third.
    EXPECT_TRUE(any_has(front_reports(out, 4, 0), "results=3,2,1,5,4,9,6,7" + times + "place=3 "));
    // Its page 1 left with the first option: the series' next race, game type 3 in game mode 5.
    EXPECT_TRUE(any_has(front_reports(out, 4, 1), " fade_in=1 input=1 counter=31 choice=0 next=0 requested=6 "));
    EXPECT_TRUE(any_has(front_reports(out, 3, 1), " choice=0 next=5 requested=5 ")) << "the transition to race 2";
    // Race 2, game type 3, by the racers' places: car 3, the player (car 1), then race 1's order.
    const std::vector<std::string> race_2 = front_reports(out, 3, 0);
    ASSERT_FALSE(race_2.empty()) << out.substr(0, 6000);
    EXPECT_NE(race_2.front().find(" requested=6 results=3,1,2,5,4,9,6,7"), std::string::npos) << race_2.front();
    EXPECT_NE(race_2.front().find(" place=2 "), std::string::npos) << race_2.front();
    // The series update on page 1: the ROM's qualifying totals are 0, which any total reaches.
    EXPECT_TRUE(any_has(front_reports(out, 3, 1), " fade_in=1 input=1 counter=31 choice=0 next=5 requested=6 "));
    EXPECT_TRUE(any_has(front_reports(out, 3, 1), " place=2 figure=8"));
    // The standings page: down takes the second option, A leaves for the title menu.
    const std::vector<std::string> standings = front_reports(out, 3, 2);
    EXPECT_TRUE(any_has(standings, " fade_in=1 input=1 counter=31 choice=0 "));
    EXPECT_TRUE(any_has(standings, " choice=1 next=5 requested=6 ")) << "down takes the second option";
    EXPECT_TRUE(any_has(standings, " choice=1 next=3 requested=3 ")) << "page 2 left with the second option";
}
