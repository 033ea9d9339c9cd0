// What the process tests read of the whole game's run: its RDRAM, and the save it writes.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "kravel_test/game_data/whole_game.h"
#include "kravel_test/rom_builder.h"
#include "platform/sanitizers.h"
#include "kravel_test_paths.h"
#include "process_harness.h"

namespace whole_game {

using namespace program_test;

constexpr std::size_t rdram_size = 0x800000;
// Where the game notes that its EEPROM was read, and the read's status; the save's size.
constexpr std::uint32_t eeprom_loaded = 0x80092D40, eeprom_status = 0x80092D50;
constexpr std::size_t save_size = 0x20000;
// Sanitizer builds run the program several times slower.
constexpr int scale = KRAVEL_ASAN ? 3 : 1;

// The whole game's synthetic ROM (made once).
inline const std::vector<std::uint8_t>& rom() {
    static const std::vector<std::uint8_t> image = kravel_test::game_data::whole_game_rom(KRAVEL_EXPECTED_CRC_PAIR).image;
    return image;
}

// The program's RDRAM as the console's byte rules read it (words in host order, halfwords at
// address XOR 2, bytes at address XOR 3), mapped read-only from the memfd named "rdram" in the
// process's descriptor table.
class RdramView {
public:
    bool open(pid_t pid) {
        const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(fds, ec)) {
            const fs::path target = fs::read_symlink(entry.path(), ec);
            if (ec || target.string().rfind("/memfd:rdram", 0) != 0) continue;
            const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            // The program sizes the memfd after making it: a view of it before that would end
            // in SIGBUS at the first read, so it is not taken yet (the caller looks again).
            struct stat st {};
            if (fstat(fd, &st) != 0 || st.st_size < off_t(rdram_size)) {
                ::close(fd);
                continue;
            }
            void* p = mmap(nullptr, rdram_size, PROT_READ, MAP_SHARED, fd, 0);
            ::close(fd);
            if (p == MAP_FAILED) continue;
            base_ = static_cast<const std::uint8_t*>(p);
            return true;
        }
        return false;
    }
    ~RdramView() {
        if (base_) munmap(const_cast<std::uint8_t*>(base_), rdram_size);
    }
    std::uint32_t w(std::uint32_t a) const { return *reinterpret_cast<const volatile std::uint32_t*>(at(a)); }
    std::uint16_t h(std::uint32_t a) const { return *reinterpret_cast<const volatile std::uint16_t*>(at(a ^ 2)); }
    std::uint8_t b(std::uint32_t a) const { return *reinterpret_cast<const volatile std::uint8_t*>(at(a ^ 3)); }
    void dump(const fs::path& path) const {
        std::vector<std::uint8_t> copy(base_, base_ + rdram_size);
        write_bytes(path, copy);
    }

private:
    const std::uint8_t* at(std::uint32_t a) const { return base_ + (a - 0x80000000u); }
    const std::uint8_t* base_ = nullptr;
};

// Until the game has loaded its EEPROM (a fresh one it has then written) or `limit` passed.
inline bool wait_for_the_game(const Process& run, RdramView& rdram, std::chrono::milliseconds limit) {
    bool mapped = false;
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (!mapped) mapped = rdram.open(run.pid);
        if (mapped && rdram.b(eeprom_loaded) == 1 && rdram.b(eeprom_status) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Frames the game built, from samples of the frame driver's call count and then the next
// framebuffer's index (of three), which the same call writes before the count: calls missed between
// two samples (the sampler descheduled) count as built when the index moved on as far, three or
// more always.
struct BuiltFrames {
    std::uint32_t calls = 0, index = 0, built = 0;
    void sample(std::uint32_t c, std::uint32_t i) {
        if (c == calls) return;
        const std::uint32_t n = c - calls, moved = (i + 3 - index) % 3;
        built += n >= 3 ? n : std::min(n, moved);
        calls = c;
        index = i;
    }
};

// The shipped program's install with the menus' assets beside it and `image` as its ROM.
inline void install_with_menus(const Install& install, const std::vector<std::uint8_t>& image) {
    install_assets(install);
    write_bytes(install.dir / "base.z64", image);
}

// Where the game's save is written in the install's data folder.
inline fs::path save_of(const Install& install) { return install.dir / "userdata" / "saves" / "universal.n64.project.bin"; }

// The save data of the game's first 512 EEPROM bytes as eeprom_image.py builds them from the
// ROM's save data (signature, option words, record tables' defaults) with `overrides`.
inline std::vector<std::uint8_t> expected_save(const std::vector<std::uint8_t>& rom, const fs::path& folder, const std::string& overrides) {
    const auto game_word = [&](std::uint32_t address) {
        const std::size_t at = kravel_test::RomBuilder::offset_of(address);
        return std::uint32_t(rom[at]) << 24 | std::uint32_t(rom[at + 1]) << 16 | std::uint32_t(rom[at + 2]) << 8 | rom[at + 3];
    };
    const auto game_bytes = [&](std::uint32_t address, std::size_t n) {
        const std::size_t at = kravel_test::RomBuilder::offset_of(address);
        return std::vector<std::uint8_t>(rom.begin() + long(at), rom.begin() + long(at + n));
    };
    std::vector<std::uint8_t> data = game_bytes(game_word(0x80092D44), 8);
    for (std::uint32_t w : {game_word(0x80092D48), game_word(0x80092D4C)}) {
        for (int shift = 24; shift >= 0; shift -= 8) data.push_back(std::uint8_t(w >> shift));
    }
    const std::vector<std::uint8_t> tables = game_bytes(0x800987BC, 0x80098840 - 0x800987BC);
    data.insert(data.end(), tables.begin(), tables.end());
    const fs::path in = folder / "eeprom_data.bin", out = folder / "eeprom_expected.bin";
    write_bytes(in, data);
    const std::string command = "/usr/bin/python3 '" KRAVEL_SOURCE_ROOT "/generated/tests/system/eeprom_image.py' '" + in.string() +
                                "' '" + out.string() + "' " + overrides;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read_bytes(out);
}

// The first 512 bytes of the save the game writes on a fresh EEPROM (its defaults).
inline const std::vector<std::uint8_t>& default_save() {
    static const std::vector<std::uint8_t> bytes = [] {
        const fs::path folder = fs::current_path() / ("default-save-" + std::to_string(getpid()));
        fs::create_directories(folder);
        std::vector<std::uint8_t> b = expected_save(rom(), folder, "");
        fs::remove_all(folder);
        return b;
    }();
    return bytes;
}

} // namespace whole_game
