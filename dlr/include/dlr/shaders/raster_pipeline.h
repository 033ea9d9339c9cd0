// The one way every raster pipeline (specialised or uber) is made, so that they agree on
// vertex layout, formats, depth and blend state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dlr/shaders/multisampling.h"
#include "rhi/render_interface.h"

namespace DLR {

struct RasterPipelineOptions {
    rhi::RenderDevice *device = nullptr;
    const rhi::RenderPipelineLayout *pipelineLayout = nullptr;
    const rhi::RenderShader *vertexShader = nullptr;
    const rhi::RenderShader *pixelShader = nullptr;
    // Blend the colour output with the alpha of the second colour output.
    bool dualSourceBlend = false;
    bool cullFront = false;
    // Depth clipping off.
    bool depthClamp = false;
    bool depthTest = false;
    bool depthWrite = false;
    // Destination alpha factor ONE: alpha accumulates.
    bool coverageAdd = false;
    // R16G16B16A16 colour target instead of R8G8B8A8.
    bool highPrecisionColor = false;
    std::vector<rhi::RenderSpecConstant> specConstants;
    Multisampling multisampling;
};

// The vertex input of every raster draw: position (slot 0, 16 bytes), texture coordinate
// (slot 1, 8 bytes) and colour (slot 2, 16 bytes), one attribute per slot, per vertex.
extern const rhi::RenderInputSlot rasterInputSlots[3];
extern const rhi::RenderInputElement rasterInputElements[3];

// The pipeline description the options stand for (the shaders and layout are borrowed).
rhi::RenderGraphicsPipelineDesc rasterPipelineDesc(const RasterPipelineOptions &options);

// The render interface's multisampling record of ours.
rhi::RenderMultisampling toRenderMultisampling(const Multisampling &multisampling);

// A new pipeline owned by the caller.
std::unique_ptr<rhi::RenderPipeline> createRasterPipeline(const RasterPipelineOptions &options);

} // namespace DLR
