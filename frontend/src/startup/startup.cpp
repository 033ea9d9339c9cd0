/*
 * Finds what the program needs at start-up (its own folder, the ROM, the data folder, the menu
 * assets, extra controller mappings), reads the command line, and words the messages for a ROM
 * that is turned down. The functions share no variables; the caller hands the base folder from one
 * to the next. Most failures come back as an empty path, a message, 0 or nullopt, but the search
 * for the assets throws when a folder cannot be looked at. Two calls also act on the whole
 * process: one registers the data folder, the other sets an environment variable.
 */
#include "kravel/startup.h"

#include "kravel/files.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace kravel::startup {

namespace {

// The message for a ROM path the user named that cannot be opened: no file there, a folder, an
// empty file, or the system's reason.
std::string named_rom_problem(const fs::path& path) {
    const std::string named = path.string() + "\n\n";
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // A path that runs through a plain file as if it were a folder counts as missing too. This
    // test comes before the one on ec, because a missing file can set ec as well.
    if (st.type() == fs::file_type::not_found || ec == std::errc::no_such_file_or_directory ||
        ec == std::errc::not_a_directory) {
        return "Could not find the game ROM:\n" + named + "No file is at that path.";
    }
    const std::string lead = "Could not open the game ROM:\n" + named;
    if (ec) return lead + "It cannot be looked at: " + ec.message() + ".";
    if (fs::is_directory(st)) return lead + "It is a folder, not a file.";
    // Opened only to learn the system's reason, such as a missing permission.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return lead + "It cannot be opened: " + std::error_code(errno, std::generic_category()).message() + ".";
    }
    std::fclose(file);
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size == 0) return lead + "The file is empty.";
    // The file opens and is not known to be empty, so no closer reason can be given.
    return lead + "It cannot be read.";
}

bool has_rom_extension(const fs::path& file) {
    std::string ext = file.extension().string();
    if (ext.size() != 4) {
        return false;
    }
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold. With this, ".Z64" matches too.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".z64" || ext == ".n64" || ext == ".v64";
}

} // namespace

fs::path base_folder() {
    // SDL gives the path as UTF-8 in memory the caller must release with SDL_free. The char8_t
    // cast tells fs::path which encoding it reads.
    if (char* base = SDL_GetBasePath()) {
        fs::path folder(std::u8string(reinterpret_cast<const char8_t*>(base)));
        SDL_free(base);
        if (!folder.empty()) {
            return folder;
        }
    }
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return ec ? fs::path(".") : cwd;
}

fs::path choose_rom_path(const std::optional<fs::path>& argument, const fs::path& base,
                         std::string_view stored_copy_name) {
    // A named path is returned unchecked: if it is bad, the user hears about that path and no
    // other ROM is started in its place.
    if (argument) {
        return *argument;
    }
    std::error_code ec;
    const fs::path next_to_program = base / "base.z64";
    if (fs::exists(fs::status(next_to_program, ec)) && !ec) {
        return next_to_program;
    }
    const fs::path rom_folder = base / ".." / "rom" / "base.z64";
    if (fs::exists(rom_folder, ec)) {
        return rom_folder;
    }
    // Listing order differs between file systems; sorting keeps the choice stable.
    std::vector<fs::path> candidates;
    // The error_code forms keep the scan from throwing. A folder that cannot be opened yields no
    // candidates, and an error midway ends the loop with those found so far.
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& file = it->path();
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || !has_rom_extension(file)) {
            continue;
        }
        // The scan never offers the file of this name as the user's ROM.
        if (file.filename() == fs::path(stored_copy_name)) {
            continue;
        }
        candidates.push_back(file);
    }
    if (candidates.empty()) {
        return {};
    }
    // Names compare by character code, so "B.z64" comes before "a.z64".
    return *std::min_element(candidates.begin(), candidates.end(),
                             [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
}

fs::path prepare_data_folder(const fs::path& base, std::string* error) {
    const fs::path folder = base / "userdata";
    std::string message = create_app_folder(folder);
    if (error != nullptr) *error = std::move(message);
    // The folder is registered and returned whatever create_app_folder reported; a caller that
    // passes no error string does not learn of a failure.
    set_app_folder_path(folder);
    return folder;
}

std::string rom_error_message(RomSelectResult result, const fs::path& rom_path, std::optional<CrcPairs> pairs,
                              bool named) {
    switch (result) {
    case RomSelectResult::Ok:
        return {};
    case RomSelectResult::FailedToOpen:
        // Only a path the user named is examined for its own fault; otherwise the message explains
        // where to put a ROM.
        if (named) return named_rom_problem(rom_path);
        return "Could not find the game ROM.\n\nPut your BRANDOVIL ROM next to this exe and name it base.z64, "
               "or drag the ROM onto the exe.\n\nWithout a ROM of your own, scripts/demo shows the game on made-up "
               "data.";
    case RomSelectResult::NotAnN64Rom:
        return "That file is not an N64 ROM:\n" + rom_path.string();
    default:
        break;
    }
    std::string message =
        "That ROM is not BRANDOVIL (or not the same version this build was made from):\n" + rom_path.string();
    // The CRC pairs are shown only when they differ, since two equal numbers would explain
    // nothing.
    if (result == RomSelectResult::WrongVersion && pairs && pairs->file != pairs->accepted) {
        const auto hex = [](uint64_t v) {
            // "0x", 16 digits and the terminating zero make 19.
            char text[19];
            std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(v));
            return std::string(text);
        };
        message += "\n\nIts header CRC pair is " + hex(pairs->file) + "; this build accepts " + hex(pairs->accepted) +
                   ".\nTo build for that release, set KRAVEL_EXPECTED_CRC_PAIR=" + hex(pairs->file) +
                   " (see docs/build.md).";
    }
    return message;
}

std::string cut_off_rom_message(const fs::path& rom_path, std::uintmax_t size, std::uintmax_t needed) {
    // Two decimal numbers of at most 20 digits and one of 16 hex digits fit beside the text with
    // room to spare.
    char sizes[200];
    std::snprintf(sizes, sizeof sizes, "it has %ju bytes, and the boot code ends at byte %ju (0x%jX)", size, needed,
                  needed);
    return "That ROM is cut off or damaged:\n" + rom_path.string() + "\n\nIt ends before the game's boot code does: " +
           sizes + ".\n\nUse a whole copy of the game's ROM.";
}

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine line;
    // The first argument that starts with a dash decides, wherever it stands: "game.z64 --help"
    // asks for help and leaves rom unset. Without one, argv[1] is the ROM and later arguments are
    // ignored.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.empty() || argument[0] != '-') continue;
        if (argument == "--help" || argument == "-h") {
            line.action = CommandLine::Action::help;
        } else if (argument == "--version") {
            line.action = CommandLine::Action::version;
        } else {
            line.action = CommandLine::Action::refuse;
            line.refused = argument;
        }
        return line;
    }
    if (argc > 1) line.rom = fs::path(argv[1]);
    return line;
}

std::optional<fs::path> find_assets_folder(const fs::path& base) {
    const auto holds_styles = [](const fs::path& folder) {
        const fs::path styles = folder / "kravel.rcss";
        std::error_code ec;
        const bool present = fs::exists(styles, ec);
        // A missing file is a plain false without an error. An error means the folder could not be
        // searched, which is thrown so that it does not pass for missing menus.
        if (ec) {
            throw fs::filesystem_error("exists", styles, ec);
        }
        return present;
    };
    const fs::path in_working_folder("assets");
    if (holds_styles(in_working_folder)) {
        return in_working_folder;
    }
    const fs::path next_to_program = base / "assets";
    if (holds_styles(next_to_program)) {
        return next_to_program;
    }
    // Replaces a value that is already set. It has to happen before the variable is read to have
    // an effect.
    setenv("ZORVA_NO_UI", "1", 1);
    std::error_code ec;
    const fs::path working_folder = fs::current_path(ec);
    // parent_path takes "assets" off again, so the message names the base folder without a
    // trailing slash.
    std::fprintf(stderr,
                 "[ZORVA] the menus are off: no assets/kravel.rcss in the working folder (%s) or next to the "
                 "program (%s)\n",
                 ec ? "unknown" : working_folder.string().c_str(), next_to_program.parent_path().string().c_str());
    return std::nullopt;
}

int load_controller_mappings(const fs::path& folder) {
    const fs::path file = folder / "gamecontrollerdb.txt";
    std::error_code ec;
    // The mappings file is optional, so its absence is not reported.
    if (!fs::is_regular_file(file, ec)) {
        return 0;
    }
    SDL_RWops* rw = SDL_RWFromFile(file.string().c_str(), "rb");
    if (!rw) {
        return 0;
    }
    // The 1 makes SDL close rw itself, on failure too; closing it here would be a second close.
    const int added = SDL_GameControllerAddMappingsFromRW(rw, 1);
    if (added > 0) {
        std::fprintf(stderr, "[ZORVA] loaded %d controller mappings\n", added);
    }
    // SDL returns -1 on failure, which callers see as 0 mappings added.
    return added > 0 ? added : 0;
}

} // namespace kravel::startup
