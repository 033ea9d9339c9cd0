// The texture replacement panel and the debugger's TMEM dump on the real texture cache
// (lavapipe under the validation layer), with folder packs of PNGs written by PIL and an archive
// pack written by python's zipfile.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include "dlr/render/vi.h"
#include "dlr/render/workload.h"
#include "dlr/textures/replacement_database.h"
#include "dlr/tools/debugger.h"
#include "dlr/tools/presets.h"
#include "kravel_test/temp_folder.h"
#include "platform/shell.h"
#include "support/tools/headless_imgui.h"
#include "support/textures/texture_cache_fixture.h"

namespace DLR::test {
namespace replacement_pack_test {

namespace fs = std::filesystem;

constexpr uint64_t Hash = 0xABCDE;

std::vector<uint8_t> readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A database naming `Hash` at `path` (none when empty); its configuration has no
// "hashVersion" when the version is 0.
std::string database(uint32_t hashVersion, const std::string &path) {
    std::string text = "{\"configuration\":{";
    if (hashVersion != 0) {
        text += "\"hashVersion\":" + std::to_string(hashVersion);
    }
    text += "},";
    text += "\"textures\":[";
    if (!path.empty()) {
        text += "{\"hashes\":{\"dlr\":\"00000000000abcde\"},\"path\":\"" + path + "\"}";
    }
    return text + "]}";
}

// A 32x16 RGBA image by PIL at each path.
void writePNGs(const std::vector<fs::path> &paths) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                     "import sys\nfrom PIL import Image\n"
                                     "for p in sys.argv[1:]:\n"
                                     "    Image.new('RGBA', (32, 16), (10, 20, 30, 255)).save(p)\n"};
    for (const fs::path &path : paths) {
        argv.push_back(path.string());
    }
    ASSERT_EQ(platform::run_program(argv), 0);
}

class ReplacementPackTest : public TextureCacheFixture {
protected:
    ReplacementPackTest() : TextureCacheFixture(1) {}

    void SetUp() override {
        TextureCacheFixture::SetUp();
        cache->setMemoryBudget(64u << 20);
        panel.textureCache = cache.get();
        panel.directoryOnlyPopupId = "Replace directory only";
        panel.outdatedPopupId = "Replace outdated";
        panel.errorPopupId = "Replace error";
        panel.openFile = [this](const std::vector<FileFilter> &filters) {
            EXPECT_EQ(filters.size(), 1u);
            dialogs++;
            return answer;
        };
    }
    void frame() {
        imgui.newFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("Panel");
        panel.draw(Hash, 0);
        ImGui::End();
        imgui.endFrame();
    }
    void activate(ImGuiID id) {
        ImGui::SetCurrentContext(imgui.context);
        ImGui::ActivateItem(id);
        frame();
        frame();
    }
    void click(const char *label) {
        frame();
        activate(ImGui::FindWindowByName("Panel")->GetIDNoKeepAlive(label));
    }
    bool shows(const std::string &text) const { return imgui.text.find(text) != std::string::npos; }
    std::optional<ReplacementResolvedPath> entry() {
        ReplacementResolvedPath found;
        return cache->findReplacement(Hash, found) ? std::optional(found) : std::nullopt;
    }

    kravel_test::TempFolder root{"dlr_replacement_panel"};
    dlr_test::HeadlessImGui imgui{1600.0f, 1200.0f};
    TextureReplacementPanel panel;
    fs::path answer;
    int dialogs = 0;
};

// "Replace" inside the folder records the file with the panel's shift and operation Auto and
// the panel then shows it; its shift combo edits the database; a file outside the pack gives a
// ".." path that the cache refuses.
TEST_F(ReplacementPackTest, ReplaceRecordsAFileOfTheFolderPackAndTheComboEditsIt) {
    const fs::path pack = root.path() / "pack";
    fs::create_directories(pack / "sub");
    std::ofstream(pack / "dlr.json") << database(5, "");
    writePNGs({pack / "sub" / "a.png", root.path() / "outside.png"});
    cache->loadReplacementSources({ReplacementSource(pack, "")});

    answer = root.path() / "outside.png";
    click("Replace");
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(entry().has_value()) << "../outside.png is refused";
    EXPECT_FALSE(imgui.windowShown("Replace error"));
    EXPECT_FALSE(shows("Replacement:"));

    answer = pack / "sub" / "a.png";
    click("Replace");
    ASSERT_TRUE(entry().has_value());
    EXPECT_EQ(entry()->relativePath, "sub/a.png");
    EXPECT_EQ(entry()->databaseShift, ReplacementShift::None);
    EXPECT_EQ(entry()->databaseOperation, ReplacementOperation::Auto);
    EXPECT_TRUE(shows("Replacement: sub/a.png")) << imgui.text;
    EXPECT_TRUE(shows("{ None } Shift"));
    EXPECT_TRUE(shows("{ Auto } Operation"));
    EXPECT_FALSE(shows("Properties can only be edited"));

    // The combo's "Half" item.
    activate(ImGui::FindWindowByName("Panel")->GetIDNoKeepAlive("Shift"));
    ASSERT_FALSE(imgui.context->OpenPopupStack.empty());
    ImGuiWindow *popup = imgui.context->OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    // A click on the second line of the list.
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2(popup->DC.CursorStartPos.x + 8.0f,
                         popup->DC.CursorStartPos.y + 1.5f * ImGui::GetTextLineHeightWithSpacing());
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    frame();
    ASSERT_TRUE(entry().has_value());
    EXPECT_EQ(entry()->databaseShift, ReplacementShift::Half);
    EXPECT_TRUE(shows("{ Half } Shift")) << imgui.text;
}

// With two sources the pack is not one folder: the entry of the source loaded last is shown,
// greyed, and "Replace" explains instead of asking for a file.
TEST_F(ReplacementPackTest, TwoSourcesShowTheLastOnesEntryAndRefuseReplace) {
    for (const char *name : {"one", "two"}) {
        fs::create_directories(root.path() / name);
        std::ofstream(root.path() / name / "dlr.json") << database(5, std::string(name) + ".png");
    }
    writePNGs({root.path() / "one" / "one.png", root.path() / "two" / "two.png"});
    cache->loadReplacementSources({ReplacementSource(root.path() / "one", ""), ReplacementSource(root.path() / "two", "")});
    frame();
    EXPECT_TRUE(shows("Replacement: two.png")) << imgui.text;
    EXPECT_TRUE(shows("Properties can only be edited when loading a texture pack as a single directory."));
    click("Replace");
    EXPECT_TRUE(imgui.windowShown("Replace directory only"));
    EXPECT_EQ(dialogs, 0);
}

// An archive, even with a current database, opens the folder-only popup; a folder whose
// database has no "hashVersion" opens the outdated one. Neither asks for a file.
TEST_F(ReplacementPackTest, ArchivesAndDatabasesWithoutAHashVersionOpenTheirPopups) {
    std::ofstream(root.path() / "dlr.json") << database(5, "");
    ASSERT_EQ(platform::run_program({"/usr/bin/python3", "-c",
                                     "import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1] + '/pack.dlz', 'w') as z:\n"
                                     "    z.write(sys.argv[1] + '/dlr.json', 'dlr.json')\n",
                                     root.path().string()}),
              0);
    cache->loadReplacementSources({ReplacementSource(root.path() / "pack.dlz", "")});
    click("Replace");
    EXPECT_TRUE(imgui.windowShown("Replace directory only"));
    EXPECT_FALSE(imgui.windowShown("Replace outdated"));
    ImGui::ClosePopupToLevel(0, false);

    const fs::path old = root.path() / "old";
    fs::create_directories(old);
    std::ofstream(old / "dlr.json") << database(0, "");
    cache->loadReplacementSources({ReplacementSource(old, "")});
    click("Replace");
    EXPECT_TRUE(imgui.windowShown("Replace outdated"));
    EXPECT_FALSE(imgui.windowShown("Replace directory only"));
    EXPECT_EQ(dialogs, 0);
}

// "Dump TMEM" writes the cached texture's TMEM bytes over an earlier file; a hash the cache
// does not hold asks for no file.
TEST_F(ReplacementPackTest, DumpTMEMWritesTheTexturesBytes) {
    std::vector<uint8_t> tmem(4096);
    std::mt19937 random(7);
    for (uint8_t &b : tmem) {
        b = uint8_t(random());
    }
    TileDescriptor tile;
    tile.siz = 2;
    tile.line = 4;
    cache->queueTMEMUpload(Hash, 1, tmem.data(), uint32_t(tmem.size()), 16, 8, 0, tile, true);
    cache->waitForUploadQueue();

    Workload w;
    w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    w.fbPairs[0].addProjection(0, ProjectionType::Rectangle);
    w.fbPairs[0].addDrawCall(DrawCall());
    w.drawCallCounter = 1;
    w.workloadId = 2;
    w.drawData.callTiles.resize(2);
    w.drawData.callTiles[0].textureReference = Hash;
    w.drawData.callTiles[1].textureReference = Hash + 1;
    DrawCall &call = w.fbPairs[0].projections[0].drawCalls[0];
    call.textureTileCount = 2;

    const fs::path file = root.path() / "tmem.bin";
    std::ofstream(file) << std::string(5000, 'x');
    Debugger debugger;
    int saves = 0;
    debugger.saveFile = [&](const std::vector<FileFilter> &filters) {
        EXPECT_EQ(filters.size(), 1u);
        EXPECT_EQ(filters[0].description, "BIN Files");
        saves++;
        return file;
    };
    VI vi;
    DrawCallKey key;
    bool createMod = false;
    const auto draw = [&] {
        imgui.newFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1500, 1100));
        ImGui::Begin("Debugger");
        debugger.draw(vi, w, nullptr, cache.get(), key, createMod);
        ImGui::End();
        imgui.endFrame();
    };
    ImGuiID child = 0;
    const auto dumpButton = [&](int tileIndex) {
        ImGuiID id = child;
        for (int scope : {0, 0, 0, tileIndex}) {
            id = ImHashData(&scope, sizeof(scope), id);
        }
        return ImHashStr("Dump TMEM", 0, ImHashStr("Texture tile", 0, id));
    };
    for (uint32_t t : {0u, 1u}) {
        debugger.jumpRequested = true;
        debugger.jumpCall = {0, 0, 0};
        debugger.jumpTileIndex = t;
        draw();
    }
    ImGuiWindow *parent = ImGui::FindWindowByName("Debugger");
    for (ImGuiWindow *window : imgui.context->Windows) {
        if (window->ParentWindow == parent && window != parent) {
            child = window->ID;
        }
    }
    ASSERT_NE(child, 0u);

    ImGui::ActivateItem(dumpButton(1));
    draw();
    draw();
    EXPECT_EQ(saves, 0) << "no such texture";
    EXPECT_EQ(readFile(file).size(), 5000u);

    ImGui::ActivateItem(dumpButton(0));
    draw();
    draw();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(readFile(file), tmem);
}

} // namespace replacement_pack_test
} // namespace DLR::test
