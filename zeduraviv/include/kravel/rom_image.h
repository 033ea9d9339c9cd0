// The user's ROM image: byte-order normalisation, identity check and the
// canonical copy kept in the data folder.
#pragma once

#include "kravel/game.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kravel {

enum class RomSelectResult : uint32_t {
    Ok = 0,
    FailedToOpen = 1,   // missing, unreadable or empty file
    NotAnN64Rom = 2,
    WrongGame = 3,      // internal name differs
    // 4 is reserved
    WrongVersion = 5,   // internal name matches, hash does not
    UnknownGame = 6,    // game id not registered
};

enum RomByteOrder : uint32_t {
    RomByteOrderBigEndian = 0,    // 80 37 12 40 (.z64)
    RomByteOrderWordSwapped = 1,  // 40 12 37 80 (.n64): every 32-bit word reversed
    RomByteOrderHalfSwapped = 2,  // 37 80 40 12 (.v64): every 16-bit half swapped
    RomByteOrderUnknown = 3,
};

uint32_t detect_rom_byte_order(std::span<const uint8_t> bytes);

// For every whole group of 4 bytes, byte k moves to position k ^ pattern
// (3 reverses words, 1 swaps halfwords).
void byteswap_rom(std::span<uint8_t> bytes, uint32_t pattern);

// XXH3-64, seed 0.
uint64_t rom_hash(std::span<const uint8_t> bytes);
bool rom_hash_matches(std::span<const uint8_t> bytes, uint64_t hash);

// The whole file when it is a regular file no larger than the ROM size cap (256 MiB);
// empty otherwise (missing, unreadable, a folder, FIFO or device, too large). Never blocks.
std::vector<uint8_t> read_file_bytes(const std::filesystem::path& path);
// Writes the whole file under a temporary name and renames it over `path`, so no reader ever
// sees it half-written; false (`path` unchanged, `why` saying why) when any step fails.
bool write_file_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                      std::string* why = nullptr);

// The header CRC pair at 0x10 of the normalised image (CRC1 then CRC2, read big-endian as one
// value); none when the image is shorter than 64 bytes.
std::optional<uint64_t> rom_header_crc_pair(std::vector<uint8_t> bytes);

// The hash main registers for the user's image: 0 when the file cannot be read
// or is shorter than 64 bytes, 1 when the header CRC pair at 0x10 (CRC1 then CRC2,
// read big-endian as one value) is not `expected_crc_pair`, else the XXH3-64 of
// the padded, normalised image.
uint64_t rom_identity_hash(std::vector<uint8_t> bytes, uint64_t expected_crc_pair = KRAVEL_EXPECTED_CRC_PAIR);
uint64_t rom_identity_hash(const std::filesystem::path& path,
                           uint64_t expected_crc_pair = KRAVEL_EXPECTED_CRC_PAIR);

// Data folder / (game id + ".z64").
std::filesystem::path stored_rom_path(std::string_view game_id);

// Checks the image at `path` against the registered game and on success writes
// its canonical copy to the data folder. A path that is not a regular file, or a
// file over the size cap, is NotAnN64Rom without being read.
// `stored`, when given, tells whether the copy was written (a failure is also reported on
// standard error; the result stays Ok).
RomSelectResult select_rom(const std::filesystem::path& path, std::string_view game_id, bool* stored = nullptr);

// True when the stored copy exists and matches the entry's hash; a copy that does
// not match is deleted (a failed deletion, or a folder in its place, is reported on
// standard error and the copy stays rejected).
bool check_stored_rom(const GameEntry& entry);
// Records every registered game whose stored copy passes check_stored_rom.
void check_stored_roms();
bool is_rom_valid(std::string_view game_id);

// Hands the stored copy to the cartridge (set_rom_contents) when it matches;
// deletes it when it does not.
bool load_stored_rom(std::string_view game_id);

} // namespace kravel
