/*
 * Translates RasterPipelineOptions into the description of a graphics pipeline and creates the
 * pipeline from it. rasterPipelineDesc does the translation without touching the device, and
 * createRasterPipeline passes its result on. The description holds pointers to the two input
 * tables and to the caller's specialization constants, so these must outlive it.
 */
#include "dlr/shaders/raster_pipeline.h"

namespace DLR {

using namespace rhi;

// One slot per attribute, each a separate stream; the strides are the sizes of the formats below:
// 16 bytes for four floats, 8 for two.
const RenderInputSlot rasterInputSlots[3] = {
    {0, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
    {1, 8, RenderInputSlotClassification::PER_VERTEX_DATA},
    {2, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
};

const RenderInputElement rasterInputElements[3] = {
    {"POSITION", 0, 0, RenderFormat::R32G32B32A32_FLOAT, 0, 0},
    {"TEXCOORD", 0, 1, RenderFormat::R32G32_FLOAT, 1, 0},
    {"COLOR", 0, 2, RenderFormat::R32G32B32A32_FLOAT, 2, 0},
};

RenderMultisampling toRenderMultisampling(const Multisampling &multisampling) {
    RenderMultisampling result;
    result.sampleCount = multisampling.sampleCount;
    for (size_t i = 0; i < multisampling.sampleLocations.size(); i++) {
        result.sampleLocations[i].x = multisampling.sampleLocations[i].x;
        result.sampleLocations[i].y = multisampling.sampleLocations[i].y;
    }
    result.sampleLocationsEnabled = multisampling.sampleLocationsEnabled;
    return result;
}

RenderGraphicsPipelineDesc rasterPipelineDesc(const RasterPipelineOptions &options) {
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = options.pipelineLayout;
    desc.vertexShader = options.vertexShader;
    desc.pixelShader = options.pixelShader;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.frontFace = RenderFrontFace::CLOCKWISE;
    desc.cullMode = options.cullFront ? RenderCullMode::FRONT : RenderCullMode::NONE;

    // Depth writes take effect only while the depth stage is enabled, so a write without a test
    // enables it too and uses ALWAYS to let every fragment pass.
    desc.depthEnabled = options.depthTest || options.depthWrite;
    desc.depthFunction = options.depthTest ? RenderComparisonFunction::LESS : RenderComparisonFunction::ALWAYS;
    desc.depthWriteEnabled = options.depthWrite;
    desc.depthClipEnabled = !options.depthClamp;
    desc.depthBias = 0;
    desc.depthBiasClamp = 0.0f;
    desc.slopeScaledDepthBias = 0.0f;
    desc.stencilEnabled = false;

    desc.renderTargetFormat[0] =
        options.highPrecisionColor ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetCount = 1;
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;

    RenderBlendDesc &blend = desc.renderTargetBlend[0];
    blend = RenderBlendDesc::Copy();
    // Blending starts out disabled; each option below turns it on for itself.
    blend.blendEnabled = 0;
    // Weights both colors by the alpha of the pixel shader's second output: at 0.25 the result is
    // 0.25 of the source plus 0.75 of the target.
    if (options.dualSourceBlend) {
        blend.blendEnabled = 1;
        blend.srcBlend = RenderBlend::SRC1_ALPHA;
        blend.dstBlend = RenderBlend::INV_SRC1_ALPHA;
        blend.blendOp = RenderBlendOperation::ADD;
    }
    // Independent of the branch above: with both options on, that one sets the color factors and
    // this one the target's alpha factor. Alone, it leaves the color factors as Copy set them.
    if (options.coverageAdd) {
        blend.blendEnabled = 1;
        blend.dstBlendAlpha = RenderBlend::ONE;
    }
    desc.logicOpEnabled = false;

    desc.inputSlots = rasterInputSlots;
    desc.inputSlotsCount = 3;
    desc.inputElements = rasterInputElements;
    desc.inputElementsCount = 3;
    desc.multisampling = toRenderMultisampling(options.multisampling);
    // Points into options, which therefore must stay alive and unchanged until the pipeline has
    // been created.
    desc.specConstants = options.specConstants.empty() ? nullptr : options.specConstants.data();
    desc.specConstantsCount = uint32_t(options.specConstants.size());
    return desc;
}

// options.device must be set, as it is used without a check. options outlives the temporary
// description, which keeps its pointers valid during the call.
std::unique_ptr<RenderPipeline> createRasterPipeline(const RasterPipelineOptions &options) {
    return options.device->createGraphicsPipeline(rasterPipelineDesc(options));
}

} // namespace DLR
