// Game mode 8 in the test build from a fresh data folder: the records screen found through the
// scene builder, its images in the renderer's lists, and the way through the mode's menu to the
// race.
#include <gtest/gtest.h>

// Before X11's headers, whose macros (None) clash with the code's names.
#include "kravel_test/mode8_data.h"
#include "process_harness.h"
#include "race_run.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_paths.h"
#include "program_fixture.h"

using namespace program_test;

namespace {

// A command's two words as the doubles program reports them.
std::string words(std::uint32_t w0, std::uint32_t w1) {
    char text[24];
    std::snprintf(text, sizeof text, "%08X:%08X", w0, w1);
    return text;
}
// A texture rectangle (tile 0) and a fill rectangle from (x0, y0) to (x1, y1).
std::string texture_rect(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    return words(0xE4000000 | x1 << 14 | y1 << 2, x0 << 14 | y0 << 2);
}
std::string fill_rect(const std::int16_t (&r)[4]) {
    return words(0xF6000000 | std::uint32_t(r[2]) << 14 | std::uint32_t(r[3]) << 2,
                 std::uint32_t(r[0]) << 14 | std::uint32_t(r[1]) << 2);
}

// The list of a task's words, and whether `part` stands in it as a run of whole items.
bool holds(const std::string& task, const std::vector<std::string>& part) {
    std::string run;
    for (const std::string& w : part) run += (run.empty() ? "" : ",") + w;
    return ("," + task + ",").find("," + run + ",") != std::string::npos;
}

// One frame of game mode 8 as the doubles program reports it after the draw, with the sound
// requests it left.
struct Frame {
    unsigned screen = 0, cursor = 0, fade_in = 0, active = 0, menu_cursor = 0, menu_fade_in = 0, menu_active = 0,
             options_0 = 0, options_2 = 0;
    int requested = 0;
    std::vector<std::string> sounds;
};

std::vector<Frame> frames_of(const std::string& out) {
    std::vector<Frame> frames;
    for (const std::string& line : lines_of(out, "[TEST] ")) {
        Frame f;
        if (std::sscanf(line.c_str(),
                        "mode8 screen=%u cursor=%u fade_in=%u active=%u menu_cursor=%u menu_fade_in=%u menu_active=%u "
                        "options=%u,%u requested=%d",
                        &f.screen, &f.cursor, &f.fade_in, &f.active, &f.menu_cursor, &f.menu_fade_in, &f.menu_active,
                        &f.options_0, &f.options_2, &f.requested) == 10) {
            frames.push_back(f);
        } else if (line.rfind("sound ", 0) == 0 && !frames.empty()) {
            frames.back().sounds.push_back(line.substr(6));
        }
    }
    return frames;
}

} // namespace

class ProgramInModeEight : public ProgramWithWindow {};

// Started in game mode 8 on a ROM holding both screens' start flags: the scene builder's call
// reaches the records screen, which fades in over 6 frames and takes input from then on; its two
// 160x13 images, the tab and the row boxes (box 0 blinking 8 frames in 16 on row 0) are in the
// renderer's lists. A on row 0 (effect 42) fades out over 6 frames and hands over to the menu,
// whose first frame draws its four 128x16 items at y 64, 96, 128 and 160, item 0 yellow. Down
// (effect 40) and A (effect 42) confirm item 1: 30 frames later the game options hold 6 and 200,
// game mode 5 is requested with the menu kept for the next visit, and the mode step enters it.
TEST_F(ProgramInModeEight, RecordsScreenAndMenuLeadToTheRace) {
    namespace data = kravel_test::mode8_data;
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom = mode4_rom();
    data::place(rom);
    write_with_game_sound(rom, program.dir() / "base.z64", 48);
    Process& run = program.set("DOUBLES_MODE", "8").set("DOUBLES_PAD_SCRIPT", "a@20+3,down@45+3,a@55+3").start();
    const auto entered = [&] {
        const std::string out = run.output();
        const std::size_t requested = out.find(" requested=5\n");
        return requested != std::string::npos && out.find("[TEST] modes current=5 ", requested) != std::string::npos;
    };
    const std::string out = close_when_done(run, entered, 60s);
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
    ASSERT_TRUE(entered()) << out.substr(0, 8000);

    // The records screen: 6 frames of fade-in after its first, input from then on.
    const std::vector<Frame> frames = frames_of(out);
    ASSERT_GE(frames.size(), 8u) << out.substr(0, 8000);
    for (std::size_t k = 0; k < 7; k++) EXPECT_EQ(frames[k].fade_in, k == 6 ? 1u : 0u) << k;
    const auto first = [&](std::size_t from, auto&& is) {
        std::size_t k = from;
        while (k < frames.size() && !is(frames[k])) k++;
        return k;
    };
    const std::size_t a = first(0, [](const Frame& f) { return f.active == 0; });
    ASSERT_LT(a + 7, frames.size()) << out.substr(0, 8000);
    EXPECT_GE(a, 7u) << "A after the fade-in";
    ASSERT_EQ(frames[0].sounds.size(), 1u);
    EXPECT_EQ(frames[0].sounds[0].rfind("channel=-1 number=16 ", 0), 0u) << "the mode's music, started by its step";
    for (std::size_t k = 0; k < a; k++) {
        EXPECT_EQ(frames[k].screen, 0u) << k;
        EXPECT_EQ(frames[k].cursor, 0u) << k;
        if (k > 0) {
            EXPECT_EQ(frames[k].sounds, std::vector<std::string>{}) << k;
        }
    }
    EXPECT_EQ(frames[a].cursor, 0u);
    EXPECT_EQ(frames[a].sounds, std::vector<std::string>{"channel=4 number=42 request=2"});
    for (std::size_t k = a + 1; k < a + 6; k++) {
        EXPECT_EQ(frames[k].screen, 0u) << k - a;
        EXPECT_EQ(frames[k].active, 0u) << k - a;
    }
    EXPECT_EQ(frames[a + 6].screen, 1u) << "the hand-over on the 6th frame of the fade-out";
    EXPECT_EQ(frames[a + 6].active, 1u);
    EXPECT_EQ(frames[a + 6].fade_in, 0u);

    // The menu: its own 6-frame fade-in, down to item 1, A; 30 frames later game mode 5 with the
    // options of item 1, and the menu kept for the next visit.
    for (std::size_t k = a + 7; k < a + 13; k++) EXPECT_EQ(frames[k].menu_fade_in, 0u) << k - a;
    EXPECT_EQ(frames[a + 13].menu_fade_in, 1u);
    const std::size_t down = first(a, [](const Frame& f) { return f.menu_cursor == 1; });
    const std::size_t confirm = first(a, [](const Frame& f) { return f.menu_active == 0; });
    ASSERT_LT(down, confirm);
    ASSERT_LT(confirm + 30, frames.size()) << out.substr(0, 8000);
    EXPECT_EQ(frames[down].sounds, std::vector<std::string>{"channel=4 number=40 request=2"});
    EXPECT_EQ(frames[confirm].menu_cursor, 1u);
    EXPECT_EQ(frames[confirm].sounds, std::vector<std::string>{"channel=4 number=42 request=2"});
    static_assert(data::ramp_seconds == 0.5f);
    // The music ramp, called from the confirming frame on, completes 0.5 s (15 steps) after its
    // first call and asks music channel 0 to stop.
    for (std::size_t k = confirm; k < confirm + 30; k++) {
        EXPECT_EQ(frames[k].requested, 8) << k - confirm;
        EXPECT_EQ(frames[k].menu_active, 0u) << k - confirm;
        if (k > confirm) {
            EXPECT_EQ(frames[k].sounds, k == confirm + 15 ? std::vector<std::string>{"channel=-1 number=16 request=1"}
                                                           : std::vector<std::string>{})
                << k - confirm;
        }
    }
    const Frame& left = frames[confirm + 30];
    EXPECT_EQ(left.requested, 5);
    EXPECT_EQ(left.options_0, 6u);
    EXPECT_EQ(left.options_2, 200u);
    EXPECT_EQ(left.screen, 1u);
    EXPECT_EQ(left.menu_active, 1u);
    EXPECT_EQ(left.menu_fade_in, 0u);

    // The lists: one task of the records screen for each of its frames, then the menu's.
    const std::vector<std::string> tasks = lines_of(out, "[TEST] mode8 task words=");
    const auto is_records = [](const std::string& t) { return t.find("FD88004F:803388E8") != std::string::npos; };
    const auto is_menu = [](const std::string& t) { return t.find("FD68003F:803B60F0") != std::string::npos; };
    const auto records = std::find_if(tasks.begin(), tasks.end(), is_records);
    const auto menu = std::find_if(records, tasks.end(), [&](const std::string& t) { return !is_records(t); });
    ASSERT_EQ(std::size_t(menu - records), a + 7) << out.substr(0, 8000);
    ASSERT_NE(menu, tasks.end());
    EXPECT_TRUE(is_menu(*menu)) << *menu;
    const std::string image = words(0xFA000000, data::image_colour), box = words(0xFA000000, data::box_colour);
    for (auto t = records; t != menu; t++) {
        const std::size_t k = std::size_t(t - records);
        SCOPED_TRACE(k);
        EXPECT_FALSE(is_menu(*t));
        EXPECT_TRUE(holds(*t, {image, "FD88004F:803388E8", "E42D4128:000740F4", "FD88004F:80339118",
                               texture_rect(29, 76, 181, 89)}));
        // The tab without its highlight on a menu row, then the row boxes: box 0 blinks.
        std::vector<std::string> tab_and_boxes = {image, "FD88002F:803384F0", texture_rect(54, 93, 150, 114)};
        if (k % 16 < 8) tab_and_boxes.insert(tab_and_boxes.end(), {box, fill_rect(data::box_rects[0])});
        tab_and_boxes.insert(tab_and_boxes.end(), {box, fill_rect(data::box_rects[1])});
        EXPECT_TRUE(holds(*t, tab_and_boxes)) << *t;
    }
    // The menu's first frame: the four items at y 64 to 160, item 0 yellow on blink 0.
    const std::uint32_t items[4] = {0x803B60F0, 0x803B5CE8, 0x803B54D8, 0x803B58E0};
    for (std::uint32_t i = 0; i < 4; i++) {
        const std::uint32_t y = 64 + 32 * i;
        EXPECT_TRUE(holds(*menu, {words(0xFA000000, i == 0 ? 0xFFFF00FF : 0xB4B4B4FF), words(0xFD68003F, items[i]),
                                  texture_rect(100, y, 220, y + 16)}))
            << i << " " << *menu;
    }
    EXPECT_EQ(std::count_if(menu, tasks.end(), is_records), 0) << "no records screen after the hand-over";
}
