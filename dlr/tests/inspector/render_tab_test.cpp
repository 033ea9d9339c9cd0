// The inspector's "Render" tab on a headless ImGui context: what it reads from the timers, the
// texture cache's map and the graphics API it is handed, and the lines it leaves out without a
// source.
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>

#include "dlr/services/user_configuration.h"
#include "dlr/tools/render_tab.h"
#include "support/textures/texture_cache_double.h"
#include "support/tools/headless_imgui.h"

namespace {

std::string drawn(dlr_test::HeadlessImGui &imgui, const DLR::RenderTab &tab) {
    imgui.newFrame();
    ImGui::Begin("Render");
    DLR::drawRenderPanel(tab);
    ImGui::End();
    imgui.endFrame();
    return imgui.text;
}

TEST(RenderTab, ShowsEachTimersAverageThePoolAndTheGraphicsApi) {
    dlr_test::HeadlessImGui imgui;
    DLR::ProfilingTimer present(4);
    present.addSample(8.0);
    present.addSample(12.0);  // with two zeros: 5 ms
    dlr_test::TextureCacheDouble cache;
    constexpr uint64_t MiB = 1024 * 1024;
    cache.map.replacementMap.usedMemory = 3 * MiB;
    cache.map.replacementMap.cachedMemory = MiB / 2;
    cache.map.replacementMap.memoryBudget = 64 * MiB;
    cache.averageStreamTime = 2500;
    DLR::RenderTab tab;
    tab.lines.push_back({"Present", "Average Present (OS): %fms (%.1f FPS)\n", &present});
    tab.textureCache = &cache;
    tab.chosenGraphicsAPI = uint32_t(DLR::UserConfiguration::GraphicsAPI::Vulkan);

    const std::string text = drawn(imgui, tab);
    for (const char *expected :
         {"Average Present (OS): 5.000000ms (200.0 FPS)", "Texture Pool Used: 3.0 MB", "Texture Pool Cached: 0.5 MB",
          "Texture Pool Limit: 64 MB", "Average Texture Stream: 2.500000ms", "Graphics API: Vulkan"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    // No shader cache, queue, window or device: their lines are left out.
    for (const char *absent : {"Specialized Shaders", "Ubershaders Only", "Display Refresh Rate", "Vendor ID"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
}

TEST(RenderTab, WithoutATextureCacheOrAKnownApiShowsNoPool) {
    dlr_test::HeadlessImGui imgui;
    DLR::RenderTab tab;
    tab.chosenGraphicsAPI = 7;
    const std::string text = drawn(imgui, tab);
    EXPECT_NE(text.find("Graphics API: Unknown"), std::string::npos) << text;
    EXPECT_EQ(text.find("Texture Pool"), std::string::npos) << text;
}

} // namespace
