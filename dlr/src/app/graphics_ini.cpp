/*
 * Reads zorva_graphics.ini once into settings shared by the whole process, and finds the texture
 * packs it names. load_graphics_ini returns an accessor that carries the mutex lock along, so the
 * settings stay locked for as long as the accessor lives. Loading again on the same thread while
 * one is alive would lock the mutex twice, so callers keep accessors short-lived.
 */
#include "dlr/graphics_ini.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <system_error>

#include "kravel/files.h"
#include "platform/folders.h"

namespace kravelui::renderer {
namespace {

constexpr std::size_t MaxFileSize = 1 << 20;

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

// Keys must match exactly, so "msaa =2" is ignored because of the space, while strtol skips a
// space after the equals sign. Text that is no number counts as 0, and out-of-range numbers are
// clamped: "msaa=9" gives 3. A repeated key overwrites the earlier value, except that each "pack"
// line adds an entry.
void applyLine(const std::string &line, GraphicsIniSettings &s) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
        return;
    }
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    // atoi without its undefined behaviour on overflow: strtol saturates.
    const long parsed = std::strtol(value.c_str(), nullptr, 10);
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
        s.packs.push_back(value);
    }
}

} // namespace

void read_graphics_ini(std::istream &stream, GraphicsIniSettings &settings) {
    std::size_t total = 0;
    std::string line;
    // The size is tested before each line, so the line that crosses the limit is still applied
    // whole.
    while (total < MaxFileSize && std::getline(stream, line)) {
        total += line.size() + 1;
        // Removing '\r' lets files with Windows line ends work where the stream does not translate
        // them.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
            line.pop_back();
        }
        if (!line.empty()) {
            applyLine(line, settings);
        }
    }
}

GraphicsIniAccess load_graphics_ini() {
    SharedIni &ini = sharedIni();
    std::unique_lock lock(ini.mutex);
    if (!ini.loaded) {
        // Set before the file is opened, so a missing file leaves the defaults in place and is not
        // looked for again.
        ini.loaded = true;
        std::ifstream stream(graphics_ini_path());
        if (stream.is_open()) {
            read_graphics_ini(stream, ini.settings);
        }
    }
    return GraphicsIniAccess(std::move(lock), ini.settings);
}

// An empty result is not kept as final: if both lookups fail, the next call tries again.
std::filesystem::path executable_directory() {
    static std::mutex mutex;
    static std::filesystem::path cache;
    std::lock_guard lock(mutex);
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
    std::vector<std::string> packs;
    {
        GraphicsIniAccess ini = load_graphics_ini();
        if (!ini->texturepacks) {
            return {};
        }
        // Copied so that the lock is released before the file system is searched.
        packs = ini->packs;
    }
    const std::filesystem::path folder = texture_packs_directory();
    std::vector<DLR::ReplacementSource> sources;
    for (const std::string &name : packs) {
        // A name from the file must stay one entry of the packs folder.
        if (!kravel::is_plain_file_name(name)) {
            continue;
        }
        std::filesystem::path path = folder / name;
        std::error_code error;
        // The error_code overload does not throw; a path that cannot be examined is skipped like a
        // missing one. The order of the ini is kept.
        if (std::filesystem::exists(path, error)) {
            sources.emplace_back(std::move(path), std::string());
        }
    }
    return sources;
}

} // namespace kravelui::renderer
