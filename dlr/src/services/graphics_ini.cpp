/*
 * Keeps the graphics settings in a key=value text file beside the executable and hands them to the
 * renderer. The first load_graphics_ini call parses the file into one process-wide settings
 * object; every call passes that object's held mutex into the access object it returns, so the
 * settings are read or changed while that access lives. Code that touches the disk afterwards
 * copies the settings first and lets the lock go. Pack names become paths below the packs folder,
 * and apply_graphics_ini turns the small ini indexes into renderer values.
 */
#include "dlr/services/graphics_ini.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <string_view>
#include <system_error>

#include "dlr/services/user_configuration.h"
#include "kravel/files.h"
#include "platform/file_read.h"
#include "platform/folders.h"

namespace kravelui::renderer {
namespace {

// 1,048,576 bytes; both ways of reading the file stop there, so an oversized file costs bounded
// memory.
constexpr std::size_t MaxFileSize = 1 << 20;

// The mutex guards both other fields. `loaded` records that a read was attempted, not that it
// succeeded.
struct SharedIni {
    std::mutex mutex;
    GraphicsIniSettings settings;
    bool loaded = false;
};

SharedIni &sharedIni() {
    static SharedIni ini;
    return ini;
}

int clampInt(int value, int low, int high) { return std::clamp(value, low, high); }

void applyLine(const std::string &line, GraphicsIniSettings &s) {
    // The split is at the first '=', so "pack=a=b" names the pack "a=b". Lines without '=' are
    // skipped, which is what lets the heading line pass. Keys must match exactly: "msaa =2" has
    // the key "msaa " and is ignored.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
        return;
    }
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    // atoi without its undefined behaviour on overflow: strtol saturates.
    const long parsed = std::strtol(value.c_str(), nullptr, 10);
    // long can be wider than int, so 5000000000 first becomes 2147483647 and then the top of the
    // field's range. Text that is not a number parses as 0.
    const int number = int(std::clamp<long>(parsed, -0x7FFFFFFFL - 1, 0x7FFFFFFFL));
    if (key == "resolution") {
        s.resolution = clampInt(number, 0, 6);
    } else if (key == "supersample") {
        s.supersample = clampInt(number, 0, 2);
    } else if (key == "msaa") {
        s.msaa = clampInt(number, 0, 3);
    } else if (key == "framerate") {
        s.framerate = clampInt(number, 0, 6);
    } else if (key == "aspect") {
        s.aspect = number > 0 ? 1 : 0;
    } else if (key == "upscale2d") {
        s.upscale2d = clampInt(number, 0, 2);
    } else if (key == "threepoint") {
        s.threepoint = number != 0;
    } else if (key == "texturepacks") {
        s.texturepacks = number != 0;
    } else if (key == "pack" && !value.empty()) {
        // Pack lines accumulate in file order, while for the other keys the last line wins.
        s.packs.push_back(value);
    }
}

} // namespace

// Keys that do not occur in the text leave their fields as the caller passed them, so defaults
// must be in place beforehand.
void read_graphics_ini(std::string_view text, bool cut, GraphicsIniSettings &settings) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without this, a bound falling inside "pack=forest" could add a pack called "for".
        if ((end == std::string_view::npos) && cut) {
            return;  // the bound fell inside this line: it is not whole
        }
        std::string line(text.substr(0, end));
        // Dropping the newline along with the line guarantees progress, even on blank lines.
        text.remove_prefix((end == std::string_view::npos) ? text.size() : end + 1);
        // Removes the '\r' of the CRLF endings that graphics_ini_text writes; otherwise it would
        // become part of a pack name.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
            line.pop_back();
        }
        if (!line.empty()) {
            applyLine(line, settings);
        }
    }
}

void read_graphics_ini(std::istream &stream, GraphicsIniSettings &settings) {
    std::string text(MaxFileSize, '\0');
    stream.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(stream.gcount()));
    // A file of exactly MaxFileSize bytes is whole, so a full buffer alone proves nothing; peeking
    // for one more byte decides.
    const bool cut = (text.size() == MaxFileSize) && (stream.peek() != std::istream::traits_type::eof());
    read_graphics_ini(text, cut, settings);
}

GraphicsIniAccess load_graphics_ini() {
    SharedIni &ini = sharedIni();
    std::unique_lock lock(ini.mutex);
    if (!ini.loaded) {
        // Set before the read, so a missing or unreadable file is tried and reported once, and
        // later calls go straight to the settings in memory.
        ini.loaded = true;
        const std::filesystem::path path = graphics_ini_path();
        std::string text;
        // Opened without blocking and checked on the open file: a FIFO or a device in the
        // file's place neither stops the graphics thread nor feeds it without end.
        const platform::FileReadResult read = platform::read_regular_file_start(path, MaxFileSize, text);
        switch (read.status) {
        case platform::FileReadStatus::Ok:
            read_graphics_ini(text, read.cut, ini.settings);
            break;
        // A missing file is an ordinary case: the defaults stay and nothing is printed.
        case platform::FileReadStatus::Missing:
            break;
        case platform::FileReadStatus::NotRegular:
            std::fprintf(stderr, "The graphics settings file %s is %s, not a file: the default graphics settings apply.\n",
                         path.string().c_str(), read.error.c_str());
            break;
        default:
            std::fprintf(stderr, "The graphics settings file %s cannot be read (%s): the default graphics settings apply.\n",
                         path.string().c_str(), read.error.c_str());
            break;
        }
    }
    // The lock travels with the result. The mutex is not recursive, so a thread must drop its
    // access before it calls load_graphics_ini again.
    return GraphicsIniAccess(std::move(lock), ini.settings);
}

std::filesystem::path executable_directory() {
    static std::mutex mutex;
    static std::filesystem::path cache;
    std::lock_guard lock(mutex);
    // The first non-empty answer is kept for the life of the process, so a later change of working
    // directory does not move the files. If both lookups give an empty path, the next call tries
    // again.
    if (cache.empty()) {
        cache = platform::executable_folder();
    }
    if (cache.empty()) {
        cache = platform::working_directory();
    }
    return cache;
}

std::filesystem::path graphics_ini_path() { return executable_directory() / "zorva_graphics.ini"; }

std::filesystem::path texture_packs_directory() { return executable_directory() / "texture_packs"; }

std::vector<DLR::ReplacementSource> ini_texture_pack_sources() {
    GraphicsIniSettings settings;
    {
        GraphicsIniAccess ini = load_graphics_ini();
        if (!ini->texturepacks) {
            return {};
        }
        // Copied so that the file checks below run after the lock is released and do not hold up
        // other users of the settings.
        settings = *ini;
    }
    return ini_texture_pack_sources(settings, texture_packs_directory());
}

std::vector<DLR::ReplacementSource> ini_texture_pack_sources(const GraphicsIniSettings &settings,
                                                             const std::filesystem::path &folder) {
    if (!settings.texturepacks) {
        return {};
    }
    std::vector<DLR::ReplacementSource> sources;
    for (const std::string &name : settings.packs) {
        // A name from the file must stay one entry of the packs folder.
        if (!kravel::is_plain_file_name(name)) {
            continue;
        }
        std::filesystem::path path = folder / name;
        std::error_code error;
        // The error_code form makes a failed check count as absent instead of throwing. The
        // remaining sources keep the order of the names in the settings.
        if (std::filesystem::exists(path, error)) {
            sources.emplace_back(std::move(path), std::string());
        }
    }
    return sources;
}

namespace {

// A name with a line break would be read back as two lines, so such names are neither listed nor
// written.
bool holdsLineBreak(const std::string &name) { return name.find_first_of("\r\n") != std::string::npos; }

} // namespace

std::string graphics_ini_text(const GraphicsIniSettings &s) {
    std::string text = "# Graphics settings (edited in game with F1)\r\n";
    const auto line = [&text](const char *key, int value) {
        text += key;
        text += '=';
        text += std::to_string(value);
        text += "\r\n";
    };
    line("resolution", s.resolution);
    line("supersample", s.supersample);
    line("msaa", s.msaa);
    line("framerate", s.framerate);
    line("aspect", s.aspect);
    line("upscale2d", s.upscale2d);
    line("threepoint", s.threepoint ? 1 : 0);
    line("texturepacks", s.texturepacks ? 1 : 0);
    for (const std::string &name : s.packs) {
        if (!holdsLineBreak(name)) {
            text += "pack=" + name + "\r\n";
        }
    }
    return text;
}

// Writes a temporary file and renames it over the target, so a failed write leaves the previous
// settings file in place. Failures are silent.
void write_graphics_ini(const std::filesystem::path &path, const GraphicsIniSettings &settings) {
    const std::string text = graphics_ini_text(settings);
    std::filesystem::path temporary = path;
    // The same folder keeps the rename within one file system, and the process id keeps two
    // running processes from sharing a temporary file.
    temporary += ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return;
        }
        out.write(text.data(), std::streamsize(text.size()));
        // Closing flushes the buffered bytes, so an error such as a full disk shows in the check
        // that follows and not after the rename.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
    }
}

void zorva_write_graphics_ini() {
    GraphicsIniSettings settings;
    {
        // The access is a temporary that ends with this statement, so the lock is free again
        // before the file is written.
        settings = *load_graphics_ini();
    }
    write_graphics_ini(graphics_ini_path(), settings);
}

std::vector<std::string> list_texture_packs(const std::filesystem::path &folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The error is not checked here because opening the iterator overwrites it and fails too if
    // the folder is not there.
    fs::create_directories(folder, error);
    std::vector<std::string> names;
    fs::directory_iterator it(folder, error);
    if (error) {
        return names;
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            break;
        }
        const fs::path file = it->path().filename();
        std::string name = file.string();
        if (name.empty() || holdsLineBreak(name)) {
            continue;
        }
        std::string extension = file.extension().string();
        // Lowercases ASCII letters by hand, independent of the locale, so "Pack.DLZ" is accepted
        // as well.
        for (char &c : extension) {
            if (c >= 'A' && c <= 'Z') {
                c = char(c - 'A' + 'a');
            }
        }
        std::error_code statusError;
        const bool folderEntry = fs::is_directory(it->path(), statusError);
        if (folderEntry || extension == ".dlz") {
            names.push_back(std::move(name));
        }
    }
    // Directory order is unspecified; sorting gives a stable list, by byte value, so "Zoo" comes
    // before "apple".
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> zorva_list_texture_packs() { return list_texture_packs(texture_packs_directory()); }

void apply_graphics_ini(const GraphicsIniSettings &ini, DLR::UserConfiguration &user) {
    using DLR::UserConfiguration;
    static constexpr uint32_t Factors[] = {1, 2, 4};
    static constexpr uint32_t Multipliers[] = {1, 2, 3, 4, 6, 8};
    static constexpr uint32_t Rates[] = {60, 120, 144, 165, 240};
    // The indexes are clamped again here because settings can also come from memory, without
    // passing through applyLine, and a wrong one would read outside the tables.
    uint32_t factor = Factors[std::clamp(ini.supersample, 0, 2)];
    if (ini.resolution != 0) {
        user.resolution = UserConfiguration::Resolution::Manual;
        // Supersampling renders larger and scales back down: resolution 4 with supersample 1 gives
        // 4 * 2 = 8 here and a downsample multiplier of 2.
        user.resolutionMultiplier = double(factor * Multipliers[std::clamp(ini.resolution, 1, 6) - 1]);
    } else {
        user.resolution = UserConfiguration::Resolution::WindowIntegerScale;
        // Window-based scaling ignores the supersample setting, so nothing is scaled back down.
        factor = 1;
    }
    user.downsampleMultiplier = factor;
    user.antialiasing = UserConfiguration::Antialiasing(std::clamp(ini.msaa, 0, 3));
    switch (ini.framerate) {
    case 0:
        user.refreshRate = UserConfiguration::RefreshRate::Original;
        break;
    case 1:
        user.refreshRate = UserConfiguration::RefreshRate::Display;
        break;
    default:
        user.refreshRate = UserConfiguration::RefreshRate::Manual;
        // Index 2 is the first fixed rate: framerate 3 picks Rates[1], which is 120. Negative
        // values also land here and clamp to 60.
        user.refreshRateTarget = Rates[std::clamp(ini.framerate, 2, 6) - 2];
        break;
    }
    user.aspectRatio = (ini.aspect != 0) ? UserConfiguration::AspectRatio::Expand : UserConfiguration::AspectRatio::Original;
    user.upscale2D = UserConfiguration::Upscale2D(std::clamp(ini.upscale2d, 0, 2));
    user.threePointFiltering = ini.threepoint;
}

} // namespace kravelui::renderer
