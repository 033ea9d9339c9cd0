// A synthetic cartridge image for game-code and program tests: the header the program checks
// (big-endian magic, CRC pair, internal name) and bytes placed at game addresses, where the game's
// code and data lie in the ROM at offset = address - 0x80000400 + 0x1000. The image is in
// big-endian (.z64) order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kravel_test {

// A value of the game's data that the boot and the frame loop read from the ROM before anything
// else of it matters: PI set-up pending, the screen blanked until the first swap, the ROM's player
// count, the SDK's current VI context (one asking for every retrace), an empty VI manager
// record, and the save's signature with default option words that pass the save's check (the
// frame loop loads the save first). Everything else the boot reads (boot options, tables) may
// stay zero.
struct RomDatum {
    std::uint32_t address;
    std::uint32_t value;
    int width;   // 1, 2 or 4 bytes
};
inline const std::vector<RomDatum>& boot_data() {
    static const std::vector<RomDatum> data = {
        {0x80092E10, 1, 1},            // PI set-up pending
        {0x80092DE4, 1, 4},            // blanked until the first swap
        {0x80081FD4, 1, 1},            // the ROM's player count
        {0x80094C50, 0x80095000, 4},   // the VI manager's current context
        {0x80095002, 1, 2},            // ... asking for every retrace
        {0x80093680, 0, 4},            // the VI manager not created yet
        {0x80092D44, 0x80098900, 4},   // the save's signature ...
        {0x80098900, 0x42524E44, 4},   // ... "BRND"
        {0x80098904, 0x53415645, 4},   // ... "SAVE"
        {0x80092D48, 0x0FD80000, 4},   // default option word A: mask 0x3F, count 6
        {0x80092D4C, 0x7E800000, 4},   // default option word B: mask 0x1F, count 5
    };
    return data;
}

class RomBuilder {
public:
    static constexpr std::uint32_t code_rom = 0x1000;
    static constexpr std::uint32_t code_ram = 0x80000400;

    // A zeroed image of `size` bytes with the header of the game whose header CRC pair is `crc_pair`.
    explicit RomBuilder(std::uint64_t crc_pair, std::size_t size = 0x102000) : rom_(size, 0) {
        const std::uint8_t magic[4] = {0x80, 0x37, 0x12, 0x40};
        for (int i = 0; i < 4; i++) rom_[std::size_t(i)] = magic[i];
        for (int i = 0; i < 8; i++) rom_[0x10 + std::size_t(i)] = std::uint8_t(crc_pair >> (56 - 8 * i));
        const std::string name = "BRANDOVIL";
        for (std::size_t i = 0; i < name.size(); i++) rom_[0x20 + i] = std::uint8_t(name[i]);
    }

    // An image as it is (a writer's step on an image built before).
    explicit RomBuilder(std::vector<std::uint8_t> image) : rom_(std::move(image)) {}

    // The ROM offset of a game address.
    static std::uint32_t offset_of(std::uint32_t address) {
        if (address < code_ram) throw std::out_of_range("not a game address");
        return address - code_ram + code_rom;
    }

    RomBuilder& byte(std::uint32_t address, std::uint8_t value) {
        at(offset_of(address), 1)[0] = value;
        return *this;
    }
    RomBuilder& half(std::uint32_t address, std::uint16_t value) {
        std::uint8_t* p = at(offset_of(address), 2);
        p[0] = std::uint8_t(value >> 8);
        p[1] = std::uint8_t(value);
        return *this;
    }
    RomBuilder& word(std::uint32_t address, std::uint32_t value) {
        std::uint8_t* p = at(offset_of(address), 4);
        for (int i = 0; i < 4; i++) p[i] = std::uint8_t(value >> (24 - 8 * i));
        return *this;
    }
    RomBuilder& bytes(std::uint32_t address, const std::vector<std::uint8_t>& data) {
        std::uint8_t* p = at(offset_of(address), data.size());
        for (std::size_t i = 0; i < data.size(); i++) p[i] = data[i];
        return *this;
    }
    // `n` bytes from `address`, each the value of `pattern`(its address).
    template <typename Pattern>
    RomBuilder& fill(std::uint32_t address, std::size_t n, Pattern pattern) {
        std::uint8_t* p = at(offset_of(address), n);
        for (std::size_t i = 0; i < n; i++) p[i] = std::uint8_t(pattern(address + std::uint32_t(i)));
        return *this;
    }
    RomBuilder& with_boot_data() {
        for (const RomDatum& d : boot_data()) {
            if (d.width == 1) byte(d.address, std::uint8_t(d.value));
            if (d.width == 2) half(d.address, std::uint16_t(d.value));
            if (d.width == 4) word(d.address, d.value);
        }
        return *this;
    }
    // Bytes at a ROM offset (outside the game's code and data).
    RomBuilder& at_offset(std::uint32_t offset, const std::vector<std::uint8_t>& data) {
        std::uint8_t* p = at(offset, data.size());
        for (std::size_t i = 0; i < data.size(); i++) p[i] = data[i];
        return *this;
    }

    const std::vector<std::uint8_t>& image() const { return rom_; }
    std::vector<std::uint8_t> release() && { return std::move(rom_); }
    void write(const std::filesystem::path& path) const {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(rom_.data()), std::streamsize(rom_.size()));
        if (!out) throw std::runtime_error("cannot write " + path.string());
    }

private:
    std::uint8_t* at(std::size_t offset, std::size_t n) {
        if (offset + n > rom_.size()) throw std::out_of_range("beyond the synthetic ROM");
        return rom_.data() + offset;
    }
    std::vector<std::uint8_t> rom_;
};

} // namespace kravel_test
