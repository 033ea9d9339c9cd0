/*
 * Holds process-wide game state: a registry of games by id, the current game's id, the project
 * version and the save type behind the EEPROM, SRAM and FlashRAM checks. Registering a new game
 * also reports its mod game id, if it has one, to a receiver, or queues it until one is set, so
 * the two can come in either order. Each mutex guards its own data, and the save type is a lone
 * atomic. Version parsing and printing use none of that state.
 */
#include "kravel/game.h"

#include "kravel/fnv1a.h"
#include "osemu/error_handling.h"

#include <atomic>
#include <charconv>
#include <unordered_map>

namespace kravel {

namespace {

// Built on the first call, so it is ready even for a registration during static initialisation.
// The map is returned unlocked: callers hold game_registry_mutex().
std::unordered_map<std::string, GameEntry, Fnv1aHash, std::equal_to<>>& registry() {
    static std::unordered_map<std::string, GameEntry, Fnv1aHash, std::equal_to<>> games;
    return games;
}

std::mutex receiver_mutex;
SupportedGameReceiver supported_game_receiver = nullptr;
std::vector<std::string> pending_mod_game_ids;

void announce_supported_game(const std::string& mod_game_id) {
    std::unique_lock lock(receiver_mutex);
    SupportedGameReceiver receiver = supported_game_receiver;
    if (!receiver) {
        pending_mod_game_ids.push_back(mod_game_id);
        return;
    }
    // Released before the call, so a receiver may register another game or change the receiver
    // without deadlocking on this mutex.
    lock.unlock();
    receiver(mod_game_id);
}

std::optional<std::string> current_game_id;
std::mutex project_version_mutex;
Version project_version{0, 0, 0};
std::atomic<uint32_t> save_type{static_cast<uint32_t>(SaveType::None)};

// `digits` as a number 0..65535; false when empty, not all digits or too large.
bool parse_u16(std::string_view digits, int32_t& out) {
    if (digits.empty()) {
        return false;
    }
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    uint32_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars reports a number too big for 32 bits through ec; the last test catches smaller
    // ones still out of range, such as 65536.
    if (ec != std::errc() || ptr != digits.data() + digits.size() || value > 0xFFFF) {
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

} // namespace

std::mutex& game_registry_mutex() {
    static std::mutex m;
    return m;
}

bool register_game(const GameEntry& entry) {
    if (entry.display_name.empty()) {
        osemu::report_error("Game display name was not set.");
        osemu::fatal_exit("zeduraviv/src/kravel", 79, "register_game", 1);
    }
    bool inserted;
    {
        std::lock_guard lock(game_registry_mutex());
        // try_emplace keeps the entry already stored under this id, so the first registration
        // wins.
        inserted = registry().try_emplace(entry.game_id, entry).second;
    }
    // A dropped duplicate announces nothing.
    if (inserted && !entry.mod_game_id.empty()) {
        announce_supported_game(entry.mod_game_id);
    }
    return true;
}

std::optional<GameEntry> find_game(std::string_view game_id) {
    std::lock_guard lock(game_registry_mutex());
    auto it = registry().find(game_id);
    if (it == registry().end()) {
        return std::nullopt;
    }
    // A copy, so the caller can use it after the lock is gone.
    return it->second;
}

std::vector<GameEntry> registered_games() {
    std::lock_guard lock(game_registry_mutex());
    std::vector<GameEntry> games;
    games.reserve(registry().size());
    for (const auto& [id, entry] : registry()) {
        games.push_back(entry);
    }
    return games;
}

void set_supported_game_receiver(SupportedGameReceiver receiver) {
    std::vector<std::string> pending;
    {
        std::lock_guard lock(receiver_mutex);
        supported_game_receiver = receiver;
        if (receiver) {
            // Taken under the same lock that sets the receiver, so an id is either queued before
            // this and delivered below or sent straight to the receiver, never both.
            pending.swap(pending_mod_game_ids);
        }
    }
    for (const std::string& id : pending) {
        receiver(id);
    }
}

std::mutex& current_game_mutex() {
    static std::mutex m;
    return m;
}

void set_current_game_id(std::optional<std::string> game_id) {
    std::lock_guard lock(current_game_mutex());
    current_game_id = std::move(game_id);
}

std::string get_current_game_id() {
    std::lock_guard lock(current_game_mutex());
    // Throws std::bad_optional_access when no current game is set.
    return current_game_id.value();
}

void set_project_version(const Version& version) {
    std::lock_guard lock(project_version_mutex);
    project_version = version;
}

Version get_project_version() {
    std::lock_guard lock(project_version_mutex);
    return project_version;
}

void set_save_type(SaveType type) { save_type.store(static_cast<uint32_t>(type), std::memory_order_relaxed); }
SaveType get_save_type() { return static_cast<SaveType>(save_type.load(std::memory_order_relaxed)); }

bool eeprom_allowed() {
    SaveType t = get_save_type();
    return t == SaveType::Eep4k || t == SaveType::Eep16k || t == SaveType::AllowAll;
}
bool sram_allowed() {
    SaveType t = get_save_type();
    return t == SaveType::Sram || t == SaveType::AllowAll;
}
bool flashram_allowed() {
    SaveType t = get_save_type();
    return t == SaveType::Flashram || t == SaveType::AllowAll;
}

bool Version::from_string(std::string_view text, Version& out) {
    if (text.empty()) {
        return false;
    }
    const size_t dot1 = text.find('.');
    if (dot1 == std::string_view::npos || dot1 + 1 >= text.size()) {
        return false;
    }
    const size_t dot2 = text.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos || dot2 + 1 >= text.size()) {
        return false;
    }
    size_t patch_end = dot2 + 1;
    while (patch_end < text.size() && text[patch_end] >= '0' && text[patch_end] <= '9') {
        ++patch_end;
    }
    int32_t major = 0, minor = 0, patch = 0;
    if (!parse_u16(text.substr(0, dot1), major) ||
        !parse_u16(text.substr(dot1 + 1, dot2 - dot1 - 1), minor) ||
        !parse_u16(text.substr(dot2 + 1, patch_end - dot2 - 1), patch)) {
        return false;
    }
    std::string_view rest = text.substr(patch_end);
    if (!rest.empty() && rest.front() != '-' && rest.front() != '+') {
        return false;
    }
    // Written only here, so a failed parse leaves out unchanged.
    out = Version(major, minor, patch, std::string(rest));
    return true;
}

std::string Version::to_string() const {
    // A parsed suffix keeps its leading '-' or '+', so no separator is added.
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + suffix;
}

} // namespace kravel
