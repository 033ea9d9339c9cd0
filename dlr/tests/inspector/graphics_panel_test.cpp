// The in-game graphics panel on a headless ImGui context: choices reach the user configuration
// and the settings file at once; the pack list follows the texture_packs folder.
#include "dlr/tools/graphics_panel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "dlr/services/graphics_ini.h"
#include "dlr/services/user_configuration.h"
#include "support/tools/headless_imgui.h"
#include "support/textures/texture_cache_double.h"

namespace {

namespace fs = std::filesystem;
namespace renderer = kravelui::renderer;
using U = DLR::UserConfiguration;

// Drives the settings panel one headless frame at a time and checks where each choice lands: the
// user configuration, the process-wide settings record, the settings file and the texture cache
// double. Widgets are activated by computed id instead of by mouse, so window title, labels and
// item indices must match the panel's exactly. The settings record outlives a test, so the fixture
// resets it before and after each one. Pack listing and folder opening go through callbacks that
// log their calls, which lets the tests check when the panel uses them.
constexpr const char *Title = "Game Settings   (F1 closes)";

class GraphicsPanel : public testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps test processes that run side by side out of each other's
        // folder.
        folder = fs::temp_directory_path() / ("graphics_panel_" + std::to_string(getpid()) + "_" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "texture_packs");
        *renderer::load_graphics_ini() = renderer::GraphicsIniSettings();
        DLR::GraphicsSettingsPanel::Files files;
        files.ini = folder / "zorva_graphics.ini";
        files.packs = folder / "texture_packs";
        // Does the real listing, but first notes the frame it was asked for in. `calls` goes up
        // only after draw returns, so the first frame is logged as 0.
        files.listPacks = [this](const fs::path &packs) {
            listings.push_back(calls);
            return renderer::list_texture_packs(packs);
        };
        // Only records the path and creates nothing. `this->` is needed because the parameter
        // hides the member of the same name.
        files.openFolder = [this](const fs::path &opened) { this->opened.push_back(opened); };
        panel = std::make_unique<DLR::GraphicsSettingsPanel>(files);
    }
    void TearDown() override {
        *renderer::load_graphics_ini() = renderer::GraphicsIniSettings();
        fs::remove_all(folder);
    }

    void frame() {
        imgui.newFrame();
        panel->draw(user, &cache, mask, changed, sizeChanged);
        imgui.endFrame();
        calls++;
    }
    // The id is the label hashed with the window's own id as seed, which is the hash of its title.
    // It therefore finds only widgets placed directly in the window, not below a pushed id.
    static ImGuiID item(const char *label) { return ImHashStr(label, 0, ImHashStr(Title)); }
    // ActivateItem only files a request that ImGui takes up at the next new frame, so the frame
    // drawn here is the one in which the widget reacts.
    void activate(ImGuiID id) {
        ImGui::SetCurrentContext(imgui.context);
        ImGui::ActivateItem(id);
        frame();
    }
    // Opens the combo and picks the item at `index` (its label as shown).
    void choose(const char *combo, int index, const char *label) {
        activate(item(combo));
        // The seeds chain from the popup's window name through the raw bytes of the int index to
        // the label. A wrong index or label gives an id that no item has, and then nothing is
        // chosen.
        activate(ImHashStr(label, 0, ImHashData(&index, sizeof(index), ImHashStr("##Combo_00"))));
    }
    void click(const char *label) { activate(item(label)); }
    // The flags live in the fixture across frames, so a step that must see only its own effect
    // clears them first.
    void resetFlags() { changed = sizeChanged = false; }
    // Binary mode keeps the \r\n endings for exact comparison. A missing file reads as an empty
    // string.
    std::string file() const {
        std::ifstream in(folder / "zorva_graphics.ini", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The combo's preview as the frame's log shows it.
    bool shows(const std::string &text) const { return imgui.text.find(text) != std::string::npos; }
    // Returns a copy, so a test has to call it again after each step to see the current record.
    renderer::GraphicsIniSettings record() const { return *renderer::load_graphics_ini(); }

    fs::path folder;
    // Declared before the panel, so the ImGui context is still there when the panel is destroyed.
    dlr_test::HeadlessImGui imgui{1280.0f, 720.0f};
    std::unique_ptr<DLR::GraphicsSettingsPanel> panel;
    U user;
    dlr_test::TextureCacheDouble cache;
    // 0xF lets the panel offer 4x, while 1 leaves nothing but "Off".
    uint32_t mask = 0xF;
    bool changed = false;
    bool sizeChanged = false;
    int calls = 0;
    std::vector<int> listings;
    std::vector<fs::path> opened;
};

const std::string Header = "# Graphics settings (edited in game with F1)\r\n";

TEST_F(GraphicsPanel, ResolutionAndSupersamplingMapOntoTheConfiguration) {
    frame();
    choose("Resolution", 4, "4x (960p)");
    choose("Supersampling", 1, "2x (sharper, slower)");
    EXPECT_TRUE(changed);
    EXPECT_TRUE(sizeChanged);
    EXPECT_EQ(user.resolution, U::Resolution::Manual);
    // The multiplier is resolution times supersampling, 4 x 2 = 8, and the downsample factor of 2
    // brings the picture back to 4x.
    EXPECT_EQ(user.resolutionMultiplier, 8.0);
    EXPECT_EQ(user.downsampleMultiplier, 2u);
    // The file stores combo indices, not the derived multipliers: resolution=4 and supersample=1
    // stand for the 8.0 and 2 above.
    EXPECT_EQ(file(), Header + "resolution=4\r\nsupersample=1\r\nmsaa=0\r\nframerate=0\r\naspect=0\r\nupscale2d=1\r\n"
                               "threepoint=1\r\ntexturepacks=1\r\n");

    choose("Supersampling", 2, "4x (sharpest, slowest)");
    choose("Resolution", 6, "8x (4K)");
    EXPECT_EQ(user.resolutionMultiplier, 32.0);
    EXPECT_EQ(user.downsampleMultiplier, 4u);
    // 8 x 4 = 32 has to survive validation unchanged, or the largest pair of choices would be cut
    // down.
    user.validate();
    EXPECT_EQ(user.resolutionMultiplier, 32.0);

    // "Match window": supersampling is greyed and ignored, the multiplier kept.
    choose("Resolution", 0, "Match window (sharpest)");
    EXPECT_EQ(user.resolution, U::Resolution::WindowIntegerScale);
    EXPECT_EQ(user.downsampleMultiplier, 1u);
    EXPECT_EQ(user.resolutionMultiplier, 32.0);
    resetFlags();
    choose("Supersampling", 0, "Off");
    EXPECT_FALSE(changed);
    // The record keeps index 2 even though the configuration's downsample factor has dropped to 1.
    EXPECT_EQ(record().supersample, 2);
}

TEST_F(GraphicsPanel, FrameRatesAspectUpscaleAndFiltering) {
    frame();
    // The order matters: "Match monitor" comes straight after 240 fps and expects a target of 240,
    // which shows that it changes the mode and leaves the target alone.
    const struct {
        int index;
        const char *label;
        U::RefreshRate mode;
        uint32_t target;
    } rates[] = {{2, "60 fps", U::RefreshRate::Manual, 60},   {3, "120 fps", U::RefreshRate::Manual, 120},
                 {4, "144 fps", U::RefreshRate::Manual, 144}, {5, "165 fps", U::RefreshRate::Manual, 165},
                 {6, "240 fps", U::RefreshRate::Manual, 240}, {1, "Match monitor", U::RefreshRate::Display, 240}};
    const std::string interpolation = "Extra frames are generated between the game's own (interpolation).";
    EXPECT_FALSE(shows(interpolation));
    for (const auto &rate : rates) {
        resetFlags();
        choose("Frame rate", rate.index, rate.label);
        EXPECT_EQ(user.refreshRate, rate.mode) << rate.label;
        EXPECT_EQ(user.refreshRateTarget, rate.target) << rate.label;
        EXPECT_TRUE(changed) << rate.label;
        EXPECT_FALSE(sizeChanged) << rate.label;
        // One more frame, so that the text checked next is drawn entirely from the new choice.
        frame();
        EXPECT_TRUE(shows(interpolation)) << rate.label;
    }
    choose("Frame rate", 0, "Original (game speed)");
    EXPECT_EQ(user.refreshRate, U::RefreshRate::Original);
    frame();
    EXPECT_FALSE(shows(interpolation));

    resetFlags();
    choose("Aspect ratio", 1, "Widescreen (fill the window)");
    EXPECT_EQ(user.aspectRatio, U::AspectRatio::Expand);
    EXPECT_TRUE(sizeChanged);
    choose("Upscale 2D graphics", 2, "All 2D (menus, HUD)");
    EXPECT_EQ(user.upscale2D, U::Upscale2D::All);
    click("N64-style texture filtering (three-point)");
    EXPECT_FALSE(user.threePointFiltering);
    EXPECT_EQ(file(), Header + "resolution=0\r\nsupersample=0\r\nmsaa=0\r\nframerate=0\r\naspect=1\r\nupscale2d=2\r\n"
                               "threepoint=0\r\ntexturepacks=1\r\n");
}

TEST_F(GraphicsPanel, AntialiasingOffersOnlyTheDevicesModes) {
    // Set before the first frame, so the panel starts with a stored mode that the mask does not
    // offer.
    renderer::load_graphics_ini()->msaa = 3;
    mask = 1;
    frame();
    EXPECT_TRUE(shows("MSAA 8x"));  // the stored value's label as the preview
    activate(item("Anti-aliasing"));
    // The popup lists "Off" alone: the other items cannot be chosen.
    int two = 1;
    activate(ImHashStr("MSAA 2x", 0, ImHashData(&two, sizeof(two), ImHashStr("##Combo_00"))));
    EXPECT_FALSE(changed);
    // A stored mode the device lacks is kept until the user picks another one.
    EXPECT_EQ(record().msaa, 3);
    choose("Anti-aliasing", 0, "Off");
    EXPECT_EQ(user.antialiasing, U::Antialiasing::None);
    EXPECT_TRUE(sizeChanged);

    mask = 0xF;
    choose("Anti-aliasing", 2, "MSAA 4x");
    EXPECT_EQ(user.antialiasing, U::Antialiasing::MSAA4X);
    EXPECT_EQ(user.msaaSampleCount(), 4u);
}

TEST_F(GraphicsPanel, ChoosingTheStoredItemRewritesTheFileAndACollapsedWindowChangesNothing) {
    frame();
    choose("Resolution", 0, "Match window (sharpest)");
    EXPECT_TRUE(changed);
    EXPECT_TRUE(fs::exists(folder / "zorva_graphics.ini"));
    fs::remove(folder / "zorva_graphics.ini");
    resetFlags();
    choose("Resolution", 0, "Match window (sharpest)");
    EXPECT_TRUE(changed);
    // 14 is the length of "resolution=0\r\n": 12 characters and the two line-end bytes.
    EXPECT_EQ(file().substr(0, Header.size() + 14), Header + "resolution=0\r\n");

    // Collapsed: the window's contents are not drawn and no choice reaches anything.
    ImGui::SetCurrentContext(imgui.context);
    // Written out instead of calling frame(), because the collapse request must fall between
    // newFrame and the panel's Begin. The window stays collapsed in the frames that follow.
    imgui.newFrame();
    ImGui::SetNextWindowCollapsed(true);
    panel->draw(user, &cache, mask, changed, sizeChanged);
    imgui.endFrame();
    fs::remove(folder / "zorva_graphics.ini");
    resetFlags();
    const U before = user;
    activate(item("Resolution"));
    int four = 4;
    activate(ImHashStr("4x (960p)", 0, ImHashData(&four, sizeof(four), ImHashStr("##Combo_00"))));
    click("N64-style texture filtering (three-point)");
    EXPECT_FALSE(changed);
    EXPECT_FALSE(fs::exists(folder / "zorva_graphics.ini"));
    // Equality with the defaults holds because "Match window" is index 0, the default, so the
    // earlier choices left no difference.
    EXPECT_EQ(record(), renderer::GraphicsIniSettings());
    EXPECT_EQ(user.resolutionMultiplier, before.resolutionMultiplier);
    EXPECT_EQ(user.threePointFiltering, before.threePointFiltering);
    EXPECT_FALSE(shows("Picture"));
}

TEST_F(GraphicsPanel, PacksAreTickedInOrderAndReloadTheCache) {
    const fs::path packs = folder / "texture_packs";
    fs::create_directories(packs / "B");
    fs::create_directories(packs / "a");
    // Written as a pack= line, this name would break in two and its second half would read as a
    // resolution setting, so the panel must not list it.
    fs::create_directories(packs / "x\nresolution=6");
    // C.DLZ checks that the extension matches in either case, e.txt that other files are left out.
    for (const char *name : {"C.DLZ", "d.dlz", ".dlz", "e.txt"}) {
        std::ofstream(packs / name) << "zip";
    }
    frame();
    for (const char *name : {"B", "C.DLZ", "a", "d.dlz"}) {
        EXPECT_TRUE(shows(name)) << name;
    }
    EXPECT_FALSE(shows("e.txt"));
    EXPECT_FALSE(shows("resolution=6"));
    EXPECT_FALSE(shows("No packs yet."));

    click("a");
    click("B");
    EXPECT_EQ(record().packs, (std::vector<std::string>{"a", "B"}));
    ASSERT_EQ(cache.loads.size(), 2u);
    // Each tick loads the whole list again in the order of ticking, so the second load holds both
    // packs.
    EXPECT_EQ(cache.loads[1], (std::vector<fs::path>{packs / "a", packs / "B"}));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(sizeChanged);
    click("a");
    click("a");
    // Unticking takes "a" out and ticking it again appends it: a, B becomes B, then B, a.
    EXPECT_EQ(record().packs, (std::vector<std::string>{"B", "a"}));
    EXPECT_EQ(cache.loads.back(), (std::vector<fs::path>{packs / "B", packs / "a"}));
    EXPECT_EQ(file(), Header + "resolution=0\r\nsupersample=0\r\nmsaa=0\r\nframerate=0\r\naspect=0\r\nupscale2d=1\r\n"
                               "threepoint=1\r\ntexturepacks=1\r\npack=B\r\npack=a\r\n");

    // Off: everything unloaded, the names kept (and greyed: a click does nothing).
    cache.edits.clear();
    click("Use HD texture packs");
    EXPECT_EQ(cache.edits, (std::vector<std::string>{"clear"}));
    EXPECT_EQ(record().packs, (std::vector<std::string>{"B", "a"}));
    EXPECT_FALSE(record().texturepacks);
    click("d.dlz");
    EXPECT_EQ(record().packs, (std::vector<std::string>{"B", "a"}));
    const std::size_t loads = cache.loads.size();
    click("Use HD texture packs");
    // Switching back on loads the kept names in a single call, not one call per pack.
    ASSERT_EQ(cache.loads.size(), loads + 1);
    EXPECT_EQ(cache.loads.back(), (std::vector<fs::path>{packs / "B", packs / "a"}));

    // A ticked pack that goes stays in the record and the file.
    fs::remove_all(packs / "B");
    click("Refresh list");
    frame();
    // The bracket belongs to the checkbox as the log writes it, so this matches a pack's row and
    // not just any text with a B in it.
    EXPECT_FALSE(shows("] B"));
    EXPECT_TRUE(shows("] a"));
    // Unticking "a" rewrites the file, which shows that the missing B outlasts a save as well.
    click("a");
    EXPECT_EQ(record().packs, (std::vector<std::string>{"B"}));
    EXPECT_NE(file().find("pack=B\r\n"), std::string::npos);
}

TEST_F(GraphicsPanel, TheFolderIsListedEvery120FramesAndOnRefresh) {
    // 241 frames are numbered 0 to 240, just enough to reach the third listing.
    for (int i = 0; i < 241; i++) {
        frame();
    }
    EXPECT_EQ(listings, (std::vector<int>{0, 120, 240}));
    EXPECT_TRUE(shows("No packs yet. Put .dlz files or pack folders in the texture_packs folder next to the game, "
                      "then they show up here."));
    std::ofstream(folder / "texture_packs" / "new.dlz") << "zip";
    click("Refresh list");
    // The loop left the count at 241, so the click's own frame has that number: the refresh lists
    // at once, without waiting for frame 360.
    EXPECT_EQ(listings, (std::vector<int>{0, 120, 240, 241}));
    frame();
    EXPECT_TRUE(shows("new.dlz"));
    EXPECT_FALSE(shows("No packs yet."));

    fs::remove_all(folder / "texture_packs");
    click("Open texture_packs folder");
    EXPECT_EQ(opened, (std::vector<fs::path>{folder / "texture_packs"}));
    // The callback only logs, so the panel itself must have created the folder again before asking
    // to open it.
    EXPECT_TRUE(fs::is_directory(folder / "texture_packs"));
    EXPECT_FALSE(changed);
}

} // namespace
