// The inspector's "Render" tab.
#include "dlr/tools/render_tab.h"

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "dlr/render/application_window.h"
#include "dlr/render/workload_queue.h"
#include "dlr/services/user_configuration.h"
#include "dlr/shaders/shader_interfaces.h"
#include "dlr/textures/texture_cache_interface.h"
#include "dlr/textures/texture_map.h"

namespace DLR {

// Fills the tab from top to bottom out of whatever `tab` points to. The cache, shader cache,
// queue, window, swap chain and device are optional and their rows are left out when null; the
// timers in `tab.lines` are used unchecked and must be set. Apart from the two ubershader
// switches, it only displays values.
void drawRenderPanel(const RenderTab &tab) {
    // "Frametimes": one plot line per timer from its ring index, scaled to the samples (at
    // least 0 to 20 ms).
    ImGui::Text("Frametimes (ms)");
    for (const RenderTab::Line &line : tab.lines) {
        // PlotLines takes floats while the timers keep doubles, so the samples are copied. The
        // same pass finds the top of the scale: samples of 8, 12 and 35 plot from 0 to 35, whereas
        // 8 and 12 alone leave it at 20.
        std::vector<float> values;
        const std::vector<double> &samples = line.timer->samples();
        float top = 20.0f;
        for (double sample : samples) {
            values.push_back(float(sample));
            top = std::max(top, float(sample));
        }
        // The timer's index is passed as the plot's starting offset, and ImGui wraps round from
        // there. With samples a, b, c and index 1, the line runs b, c, a.
        ImGui::PlotLines(line.name, values.data(), int(values.size()), int(line.timer->index()), nullptr, 0.0f, top,
                         ImVec2(ImGui::GetContentRegionAvail().x * 0.7f, 40.0f));
    }
    for (const RenderTab::Line &line : tab.lines) {
        const double average = line.timer->average();
        // `line.average` is itself the format string, and it must take two doubles: the average in
        // milliseconds and the rate per second. An average of 16 gives 62.5; an average of 0 shows
        // a rate of 0 instead of dividing by it.
        ImGui::Text(line.average, average, average > 0.0 ? 1000.0 / average : 0.0);
    }
    if (TexturePacksInterface *textureCache = tab.textureCache) {
        uint64_t used = 0, cached = 0, budget = 0;
        // The map is reached only through this callback, so the three numbers are copied out and
        // the text is drawn after it returns.
        textureCache->withTextureMap([&](const TextureMap &map) {
            used = map.replacementMap.usedMemory;
            cached = map.replacementMap.cachedMemory;
            budget = map.replacementMap.memoryBudget;
        });
        constexpr double MiB = 1024.0 * 1024.0;
        ImGui::Text("Texture Pool Used: %.1f MB\n", double(used) / MiB);
        ImGui::Text("Texture Pool Cached: %.1f MB\n", double(cached) / MiB);
        ImGui::Text("Texture Pool Limit: %1.f MB\n", double(budget) / MiB);
        // The division by 1000 turns the cache's figure into the milliseconds shown: 2500 appears
        // as 2.5.
        ImGui::Text("Average Texture Stream: %fms\n", double(textureCache->getAverageStreamTime()) / 1000.0);
    }
    if (tab.rasterShaderCache != nullptr) {
        ImGui::Text("Specialized Shaders: %u", tab.rasterShaderCache->shaderCount());
    }
    if (WorkloadQueue *workloadQueue = tab.workloadQueue) {
        // Checkbox needs a plain bool to edit, so it works on a copy. The shared flag is written
        // only on a click; storing the copy on each frame could undo a change made elsewhere in
        // between.
        bool ubershadersOnly = workloadQueue->ubershadersOnly.load();
        if (ImGui::Checkbox("Ubershaders Only", &ubershadersOnly)) {
            workloadQueue->ubershadersOnly.exchange(ubershadersOnly);
        }
        bool ubershadersVisible = workloadQueue->ubershadersVisible.load();
        if (ImGui::Checkbox("Ubershaders Visible", &ubershadersVisible)) {
            workloadQueue->ubershadersVisible.exchange(ubershadersVisible);
        }
    }
    // The chosen API arrives as a plain integer, hence the casts in the labels, and a value
    // outside these three falls to "Unknown".
    switch (tab.chosenGraphicsAPI) {
    case uint32_t(UserConfiguration::GraphicsAPI::D3D12): ImGui::Text("Graphics API: D3D12"); break;
    case uint32_t(UserConfiguration::GraphicsAPI::Vulkan): ImGui::Text("Graphics API: Vulkan"); break;
    case uint32_t(UserConfiguration::GraphicsAPI::Metal): ImGui::Text("Graphics API: Metal"); break;
    default: ImGui::Text("Graphics API: Unknown"); break;
    }
    if (tab.appWindow != nullptr) {
        ImGui::Text("Display Refresh Rate (OS): %d\n", int(tab.appWindow->getRefreshRate()));
    }
    if (rhi::RenderDevice *device = tab.device) {
        const rhi::RenderDeviceCapabilities &caps = device->getCapabilities();
        // The swap chain is asked for its rate only if the device reports display timing, so this
        // row can be absent while the OS one above is shown.
        if (caps.displayTiming && tab.swapChain != nullptr) {
            ImGui::Text("Display Refresh Rate (RHI): %d\n", int(tab.swapChain->getRefreshRate()));
        }
        const rhi::RenderDeviceDescription &description = device->getDescription();
        ImGui::Text("Vendor ID: 0x%08x", description.vendor);
        ImGui::Text("Driver Version: 0x%016llx", (unsigned long long)description.driverVersion);
        ImGui::Text("Raytracing: %d", int(caps.raytracing));
        ImGui::Text("Raytracing State Update: %d", int(caps.raytracingStateUpdate));
        ImGui::Text("Sample Locations: %d", int(caps.sampleLocations));
        ImGui::Text("Descriptor Indexing: %d", int(caps.descriptorIndexing));
        ImGui::Text("Scalar Block Layout: %d", int(caps.scalarBlockLayout));
        ImGui::Text("Sampler Mirror Clamp To Edge: %d", int(caps.samplerMirrorClampToEdge));
        ImGui::Text("Present Wait: %d", int(caps.presentWait));
        ImGui::Text("Display Timing: %d", int(caps.displayTiming));
        ImGui::Text("Prefer HDR: %d", int(caps.preferHDR));
    }
}

} // namespace DLR
