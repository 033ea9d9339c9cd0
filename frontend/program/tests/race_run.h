// The ROMs and options of the process tests' game runs: the game's sound data in every ROM, the
// ROM of game mode 4's screens, and the ROM and options of a race of the test build's race option
// (DOUBLES_RACE_TYPE).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kravel_test/audio.h"
#include "kravel_test/course_fixture.h"
#include "kravel_test/front_end_data.h"
#include "kravel_test/game_doubles.h"
#include "kravel_test/mode4_data.h"
#include "kravel_test/race_data.h"
#include "kravel_test/rom_builder.h"
#include "process_harness.h"

namespace program_test {

// The ROM with the game's sound data (both bank files, the sequence bank) that the audio set-up
// reads, and the engine-pitch constants of the vehicle sounds (1.0, 100.0, 0.01).
inline void write_with_game_sound(const kravel_test::RomBuilder& rom, const fs::path& path) {
    std::vector<std::uint8_t> image = rom.image();
    kravel_test::audio::game_sound::place(image);
    write_bytes(path, image);
}

// The same with a sound bank of `effects` effects (the mode 4 screens request effects up to 42).
inline void write_with_game_sound(const kravel_test::RomBuilder& rom, const fs::path& path, int effects) {
    std::vector<std::uint8_t> image = rom.image();
    kravel_test::audio::game_sound::place(image, effects);
    write_bytes(path, image);
}

// The doubles game's ROM of the front end: the boot's data and the front end's.
inline kravel_test::RomBuilder front_end_rom() {
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR, kravel_test::doubles::asset_rom_offset + kravel_test::doubles::asset_size);
    rom.with_boot_data();
    kravel_test::front_end_data::place(rom);
    return rom;
}

// The same for game mode 4: the boot's data, the front end's and the mode's.
inline kravel_test::RomBuilder mode4_rom() {
    kravel_test::RomBuilder rom = front_end_rom();
    kravel_test::mode4_data::place(rom);
    return rom;
}

// The ROM of a race, as `install`'s base.z64: the boot's data, the fixture course (as `variant`
// makes it) as its course segment with the race's tables (kravel_test::race_data), with `computer`
// the computer vehicles' control records (course::place_computer_race), then what `more` adds,
// and a sound bank of 42 effects (the countdown's cues).
inline void race_rom(const Install& install, bool computer,
                     const std::function<void(kravel_test::RomBuilder&)>& more = {},
                     const kravel_test::course::Variant& variant = kravel_test::course::course_three) {
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR, kravel_test::course::race_rom_size_for(variant));
    rom.with_boot_data();
    kravel_test::race_data::place(rom, variant);
    if (computer) kravel_test::course::place_computer_race(rom);
    if (more) more(rom);
    write_with_game_sound(rom, install.dir / "base.z64", 42);
}

// The options of a race of game type `type` in the test build: the program's `options` and the
// race option, which requests game mode 5 with that game type at the first game-mode step.
inline std::map<std::string, std::string> race_options(std::map<std::string, std::string> options, int type) {
    options["DOUBLES_RACE_TYPE"] = std::to_string(type);
    return options;
}

} // namespace program_test
