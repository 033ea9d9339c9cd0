// "controls.json": the input profiles and the controller table.
#pragma once

#include "kravelinput/types.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace kravelinput {

// Creates the single-player profiles and reads the file (or its backup) into the
// tables. Parts of the file with wrong types get their defaults, each reported on
// standard error, and a damaged file is kept beside it as "<name>.bad". Never throws
// for file contents. True when a file was read. Remembers the path: later changes
// of bindings are saved there (see flush_input_config).
bool load_input_config(const std::filesystem::path& path);
// Writes the tables through a temporary file, keeping the old file as the backup.
bool save_input_config(const std::filesystem::path& path);
// Saves to the path given to load_input_config; false when none was loaded.
bool save_input_config();
// Changes of bindings and controller profiles are saved on a background thread once
// a file has been loaded; this waits until every change so far is written.
void flush_input_config();
// The path that changes are saved to (empty before load_input_config).
std::filesystem::path get_input_config_path();

// Reads one mappings object (value[member]) into the profile; false when the value
// is not an object or lacks the member.
bool load_profile_mappings(const nlohmann::json& value, int profile, InputDevice device,
                           const std::string& member);

// Parses the file, else its backup. False when neither holds valid JSON.
bool read_json_with_backups(const std::filesystem::path& path, nlohmann::json& out);
bool save_json_with_backups(const std::filesystem::path& path, const nlohmann::json& value);

} // namespace kravelinput
