// Turns the framebuffer pairs of one workload into GPU commands: per pair a record with its
// constant buffer and descriptor sets, one instruction and one RenderIndices entry per draw
// call, played back into the pair's render targets on a render worker's command list. Keeps
// the texture-array set in step with the texture cache and owns two 4x4 dummy targets and a
// buffer uploader of its own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "dlr/render/buffer_uploader.h"
#include "dlr/render/gpu_records.h"
#include "dlr/render/render_interfaces.h"
#include "dlr/services/vector_types.h"
#include "dlr/shaders/multisampling.h"
#include "rhi/render_builders.h"

namespace DLR {

class RasterShaderUber;
class RenderWorker;
class ShaderLibrary;
class VertexProcessor;
class Workload;
struct CallTile;

// The push constants of the vertex depth-test pass.
struct RSPVertexTestZCB {
    float2 resolutionScale;
    uint32_t vertexIndex = 0;
    uint32_t srcIndexStart = 0;
    uint32_t dstIndexStart = 0;
    uint32_t indexCount = 0;
};
static_assert(sizeof(RSPVertexTestZCB) == 24);

class FramebufferRenderer : public FramebufferRendererInterface {
public:
    enum class InstructionType : uint32_t {
        None = 0,
        DrawIndexed = 2,
        DrawTriangles = 3,
        DrawRectangles = 4,
        Clear = 5,
        VertexTestZ = 6
    };

    enum InstructionFlags : uint8_t { FromTestIndices = 0x1, PostBlendNoise = 0x2, PostBlendNoiseNegative = 0x4 };

    struct Instruction {
        InstructionType type = InstructionType::None;
        // Draws: the call's shader description.
        RenderParams shaderDescription;
        // Clear: the rectangle in target pixels and the colour (depth in the first float).
        rhi::RenderRect clearRect;
        float clearColor[4] = {};
        // VertexTestZ: the pass's push constants.
        RSPVertexTestZCB testZ;
        const rhi::RenderPipeline *pipeline = nullptr;
        float2 screenScale = {1.0f, 1.0f};
        float2 screenOffset;
        rhi::RenderRect scissor;
        uint32_t start = 0;
        uint32_t triangleCount = 0;
        uint8_t flags = 0;
    };

    // The cached GPU framebuffer of a pair: its targets (no colour target for a depth-only
    // pair), the framebuffer and the one with read-only depth.
    struct FramebufferTargets {
        RenderTargetInterface *colorTarget = nullptr;
        RenderTargetInterface *depthTarget = nullptr;
        const rhi::RenderFramebuffer *framebuffer = nullptr;
        const rhi::RenderFramebuffer *framebufferDepthRead = nullptr;
        uint32_t colorSampleCount = 1;
        uint32_t depthSampleCount = 1;
    };

    struct FramebufferRecord {
        std::unique_ptr<rhi::RenderBuffer> paramsBuffer;
        std::unique_ptr<rhi::RenderDescriptorSet> depthReadSet;
        std::unique_ptr<rhi::RenderDescriptorSet> depthWriteSet;
        FramebufferTargets target;
        // Indices into the frame's instructions; groupCount of them are in use.
        std::vector<std::vector<uint32_t>> instructionGroups;
        uint32_t groupCount = 0;
        std::vector<std::pair<uint32_t, uint8_t>> groupOrder;
        rhi::RenderViewport viewport;
    };

    struct FramebufferInput {
        RenderWorker *worker = nullptr;
        FramebufferTargets target;
        const Workload *workload = nullptr;
        uint32_t pairIndex = 0;
        uint32_t fbWidth = 0;
        uint32_t fbHeight = 0;
        uint32_t targetWidth = 0;
        uint32_t targetHeight = 0;
        RasterShaderCacheInterface *rasterShaderCache = nullptr;
        float resolutionScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        float nativeAspectRatio = 4.0f / 3.0f;
        float targetAspectRatio = 4.0f / 3.0f;
        float extendedOriginWeight = 1.0f;
        float horizontalMisalignment = 0.0f;
        bool ubershadersOnly = false;
        bool postBlendNoise = false;
        bool postBlendNoiseNegative = false;
        uint32_t drawCallLimit = 0xFFFFFFFF;
    };

    // `device` creates every object of the renderer; the library is borrowed.
    FramebufferRenderer(rhi::RenderDevice *device, const ShaderLibrary *shaderLibrary);
    ~FramebufferRenderer() override;
    FramebufferRenderer(const FramebufferRenderer &) = delete;
    FramebufferRenderer &operator=(const FramebufferRenderer &) = delete;

    // Frame lifecycle.
    void resetFramebuffers(RenderWorker *worker, bool viewUbershaders, float ditherNoiseStrength,
                           const Multisampling &multisampling);
    void updateTextureCache(TextureSlotsInterface *textureCache) override;
    void addFramebuffer(const FramebufferInput &input);
    void setupTextures(const CallTile *tiles, uint32_t count, GPUTile *output, FramebufferManagerInterface *framebuffers,
                       TextureSlotsInterface *textureCache, uint64_t frame);
    void endFramebuffers(RenderWorker *worker, const Workload &workload);
    // `workload` (the one the vertex processor was updated with) may be null without one.
    void recordSetup(RenderWorker *worker, const std::vector<BufferUploaderInterface *> &extraUploaders,
                     VertexProcessorInterface *vertexProcessor, VertexProcessorInterface *interpolatedVertexProcessor,
                     Workload *workload);
    void recordFramebuffer(RenderWorker *worker, uint32_t recordIndex) override;
    void recordInstructions(rhi::RenderCommandList *list, FramebufferRecord &record, const std::vector<uint32_t> &group,
                            bool &depthRead);
    void waitForUploaders() override;
    void advanceFrameCounter() override { frameParams.frameCount++; }
    void destroyDummyTargets() override;
    void updateTextureDescriptors(const Workload &workload);
    void updateVertexTestZDescriptors(const Workload &workload);

    // The queue's calls (the workload comes as its interface).
    void resetFramebuffers(bool ubershadersVisible, float frameScale, const Multisampling &multisampling) override;
    void addFramebuffer(const FramebufferDraw &draw) override;
    void setFramebufferManager(FramebufferManagerInterface *manager) override { tileCopies = manager; }
    void setupTextures(RenderWorker *worker, Workload &workload, BufferUploaderInterface *uploader) override;
    void endFramebuffers(RenderWorker *worker) override;
    void recordSetup(RenderWorker *worker, const std::vector<BufferUploaderInterface *> &uploaders,
                     VertexProcessorInterface *vertexProcessor,
                     VertexProcessorInterface *interpolatedVertexProcessor) override;

    // The capacity a new texture-array set gets for this many cache slots.
    static uint32_t textureSetCapacity(uint32_t textureCount) { return (3 * textureCount + 3) / 2; }
    uint32_t textureSetCapacityInUse() const { return textureSetCapacityValue; }
    // Whether the texture array has a fixed size (no descriptor indexing), and the descriptors
    // its range declares.
    bool fixedTextureArray() const { return !boundlessTextures; }
    uint32_t textureRange() const { return textureRangeCount; }
    const rhi::RenderDescriptorSet *textureSet() const { return textureDescriptorSet.get(); }

    // The texture cache's slot lists as copied at the start of the frame.
    std::vector<uint32_t> textureVersions;
    std::vector<const rhi::RenderTexture *> cacheTextures;
    std::vector<const rhi::RenderTexture *> cacheAlternatives;
    std::vector<const rhi::RenderTexture *> cacheReplacements;
    std::vector<const rhi::RenderTexture *> cacheTmemTextures;
    std::vector<uint32_t> freeTextureIndices;
    uint32_t textureCount = 0;
    uint32_t cacheVersion = 0;
    uint8_t replacementsEnabled = 0;

    std::vector<Instruction> instructions;
    std::vector<RenderIndices> renderIndices;
    struct TextureDescriptorWrite {
        const rhi::RenderTexture *texture = nullptr;
        uint32_t index = 0;
        const rhi::RenderTextureView *view = nullptr;
        const rhi::RenderTexture *tmem = nullptr;  // the slot's raw TMEM image (a cache slot's)
    };
    std::vector<TextureDescriptorWrite> textureDescriptorWrites;
    std::vector<rhi::RenderTextureBarrier> textureBarriers;
    std::unique_ptr<BufferUploader> bufferUploader;
    std::array<rhi::RenderInputSlot, 3> vertexInputSlots;
    std::array<rhi::RenderVertexBufferView, 3> processedVertexViews;
    std::array<rhi::RenderVertexBufferView, 3> rawVertexViews;
    rhi::RenderBuffer *vertexTestZIndexBuffer = nullptr;
    std::array<rhi::RenderIndexBufferView, 2> indexViews;
    BufferPair renderIndicesBuffers;
    BufferPair frameParamsBuffers;
    // The frame's GPU tiles, uploaded by the renderer's own uploader.
    BufferPair gpuTilesBuffers;
    const rhi::RenderPipelineLayout *uberPipelineLayout = nullptr;
    std::array<const rhi::RenderPipeline *, 3> postBlendNoisePipelines = {};
    std::unique_ptr<rhi::RenderDescriptorSet> commonDescriptorSet;
    std::unique_ptr<rhi::RenderDescriptorSet> textureDescriptorSet;
    // Set 2 of the raster shaders (gTMEM): the raw TMEM image of each slot, same capacity.
    std::unique_ptr<rhi::RenderDescriptorSet> tmemDescriptorSet;
    std::unique_ptr<rhi::RenderTexture> dummyColorTexture;
    std::unique_ptr<rhi::RenderTexture> dummyDepthTexture;
    std::unique_ptr<rhi::RenderTextureView> dummyColorView;
    std::unique_ptr<rhi::RenderTextureView> dummyDepthView;
    bool dummyColorReady = false;
    bool dummyDepthReady = false;
    std::vector<uint32_t> descriptorTextureVersions;
    uint32_t descriptorCacheVersion = 0;
    uint32_t descriptorReplacementsEnabled = 0;
    std::unique_ptr<rhi::RenderDescriptorSet> vertexTestZDescriptorSet;
    FrameParams frameParams;
    const ShaderLibrary *shaderLibrary = nullptr;
    std::vector<FramebufferRecord> framebufferRecords;
    std::vector<BufferUploaderInterface *> extraUploaders;
    uint32_t framebufferCount = 0;

private:
    // The common set made against the uber layout's immutable samplers (again when they change).
    void ensureCommonSet(const RasterShaderUber &uber);
    // A 1x1 texture for array slots that hold nothing, and a small buffer for bindings whose
    // list the frame left empty.
    const rhi::RenderTexture *emptySlotTexture();
    const rhi::RenderTexture *emptyTmemTexture();
    const rhi::RenderBuffer *fallbackBuffer();

    rhi::RenderDevice *device = nullptr;
    // The samplers the common set was made with (linear and nearest sets) and the descriptor
    // indices of its FrParams, RDP parameters, RDP tiles, GPU tiles, render indices and
    // dynamic render parameters.
    std::array<const void *, 2> commonSetSamplers = {};
    std::array<uint32_t, 6> commonIndices = {0, 1, 2, 3, 4, 5};
    std::unique_ptr<rhi::DescriptorSetBuilder> framebufferSetBuilder;
    uint32_t textureSetCapacityValue = 0;
    // Descriptors the texture array's range declares on this device, and whether it may stay
    // partly unwritten.
    uint32_t textureRangeCount = 0;
    bool boundlessTextures = false;
    std::unique_ptr<rhi::RenderTexture> emptyTexture;
    bool emptyTextureReady = false;
    std::unique_ptr<rhi::RenderBuffer> emptyBuffer;
    std::unique_ptr<rhi::RenderTexture> emptyTmem;
    bool emptyTmemReady = false;
    // Slots the last frame lent to tile copies.
    std::vector<uint32_t> borrowedSlots;
    // Without descriptor indexing: the frame's slots past the fixed array and the indices within
    // it that they were lent.
    std::unordered_map<uint32_t, uint32_t> lentSlots;
    void bindPastTheRange(const std::vector<uint32_t> &set, GPUTile *output);
    std::vector<GPUTile> gpuTilesScratch;
    std::vector<RenderIndices> renderIndicesScratch;
    // The queue's frame: its workload while the adapters run, and the cache of the snapshot.
    Workload *queueWorkload = nullptr;
    TextureSlotsInterface *snapshotCache = nullptr;
    // The manager holding the tile copies the queue's tiles sample.
    FramebufferManagerInterface *tileCopies = nullptr;
    Multisampling multisampling;
};

// The uber pipeline index of an other mode: depth test, depth write and coverage add, none
// of the depth switches in copy mode.
uint32_t uberPipelineIndex(uint32_t omL, uint32_t omH);

} // namespace DLR
