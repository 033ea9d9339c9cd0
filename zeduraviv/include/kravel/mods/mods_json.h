// "mods.json": the enabled mods, the mod order and the latest game mode.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace kravel::mods {

// Reads the file, or its ".bak" when the file cannot be opened or parsed. False
// (and nothing changed) when neither gives a JSON value. Ids of "enabled_mods"
// are added to enabled_mods.
bool read_mods_json(const std::filesystem::path& path, std::string& latest_game_mode,
                    std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& mod_order);

// Replaces the file safely (".temp", then ".bak" kept, then the replacement).
bool write_mods_json(const std::filesystem::path& path, const std::string& latest_game_mode,
                     const std::unordered_set<std::string>& enabled_mods,
                     const std::vector<std::string>& mod_order);

} // namespace kravel::mods
