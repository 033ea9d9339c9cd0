// A specialised raster pipeline: the pipeline of one shader description with every combiner
// input, blender input and flag a compile-time constant. On SPIR-V the prebuilt raster
// modules are specialised by the SPIR-V specialiser; no compiler runs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dlr/shaders/multisampling.h"
#include "dlr/shaders/raster_pipeline.h"
#include "dlr/shaders/shader_compiler.h"
#include "dlr/shaders/shader_description.h"
#include "dlr/shaders/spirv_shader.h"
#include "rhi/render_interface.h"

namespace DLR {

// The cache's parsed SPIR-V modules by slot: 0 and 1 vertex, 2, 3, 8 and 9 pixel, 4 to 7 empty;
// and the words each slot was parsed from (a slot reads them for as long as it is parsed).
using RasterSpirvSlots = std::array<SpirvShader, 10>;
using RasterSpirvWords = std::array<std::vector<uint32_t>, 10>;

// The raster pixel modules size their texture arrays (gTextures, gTMEM) by this SpecId, whose
// default value is the layout's count: it is written into the module, never specialised.
constexpr uint32_t RasterTextureCountSpecId = 5;

// A copy of a raster module whose texture arrays hold `textureCount` entries.
std::vector<uint32_t> rasterModuleWords(const uint32_t *words, size_t wordCount, uint32_t textureCount);

// Parses the six embedded SPIR-V raster modules, with texture arrays of `textureCount`, into
// slots 0, 1, 2, 3, 8 and 9 (again replacing what a slot held); false when one of them cannot
// be parsed.
bool parseRasterSpirvModules(RasterSpirvSlots &slots, RasterSpirvWords &words, uint32_t textureCount);

// The fixed-function switches of a description's pipeline: the options with their seven
// switches set and nothing else.
RasterPipelineOptions rasterShaderSwitches(const ShaderDescription &description);

// Whether the blender reads the framebuffer colour (then dual-source blending does the final
// blend). Fill mode never does.
bool blenderReadsFramebuffer(uint32_t omL, uint32_t omH);

// The depth switches that pick an uber pipeline too: none in copy mode; depth test is Z_CMP
// without ZMODE_DEC, depth write is Z_UPD; coverage add is other mode L bit 8 in every mode.
bool rasterDepthTest(uint32_t omL, uint32_t omH);
bool rasterDepthWrite(uint32_t omL, uint32_t omH);
bool rasterCoverageAdd(uint32_t omL);

struct RasterShaderSlots {
    uint32_t vertex = 0;
    uint32_t pixel = 0;
    bool operator==(const RasterShaderSlots &) const = default;
};

// Vertex slot 0 with smooth shading, else 1 (flat colour); pixel slot 2/3 with smooth shading,
// 8/9 without, the second of each for two samples or more.
RasterShaderSlots rasterShaderSlots(uint32_t flags, uint32_t sampleCount);

class RasterShader {
public:
    // Builds the shaders and the pipeline. A description the specialiser cannot build, or a
    // shader format without a path here, leaves `pipeline` null with one line on standard
    // error: the description keeps drawing with the uber pipelines.
    RasterShader(const ShaderDescription &description, rhi::RenderDevice *device,
                 const rhi::RenderPipelineLayout *pipelineLayout, rhi::RenderShaderFormat shaderFormat,
                 const Multisampling &multisampling, const ShaderCompiler *compiler, const RasterSpirvSlots &spirvShaders);

    ShaderDescription description;
    rhi::RenderDevice *device = nullptr;
    // What the pipeline was made from (its shaders are released once it exists).
    RasterPipelineOptions options;
    std::unique_ptr<rhi::RenderPipeline> pipeline;
};

} // namespace DLR
