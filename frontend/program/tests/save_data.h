// The save data the game-screen and save tests place in their ROMs, and the EEPROM image the
// game writes from it as a Python model of the save format computes it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kravel_test/process.h"
#include "kravel_test/rom_builder.h"
#include "kravel_test_paths.h"
#include "process_harness.h"

namespace program_test {

// The ROM's save data: the signature and its pointer, the default option words, the record
// tables' base values, ids and names, and where each list lies in the EEPROM.
inline constexpr std::uint32_t save_signature_at = 0x80098900;
inline constexpr std::uint32_t save_tables_start = 0x800987BC, save_tables_end = 0x80098840;
inline constexpr std::uint32_t save_option_a = (0x3Fu << 22) | (6u << 18), save_option_b = (0x1Fu << 26) | (5u << 23);

inline void place_save_data(kravel_test::RomBuilder& rom) {
    rom.word(0x80092D44, save_signature_at);
    const std::string signature = "BRNDSAVE";
    for (std::size_t i = 0; i < 8; i++) rom.byte(save_signature_at + std::uint32_t(i), std::uint8_t(signature[i]));
    rom.word(0x80092D48, save_option_a);
    rom.word(0x80092D4C, save_option_b);
    const char* names[] = {"ZED", "KAI", "MOE", "ROX", "VIC"};
    for (std::uint32_t t = 0; t < 6; t++) {
        rom.word(0x800987BC + 4 * t, 1000000 * (t + 1) + t);
        rom.word(0x800987D4 + 4 * t, 0xFFF00000u + t);
        for (std::uint32_t k = 0; k < 5; k++) rom.byte(0x800987EC + 5 * t + k, std::uint8_t(1 + (t + k) % 5));
        rom.byte(0x80098820 + t, std::uint8_t(3 + 10 * t));
        rom.byte(0x80098828 + t, std::uint8_t(8 + 10 * t));
        rom.byte(0x80098830 + t, std::uint8_t(20 * t));
        rom.byte(0x80098838 + t, std::uint8_t(20 * t + 10));
    }
    for (std::uint32_t i = 0; i < 5; i++) {
        for (std::uint32_t c = 0; c < 3; c++) rom.byte(0x8009880C + 4 * i + c, std::uint8_t(names[i][c]));
    }
}

// The EEPROM content that eeprom_image.py builds from the same ROM data, with its overrides.
inline std::vector<std::uint8_t> python_eeprom(const kravel_test::RomBuilder& rom, const fs::path& folder,
                                               const std::string& overrides = "") {
    const std::vector<std::uint8_t>& image = rom.image();
    const auto rom_bytes = [&](std::uint32_t address, std::size_t n) {
        const std::size_t at = kravel_test::RomBuilder::offset_of(address);
        return std::vector<std::uint8_t>(image.begin() + long(at), image.begin() + long(at + n));
    };
    std::vector<std::uint8_t> data = rom_bytes(save_signature_at, 8);
    for (std::uint32_t w : {save_option_a, save_option_b}) {
        for (int s = 24; s >= 0; s -= 8) data.push_back(std::uint8_t(w >> s));
    }
    const std::vector<std::uint8_t> tables = rom_bytes(save_tables_start, save_tables_end - save_tables_start);
    data.insert(data.end(), tables.begin(), tables.end());
    const fs::path in = folder / "eeprom_data.bin", out = folder / "eeprom_expected.bin";
    write_bytes(in, data);
    const std::string command = "/usr/bin/python3 '" KRAVEL_SOURCE_ROOT "/generated/tests/system/eeprom_image.py' '" +
                                in.string() + "' '" + out.string() + "' " + overrides;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read_bytes(out);
}

inline std::vector<std::uint8_t> with_tail_of_zeros(std::vector<std::uint8_t> eeprom) {
    eeprom.resize(0x20000, 0);
    return eeprom;
}

} // namespace program_test
