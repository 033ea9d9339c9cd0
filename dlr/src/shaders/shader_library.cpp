/*
 * Builds the samplers, pipeline layouts and pipelines of the library from SPIR-V arrays compiled
 * into the program. The work is split in two: setup makes the samplers and the pipelines that
 * don't depend on a sample count, and setupMultisamplingPipelines makes those tied to a given
 * Multisampling. Both follow one pattern: a descriptor set object supplies a description,
 * LayoutMaker turns it into a layout stored in a ShaderRecord, and a local lambda compiles the
 * program and stores the pipeline beside it. The layout has to be stored first, because the
 * pipeline is created from it. A cancellation check before each pipeline lets a long setup run out
 * quickly, leaving layouts without new pipelines.
 */
#include "dlr/shaders/shader_library.h"

#include <cfloat>

#include "dlr/shaders/shader_descriptor_sets.h"
#include "rhi/render_builders.h"
#include "shader_programs/bicubicCS.h"
#include "shader_programs/boxFilterCS.h"
#include "shader_programs/composePS.h"
#include "shader_programs/debugPS.h"
#include "shader_programs/fbChangesClearCS.h"
#include "shader_programs/fbChangesDrawColorPS.h"
#include "shader_programs/fbChangesDrawDepthPS.h"
#include "shader_programs/fbReadAllCS.h"
#include "shader_programs/fbReadChangesCS.h"
#include "shader_programs/fbReinterpretCS.h"
#include "shader_programs/fbWriteColorCS.h"
#include "shader_programs/fbWriteDepthCS.h"
#include "shader_programs/fbWriteDepthMSCS.h"
#include "shader_programs/fullScreenVS.h"
#include "shader_programs/gaussianFilterCS.h"
#include "shader_programs/histogramAverageCS.h"
#include "shader_programs/histogramClearCS.h"
#include "shader_programs/histogramSetCS.h"
#include "shader_programs/idleCS.h"
#include "shader_programs/luminanceHistogramCS.h"
#include "shader_programs/postProcessPS.h"
#include "shader_programs/rspModifyCS.h"
#include "shader_programs/rspProcessCS.h"
#include "shader_programs/rspSmoothNormalCS.h"
#include "shader_programs/rspVertexTestZCS.h"
#include "shader_programs/rspVertexTestZMSCS.h"
#include "shader_programs/rspWorldCS.h"
#include "shader_programs/rtCopyColorToDepthMS2PS.h"
#include "shader_programs/rtCopyColorToDepthMS4PS.h"
#include "shader_programs/rtCopyColorToDepthMS8PS.h"
#include "shader_programs/rtCopyColorToDepthPS.h"
#include "shader_programs/rtCopyDepthToColorMS2PS.h"
#include "shader_programs/rtCopyDepthToColorMS4PS.h"
#include "shader_programs/rtCopyDepthToColorMS8PS.h"
#include "shader_programs/rtCopyDepthToColorPS.h"
#include "shader_programs/textureCopyPS.h"
#include "shader_programs/textureDecodeCS.h"
#include "shader_programs/textureResolveMS2PS.h"
#include "shader_programs/textureResolveMS4PS.h"
#include "shader_programs/textureResolveMS8PS.h"
#include "shader_programs/videoInterfacePS.h"
#include "shader_programs/videoInterfaceSharpPS.h"

namespace DLR {
namespace {

// A compiled program. Only the SPIR-V form is built: a DXIL interface gets empty data.
struct Program {
    // Points at an array owned by the included program header, so a Program can be copied freely
    // and frees nothing.
    const uint32_t *spirv = nullptr;
    // Counts 32-bit words, not bytes; createProgram does the conversion.
    size_t spirvWordCount = 0;
};

// Token pasting ties each array to its length: DLR_PROGRAM(idleCS) becomes
// Program{ShaderPrograms::idleCS, ShaderPrograms::idleCSWordCount}. A program header therefore has
// to define both names.
#define DLR_PROGRAM(name) Program{ShaderPrograms::name, ShaderPrograms::name##WordCount}

// The entry point must match the one in the compiled program. The callers here use VSMain for the
// vertex shader, PSMain for pixel shaders and CSMain for compute shaders.
std::unique_ptr<rhi::RenderShader> createProgram(rhi::RenderDevice *device, rhi::RenderShaderFormat format,
                                                 const Program &program, const char *entryPoint) {
    // These stay null and zero for any format other than SPIR-V, and createShader is still called
    // with them.
    const void *data = nullptr;
    uint64_t size = 0;
    if (format == rhi::RenderShaderFormat::SPIRV) {
        data = program.spirv;
        // The device takes a size in bytes, so a program of 250 words is passed as 1000.
        size = program.spirvWordCount * sizeof(uint32_t);
    }
    return device->createShader(data, size, entryPoint, format);
}

// Describes a sampler whose filter and anisotropy follow the linear flag, while the mipmap mode is
// LINEAR in both cases. A "nearest" sampler therefore still blends between mip levels, and only
// its choice of texel within a level is unfiltered.
rhi::RenderSamplerDesc samplerDesc(bool linear, rhi::RenderTextureAddressMode u, rhi::RenderTextureAddressMode v) {
    rhi::RenderSamplerDesc desc;
    desc.minFilter = linear ? rhi::RenderFilter::LINEAR : rhi::RenderFilter::NEAREST;
    desc.magFilter = desc.minFilter;
    desc.mipmapMode = rhi::RenderMipmapMode::LINEAR;
    desc.addressU = u;
    desc.addressV = v;
    desc.addressW = rhi::RenderTextureAddressMode::CLAMP;
    // A negative bias leans towards the more detailed level: a computed level of 1.0 is sampled as
    // 0.75.
    desc.mipLODBias = -0.25f;
    desc.maxAnisotropy = 16;
    // The maximum of 16 set above takes effect only when this is true, so nearest samplers ignore
    // it.
    desc.anisotropyEnabled = linear;
    desc.comparisonFunc = rhi::RenderComparisonFunction::NEVER;
    desc.comparisonEnabled = false;
    // Matters only with the BORDER address mode, where coordinates outside the texture read as
    // opaque black. Of the samplers made here, that is borderBorder alone.
    desc.borderColor = rhi::RenderBorderColor::OPAQUE_BLACK;
    desc.minLOD = 0.0f;
    // Together with a minimum of zero this leaves the whole mip chain of a texture reachable.
    desc.maxLOD = FLT_MAX;
    desc.shaderVisibility = rhi::RenderShaderVisibility::ALL;
    return desc;
}


// The graphics state every library pass starts from.
rhi::RenderGraphicsPipelineDesc baseGraphicsDesc(const rhi::RenderShader *vertexShader) {
    // The result is incomplete on purpose. The caller must still set renderTargetFormat[0], and
    // the graphics lambdas fill in the layout and the pixel shader. The vertex shader is held as a
    // raw pointer, so it has to stay alive until the pipeline has been created.
    rhi::RenderGraphicsPipelineDesc desc;
    desc.vertexShader = vertexShader;
    desc.primitiveTopology = rhi::RenderPrimitiveTopology::TRIANGLE_LIST;
    // Without culling, the winding of the triangles from the vertex shader has no effect on what
    // is drawn.
    desc.cullMode = rhi::RenderCullMode::NONE;
    desc.frontFace = rhi::RenderFrontFace::CLOCKWISE;
    desc.depthEnabled = false;
    desc.depthWriteEnabled = false;
    desc.depthFunction = rhi::RenderComparisonFunction::NEVER;
    desc.depthClipEnabled = false;
    desc.stencilEnabled = false;
    // The masks, reference and face operations have no effect while stencilEnabled is false; they
    // give the description defined, neutral values.
    desc.stencilReadMask = 0xFFFFFFFFu;
    desc.stencilWriteMask = 0xFFFFFFFFu;
    desc.stencilReference = 0;
    for (rhi::RenderStencilFace *face : {&desc.stencilFrontFace, &desc.stencilBackFace}) {
        face->failOp = rhi::RenderStencilOp::KEEP;
        face->passOp = rhi::RenderStencilOp::KEEP;
        face->depthFailOp = rhi::RenderStencilOp::KEEP;
        face->compareFunction = rhi::RenderComparisonFunction::ALWAYS;
    }
    desc.multisampling = rhi::RenderMultisampling();
    desc.alphaToCoverageEnabled = false;
    desc.renderTargetCount = 1;
    desc.logicOpEnabled = false;
    desc.logicOp = rhi::RenderLogicOperation::NOOP;
    desc.depthTargetFormat = rhi::RenderFormat::UNKNOWN;
    // Sets all blend slots, although only one target is in use. Passes that blend replace slot 0
    // afterwards.
    for (rhi::RenderBlendDesc &blend : desc.renderTargetBlend) {
        blend = rhi::RenderBlendDesc::Copy();
    }
    return desc;
}

// Turns a description into one that overwrites depth. The colour target format and count are left
// alone, so the pipeline still declares the colour target the caller had set.
void writeDepthAlways(rhi::RenderGraphicsPipelineDesc &desc) {
    // Depth writes happen only while the depth test is enabled, so the test is switched on and
    // then made to pass with ALWAYS. Enabling the write alone would store nothing.
    desc.depthEnabled = true;
    desc.depthWriteEnabled = true;
    desc.depthFunction = rhi::RenderComparisonFunction::ALWAYS;
    desc.depthTargetFormat = rhi::RenderFormat::D32_FLOAT;
}

// Converts the library's multisampling description to the one of the render interface, field by
// field.
rhi::RenderMultisampling toRender(const Multisampling &multisampling) {
    rhi::RenderMultisampling result;
    result.sampleCount = multisampling.sampleCount;
    // The bound comes from the source array, so the destination array must have at least as many
    // elements. Locations are copied even when sampleLocationsEnabled is false.
    for (size_t i = 0; i < multisampling.sampleLocations.size(); i++) {
        result.sampleLocations[i].x = multisampling.sampleLocations[i].x;
        result.sampleLocations[i].y = multisampling.sampleLocations[i].y;
    }
    result.sampleLocationsEnabled = multisampling.sampleLocationsEnabled;
    return result;
}

// Builds pipeline layouts of one entry's sets and push-constant range.
class LayoutMaker {
public:
    // Sets are added in the order of the list, which must agree with the set order the programs
    // were compiled for. The description is completed here, so one maker can then fill several
    // records. The sets are passed as pointers, and the callers declare them before the maker so
    // that they outlive it.
    LayoutMaker(rhi::RenderDevice *device, std::initializer_list<const rhi::RenderDescriptorSetDesc *> sets,
                uint32_t pushConstantSize = 0, rhi::RenderShaderStageFlags stages = rhi::RenderShaderStageFlag::COMPUTE)
        : device(device) {
        builder.begin();
        // A size of zero adds no range at all, and the stages argument is then ignored. That is
        // why pixel passes without push constants can leave the COMPUTE default in place.
        if (pushConstantSize > 0) {
            builder.addPushConstant(0, 0, pushConstantSize, stages);
        }
        for (const rhi::RenderDescriptorSetDesc *set : sets) {
            builder.addDescriptorSet(*set);
        }
        builder.end();
    }

    // Each call is a new layout object of the same description.
    void into(ShaderRecord &record) { record.pipelineLayout = builder.create(device); }

private:
    // Borrowed, not owned; the device must outlive the maker.
    rhi::RenderDevice *device;
    rhi::PipelineLayoutBuilder builder;
};

} // namespace

// Fills the ten slots of a set: the nine pairings of WRAP, MIRROR and CLAMP for u and v, plus
// BORDER on both axes. Calling it again on the same set replaces the samplers, which destroys the
// earlier ones.
void createSamplerSet(SamplerSet &set, rhi::RenderDevice *device, bool linear) {
    using Mode = rhi::RenderTextureAddressMode;
    // Pairs the address of a slot in the set with its modes, so the loop can assign through the
    // pointer. A new address mode pairing needs a new row here and a matching line in the
    // destructor.
    struct Entry {
        std::unique_ptr<rhi::RenderSampler> *sampler;
        Mode u;
        Mode v;
    };
    const Entry entries[] = {
        {&set.wrapWrap, Mode::WRAP, Mode::WRAP},         {&set.wrapMirror, Mode::WRAP, Mode::MIRROR},
        {&set.wrapClamp, Mode::WRAP, Mode::CLAMP},       {&set.mirrorWrap, Mode::MIRROR, Mode::WRAP},
        {&set.mirrorMirror, Mode::MIRROR, Mode::MIRROR}, {&set.mirrorClamp, Mode::MIRROR, Mode::CLAMP},
        {&set.clampWrap, Mode::CLAMP, Mode::WRAP},       {&set.clampMirror, Mode::CLAMP, Mode::MIRROR},
        {&set.clampClamp, Mode::CLAMP, Mode::CLAMP},     {&set.borderBorder, Mode::BORDER, Mode::BORDER},
    };
    for (const Entry &entry : entries) {
        rhi::RenderSamplerDesc desc = samplerDesc(linear, entry.u, entry.v);
        // borderBorder serves only the video-interface passes, which sample a screen-aligned
        // frame at level 0: anisotropy changes nothing there on conformant drivers, and some
        // (lavapipe) widen the footprint of explicit-level samples with it, blurring the frame.
        if (entry.sampler == &set.borderBorder) {
            desc.anisotropyEnabled = false;
        }
        *entry.sampler = device->createSampler(desc);
    }
}

// Releases the samplers in the exact reverse of the order in which createSamplerSet makes them.
// The explicit resets keep that order independent of how the members are declared.
SamplerSet::~SamplerSet() {
    borderBorder.reset();
    clampClamp.reset();
    clampMirror.reset();
    clampWrap.reset();
    mirrorClamp.reset();
    mirrorMirror.reset();
    mirrorWrap.reset();
    wrapClamp.reset();
    wrapMirror.reset();
    wrapWrap.reset();
}

// The explicit resets fix the order, layout first and pipeline second, whatever the declaration
// order of the members.
ShaderRecord::~ShaderRecord() {
    pipelineLayout.reset();
    pipeline.reset();
}

ShaderLibrary::ShaderLibrary(bool usesHDR, bool usesHardwareResolve)
    : usesHDRFlag(usesHDR), usesHardwareResolveFlag(usesHardwareResolve) {}

// The members go from the last entry to the first, then the nearest and the linear samplers.
ShaderLibrary::~ShaderLibrary() = default;

// Pipelines are created for a fixed target format, so passes that draw into library colour buffers
// take it from here. The choice depends on the HDR flag, and a different flag would need those
// pipelines to be built again.
rhi::RenderFormat ShaderLibrary::colorBufferFormat() const {
    return renderTargetColorFormat(usesHDRFlag);
}

// The callback is optional. An empty one counts as "not cancelled", and the left operand of the &&
// keeps it from being called.
bool ShaderLibrary::cancelled() const { return setupCancelled && setupCancelled(); }

// Samplers and the vertex shader come first, before any cancellation check, because later steps
// take pointers to them. Once cancelled, the function doesn't return early: it still runs through
// the remaining blocks and creates their layouts, but skips shaders and pipelines.
void ShaderLibrary::setup(rhi::RenderInterface *renderInterface, rhi::RenderDevice *device) {
    const rhi::RenderShaderFormat format = renderInterface->getCapabilities().shaderFormat;
    // Shared by the graphics pipelines below and destroyed when the function returns, once they
    // have all been created.
    std::unique_ptr<rhi::RenderShader> vertexShader =
        createProgram(device, format, DLR_PROGRAM(fullScreenVS), "VSMain");

    createSamplerSet(linearSamplers, device, true);
    createSamplerSet(nearestSamplers, device, false);

    // Needs record.pipelineLayout to be filled already. The shader object lives only for this
    // call, since it is no longer needed after pipeline creation. On cancellation record.pipeline
    // keeps its previous value, so users of a record must expect it to be null after a cancelled
    // first setup.
    auto compute = [&](ShaderRecord &record, const Program &program) {
        if (cancelled()) {
            return;
        }
        std::unique_ptr<rhi::RenderShader> shader = createProgram(device, format, program, "CSMain");
        rhi::RenderComputePipelineDesc desc;
        desc.pipelineLayout = record.pipelineLayout.get();
        desc.computeShader = shader.get();
        record.pipeline = device->createComputePipeline(desc);
    };
    // Takes the description by value, so the layout and shader written into it don't leak into the
    // caller's copy, and one description can serve several pipelines.
    auto graphics = [&](ShaderRecord &record, const Program &program, rhi::RenderGraphicsPipelineDesc desc) {
        if (cancelled()) {
            return;
        }
        std::unique_ptr<rhi::RenderShader> shader = createProgram(device, format, program, "PSMain");
        desc.pipelineLayout = record.pipelineLayout.get();
        desc.pixelShader = shader.get();
        record.pipeline = device->createGraphicsPipeline(desc);
    };
    const rhi::RenderShaderStageFlags CS = rhi::RenderShaderStageFlag::COMPUTE;
    const rhi::RenderShaderStageFlags PS = rhi::RenderShaderStageFlag::PIXEL;

    {
        // The set object is used only for its descriptorSetDesc. The enclosing block keeps it
        // alive until the layout has been created, then drops it. The blocks below work the same
        // way.
        const BicubicDescriptorSet set(*this, nullptr);
        // The push-constant size must match the block declared by the program and the data pushed
        // at dispatch. The sizes used in this library are multiples of four, as Vulkan requires,
        // and the largest is 60, well within the 128 bytes Vulkan guarantees.
        LayoutMaker(device, {&set.descriptorSetDesc}, 16, CS).into(bicubic);
        compute(bicubic, DLR_PROGRAM(bicubicCS));
    }
    {
        const BoxFilterDescriptorSet set(nullptr);
        LayoutMaker(device, {&set.descriptorSetDesc}, 24, CS).into(boxFilter);
        compute(boxFilter, DLR_PROGRAM(boxFilterCS));
    }
    {
        const ComposeDescriptorSet set(*this, nullptr);
        LayoutMaker(device, {&set.descriptorSetDesc}).into(compose);
        rhi::RenderGraphicsPipelineDesc desc = baseGraphicsDesc(vertexShader.get());
        // This pass always renders to a 32-bit float target, whatever the HDR flag says, so it
        // doesn't use colorBufferFormat.
        desc.renderTargetFormat[0] = rhi::RenderFormat::R32G32B32A32_FLOAT;
        desc.renderTargetBlend[0] = rhi::RenderBlendDesc::AlphaBlend();
        graphics(compose, DLR_PROGRAM(composePS), desc);
    }
    // The program binds nothing, but a compute pipeline still needs a layout, so an empty one is
    // made.
    LayoutMaker(device, {}).into(idle);
    compute(idle, DLR_PROGRAM(idleCS));
    {
        const FbChangesClearDescriptorSet set(nullptr);
        LayoutMaker(device, {&set.descriptorSetDesc}).into(fbChangesClear);
        compute(fbChangesClear, DLR_PROGRAM(fbChangesClearCS));
    }
    {
        const FbReadDescriptorSet readSet(nullptr);
        const FbChangesDescriptorSet changesSet(nullptr);
        // Both programs share this interface, so one maker serves both records. Each record still
        // owns a separate layout object. Changing the sets or the push-constant size here affects
        // both programs.
        LayoutMaker layout(device, {&readSet.descriptorSetDesc, &changesSet.descriptorSetDesc}, 36, CS);
        layout.into(fbReadChanges);
        compute(fbReadChanges, DLR_PROGRAM(fbReadChangesCS));
        layout.into(fbReadAll);
        compute(fbReadAll, DLR_PROGRAM(fbReadAllCS));
    }
    {
        const FbReinterpretDescriptorSet set(nullptr);
        LayoutMaker(device, {&set.descriptorSetDesc}, 60, CS).into(fbReinterpret);
        compute(fbReinterpret, DLR_PROGRAM(fbReinterpretCS));
    }
    {
        const FbWriteBufferDescriptorSet bufferSet(nullptr);
        const FbWriteTextureDescriptorSet textureSet(nullptr);
        // The layout covers three programs, including the MS depth writer. That one can be built
        // here because a compute pipeline carries no multisampling state, so no sample count is
        // needed.
        LayoutMaker layout(device, {&bufferSet.descriptorSetDesc, &textureSet.descriptorSetDesc}, 36, CS);
        layout.into(fbWriteColor);
        compute(fbWriteColor, DLR_PROGRAM(fbWriteColorCS));
        layout.into(fbWriteDepth);
        compute(fbWriteDepth, DLR_PROGRAM(fbWriteDepthCS));
        layout.into(fbWriteDepthMS);
        compute(fbWriteDepthMS, DLR_PROGRAM(fbWriteDepthMSCS));
    }
    {
        const GaussianFilterDescriptorSet set(*this, nullptr);
        LayoutMaker(device, {&set.descriptorSetDesc}, 16, CS).into(gaussianFilter);
        compute(gaussianFilter, DLR_PROGRAM(gaussianFilterCS));
    }
    {
        const HistogramAverageDescriptorSet set(nullptr);
        LayoutMaker(device, {&set.descriptorSetDesc}, 20, CS).into(histogramAverage);
        compute(histogramAverage, DLR_PROGRAM(histogramAverageCS));
    }
    {
        const HistogramClearDescriptorSet set(nullptr);
        LayoutMaker(device, {&set.descriptorSetDesc}).into(histogramClear);
        compute(histogramClear, DLR_PROGRAM(histogramClearCS));
    }
    {
        const HistogramSetDescriptorSet set(nullptr);
        LayoutMaker(device, {&set.descriptorSetDesc}, 4, CS).into(histogramSet);
        compute(histogramSet, DLR_PROGRAM(histogramSetCS));
    }
    {
        const LuminanceHistogramDescriptorSet set(nullptr);
        LayoutMaker(device, {&set.descriptorSetDesc}, 16, CS).into(luminanceHistogram);
        compute(luminanceHistogram, DLR_PROGRAM(luminanceHistogramCS));
    }
    {
        const RSPModifyDescriptorSet set(nullptr);
        LayoutMaker(device, {&set.descriptorSetDesc}, 4, CS).into(rspModify);
        compute(rspModify, DLR_PROGRAM(rspModifyCS));
    }
    {
        const RSPProcessDescriptorSet set(nullptr);
        LayoutMaker(device, {&set.descriptorSetDesc}, 16, CS).into(rspProcess);
        compute(rspProcess, DLR_PROGRAM(rspProcessCS));
    }
    {
        const RSPSmoothNormalDescriptorSet set(nullptr);
        LayoutMaker(device, {&set.descriptorSetDesc}, 8, CS).into(rspSmoothNormal);
        compute(rspSmoothNormal, DLR_PROGRAM(rspSmoothNormalCS));
    }
    {
        const RSPWorldDescriptorSet set(nullptr);
        LayoutMaker(device, {&set.descriptorSetDesc}, 16, CS).into(rspWorld);
        compute(rspWorld, DLR_PROGRAM(rspWorldCS));
    }
    {
        const TextureCopyDescriptorSet set(nullptr);
        LayoutMaker(device, {&set.descriptorSetDesc}, 16, PS).into(textureCopy);
        rhi::RenderGraphicsPipelineDesc desc = baseGraphicsDesc(vertexShader.get());
        desc.renderTargetFormat[0] = colorBufferFormat();
        graphics(textureCopy, DLR_PROGRAM(textureCopyPS), desc);
    }
    {
        const TextureDecodeDescriptorSet set(nullptr);
        LayoutMaker(device, {&set.descriptorSetDesc}, 32, CS).into(textureDecode);
        compute(textureDecode, DLR_PROGRAM(textureDecodeCS));
    }
    {
        rhi::RenderGraphicsPipelineDesc desc = baseGraphicsDesc(vertexShader.get());
        // The video passes use this fixed format rather than colorBufferFormat, so the target they
        // draw into has to have it too.
        desc.renderTargetFormat[0] = rhi::RenderFormat::B8G8R8A8_UNORM;
        // The set takes the sampler itself, so createSamplerSet must already have run. It is also
        // why the nearest and linear variants need separate layouts although they run the same
        // program.
        const VideoInterfaceDescriptorSet nearestSet(nearestSamplers.borderBorder.get(), nullptr);
        LayoutMaker(device, {&nearestSet.descriptorSetDesc}, 20, PS).into(videoInterfaceNearest);
        graphics(videoInterfaceNearest, DLR_PROGRAM(videoInterfacePS), desc);
        const VideoInterfaceDescriptorSet linearSet(linearSamplers.borderBorder.get(), nullptr);
        // The linear and sharp variants take the same sampler and differ only in the program, so
        // they share this maker.
        LayoutMaker linearLayout(device, {&linearSet.descriptorSetDesc}, 20, PS);
        linearLayout.into(videoInterfaceLinear);
        graphics(videoInterfaceLinear, DLR_PROGRAM(videoInterfacePS), desc);
        linearLayout.into(videoInterfaceSharp);
        graphics(videoInterfaceSharp, DLR_PROGRAM(videoInterfaceSharpPS), desc);
    }
}

// Builds the pipelines whose target or program depends on the sample count, along with passes that
// share their descriptor sets. It creates no samplers, so setup should run first for the sets that
// are built from the library itself. Calling it with another sample count replaces the records it
// rebuilds.
void ShaderLibrary::setupMultisamplingPipelines(rhi::RenderInterface *renderInterface, rhi::RenderDevice *device,
                                                const Multisampling &multisampling) {
    const rhi::RenderShaderFormat format = renderInterface->getCapabilities().shaderFormat;
    std::unique_ptr<rhi::RenderShader> vertexShader =
        createProgram(device, format, DLR_PROGRAM(fullScreenVS), "VSMain");

    // The multisampled-only programs of the sample count.
    const Program *depthToColorMS = nullptr;
    const Program *colorToDepthMS = nullptr;
    const Program *resolveMS = nullptr;
    // The three tables must keep the order 2, 4, 8 samples, because one index selects from all of
    // them. They are static, so the pointers taken below stay valid.
    static const Program DepthToColor[] = {DLR_PROGRAM(rtCopyDepthToColorMS2PS), DLR_PROGRAM(rtCopyDepthToColorMS4PS),
                                           DLR_PROGRAM(rtCopyDepthToColorMS8PS)};
    static const Program ColorToDepth[] = {DLR_PROGRAM(rtCopyColorToDepthMS2PS), DLR_PROGRAM(rtCopyColorToDepthMS4PS),
                                           DLR_PROGRAM(rtCopyColorToDepthMS8PS)};
    static const Program Resolve[] = {DLR_PROGRAM(textureResolveMS2PS), DLR_PROGRAM(textureResolveMS4PS),
                                      DLR_PROGRAM(textureResolveMS8PS)};
    // Maps the sample count to a table index: 4 gives 1, which selects the MS4 programs. Any other
    // count than 2, 4 or 8, including 1, gives -1 and leaves the three pointers null, which the
    // code below tests before using them.
    const int variant = (multisampling.sampleCount == 2) ? 0 : (multisampling.sampleCount == 4) ? 1
                        : (multisampling.sampleCount == 8)                                      ? 2
                                                                                                : -1;
    if (variant >= 0) {
        depthToColorMS = &DepthToColor[variant];
        colorToDepthMS = &ColorToDepth[variant];
        resolveMS = &Resolve[variant];
    }

    const rhi::RenderMultisampling ms = toRender(multisampling);
    // Unlike the lambda in setup, the layout is a separate argument, because some pipelines below
    // are created with the layout of another record.
    auto graphics = [&](ShaderRecord &record, const Program &program, rhi::RenderGraphicsPipelineDesc desc,
                        const rhi::RenderPipelineLayout *layout) {
        if (cancelled()) {
            return;
        }
        std::unique_ptr<rhi::RenderShader> shader = createProgram(device, format, program, "PSMain");
        desc.pipelineLayout = layout;
        desc.pixelShader = shader.get();
        record.pipeline = device->createGraphicsPipeline(desc);
    };
    const rhi::RenderShaderStageFlags PS = rhi::RenderShaderStageFlag::PIXEL;
    const rhi::RenderShaderStageFlags CS = rhi::RenderShaderStageFlag::COMPUTE;

    {
        const FbChangesDrawDescriptorSet set(nullptr);
        LayoutMaker layout(device, {&set.descriptorSetDesc}, 8, PS);
        layout.into(fbChangesDrawColor);
        layout.into(fbChangesDrawDepth);
        rhi::RenderGraphicsPipelineDesc desc = baseGraphicsDesc(vertexShader.get());
        desc.renderTargetFormat[0] = colorBufferFormat();
        desc.multisampling = ms;
        graphics(fbChangesDrawColor, DLR_PROGRAM(fbChangesDrawColorPS), desc, fbChangesDrawColor.pipelineLayout.get());
        // Must come after the colour pipeline is created. The description is reused, and moving
        // this line up would make the colour pass write depth as well.
        writeDepthAlways(desc);
        graphics(fbChangesDrawDepth, DLR_PROGRAM(fbChangesDrawDepthPS), desc, fbChangesDrawDepth.pipelineLayout.get());
    }
    {
        const RenderTargetCopyDescriptorSet set(nullptr);
        LayoutMaker layout(device, {&set.descriptorSetDesc}, 4, PS);
        layout.into(rtCopyDepthToColor);
        layout.into(rtCopyDepthToColorMS);
        layout.into(rtCopyColorToDepth);
        layout.into(rtCopyColorToDepthMS);
        rhi::RenderGraphicsPipelineDesc toColor = baseGraphicsDesc(vertexShader.get());
        toColor.renderTargetFormat[0] = colorBufferFormat();
        // Copied before the multisampling is set on toColor, so the plain depth copy starts from
        // the default state too.
        rhi::RenderGraphicsPipelineDesc toDepth = toColor;
        writeDepthAlways(toDepth);
        graphics(rtCopyDepthToColor, DLR_PROGRAM(rtCopyDepthToColorPS), toColor, rtCopyDepthToColor.pipelineLayout.get());
        // The multisampled variants are created with the layout object of their twin.
        toColor.multisampling = ms;
        // With a sample count of 1 this and the matching depth variant are skipped, while their
        // layouts have already been made above.
        if (depthToColorMS != nullptr) {
            graphics(rtCopyDepthToColorMS, *depthToColorMS, toColor, rtCopyDepthToColor.pipelineLayout.get());
        }
        graphics(rtCopyColorToDepth, DLR_PROGRAM(rtCopyColorToDepthPS), toDepth, rtCopyColorToDepth.pipelineLayout.get());
        // Set only after the plain pipeline has been created. With 4 samples, rtCopyColorToDepth
        // keeps the default multisampling and rtCopyColorToDepthMS gets the 4-sample state.
        toDepth.multisampling = ms;
        if (colorToDepthMS != nullptr) {
            graphics(rtCopyColorToDepthMS, *colorToDepthMS, toDepth, rtCopyColorToDepth.pipelineLayout.get());
        }
    }
    {
        const PostProcessDescriptorSet set(*this, nullptr);
        LayoutMaker layout(device, {&set.descriptorSetDesc});
        layout.into(postProcess);
        rhi::RenderGraphicsPipelineDesc desc = baseGraphicsDesc(vertexShader.get());
        desc.renderTargetFormat[0] = colorBufferFormat();
        desc.renderTargetBlend[0] = rhi::RenderBlendDesc::AlphaBlend();
        desc.multisampling = ms;
        graphics(postProcess, DLR_PROGRAM(postProcessPS), desc, postProcess.pipelineLayout.get());
    }
    {
        // The layout depends on the device: ray tracing support is passed to the common set, and
        // the capabilities also go into the texture count. The same values must be used when the
        // real sets are created, or they won't fit the layout.
        const rhi::RenderDeviceCapabilities &capabilities = device->getCapabilities();
        const FramebufferRendererDescriptorCommonSet commonSet(*this, capabilities.raytracing, nullptr);
        const FramebufferRendererDescriptorTextureSet textureSet(nullptr, 0,
                                                                 framebufferRendererTextureCount(*this, capabilities));
        const FramebufferRendererDescriptorFramebufferSet framebufferSet(nullptr);
        // The texture set appears twice on purpose: the layout has two consecutive sets of the
        // same description, followed by the framebuffer set as the fourth.
        LayoutMaker layout(device, {&commonSet.descriptorSetDesc, &textureSet.descriptorSetDesc,
                                    &textureSet.descriptorSetDesc, &framebufferSet.descriptorSetDesc});
        layout.into(debug);
        rhi::RenderGraphicsPipelineDesc desc = baseGraphicsDesc(vertexShader.get());
        desc.renderTargetFormat[0] = colorBufferFormat();
        desc.renderTargetBlend[0] = rhi::RenderBlendDesc::AlphaBlend();
        desc.multisampling = ms;
        graphics(debug, DLR_PROGRAM(debugPS), desc, debug.pipelineLayout.get());
    }
    {
        const RSPVertexTestZDescriptorSet testSet(nullptr);
        const FramebufferRendererDescriptorFramebufferSet framebufferSet(nullptr);
        LayoutMaker layout(device, {&testSet.descriptorSetDesc, &framebufferSet.descriptorSetDesc}, 24, CS);
        // Creates the layout itself before the cancellation check, so both records get one even
        // when their pipelines are skipped. Both programs are built for any sample count.
        auto compute = [&](ShaderRecord &record, const Program &program) {
            layout.into(record);
            if (cancelled()) {
                return;
            }
            std::unique_ptr<rhi::RenderShader> shader = createProgram(device, format, program, "CSMain");
            rhi::RenderComputePipelineDesc desc;
            desc.pipelineLayout = record.pipelineLayout.get();
            desc.computeShader = shader.get();
            record.pipeline = device->createComputePipeline(desc);
        };
        compute(rspVertexTestZ, DLR_PROGRAM(rspVertexTestZCS));
        compute(rspVertexTestZMS, DLR_PROGRAM(rspVertexTestZMSCS));
    }
    // Here the layout is conditional as well, so with a sample count outside 2, 4 and 8 this call
    // creates nothing for textureResolve. The block doesn't consult usesHardwareResolveFlag.
    if (resolveMS != nullptr) {
        const TextureCopyDescriptorSet set(nullptr);
        LayoutMaker(device, {&set.descriptorSetDesc}, 16, PS).into(textureResolve);
        rhi::RenderGraphicsPipelineDesc desc = baseGraphicsDesc(vertexShader.get());
        // The multisampling stays at its default because that state describes the target, and a
        // resolve writes one value per pixel. The samples are read through the bound texture, in
        // the program chosen for the sample count.
        desc.renderTargetFormat[0] = colorBufferFormat();
        graphics(textureResolve, *resolveMS, desc, textureResolve.pipelineLayout.get());
    }
}

} // namespace DLR
