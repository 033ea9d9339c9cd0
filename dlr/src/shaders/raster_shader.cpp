/*
 * Builds the specialised pipeline of one shader description. The RasterShader constructor writes
 * the description's five words into constants kept per thread, runs the optimizer over the vertex
 * and pixel modules chosen by rasterShaderSlots, and creates a pipeline with the fixed-function
 * switches decoded from omL and omH. If an early step fails, it returns without a pipeline, which
 * the owner must test for. rasterModuleWords is a separate step that prepares the module words
 * before they are parsed.
 */
#include "dlr/shaders/raster_shader.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "dlr/shaders/spirv_optimizer.h"

namespace DLR {
namespace {

constexpr uint32_t CycleTypeCopy = 2;
constexpr uint32_t CycleTypeFill = 3;
constexpr uint32_t BlenderMemory = 1;  // input value of P and M
constexpr uint32_t BlenderZero = 3;    // input value of A and B

// Bits 20 and 21: an omH of 0x00200000 gives 2, the copy type.
uint32_t cycleType(uint32_t omH) { return (omH >> 20) & 3; }

// What one compile thread keeps for its whole life: the five constants and two output buffers.
struct ThreadBuffers {
    std::vector<SpirvSpecConstant> constants;
    std::vector<uint8_t> vertexBytes;
    std::vector<uint8_t> pixelBytes;
};

ThreadBuffers &threadBuffers() {
    thread_local ThreadBuffers buffers;
    // Runs on the first call of each thread. The id of each constant equals its position, which
    // lets the constructor index the array by RasterSpecId.
    if (buffers.constants.empty()) {
        buffers.constants.resize(5);
        for (uint32_t i = 0; i < 5; i++) {
            buffers.constants[i].specId = i;
            buffers.constants[i].values.assign(1, 0);
        }
    }
    return buffers;
}

} // namespace

// Returns a copy of the module in which the default of the texture count constant is textureCount.
// The first pass finds the id that carries the SpecId decoration, the second rewrites the constant
// with that id; if no such id exists, the copy stays unchanged.
std::vector<uint32_t> rasterModuleWords(const uint32_t *words, size_t wordCount, uint32_t textureCount) {
    constexpr uint32_t OpDecorate = 71, OpSpecConstant = 50, DecorationSpecId = 1, HeaderWords = 5;
    std::vector<uint32_t> result(words, words + wordCount);
    auto forEachInstruction = [&](auto &&visit) {
        for (size_t at = HeaderWords; at < result.size();) {
            // The first word of an instruction holds its length in the upper half and its opcode
            // in the lower: 0x00040047 is 4 words of opcode 71, OpDecorate.
            const uint32_t count = result[at] >> 16;
            // A length of 0 would loop forever and one past the end would read outside the vector,
            // so the walk stops there.
            if ((count == 0) || (at + count > result.size())) {
                return;
            }
            visit(at, result[at] & 0xFFFF, count);
            at += count;
        }
    };
    uint32_t id = 0;
    forEachInstruction([&](size_t at, uint32_t opcode, uint32_t count) {
        if ((opcode == OpDecorate) && (count >= 4) && (result[at + 2] == DecorationSpecId) &&
            (result[at + 3] == RasterTextureCountSpecId)) {
            id = result[at + 1];
        }
    });
    if (id != 0) {
        forEachInstruction([&](size_t at, uint32_t opcode, uint32_t count) {
            // Four words mean a 32-bit constant: opcode word, type, id and the value in the last
            // word. Wider constants are left alone.
            if ((opcode == OpSpecConstant) && (count == 4) && (result[at + 2] == id)) {
                result[at + 3] = textureCount;
            }
        });
    }
    return result;
}

// Tells whether the blender formula uses the memory color. P and A form one product, M and B the
// other; a product counts when its color input is memory and its factor is not zero. With force
// blend in cycle type 0, an omL of 0x00404000 has m1 = 1 and b1 = 0 and gives true; 0x004C4000 has
// b1 = 3 and gives false.
bool blenderReadsFramebuffer(uint32_t omL, uint32_t omH) {
    const uint32_t type = cycleType(omH);
    if (type == CycleTypeFill) {
        return false;
    }
    const bool forceBlend = (omL & (1u << 14)) != 0;
    const uint32_t p1 = (omL >> 30) & 3, a1 = (omL >> 26) & 3, m1 = (omL >> 22) & 3, b1 = (omL >> 18) & 3;
    if (type == 1) {
        const uint32_t p2 = (omL >> 28) & 3, a2 = (omL >> 24) & 3, m2 = (omL >> 20) & 3, b2 = (omL >> 16) & 3;
        // Without force blend the last cycle passes P through, so M, A and B do not matter there.
        const bool second = forceBlend ? (((p2 == BlenderMemory) && (a2 != BlenderZero)) ||
                                          ((m2 == BlenderMemory) && (b2 != BlenderZero)))
                                       : (p2 == BlenderMemory);
        if (second) {
            return true;
        }
    }
    else if (!forceBlend) {
        // The first cycle is the last one here, so the same rule applies to P. In cycle type 1 the
        // first cycle instead goes on to the full formula below, whatever force blend says.
        return p1 == BlenderMemory;
    }
    return ((p1 == BlenderMemory) && (a1 != BlenderZero)) || ((m1 == BlenderMemory) && (b1 != BlenderZero));
}

// Needs bit 4, and a value other than 3 in bits 10 and 11: an omL of 0x10 tests depth, 0xC10 does
// not. rasterDepthWrite ignores that field, so 0xC30 writes depth without testing it.
bool rasterDepthTest(uint32_t omL, uint32_t omH) {
    return (cycleType(omH) != CycleTypeCopy) && ((omL & (1u << 4)) != 0) && (((omL >> 10) & 3) != 3);
}

bool rasterDepthWrite(uint32_t omL, uint32_t omH) { return (cycleType(omH) != CycleTypeCopy) && ((omL & (1u << 5)) != 0); }

bool rasterCoverageAdd(uint32_t omL) { return (omL & (1u << 8)) != 0; }

RasterPipelineOptions rasterShaderSwitches(const ShaderDescription &description) {
    // Copy mode turns off blending and culling here; the two depth functions check for it
    // themselves.
    const bool copyMode = cycleType(description.omH) == CycleTypeCopy;
    RasterPipelineOptions switches;
    switches.dualSourceBlend = !copyMode && blenderReadsFramebuffer(description.omL, description.omH);
    switches.cullFront = !copyMode && ((description.flags & RenderFlag::Culling) != 0);
    switches.depthClamp = (description.flags & RenderFlag::NoDepthClip) != 0;
    switches.depthTest = rasterDepthTest(description.omL, description.omH);
    switches.depthWrite = rasterDepthWrite(description.omL, description.omH);
    // Depends on omL alone, so it stays in force in copy mode.
    switches.coverageAdd = rasterCoverageAdd(description.omL);
    switches.highPrecisionColor = (description.flags & RenderFlag::HDR) != 0;
    return switches;
}

// The results must be slots that parseRasterSpirvModules fills: 0 and 1 for vertex shaders, 2, 3,
// 8 and 9 for pixel shaders. Flat shading with 4 samples gives vertex slot 1 and pixel slot 9.
RasterShaderSlots rasterShaderSlots(uint32_t flags, uint32_t sampleCount) {
    const bool smooth = (flags & RenderFlag::SmoothShading) != 0;
    const bool multisampled = sampleCount >= 2;
    RasterShaderSlots slots;
    slots.vertex = smooth ? 0 : 1;
    slots.pixel = smooth ? (multisampled ? 3 : 2) : (multisampled ? 9 : 8);
    return slots;
}

RasterShader::RasterShader(const ShaderDescription &newDescription, rhi::RenderDevice *newDevice,
                           const rhi::RenderPipelineLayout *pipelineLayout, rhi::RenderShaderFormat shaderFormat,
                           const Multisampling &multisampling, const ShaderCompiler *, const RasterSpirvSlots &spirvShaders)
    : description(newDescription), device(newDevice) {
    if (shaderFormat != rhi::RenderShaderFormat::SPIRV) {
        // DXIL libraries and their linker exist only on Windows; other formats have no shaders.
        std::fprintf(stderr, "Raster shader %016" PRIx64 ": no specialised shaders for this shader format\n",
                     description.hash());
        return;
    }

    ThreadBuffers &buffers = threadBuffers();
    // The buffers still hold the previous description of this thread, so all five values must be
    // written before the optimizer runs.
    buffers.constants[RasterSpecId::OtherModeL].values[0] = description.omL;
    buffers.constants[RasterSpecId::OtherModeH].values[0] = description.omH;
    buffers.constants[RasterSpecId::ColorCombinerL].values[0] = description.ccL;
    buffers.constants[RasterSpecId::ColorCombinerH].values[0] = description.ccH;
    buffers.constants[RasterSpecId::FlagsValue].values[0] = description.flags;

    const RasterShaderSlots slots = rasterShaderSlots(description.flags, multisampling.sampleCount);
    const SpirvShader &vertexModule = spirvShaders[slots.vertex];
    const SpirvShader &pixelModule = spirvShaders[slots.pixel];
    // A failed run leaves a partial module: no shader is made from it.
    if ((vertexModule.spirvWords == nullptr) || (pixelModule.spirvWords == nullptr) ||
        !SpirvOptimizer::run(vertexModule, buffers.constants.data(), 5, buffers.vertexBytes, true) ||
        !SpirvOptimizer::run(pixelModule, buffers.constants.data(), 5, buffers.pixelBytes, true)) {
        std::fprintf(stderr,
                     "Raster shader %016" PRIx64 ": the SPIR-V modules could not be specialised; the description "
                     "keeps drawing with the uber pipelines\n",
                     description.hash());
        return;
    }

    const std::unique_ptr<rhi::RenderShader> vertexShader = device->createShader(
        buffers.vertexBytes.data(), buffers.vertexBytes.size(), "VSMain", rhi::RenderShaderFormat::SPIRV);
    const std::unique_ptr<rhi::RenderShader> pixelShader = device->createShader(
        buffers.pixelBytes.data(), buffers.pixelBytes.size(), "PSMain", rhi::RenderShaderFormat::SPIRV);

    // Replaces the whole options object, so the remaining fields have to be set after it.
    options = rasterShaderSwitches(description);
    options.device = device;
    options.pipelineLayout = pipelineLayout;
    options.vertexShader = vertexShader.get();
    options.pixelShader = pixelShader.get();
    options.multisampling = multisampling;
    pipeline = createRasterPipeline(options);
    // Both shader objects are destroyed when the constructor returns, while options stays in the
    // object; clearing the pointers keeps it from referring to freed shaders.
    options.vertexShader = nullptr;
    options.pixelShader = nullptr;
}

} // namespace DLR
