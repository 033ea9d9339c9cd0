// The process's one mod registry and the locked functions through which the
// rest of the program reaches it. Each wrapper takes the mod lock, calls the
// registry operation of the same name and releases the lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kravel/mods/registry.h"

namespace kravel {

// The data folder joined with "mods"; neither created nor checked.
std::filesystem::path get_mods_folder_path();

} // namespace kravel

namespace kravel::mods {

// The registry itself and the mod lock that guards it. Code that holds the
// lock may use the registry directly.
ModRegistry& get_mod_registry();
std::mutex& mod_lock();

// Creates "mods" and "mod_config" in the data folder (a folder that cannot be
// made is reported on standard error, and the program goes on without it) and
// hands the registry the paths of "mods.json" and "mod_config".
void setup_mod_folders();
inline void prepare_mod_folders() { setup_mod_folders(); }

// Scans the mods folder under the mod lock, prints every mod that failed to
// open, then applies "mods.json" (also under the lock, so it cannot race a load).
void scan_mods();
// The mods of the last scan that could not be opened (shown to the user at game start).
std::vector<ModOpenFailure> get_mod_open_failures();

// Ends the configuration save thread after writing what is pending; called at
// shutdown while the data folder is still known.
void shutdown_mods();

void clear_mods();
// The mod loader of the Game Start Thread: the enabled mods of the game, under the mod lock.
std::vector<ModLoadFailure> load_mods_for_game(const GameEntry& game, const std::string& game_mode,
                                               std::uint8_t* rdram, std::uint32_t base_address,
                                               std::uint32_t& bytes_used);
std::string get_mod_display_name(std::size_t mod_index);
std::filesystem::path get_mod_path_by_index(std::size_t mod_index);
std::pair<std::string, std::string> get_mod_import_info(std::size_t mod_index, std::size_t import_index);
std::string get_mod_id(std::size_t mod_index);
Version get_mod_version(std::size_t mod_index);
std::size_t get_mod_order_index_at(std::size_t mod_index);
DependencyStatus is_dependency_met(std::size_t mod_index, const std::string& dependency_id);
void enable_mod(const std::string& mod_id, bool enabled);
bool is_mod_enabled(const std::string& mod_id);
bool is_mod_auto_enabled(const std::string& mod_id);
bool is_mod_blocked(const std::string& mod_id, const Version& version);
std::int32_t get_mod_block_reason(const std::string& mod_id);
Version get_mod_block_version(const std::string& mod_id);
const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id);
config::Config* get_mod_config(const std::string& mod_id);
const std::vector<char>& get_mod_thumbnail(const std::string& mod_id);
void set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                          const config::ConfigValueVariant& value);
void set_mod_config_value_by_index(std::size_t mod_index, const std::string& option_id,
                                   const config::ConfigValueVariant& value);
config::ConfigValueVariant get_mod_config_value(std::size_t mod_index, const std::string& option_id);
config::ConfigValueVariant get_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id);
std::string get_latest_game_mode();
void set_latest_game_mode(const std::string& game_mode_id);
std::string get_mod_id_from_filename(const std::filesystem::path& filename);
std::filesystem::path get_mod_path(const std::string& mod_id);
std::size_t get_mod_order_index(const std::string& mod_id);
std::optional<ModDetails> get_mod_details(const std::string& mod_id);
std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id);
std::size_t count_custom_game_mode_mods(const std::string& mod_game_id, bool include_disabled);
void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index);
void add_embedded_mod(const std::string& mod_id, std::span<const std::uint8_t> data);
void add_blocked_mod(const std::string& mod_id, std::int32_t reason, const Version& version);
ModContentKindId add_content_kind(const ModContentKind& kind);
bool add_archive_kind(const std::string& extension, const std::vector<ModContentKindId>& allowed_contents,
                      bool requires_manifest);

} // namespace kravel::mods
