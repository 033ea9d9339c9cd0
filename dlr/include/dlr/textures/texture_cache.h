// The renderer's texture cache: the TMEM upload queue and its "DLR Texture" thread that decodes
// queued TMEM images on the GPU, the texture map with its replacement map, the GPU objects of
// uploads, and a lock counter that keeps evicted textures alive while recorded GPU work may
// still read them. Locks: textureMapMutex before uploadQueueMutex or streamRequestsMutex when
// two are needed; the upload thread holds one at a time and never while it records or waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dlr/services/rdp_records.h"
#include "dlr/shaders/shader_descriptor_sets.h"
#include "dlr/textures/replacement_database.h"
#include "dlr/textures/texture_cache_interface.h"
#include "dlr/textures/texture_map.h"
#include "rhi/render_interface.h"

namespace DLR {

class RenderWorker;
class ShaderLibrary;

// One request to the upload thread.
struct TextureUpload {
    uint64_t hash = 0;
    uint64_t creationFrame = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0;
    TileDescriptor tile;
    std::vector<uint8_t> bytesTMEM;  // the whole 4096-byte TMEM image, or empty
    bool decodeTMEM = false;
};

// A file of a replacement source to stream.
struct StreamRequest {
    uint32_t sourceIndex = 0;
    std::string relativePath;
    bool preload = false;
    uint64_t generation = 0;  // the cache's replacementGeneration when it was queued
};

// A streamed replacement texture waiting for the upload thread.
struct StreamResult {
    std::unique_ptr<Texture> texture;
    uint32_t sourceIndex = 0;
    std::string relativePath;
    bool preload = false;
    uint64_t generation = 0;  // its request's
};

class TextureCache;

// One "DLR Stream" thread: takes the newest stream request, reads the file through its source's
// file system, creates and uploads the texture on its own copy worker and hands it to the upload
// thread.
class StreamThread {
public:
    explicit StreamThread(TextureCache *cache);
    // Stops and joins the thread, then frees the upload buffer and the worker.
    ~StreamThread();
    StreamThread(const StreamThread &) = delete;
    StreamThread &operator=(const StreamThread &) = delete;

    std::unique_ptr<RenderWorker> worker;
    TextureCache *cache = nullptr;
    std::unique_ptr<std::thread> thread;
    std::atomic<bool> running{true};
    std::unique_ptr<rhi::RenderBuffer> uploadBuffer;

private:
    void loop();
};

// The push constants of the texture-decode program.
struct TextureDecodeCB {
    uint32_t Resolution[2] = {};
    uint32_t fmt = 0;
    uint32_t siz = 0;
    uint32_t address = 0;  // tile's tmem x 8
    uint32_t stride = 0;   // tile's line x 8
    uint32_t tlut = 0;
    uint32_t palette = 0;
};
static_assert(sizeof(TextureDecodeCB) == 32);

class TextureCache : public TextureCacheInterface {
public:
    // Replacement files above this size are not read.
    static constexpr uint64_t MaxReplacementFileSize = 1ull << 30;

    // Starts the upload thread. `threadCount` is the number of stream threads the cache runs.
    TextureCache(RenderWorker *directWorker, RenderWorker *copyWorker, uint32_t threadCount,
                 const ShaderLibrary *shaderLibrary);
    // Stops the stream threads, then the upload thread, then frees the GPU objects and the map.
    ~TextureCache() override;
    TextureCache(const TextureCache &) = delete;
    TextureCache &operator=(const TextureCache &) = delete;

    // TextureCacheInterface.
    void setMemoryBudget(uint64_t bytes) override;
    void clearReplacements() override;
    void loadReplacementSources(const std::vector<ReplacementSource> &sources) override;
    void toggleDeveloperSwitch() override { developerSwitch = !developerSwitch; }
    void incrementLock() override;
    void decrementLock() override;
    bool hasReplacement(uint64_t hash) const override;
    void queueTMEMUpload(uint64_t hash, uint64_t creationFrame, const uint8_t *bytes, uint32_t byteCount,
                         uint32_t width, uint32_t height, uint32_t tlut, const TileDescriptor &tile,
                         bool decodeTMEM) override;
    void waitForUploadQueue() override;
    bool useTexture(uint64_t hash, uint64_t frame, uint32_t &index) override;
    bool useTextureWithScale(uint64_t hash, uint64_t frame, uint32_t &index, float2 &scale, float3 &dimensions,
                             bool &replaced, bool &hasMipmaps, bool &shiftHalf);
    Texture *getTexture(uint32_t index) override;
    void copySlots(TextureCacheSlots &slots) override;
    TextureUse useTextureWithScale(uint64_t hash, uint64_t frame) override;
    bool evictUnused(uint64_t frame, std::vector<uint64_t> &evictedHashes) override;
    void withTextureMap(const std::function<void(const TextureMap &map)> &reader) override;

    // A texture from the bytes of a DDS or PNG file, its upload recorded on `commandList` from a
    // new buffer put into `uploadBuffer`; null for anything else or a file that fails its checks.
    static std::unique_ptr<Texture> loadTextureFromBytes(rhi::RenderDevice *device, rhi::RenderCommandList *commandList,
                                                         const std::vector<uint8_t> &bytes,
                                                         std::unique_ptr<rhi::RenderBuffer> &uploadBuffer);
    static void setRGBA32(Texture *texture, rhi::RenderDevice *device, rhi::RenderCommandList *commandList,
                          const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t rowPitch,
                          std::unique_ptr<rhi::RenderBuffer> &uploadBuffer);
    static bool setDDS(Texture *texture, rhi::RenderDevice *device, rhi::RenderCommandList *commandList,
                       const uint8_t *bytes, uint64_t size, std::unique_ptr<rhi::RenderBuffer> &uploadBuffer);

    // Replacements: matching, loading, clearing (callers of checkReplacements and
    // recheckReplacements hold textureMapMutex).
    void checkReplacements(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut, const TileDescriptor &tile,
                           const std::vector<uint8_t> &bytesTMEM, bool decodeTMEM,
                           std::vector<ReplacementResolvedPath> &found, uint64_t onlyHash);
    void recheckReplacements(bool clearPending, uint64_t onlyHash);
    // True when every source opened.
    bool loadReplacementSourcesResult(const std::vector<ReplacementSource> &sources);
    bool loadReplacementSource(const ReplacementSource &source);
    void resetStreamStatistics();
    void getReplacementMemoryStats(uint64_t &usedMemory, uint64_t &cachedMemory, uint64_t &memoryBudget);

    // Editing a pack loaded as one folder (source 0); nothing while it is not.
    bool assignReplacement(uint64_t hash, const std::string &relativePath, ReplacementShift shift) override;
    void setReplacementOperation(uint64_t hash, ReplacementOperation operation) override;
    void setReplacementShift(uint64_t hash, ReplacementShift shift) override;
    bool findReplacement(uint64_t hash, ReplacementResolvedPath &entry) override;
    // With textureMapMutex held.
    void updateReplacement(uint64_t hash, const ReplacementTexture &record);
    void setReplacementDefaultOperation(ReplacementOperation operation) override;
    void setReplacementDefaultShift(ReplacementShift shift) override;
    void removeUnusedReplacementEntries() override;
    // Writes "dlr.json" through "dlr.json.new", keeping the previous file as "dlr.json.old".
    bool saveReplacementDatabase() override;
    ReplacementPackState replacementPackState() override;

    uint64_t getAverageStreamTime() override;
    void addStreamLoadTime(uint64_t microseconds);
    void waitForAllStreamThreads(bool clearQueue);
    bool developerMode() const { return developerSwitch; }

    // On a CPU device the TMEM and decoded textures are allocated at power-of-two sizes (the
    // content at the origin, a TMEM tail of zeros): a software rasteriser compiles its fragment
    // code for each mix of power-of-two and other sizes bound in the texture arrays, which
    // draws wait for. Shaders read them at their logical sizes.
    bool powerOfTwoSizes = false;
    uint64_t maxTextureSize = 0;
    // A texture's allocated width or height for a logical one.
    uint32_t allocatedExtent(uint32_t size) const;
    const ShaderLibrary *shaderLibrary = nullptr;
    std::vector<TextureUpload> uploadQueue;
    std::vector<ReplacementResolvedPath> pendingReplacements;
    // Advanced by every clear of the replacements, with textureMapMutex and uploadQueueMutex both
    // held, so either lock reads it. Pending entries, stream requests and results made before
    // a clear belong to the sources it dropped and are discarded.
    uint64_t replacementGeneration = 0;
    std::vector<StreamResult> streamResults;
    std::vector<std::unique_ptr<rhi::RenderBuffer>> tmemUploadBuffers;
    std::vector<std::unique_ptr<rhi::RenderBuffer>> replacementUploadBuffers;
    std::vector<std::unique_ptr<TextureDecodeDescriptorSet>> textureDecodeDescriptorSets;
    std::mutex uploadQueueMutex;
    std::condition_variable uploadQueueChanged;
    std::condition_variable uploadQueueFinished;
    std::unique_ptr<std::thread> uploadThread;
    std::atomic<bool> uploadThreadRunning{false};
    std::deque<StreamRequest> streamRequests;
    std::mutex streamRequestsMutex;
    std::condition_variable streamRequestsChanged;
    int32_t streamThreadsActive = 0;
    std::list<std::unique_ptr<StreamThread>> streamThreads;
    std::mutex streamStatsMutex;
    uint64_t streamTimeTotal = 0;
    uint64_t streamCount = 0;
    TextureMap textureMap;
    mutable std::mutex textureMapMutex;
    RenderWorker *directWorker = nullptr;
    RenderWorker *copyWorker = nullptr;
    std::unique_ptr<rhi::RenderCommandList> uploadCommandList;
    std::unique_ptr<rhi::RenderCommandFence> uploadCommandFence;
    std::unique_ptr<rhi::RenderCommandSemaphore> uploadCommandSemaphore;
    std::unique_ptr<rhi::RenderPool> uploadResourcePool;
    std::mutex uploadResourcePoolMutex;
    int32_t lockCounter = 0;
    std::atomic<bool> developerSwitch{false};

    // The upload thread's passes that took a batch, and those that finished.
    std::atomic<uint64_t> uploadPassesBegun{0};
    std::atomic<uint64_t> uploadPassCount{0};

private:
    friend class StreamThread;
    void uploadThreadLoop();
    // The replacement stages of an upload pass.
    struct Attachment {
        uint64_t hash;
        Texture *texture;
        ReplacementShift shift;
        bool referenced;
    };
    // `pending` holds entries of replacement generation `generation`. With textureMapMutex held:
    // after a clear they are dropped and the generation becomes the current one.
    void revalidatePending(std::vector<ReplacementResolvedPath> &pending, uint64_t &generation) const;
    void intakeStreamResults(std::vector<StreamResult> &results, std::vector<ReplacementResolvedPath> &pending,
                             uint64_t &generation, std::vector<rhi::RenderTextureBarrier> &finalBarriers);
    void applyPendingReplacements(const std::vector<ReplacementResolvedPath> &pending, uint64_t generation,
                                  std::vector<Attachment> &attachments,
                                  std::vector<rhi::RenderTextureBarrier> &finalBarriers, std::vector<uint8_t> &fileBytes);
    // Attachments made before a clear are dropped: their textures went to the evicted list.
    void attachReplacements(const std::vector<Attachment> &attachments, uint64_t generation);
    // Steps 4 to 8 of a stream thread's request.
    void streamRequest(StreamThread &thread, const StreamRequest &request, std::vector<uint8_t> &bytes);
};

} // namespace DLR
