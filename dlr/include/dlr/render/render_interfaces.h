// The render floor's subsystems as the queues, the interpreter and the application use them:
// buffer uploads, render targets, framebuffers and their operations, workloads, frame matching
// and interpolation, vertex processing, the framebuffer renderer and the VI presenter.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "dlr/render/fixed_rect.h"
#include "dlr/services/user_configuration.h"
#include "dlr/services/vector_types.h"
#include "dlr/shaders/multisampling.h"
#include "dlr/shaders/shader_interfaces.h"
#include "dlr/textures/texture_cache_interface.h"
#include "rhi/render_interface.h"

union SDL_Event;

namespace DLR {

class RenderWorker;
class WorkloadQueue;
struct VI;
// A framebuffer-change texture, read only by its own subsystem.
struct BufferUpload;
struct FramebufferChange;
struct FramebufferOperation;
struct RDRAMSnapshotStore;

class BufferUploaderInterface;
class FramebufferChangePoolInterface;
class FramebufferInterface;
class RenderTargetInterface;
class RenderTargetManagerInterface;
class FrameMatcherInterface;
class WorkloadInterface;
class FrameMatcher;
class Workload;

// ---------------------------------------------------------------------------------------
// Frame rendering

// DLR::BufferUploader: moves CPU arrays into GPU buffers on its "DLR Buffer" thread.
class BufferUploaderInterface {
public:
    virtual ~BufferUploaderInterface() = default;
    // Hands the thread a copy of the list; the GPU buffers of uploads that have none, or too small
    // ones, are (re)created on `device`.
    virtual void submit(rhi::RenderDevice *device, const std::vector<BufferUpload> &uploads) = 0;
    // Returns once the thread has copied the last submission.
    virtual void wait() = 0;
    // What a frame's command list records of the last submission: the barriers before the
    // copies, the copies into the GPU buffers, and the barriers after them.
    virtual void recordBeforeBarriers(rhi::RenderCommandList *commandList) = 0;
    virtual void recordCopies(rhi::RenderCommandList *commandList) = 0;
    virtual void recordAfterBarriers(rhi::RenderCommandList *commandList) = 0;
};

// {address, width, pixel size, usage: 1 colour, 2 depth}.
struct RenderTargetKey {
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    uint32_t usage = 0;
    bool operator==(const RenderTargetKey &) const = default;
    bool isEmpty() const { return (width == 0) || (usage == 0); }
};

// The key of a GPU framebuffer of the framebuffer cache; all zero where a target is absent.
struct RenderFramebufferKey {
    RenderTargetKey colorTargetKey;
    RenderTargetKey depthTargetKey;
    uint32_t targetNumber = 0;
    bool operator==(const RenderFramebufferKey &) const = default;
};

// DLR::RenderTarget: the GPU image of one N64 colour or depth buffer. Callers size it and set
// its scale fields; its operations record into the worker's open command list.
class RenderTargetInterface {
public:
    struct ResolutionScale {
        float x = 1.0f;
        float y = 1.0f;
        uint32_t words[2] = {};
    };

    virtual ~RenderTargetInterface() = default;

    static rhi::RenderFormat colorBufferFormat(bool usesHDR) { return renderTargetColorFormat(usesHDR); }
    static rhi::RenderFormat depthBufferFormat() { return renderTargetDepthFormat(); }

    // Grows the texture to at least this size; true when it grew.
    virtual bool resize(RenderWorker *worker, uint32_t width, uint32_t height) = 0;
    virtual void setupDepth(RenderWorker *worker, uint32_t width, uint32_t height) = 0;
    virtual bool isEmpty() const = 0;
    virtual void convertFromTarget(RenderWorker *worker, RenderTargetInterface *source, int32_t x, int32_t y,
                                   int32_t width, int32_t height, ShaderLibrary *shaderLibrary) = 0;
    virtual void copyFromTarget(RenderWorker *worker, RenderTargetInterface *source,
                                ShaderLibrary *shaderLibrary) = 0;
    virtual void copyFromChanges(RenderWorker *worker, FramebufferChange *change, uint32_t width, uint32_t height,
                                 uint32_t rowStart, ShaderLibrary *shaderLibrary) = 0;
    virtual void clearColor(RenderWorker *worker) = 0;
    virtual void clearDepth(RenderWorker *worker) = 0;
    virtual void resolveTarget(RenderWorker *worker, ShaderLibrary *shaderLibrary) = 0;
    virtual void downsampleTarget(RenderWorker *worker, ShaderLibrary *shaderLibrary) = 0;
    // The target's image; the resolved copy (or the image itself when single-sampled); the
    // downsampled copy. Null while there is none.
    virtual rhi::RenderTexture *getTexture() = 0;
    virtual rhi::RenderTexture *getResolvedTexture() = 0;
    virtual rhi::RenderTexture *getDownsampledTexture() = 0;
    // What another target's passes, a tile copy or a read-back read of this target.
    enum class SourceUse : uint32_t {
        Copy = 0,      // the image, by a copy or a resolve into another target
        Convert = 1,   // the image, by a colour-depth conversion into another target
        TileCopy = 2,  // the resolved image, by a tile copy
        Readback = 3,  // the image, by a read-back into the framebuffer's format
    };
    // The image's sample count (1 when single-sampled).
    virtual uint32_t sampleCount() const = 0;
    // A descriptor set over the image for that use (the texture-copy layout; the framebuffer-write
    // layout for a read-back), made on first use and kept until the image is set up again; null
    // while there is no image.
    virtual rhi::RenderDescriptorSet *sourceSet(RenderWorker *worker, SourceUse use) = 0;
    // Drawn into since its last resolve: resolveTarget has work to do.
    void markForResolve() { needsResolve = true; }

    uint32_t address = 0;
    uint32_t usage = 0;
    rhi::RenderFormat format = rhi::RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    ResolutionScale resolutionScale;
    uint32_t downsampleMultiplier = 1;
    int32_t misalignX = 0;
    int32_t invMisalignX = 0;
    bool needsResolve = false;
    // Changes at every set-up of the image, taken from one counter of the process, so that a
    // target made where a destroyed one lived never matches a framebuffer cached over the old
    // one's views.
    uint64_t textureRevision = 0;
};

// DLR::RenderTargetManager: render targets by key, with per-frame overrides.
class RenderTargetManagerInterface {
public:
    virtual ~RenderTargetManagerInterface() = default;
    // Creates the target on first use.
    virtual RenderTargetInterface *get(const RenderTargetKey &key, bool ignoreOverrides) = 0;
    virtual void setOverride(const RenderTargetKey &key, RenderTargetInterface *target) = 0;
    virtual void removeOverride(const RenderTargetKey &key) = 0;
    virtual void destroyAll() = 0;
    virtual void setMultisampling(const Multisampling &multisampling) = 0;
    virtual void setUsesHDR(bool usesHDR) = 0;
    virtual const Multisampling &multisampling() const = 0;
    virtual bool usesHDR() const = 0;
};

// DLR::RenderFramebufferManager: GPU framebuffers over pairs of render targets.
class RenderFramebufferManagerInterface {
public:
    virtual ~RenderFramebufferManagerInterface() = default;
    virtual rhi::RenderFramebuffer *get(const RenderFramebufferKey &key, RenderTargetInterface *colorTarget,
                                        RenderTargetInterface *depthTarget) = 0;
    // The same entry's framebuffer with read-only depth (null without a depth target).
    virtual rhi::RenderFramebuffer *getReadOnlyDepth(const RenderFramebufferKey &key, RenderTargetInterface *colorTarget,
                                                     RenderTargetInterface *depthTarget) {
        (void)key, (void)colorTarget, (void)depthTarget;
        return nullptr;
    }
    // Drops the entries that use the target.
    virtual void removeTarget(RenderTargetInterface *target) = 0;
    virtual void destroyAll() = 0;
};

// DLR::FramebufferChangePool: textures holding framebuffer contents written by the CPU.
class FramebufferChangePoolInterface {
public:
    virtual ~FramebufferChangePoolInterface() = default;
    virtual void reset() = 0;
    virtual void release(uint64_t changeId) = 0;
    // An unused change of the kind and size (rounded up to multiples of 32), marked used; one is
    // created, with its textures on `device`, when none is free.
    virtual FramebufferChange &use(rhi::RenderDevice *device, bool isDepth, uint32_t width, uint32_t height,
                                   bool usesHDR) = 0;
    // The change of that id; null when there is none.
    virtual FramebufferChange *get(uint64_t changeId) = 0;
};

// A list of DLR::FramebufferOperation records: the operations of a framebuffer pair, or those
// a present entry performs before it is shown.
class FramebufferOperationListInterface {
public:
    virtual ~FramebufferOperationListInterface() = default;
    virtual bool empty() const = 0;
    // The change the first operation recorded in its change pool.
    virtual uint64_t firstChangeId() const = 0;
    virtual void clear() = 0;
    // The records themselves, which the framebuffer manager performs and appends to; null for a
    // list that holds no records of its own.
    virtual std::vector<FramebufferOperation> *records() = 0;
    virtual const std::vector<FramebufferOperation> *records() const = 0;
};

// DLR::Framebuffer: the record of one framebuffer in RDRAM the game drew into.
class FramebufferInterface {
public:
    enum WriteType : int32_t { WriteNone = 0, WriteColor = 1, WriteDepth = 2 };

    virtual ~FramebufferInterface() = default;

    void clearLastWrite() {
        lastWriteType = WriteNone;
        modifiedRect.reset();
    }
    bool isLastWriteDifferent(int32_t type) const { return (lastWriteType != WriteNone) && (lastWriteType != type); }

    // A change holding rows [rowStart, rowEnd) of the workload's RDRAM snapshot of this
    // framebuffer taken at pair `key`; null when there is none or nothing changed.
    virtual FramebufferChange *copyRAMFromSnapshot(RenderWorker *worker, const WorkloadInterface &workload,
                                                   FramebufferChangePoolInterface *changePool, int32_t type,
                                                   uint8_t fmt, uint32_t key, uint32_t rowStart, uint32_t rowEnd) = 0;
    // A change holding a raw RDRAM image of `rowCount` rows of this framebuffer's size.
    virtual FramebufferChange *copyRAMImageToChange(RenderWorker *worker, FramebufferChangePoolInterface *changePool,
                                                    const uint8_t *image, uint32_t rowCount) = 0;
    virtual void resetUploader() = 0;
    // Queues the read-back of the target's rows into the framebuffer's format `fmt` (5 for
    // depth) with the dither seed, recorded on the worker's open list.
    virtual void download(RenderWorker *worker, RenderTargetInterface *target, uint8_t fmt, uint32_t ditherSeed) = 0;
    // Takes the counts of the dither patterns the frame's draws into this framebuffer used (its
    // tracked record's), whose dominant one the next download dithers with.
    virtual void takeDitherCounts(const std::array<int32_t, 4> &counts) = 0;
    // Writes the rows read back by the last executed download into RDRAM at the framebuffer's
    // address: at most `rowCount` rows, nothing past RDRAM's end.
    virtual void copyNativeToRAM(uint8_t *rdram, uint32_t rdramSize, uint32_t rowCount) = 0;
    // Points the record at an image (the present queue's raw RDRAM framebuffer).
    virtual void setImage(uint32_t address, uint32_t width, uint32_t height, uint8_t siz) = 0;

    uint32_t addressStart = 0;
    uint8_t siz = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // Rows drawn by the GPU, and the first row not yet copied from RDRAM into the target.
    uint32_t writtenHeight = 0;
    uint32_t rowTracking = 0;
    FixedRect modifiedRect;
    uint8_t lastWriteFmt = 0;
    int32_t lastWriteType = WriteNone;
    uint64_t lastWriteTimestamp = 0;
    bool isDepthImage = false;
    // Set by the present thread on the framebuffer it shows.
    bool displayed = false;
};

enum class OperationSide : uint32_t { Start = 0, End = 1 };

// A texture made from a framebuffer region this frame, found by its tile-copy id.
struct TileCopyRecord {
    const rhi::RenderTexture *texture = nullptr;
    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    // The copy's size in console pixels and whether each axis was scaled.
    uint32_t width = 0;
    uint32_t height = 0;
    bool scaledX = false;
    bool scaledY = false;
    uint32_t texelShift[2] = {};
    uint32_t texelMask[2] = {};
};

// Where a tile copy was taken from, as the debugger shows it.
struct TileCopyArea {
    uint64_t id = 0;
    uint32_t address = 0;
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// DLR::FramebufferManager: the framebuffers of RDRAM and their operations.
class FramebufferManagerInterface {
public:
    virtual ~FramebufferManagerInterface() = default;
    // The area of the tile copy of that id, copied; false when there is none.
    virtual bool tileCopyArea(uint64_t id, TileCopyArea &area) {
        (void)id, (void)area;
        return false;
    }
    // The tile copy of the id (FNV-1a over its 8 bytes); null when there is none.
    virtual const TileCopyRecord *tileCopyRecord(uint64_t id) {
        (void)id;
        return nullptr;
    }
    // The library whose pipelines the framebuffers' uploads and read-backs record with (a
    // manager that holds no framebuffers of its own ignores it).
    virtual void setShaderLibrary(ShaderLibrary *library) { (void)library; }
    virtual FramebufferInterface *find(uint32_t address) = 0;
    virtual FramebufferInterface *getOrCreate(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) = 0;
    virtual void resetTracking() = 0;
    // Sizes the targets the operations write; targets that grew join `resizedTargets`.
    virtual void setupOperations(RenderWorker *worker, const FramebufferOperationListInterface &operations,
                                 float2 resolutionScale, RenderTargetManagerInterface *renderTargets,
                                 std::unordered_set<RenderTargetInterface *> &resizedTargets) = 0;
    // Records the operations; `workload` is null outside a workload.
    virtual void performOperations(RenderWorker *worker, const WorkloadInterface *workload,
                                   FramebufferChangePoolInterface *changePool,
                                   const FramebufferOperationListInterface &operations,
                                   RenderTargetManagerInterface *renderTargets, TextureSlotsInterface *textureCache,
                                   float2 resolutionScale, uint32_t snapshotKey) = 0;
    virtual void setupAndPerformOperations(RenderWorker *worker, FramebufferChangePoolInterface *changePool,
                                           const FramebufferOperationListInterface &operations,
                                           ShaderLibrary *shaderLibrary,
                                           RenderTargetManagerInterface *renderTargets, float2 resolutionScale) = 0;
    virtual void eraseFramebuffers(const std::vector<uint32_t> &addresses) = 0;
    virtual void resetReinterpretDescriptorSets() = 0;
    virtual uint64_t nextWriteTimestamp() = 0;
    // Discards every framebuffer.
    virtual void discardFramebuffers() = 0;
};

// What the queue reads of one framebuffer pair of a workload.
struct FramebufferPairInfo {
    uint32_t colorAddress = 0;
    uint8_t colorFmt = 0;
    uint8_t colorSiz = 0;
    uint16_t colorWidth = 0;
    uint32_t depthAddress = 0;
    FixedRect drawColorRect;
    FixedRect drawDepthRect;
    uint32_t drawCallCount = 0;
    // The two depth flags: some draw compares depth, some writes it.
    bool depthRead = false;
    bool depthWrite = false;
    // The colour image is also used as a depth image.
    bool colorIsDepth = false;
    // The image must be cleared instead of kept: colour, and depth.
    bool reloadColor = false;
    bool reloadDepth = false;
    // The pair can be the one the VI shows.
    bool displayable = false;
};

// DLR::Workload: the record of one game frame, filled by the State at the queue's write cursor;
// what the queue's thread reads of it. The vertex, matching and drawing passes read the record
// itself (they take a DLR::Workload).
class WorkloadInterface {
public:
    virtual ~WorkloadInterface() = default;
    virtual void reset() = 0;
    virtual uint64_t id() const = 0;
    // Present entries submitted before this workload.
    virtual uint64_t presentId() const = 0;
    virtual bool isRepeat() const = 0;
    virtual float repeatWeight() const = 0;
    // The game's frame rate in Hz; 0 when unknown.
    virtual uint32_t frameRate() const = 0;
    virtual uint32_t outputWidth() const = 0;
    virtual uint32_t outputHeight() const = 0;
    // Debugger limits: -1 for all.
    virtual int32_t pairLimit() const = 0;
    virtual int32_t drawCallLimit() const = 0;
    virtual float frameScale() const = 0;
    virtual uint32_t drawCallCount() const = 0;
    virtual uint32_t framebufferPairCount() const = 0;
    virtual FramebufferPairInfo framebufferPair(uint32_t index) const = 0;
    virtual const FramebufferOperationListInterface &pairOperations(uint32_t index, OperationSide side) const = 0;
    virtual const std::vector<uint32_t> &pairDiscards(uint32_t index) const = 0;
    virtual bool hasTextureTiles() const = 0;
    // A display frame of the workload was dropped to keep up.
    virtual void markSkipped() = 0;
    // The next vertex-processing update computes those outputs again.
    virtual void clearVertexMarkers() = 0;
    virtual void clearInterpolatedVertexMarkers() = 0;
    // The copies of RDRAM the State took during the frame, which framebuffer uploads read.
    virtual const RDRAMSnapshotStore &rdramSnapshotStore() const = 0;
};

// DLR::FrameMatcher: matches a game frame's objects against the previous frame's.
class FrameMatcherInterface {
public:
    struct Report {
        bool uploaderUsed = false;
        bool lightsNeedInterpolation = false;
        bool lookAtsNeedInterpolation = false;
    };

    virtual ~FrameMatcherInterface() = default;
    // Clears the transform-interpolation flag and the per-frame lists, then records the
    // objects of the listed workloads.
    virtual void setWorkloads(const std::vector<uint32_t> &indices, Workload *const *workloads) = 0;
    virtual const std::vector<uint32_t> &workloadIndices() const = 0;
    // Matches against the previous frame's matcher, whose records it reads.
    virtual Report match(const FrameMatcher &previous, RenderWorker *worker, WorkloadQueue *queue,
                         BufferUploaderInterface *uploader) = 0;
    virtual bool transformInterpolation() const = 0;
    virtual bool hasRectanglesToAdjust() const = 0;
};

// The four frame-interpolation stages.
enum class InterpolationStage : uint32_t { Lights = 0, LookAt = 1, Transforms = 2, Rects = 3 };

class InterpolationStageInterface {
public:
    struct Input {
        RenderWorker *worker = nullptr;
        WorkloadQueue *queue = nullptr;
        // The stages read the matchers' records.
        const FrameMatcher *currentMatcher = nullptr;
        const FrameMatcher *previousMatcher = nullptr;
        float previousWeight = 0.0f;
        float currentWeight = 1.0f;
        float aspectRatioScale = 1.0f;  // the rectangles stage only
    };

    virtual ~InterpolationStageInterface() = default;
    virtual void setup(RenderWorker *worker) = 0;
    virtual void interpolate(const Input &input) = 0;
    virtual void upload(RenderWorker *worker) = 0;
    virtual BufferUploaderInterface *uploader() = 0;
};

// DLR::VertexProcessor and DLR::InterpolatedVertexProcessor.
class VertexProcessorInterface {
public:
    virtual ~VertexProcessorInterface() = default;
    virtual void update(RenderWorker *worker, Workload &workload, float firstWeight, float secondWeight) = 0;
    // Records the passes of the last update into the open list with the library's pipelines
    // (the frame renderer's set-up); `workload` is the frame being drawn, null outside one.
    virtual void record(rhi::RenderCommandList *commandList, const ShaderLibrary &library, Workload *workload) = 0;
};

// DLR::FramebufferRenderer: records the draws of a frame's framebuffer pairs.
class FramebufferRendererInterface {
public:
    struct FramebufferDraw {
        RenderWorker *worker = nullptr;
        rhi::RenderFramebuffer *framebuffer = nullptr;
        // The framebuffer with read-only depth (null: decal draws keep the normal one) and the
        // pair's targets (no colour target for a depth-only pair).
        rhi::RenderFramebuffer *framebufferDepthRead = nullptr;
        RenderTargetInterface *colorTarget = nullptr;
        RenderTargetInterface *depthTarget = nullptr;
        Workload *workload = nullptr;
        uint32_t pairIndex = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t scaledWidth = 0;
        uint32_t scaledHeight = 0;
        RasterShaderCacheInterface *rasterShaderCache = nullptr;
        float2 resolutionScale;
        float sourceAspectRatio = 1.0f;
        float targetAspectRatio = 1.0f;
        float extAspectPercentage = 0.0f;
        int32_t misalignX = 0;
        const FrameMatcherInterface *previousMatcher = nullptr;
        const FrameMatcherInterface *currentMatcher = nullptr;
        float deltaTime = 0.0f;
        bool ubershadersOnly = false;
        bool postBlendNoise = false;
        bool postBlendNoiseNegative = false;
        uint32_t drawCallLimit = 0;
    };

    virtual ~FramebufferRendererInterface() = default;
    virtual void updateTextureCache(TextureSlotsInterface *textureCache) = 0;
    virtual void resetFramebuffers(bool ubershadersVisible, float frameScale, const Multisampling &multisampling) = 0;
    virtual void addFramebuffer(const FramebufferDraw &draw) = 0;
    // The manager whose tile copies the workload's tiles made from framebuffers sample.
    virtual void setFramebufferManager(FramebufferManagerInterface *manager) { (void)manager; }
    // Resolves the workload's texture tiles and uploads them through `uploader`.
    virtual void setupTextures(RenderWorker *worker, Workload &workload, BufferUploaderInterface *uploader) = 0;
    virtual void endFramebuffers(RenderWorker *worker) = 0;
    // Uploader barriers and copies, then the vertex passes (the interpolated processor only
    // when transforms are interpolated, else null).
    virtual void recordSetup(RenderWorker *worker, const std::vector<BufferUploaderInterface *> &uploaders,
                             VertexProcessorInterface *vertexProcessor,
                             VertexProcessorInterface *interpolatedVertexProcessor) = 0;
    virtual void recordFramebuffer(RenderWorker *worker, uint32_t framebufferIndex) = 0;
    virtual void waitForUploaders() = 0;
    virtual void advanceFrameCounter() = 0;
    virtual void destroyDummyTargets() = 0;
};

// DLR::VIRenderer: draws the image the VI shows into the swap chain's texture.
class VIRendererInterface {
public:
    struct RenderParams {
        rhi::RenderDevice *device = nullptr;
        // Open, with the swap chain's framebuffer set.
        rhi::RenderCommandList *commandList = nullptr;
        rhi::RenderSwapChain *swapChain = nullptr;
        ShaderLibrary *shaderLibrary = nullptr;
        // In the shader-read layout.
        rhi::RenderTexture *texture = nullptr;
        uint32_t textureWidth = 0;
        uint32_t textureHeight = 0;
        // The displayed target's horizontal and vertical scale.
        float2 resolutionScale;
        // 1 for a resolved image, the downsample multiplier for a downsampled one.
        uint32_t divisor = 1;
        // 0 nearest, 1 linear, 2 sharp linear; others as 1.
        uint32_t filterMode = 1;
        const VI *vi = nullptr;
        // The image is the VI's view rectangle; without it, 320 x 240.
        bool useVISize = false;
    };

    virtual ~VIRendererInterface() = default;
    virtual void render(const RenderParams &params) = 0;
};


// ---------------------------------------------------------------------------------------
// Inspector

// The frame side of the inspector: an inspector frame runs between newFrame and endFrame
// (ImGui's current context is the layer's meanwhile).
class ImGuiFrameInterface {
public:
    virtual ~ImGuiFrameInterface() = default;
    virtual void newFrame() = 0;
    virtual void endFrame() = 0;
};

// The inspector drawn over the presented image by the present thread (DLR::ImGuiLayer of the
// tools floor implements it); the interpreter draws its window in a frame of it.
class InspectorInterface : public ImGuiFrameInterface {
public:
    virtual ~InspectorInterface() = default;
    virtual void setIniPath(const std::filesystem::path &path) = 0;
    // True when the inspector takes the input.
    virtual bool processWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam) = 0;
    virtual bool processSDLEvent(SDL_Event *event) = 0;
    virtual void draw(rhi::RenderCommandList *commandList) = 0;
};

} // namespace DLR
