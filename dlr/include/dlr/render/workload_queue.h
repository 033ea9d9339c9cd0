// The workload queue: a ring of four game frames that the "DLR Workload" thread renders, as
// one display frame or as several interpolated ones when the display rate is above the game's,
// and hands to the present thread. "DLR Idle" keeps the GPU busy while the user asks for it.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "dlr/render/frame_factory.h"
#include "dlr/render/frame_matcher.h"
#include "dlr/render/queue_resources.h"
#include "dlr/render/render_interfaces.h"
#include "dlr/render/ring_cursor.h"
#include "dlr/render/workload.h"
#include "dlr/services/timer.h"

namespace DLR {

class PresentQueue;
class RenderWorker;

class WorkloadQueue {
public:
    struct Ext {
        rhi::RenderDevice *device = nullptr;
        RenderWorker *workloadGraphicsWorker = nullptr;
        // Debug uploads, the frame matcher's, and texture tiles.
        BufferUploaderInterface *bufferUploaders[3] = {};
        PresentQueue *presentQueue = nullptr;
        SharedQueueResources *sharedQueueResources = nullptr;
        RasterShaderCacheInterface *rasterShaderCache = nullptr;
        TextureSlotsInterface *textureCache = nullptr;
        ShaderLibrary *shaderLibrary = nullptr;
        uint32_t chosenGraphicsAPI = 0;
    };

    explicit WorkloadQueue(FrameFactory &factory = frameFactory());
    // Stops the threads when they still run.
    ~WorkloadQueue();
    WorkloadQueue(const WorkloadQueue &) = delete;
    WorkloadQueue &operator=(const WorkloadQueue &) = delete;

    void start(const Ext &ext);
    // Clears running and wakes every wait of both threads; join waits for them to end.
    void requestStop();
    void join();

    // Producer, after filling the workload at ring.writeIndex(). Waits while the ring is full; false
    // when the queue stopped meanwhile (the workload is not handed over).
    bool advanceToNextWorkload() { return ring.advance(); }
    uint32_t lastWorkloadIndex() const { return ring.last(); }
    void repeatWorkload() { ring.repeat(); }
    void waitForIdle();
    // Returns once the workload with this id has its first frame rendered, or the queue stopped.
    void waitForWorkloadId(uint64_t id);
    void setProcessedWorkloadId(uint64_t id);
    void releaseWorkload() { ring.release(); }
    void markUserConfigurationApplied();
    void discardTargets();

    Ext ext;
    std::array<std::unique_ptr<Workload>, 4> workloads;
    uint64_t lastPresentId = 0;
    std::unique_ptr<std::thread> workloadThread;
    std::unique_ptr<std::thread> idleThread;
    bool idleWorkActive = false;
    std::mutex idleMutex;
    std::condition_variable idleCondition;
    std::mutex commandListMutex;
    std::mutex processingMutex;
    std::atomic<bool> running{false};
    // The slot before the first counts as given back: all four can be filled.
    RingCursor ring{running, 3};
    ProgressId processed{running};   // the id of the workload whose first frame was rendered last
    std::atomic<bool> ubershadersOnly{false};
    std::atomic<bool> ubershadersVisible{false};
    // F2 in developer mode; nothing reads it.
    std::atomic<bool> developerFlag{false};
    std::unique_ptr<FramebufferRendererInterface> framebufferRenderer;
    std::unique_ptr<RenderFramebufferManagerInterface> framebufferCache;
    std::unique_ptr<InterpolationStageInterface> lightsInterpolator;
    std::unique_ptr<InterpolationStageInterface> lookAtInterpolator;
    std::unique_ptr<InterpolationStageInterface> transformsInterpolator;
    std::unique_ptr<InterpolationStageInterface> rectsInterpolator;
    // The last frame drew with the free camera: the next one uploads the game's projections
    // again (a held frame's workload keeps the camera's otherwise).
    bool cameraDrawn = false;
    std::unique_ptr<VertexProcessorInterface> vertexProcessor;
    std::unique_ptr<VertexProcessorInterface> interpolatedVertexProcessor;
    std::unique_ptr<RenderTargetInterface> dummyDepthTarget;
    std::unique_ptr<rhi::RenderQueryPool> queryPool;
    std::unique_ptr<FramebufferChangePoolInterface> changePool;
    ProfilingTimer frameRenderTimer{120};
    ProfilingTimer frameGpuTimer{120};
    ProfilingTimer frameMatchTimer{120};
    ProfilingTimer workloadTimer{120};
    std::array<std::unique_ptr<FrameMatcher>, 2> frameMatchers;
    uint32_t currentMatcher = 0;
    uint32_t previousMatcher = 1;

    // The clock of the frame budget (microseconds, steady clock): set before start.
    std::function<int64_t()> clockMicroseconds;

private:
    // The display candidate: the target key of the framebuffer the present thread shows and the
    // index of its pair (-1: none).
    struct DisplayCandidate {
        RenderTargetKey key;
        int32_t pairIndex = -1;
    };

    // Results of setupFramebufferPair.
    struct PairSetup {
        FramebufferInterface *colorFramebuffer = nullptr;
        FramebufferInterface *depthFramebuffer = nullptr;
        RenderTargetInterface *colorTarget = nullptr;
        RenderTargetInterface *depthTarget = nullptr;
        uint32_t width = 0;
        uint32_t height = 0;
        float2 scale;
        uint32_t scaledWidth = 0;
        uint32_t scaledHeight = 0;
        int32_t misalignX = 0;
        uint32_t targetWidth = 0;
        uint32_t targetHeight = 0;
        RenderFramebufferKey key;
        bool accepted = false;
    };

    struct FrameRequest {
        FrameMatcher *currentMatcher = nullptr;
        FrameMatcher *previousMatcher = nullptr;
        const WorkloadParameters *parameters = nullptr;
        int32_t pairLimit = -1;
        int32_t drawCallLimit = -1;
        float currentWeight = 1.0f;
        float previousWeight = 0.0f;
        float deltaTime = 0.0f;
        DisplayCandidate display;
        RenderTargetInterface *interpolationTarget = nullptr;
        uint32_t targetNumber = 0;
        FrameMatcherInterface::Report report;
    };

    void threadLoop();
    void idleLoop();
    void updateParameters(WorkloadParameters &parameters, uint32_t outputWidth, uint32_t outputHeight);
    void discardFramebuffersAndTargets();
    void renderFrame(const FrameRequest &request);
    bool setupFramebufferPair(const WorkloadInterface &workload, uint32_t pairIndex, const FrameRequest &request,
                              PairSetup &result);
    uint32_t sampleCount() const;

    FrameFactory &factory;
};

} // namespace DLR
