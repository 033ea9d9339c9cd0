// The present queue: a ring of four screen updates that the "DLR Present" thread shows through
// the swap chain, once the workload each refers to is rendered, paced to the display when frames
// are interpolated.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dlr/render/frame_factory.h"
#include "dlr/render/render_interfaces.h"
#include "dlr/render/ring_cursor.h"
#include "dlr/render/ui_hooks.h"
#include "dlr/render/vi.h"
#include "dlr/services/timer.h"
#include "dlr/services/user_configuration.h"

namespace DLR {

class ApplicationWindow;
class RenderWorker;
class WorkloadQueue;
struct SharedQueueResources;

struct PresentEntry {
    VI vi;
    // The RDRAM image at the VI's address, for 16- and 32-bit pixels.
    std::vector<uint8_t> ramImage;
    // Framebuffer operations performed before the entry is shown (null: none).
    std::unique_ptr<FramebufferOperationListInterface> operations;
    // The debugger's limit: the colour image to show instead of the VI's.
    uint32_t limitImageAddress = 0;
    bool limitImageValid = false;
    bool repeat = false;
    uint64_t presentId = 0;
    // Workloads submitted before the entry: it is shown once that workload's first frame is.
    uint64_t workloadId = 0;
};

class PresentQueue {
public:
    struct Ext {
        ApplicationWindow *appWindow = nullptr;
        rhi::RenderDevice *device = nullptr;
        rhi::RenderSwapChain *swapChain = nullptr;
        RenderWorker *presentGraphicsWorker = nullptr;
        WorkloadQueue *workloadQueue = nullptr;
        SharedQueueResources *sharedQueueResources = nullptr;
        ShaderLibrary *shaderLibrary = nullptr;
        uint32_t chosenGraphicsAPI = 0;
    };

    explicit PresentQueue(FrameFactory &factory = frameFactory());
    // Stops the thread when it still runs.
    ~PresentQueue();
    PresentQueue(const PresentQueue &) = delete;
    PresentQueue &operator=(const PresentQueue &) = delete;

    void start(const Ext &ext);
    // Clears running and wakes every wait of the present thread; join waits for it to end.
    void requestStop();
    void join();

    // Producer, after filling the entry at ring.writeIndex(). Waits while the ring is full; false
    // when the queue stopped meanwhile (the entry is not handed over).
    bool advanceToNextPresent() { return ring.advance(); }
    uint32_t lastPresentIndex() const { return ring.last(); }
    void repeatPresent() { ring.repeat(); }
    void waitForIdle();
    // Returns once the entry with this id was presented (or skipped), or the queue stopped.
    void waitForPresentId(uint64_t id);
    void setPresentedId(const PresentEntry &entry);
    void skipBatch();
    void releasePresent() { ring.release(); }
    void reset();

    Ext ext;
    std::array<PresentEntry, 4> entries;
    std::unique_ptr<std::thread> presentThread;
    std::mutex stepMutex;
    std::atomic<bool> running{false};
    RingCursor ring{running, 0};
    ProgressId presented{running};   // the id of the entry presented (or skipped) last
    std::recursive_mutex inspectorMutex;
    std::mutex operationsMutex;
    std::unique_ptr<FramebufferInterface> ramFramebuffer;
    std::unique_ptr<FramebufferChangePoolInterface> ramChangePool;
    std::unique_ptr<FramebufferChangePoolInterface> operationsChangePool;
    std::vector<std::unique_ptr<rhi::RenderFramebuffer>> swapChainFramebuffers;
    std::unique_ptr<rhi::RenderCommandSemaphore> acquireSemaphore;
    std::vector<std::unique_ptr<rhi::RenderCommandSemaphore>> presentSemaphores;
    std::unique_ptr<VIRendererInterface> viRenderer;
    // Under inspectorMutex.
    std::unique_ptr<InspectorInterface> inspector;
    ProfilingTimer presentTimer{120};
    uint64_t lastPresentTime = 0;
    VIHistory viHistory;
    std::atomic<bool> forceRAMImage{false};
    // Set: the State presents nothing early.
    std::atomic<bool> skipPresentEarly{false};
    bool presentWaitSupported = false;

    // Run on the present thread: the sleep that paces interpolated presents, and an observer
    // told the steady-clock time of every present.
    std::function<void(uint64_t deadline)> sleepUntil;
    std::function<void(uint64_t time)> presentObserver;

private:
    void threadLoop();
    void refreshDisplayRate(uint32_t &lastSwapChainRate);
    void presentEntry(PresentEntry &entry, bool &swapChainValid);
    // Records, submits and waits for one frame into swap-chain texture `textureIndex`.
    void recordFrame(RenderTargetInterface *target, uint32_t textureIndex, const VI &vi,
                     UserConfiguration::Filtering filtering, bool removeBlackBorders, const UIHooks &hooks);

    FrameFactory &factory;
};

} // namespace DLR
