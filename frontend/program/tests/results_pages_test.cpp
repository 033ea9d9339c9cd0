// The results pages of a series on the program's own renderer (the test build's drawing variant,
// lavapipe), read back from the window: the series of two races that the race stand-in plays (game
// type 4 at race 0 with the player third, then game type 3 with car 3 first and the player
// second), each page held by the press gates while the window is read. Every picture of those
// pages is uniform in a colour of its own (kravel_test::results_pages_data), so each item is
// found at its place by its colour.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "kravel_test/drawing_data.h"
#include "kravel_test/front_end_data.h"
#include "kravel_test/game_doubles.h"
#include "kravel_test/results_pages_data.h"
#include "kravel_test/rom_builder.h"
#include "race_run.h"

#include "program_fixture.h"

namespace results_pages_test {

using namespace program_test;

class ResultsPages : public ProgramWithWindow {};

namespace data = kravel_test::results_pages_data;

// A colour as the window shows it (the game turns the VI's gamma off): 8-bit channels.
struct Shown {
    double rgb[3];
};
Shown rgb(double r, double g, double b) { return {{r, g, b}}; }
// A 5551 colour, dimmed by a box of black at alpha `dim` (0 for none).
Shown shown_5551(std::uint16_t colour, int dim = 0) {
    std::uint8_t c[3];
    kravel_test::uniform_pictures::channels(colour, c);
    const double keep = (255.0 - dim) / 255.0;
    return rgb(c[0] * keep, c[1] * keep, c[2] * keep);
}

// One item to find: its name, the N64 pixel and the colour there.
struct Item {
    std::string name;
    double x, y;
    Shown colour;
};

// The window pixel's distance from the item's colour (the largest channel difference).
double distance(const Screenshot& shot, const GameImageFit& fit, const Item& item) {
    const std::uint8_t* p = fit.at(shot, item.x, item.y);
    double d = 0;
    for (int c = 0; c < 3; c++) d = std::max(d, std::abs(p[c] - item.colour.rgb[c]));
    return d;
}

// Within 2 levels of 255 (a blend's rounding).
constexpr double tolerance = 2;

bool all_shown(const Screenshot& shot, const GameImageFit& fit, const std::vector<Item>& items) {
    for (const Item& item : items) {
        if (distance(shot, fit, item) > tolerance) return false;
    }
    return true;
}

std::string report(const Screenshot& shot, const GameImageFit& fit, const std::vector<Item>& items) {
    std::string out;
    for (const Item& item : items) {
        const std::uint8_t* p = fit.at(shot, item.x, item.y);
        char line[200];
        std::snprintf(line, sizeof line, "%s at (%.1f, %.1f): %d %d %d, want %.0f %.0f %.0f\n", item.name.c_str(), item.x,
                      item.y, p[0], p[1], p[2], item.colour.rgb[0], item.colour.rgb[1], item.colour.rgb[2]);
        out += line;
    }
    return out;
}

TEST_F(ResultsPages, ASeriesShowsItsResultsAndStandingsPagesInTheWindow) {
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom = front_end_rom();
    kravel_test::drawing_data::place(rom);
    kravel_test::front_end_data::place_after_race(rom);
    data::place(rom);
    program.game_rom(rom).native_resolution().renderer_folder();
    program.set("DOUBLES_DRAW", "1").set("DOUBLES_PAD_SCRIPT", "start@220+4,start@300+4,a@340+4");
    program.set("DOUBLES_RACES", "4;2:1,3,4,5,6,7,8");
    // Race 1: page 0, page 1's first option; race 2: page 0, page 1, and on page 2 a push left,
    // then down (the second option) and A.
    program.set("DOUBLES_FRONT_PRESSES", "a@0,a@1,a@0,a@1,left@2,down@2,a@2").set("DOUBLES_FRONT_GATED", "1");
    Process& run = program.start();
    int gates = 0;
    const auto open_gate = [&] { write_bytes(program.dir() / ("front_gate_" + std::to_string(gates++)), {}); };
    // A page takes about a minute on lavapipe beside another shard's programs, several on a
    // machine busy with more.
    const auto wait_for = [&](const std::function<bool(const std::string&)>& shown) {
        for (auto end = std::chrono::steady_clock::now() + 240s; !shown(run.output()) && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(50ms);
        }
        return shown(run.output());
    };
    const auto page_up = [&](int type, int page) {
        const std::string line = "[TEST] front type=" + std::to_string(type) + " page=" + std::to_string(page) +
                                 " fade_in=1 input=1 counter=31";
        return wait_for([&](const std::string& out) { return out.find(line) != std::string::npos; });
    };
    Screenshot shot;
    GameImageFit fit;
    const auto read_back = [&](const std::string& name, const std::vector<Item>& items) {
        const fs::path saved = fs::current_path() / ("results_pages_" + name + ".ppm");
        // As long as a page may take: the title menu's fade-in under the sanitizers beside another
        // shard took more than 30 s.
        const bool ok = grab_until_shown(run.pid, shot, fit, saved, [&] { return all_shown(shot, fit, items); }, 240s);
        EXPECT_TRUE(ok) << name << " (saved as " << saved << "):\n" << report(shot, fit, items);
        return ok;
    };

    // Race 1's race-times page, then page 1 of screen 4.
    ASSERT_TRUE(page_up(4, 0)) << run.output().substr(0, 6000);
    open_gate();
    ASSERT_TRUE(page_up(4, 1)) << run.output().substr(0, 6000);
    {
        std::vector<Item> items = {
            {"background panel", 10.5, 100.5, shown_5551(data::background.colour)},
            {"background panel", 132.5, 100.5, shown_5551(data::background.colour)},
            // Intensity 15 (and the race cell's 8) times the grey (180, 180, 180).
            {"grey picture", 280.5, 65.5, rgb(180, 180, 180)},
            {"grey picture", 160.5, 165.5, rgb(180, 180, 180)},
            {"race cell 0", 218.5, 135.5, rgb(180 * 136 / 255.0, 180 * 136 / 255.0, 180 * 136 / 255.0)},
            {"record 5", 200.5, 205.5, shown_5551(data::screen_4_options.colour)},
            {"record 5 dimmed behind the lower option", 265.5, 211.5, shown_5551(data::screen_4_options.colour, 100)},
        };
        // Race 1's places, 3, 2, 1, 5, 4, 9, 6, 7, on the grid: slot i at x 45 or 85.
        const int cars[8] = {3, 2, 1, 5, 4, 9, 6, 7}, ys[8] = {33, 53, 71, 91, 109, 129, 147, 167};
        for (int i = 0; i < 8; i++) {
            items.push_back({"car " + std::to_string(cars[i]) + " in slot " + std::to_string(i), (i % 2 ? 85 : 45) + 19.5,
                             ys[i] + 4.5, shown_5551(data::car_picture(std::uint32_t(cars[i])).colour)});
        }
        read_back("screen_4_page_1", items);
    }
    open_gate();
    // Race 2's race-times page, then page 1 of screen 3: the time panel's bar.
    ASSERT_TRUE(page_up(3, 0)) << run.output().substr(0, 6000);
    open_gate();
    ASSERT_TRUE(page_up(3, 1)) << run.output().substr(0, 6000);
    {
        const Shown bar = rgb(255, 99, 8);
        read_back("screen_3_page_1", {{"bar", 155.5, 123.5, bar}, {"bar", 288.5, 121.5, bar}, {"bar", 245.5, 127.5, bar}});
    }
    open_gate();
    // Page 2: no standing moved; the points panel in the window.
    ASSERT_TRUE(page_up(3, 2)) << run.output().substr(0, 6000);
    {
        std::vector<Item> items;
        for (int k = 0; k < 8; k++) {
            items.push_back({"arrow " + std::to_string(k), 151.5, 42.5 + 19 * k, shown_5551(data::arrow_none.colour)});
        }
        items.push_back({"points row 0", 178.5, 42.5, shown_5551(data::points_row.colour)});
        read_back("screen_3_page_2", items);
    }
    // A push left: ten frames later the names panel at rest, standing 0's row (car 3) at x 164.
    open_gate();
    ASSERT_TRUE(wait_for([](const std::string& out) {
        const std::size_t pushed = out.find("[TEST] front press left page=2");
        if (pushed == std::string::npos) return false;
        int frames = 0;
        for (std::size_t at = out.find("[TEST] front type=3 page=2 ", pushed); at != std::string::npos;
             at = out.find("[TEST] front type=3 page=2 ", at + 1)) {
            frames++;
        }
        return frames >= 11;
    })) << run.output().substr(0, 6000);
    read_back("screen_3_page_2_names", {{"car 3's name", 170.5, 42.5, shown_5551(data::car_name(3).colour)},
                                        {"car 3's name", 288.5, 42.5, shown_5551(data::car_name(3).colour)}});
    open_gate();
    open_gate();
    // Down and A: the title menu again.
    ASSERT_TRUE(wait_for([](const std::string& out) {
        const std::size_t left = out.find(" choice=1 next=3 requested=3 ");
        return left != std::string::npos && out.find("[TEST] modes current=3 ", left) != std::string::npos;
    })) << run.output().substr(0, 6000);
    read_back("title_menu", {{"title background", 160.5, 60.5, shown_5551(data::title_background.colour)}});

    ASSERT_TRUE(close_window(program_test::title, run.pid));
    const int status = run.wait(10s);
    EXPECT_TRUE(closed_cleanly(status, run.output())) << "status " << status << "\n" << run.output();
    const std::string out = run.output();
    EXPECT_EQ(game_modes_of(out), (std::vector<int>{0, 9, 0, 3, 4, 6, 5, 6, 3})) << out.substr(0, 6000);
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 6000);
    EXPECT_EQ(out.find("Unable to find a matching GBI"), std::string::npos);
    EXPECT_EQ(out.find("Validation"), std::string::npos) << out.substr(0, 6000);
}

} // namespace results_pages_test
