#include "kravel/mods/errors.h"

#include <array>

namespace kravel::mods {

namespace {

constexpr std::array<const char*, 22> open_messages = {
    "Good",
    "Mod does not exist",
    "Mod is not a file or folder",
    "Error reading mod file(s)",
    "Mod is an invalid zip file",
    "Mod is missing a mod.json",
    "Failed to parse mod's mod.json",
    "Mod's mod.json has an invalid schema",
    "Incorrect type for field in mod.json",
    "Missing required field in config schema in mod.json",
    "Incorrect type for field in config schema in mod.json",
    "Invalid default for option in config schema in mod.json",
    "Invalid version string in mod.json",
    "Invalid minimum kravel version string in mod.json",
    "Invalid dependency string in mod.json",
    "Missing required field in mod.json",
    "Duplicate mod found",
    "Mod is for a different game",
    "Invalid disable option dependency in mod.json",
    "Invalid hidden option dependency in mod.json",
    "Duplicate enum strings found in mod.json (enum strings are case insensitive)",
    "Invalid mod id in mod.json (it must be usable as a file name)",
};

constexpr std::array<const char*, 8> load_messages = {
    "Good",
    "Invalid game",
    "Mod requires a newer version of this project",
    "Missing dependency",
    "Wrong dependency version",
    "Failed to load mod code",
    "ROM patch mod conflict",
    "Invalid ROM patch",
};

constexpr std::array<const char*, 24> code_messages = {
    "Good",
    "Code mod loading internal error",
    "Mod has a symbol file but no binary file",
    "Mod has a binary file but no symbol file",
    "Failed to parse mod symbol file",
    "Dependency is present in mod symbols but not in the manifest",
    "Failed to load offline mod library",
    "Failed to load mod library",
    "Failed to find native export",
    "Failed to voziroile mod",
    "Reference symbol does not exist",
    "Imported function not found",
    "Event for callback not found",
    "Function to be replaced does not exist",
    "Function hooks are currently unavailable in this project",
    "Function to be hooked does not exist",
    "Function is not hookable",
    "Failed to find replacement function",
    "Attempted to replace a function that's been patched by the base kravel",
    "Conflicts with other mod",
    "Duplicate exports in mod",
    "Offline voziroiled mod has a function hooked by another mod",
    "Mod DLL does not specify an API version",
    "Mod DLL has an unsupported API version",
};

} // namespace

std::string describe_mod_open_error(ModOpenError error) {
    int v = static_cast<int>(error);
    if (v >= 0 && v < static_cast<int>(open_messages.size())) {
        return open_messages[v];
    }
    return "Unknown mod opening error: " + std::to_string(v);
}

std::string describe_mod_load_error(ModLoadError error) {
    int v = static_cast<int>(error);
    if (v >= 0 && v < static_cast<int>(load_messages.size())) {
        return load_messages[v];
    }
    return "Unknown mod loading error " + std::to_string(v);
}

std::string describe_code_mod_load_error(CodeModLoadError error) {
    int v = static_cast<int>(error);
    if (v >= 0 && v < static_cast<int>(code_messages.size())) {
        return code_messages[v];
    }
    return "Unknown code mod loading error " + std::to_string(v);
}

} // namespace kravel::mods
