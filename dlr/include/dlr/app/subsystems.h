// The renderer's later subsystems as the application and its queues use them: the display-list
// interpreter (State, GBI manager), frame rendering (workloads, framebuffers, render targets,
// the framebuffer renderer, vertex processing, interpolation, the VI presenter), the shader
// library and raster shader cache, the texture cache and the inspector. Every object is made
// through one SubsystemFactory; a subsystem's own class implements the interface here, and the
// factory returns it from the moment it exists. Until then the factory returns null and the
// application runs without that object.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "dlr/render/fixed_rect.h"
#include "dlr/services/replacement_source.h"
#include "dlr/services/user_configuration.h"
#include "dlr/services/vector_types.h"
#include "dlr/shaders/multisampling.h"
#include "rhi/render_interface.h"

union SDL_Event;
struct SDL_Window;

namespace DLR {

class Application;
class ApplicationWindow;
class PresentQueue;
class ProfilingTimer;
class RenderWorker;
class WorkloadQueue;
struct EmulatorConfiguration;
struct EnhancementConfiguration;
enum class ReplacementOperation : uint32_t;
enum class ReplacementShift : uint32_t;
struct ReplacementTexture;
struct ReplacementResolvedPath;
struct SharedQueueResources;
struct VI;

// Records that only their own subsystem reads: the microcode description of raw RDP command
// lists and a framebuffer-change texture.
struct GBI;
struct FramebufferChange;

class BufferUploaderInterface;
class FramebufferChangePoolInterface;
class FramebufferInterface;
class RenderTargetInterface;
class RenderTargetManagerInterface;
class ShaderLibraryInterface;
class TextureCacheInterface;
class TextureMap;
struct Texture;
struct TileDescriptor;
class RasterShaderCacheInterface;
class RasterShader;
class RasterShaderUber;
struct ShaderDescription;
class GBIManagerInterface;
class FrameMatcherInterface;
class WorkloadInterface;

// ---------------------------------------------------------------------------------------
// Display-list interpretation

// What the State borrows from the application at set-up.
struct StateSetup {
    Application *application = nullptr;
    ApplicationWindow *appWindow = nullptr;
    GBIManagerInterface *gbiManager = nullptr;
    rhi::RenderDevice *device = nullptr;
    rhi::RenderSwapChain *swapChain = nullptr;
    RenderWorker *framebufferGraphicsWorker = nullptr;
    ShaderLibraryInterface *shaderLibrary = nullptr;
    BufferUploaderInterface *bufferUploaders[3] = {};
    WorkloadQueue *workloadQueue = nullptr;
    PresentQueue *presentQueue = nullptr;
    SharedQueueResources *sharedQueueResources = nullptr;
    RasterShaderCacheInterface *rasterShaderCache = nullptr;
    TextureCacheInterface *textureCache = nullptr;
    EmulatorConfiguration *emulatorConfig = nullptr;
    EnhancementConfiguration *enhancementConfig = nullptr;
    UserConfiguration *userConfig = nullptr;
    ProfilingTimer *displayListTimer = nullptr;
    ProfilingTimer *screenUpdateTimer = nullptr;
    uint32_t chosenGraphicsAPI = 0;
};

// DLR::State: the display-list interpreter's state, producer of the queues' workloads and
// present entries.
class StateInterface {
public:
    virtual ~StateInterface() = default;
    virtual void setup(const StateSetup &setup) = 0;
    // The State's RDP takes the description used for raw RDP command lists.
    virtual void setRDPListDescription(const GBI *description) = 0;
    // Fields the application reads: the debugger's pause flag, the configuration save request
    // (set by the inspector, cleared by the application once saved) and the ids of the last
    // workload and present entry the State submitted.
    virtual bool debuggerPaused() const = 0;
    virtual bool configSaveRequested() const = 0;
    virtual void clearConfigSaveRequest() = 0;
    virtual uint64_t lastWorkloadId() const = 0;
    virtual uint64_t lastPresentId() const = 0;
    virtual void beginProfiling() = 0;
    virtual void endProfiling() = 0;
    // RDP full sync: closes and submits the frame's pending work.
    virtual void fullSync() = 0;
    virtual void updateScreen(const VI &vi, bool presentEarly) = 0;
    // While set, a screen update presents even when neither the VI nor the image changed (the
    // menus draw over a still game image).
    virtual void setPresentUnchanged(bool present) { (void)present; }
    virtual void updateMultisampling() = 0;
    // MI interrupt bits 0x20 and 0x01, then checkInterrupts.
    virtual void dpInterrupt() = 0;
    virtual void spInterrupt() = 0;
    // DLR::RSP::reset on the State's RSP.
    virtual void resetRSP() = 0;
    // The RDP setters of the dummy workload; the scissor in 10.2 fixed point.
    virtual void setColorImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address) = 0;
    virtual void setOtherMode(uint32_t high, uint32_t low) = 0;
    virtual void setScissor(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) = 0;
};

// DLR::GBIManager: microcode selection and the display-list walk.
class GBIManagerInterface {
public:
    virtual ~GBIManagerInterface() = default;
    virtual void setState(StateInterface *state) = 0;
    virtual void updateMicrocode(uint32_t textAddress, uint32_t dataAddress, bool resetOnChange) = 0;
    virtual void processDisplayList(uint32_t startAddress, const uint8_t *start) = 0;
    // `end` is null when the list has no known end.
    virtual void processRDPList(uint32_t startAddress, const uint8_t *start, const uint8_t *end) = 0;
    virtual const GBI *rdpListDescription() const = 0;
};

// ---------------------------------------------------------------------------------------
// Shader generation and compilation

// DLR::ShaderLibrary: the built-in pipelines.
class ShaderLibraryInterface {
public:
    virtual ~ShaderLibraryInterface() = default;
    // The flags the library was created with.
    virtual bool usesHDR() const = 0;
    virtual bool usesHardwareResolve() const = 0;
    // The inspector's "Hardware Resolve" takes effect at once.
    virtual void setUsesHardwareResolve(bool value) = 0;
    virtual void setup(rhi::RenderInterface *renderInterface, rhi::RenderDevice *device) = 0;
    virtual void setupMultisamplingPipelines(rhi::RenderInterface *renderInterface, rhi::RenderDevice *device,
                                             const Multisampling &multisampling) = 0;
    // While `cancelled` answers true, the set-up calls make no further pipelines (a quit came
    // during the application's set-up, which then ends early). Empty: never cancelled.
    virtual void setSetupCancellation(std::function<bool()> cancelled) { (void)cancelled; }
    // The idle thread's 1x1x1 compute dispatch; null before setup.
    virtual const rhi::RenderPipeline *idlePipeline() const = 0;
    virtual const rhi::RenderPipelineLayout *idlePipelineLayout() const = 0;
};

// DLR::RasterShaderCache: specialised raster shaders, compiled on its "DLR Shader" threads.
class RasterShaderCacheInterface {
public:
    virtual ~RasterShaderCacheInterface() = default;
    virtual void setup(rhi::RenderDevice *device, rhi::RenderShaderFormat shaderFormat,
                       ShaderLibraryInterface *shaderLibrary, const Multisampling &multisampling) = 0;
    virtual void clearQueue() = 0;
    virtual void clearCompiledShaders() = 0;
    // DLR::RasterShaderUber::waitForPipelineCreation on the cache's uber shader.
    virtual void waitForUberPipelineCreation() = 0;
    // Queues a description not seen since the last clearCompiledShaders.
    virtual void submit(const ShaderDescription &description) = 0;
    // The description's specialised shader once it is built, else null; owned by the cache.
    virtual const RasterShader *getGPUShader(const ShaderDescription &description) = 0;
    virtual RasterShaderUber *getUber() = 0;
    virtual uint32_t shaderCount() = 0;
    // Ends the compile threads' work at shutdown without waiting: nothing more is taken from the
    // queue and a build in progress finishes at normal priority. The destructor joins them.
    virtual void stopCompiling() {}
    // Returns once every description submitted so far is built (or dropped); the builds run at
    // normal priority while a caller waits. Returns at once after stopCompiling.
    virtual void waitForBuilds() {}
};

// ---------------------------------------------------------------------------------------
// Texture cache

// DLR::TextureCache: textures and replacement packs, with its upload and stream threads.
// The texture cache's slot lists as the framebuffer renderer copies them once per frame.
struct TextureCacheSlots {
    // Per slot: the cached texture's GPU texture, the texture used while that one is absent,
    // the loaded replacement's texture (null for none) and the slot's version.
    std::vector<const rhi::RenderTexture *> textures;
    std::vector<const rhi::RenderTexture *> alternatives;
    std::vector<const rhi::RenderTexture *> replacements;
    // The raw 4,096-byte TMEM image (a 1D R8_UINT texture) of the slot, null for none.
    std::vector<const rhi::RenderTexture *> tmemTextures;
    std::vector<uint32_t> versions;
    std::vector<uint32_t> freeSlots;
    // Changes whenever a slot changes.
    uint32_t version = 0;
    uint8_t replacementsEnabled = 0;
};

// A texture hash as a draw uses it.
struct TextureUse {
    uint32_t slot = 0;  // 0 when the cache does not hold the hash
    float2 scale = {1.0f, 1.0f};
    float3 dimensions;
    bool replacementUsed = false;
    bool replacementHasMipmaps = false;
    bool replacementSlotFlag = false;
};

// The loaded texture packs as the inspector shows them.
struct ReplacementPackState {
    std::vector<ReplacementSource> sources;
    bool singleDirectory = false;  // one pack, loaded as a folder: its database can be edited
    ReplacementShift defaultShift = ReplacementShift(1);
    ReplacementOperation defaultOperation = ReplacementOperation(1);
    uint32_t hashVersion = 0;  // the database's "hashVersion"
};

class TextureCacheInterface {
public:
    virtual ~TextureCacheInterface() = default;
    // Copies the slot lists under the cache's lock (reusing the lists' storage).
    virtual void copySlots(TextureCacheSlots &slots) {
        slots.textures.clear();
        slots.alternatives.clear();
        slots.replacements.clear();
        slots.tmemTextures.clear();
        slots.versions.clear();
        slots.freeSlots.clear();
    }
    // Under the lock; moves the slot to the front of the use order at the frame marker.
    virtual TextureUse useTextureWithScale(uint64_t hash, uint64_t frame) {
        (void)hash;
        (void)frame;
        return TextureUse();
    }
    virtual void setMemoryBudget(uint64_t bytes) = 0;
    virtual void clearReplacements() = 0;
    virtual void loadReplacementSources(const std::vector<ReplacementSource> &sources) = 0;
    // The developer switch F4 toggles in developer mode; the framebuffer renderer copies it.
    virtual void toggleDeveloperSwitch() = 0;
    // A use that keeps evicted textures alive until it is released.
    virtual void incrementLock() = 0;
    virtual void decrementLock() = 0;
    // Whether any loaded replacement map has an entry for the texture hash.
    virtual bool hasReplacement(uint64_t hash) const {
        (void)hash;
        return false;
    }
    // A request to the upload thread; `bytes` (byteCount of them, at most 4096) are copied.
    virtual void queueTMEMUpload(uint64_t hash, uint64_t creationFrame, const uint8_t *bytes, uint32_t byteCount,
                                 uint32_t width, uint32_t height, uint32_t tlut, const TileDescriptor &tile,
                                 bool decodeTMEM) {
        (void)hash, (void)creationFrame, (void)bytes, (void)byteCount, (void)width, (void)height, (void)tlut;
        (void)tile, (void)decodeTMEM;
    }
    // Returns once every request queued before the call has its texture in the texture map.
    virtual void waitForUploadQueue() {}
    // Lookups by hash: a use moves the texture to the front of the recency list with `frame`.
    // False (index 0) for an unknown hash.
    virtual bool useTexture(uint64_t hash, uint64_t frame, uint32_t &index) {
        (void)hash, (void)frame;
        index = 0;
        return false;
    }
    virtual bool useTextureWithScale(uint64_t hash, uint64_t frame, uint32_t &index, float2 &scale, float3 &dimensions,
                                     bool &replaced, bool &hasMipmaps, bool &shiftHalf) {
        (void)hash, (void)frame, (void)scale, (void)dimensions, (void)replaced, (void)hasMipmaps, (void)shiftHalf;
        index = 0;
        return false;
    }
    // The cached texture at an index useTexture returned (null for a free index).
    virtual Texture *getTexture(uint32_t index) {
        (void)index;
        return nullptr;
    }
    // Evicts textures unused for their allowed age; fills the list and returns true when any.
    virtual bool evictUnused(uint64_t frame, std::vector<uint64_t> &evictedHashes) {
        (void)frame;
        evictedHashes.clear();
        return false;
    }
    // Runs `reader` with the texture map under the cache's map mutex (the frame renderer's copy).
    virtual void withTextureMap(const std::function<void(const TextureMap &map)> &reader) { (void)reader; }
    // The inspector's "Textures" tab: the loaded packs, and the defaults of a pack loaded as one
    // folder with the edits that change and save its database (they do nothing otherwise).
    virtual ReplacementPackState replacementPackState() { return ReplacementPackState(); }
    virtual void setReplacementDefaultShift(ReplacementShift shift) { (void)shift; }
    virtual void setReplacementDefaultOperation(ReplacementOperation operation) { (void)operation; }
    virtual void removeUnusedReplacementEntries() {}
    virtual bool saveReplacementDatabase() { return false; }
    // The debugger's replacement panel: a texture's entry in the resolved map of the source
    // loaded last that has one (copied into `entry` under the cache's lock; false without one),
    // and the edits of a pack loaded as one folder.
    virtual bool findReplacement(uint64_t hash, ReplacementResolvedPath &entry) {
        (void)hash, (void)entry;
        return false;
    }
    virtual bool assignReplacement(uint64_t hash, const std::string &relativePath, ReplacementShift shift) {
        (void)hash, (void)relativePath, (void)shift;
        return false;
    }
    virtual void setReplacementOperation(uint64_t hash, ReplacementOperation operation) { (void)hash, (void)operation; }
    virtual void setReplacementShift(uint64_t hash, ReplacementShift shift) { (void)hash, (void)shift; }
    // The mean time a replacement stream took, in microseconds (0 before any).
    virtual uint64_t getAverageStreamTime() { return 0; }
};

// ---------------------------------------------------------------------------------------
// Frame rendering

// DLR::BufferUploader: moves CPU arrays into GPU buffers on its "DLR Buffer" thread.
class BufferUploaderInterface {
public:
    virtual ~BufferUploaderInterface() = default;
    // Returns once the thread has copied the last submission.
    virtual void wait() = 0;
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

    static rhi::RenderFormat colorBufferFormat(bool usesHDR) {
        return usesHDR ? rhi::RenderFormat::R16G16B16A16_UNORM : rhi::RenderFormat::R8G8B8A8_UNORM;
    }
    static rhi::RenderFormat depthBufferFormat() { return rhi::RenderFormat::D32_FLOAT; }

    // Grows the texture to at least this size; true when it grew.
    virtual bool resize(RenderWorker *worker, uint32_t width, uint32_t height) = 0;
    virtual void setupDepth(RenderWorker *worker, uint32_t width, uint32_t height) = 0;
    virtual bool isEmpty() const = 0;
    virtual void convertFromTarget(RenderWorker *worker, RenderTargetInterface *source, int32_t x, int32_t y,
                                   int32_t width, int32_t height, ShaderLibraryInterface *shaderLibrary) = 0;
    virtual void copyFromTarget(RenderWorker *worker, RenderTargetInterface *source,
                                ShaderLibraryInterface *shaderLibrary) = 0;
    virtual void copyFromChanges(RenderWorker *worker, FramebufferChange *change, uint32_t width, uint32_t height,
                                 uint32_t rowStart, ShaderLibraryInterface *shaderLibrary) = 0;
    virtual void clearColor(RenderWorker *worker) = 0;
    virtual void clearDepth(RenderWorker *worker) = 0;
    virtual void resolveTarget(RenderWorker *worker, ShaderLibraryInterface *shaderLibrary) = 0;
    virtual void downsampleTarget(RenderWorker *worker, ShaderLibraryInterface *shaderLibrary) = 0;
    // The target's image; the resolved copy (or the image itself when single-sampled); the
    // downsampled copy. Null while there is none.
    virtual rhi::RenderTexture *getTexture() = 0;
    virtual rhi::RenderTexture *getResolvedTexture() = 0;
    virtual rhi::RenderTexture *getDownsampledTexture() = 0;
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
                                   RenderTargetManagerInterface *renderTargets, TextureCacheInterface *textureCache,
                                   float2 resolutionScale, uint32_t snapshotKey) = 0;
    virtual void setupAndPerformOperations(RenderWorker *worker, FramebufferChangePoolInterface *changePool,
                                           const FramebufferOperationListInterface &operations,
                                           ShaderLibraryInterface *shaderLibrary,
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

// DLR::Workload: the record of one game frame, filled by the State at the queue's write cursor.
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
    virtual void setWorkloads(const std::vector<uint32_t> &indices, WorkloadInterface *const *workloads) = 0;
    virtual const std::vector<uint32_t> &workloadIndices() const = 0;
    virtual Report match(const FrameMatcherInterface &previous, RenderWorker *worker, WorkloadQueue *queue,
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
        const FrameMatcherInterface *currentMatcher = nullptr;
        const FrameMatcherInterface *previousMatcher = nullptr;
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
    virtual void update(RenderWorker *worker, WorkloadInterface &workload, float firstWeight, float secondWeight) = 0;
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
        const WorkloadInterface *workload = nullptr;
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
    virtual void updateTextureCache(TextureCacheInterface *textureCache) = 0;
    virtual void resetFramebuffers(bool ubershadersVisible, float frameScale, const Multisampling &multisampling) = 0;
    virtual void addFramebuffer(const FramebufferDraw &draw) = 0;
    // The manager whose tile copies the workload's tiles made from framebuffers sample.
    virtual void setFramebufferManager(FramebufferManagerInterface *manager) { (void)manager; }
    // Resolves the workload's texture tiles and uploads them through `uploader`.
    virtual void setupTextures(RenderWorker *worker, WorkloadInterface &workload, BufferUploaderInterface *uploader) = 0;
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
        ShaderLibraryInterface *shaderLibrary = nullptr;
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

// DLR::ImGuiLayer: the inspector drawn over the presented image.
class InspectorInterface {
public:
    virtual ~InspectorInterface() = default;
    virtual void setIniPath(const std::filesystem::path &path) = 0;
    // True when the inspector takes the input.
    virtual bool processWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam) = 0;
    virtual bool processSDLEvent(SDL_Event *event) = 0;
    virtual void draw(rhi::RenderCommandList *commandList) = 0;
};

// ---------------------------------------------------------------------------------------
// The creation seam

class SubsystemFactory {
public:
    virtual ~SubsystemFactory() = default;

    // Services of the application's set-up: the libraries loaded at run time and the render
    // interface of an API (null when it has no back end or cannot be created).
    virtual bool loadDynamicLibraries();
    virtual std::unique_ptr<rhi::RenderInterface> createRenderInterface(UserConfiguration::GraphicsAPI api);

    virtual std::unique_ptr<GBIManagerInterface> createGBIManager();
    virtual std::unique_ptr<StateInterface> createState(uint8_t *rdram, uint32_t *miInterrupt,
                                                        void (*checkInterrupts)());

    virtual std::unique_ptr<ShaderLibraryInterface> createShaderLibrary(bool usesHDR, bool usesHardwareResolve);
    virtual std::unique_ptr<RasterShaderCacheInterface> createRasterShaderCache(uint32_t compileThreads,
                                                                                uint32_t uberThreads);
    virtual std::unique_ptr<TextureCacheInterface> createTextureCache(RenderWorker *directWorker, RenderWorker *copyWorker,
                                                                      uint32_t threadCount,
                                                                      ShaderLibraryInterface *shaderLibrary);

    virtual std::unique_ptr<BufferUploaderInterface> createBufferUploader(rhi::RenderDevice *device);
    virtual std::unique_ptr<WorkloadInterface> createWorkload();
    virtual std::unique_ptr<FrameMatcherInterface> createFrameMatcher();
    virtual std::unique_ptr<InterpolationStageInterface> createInterpolationStage(InterpolationStage stage);
    virtual std::unique_ptr<VertexProcessorInterface> createVertexProcessor(rhi::RenderDevice *device);
    virtual std::unique_ptr<VertexProcessorInterface> createInterpolatedVertexProcessor(rhi::RenderDevice *device);
    virtual std::unique_ptr<FramebufferRendererInterface> createFramebufferRenderer(RenderWorker *worker, uint32_t graphicsAPI,
                                                                                    ShaderLibraryInterface *shaderLibrary);
    virtual std::unique_ptr<RenderFramebufferManagerInterface> createRenderFramebufferManager(rhi::RenderDevice *device);
    virtual std::unique_ptr<FramebufferChangePoolInterface> createFramebufferChangePool();
    virtual std::unique_ptr<RenderTargetInterface> createRenderTarget(uint32_t address, uint32_t usage,
                                                                      const Multisampling &multisampling, bool usesHDR);
    virtual std::unique_ptr<FramebufferManagerInterface> createFramebufferManager();
    virtual std::unique_ptr<RenderTargetManagerInterface> createRenderTargetManager();
    virtual std::unique_ptr<FramebufferInterface> createFramebuffer();
    virtual std::unique_ptr<FramebufferOperationListInterface> createFramebufferOperationList();
    virtual std::unique_ptr<VIRendererInterface> createVIRenderer();

    virtual std::unique_ptr<InspectorInterface> createInspector(rhi::RenderDevice *device, rhi::RenderSwapChain *swapChain,
                                                                uint32_t graphicsAPI, SDL_Window *window);
};

// The factory the renderer uses: the one installed, else the build's own.
SubsystemFactory &subsystemFactory();
// Tests install theirs; null restores the build's own. Not for use while a renderer runs.
void setSubsystemFactory(SubsystemFactory *factory);

} // namespace DLR
