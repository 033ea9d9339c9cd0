// What the application, the workload thread and the present thread share: configuration
// copies, the swap chain's size and the display's rate, framebuffers and render targets, and
// the hand-over of interpolated frames.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "dlr/render/frame_factory.h"
#include "dlr/render/render_interfaces.h"
#include "dlr/services/renderer_configurations.h"
#include "dlr/services/user_configuration.h"
#include "dlr/services/vector_types.h"
#include "kravel/fnv1a.h"

namespace DLR {

// The display frames of one game frame, from the workload thread to the present thread.
struct PresentBatch {
    uint32_t presented = 0;  // frames the present thread consumed
    uint32_t ready = 0;      // interpolated frames the workload thread finished
    uint32_t count = 0;      // display frames planned
    bool stop = false;       // no more frames will become ready
};

// Built by the workload thread for each workload, read by its frame rendering.
struct WorkloadParameters {
    float2 resolutionScale = {1.0f, 1.0f};
    uint32_t downsampleMultiplier = 1;
    bool debugUpload = false;
    float sourceAspectRatio = 1.0f;
    float targetAspectRatio = 1.0f;
    float aspectRatioScale = 1.0f;
    float extAspectPercentage = 1.0f;
    uint32_t targetRate = 0;
    bool postBlendNoise = false;
    bool postBlendNoiseNegative = false;
};

struct SharedQueueResources {
    explicit SharedQueueResources(FrameFactory &factory);
    ~SharedQueueResources();
    SharedQueueResources(const SharedQueueResources &) = delete;
    SharedQueueResources &operator=(const SharedQueueResources &) = delete;

    // Under configMutex.
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    // Written under configMutex; the renderer context reads it without the lock.
    std::atomic<uint32_t> displayRefreshRate{0};
    float2 resolutionScale = {1.0f, 1.0f};
    uint32_t targetRate = 0;  // 0: frames are shown at the game's own rate
    UserConfiguration userConfig;
    EnhancementConfiguration enhancementConfig;
    EmulatorConfiguration emulatorConfig;
    bool swapChainSizeChanged = false;
    bool userConfigChanged = true;
    bool discardFramebuffers = true;
    bool userConfigApplied = false;
    uint32_t gameFrameRate = 0;
    std::mutex configMutex;

    // The framebuffer manager's lookups and displayed marks, the displayed list and the seen set
    // are guarded by framebufferMutex; both threads use the manager and the render targets only
    // while holding renderMutex, which is taken first.
    std::unique_ptr<FramebufferManagerInterface> framebufferManager;
    std::unique_ptr<RenderTargetManagerInterface> renderTargetManager;
    std::mutex framebufferMutex;
    std::vector<uint32_t> displayedImages;
    std::unordered_set<uint32_t, kravel::Fnv1aHash> seenImages;

    // Grown, replaced and read under batchMutex; a target is reused by the workload thread only
    // once the present thread has counted it as presented.
    std::vector<std::unique_ptr<RenderTargetInterface>> interpolationTargets;
    PresentBatch presentBatches[2];
    uint32_t batchIndex = 0;
    std::mutex batchMutex;
    std::condition_variable batchCondition;

    std::mutex renderMutex;
};

} // namespace DLR
