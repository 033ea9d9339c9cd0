// "zorva_graphics.ini" next to the executable: the in-game graphics panel's settings, which
// override the renderer's configuration, and the folder packs of "texture_packs" it ticked.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dlr/services/replacement_source.h"

namespace DLR {
struct UserConfiguration;
}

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
// appended; anything else is ignored. Reads at most 1 MiB: a line that the bound cuts is not
// applied.
void read_graphics_ini(std::istream &stream, GraphicsIniSettings &settings);
// The same over text already read; `cut`: the file goes on past the text's end.
void read_graphics_ini(std::string_view text, bool cut, GraphicsIniSettings &settings);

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

// The record, read from graphics_ini_path() on the first call only; later calls return it as
// the panel left it. A missing file leaves the defaults; so does anything but a regular file
// (a folder, a FIFO, a device) or a file that cannot be read, said once on standard error.
GraphicsIniAccess load_graphics_ini();

std::filesystem::path graphics_ini_path();       // executable_directory() / "zorva_graphics.ini"
std::filesystem::path texture_packs_directory(); // executable_directory() / "texture_packs"
// The folder of the running executable; the working folder when that cannot be read.
std::filesystem::path executable_directory();

// The existing packs the record names, in file order, when texture packs are on. Names that
// are not plain file names (such as "../x", "/abs" or "a/b") are passed over.
std::vector<DLR::ReplacementSource> ini_texture_pack_sources();
// The same for a given record and packs folder.
std::vector<DLR::ReplacementSource> ini_texture_pack_sources(const GraphicsIniSettings &settings,
                                                             const std::filesystem::path &folder);

// The file's text for a record: the header and eight setting lines, then one "pack=" line per
// pack, each ended by CR LF. A pack name holding CR or LF (which would read back as other
// lines) is left out.
std::string graphics_ini_text(const GraphicsIniSettings &settings);
// Writes that text to `path` through a temporary file beside it renamed over the old one;
// errors are silent (the record keeps the changes).
void write_graphics_ini(const std::filesystem::path &path, const GraphicsIniSettings &settings);
// Rewrites graphics_ini_path() from the record.
void zorva_write_graphics_ini();

// The packs of a folder (created when missing): its folders (symbolic links followed) and
// ".dlz" files (extension compared in lower case), by name in byte order. Names holding CR or
// LF are left out: the settings file could not hold them. Empty when it cannot be listed.
std::vector<std::string> list_texture_packs(const std::filesystem::path &folder);
// The packs of texture_packs_directory().
std::vector<std::string> zorva_list_texture_packs();

// Maps the record onto the renderer's configuration: resolution, supersampling, anti-aliasing,
// frame rate, aspect ratio, 2D upscaling and three-point filtering.
void apply_graphics_ini(const GraphicsIniSettings &settings, DLR::UserConfiguration &user);

} // namespace kravelui::renderer
