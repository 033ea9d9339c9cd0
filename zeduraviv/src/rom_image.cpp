/*
 * Takes a chosen ROM file to a checked copy in the app folder, and later takes that copy into
 * memory. select_rom reads the file, brings it to big-endian order, compares its hash with the
 * registered one and writes the stored copy. check_stored_roms hashes those copies and records the
 * matching games, which is_rom_valid answers from. load_stored_rom hashes the copy again before
 * set_rom_contents receives it, so it does not rely on the earlier check. Stored copies are
 * written normalised and are therefore hashed exactly as read.
 */
#include "kravel/rom_image.h"

#include "kravel/files.h"
#include "kravel/fnv1a.h"
#include "kravel/rom_contents.h"
#include "platform/file_read.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>
#include <unordered_set>

#include <xxhash.h>

namespace fs = std::filesystem;

namespace kravel {

namespace {

// Larger than any cartridge the bus can address; bigger files are not ROMs and
// are not read into memory.
constexpr uintmax_t max_rom_file_size = 256ull * 1024 * 1024;

constexpr size_t crc_offset = 0x10;
constexpr size_t internal_name_offset = 0x20;

std::mutex valid_games_mutex;
std::unordered_set<std::string, Fnv1aHash, std::equal_to<>> valid_rom_games;

void pad_to_word(std::vector<uint8_t>& bytes) {
    // Rounds up to a multiple of 4 with zero bytes: 5 bytes become 8, while 8 stay 8. The padding
    // is part of what gets hashed and stored.
    bytes.resize((bytes.size() + 3) & ~size_t(3), 0);
}

// Pads the image to a whole word and brings it to big-endian word order; the order it had.
uint32_t normalise_rom(std::vector<uint8_t>& rom) {
    pad_to_word(rom);
    const uint32_t order = detect_rom_byte_order(rom);
    if (order == RomByteOrderWordSwapped) {
        byteswap_rom(rom, 3);
    } else if (order == RomByteOrderHalfSwapped) {
        byteswap_rom(rom, 1);
    }
    return order;
}

// What reading the image at `path` found; `rom` holds it only after ReadRom::ok.
enum class ReadRom { ok, unreadable, not_a_rom };

ReadRom read_rom_file(const fs::path& path, std::vector<uint8_t>& rom) {
    const platform::FileReadResult read = platform::read_regular_file(path, max_rom_file_size, rom);
    switch (read.status) {
    case platform::FileReadStatus::Ok:
        // An empty file counts as unreadable, so select_rom reports FailedToOpen for it rather
        // than NotAnN64Rom.
        return rom.empty() ? ReadRom::unreadable : ReadRom::ok;
    case platform::FileReadStatus::NotRegular:
    case platform::FileReadStatus::TooLarge:
        return ReadRom::not_a_rom;
    case platform::FileReadStatus::Error:
        // It is there but cannot be read (permissions, a name too long, an I/O error): say why.
        std::fprintf(stderr, "[ZORVA] could not read \"%s\": %s\n", path.string().c_str(), read.error.c_str());
        return ReadRom::unreadable;
    default:
        return ReadRom::unreadable;
    }
}

// Deletes a stored copy that failed its check; a missing file is fine. A folder in its place
// is left alone and, like any failed deletion, reported: the copy stays rejected.
void remove_stored_copy(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder is removed as a link and only a
    // real folder is refused.
    if (fs::is_directory(fs::symlink_status(path, ec))) {
        ec = std::make_error_code(std::errc::is_a_directory);
    } else {
        fs::remove(path, ec);
    }
    if (ec) {
        std::fprintf(stderr, "[ZORVA] could not remove the damaged stored ROM copy \"%s\": %s\n",
                     path.string().c_str(), ec.message().c_str());
    }
}

} // namespace

uint32_t detect_rom_byte_order(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4) {
        return RomByteOrderUnknown;
    }
    const uint8_t b0 = bytes[0], b1 = bytes[1], b2 = bytes[2], b3 = bytes[3];
    // The first word of a big-endian image is 80 37 12 40; the two tests below look for the same
    // word with its four bytes reversed and with the bytes of each half swapped.
    if (b0 == 0x80 && b1 == 0x37 && b2 == 0x12 && b3 == 0x40) return RomByteOrderBigEndian;
    if (b0 == 0x40 && b1 == 0x12 && b2 == 0x37 && b3 == 0x80) return RomByteOrderWordSwapped;
    if (b0 == 0x37 && b1 == 0x80 && b2 == 0x40 && b3 == 0x12) return RomByteOrderHalfSwapped;
    return RomByteOrderUnknown;
}

// Moves byte k of each 4-byte group to position k ^ pattern. Pattern 3 turns 40 12 37 80 into 80
// 37 12 40, and pattern 1 does the same for 37 80 40 12. Applying a pattern twice restores the
// input; one to three trailing bytes stay as they are.
void byteswap_rom(std::span<uint8_t> bytes, uint32_t pattern) {
    pattern &= 3;
    const size_t whole = bytes.size() & ~size_t(3);
    for (size_t i = 0; i < whole; i += 4) {
        uint8_t group[4];
        for (uint32_t k = 0; k < 4; ++k) {
            group[k ^ pattern] = bytes[i + k];
        }
        std::memcpy(&bytes[i], group, 4);
    }
}

uint64_t rom_hash(std::span<const uint8_t> bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

bool rom_hash_matches(std::span<const uint8_t> bytes, uint64_t hash) {
    return rom_hash(bytes) == hash;
}

std::vector<uint8_t> read_file_bytes(const fs::path& path) {
    std::vector<uint8_t> bytes;
    read_rom_file(path, bytes);
    return bytes;
}

bool write_file_bytes(const fs::path& path, std::span<const uint8_t> bytes, std::string* why) {
    return write_file_replacing(path, bytes.data(), bytes.size(), why);
}

namespace {

// The pair of an image already normalised and at least 64 bytes long.
uint64_t crc_pair_of(const std::vector<uint8_t>& rom) {
    uint64_t crc_pair = 0;
    for (size_t i = 0; i < 8; ++i) {
        // Shifts the bytes at 0x10 to 0x17 in from the right, so the first CRC word ends up in the
        // upper 32 bits whatever the host's byte order.
        crc_pair = (crc_pair << 8) | rom[crc_offset + i];
    }
    return crc_pair;
}

} // namespace

// Works on its own copy of the bytes, since normalising changes them. The size is tested before
// padding, so 61 to 63 bytes are still refused.
std::optional<uint64_t> rom_header_crc_pair(std::vector<uint8_t> bytes) {
    if (bytes.size() < 64) {
        return std::nullopt;
    }
    normalise_rom(bytes);
    return crc_pair_of(bytes);
}

// Two results are reserved as markers: 0 for fewer than 64 bytes and 1 for an image whose CRC pair
// differs from the expected one. Anything else is the hash of the normalised image.
uint64_t rom_identity_hash(std::vector<uint8_t> bytes, uint64_t expected_crc_pair) {
    if (bytes.size() < 64) {
        return 0;
    }
    normalise_rom(bytes);
    if (crc_pair_of(bytes) != expected_crc_pair) {
        return 1;
    }
    return rom_hash(bytes);
}

uint64_t rom_identity_hash(const fs::path& path, uint64_t expected_crc_pair) {
    return rom_identity_hash(read_file_bytes(path), expected_crc_pair);
}

fs::path stored_rom_path(std::string_view game_id) {
    std::string name(game_id);
    name += ".z64";
    return get_app_folder_path() / fs::path(std::u8string(name.begin(), name.end()));
}

RomSelectResult select_rom(const fs::path& path, std::string_view game_id, bool* stored_ok) {
    if (stored_ok) {
        *stored_ok = false;
    }
    const std::optional<GameEntry> entry = find_game(game_id);
    if (!entry) {
        return RomSelectResult::UnknownGame;
    }
    std::vector<uint8_t> rom;
    switch (read_rom_file(path, rom)) {
    case ReadRom::ok:
        break;
    case ReadRom::not_a_rom:
        return RomSelectResult::NotAnN64Rom;
    case ReadRom::unreadable:
        return RomSelectResult::FailedToOpen;
    }
    if (normalise_rom(rom) == RomByteOrderUnknown) {
        return RomSelectResult::NotAnN64Rom;
    }

    // The hash is taken after normalising, so the same dump in any of the three byte orders
    // matches one registered value.
    if (!rom_hash_matches(rom, entry->rom_hash)) {
        // From here the image is known to be wrong and the header name only picks the message.
        // Without a registered name the two cases cannot be told apart, and WrongVersion is
        // returned.
        const std::string& name = entry->internal_name;
        if (name.empty()) {
            return RomSelectResult::WrongVersion;
        }
        // An image too short to hold the name cannot carry it.
        if (rom.size() >= internal_name_offset + name.size() &&
            std::memcmp(rom.data() + internal_name_offset, name.data(), name.size()) == 0) {
            return RomSelectResult::WrongVersion;
        }
        return RomSelectResult::WrongGame;
    }

    const fs::path stored = stored_rom_path(game_id);
    std::string why;
    const bool written = write_file_bytes(stored, rom, &why);
    // A failed write does not change the result, because the chosen ROM itself was right. The
    // caller learns of it through stored_ok.
    if (!written) {
        std::fprintf(stderr, "[ZORVA] could not write the stored ROM copy \"%s\" (%s); it will be rejected at start\n",
                     stored.string().c_str(), why.c_str());
    }
    if (stored_ok) {
        *stored_ok = written;
    }
    return RomSelectResult::Ok;
}

bool check_stored_rom(const GameEntry& entry) {
    const fs::path stored = stored_rom_path(entry.game_id);
    const std::vector<uint8_t> rom = read_file_bytes(stored);
    const bool matches = rom_hash_matches(rom, entry.rom_hash);
    if (!matches) {
        remove_stored_copy(stored);
    }
    return matches;
}

void check_stored_roms() {
    for (const GameEntry& entry : registered_games()) {
        if (check_stored_rom(entry)) {
            // Taken only for the insertion, so is_rom_valid does not wait while a whole image is
            // read and hashed.
            std::lock_guard lock(valid_games_mutex);
            valid_rom_games.insert(entry.game_id);
        }
    }
}

// Answers from the set alone, without touching the disk: it is false until check_stored_roms has
// accepted the copy, and a successful select_rom does not change it.
bool is_rom_valid(std::string_view game_id) {
    std::lock_guard lock(valid_games_mutex);
    return valid_rom_games.find(game_id) != valid_rom_games.end();
}

bool load_stored_rom(std::string_view game_id) {
    const std::optional<GameEntry> entry = find_game(game_id);
    if (!entry) {
        return false;
    }
    const fs::path stored = stored_rom_path(game_id);
    std::vector<uint8_t> rom = read_file_bytes(stored);
    if (!rom_hash_matches(rom, entry->rom_hash)) {
        remove_stored_copy(stored);
        return false;
    }
    set_rom_contents(std::move(rom));
    return true;
}

} // namespace kravel
