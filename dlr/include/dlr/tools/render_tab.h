// The inspector's "Render" tab: the frame times of the queues and the interpreter, the texture
// pool, the specialised shaders, the ubershader switches, the graphics API and the device.
#pragma once

#include <cstdint>
#include <vector>

#include "dlr/services/timer.h"
#include "rhi/render_interface.h"

namespace DLR {

class ApplicationWindow;
class RasterShaderCacheInterface;
class TexturePacksInterface;
class WorkloadQueue;

struct RenderTab {
    // A timer's plot line and its average ("%fms (%.1f FPS)" of the average and its rate).
    struct Line {
        const char *name;
        const char *average;
        const ProfilingTimer *timer;
    };
    std::vector<Line> lines;
    // Each may be null: its lines are left out.
    TexturePacksInterface *textureCache = nullptr;
    RasterShaderCacheInterface *rasterShaderCache = nullptr;
    WorkloadQueue *workloadQueue = nullptr;
    uint32_t chosenGraphicsAPI = 0;
    ApplicationWindow *appWindow = nullptr;
    rhi::RenderDevice *device = nullptr;
    rhi::RenderSwapChain *swapChain = nullptr;
};

// Draws the tab into the current ImGui window.
void drawRenderPanel(const RenderTab &tab);

} // namespace DLR
