// The game's save in the program: written as the game writes it, kept across a restart.
#include <gtest/gtest.h>

#include "kravel_test/front_end_data.h"
#include "kravel_test/choice_data.h"
#include "kravel_test/subscreen_data.h"
#include "kravel_test/rom_builder.h"
#include "process_harness.h"
#include "save_data.h"
#include "race_run.h"
#include "kravel/files.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "menu_driver.h"
#include "program_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace program_test;


// The game's save across restarts of the test build, on the runtime's save file: a fresh data
// folder (no save, or 128 KB of zeros) is formatted with the default save; the save scenario's
// record reaches its block and, after a window close, the file; a second run on the same folder
// loads it with status 0 (no error screen, no format, the file unchanged) and has the record
// live. A save of another signature is formatted, one with a changed byte shows the error
// screen and gets the defaults; either way the file as it was is kept as the .bak beside it.
TEST_F(ProgramWithWindow, TheGamesSaveSurvivesARestart) {
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR);
    rom.with_boot_data();
    kravel_test::front_end_data::place(rom);   // the start-up screens, which go on to the save's load
    place_save_data(rom);
    const auto run_once = [&](ProgramRun& program, bool save, const char* until) {
        std::map<std::string, std::string> more;
        if (save) more["DOUBLES_SAVE"] = "1";
        fs::remove(program.dir() / "output.txt");   // the last run's, not to be read as this one's
        Process& run = program.start({}, more);
        EXPECT_TRUE(run.wait_for_text(until, 30s)) << run.output();
        EXPECT_TRUE(wait_for_window(title, 20s, run.pid));
        EXPECT_TRUE(close_window(title, run.pid));
        {
            const int status = run.wait(20s);
            EXPECT_TRUE(closed_cleanly(status, run.output())) << "status " << status << "\n" << run.output();
        }
        return run.output();
    };

    for (const bool zeros : {false, true}) {
        SCOPED_TRACE(zeros ? "a save of 128 KB of zeros" : "no save");
        ProgramRun program = doubles_program();
        program.game_rom(rom);
        const fs::path save = program.dir() / "userdata" / "saves" / "universal.n64.project.bin";
        if (zeros) {
            fs::create_directories(save.parent_path());
            write_bytes(save, std::vector<std::uint8_t>(0x20000, 0));
        }
        const std::vector<std::uint8_t> defaults = with_tail_of_zeros(python_eeprom(rom, program.dir()));
        const std::vector<std::uint8_t> saved =
            with_tail_of_zeros(python_eeprom(rom, program.dir(), "entry 2 A 0 1234567 3 ABC"));
        ASSERT_EQ(defaults.size(), 0x20000u);

        // First run: the format, the defaults live, then the scenario's save in two frames.
        std::string out = run_once(program, true, "[TEST] save step done requested=");
        EXPECT_EQ(count_of(out, "[TEST] eeprom write block=0 "), 1u) << out;   // the format
        EXPECT_EQ(count_of(out, "[TEST] load status="), 1u) << out;
        EXPECT_NE(out.find("[TEST] load status=0 table2 A0=3000002,3,MOE A1=8000002,4,ROX"), std::string::npos) << out;
        EXPECT_LT(out.find("[TEST] load status=0"), out.find("[TEST] save requested"));
        EXPECT_EQ(read_bytes(save), saved);

        // Second run: loaded as it is, the record live, the file unchanged.
        out = run_once(program, false, "[TEST] load status=");
        EXPECT_EQ(count_of(out, "[TEST] eeprom write"), 0u) << out;
        EXPECT_EQ(count_of(out, "[TEST] error screen"), 0u) << out;
        EXPECT_NE(out.find("[TEST] load status=0 table2 A0=1234567,3,ABC A1=8000002,4,ROX"), std::string::npos) << out;
        EXPECT_EQ(read_bytes(save), saved);
    }

    struct Damage {
        const char* what;
        std::size_t byte;
        const char* status;
        bool formatted;
    };
    for (const Damage d : {Damage{"another signature", 3, "[TEST] load status=0", true},
                           Damage{"a changed image byte", 24 + 200, "[TEST] load status=34", false}}) {
        SCOPED_TRACE(d.what);
        ProgramRun program = doubles_program();
        program.game_rom(rom);
        const fs::path save = program.dir() / "userdata" / "saves" / "universal.n64.project.bin";
        std::vector<std::uint8_t> old = with_tail_of_zeros(python_eeprom(rom, program.dir(), "entry 2 A 0 1234567 3 ABC"));
        old[d.byte] ^= 0x20;
        old[0x10000] = 0x5A;   // beyond the EEPROM: kept by the game
        fs::create_directories(save.parent_path());
        write_bytes(save, old);
        std::vector<std::uint8_t> expected = with_tail_of_zeros(python_eeprom(rom, program.dir()));
        expected[0x10000] = 0x5A;
        const std::string out = run_once(program, false, "[TEST] load status=0");
        EXPECT_NE(out.find(d.status), std::string::npos) << out;
        EXPECT_EQ(count_of(out, "[TEST] eeprom write block=0 "), d.formatted ? 1u : 0u) << out;
        EXPECT_EQ(count_of(out, "[TEST] error screen code=34\n"), d.formatted ? 0u : 1u) << out;
        EXPECT_EQ(read_bytes(save), expected);
        EXPECT_EQ(read_bytes(kravel::sibling_path(save, ".bak")), old);
    }
}

// The sub-screen menu's save in the shipped program, on a data folder holding a valid save with a
// changed record: entered through the title menu into sub-state 4's menu, down four times onto
// the save line, A opens the dialog, right picks yes, A confirms; after the two notice frames the
// game's save write stores the default image, so bytes 8..511 of the file equal the default
// EEPROM content built by eeprom_image.py, and everything else is as it was.
TEST_F(ProgramWithWindow, SubScreenMenuSaveWritesTheDefaultImage) {
    ProgramRun program = doubles_program();
    kravel_test::RomBuilder rom = mode4_rom();
    kravel_test::choice_data::place(rom);
    kravel_test::subscreen_data::place(rom);
    place_save_data(rom);
    rom.word(0x8008F290, 4);
    rom.word(0x8008F240, 0);
    write_with_game_sound(rom, program.dir() / "base.z64", 48);
    const fs::path save = program.dir() / "userdata" / "saves" / "universal.n64.project.bin";
    std::vector<std::uint8_t> old = with_tail_of_zeros(python_eeprom(rom, program.dir(), "entry 2 A 0 1234567 3 ABC"));
    old[0x10000] = 0x5A;   // beyond the EEPROM
    const std::vector<std::uint8_t> defaults = python_eeprom(rom, program.dir());
    ASSERT_GE(defaults.size(), 512u);
    ASSERT_NE(std::vector<std::uint8_t>(old.begin() + 8, old.begin() + 512),
              std::vector<std::uint8_t>(defaults.begin() + 8, defaults.begin() + 512));
    fs::create_directories(save.parent_path());
    write_bytes(save, old);

    program.set("DOUBLES_MODE", "3")
        .set("DOUBLES_PAD_SCRIPT", "a@10+4,a@50+4,down@80+3,down@90+3,down@100+3,down@110+3,a@120+3,right@130+3,a@140+3");
    Process& run = program.start();
    EXPECT_TRUE(run.wait_for_text("[TEST] eeprom write", 60s)) << run.output().substr(0, 6000);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(close_window(title, run.pid));
    const int status = run.wait(20s);
    const std::string out = run.output();
    EXPECT_TRUE(closed_cleanly(status, out)) << "status " << status << "\n" << out.substr(0, 4000);
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out.substr(0, 4000);
    EXPECT_EQ(count_of(out, "[TEST] sound channel=5 number=42 request=2"), 2u) << "the dialog opened and confirmed";
    std::vector<std::uint8_t> expected = old;
    std::copy(defaults.begin() + 8, defaults.begin() + 512, expected.begin() + 8);
    EXPECT_EQ(read_bytes(save), expected);
}
