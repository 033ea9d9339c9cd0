// The game's screens in the program from the doubles build: the start-up screens and title menu,
// the showcase, game mode 4's screens, the race times and results, and the pak screen.
#include <gtest/gtest.h>

#include "kravel_test/audio.h"
#include "kravel_test/front_end_data.h"
#include "kravel_test/choice_data.h"
#include "kravel_test/records_data.h"
#include "kravel_test/records_view_data.h"
#include "kravel_test/two_pad_data.h"
#include "kravel_test/race_times_data.h"
#include "kravel_test/game_doubles.h"
#include "kravel_test/rom_builder.h"
#include "kravel_test/showcase_data.h"
#include "kravel_test/spectrum.h"
#include "process_harness.h"
#include "save_data.h"
#include "race_run.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "menu_driver.h"
#include "program_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace program_test;

// The start-up screens and the title menu in the shipped program: from a fresh data folder, with
// a ROM whose game data seeds mode 0's values, the fonts and the asset block of segment 1, and a
// virtual controller through SDL, the start-up's mapping, the controller shims and
// read_controllers. The modes run 0 (pak check, sprite lines, notice), 9 (the save), 0 (the title
// images, the music), 3 after START, and 4 after START and A in the title menu.
TEST_F(ProgramWithWindow, StartUpScreensAndTitleMenuLeadIntoARace) {
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom = front_end_rom();
    // Mode 9's save: the signature the EEPROM's first block is checked against.
    rom.word(0x80092D44, 0x80098850);
    rom.bytes(0x80098850, {'B', 'R', 'N', 'D', 'S', 'A', 'V', 'E'});
    std::vector<std::uint8_t> assets(kravel_test::doubles::asset_size);
    for (std::size_t i = 0; i < assets.size(); i++) assets[i] = std::uint8_t(i * 7 + 3);
    rom.at_offset(kravel_test::doubles::asset_rom_offset, assets);
    write_with_game_sound(rom, program.dir() / "base.z64");
    // START on the title images (the notice ends about step 116, the first image then runs 166
    // steps), START in the title menu, then A on the first option.
    program.set("DOUBLES_PAD_SCRIPT", "start@220+4,start@300+4,a@340+4");
    Process& run = program.start();
    const auto reached = [&] { return run.output().find("[TEST] modes current=4 ") != std::string::npos; };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!reached() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(reached()) << run.output().substr(0, 6000);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;
    EXPECT_NE(out.find("[TEST] pad attached=1 presses=3\n"), std::string::npos) << out.substr(0, 4000);

    // The modes in order (each change once), the music's start and the images of each mode's tasks.
    std::vector<int> modes;
    bool music_0x14 = false, title_image_in_0 = false, background_in_3 = false;
    int mode = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int current = 0, requested = 0, submode = 0;
        if (std::sscanf(line.c_str(), "[TEST] modes current=%d requested=%d submode=%d", &current, &requested, &submode) == 3) {
            if (modes.empty() || modes.back() != current) modes.push_back(current);
            mode = current;
        }
        if (line.rfind("[TEST] music song=14 command=2 ", 0) == 0) music_0x14 = true;
        if (line.rfind("[TEST] task images=", 0) == 0) {
            if (mode == 0 && line.find("0100A288") != std::string::npos) title_image_in_0 = true;
            if (mode == 3 && line.find("80373408") != std::string::npos) background_in_3 = true;
        }
    }
    EXPECT_EQ(modes, (std::vector<int>{0, 9, 0, 3, 4})) << out.substr(0, 4000);
    EXPECT_TRUE(music_0x14);
    EXPECT_TRUE(title_image_in_0);
    EXPECT_TRUE(background_in_3);
}

// Game mode 2 in the shipped program from a fresh data folder: the kit requests it at the first
// step (DOUBLES_MODE=2) on a ROM whose sub-mode table starts with the showcase
// (kravel_test/showcase_data.h, every model shown, after model 9). The first view slides model 0's
// name plate in from the right, sequence 0 of the synthetic bank plays through SDL's disk driver,
// and A on step 200 fades the music out in 15 steps (the record's level falls by 28180 / 15 a step
// and is set back as the fade ends) and leaves for game mode 3, whose title music follows.
TEST_F(ProgramWithWindow, ShowcasePlaysItsFirstViewAndLeavesOnA) {
    namespace sound = kravel_test::audio::game_sound;
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom = front_end_rom();
    kravel_test::showcase_data::place(rom);
    write_with_game_sound(rom, program.dir() / "base.z64");
    const fs::path disk = program.dir() / "audio.raw";
    program.set("DOUBLES_MODE", "2").set("DOUBLES_RECTS", "1").set("DOUBLES_PAD_SCRIPT", "a@200+4")
        .set("SDL_AUDIODRIVER", "disk").set("SDL_DISKAUDIOFILE", disk.string());
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] modes current=3 ", 60s)) << run.output().substr(0, 6000);
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;

    // Per step: the mode, the music record's changes and the name plate's x in the tasks.
    int step = -1, first_mode_2 = -1, requested_3 = -1, first_fade = -1, title_song = -1;
    std::vector<int> plate_x, levels;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int current = 0, requested = 0, submode = 0;
        if (std::sscanf(line.c_str(), "[TEST] modes current=%d requested=%d submode=%d", &current, &requested, &submode) == 3) {
            step++;
            if (current == 2 && first_mode_2 < 0) first_mode_2 = step;
            if (requested == 3 && requested_3 < 0) requested_3 = step;
        }
        unsigned song = 0, level = 0;
        int command = 0;
        if (std::sscanf(line.c_str(), "[TEST] music song=%X command=%d level=%X", &song, &command, &level) == 3) {
            if (step >= 200 && (requested_3 < 0 || step == requested_3) && song == 0) {
                if (first_fade < 0) first_fade = step;
                levels.push_back(int(level));
            }
            if (song == 0x14 && command == 2 && title_song < 0) title_song = step;
        }
        const std::string rects = "[TEST] task rects=";
        if (line.rfind(rects, 0) == 0) {
            const std::size_t at = line.find("010063C8@");
            if (at != std::string::npos) plate_x.push_back(std::atoi(line.c_str() + at + 9));
        }
    }
    ASSERT_GE(first_mode_2, 0) << out.substr(0, 4000);
    ASSERT_GE(plate_x.size(), 9u) << out.substr(0, 4000);
    EXPECT_EQ(std::vector<int>(plate_x.begin(), plate_x.begin() + 9),
              (std::vector<int>{400, 398, 390, 372, 340, 290, 218, 120, 60}));
    // The fade: A is seen within two steps, 14 falling levels, then the 15th step ends the fade,
    // sets the level back and requests game mode 3; the title's song starts after it.
    ASSERT_GT(requested_3, 200) << out.substr(0, 4000);
    EXPECT_LE(first_fade, 203);
    EXPECT_EQ(requested_3 - first_fade, 14);
    ASSERT_EQ(levels.size(), 15u);
    for (std::size_t k = 0; k < 14; k++) EXPECT_EQ(levels[k], 28180 - 1878 * int(k + 1)) << k;
    EXPECT_EQ(levels[14], 28180);
    EXPECT_GE(title_song, requested_3);

    // What the device played: sequence 0's pitch while the showcase runs.
    std::vector<std::uint8_t> bytes = read_bytes(disk);
    std::vector<double> left;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) left.push_back(double(std::int16_t(bytes[i] | bytes[i + 1] << 8)));
    std::size_t onset = 0;
    while (onset < left.size() && left[onset] == 0.0) onset++;
    constexpr std::size_t n = 8192;
    ASSERT_LT(onset + 22050 + n, left.size()) << "sound starts, and a second of it was written";
    const std::vector<double> m = kravel_test::spectrum::magnitudes(
        std::vector<double>(left.begin() + std::ptrdiff_t(onset + 22050), left.begin() + std::ptrdiff_t(onset + 22050 + n)));
    const std::size_t bin = std::size_t(sound::sequence_cycles(0)) * (n / sound::loop_samples);
    EXPECT_NEAR(double(std::max_element(m.begin(), m.end()) - m.begin()), double(bin), 3.0);
}

// Game mode 4 in the shipped program, from the translated title menu of game mode 3 (the kit
// requests mode 3 at once with DOUBLES_MODE=3) on a fresh data folder and a ROM carrying mode 4's
// data image, driven by a virtual controller: A shows the menu's options and A takes the first
// (sub-state 0); the entry selection draws its preview (its scissor and projection matrix); right,
// A and A lead to the departing scene's viewport and then to game mode 5. A second run backs out
// with B (SDL's X): game mode 3 is requested on the 7th frame of the closing fade, and the next A enters
// again with sequence 19.
TEST_F(ProgramWithWindow, GameModeFourSelectsAnEntryAndRequestsTheRace) {
    struct Run {
        std::string script;
        int last_mode;
    };
    const auto run_with = [&](const std::string& script, const std::vector<int>& until) {
        ProgramRun program = doubles_program();
        kravel_test::RomBuilder rom = mode4_rom();
        write_with_game_sound(rom, program.dir() / "base.z64");
        program.set("DOUBLES_MODE", "3").set("DOUBLES_PAD_SCRIPT", script);
        Process& run = program.start();
        const std::string out = close_when_done(run, [&] { return game_modes_of(run.output()) == until; }, 60s);
        EXPECT_EQ(game_modes_of(out), until) << out.substr(0, 6000);
        EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
        return out;
    };

    // A twice on the menu, then (after mode 4's opening fade) right, A, A.
    {
        const std::string out = run_with("a@10+4,a@50+4,right@100+4,a@110+4,a@120+4", {0, 3, 4, 5});
        const std::vector<std::string> tasks = lines_of(out, "[TEST] task scissors=");
        const auto preview = std::find_if(tasks.begin(), tasks.end(), [](const std::string& t) {
            return t.find("ED190020:004FC2B0") != std::string::npos && t.find("03800010:8008EE60") != std::string::npos &&
                   t.find("mtx=01030040:") != std::string::npos;
        });
        EXPECT_NE(preview, tasks.end()) << "the preview's scissor, viewport and projection";
        const auto departing = std::find_if(preview, tasks.end(), [](const std::string& t) {
            return t.find("03800010:8008EE70") != std::string::npos;
        });
        EXPECT_NE(departing, tasks.end()) << "the departing scene's viewport";
        const std::vector<std::string> sounds = lines_of(out, "[TEST] sound ");
        // The mode's music, and its stop at the end of the departing scene's fade-out (the game's
        // sound data here has fewer effects than the screens' numbers, which are not started).
        const std::vector<std::string> expected = {"channel=-1 number=19 request=2", "channel=-1 number=19 request=1"};
        EXPECT_EQ(sounds, expected) << out.substr(0, 6000);
        const std::vector<std::string> frames = lines_of(out, "[TEST] mode4 ");
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back(), "sub=0 module=0 leave=1 active=1 requested=5");
    }
    // B after the opening fade: 7 fade frames, then the menu; A enters again.
    {
        const std::string out = run_with("a@10+4,a@50+4,x@100+4,a@150+4", {0, 3, 4, 3, 4});
        const std::vector<std::string> frames = lines_of(out, "[TEST] mode4 ");
        const auto first = std::find_if(frames.begin(), frames.end(), [](const std::string& f) {
            return f.find(" active=0 ") != std::string::npos;
        });
        ASSERT_GE(frames.end() - first, 7) << out.substr(0, 6000);
        for (int k = 0; k < 6; k++) EXPECT_EQ(first[k], "sub=0 module=0 leave=0 active=0 requested=4") << k;
        EXPECT_EQ(first[6], "sub=0 module=0 leave=1 active=1 requested=3");
        const std::vector<std::string> sounds = lines_of(out, "[TEST] sound ");
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "channel=-1 number=19 request=2"), 2) << out.substr(0, 6000);
    }
}

// The two-pad selection in the shipped program: the data image holds sub-state 3, in which the kit
// starts game mode 4 (DOUBLES_MODE=4: the title menu offers that entry to two players only); pad 1
// only (the input library serves one player). Both halves'
// viewports and scissors, the slide's scissor after a stick push, A confirming and B withdrawing
// (effects 42 and 38 on slot 4, the sound data carrying 48 effects), and B again backing out:
// game mode 3 is requested on the 7th frame of the fade.
TEST_F(ProgramWithWindow, GameModeFourTwoPadSelectionConfirmsWithdrawsAndBacksOut) {
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom = mode4_rom();
    kravel_test::two_pad_data::place(rom);
    write_with_game_sound(rom, program.dir() / "base.z64", 48);
    program.set("DOUBLES_MODE", "4").set("DOUBLES_PAD_SCRIPT", "right@30+4,a@40+4,x@50+4,x@60+4");
    const auto backed_out = [&](const std::string& out) {
        const std::vector<std::string> frames = lines_of(out, "[TEST] mode4 ");
        return std::find(frames.begin(), frames.end(), "sub=3 module=0 leave=1 active=1 requested=3") != frames.end();
    };
    Process& run = program.start();
    const std::string out = close_when_done(run, [&] { return backed_out(run.output()); }, 60s);
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);

    const std::vector<std::string> tasks = lines_of(out, "[TEST] task scissors=");
    const auto views = std::find_if(tasks.begin(), tasks.end(), [](const std::string& t) {
        return t.find("ED0000F0:0027C2CC") != std::string::npos && t.find("ED2800F0:004FC2CC") != std::string::npos &&
               t.find("03800010:8008EFE0") != std::string::npos && t.find("03800010:8008EFF0") != std::string::npos &&
               t.find("mtx=01030040:") != std::string::npos;
    });
    EXPECT_NE(views, tasks.end()) << "both halves' viewports and scissors, and the projection";
    const auto slide = std::find_if(views, tasks.end(), [](const std::string& t) {
        return t.find("ED05C288:002542EC") != std::string::npos;
    });
    EXPECT_NE(slide, tasks.end()) << "player 1's slide scissor (23, 162)-(149, 187)";

    std::vector<std::string> effects;
    const std::vector<std::string> sounds = lines_of(out, "[TEST] sound ");
    for (const std::string& sound : sounds) {
        if (sound.rfind("channel=4 ", 0) == 0 && sound != "channel=4 number=40 request=2") effects.push_back(sound);
    }
    const std::vector<std::string> expected = {"channel=4 number=42 request=2", "channel=4 number=38 request=2",
                                               "channel=4 number=38 request=2"};
    EXPECT_EQ(effects, expected) << out.substr(0, 6000);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "channel=4 number=40 request=2"), 1) << "one cursor move";

    // The back-out fade: six frames with the screen inactive and the leave signal 0, then mode 3.
    std::vector<std::string> frames;
    const std::vector<std::string> all = lines_of(out, "[TEST] ");
    for (std::size_t i = 0; i + 1 < all.size(); i++) {
        if (all[i].rfind("mode4 sub=3 ", 0) == 0 && all[i + 1].rfind("two_pad ", 0) == 0) {
            frames.push_back(all[i].substr(6) + " | " + all[i + 1].substr(8));
        }
    }
    const auto first = std::find_if(frames.begin(), frames.end(), [](const std::string& f) {
        return f.find("active=0 confirmed=0,0") != std::string::npos;
    });
    ASSERT_GE(frames.end() - first, 7) << out.substr(0, 6000);
    for (int k = 0; k < 6; k++) {
        EXPECT_NE(first[k].find("leave=0"), std::string::npos) << first[k];
        EXPECT_NE(first[k].find("requested=4"), std::string::npos) << first[k];
        EXPECT_NE(first[k].find("active=0 confirmed=0,0"), std::string::npos) << first[k];
    }
    EXPECT_NE(first[6].find("leave=1"), std::string::npos) << first[6];
    EXPECT_NE(first[6].find("requested=3"), std::string::npos) << first[6];
    EXPECT_NE(first[6].find("active=1 confirmed=0,0"), std::string::npos) << first[6];
}

// Sub-state 4's choice and sound settings screens in the shipped program: the data image holds
// sub-state 4 and the sub-screen selector, which the title menu takes on A, A. Selector 1:
// the preview's viewport and scissor (19, 120)-(106, 159) reach the renderer; A, A apply entry 0
// to player 1's choice record and the selector returns to 0 (the sub-screen menu runs from the
// next frame). Selector 2: down twice onto the music slider, right held moves its knob right in
// the renderer's texture rectangles, B closes, and the fade's completion requests sequence 18.
TEST_F(ProgramWithWindow, GameModeFourChoiceAndSoundSettingsScreens) {
    const auto run_with = [&](std::int32_t screen, const std::string& script) {
        ProgramRun program = doubles_program();
        kravel_test::RomBuilder rom = mode4_rom();
        kravel_test::choice_data::place(rom);
        rom.word(0x8008F290, 4);
        rom.word(0x8008F240, std::uint32_t(screen));
        write_with_game_sound(rom, program.dir() / "base.z64", 48);
        program.set("DOUBLES_MODE", "3").set("DOUBLES_RECTS", "1").set("DOUBLES_PAD_SCRIPT", script);
        Process& run = program.start();
        const std::string out = close_when_done(run, [&] { return run.output().find("[TEST] sub_screen_0") != std::string::npos; }, 60s);
        EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
        EXPECT_NE(out.find("[TEST] sub_screen_0"), std::string::npos) << out.substr(0, 6000);
        return out;
    };
    // The sub-screen lines in order, and whether the sub-screen menu ran after the last of
    // them that still had this selector.
    const auto selectors = [&](const std::string& out) {
        std::vector<std::string> found;
        for (const std::string& line : lines_of(out, "[TEST] ")) {
            if (line.rfind("sub_screens ", 0) == 0 || line == "sub_screen_0") found.push_back(line);
        }
        return found;
    };

    {
        const std::string out = run_with(1, "a@10+4,a@50+4,a@88+4,a@98+4");
        const std::vector<std::string> tasks = lines_of(out, "[TEST] task scissors=");
        EXPECT_NE(std::find_if(tasks.begin(), tasks.end(), [](const std::string& t) {
                      return t.find("ED04C1E0:001A827C") != std::string::npos && t.find("03800010:8008ECA8") != std::string::npos;
                  }),
                  tasks.end())
            << "the preview's scissor and viewport";
        const std::vector<std::string> lines = selectors(out);
        const auto closed = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("selector=0 ") != std::string::npos; });
        ASSERT_NE(closed, lines.end()) << out.substr(0, 6000);
        EXPECT_EQ(*closed, "sub_screens selector=0 choice=10,1011,1022,1033,1044 applied=0");
        for (auto l = lines.begin(); l != closed; l++) {
            EXPECT_EQ(*l, "sub_screens selector=1 choice=00,0000,0000,0000,0000 applied=0") << "nothing applied before the fade's end";
        }
        ASSERT_NE(closed + 1, lines.end());
        EXPECT_EQ(closed[1], "sub_screen_0") << "from the next frame";
        const std::vector<std::string> sounds = lines_of(out, "[TEST] sound ");
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "channel=4 number=42 request=2"), 2) << out.substr(0, 6000);
    }
    {
        const std::string out = run_with(2, "a@10+4,a@50+4,down@78+3,down@88+3,right@98+30,x@138+4");
        std::vector<int> knobs;
        for (const std::string& task : lines_of(out, "[TEST] task rects=")) {
            std::istringstream items(task);
            for (std::string item; std::getline(items, item, ';');) {
                unsigned image = 0;
                int x = 0, y = 0;
                if (std::sscanf(item.c_str(), "%x@%d,%d", &image, &x, &y) == 3 && image == 0x80369AC0 && y == 132) knobs.push_back(x);
            }
        }
        ASSERT_FALSE(knobs.empty()) << out.substr(0, 6000);
        EXPECT_EQ(knobs.front(), int(kravel_test::choice_data::knob_start));
        EXPECT_EQ(knobs.back(), 264);
        EXPECT_TRUE(std::is_sorted(knobs.begin(), knobs.end()));
        const std::vector<std::string> sounds = lines_of(out, "[TEST] sound ");
        const auto closing = std::find(sounds.begin(), sounds.end(), "channel=5 number=38 request=2");
        ASSERT_NE(closing, sounds.end()) << out.substr(0, 6000);
        EXPECT_NE(std::find(closing, sounds.end(), "channel=-1 number=18 request=2"), sounds.end()) << out.substr(0, 6000);
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "channel=5 number=40 request=2"), 2) << "two cursor moves";
        const std::vector<std::string> lines = selectors(out);
        const auto closed = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("selector=0 ") != std::string::npos; });
        ASSERT_NE(closed, lines.end());
        ASSERT_NE(closed + 1, lines.end());
        EXPECT_EQ(closed[1], "sub_screen_0");
    }
}

// The records view (sub-state 5) in the shipped program from a fresh data folder: the data image
// holds sub-state 5, the screen's start flags, a record table and its format strings; the
// translated title menu enters game mode 4 on A, A. The lookup finds the screen, the renderer
// gets the tall panel's texture, the list's first time and name glyphs at x 133 and 236, and the
// row-0 scissor; right slides row 0's images in 12 px a frame from 292 to 64; B requests game
// mode 3 after the fade's 6 further frames, and the mode step runs it.
TEST_F(ProgramWithWindow, GameModeFourRecordsView) {
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom = mode4_rom();
    kravel_test::records_view_data::place(rom);
    write_with_game_sound(rom, program.dir() / "base.z64", 48);
    program.set("DOUBLES_MODE", "3").set("DOUBLES_RECTS", "1")
        .set("DOUBLES_PAD_SCRIPT", "a@10+4,a@40+4,a@50+4,right@90+4,x@150+4");
    Process& run = program.start();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const auto left = [&] {
        const std::string out = run.output();
        const std::size_t leaving = out.find("[TEST] records_view cursor=0 row0=1 row1=0 slide=0 in_x=64 active=0");
        return leaving != std::string::npos && out.find("[TEST] modes current=3", leaving) != std::string::npos;
    };
    while (!left() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(close_window(title, run.pid));
    const int status = run.wait(10s);
    const std::string out = run.output();
    EXPECT_TRUE(closed_cleanly(status, out)) << "status " << status << "\n" << out.substr(0, 4000);
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);

    const std::vector<std::string> tasks = lines_of(out, "[TEST] task scissors=");
    EXPECT_NE(std::find_if(tasks.begin(), tasks.end(), [](const std::string& t) { return t.find("ED09C108:0045C12C") != std::string::npos; }),
              tasks.end())
        << "row 0's scissor";
    const std::vector<std::string> images = lines_of(out, "[TEST] task images=");
    EXPECT_NE(std::find_if(images.begin(), images.end(), [](const std::string& t) { return t.find("80352FC0") != std::string::npos; }),
              images.end())
        << "the tall panel's texture";
    std::vector<int> row0_x;
    bool glyphs = false;
    for (const std::string& task : lines_of(out, "[TEST] task rects=")) {
        std::istringstream items(task);
        bool time = false, name = false;
        for (std::string item; std::getline(items, item, ';');) {
            unsigned at = 0;
            int x = 0, y = 0;
            if (std::sscanf(item.c_str(), "%x@%d,%d", &at, &x, &y) != 3) continue;
            if (at == 0x01005588 && y == 66) row0_x.push_back(x);   // value 1's image
            time = time || (at == kravel_test::front_end_data::glyph_texels + 0x900 && x == 133 && y == 122);
            name = name || (at == kravel_test::front_end_data::glyph_texels && x == 236 && y == 122);
        }
        glyphs = glyphs || (time && name);
    }
    EXPECT_TRUE(glyphs) << "the first entry's time (J) at x 133 and name (A) at x 236";
    ASSERT_GE(row0_x.size(), 20u) << out.substr(0, 6000);
    for (std::size_t k = 0; k < 20; k++) EXPECT_EQ(row0_x[k], 292 - 12 * int(k)) << k;
    EXPECT_EQ(row0_x.back(), 64);

    const std::vector<std::string> views = lines_of(out, "[TEST] records_view ");
    ASSERT_FALSE(views.empty()) << out.substr(0, 6000);
    EXPECT_EQ(views.front(), "cursor=0 row0=0 row1=0 slide=0 in_x=192 active=1") << "initialised on the first frame";
    const std::vector<std::string> lines = lines_of(out, "[TEST] ");
    const auto pressed = std::find(lines.begin(), lines.end(), "sound channel=4 number=38 request=2");
    ASSERT_NE(pressed, lines.end()) << out.substr(0, 6000);
    int frames = 0;
    auto l = pressed;
    for (; l != lines.end() && l->find("requested=3") == std::string::npos; l++) frames += l->rfind("mode4 sub=5", 0) == 0;
    ASSERT_NE(l, lines.end());
    EXPECT_EQ(frames, 5) << "the B frame's report stands before its sound; 6 further frames";
    EXPECT_EQ(l->rfind("mode4 sub=5 ", 0), 0u) << *l;
    EXPECT_NE(std::find_if(l, lines.end(), [](const std::string& x) { return x.rfind("modes current=3", 0) == 0; }), lines.end());
}


// Game mode 4's entry-selection screen of module 1 in the shipped program, on a fresh data folder
// with a valid save file: the data image holds sub-state 2, module 1 without the dispatcher's
// restart, the screen's start flags and pak phase 1; the translated title menu enters game mode 4
// on A, A. Four A presses reach it (effect 42 each: the detail view, the choice, its lock, the pak
// step); the renderer gets the glow and the frame's bar (its palette, texture and rectangle
// words); with no pak the step waits 30 frames, its status's 75 frames show message 1 from the
// seventh on (and through the fade) and state 3 follows six fade frames later. These screens write no EEPROM: the save file is as it was.
TEST_F(ProgramWithWindow, EntrySelectionScreenChoosesAndPassesThePakStep) {
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom = mode4_rom();
    rom.word(0x8008F290, 2).word(0x8008F294, 1).byte(0x8008EF00, 0);
    rom.byte(0x8008F0F4, 1).byte(0x8008F100, 1).byte(0x8008F090, 1).word(0x8008B4AC, 0xFE000000);
    place_save_data(rom);
    write_with_game_sound(rom, program.dir() / "base.z64", 48);   // effects 38 to 42 in the bank
    const fs::path save = program.dir() / "userdata" / "saves" / "universal.n64.project.bin";
    const std::vector<std::uint8_t> saved = with_tail_of_zeros(python_eeprom(rom, program.dir(), "entry 2 A 0 1234567 3 ABC"));
    fs::create_directories(save.parent_path());
    write_bytes(save, saved);
    program.set("DOUBLES_MODE", "3").set("DOUBLES_RECTS", "1")
        .set("DOUBLES_PAD_SCRIPT", "a@10+4,a@40+4,a@80+4,a@100+4,a@120+4,a@140+4");
    Process& run = program.start();
    const std::string until = "[TEST] mode4 sub=2 module=3 ";
    const std::string out = close_when_done(run, [&] { return run.output().find(until) != std::string::npos; }, 90s);
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
    ASSERT_NE(out.find(until), std::string::npos) << out.substr(0, 8000);
    const std::vector<std::string> rects = lines_of(out, "[TEST] task rects=");
    const auto in_a_task = [&](const std::string& what) {
        return std::any_of(rects.begin(), rects.end(), [&](const std::string& r) { return r.find(what) != std::string::npos; });
    };
    EXPECT_TRUE(in_a_task("803891D8@179,45") && in_a_task("803891D8@243,45")) << "the glow's halves";
    // The bar of sub-state 2: the palette, the texture, one rectangle; not sub-state 5's nor the
    // two-piece one.
    const std::vector<std::string> tasks = lines_of(out, "[TEST] task scissors=");
    const auto textures_in_a_task = [&](const std::string& what) {
        return std::any_of(tasks.begin(), tasks.end(), [&](const std::string& t) {
            const std::size_t at = t.find(" textures=");
            return at != std::string::npos && t.find(what, at) != std::string::npos;
        });
    };
    EXPECT_TRUE(textures_in_a_task("FD100000:0100A268,FD480007:0100A1A8,E436436C:00058310")) << out.substr(0, 8000);
    EXPECT_FALSE(textures_in_a_task("E436436C:001A8310"));
    EXPECT_FALSE(textures_in_a_task("E427436C:"));
    EXPECT_EQ(count_of(out, "[TEST] eeprom write"), 0u);
    EXPECT_EQ(read_bytes(save), saved) << "the save file at exit";
    // The frames of module 1, 2 and 5 in order, and the confirm effects.
    const std::vector<std::string> frames = lines_of(out, "[TEST] mode4 ");
    std::vector<int> modules;
    for (const std::string& f : frames) {
        const std::size_t at = f.find("module=");
        if (f.rfind("sub=2 ", 0) == 0 && at != std::string::npos) modules.push_back(std::atoi(f.c_str() + at + 7));
    }
    const auto first = [&](int m) { return std::find(modules.begin(), modules.end(), m) - modules.begin(); };
    ASSERT_LT(first(2), first(5));
    ASSERT_LT(first(5), first(3));
    EXPECT_EQ(first(3) - first(5), 30 + 75 + 6) << "the wait, the message from the step on, the fade";
    // Message 1 (no pak) in the frames of module 5, each drawn before its frame's report: none in
    // the arrival frame, phase 1's 30 and the status's first 6, then one a frame up to the
    // hand-over: the status's other 69 and the fade's first 5 (its sixth reports module 3).
    std::string shown;
    bool message = false;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("[TEST] pak message ", 0) == 0) {
            EXPECT_EQ(line, "[TEST] pak message code=1");
            message = true;
        } else if (line.rfind("[TEST] mode4 ", 0) == 0) {
            if (line.rfind("[TEST] mode4 sub=2 module=5 ", 0) == 0) shown += message ? 'm' : '-';
            message = false;
        }
    }
    EXPECT_EQ(shown, std::string(1 + 30 + 6, '-') + std::string(69 + 5, 'm'));
    const std::vector<std::string> sounds = lines_of(out, "[TEST] sound ");
    EXPECT_GE(std::count(sounds.begin(), sounds.end(), "channel=4 number=42 request=2"), 4) << out.substr(0, 6000);
}

// Game mode 4's record selection in the shipped program, on a fresh data folder: sub-state 1 of
// the data image (the kit starts game mode 4 in it, DOUBLES_MODE=4), whose confirmed entry hands over (through the kit's module-1 double) to module
// 3; the ROM holds ROM record 1 for course 3 with its block, a run record for course 3 and, in the
// pak header template that save_set_defaults copies, one saved record of course 3. The first run
// goes to slot 2, opens its details (their scissor and the item image's rectangle) and chooses
// it: module 4 follows with options +25 = 2. The second goes to slot 3: its choice starts the pak
// preparation, which finds no pak (status 1, shown), and A brings the cursor back to the second
// item.
TEST_F(ProgramWithWindow, RecordSelectionChoosesTheRunRecordOrPreparesThePak) {
    const auto has = [](const std::vector<std::string>& v, const std::string& x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    const auto run_with = [&](const std::string& script, const std::string& until) {
        ProgramRun program = doubles_program();
        kravel_test::RomBuilder rom = mode4_rom();
        kravel_test::records_data::place(rom);
        rom.word(0x8008F290, 1);                                   // sub-state 1
        rom.byte(0x8008ED2C, 3).word(0x8008ED30, 90000000).byte(0x8008ED34, 0);   // the run record
        constexpr std::uint32_t tmpl = 0x80098840;                 // saved record 0: course 3, key 0
        rom.byte(tmpl + 0x30, 5).byte(tmpl + 0x32, 1).byte(tmpl + 0x34, 3).word(tmpl + 0x38, 70000000);
        rom.byte(tmpl + 0x40, 1).byte(tmpl + 0x42, 0);
        write_with_game_sound(rom, program.dir() / "base.z64");
        program.set("DOUBLES_MODE", "4").set("DOUBLES_PAK_MODULE", "3").set("DOUBLES_SAVE_DEFAULTS", "1")
            .set("DOUBLES_RECTS", "1").set("DOUBLES_PAD_SCRIPT", script);
        Process& run = program.start();
        const std::string out = close_when_done(run, [&] { return run.output().find(until) != std::string::npos; }, 60s);
        EXPECT_NE(out.find(until), std::string::npos) << out.substr(0, 8000);
        EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
        EXPECT_NE(out.find("[TEST] save defaults"), std::string::npos);
        return out;
    };

    // The menu's A, the entry's panel and confirmation, then on the record screen down, A (slot 1),
    // right (slot 2), A (details), A (choice).
    {
        const std::string out =
            run_with("a@30+4,a@40+4,down@75+4,a@85+4,right@95+4,a@105+4,a@115+4", "module=4 leave=0");
        const std::vector<std::string> records = lines_of(out, "[TEST] records ");
        EXPECT_TRUE(has(records, "cursor=1 details=0 slots=111 status=0 code=0 chosen=0")) << out.substr(0, 8000);
        EXPECT_TRUE(has(records, "cursor=2 details=1 slots=111 status=0 code=0 chosen=0"));
        const std::vector<std::string> tasks = lines_of(out, "[TEST] task scissors=");
        EXPECT_TRUE(std::any_of(tasks.begin(), tasks.end(), [](const std::string& t) {
            return t.find("ED1D00C8:004F434C") != std::string::npos && t.find("mtx=01030040:") != std::string::npos;
        })) << "the details' scissor and projection";
        const std::vector<std::string> rects = lines_of(out, "[TEST] task rects=");
        EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [](const std::string& r) {
            return r.find("80336840@29,61") != std::string::npos;
        })) << "the first item's image at (29, 61)";
        const std::vector<std::string> frames = lines_of(out, "[TEST] mode4 ");
        const auto chosen = std::find_if(frames.begin(), frames.end(), [](const std::string& f) {
            return f.find("module=4") != std::string::npos;
        });
        ASSERT_NE(chosen, frames.end());
        EXPECT_EQ(records.back().substr(records.back().find("chosen=")), "chosen=2");
    }
    // Down, A (slot 1), left (slot 3), A (details), A (choice: the pak preparation, no pak), A.
    {
        const std::string out =
            run_with("a@30+4,a@40+4,down@75+4,a@85+4,left@95+4,a@105+4,a@115+4,a@135+4", "cursor=5 details=0 slots=000");
        const std::vector<std::string> records = lines_of(out, "[TEST] records ");
        EXPECT_TRUE(has(records, "cursor=6 details=1 slots=111 status=0 code=1 chosen=3")) << out.substr(0, 8000);
        EXPECT_TRUE(has(records, "cursor=6 details=1 slots=111 status=1 code=0 chosen=3")) << "the step's no-pak status";
    }
}

// The screens after a race in the shipped program: started in game mode 6 after a 3-lap race
// (the kit's game-state start) on a ROM whose game data seeds race 3's record tables, the fonts
// and the formats. Game type 0: the record set-up puts the 50 s first lap in row 0 under the
// default name, the rows are printed from the times' font at x 178, rows 4 and 5 are bars and
// the name entry's banner slides in after the fade-in. Game type 5: the two panels of the two-player screen.
TEST_F(ProgramWithWindow, RaceTimesScreensAfterARace) {
    namespace times = kravel_test::race_times_data;
    ProgramRun program = doubles_program();
    program.game_rom(front_end_rom());
    // The texture rectangles of every task: (image, x, y).
    struct Rect {
        std::uint32_t image;
        int x, y;
    };
    const auto tasks = [](const std::string& out) {
        std::vector<std::vector<Rect>> all;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("[TEST] task rects=", 0) != 0) continue;
            std::vector<Rect> rects;
            std::istringstream items(line.substr(18));
            for (std::string item; std::getline(items, item, ';');) {
                Rect r{};
                if (std::sscanf(item.c_str(), "%x@%d,%d", &r.image, &r.x, &r.y) == 3) rects.push_back(r);
            }
            all.push_back(rects);
        }
        return all;
    };
    const auto run_type = [&](int type, const std::function<bool(const std::string&)>& done) {
        Process& run = program.start({}, {{"DOUBLES_TIMES", std::to_string(type)}});
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done(run.output()) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(done(run.output())) << run.output().substr(0, 6000);
        EXPECT_TRUE(close_window(title, run.pid));
        {
            const int status = run.wait(10s);
            EXPECT_TRUE(closed_cleanly(status, run.output())) << "status " << status << "\n" << run.output();
        }
        const std::string out = run.output();
        EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
        return out;
    };

    const std::string out = run_type(0, [&](const std::string& o) { return tasks(o).size() >= 40; });
    EXPECT_NE(out.find("[TEST] records lap0=50000000,1," + std::string(times::default_name_text) + " mask=1 flags=3\n"),
              std::string::npos) << out.substr(0, 4000);
    std::vector<int> banner_x;
    bool rows = false, bars = false;
    for (const std::vector<Rect>& task : tasks(out)) {
        std::vector<int> row_ys, bar_ys;
        for (const Rect& r : task) {
            if (r.image == 0x8035B708) banner_x.push_back(r.x);
            if (r.x == 178 && r.image >= times::glyph_texels(0) && r.image <= times::glyph_texels(times::glyph_count - 1)) {
                row_ys.push_back(r.y);
            }
            if (r.image == 0x8035BB50) bar_ys.push_back(r.y);
        }
        rows = rows || row_ys.size() >= 4;   // three laps and the total, each starting at x 178
        bars = bars || bar_ys == std::vector<int>{171, 185};
    }
    EXPECT_TRUE(rows);
    EXPECT_TRUE(bars);
    // The banner waits at x -5 while the screen fades in, then slides.
    const std::size_t waiting = std::size_t(std::find_if(banner_x.begin(), banner_x.end(), [](int x) { return x != -5; }) -
                                            banner_x.begin());
    EXPECT_GE(waiting, 1u);
    banner_x.erase(banner_x.begin(), banner_x.begin() + std::ptrdiff_t(waiting));
    ASSERT_GE(banner_x.size(), 31u);
    for (std::size_t i = 0; i < 30; i++) EXPECT_EQ(banner_x[i], -5 + 2 * int(i + 1)) << i;
    EXPECT_EQ(banner_x.back(), 55);

    const std::string two = run_type(5, [&](const std::string& o) { return tasks(o).size() >= 5; });
    bool panels = false;
    for (const std::vector<Rect>& task : tasks(two)) {
        int found = 0;
        for (const Rect& r : task) found += r.image == 0x803567D0 && r.x == 41 && (r.y == 37 || r.y == 133);
        panels = panels || found == 2;
    }
    EXPECT_TRUE(panels) << two.substr(0, 4000);
    EXPECT_NE(two.find("[TEST] records lap0=61000000,1,0 mask=0 flags=0\n"), std::string::npos)
        << "no record set-up for two players";
}

// After a race in the shipped program: the title menu leads into a race of game type 2 (the test
// build's race stand-in writes what it leaves), game mode 6 works out the finishing order from
// the ROM's base time and the player's best lap, shows the race-times screen, then page 1, and
// after down (the second option) and A ramps and fades out into the title menu.
TEST_F(ProgramWithWindow, RaceResultsAfterARaceLeadBackToTheTitleMenu) {
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom = front_end_rom();
    kravel_test::front_end_data::place_after_race(rom);
    std::vector<std::uint8_t> assets(kravel_test::doubles::asset_size);
    for (std::size_t i = 0; i < assets.size(); i++) assets[i] = std::uint8_t(i * 7 + 3);
    rom.at_offset(kravel_test::doubles::asset_rom_offset, assets);
    write_with_game_sound(rom, program.dir() / "base.z64");
    program.set("DOUBLES_PAD_SCRIPT", "start@220+4,start@300+4,a@340+4").set("DOUBLES_RACES", "2")
        .set("DOUBLES_FRONT_PRESSES", "a@0,down@1,a@1");
    Process& run = program.start();
    const std::vector<int> expected{0, 9, 0, 3, 4, 6, 3};
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (game_modes_of(run.output()) != expected && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(500ms);   // a few frames of the title menu
    ASSERT_TRUE(closes_cleanly(run, 10s));
    const std::string out = run.output();
    EXPECT_EQ(game_modes_of(out), expected) << out.substr(0, 6000);
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
    const std::string results = "results=3,2,1,5,4,9,6,7 times=60234000,65329000,67600000,71029000,75699000,81321000,"
                                "85792000,90967000 place=3";
    EXPECT_NE(out.find("[TEST] front type=2 page=0 fade_in=1 input=1 counter=31 choice=0"), std::string::npos)
        << out.substr(0, 6000);
    EXPECT_NE(out.find(results), std::string::npos) << out.substr(0, 6000);
    EXPECT_NE(out.find("[TEST] front press a page=0\n[TEST]"), std::string::npos);
    EXPECT_NE(out.find("page=1 fade_in=1 input=1 counter=31 choice=0"), std::string::npos);
    EXPECT_NE(out.find("page=1 fade_in=1 input=0"), std::string::npos) << "page 1 left";
    // Page 1 left with the second option: the title menu's mode after the 1.0 s fade.
    EXPECT_NE(out.find(" choice=1 next=3 requested=3 "), std::string::npos) << out.substr(0, 6000);
    // The title menu's background in mode 3 after mode 6.
    bool background_after = false, race_times_image = false;
    int mode = 0;
    bool seen_6 = false;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int current = 0, requested = 0, submode = 0;
        if (std::sscanf(line.c_str(), "[TEST] modes current=%d requested=%d submode=%d", &current, &requested, &submode) == 3) {
            mode = current;
            seen_6 = seen_6 || current == 6;
        }
        if (line.rfind("[TEST] task images=", 0) == 0) {
            if (mode == 3 && seen_6 && line.find("80373408") != std::string::npos) background_after = true;
            if (mode == 6 && line.find("80360268") != std::string::npos) race_times_image = true;   // image 0
        }
    }
    EXPECT_TRUE(race_times_image) << "the race-times screen's image 0";
    EXPECT_TRUE(background_after);
}

// The pak screen of the test build on the kit's fake pak, driven through an SDL virtual
// controller: the note list fades in, the held stick moves the cursor on its first frame, 17
// frames later and then every 5 (scrolling the list from row 5), stops when let go, and START
// fades the screen out over 30 frames and requests mode 0.
TEST_F(ProgramWithWindow, PakScreenFollowsAVirtualController) {
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR);
    rom.with_boot_data();
    kravel_test::front_end_data::place(rom);
    place_save_data(rom);
    // The pak screen's data: its row palettes, its seven strings (two glyphs each) and the digit
    // divisors.
    for (std::uint32_t i = 0; i < 3; i++) rom.word(0x80092D18 + 4 * i, 0x80092C10 + 0x20 * i);
    for (std::uint32_t i = 0; i < 7; i++) {
        const std::uint32_t text = 0x80098C00 + 8 * i;
        rom.word(0x80092CE8 + 4 * i, text);
        rom.bytes(text, {std::uint8_t(0x1A + i), std::uint8_t(0x1B + i), 255});
    }
    std::uint32_t divisor = 1000000000;
    for (std::uint32_t i = 0; i < 10; i++, divisor /= 10) rom.word(0x80092D64 + 4 * i, divisor);
    Process& run = program.game_rom(rom).set("DOUBLES_PAK", "1").start();
    struct Line {
        int state, row, top;
        unsigned requested;
    };
    const auto pak_lines = [&] {
        std::vector<Line> lines;
        std::istringstream in(run.output());
        for (std::string line; std::getline(in, line);) {
            Line l{};
            if (std::sscanf(line.c_str(), "[TEST] pak state=%d row=%d top=%d requested=%u", &l.state, &l.row, &l.top,
                            &l.requested) == 4) {
                lines.push_back(l);
            }
        }
        return lines;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const auto left = [&] {
        const std::vector<Line> lines = pak_lines();
        return !lines.empty() && lines.back().requested == 0;
    };
    while (!left() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(left()) << run.output();
    ASSERT_TRUE(wait_for_window(title, 20s, run.pid));
    ASSERT_TRUE(closes_cleanly(run, 20s));
    const std::string out = run.output();
    EXPECT_NE(out.find("[TEST] pak pad attached=1"), std::string::npos) << out;
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;

    const std::vector<Line> lines = pak_lines();
    // The fade in, then the list.
    std::size_t at = 0;
    while (at < lines.size() && lines[at].state != 1) at++;
    ASSERT_LT(at, lines.size());
    std::vector<int> moves;
    int last_note = 0, list_frame = 0;
    std::size_t fading = 0;
    for (std::size_t i = at; i < lines.size(); i++, list_frame++) {
        const int note = lines[i].row + lines[i].top;
        if (lines[i].state == 1 && note != last_note) moves.push_back(list_frame);
        last_note = note;
        if (lines[i].state == 11) fading++;
    }
    ASSERT_EQ(moves.size(), 6u) << out;
    const int first = moves.front();
    EXPECT_LE(first, 3);
    EXPECT_EQ(moves, (std::vector<int>{first, first + 17, first + 22, first + 27, first + 32, first + 37}));
    EXPECT_EQ(lines.back().row, 5);
    EXPECT_EQ(lines.back().top, 1);
    EXPECT_EQ(fading, 31u);   // the START frame and 30 fade frames
    EXPECT_EQ(lines.back().state, 0);
    EXPECT_EQ(lines.back().requested, 0u);
}
