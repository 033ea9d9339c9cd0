// The game registry, the version record and the save-type queries.
#pragma once

#include "kravel/kravel.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kravel {

enum class SaveType : uint32_t {
    None = 0,      // no game started yet
    Eep4k = 1,
    Eep16k = 2,
    Sram = 3,
    Flashram = 4,
    AllowAll = 5,  // every kind of save
};

// A translated function at its N64 address.
struct TranslatedFunction {
    uint32_t vram;
    kravel_func func;
    const char* name;
};

struct GameEntry {
    uint64_t rom_hash = 0;           // XXH3-64 of the canonical image this entry accepts
    std::string internal_name;       // compared with the ROM header's name at 0x20
    std::string display_name;        // must not be empty
    std::string game_id;             // registry key; stored copy is game id + ".z64"
    std::string mod_game_id;         // id mods declare support for; empty = no mods
    SaveType save_type = SaveType::None;
    uint64_t entrypoint_address = 0; // sign-extended N64 address
    kravel_func entrypoint = nullptr;
    kravel_func thread_start_callback = nullptr;  // optional, start of every N64 thread
    kravel_func boot_callback = nullptr;          // optional, after boot code is in RDRAM
    // Translated library routines outside the code-section table: the boot enters each where
    // the table maps nothing.
    std::vector<TranslatedFunction> library_functions;
    // Hooked game functions are read again from the ROM image, or with this flag from what
    // `rom_transform` makes of it (nothing, and so no hooks, without a routine).
    bool has_rom_transform = false;
    std::function<std::vector<uint8_t>(std::span<const uint8_t> rom)> rom_transform;
};

struct Version {
    int32_t major = -1;
    int32_t minor = -1;
    int32_t patch = -1;
    std::string suffix;  // empty, or begins with '-' or '+'

    Version() = default;
    Version(int32_t major_, int32_t minor_, int32_t patch_, std::string suffix_ = {})
        : major(major_), minor(minor_), patch(patch_), suffix(std::move(suffix_)) {}

    // "major.minor.patch" plus an optional suffix starting with '-' or '+'; each
    // number 0..65535. On failure `out` is unchanged and the result is false.
    static bool from_string(std::string_view text, Version& out);
    std::string to_string() const;

    bool operator==(const Version&) const = default;
};

// Registers `entry` under its game id (a second entry with the same id is dropped)
// and, when it was added and has a mod game id, announces that id to the mod registry. An empty
// display name is fatal. Returns true.
bool register_game(const GameEntry& entry);

// Copy of the registered entry, if any.
std::optional<GameEntry> find_game(std::string_view game_id);
// Copies of every registered entry.
std::vector<GameEntry> registered_games();

// The lock over the registry (taken by the functions above).
std::mutex& game_registry_mutex();

// Receiver of mod game ids, installed by the mod registry access layer; it is
// called without any registry lock held and takes the mod-registry mutex itself.
// Ids registered before a receiver is installed are handed to it on installation.
using SupportedGameReceiver = void (*)(const std::string& mod_game_id);
void set_supported_game_receiver(SupportedGameReceiver receiver);

// The game to start: set by the start request, cleared on quit. Guarded by the
// current-game mutex, which is taken before the mod-registry mutex when both are.
std::mutex& current_game_mutex();
void set_current_game_id(std::optional<std::string> game_id);
// Throws std::bad_optional_access when no game is current.
std::string get_current_game_id();

void set_project_version(const Version& version);
Version get_project_version();

void set_save_type(SaveType type);
SaveType get_save_type();
bool eeprom_allowed();
bool sram_allowed();
bool flashram_allowed();

} // namespace kravel
