// What the program's start-up decides before the runtime starts: the base folder,
// the ROM image to use, the data folder and the messages of a failed ROM check.
#pragma once

#include "kravel/rom_image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kravel::startup {

// The executable's folder as SDL reports it; the working directory when SDL cannot tell.
std::filesystem::path base_folder();

// The ROM image to use, first match wins: the argument (used as given), base / "base.z64",
// base / "../rom/base.z64", then the first file of the base folder whose extension, in lower
// case, is ".z64", ".n64" or ".v64" and whose name is not `stored_copy_name`. Empty when none.
std::filesystem::path choose_rom_path(const std::optional<std::filesystem::path>& argument,
                                      const std::filesystem::path& base,
                                      std::string_view stored_copy_name);

// base / "userdata", created with its parents and made the data folder. Returns the path;
// when the folder cannot be created, `error` (if given) receives a message for the user.
std::filesystem::path prepare_data_folder(const std::filesystem::path& base, std::string* error = nullptr);

// The header CRC pair of the user's image and the one this build accepts.
struct CrcPairs {
    uint64_t file = 0;
    uint64_t accepted = 0;
};

// The text shown when the ROM check fails (result other than Ok). With `pairs` that differ, the
// refusal of another release (WrongVersion) names both and the build setting that takes another.
// A path the user named (`named`: given on the command line) that cannot be opened is named,
// with why (no file there, a folder, empty, the system's reason).
std::string rom_error_message(RomSelectResult result, const std::filesystem::path& rom_path,
                              std::optional<CrcPairs> pairs = std::nullopt, bool named = false);

// The text shown for an image of the game cut off inside the part the boot copies: its size and
// the size the game needs at least.
std::string cut_off_rom_message(const std::filesystem::path& rom_path, std::uintmax_t size, std::uintmax_t needed);

// The command line: an optional ROM image path; an argument that begins with '-' is an option.
struct CommandLine {
    enum class Action { run, help, version, refuse };
    Action action = Action::run;
    std::optional<std::filesystem::path> rom;
    std::string refused;  // the option refused
};
inline constexpr const char* usage_line = "usage: ostrevan [--help | --version] [ROM image]";
// --help and -h ask for the usage line, --version for the version; any other option is refused.
// Options are looked at before a ROM path; the first other argument is the ROM path.
CommandLine parse_command_line(int argc, const char* const* argv);

// The menu layer's assets folder: "assets" in the working directory when it holds kravel.rcss,
// else "assets" in `base` (the program's folder) when that one does. Without either, sets
// ZORVA_NO_UI to "1" (the menu layer stays off for the run), prints one line on standard error
// naming both places, and returns nothing. A status error other than absence is thrown as
// std::filesystem::filesystem_error ("exists").
std::optional<std::filesystem::path> find_assets_folder(const std::filesystem::path& base);

// Adds the mappings of "gamecontrollerdb.txt" in `folder` to SDL and prints how many were
// added; a missing file is silent. Returns the number added (0 on any failure).
int load_controller_mappings(const std::filesystem::path& folder);

} // namespace kravel::startup
