// "zorva_graphics.ini" next to the executable: the in-game graphics panel's settings, which
// override the renderer's configuration, and the folder packs of "texture_packs" it ticked.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

#include "dlr/replacement_source.h"

namespace kravelui::renderer {

struct GraphicsIniSettings {
    int resolution = 0;   // 0..6
    int supersample = 0;  // 0..2
    int msaa = 0;         // 0..3
    int framerate = 0;    // 0..6
    int aspect = 0;       // 0 or 1
    int upscale2d = 1;    // 0..2
    bool threepoint = true;
    bool texturepacks = true;
    std::vector<std::string> packs;  // in file order

    bool operator==(const GraphicsIniSettings &) const = default;
};

// Applies the lines of an ini text to `settings`: "key=value" lines with trailing spaces and
// carriage returns removed, exact keys, numbers read as by atoi and clamped, "pack" lines
// appended; anything else is ignored. Reads at most 1 MiB.
void read_graphics_ini(std::istream &stream, GraphicsIniSettings &settings);

// The process-wide record and its lock: the graphics thread and the graphics panel share it.
// Hold the access only for as long as the record is read or changed.
class GraphicsIniAccess {
public:
    GraphicsIniAccess(std::unique_lock<std::mutex> lock, GraphicsIniSettings &settings)
        : lock(std::move(lock)), settings(settings) {}
    GraphicsIniSettings &operator*() const { return settings; }
    GraphicsIniSettings *operator->() const { return &settings; }

private:
    std::unique_lock<std::mutex> lock;
    GraphicsIniSettings &settings;
};

// The record, read from graphics_ini_path() on the first call only (a missing file leaves the
// defaults); later calls return it as the panel left it.
GraphicsIniAccess load_graphics_ini();

std::filesystem::path graphics_ini_path();       // executable_directory() / "zorva_graphics.ini"
std::filesystem::path texture_packs_directory(); // executable_directory() / "texture_packs"
// The folder of the running executable; the working folder when that cannot be read.
std::filesystem::path executable_directory();

// The existing packs the record names, in file order, when texture packs are on. Names that
// are not plain file names (such as "../x", "/abs" or "a/b") are passed over.
std::vector<DLR::ReplacementSource> ini_texture_pack_sources();

} // namespace kravelui::renderer
