// The in-game graphics panel, "Game Settings   (F1 closes)": picture, motion, texture and
// texture-pack choices that reach the renderer's configuration at once and are kept in
// "zorva_graphics.ini".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace DLR {

class TextureCacheInterface;
struct UserConfiguration;

class GraphicsSettingsPanel {
public:
    // Where the panel reads and writes, and how it shows a folder to the user.
    struct Files {
        std::filesystem::path ini;
        std::filesystem::path packs;
        std::function<std::vector<std::string>(const std::filesystem::path &)> listPacks;
        std::function<void(const std::filesystem::path &)> openFolder;
    };
    // The settings file and packs folder next to the executable.
    static Files defaultFiles();

    explicit GraphicsSettingsPanel(Files files);

    // Draws the window inside an inspector frame. `changed` is set when any setting was chosen,
    // `sizeChanged` when resolution, supersampling, anti-aliasing or aspect ratio was; neither
    // is ever cleared. `antialiasingMask` bit i offers the i-th anti-aliasing choice.
    void draw(UserConfiguration &user, TextureCacheInterface *textureCache, uint32_t antialiasingMask, bool &changed,
              bool &sizeChanged);

private:
    Files files;
    std::mutex mutex;
    std::vector<std::string> packList;
    int frameCounter = 0;
};

// The process-wide panel on the default files.
void zorva_graphics_panel(UserConfiguration &user, TextureCacheInterface *textureCache, uint32_t antialiasingMask,
                          bool &changed, bool &sizeChanged);

} // namespace DLR
